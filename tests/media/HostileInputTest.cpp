// Inputs made to cost memory or time, or to be something other than a movie file: each must end
// in a clear error naming the file and the problem, or open with a bounded result, within a
// fixed memory ceiling and without blocking. Each input is opened in a child process with an
// address-space limit, so that running out of memory shows as a failed test rather than as a
// test program killed.

#include "media/Asset.h"

#include "IsoTestMovie.h"
#include "ReaderTestSupport.h"
#include "core/CancellationError.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/IsoBmffMovie.h"
#include "media/MemoryByteSource.h"
#include "media/Track.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallvex::media {
namespace {

namespace fs = std::filesystem;
using namespace testing; // IsoTestMovie.h

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space for their shadow memory.
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
constexpr rlim_t kAddressSpaceLimit = rlim_t{1536} << 20;
constexpr unsigned kChildSeconds = 60; // a child still busy by then is stuck

// How opening an input must end: with an error whose description holds every word (and the
// name of the file), or opened with the given number of video samples and, when asked, as many
// frames delivered by a reader.
struct Outcome {
    std::vector<std::string> errorWords;
    std::int64_t samples = -1;
    const char* framesOfFixture = nullptr; // opened, with the frames of this fixture, decoded
    // The words are those of the error that ends reading its frames, once it opened.
    bool whenRead = false;
};

struct HostileInput {
    const char* name;
    // Writes the input into the folder and returns the name to open it by, relative to the
    // folder (the child opens it from there, as a user on the command line would).
    std::function<std::string(const fs::path& folder)> make;
    Outcome outcome;
};

// --- Writing the inputs ----------------------------------------------------------------------

// A movie of one video track whose samples all have one byte, in one chunk after the moov; the
// file is made as long as its samples need without writing them (a sparse file). The samples
// last 20 units of 600 a second unless `adjust` changes the plan; the movie states the length of
// the samples, or `statedLength` (in its timescale of 1000).
std::string writeOneByteSamples(const fs::path& folder, const std::string& name,
                                std::uint32_t samples,
                                const std::function<void(TrackPlan&)>& adjust = {},
                                std::optional<std::uint64_t> statedLength = std::nullopt) {
    TrackPlan t;
    t.stts = {{samples, 20}};
    t.sizeBox = fullBox("stsz", 0, 0, Bytes{}.u32(1).u32(samples));
    t.stsc = {{1, samples}};
    t.chunks = {0};
    if (adjust) {
        adjust(t);
    }
    std::uint64_t units = 0;
    for (const auto& [count, delta] : t.stts) {
        units += std::uint64_t{count} * static_cast<std::uint64_t>(delta);
    }
    const std::uint64_t length = statedLength.value_or(units * 1000 / t.timescale);
    const std::size_t moovBytes = movieFile({t}, 1000, {}, length).v.size(); // fixed size
    t.chunks = {moovBytes + 16};
    Bytes file = movieFile({t}, 1000, {}, length);
    file.u32(1).tag("mdat").u64(16 + std::uint64_t{samples});
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.v.data()),
               static_cast<std::streamsize>(file.v.size()));
    fs::resize_file(folder / name, file.v.size() + samples);
    return name;
}

// A fragmented movie of 10 fragments of 10 samples each; every fragment carries 200 MB of
// padding, left unwritten, so that the file is 2 GB long and takes a few kilobytes of disk.
std::string writeFragmentsWithLargePadding(const fs::path& folder) {
    const std::string name = "padded-fragments.mp4";
    constexpr std::uint64_t kPadding = std::uint64_t{200} << 20;
    std::ofstream out(folder / name, std::ios::binary);
    auto write = [&](const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.v.data()),
                  static_cast<std::streamsize>(bytes.v.size()));
    };
    write(fragmentedMovieHead(20));
    for (std::uint32_t i = 0; i < 10; ++i) {
        const Bytes traf = box("traf", concat({fullBox("tfhd", 0, 0x020000, Bytes{}.u32(1)),
                                               fullBox("tfdt", 0, 0, Bytes{}.u32(200 * i)),
                                               fullBox("trun", 0, 0, Bytes{}.u32(10))}));
        const Bytes inner = concat({fullBox("mfhd", 0, 0, Bytes{}.u32(i + 1)), traf});
        write(Bytes{}.u32(8 + inner.v.size() + 8 + kPadding).tag("moof").add(inner));
        write(Bytes{}.u32(8 + kPadding).tag("free"));
        out.seekp(static_cast<std::streamoff>(kPadding), std::ios::cur);
        write(box("mdat", Bytes{}.zeros(10)));
    }
    return name;
}

