#include "media/FormatInput.h"

#include "ReaderTestSupport.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/FileByteSource.h"
#include "media/IsoBmffMovie.h"
#include "media/MediaError.h"
#include "media/MediaLimits.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace tallvex::media {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<FileByteSource> openFixtureFile(const char* name) {
    return std::make_shared<FileByteSource>(test::fixturePath(test::fixture(name).file));
}

// A decode session's demuxer sees only the track it decodes: the others' boxes read as padding.
TEST(FormatInputTest, HiddenTracksAreNotSeenByTheDemuxer) {
    const auto file = openFixtureFile("timecode_df_2997"); // video, sound and timecode
    const auto movie = IsoBmffMovie::parse(*file);
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->tracks().size(), 3u);
    EXPECT_EQ(FormatInput::open(file)->nb_streams, 3u);
    for (const IsoTrackInfo& kept : movie->tracks()) {
        FormatInput::Options options;
        for (const IsoTrackInfo& other : movie->tracks()) {
            if (other.trackId != kept.trackId) {
                options.hiddenBoxOffsets.push_back(other.trakOffset);
            }
        }
        const FormatInput input = FormatInput::open(file, options);
        ASSERT_EQ(input->nb_streams, 1u);
        EXPECT_EQ(input->streams[0]->id, static_cast<int>(kept.trackId));
    }
}

// A playlist names other files; they are not opened, whatever they are.
TEST(FormatInputTest, FilesThatReferToOtherFilesAreRefused) {
    const fs::path folder =
        fs::temp_directory_path() / ("tallvex-playlist-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(test::fixturePath(test::fixture("h264_mpegts").file), folder / "part.ts",
                  fs::copy_options::overwrite_existing);
    std::ofstream(folder / "list.m3u8")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\npart.ts\n#EXT-X-ENDLIST\n";
    try {
        FormatInput::open(std::make_shared<FileByteSource>(folder / "list.m3u8"));
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), static_cast<int>(MediaErrorCode::notMedia));
        EXPECT_THAT(error.description(), ::testing::HasSubstr("\"list.m3u8\""));
        EXPECT_THAT(error.description(), ::testing::HasSubstr("a playlist of other files"));
    }
    fs::remove_all(folder);
}

// A damaged count in a header can ask FFmpeg for a block of gigabytes (the fuzzer's MXF case
// asked for 1.3 GB); once an input is open, no block beyond the ceiling is handed out.
TEST(FormatInputTest, FfmpegHandsOutNoBlockBeyondTheCeiling) {
    FormatInput::open(openFixtureFile("h264_mpegts"));
    void* largest = av_malloc(static_cast<std::size_t>(kMaxFfmpegBlockBytes));
    EXPECT_NE(largest, nullptr);
    av_free(largest);
    EXPECT_EQ(av_malloc(static_cast<std::size_t>(kMaxFfmpegBlockBytes) + 1), nullptr);
}

} // namespace
} // namespace tallvex::media
