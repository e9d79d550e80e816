/*
 * Builds readers for one track and drives a read to its end. makeFrameReader() returns a reader
 * that is not started yet, which suits readFrames(), since that starts it. makeRefinementReader()
 * returns one already started on a stretch of time, which readFrames() would refuse. An error held
 * by the reader is preferred to the general one given by the caller.
 */
#include "media/FrameReader.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "media/ReadPlan.h"
#include "media/TimeRange.h"

#include <utility>

namespace tallvex::media {

namespace {

constexpr const char* kScanDomain = "VideoScanService";

[[noreturn]] void throwReaderErrorOr(const FrameSource& reader, const char* domain, int code,
                                     const char* description) {
    if (auto error = reader.error()) {
        throw *error;
    }
    throw Error(domain, code, description);
}

} // namespace

std::unique_ptr<AssetReader> makeFrameReader(const Asset& asset, const Track& track) {
    auto reader = std::make_unique<AssetReader>(asset);
    if (!reader->canAddOutput(track, kPixelFormat420f)) {
        throw Error(kScanDomain, -1, "Cannot add video output");
    }
    reader->addOutput(track, kPixelFormat420f);
    return reader;
}

std::unique_ptr<AssetReader> makeRefinementReader(const Asset& asset, const Track& track,
                                                  MediaTime start, MediaTime end, int threadCount,
                                                  WantedFrames wanted, FourCC pixelFormat) {
    auto reader = std::make_unique<AssetReader>(asset);
    // Null tells the caller that this pixel format cannot be had for the track; a failed start
    // throws instead.
    if (!reader->canAddOutput(track, pixelFormat)) {
        return nullptr;
    }
    reader->addOutput(track, pixelFormat);
    ReadBudget budget;
    budget.width = track.width();
    budget.height = track.height();
    budget.intraOnly = track.isIntraOnly();
    budget.codec = track.mediaSubType();
    reader->setStretch(planRefinementRead(TimeRange::fromStartEnd(start, end), threadCount, budget),
                       std::move(wanted));
    if (!reader->startReading()) {
        throwReaderErrorOr(*reader, "Tallvex", -3, "refineAround: startReading failed");
    }
    return reader;
}

void readFrames(FrameSource& reader, std::stop_token stop, const FrameConsumer& consumer) {
    if (reader.status() == AssetReaderStatus::reading) {
        throw Error(kScanDomain, -2, "Reader already reading");
    }
    if (!reader.startReading()) {
        throwReaderErrorOr(reader, kScanDomain, -3, "Failed to startReading()");
    }
    std::int64_t ordinal = 0;
    while (reader.status() == AssetReaderStatus::reading) {
        const DecodedFrame* frame = reader.copyNextSampleBuffer();
        if (frame == nullptr) {
            // Null comes at the end and on failure alike; the status check after the loop tells
            // them apart.
            break;
        }
        // Checked after decoding and before delivery, so a frame finished after the stop request
        // does not reach the consumer.
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        consumer(*frame, frame->presentationTime(), ordinal);
        ++ordinal;
    }
    if (reader.status() == AssetReaderStatus::failed) {
        throwReaderErrorOr(reader, kScanDomain, -4, "Reader failed during iteration");
    }
}

} // namespace tallvex::media