// n edits, each showing all of a 600-sample track from its start, or, with composition offsets,
// one sample near the end of a 10,000-sample track, which a player finds by walking the table
// from its start.
std::string writeManyEdits(const fs::path& folder, const std::string& name, std::uint32_t n,
                           bool walkFromStart) {
    const std::uint32_t kSamples = walkFromStart ? 10'000 : 600;
    std::vector<Edit> edits;
    for (std::uint32_t i = 0; i < n; ++i) {
        edits.push_back(walkFromStart ? Edit{20, std::int64_t{20} * (kSamples - 1 - i % 100)}
                                      : Edit{20 * kSamples, 0});
    }
    std::optional<Runs> ctts;
    if (walkFromStart) {
        ctts = Runs{{kSamples, 0}};
    }
    // 20 units a sample at 600 units a second; the movie timescale is 1000.
    for (Edit& edit : edits) {
        edit.duration = edit.duration * 1000 / 600;
    }
    return writeOneByteSamples(folder, name, kSamples, [&](TrackPlan& t) {
        t.edits = edits;
        t.ctts = ctts;
    });
}

// A short video track beside two hours of uncompressed 48 kHz sound, whose samples (one a
// tick) a demuxer indexes by chunks: many samples, but no table that lists them.
std::string writeLongUncompressedSound(const fs::path& folder) {
    const std::string name = "long-sound.mov";
    constexpr std::uint32_t kSamples = 48'000 * 7'200;
    constexpr std::uint32_t kPerChunk = 48'000;
    TrackPlan video;
    TrackPlan sound;
    sound.trackId = 2;
    sound.handler = "soun";
    sound.entry = "sowt";
    sound.timescale = 48'000;
    sound.stts = {{kSamples, 1}};
    sound.sizeBox = fullBox("stsz", 0, 0, Bytes{}.u32(4).u32(kSamples));
    sound.stsc = {{1, kPerChunk}};
    sound.chunks.clear();
    for (std::uint32_t c = 0; c < kSamples / kPerChunk; ++c) {
        sound.chunks.push_back(4096 + std::uint64_t{c} * kPerChunk * 4);
    }
    const Bytes file = movieFile({video, sound});
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.v.data()),
               static_cast<std::streamsize>(file.v.size()));
    fs::resize_file(folder / name, 4096 + std::uint64_t{kSamples} * 4);
    return name;
}

std::string copyFixture(const fs::path& folder, const char* fixture, const std::string& name) {
    fs::copy_file(test::fixturePath(test::fixture(fixture).file), folder / name);
    return name;
}

std::string writeText(const fs::path& folder, const std::string& name, const std::string& text) {
    std::ofstream(folder / name) << text;
    return name;
}

// What the files that are not videos are to say, in full.
std::string notVideo(const std::string& name, const std::string& reason) {
    return "The file \"" + name + "\" is not a video file: " + reason + ".";
}

std::string refersElsewhere(const std::string& name, const std::string& what) {
    return notVideo(name, "it is " + what +
                              ", and this program reads only the video file itself, never the "
                              "network or other files");
}

std::string makeSocket(const fs::path& folder) {
    const std::string name = "socket.mp4";
    const std::string path = (folder / name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "socket path too long: " << path;
        return name;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd); // the socket file stays
    return name;
}

