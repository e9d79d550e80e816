/*
 * Checks atomic file writing, and the path check that goes before it, on real files, links,
 * devices, FIFOs and sockets. A table of cases drives one parameterised test: each row prepares an
 * output, says whether the check and the write should succeed, and verifies what is left. The
 * later tests cover replacement, error texts, file identity, signals in the middle of a write and
 * waiting on a FIFO. The signal tests change process-wide limits and handlers, so they run in the
 * child process of a death test, while the parent looks at the folder afterwards.
 */
#include "core/AtomicFile.h"

#include "core/CancellationError.h"
#include "core/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tallvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Differs from payload() in length and content, so a test can tell an untouched file from a
// replaced one.
const Bytes kOld{'o', 'l', 'd'};

// More than a pipe holds at once, so that a FIFO's reader has to keep reading.
Bytes payload() {
    // 71680 bytes, against the 65536 that a Linux pipe holds by default. The values wrap at 256:
    // index 1 gives 8, and index 37 gives 260, stored as 4.
    Bytes bytes(70 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// Uses lstat, so a symlink is reported as itself and not as its target. On failure the test is
// marked as failed and the zeroed result matches no file type.
struct stat linkStatus(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask can only be read by setting another, so it is put back at once. It belongs to the whole
// process: a file made by another thread in between would get wider permissions.
mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Staging files left anywhere below `folder` (or in it only, for a folder not of the test's own).
std::vector<fs::path> stagingFiles(const fs::path& folder, bool recursive = true) {
    std::vector<fs::path> found;
    auto consider = [&](const fs::directory_entry& entry) {
        if (entry.path().filename().string().starts_with(".tallvex-")) {
            found.push_back(entry.path());
        }
    };
    if (recursive) {
        // The iterator does not follow symlinks to folders, so the search stays below `folder`.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            consider(entry);
        }
    } else {
        for (const auto& entry : fs::directory_iterator(folder)) {
            consider(entry);
        }
    }
    return found;
}

// A folder of the test's own, removed with everything in it, also from a folder made read-only.
class ScratchFolder {
public:
    ScratchFolder() : m_path(fs::temp_directory_path() / ("tallvex-atomic-" + makeUuidString())) {
        fs::create_directories(m_path);
    }
    // Every call takes an error code, because a destructor must not throw. Removing an entry needs
    // write permission on its folder, so the permissions are given back before remove_all.
    ~ScratchFolder() {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(m_path, ec)) {
            // Symlinks are left out because fs::permissions would follow them and change a folder
            // that may lie elsewhere. The iterator yields a folder before it enters it, so the
            // added rights already count for the descent.
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads a FIFO to its end on a thread of its own, as another program at the far end would.
class FifoReader {
public:
    explicit FifoReader(fs::path fifo)
        : m_fifo(std::move(fifo)), m_thread([this] {
              // Blocks until a writer opens the FIFO. After that, read returns 0 once the last
              // writer has closed it, which ends the loop.
              int fd = ::open(m_fifo.c_str(), O_RDONLY);
              if (fd < 0) {
                  return;
              }
              std::uint8_t chunk[4096];
              ssize_t n = 0;
              while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
                  m_bytes.insert(m_bytes.end(), chunk, chunk + n);
              }
              ::close(fd);
          }) {}
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What arrived. A writer that never came is stood in for, so the reader sees its end.
    const Bytes& finish() {
        // The join comes before m_bytes is handed out, so the two threads do not use it at the
        // same time. A second call, such as the destructor's, finds nothing to join and just
        // returns the bytes.
        if (m_thread.joinable()) {
            // Opening and closing the write end releases a reader still blocked in open.
            // O_NONBLOCK makes this open fail at once if no reader has the FIFO open, as after the
            // reader has seen its end; a blocking open would wait there.
            int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
            m_thread.join();
        }
        return m_bytes;
    }

private:
    fs::path m_fifo;
    Bytes m_bytes;
    // Must stay the last member: the thread starts in the initialiser list and uses m_fifo and
    // m_bytes, which have to be constructed by then.
    std::thread m_thread;
};

// The mode is set after the write, so it is exactly the one asked for, whatever the umask is.
void writeFile(const fs::path& path, const Bytes& bytes, mode_t mode = 0644) {
    writeFileAtomically(path, bytes);
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// A folder no file can be created in, unless the process may write anywhere (root).
bool folderTakesFiles(const fs::path& folder) {
    // Tries it out instead of reading the permission bits, since root may create files in a folder
    // whose bits forbid it.
    fs::path probe = folder / "probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// What one row's prepare step hands to the test and to its verify step. A skipReason that is not
// empty skips the row, and reader is set only for the FIFO. The scene is a local of the test, so a
// reader is joined before the fixture removes the folder.
struct Scene {
    fs::path dir;
    fs::path output;
    std::string skipReason;
    std::unique_ptr<FifoReader> reader;
};

// One row of the table. The check and the write have separate expectations because they can
// differ: /dev/full passes the check and fails only when bytes are written.
struct OutputCase {
    const char* name;
    std::function<void(Scene&)> prepare; // sets the output and makes what it names
    const char* refusal;                 // a part of checkOutputPath's sentence; nullptr: accepted
    bool writeFails;
    std::function<void(Scene&)> verify; // the state after the write
};

// GoogleTest finds this by its name and argument types and prints the row's name in messages, not
// the raw bytes of the struct.
void PrintTo(const OutputCase& row, std::ostream* os) {
    *os << row.name;
}

const OutputCase kOutputCases[] = {
    {"MissingFile", [](Scene& s) { s.output = s.dir / "out.mid"; }, nullptr, false,
     [](Scene& s) {
         EXPECT_EQ(readFileBytes(s.output), payload());
         // A new file gets the usual mode: with a umask of 022, 0666 becomes 0644. The mask 07777
         // drops the file type and keeps the permission and special bits.
         EXPECT_EQ(linkStatus(s.output).st_mode & 07777, 0666 & ~currentUmask());
     }},
    {"RegularFileKeepsMode0600",
     [](Scene& s) {
         s.output = s.dir / "out.mid";
         // With a common umask such as 022 a new file would get 0644, so finding 0600 afterwards
         // shows that the old mode was carried over.
         writeFile(s.output, kOld, 0600);
     },
     nullptr, false,
     [](Scene& s) {
         EXPECT_EQ(readFileBytes(s.output), payload());
         EXPECT_TRUE(S_ISREG(linkStatus(s.output).st_mode));
         EXPECT_EQ(linkStatus(s.output).st_mode & 07777, 0600u);
     }},
    {"FileOfAnotherUserKeepsOwner",
     [](Scene& s) {
         s.output = s.dir / "out.mid";
         writeFile(s.output, kOld, 0640);
         // The condition also tries the chown, so a root process that is not allowed to change
         // owners skips the row as well.
         if (::geteuid() != 0 || ::chown(s.output.c_str(), 4321, 4322) != 0) {
             s.skipReason = "only root may give a file to another user";
         }
     },
     nullptr, false,
     [](Scene& s) {
         struct stat info = linkStatus(s.output);
         EXPECT_EQ(readFileBytes(s.output), payload());
         EXPECT_EQ(info.st_uid, 4321u);
         EXPECT_EQ(info.st_gid, 4322u);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
     }},
    {"SymlinkToFile",
     [](Scene& s) {
         writeFile(s.dir / "target.mid", kOld);
         s.output = s.dir / "link.mid";
         // The relative target counts from the link's folder, not from the working directory of
         // the test, so the write has to resolve it that way.
         fs::create_symlink("target.mid", s.output);
     },
     nullptr, false,
     [](Scene& s) {
         EXPECT_TRUE(fs::is_symlink(s.output));
         EXPECT_EQ(fs::read_symlink(s.output), "target.mid");
         EXPECT_EQ(readFileBytes(s.dir / "target.mid"), payload());
     }},
    {"DanglingSymlink",
     [](Scene& s) {
         fs::create_directory(s.dir / "sub");
         s.output = s.dir / "link.mid";
         // The folder exists but the file does not. The write must create it in the link's target
         // folder, which here is not the folder of the link.
         fs::create_symlink("sub/created.mid", s.output);
     },
     nullptr, false,
     [](Scene& s) {
         EXPECT_TRUE(fs::is_symlink(s.output));
         EXPECT_EQ(readFileBytes(s.dir / "sub" / "created.mid"), payload());
     }},
    {"ChainOfTwoLinks",
     [](Scene& s) {
         writeFile(s.dir / "final.mid", kOld);
         // One absolute and one relative link in the chain, so both ways of resolving are used in
         // one write. Both links must still be links afterwards.
         fs::create_symlink(s.dir / "final.mid", s.dir / "second.mid"); // absolute
         s.output = s.dir / "first.mid";
         fs::create_symlink("second.mid", s.output); // relative
     },
     nullptr, false,
     [](Scene& s) {
         EXPECT_TRUE(fs::is_symlink(s.output));
         EXPECT_TRUE(fs::is_symlink(s.dir / "second.mid"));
         EXPECT_EQ(readFileBytes(s.dir / "final.mid"), payload());
     }},
    {"DevNull", [](Scene& s) { s.output = "/dev/null"; }, nullptr, false,
     [](Scene& s) { EXPECT_TRUE(S_ISCHR(linkStatus(s.output).st_mode)); }},
    {"DevFullReportsTheFullDevice", [](Scene& s) { s.output = "/dev/full"; }, nullptr, true,
     [](Scene& s) { EXPECT_TRUE(S_ISCHR(linkStatus(s.output).st_mode)); }},
    {"FifoWithReader",
     [](Scene& s) {
         s.output = s.dir / "pipe";
         ASSERT_EQ(::mkfifo(s.output.c_str(), 0600), 0);
         // The reader is already waiting while checkOutputPath runs. A check that opened the FIFO
         // for writing and closed it could give the reader its end too early, and the payload
         // would be missing from finish().
         s.reader = std::make_unique<FifoReader>(s.output);
     },
     nullptr, false,
     [](Scene& s) {
         EXPECT_EQ(s.reader->finish(), payload());
         EXPECT_TRUE(S_ISFIFO(linkStatus(s.output).st_mode));
     }},
    {"Socket",
     [](Scene& s) {
         s.output = s.dir / "sock";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The struct was zeroed and one byte is left out of the copy, so the path always ends in
         // a null.
         std::strncpy(address.sun_path, s.output.c_str(), sizeof address.sun_path - 1);
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         // Binding creates the socket's entry in the folder, and closing the descriptor does not
         // remove it.
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
     },
     "is a socket", true, [](Scene& s) { EXPECT_TRUE(S_ISSOCK(linkStatus(s.output).st_mode)); }},
    {"Folder",
     [](Scene& s) {
         s.output = s.dir / "folder";
         // The entry inside lets the verify step see that the folder was neither replaced nor
         // emptied, and that nothing was added to it.
         fs::create_directories(s.output / "inside");
     },
     "is a folder", true,
     [](Scene& s) {
         EXPECT_TRUE(fs::is_directory(s.output / "inside"));
         EXPECT_EQ(std::distance(fs::directory_iterator(s.output), {}), 1);
     }},
    {"MissingFolder", [](Scene& s) { s.output = s.dir / "absent" / "out.mid"; }, "does not exist",
     true, [](Scene& s) { EXPECT_FALSE(fs::exists(s.dir / "absent")); }},
    {"FileWhereTheFolderShouldBe",
     [](Scene& s) {
         // The parent exists but is a plain file. Its old content must survive the refused write.
         writeFile(s.dir / "plain", kOld);
         s.output = s.dir / "plain" / "out.mid";
     },
     "is not a folder", true, [](Scene& s) { EXPECT_EQ(readFileBytes(s.dir / "plain"), kOld); }},
    {"ReadOnlyFolder",
     [](Scene& s) {
         fs::path locked = s.dir / "locked";
         fs::create_directory(locked);
         // Only the write permission is missing: the owner can still list and enter the folder,
         // which the search for staging files and the verify step need.
         fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
         s.output = locked / "out.mid";
         if (folderTakesFiles(locked)) {
             s.skipReason = "this process may write into a read-only folder";
         }
     },
     "cannot be written to", true, [](Scene& s) { EXPECT_TRUE(fs::is_empty(s.dir / "locked")); }},
    {"NameOf255Bytes", [](Scene& s) { s.output = s.dir / (std::string(251, 'n') + ".mid"); },
     nullptr, false,
     [](Scene& s) {
         // 251 letters and the 4 bytes of ".mid" make 255, the longest name that common Linux file
         // systems take. A staging name made by adding to the output's name would be too long
         // here.
         EXPECT_EQ(s.output.filename().string().size(), 255u);
         EXPECT_EQ(readFileBytes(s.output), payload());
     }},
};

class OutputTargetTest : public ::testing::TestWithParam<OutputCase> {
protected:
    ScratchFolder m_scratch;
};

// checkOutputPath accepts exactly what writeFileAtomically can write (a full device aside), with
// a sentence that says why; afterwards the target is what the row expects and no staging file is
// left, also from the probe of the check.
TEST_P(OutputTargetTest, WritesOrRefusesAndLeavesNoStagingFile) {
    const OutputCase& row = GetParam();
    Scene scene;
    scene.dir = m_scratch.path();
    row.prepare(scene);
    // Asked before the check and the write, because a row that could not be prepared says nothing
    // about either.
    if (!scene.skipReason.empty()) {
        GTEST_SKIP() << scene.skipReason;
    }

    if (row.refusal == nullptr) {
        EXPECT_NO_THROW(checkOutputPath(scene.output));
    } else {
        try {
            checkOutputPath(scene.output);
            ADD_FAILURE() << "checkOutputPath accepted " << scene.output;
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), "File");
            EXPECT_LT(e.code(), 0);
            EXPECT_THAT(e.description(), HasSubstr(row.refusal));
            // The sentence must also name the folder concerned, so the expected text is the parent
            // of the output and not just the reason.
            EXPECT_THAT(e.description(), HasSubstr(scene.output.parent_path().string()));
        }
    }
    // Looked at between the check and the write, so a file left by the check is not blamed on the
    // write.
    EXPECT_THAT(stagingFiles(scene.dir), IsEmpty());

    // Also done for a path that the check refused: the write must fail by itself, without relying
    // on an earlier check.
    if (row.writeFails) {
        try {
            writeFileAtomically(scene.output, payload());
            ADD_FAILURE() << "writeFileAtomically wrote " << scene.output;
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), "File");
            EXPECT_LT(e.code(), 0);
            EXPECT_THAT(e.description(), HasSubstr("The file \"" + scene.output.string() +
                                                   "\" could not be written: "));
        }
    } else {
        EXPECT_NO_THROW(writeFileAtomically(scene.output, payload()));
    }
    row.verify(scene);
    EXPECT_THAT(stagingFiles(scene.dir), IsEmpty());
    // Outputs such as /dev/null lie outside the scratch folder, so their own folder is searched
    // too, one level deep. The condition passes over rows whose parent is missing or is a plain
    // file.
    if (fs::is_directory(scene.output.parent_path())) {
        EXPECT_THAT(stagingFiles(scene.output.parent_path(), false), IsEmpty());
    }
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Targets, OutputTargetTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AtomicFileTest : public ::testing::Test {
protected:
    const fs::path& dir() const { return m_scratch.path(); }

    ScratchFolder m_scratch;
};

TEST_F(AtomicFileTest, WritesReplacesAndReadsBack) {
    fs::path path = dir() / "out.mid";
    std::vector<std::uint8_t> first{1, 2, 3};
    writeFileAtomically(path, first);
    EXPECT_EQ(readFileBytes(path), first);

    // The sizes go from 3 to 200000 to 0 bytes, so the file both grows and shrinks. Old bytes left
    // behind by the empty write would show in the last read.
    std::vector<std::uint8_t> second(200'000, 0xAB);
    writeFileAtomically(path, second);
    EXPECT_EQ(readFileBytes(path), second);

    writeFileAtomically(path, {});
    EXPECT_TRUE(readFileBytes(path).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1); // no staging file beside it
}

TEST_F(AtomicFileTest, FailureNamesThePathAndTheReason) {
    fs::path missingDir = dir() / "no-such-folder" / "out.mid";
    try {
        writeFileAtomically(missingDir, std::vector<std::uint8_t>{1});
        FAIL() << "expected an error";
    } catch (const Error& e) {
        // The message must hold the full path as well as the system's reason, since either alone
        // would not tell the user what to mend.
        EXPECT_NE(e.description().find(missingDir.string()), std::string::npos) << e.what();
        EXPECT_NE(e.description().find("No such file or directory"), std::string::npos);
    }
    // Reading a missing file is an error and not an empty result, which would look the same as an
    // empty file.
    EXPECT_THROW(readFileBytes(dir() / "absent.mid"), Error);
}

TEST_F(AtomicFileTest, IsSameFileThroughOtherPathsAndLinks) {
    fs::path file = dir() / "a.mid";
    writeFileAtomically(file, kOld);
    // Has the same content as a.mid but is a file of its own, so a comparison by content would
    // give the wrong answer.
    writeFileAtomically(dir() / "b.mid", kOld);
    fs::create_directory(dir() / "sub");
    fs::create_symlink(file, dir() / "soft.mid");
    fs::create_hard_link(file, dir() / "hard.mid");

    // Paths through "..", a symlink and a hard link all lead to one file. A missing file is not
    // the same as anything, not even itself, because there is no file to compare.
    struct {
        fs::path a;
        fs::path b;
        bool same;
    } cases[] = {
        {file, file, true},
        {file, dir() / "sub" / ".." / "a.mid", true},
        {file, dir() / "soft.mid", true},
        {dir() / "soft.mid", dir() / "hard.mid", true},
        {file, dir() / "b.mid", false},
        {file, dir() / "missing.mid", false},
        {dir() / "missing.mid", dir() / "missing.mid", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    }
}

// Past RLIMIT_FSIZE the kernel sends SIGXFSZ to the writing thread at its next write, and this
// handler raises the signal under test right there: in the middle of writing the staging file,
// with no timing involved.
volatile std::sig_atomic_t g_signalToRaise = 0;
// Set in the child process, which has its own copy, so its value has to come back through the
// child's output. A volatile sig_atomic_t is a type that a signal handler may write.
volatile std::sig_atomic_t g_callerHandlerRan = 0;

extern "C" void raiseSignalUnderTest(int) {
    std::raise(g_signalToRaise);
}

extern "C" void callerHandler(int) {
    g_callerHandlerRan = 1;
}

// Changes handlers and limits for the whole process and does not restore them, so it is to be
// called only in the child of a death test.
void writeAndRaiseWhileStaging(int signal, const fs::path& target) {
    g_signalToRaise = signal;
    struct sigaction onSizeLimit {};
    onSizeLimit.sa_handler = raiseSignalUnderTest;
    // The empty mask leaves the signal under test unblocked inside this handler, so raise()
    // delivers it before returning, while the write is still under way.
    sigemptyset(&onSizeLimit.sa_mask);
    ::sigaction(SIGXFSZ, &onSizeLimit, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Far below the 71680 bytes of the payload, so the staging file cannot be completed. Only the
    // soft limit is lowered.
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const rlimit noCore{0, 0}; // SIGQUIT would leave a core file in the test's folder
    ::setrlimit(RLIMIT_CORE, &noCore);
    writeFileAtomically(target, payload());
}

// As the command line does during a scan: a SIGINT handler that only sets a flag.
[[noreturn]] void writeWithCallerHandler(const fs::path& target) {
    // Installed before the write, so that the write meets a handler that is not the default one.
    // SIGTERM is left at its default for comparison.
    std::signal(SIGINT, callerHandler);
    int code = 0;
    try {
        writeAndRaiseWhileStaging(SIGINT, target);
    } catch (const Error& e) {
        code = e.code();
    }
    // Passing no new action makes sigaction only report the present one, so looking does not
    // disturb what is being tested.
    struct sigaction sigint {};
    struct sigaction sigterm {};
    ::sigaction(SIGINT, nullptr, &sigint);
    ::sigaction(SIGTERM, nullptr, &sigterm);
    // Goes to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
    std::fprintf(stderr, "code %d, ran %d, kept %d, default %d\n", code,
                 static_cast<int>(g_callerHandlerRan), sigint.sa_handler == callerHandler,
                 sigterm.sa_handler == SIG_DFL);
    // Ends the child at once, without the static destructors and exit handlers of the test program
    // it was forked from.
    std::_Exit(0);
}

TEST_F(AtomicFileTest, SignalWhileStagingEndsTheProcessAndRemovesTheStagingFile) {
    // The "threadsafe" style would start the test program again and run this test from the top,
    // with another scratch folder.
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must write into this test's folder
    fs::path target = dir() / "out.mid";
    writeFileAtomically(target, kOld);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // Each signal gets a child of its own, so the lowered limits do not add up. The child must
        // die of the signal itself; an ordinary exit with an error code would not match.
        EXPECT_EXIT(writeAndRaiseWhileStaging(signal, target), ::testing::KilledBySignal(signal),
                    "")
            << strsignal(signal);
        // The parent looks after the child is gone: the target still has its old bytes because the
        // staging file never took its place.
        EXPECT_EQ(readFileBytes(target), kOld);
        EXPECT_THAT(stagingFiles(dir()), IsEmpty()) << strsignal(signal);
    }
}

TEST_F(AtomicFileTest, CallersOwnHandlerRunsAndTheWriteCleansUpAfterItself) {
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::path target = dir() / "out.mid";
    writeFileAtomically(target, kOld);
    // The handler ran in place of the cleanup, the process went on, the write failed on the size
    // limit (EFBIG) and removed its staging file; the caller's handler is still installed and the
    // SIGTERM disposition is the default again.
    EXPECT_EXIT(writeWithCallerHandler(target), ::testing::ExitedWithCode(0),
                "code " + std::to_string(-EFBIG) + ", ran 1, kept 1, default 1");
    EXPECT_EQ(readFileBytes(target), kOld);
    EXPECT_THAT(stagingFiles(dir()), IsEmpty());
}

// Nobody at the other end: the write waits, and asks its caller meanwhile whether to stop.
TEST_F(AtomicFileTest, AFifoWithoutAReaderIsWaitedForUntilTheCallerStops) {
    const fs::path fifo = dir() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int asked = 0;
    // The callback says no twice and yes the third time. The count of exactly 3 shows that the
    // write kept asking while it waited and stopped at the first yes.
    EXPECT_THROW(writeFileAtomically(fifo, payload(), [&asked] { return ++asked == 3; }),
                 CancellationError);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(S_ISFIFO(linkStatus(fifo).st_mode));
}

TEST(MakeUuidString, IsAVersionFourUuidAndUnique) {
    // The fixed 4 is the UUID version, and the 8, 9, A or B that opens the fourth group is its
    // variant. Only upper-case digits match.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = makeUuidString();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a single repeated value would leave 99.
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace tallvex
