#pragma once

// Shared helpers of the reader tests: reading a fixture's frames, and a copy of a fixture that a
// test may delete.

#include "fixtures/Fixtures.h"
#include "media/Asset.h"
#include "media/AssetReader.h"
#include "media/MediaTime.h"
#include "media/TimeRange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallvex::media::testing {

// What a test remembers of one delivered frame.
struct FrameRecord {
    MediaTime time;
    bool keyFrame = false;
    std::uint64_t lumaHash = 0; // of the plane's visible bytes

    friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const FrameRecord& record) {
    return out << record.time << (record.keyFrame ? " key" : "") << " #" << std::hex
               << record.lumaHash << std::dec;
}

inline std::uint64_t hashPlane(const LumaPlane& plane) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    if (plane.base == nullptr) {
        return 0;
    }
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* row = plane.base + y * plane.bytesPerRow;
        for (int x = 0; x < plane.width; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

struct ReadResult {
    std::vector<FrameRecord> frames;
    AssetReaderStatus status = AssetReaderStatus::unknown;
    std::optional<Error> error;
};

// One pass over the first video track, with the reader set up by `setUp` once its output is
// added.
template <typename SetUp>
ReadResult readFramesWith(const Asset& asset, FourCC pixelFormat, bool hashLuma, SetUp setUp) {
    ReadResult result;
    const auto videoTracks = asset.tracksWithMediaType(MediaType::video);
    if (videoTracks.empty()) {
        ADD_FAILURE() << asset.path().filename() << " has no video track";
        return result;
    }
    AssetReader reader(asset);
    if (!reader.canAddOutput(videoTracks.front(), pixelFormat)) {
        ADD_FAILURE() << "the reader refused the video output";
        return result;
    }
    reader.addOutput(videoTracks.front(), pixelFormat);
    setUp(reader);
    if (reader.startReading()) {
        while (const DecodedFrame* frame = reader.copyNextSampleBuffer()) {
            result.frames.push_back({frame->presentationTime(), frame->isKeyFrame(),
                                     hashLuma ? hashPlane(frame->lumaPlane()) : 0});
        }
    }
    result.status = reader.status();
    result.error = reader.error();
    return result;
}

// One pass over the first video track: the whole track, or [range) when given.
inline ReadResult readFrames(const Asset& asset, std::optional<TimeRange> range = std::nullopt,
                             FourCC pixelFormat = kPixelFormat420f, bool hashLuma = true) {
    return readFramesWith(asset, pixelFormat, hashLuma, [&](AssetReader& reader) {
        if (range) {
            reader.setTimeRange(*range);
        }
    });
}

// The same with only the frames shown at `wantedTimes` wanted (on the first video track's
// timeline), and `threads` decoder threads when not 0.
inline ReadResult readWantedFrames(const Asset& asset, const std::vector<MediaTime>& wantedTimes,
                                   std::optional<TimeRange> range = std::nullopt, int threads = 0) {
    const auto timeline = asset.tracksWithMediaType(MediaType::video).at(0).timeline();
    std::vector<std::int64_t> ordinals;
    for (MediaTime time : wantedTimes) {
        if (auto ordinal = timeline->ordinalShownAt(time)) {
            ordinals.push_back(*ordinal);
        }
    }
    return readFramesWith(asset, kPixelFormat420f, true, [&](AssetReader& reader) {
        ReadStretch stretch;
        if (range) {
            stretch.range = *range;
        }
        stretch.decoderThreads = threads;
        reader.setStretch(stretch, WantedFrames::ordinals(std::move(ordinals)));
    });
}

inline Asset openFixture(const test::FixtureInfo& info) {
    return Asset::open(test::fixturePath(info.file));
}

// The playable video fixtures. Spelled out rather than read from the manifest so that the
// parameterised tests exist before the fixtures are generated (CTest lists the tests of a program
// when it is built); AssetTest checks that the list covers the manifest.
inline constexpr const char* kVideoFixtureNames[] = {
    "h264_keyframe_cuts",
    "h264_keyframe_cuts_periodic",
    "h264_trusted_cuts",
    "h264_trusted_extra_keys",
    "h264_trusted_open_gop",
    "h264_trusted_dropped_frames",
    "h264_trusted_unkeyed_cut",
    "h264_fixed_gop",
    "h264_fast_start",
    "h264_open_gop",
    "h264_media_offset_edit",
    "h264_late_start",
    "h264_fragmented",
    "prores_422",
    "mjpeg",
    "h264_matroska",
    "h264_trusted_matroska",
    "h264_long_matroska",
    "h264_mpegts",
    "mpeg2_open_gop",
    "timecode_df_2997",
    "timecode_ndf_2997",
    "timecode_25_start",
    "h264_5994_df",
    "h264_50",
    "h264_dropped_frames",
    "h264_15",
    "h264_120",
    "h264_corner_change",
    "h264_flash",
    "h264_dissolve",
    "h264_whip_pan",
    "h264_still",
    "h264_black_slug",
    "h264_close_cuts",
    "mjpeg_black_slug",
};

inline auto videoFixtureNames() {
    return ::testing::ValuesIn(kVideoFixtureNames);
}

inline std::string fixtureParameterName(const ::testing::TestParamInfo<const char*>& param) {
    return param.param;
}

// A copy of a fixture under the temporary directory, removed with the object.
class TemporaryCopy {
public:
    explicit TemporaryCopy(const std::string& fileName) {
        m_path = std::filesystem::temp_directory_path() /
                 ("tallvex-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" + fileName);
        std::filesystem::copy_file(test::fixturePath(fileName), m_path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~TemporaryCopy() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void remove() { std::filesystem::remove(m_path); }
    // Cuts the file to nothing, as a file that went bad after it was opened. (Removing it would
    // not do: an opened asset keeps reading the file it opened, whatever becomes of its name.)
    void truncate() { std::filesystem::resize_file(m_path, 0); }

private:
    std::filesystem::path m_path;
};

} // namespace tallvex::media::testing