const HostileInput kHostileInputs[] = {
    {"2^25 one-byte samples in a sparse file",
     [](const fs::path& f) { return writeOneByteSamples(f, "many-samples.mp4", 1u << 25); },
     {{"33554432 samples", "more than this program can index"}}},
    {"2^24 one-byte samples with an edit list",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "many-edited-samples.mp4", 1u << 24, [](TrackPlan& t) {
             t.edits = std::vector<Edit>{{(std::uint64_t{1} << 24) * 20 / 600, 0}};
         });
     },
     {{"16777216 samples", "more than this program can index"}}},
    {"the most samples a track may have, with an edit list",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "most-samples.mp4", 1'000'000, [](TrackPlan& t) {
             t.edits = std::vector<Edit>{{std::uint64_t{1'000'000} * 20 / 600, 0}};
         });
     },
     {{}, 1'000'000}},
    // Tables that place their frames where no video's are, or nowhere: refused as damaged
    // timing, as fast as any other table.
    {"2^20 samples that last no time",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "no-durations.mp4", 1u << 20, [](TrackPlan& t) {
             t.stts = {{1u << 20, 0}};
         });
     },
     {{"1048575 of its 1048576 frames are shown at the same time as another",
       "its timing is damaged"}}},
    {"an empty edit of 10^12 seconds",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "far-edit.mp4", 100, [](TrackPlan& t) {
             t.elstVersion = 1;
             t.edits = std::vector<Edit>{{std::uint64_t{1'000'000'000'000'000}, -1},
                                         {100 * 20 * 1000 / 600, 0}};
         });
     },
     {{"its frames are timed up to 11574074 days, far beyond the 3.33 s it states as its length",
       "its timing is damaged"}}},
    {"samples hours apart",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "far-apart.mp4", 100, [](TrackPlan& t) {
             t.stts = {{100, 0x7FFFFFFF}};
         });
     },
     {{"its frames are 41 days apart on average, far more than any video's"}}},
    {"composition offsets of hours",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "far-offsets.mp4", 100, [](TrackPlan& t) {
             t.ctts = Runs{{100, 600 * 3600 * 5}};
         });
     },
     {{"its composition offsets show frame 0 5.0 hours after it is decoded"}}},
    {"an edit past the end of its media",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "edit-past-end.mp4", 100, [](TrackPlan& t) {
             t.edits = std::vector<Edit>{{3333, 1'000'000'000}};
         });
     },
     {{"its edit list shows none of its 100 frames"}}},
    {"pictures larger than 8192 x 8192",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "huge-pictures.mp4", 4, [](TrackPlan& t) {
             t.width = 16000;
             t.height = 16000;
         });
     },
     {{"could not be decoded: its pictures are 16000 x 16000, larger than the 8192 x 8192 this "
       "program decodes"},
      -1,
      nullptr,
      true}},
    {"a video coded in a format nothing decodes",
     [](const fs::path& f) {
         return writeOneByteSamples(f, "unknown-codec.mov", 4,
                                    [](TrackPlan& t) { t.entry = "zzzz"; });
     },
     {{"could not be decoded: its video is coded in a format this program cannot decode "
       "(\"zzzz\")"},
      -1,
      nullptr,
      true}},
    {"2 GB sparse fragmented file with large fragments", writeFragmentsWithLargePadding, {{}, 100}},
    {"two hours of uncompressed sound beside the video", writeLongUncompressedSound, {{}, 4}},
    {"50,000 edits that show every sample again",
     [](const fs::path& f) { return writeManyEdits(f, "repeated-edits.mp4", 50'000, false); },
     {{"50000 edits", "over and over", "more than this program can index"}}},
    {"50,000 edits found by walking the table from its start",
     [](const fs::path& f) { return writeManyEdits(f, "walked-edits.mp4", 50'000, true); },
     {{"50000 edits", "too costly to apply"}}},
    {"a FIFO",
     [](const fs::path& f) {
         EXPECT_EQ(::mkfifo((f / "pipe.mp4").c_str(), 0600), 0) << std::strerror(errno);
         return std::string("pipe.mp4");
     },
     {{"\"pipe.mp4\"", "is not a regular file (it is a FIFO)"}}},
    {"a character device",
     [](const fs::path&) { return std::string("/dev/zero"); },
     {{"\"zero\"", "is not a regular file (it is a character device)"}}},
    {"a folder",
     [](const fs::path& f) {
         fs::create_directory(f / "folder.mov");
         return std::string("folder.mov");
     },
     {{"\"folder.mov\"", "is not a regular file (it is a folder)"}}},
    {"a socket", makeSocket, {{"\"socket.mp4\"", "is not a regular file (it is a socket)"}}},
    {"an MP4 named like a URL",
     [](const fs::path& f) { return copyFixture(f, "h264_fixed_gop", "reel1:v2.mp4"); },
     {{}, -1, "h264_fixed_gop"}},
    {"a Matroska file named like a URL",
     [](const fs::path& f) { return copyFixture(f, "h264_matroska", "reel1:v2.mkv"); },
     {{}, -1, "h264_matroska"}},
    // Files that stand for other files or for streams on the network: refused before the
    // demuxer that would open them reads a byte of its own.
    {"a session description of a network stream",
     [](const fs::path& f) {
         return writeText(f, "stream.sdp",
                          "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 0.0.0.0\nt=0 0\n"
                          "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
     },
     {{refersElsewhere("stream.sdp", "a session description (SDP) of a network stream")}}},
    {"an HLS playlist named like a movie",
     [](const fs::path& f) {
         copyFixture(f, "h264_mpegts", "part.ts");
         return writeText(f, "list.mp4",
                          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\npart.ts\n"
                          "#EXT-X-ENDLIST\n");
     },
     {{refersElsewhere("list.mp4", "a playlist of other files (HLS)")}}},
    {"a concatenation list",
     [](const fs::path& f) {
         copyFixture(f, "h264_fixed_gop", "a.mp4");
         return writeText(f, "list.ffconcat", "ffconcat version 1.0\nfile a.mp4\nfile a.mp4\n");
     },
     {{refersElsewhere("list.ffconcat", "a list of other files to join (concat)")}}},
    // Not videos, whatever their names say.
    {"text named like a movie",
     [](const fs::path& f) { return writeText(f, "notes.mov", "Reel 1: cuts to follow.\n"); },
     {{notVideo("notes.mov", "it holds text")}}},
    {"a PNG picture named like a movie",
     [](const fs::path& f) { return copyFixture(f, "still_png", "picture.mp4"); },
     {{notVideo("picture.mp4", "it is a still picture (PNG)")}}},
    {"a JPEG picture named like a movie",
     [](const fs::path& f) { return copyFixture(f, "still_jpeg", "picture.mov"); },
     {{notVideo("picture.mov", "it is a still picture (JPEG)")}}},
    {"sound named like a movie",
     [](const fs::path& f) { return copyFixture(f, "sound_wav", "tone.mov"); },
     {{"The file \"tone.mov\" has no video track: it holds only sound (WAV)."}}},
    {"random bytes named like a movie",
     [](const fs::path& f) {
         std::string bytes(4096, '\0');
         std::uint32_t state = 7;
         for (char& c : bytes) {
             state = state * 1664525u + 1013904223u;
             c = static_cast<char>(state >> 24);
         }
         return writeText(f, "noise.mp4", bytes);
     },
     {{notVideo("noise.mp4", "its content is not that of a video file, whatever its name says")}}},
    {"a file named like a concatenation of another",
     [](const fs::path& f) {
         copyFixture(f, "h264_fixed_gop", "h264_fixed_gop.mp4");
         return copyFixture(f, "h264_still", "concat:h264_fixed_gop.mp4");
     },
     {{}, -1, "h264_still"}},
};

// --- Opening them in a child -----------------------------------------------------------------

// Opens `name` as a scan does (the asset, then the table of its first video track) and, when
// asked, reads its frames; the result as one line of text.
std::string openAndDescribe(const std::string& name, bool decode) {
    try {
        const Asset asset = Asset::open(name);
        const auto video = asset.tracksWithMediaType(MediaType::video);
        if (video.empty()) {
            return "opened without video";
        }
        video.front().loadSampleTable({});
        std::string result =
            "opened " + std::to_string(video.front().sampleTable()->size()) + " samples";
        if (decode) {
            const ReadResult read = readFrames(asset, std::nullopt, kPixelFormat420f, false);
            result += ", " + std::to_string(read.frames.size()) + " frames" +
                      (read.error ? " then " + read.error->description() : "");
        }
        return result;
    } catch (const Error& error) {
        return "error " + error.domain() + " " + std::to_string(error.code()) + ": " +
               error.description();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

struct ChildResult {
    std::string line;
    int status = 0;
    long peakKilobytes = 0; // the child's peak resident memory
    double seconds = 0.0;
};

ChildResult openInChild(const fs::path& folder, const std::string& name, bool decode) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::alarm(kChildSeconds);
        if (kAddressSpaceCanBeLimited) {
            const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        std::string line = ::chdir(folder.c_str()) == 0 ? openAndDescribe(name, decode)
                                                        : "could not enter the folder";
        line += '\n';
        const ssize_t written = ::write(pipeEnds[1], line.data(), line.size());
        ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        result.line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    rusage usage{};
    ::wait4(child, &result.status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result.line.empty() && result.line.back() == '\n') {
        result.line.pop_back();
    }
    return result;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return std::string("killed by ") +
               (signal == SIGALRM ? "its alarm (stuck)" : strsignal(signal));
    }
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

class HostileInputTest : public ::testing::TestWithParam<HostileInput> {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tallvex-hostile-" + std::to_string(::getpid()) + "-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_P(HostileInputTest, EndsAsExpectedWithinTheMemoryCeiling) {
    const HostileInput& input = GetParam();
    const std::string name = input.make(m_folder);
    const Outcome& expected = input.outcome;
    const ChildResult child =
        openInChild(m_folder, name, expected.framesOfFixture != nullptr || expected.whenRead);
    // For the record (`--gtest_output=json`): what each input cost to open.
    RecordProperty("peakKilobytes", std::to_string(child.peakKilobytes));
    RecordProperty("seconds", std::to_string(child.seconds));
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << describeStatus(child.status) << "; it said: " << child.line;
    if (expected.whenRead) {
        EXPECT_THAT(child.line, ::testing::StartsWith("opened "));
        EXPECT_THAT(child.line, ::testing::HasSubstr(", 0 frames then "));
        for (const std::string& word : expected.errorWords) {
            EXPECT_THAT(child.line, ::testing::HasSubstr(word));
        }
        return;
    }
    if (!expected.errorWords.empty()) {
        EXPECT_THAT(child.line, ::testing::StartsWith("error Media "));
        EXPECT_THAT(child.line, ::testing::HasSubstr(fs::path(name).filename().string()));
        for (const std::string& word : expected.errorWords) {
            EXPECT_THAT(child.line, ::testing::HasSubstr(word));
        }
        return;
    }
    std::string wanted = "opened ";
    if (expected.framesOfFixture != nullptr) {
        const std::int64_t frames = test::fixture(expected.framesOfFixture).frameCount;
        wanted += std::to_string(frames) + " samples, " + std::to_string(frames) + " frames";
    } else {
        wanted += std::to_string(expected.samples) + " samples";
    }
    EXPECT_EQ(child.line, wanted);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(kHostileInputs),
                         [](const ::testing::TestParamInfo<HostileInput>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// --- Stops from another thread ---------------------------------------------------------------

// A byte source that, at its `pausedRead`-th read, lets a waiting thread know and then waits for
// the stop that thread is to request, so that the stop arrives in the middle of the work.
class PausingSource final : public ByteSource {
public:
    PausingSource(const Bytes& bytes, int pausedRead, std::stop_token stop)
        : m_inner(bytes.v, "fragments.mp4"), m_pausedRead(pausedRead), m_stop(std::move(stop)) {}

    std::int64_t size() const override { return m_inner.size(); }
    const fs::path& path() const override { return m_inner.path(); }

    void waitForPause() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_paused; });
    }

private:
    void readChecked(std::int64_t offset, std::span<std::uint8_t> out) override {
        if (++m_reads == m_pausedRead) {
            std::unique_lock lock(m_mutex);
            m_paused = true;
            m_changed.notify_all();
            m_changed.wait(lock, m_stop, [] { return false; }); // until the stop
        }
        m_inner.read(offset, out);
    }

    MemoryByteSource m_inner;
    int m_pausedRead;
    int m_reads = 0;
    std::stop_token m_stop;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_paused = false;
};

TEST(HostileInputStopTest, OpeningEndsWithTheStopRequestedFromAnotherThread) {
    // Many small fragments: their headers take many reads, and the stop comes among them.
    Bytes file = fragmentedMovieHead(20);
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        file.add(box("moof", box("traf", concat({fullBox("tfhd", 0, 0x020000, Bytes{}.u32(1)),
                                                 fullBox("trun", 0, 0, Bytes{}.u32(1))}))));
    }
    std::stop_source stop;
    PausingSource source(file, 20, stop.get_token());
    std::jthread stopper([&] {
        source.waitForPause();
        stop.request_stop();
    });
    EXPECT_THROW(IsoBmffMovie::parse(source, stop.get_token()), CancellationError);
}

TEST(HostileInputStopTest, PacketScanEndsWithTheStopRequestedFromAnotherThread) {
    const Asset asset = Asset::open(test::fixturePath(test::fixture("h264_long_matroska").file));
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    ASSERT_TRUE(track.sampleTableNeedsPacketScan());
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable_any changed;
    bool scanning = false;
    std::jthread stopper([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return scanning; });
        stop.request_stop();
    });
    // The first progress report holds the scan until the stop has been requested.
    const auto progress = [&](double) {
        std::unique_lock lock(mutex);
        scanning = true;
        changed.notify_all();
        changed.wait(lock, stop.get_token(), [] { return false; });
    };
    EXPECT_THROW(track.loadSampleTable(stop.get_token(), progress), CancellationError);
    EXPECT_TRUE(track.sampleTableNeedsPacketScan()); // a stopped scan leaves nothing behind
}

} // namespace
} // namespace tallvex::media
