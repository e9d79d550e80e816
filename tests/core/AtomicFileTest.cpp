#include "core/AtomicFile.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace tallvex {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("tallvex-atomic-" + makeUuidString());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }

    fs::path m_dir;
};

TEST_F(AtomicFileTest, WritesReplacesAndReadsBack) {
    fs::path path = m_dir / "out.mid";
    std::vector<std::uint8_t> first{1, 2, 3};
    writeFileAtomically(path, first);
    EXPECT_EQ(readFileBytes(path), first);

    std::vector<std::uint8_t> second(200'000, 0xAB);
    writeFileAtomically(path, second);
    EXPECT_EQ(readFileBytes(path), second);

    writeFileAtomically(path, {});
    EXPECT_TRUE(readFileBytes(path).empty());
    EXPECT_EQ(entries(), 1u); // no staging file left beside it
}

TEST_F(AtomicFileTest, FailureNamesThePathAndLeavesNothing) {
    fs::path missingDir = m_dir / "no-such-folder" / "out.mid";
    try {
        writeFileAtomically(missingDir, std::vector<std::uint8_t>{1});
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_NE(e.description().find(missingDir.string()), std::string::npos) << e.what();
        EXPECT_NE(e.description().find("No such file or directory"), std::string::npos);
    }

    // The target is a folder: the bytes are staged, the rename fails, the staging file goes.
    fs::path folder = m_dir / "a-folder";
    fs::create_directories(folder / "inside");
    EXPECT_THROW(writeFileAtomically(folder, std::vector<std::uint8_t>{1}), Error);
    EXPECT_EQ(entries(), 1u);

    EXPECT_THROW(readFileBytes(m_dir / "absent.mid"), Error);
}

TEST(MakeUuidString, IsAVersionFourUuidAndUnique) {
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = makeUuidString();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace tallvex
