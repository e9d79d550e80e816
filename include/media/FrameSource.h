#pragma once

#include "core/Error.h"
#include "media/AssetReaderStatus.h"
#include "media/DecodedFrame.h"

#include <optional>

namespace tallvex::media {

// What the frame-reading loops need of a reader: AssetReader is the one over real files; tests
// put their own in its place to drive the loops through states a file cannot easily produce.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Starts the pass. True when reading has started; otherwise the status is failed and error()
    // usually says why. A source that was started before is not started again (false).
    virtual bool startReading() = 0;
    virtual AssetReaderStatus status() const = 0;
    // The error that stopped the pass, when the source has one.
    virtual std::optional<Error> error() const = 0;
    // The next frame in presentation order, valid until the next call; null when there are no
    // more (status completed), the pass failed (failed) or was cancelled, or it never started.
    virtual const DecodedFrame* copyNextSampleBuffer() = 0;
    // Stops the pass (status cancelled); later calls of copyNextSampleBuffer give null.
    virtual void cancelReading() = 0;

protected:
    FrameSource() = default;
    FrameSource(const FrameSource&) = default;
    FrameSource& operator=(const FrameSource&) = default;
};

} // namespace tallvex::media
