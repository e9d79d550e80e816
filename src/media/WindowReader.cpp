/*
 * Decodes the frames of one time range of a track into luma images of the requested size, up to
 * maxFrames of them. The stretch and the output are set on the reader before it starts, and frames
 * are then pulled one at a time until the reader leaves its reading state or the limit is reached.
 * A reader that fails makes the whole call throw, so images gathered before the failure are not
 * returned.
 */
#include "media/WindowReader.h"

#include "core/Error.h"
#include "media/AssetReader.h"
#include "media/CodecProperties.h"
#include "media/PlanarScaler.h"
#include "media/ReadPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tallvex::media {

namespace {

constexpr const char* kDecodeDomain = "Decode";
// The result list is reserved up front, but not beyond this: maxFrames comes from the caller.
constexpr std::int64_t kMaxReservedImages = 256;

// Errors for a reader that stopped without an error of its own.
Error decodeError(int code) {
    return Error(kDecodeDomain, code,
                 code == -1 ? "The video could not be decoded: reading did not start."
                            : "The video could not be decoded: reading stopped with a failure.");
}

// The reader's own error says more than the general one, so it is preferred; the code only picks
// the text used when there is none.
[[noreturn]] void throwReaderErrorOr(const AssetReader& reader, int code) {
    if (auto error = reader.error()) {
        throw *error;
    }
    throw decodeError(code);
}

} // namespace

std::vector<LumaImage> decodeLumaFrames(const Asset& asset, const Track& track,
                                        const TimeRange& range, std::int64_t maxFrames,
                                        std::int64_t width, std::int64_t height) {
    // The sizes are narrowed to int further down, so anything larger is refused here instead of
    // being cut to a wrong value.
    if (width < 0 || height < 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max()) {
        throw std::invalid_argument("decodeLumaFrames: width and height must be 0 or more");
    }
    const double durationSeconds = range.duration.seconds();
    // Written as a negated comparison so that a duration that is not a number also returns an
    // empty list.
    if (maxFrames < 1 || !(durationSeconds > 0.0)) {
        return {};
    }

    AssetReader reader(asset);
    ReadStretch stretch;
    stretch.range = range;
    stretch.decodeOptions = planDecodeOptions(track.mediaSubType(), track.width(), track.height());
    stretch.startsAtRecoveryPoints = codecPredictsFromTwoPictures(track.mediaSubType());
    reader.setStretch(stretch);
    // A track that cannot be delivered in this pixel format gives an empty list, not an error.
    if (!reader.canAddOutput(track, kPixelFormat420f)) {
        return {};
    }
    reader.addOutput(track, kPixelFormat420f);

    const auto imageWidth = static_cast<int>(width);
    const auto imageHeight = static_cast<int>(height);
    // One buffer serves every frame; push_back below stores a copy, so the next scaling does not
    // alter images already kept.
    LumaImage image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    std::vector<LumaImage> images;
    images.reserve(static_cast<std::size_t>(std::min(maxFrames, kMaxReservedImages)));

    if (!reader.startReading()) {
        throwReaderErrorOr(reader, -1);
    }
    while (reader.status() == AssetReaderStatus::reading) {
        // Tested before the next frame is asked for, so no frame beyond the limit is requested.
        // Leaving here with the status still at reading is not a failure to the test after the
        // loop.
        if (static_cast<std::int64_t>(images.size()) >= maxFrames) {
            break;
        }
        const DecodedFrame* frame = reader.copyNextSampleBuffer();
        if (frame == nullptr) {
            continue; // the loop condition re-tests the status
        }
        // A picture without readable luma is skipped; a scaling that fails otherwise leaves the
        // image with its previous contents.
        if (frame->scaledLuma(imageWidth, imageHeight, image.data()) ||
            frame->lumaPlane().base != nullptr) {
            images.push_back(image);
        }
    }
    if (reader.status() == AssetReaderStatus::failed) {
        throwReaderErrorOr(reader, -2);
    }
    if (static_cast<std::int64_t>(images.size()) > maxFrames) {
        images.resize(static_cast<std::size_t>(maxFrames));
    }
    return images;
}

} // namespace tallvex::media
