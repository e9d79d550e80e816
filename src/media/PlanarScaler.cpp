#include "media/PlanarScaler.h"

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace tallvex::media {

namespace {

// Lanczos taps: swscale's default window of 3. Five taps (a sharper kernel) measured 1.5x (to 320 x
// 180) to 3x (to 96 x 54) slower per 1080p frame, and the scoring pass scales every few frames of a
// whole film on the thread that also drives the decoder.
constexpr double kLanczosTaps = 3.0;
// From this much shrinking on (in both directions), pixel averaging replaces Lanczos.
constexpr int kAreaFactor = 4;
// Bounds of the cache: the analysis uses two or three size pairs, so anything beyond this is a
// caller scaling many different sizes, which must not grow memory without limit.
constexpr std::size_t kMaxSizePairs = 16;
constexpr std::size_t kMaxIdlePerSizePair = 8;

struct SizePair {
    int sourceWidth;
    int sourceHeight;
    int destinationWidth;
    int destinationHeight;
    friend bool operator<(const SizePair& a, const SizePair& b) {
        return std::tie(a.sourceWidth, a.sourceHeight, a.destinationWidth, a.destinationHeight) <
               std::tie(b.sourceWidth, b.sourceHeight, b.destinationWidth, b.destinationHeight);
    }
};

SwsContextPtr makeContext(const SizePair& sizes) {
    double parameters[2] = {kLanczosTaps, SWS_PARAM_DEFAULT};
    // Shrinking by a large factor (a 1080p picture to 96 x 54 is 20 times) is best done by
    // averaging the source pixels each destination pixel covers: no aliasing, no ringing, and a
    // fraction of the cost of a windowed sinc over as many taps. Anything else gets Lanczos.
    bool shrinks = sizes.destinationWidth * kAreaFactor <= sizes.sourceWidth &&
                   sizes.destinationHeight * kAreaFactor <= sizes.sourceHeight;
    int filter = shrinks ? SWS_AREA : SWS_LANCZOS;
    // Without accurate rounding swscale shifts flat images by several levels when it
    // downscales; with it the result of a flat image is exact at the same speed.
    return SwsContextPtr(sws_getContext(sizes.sourceWidth, sizes.sourceHeight, AV_PIX_FMT_GRAY8,
                                        sizes.destinationWidth, sizes.destinationHeight,
                                        AV_PIX_FMT_GRAY8, filter | SWS_ACCURATE_RND, nullptr,
                                        nullptr, parameters));
}

} // namespace

class PlanarScaler::Cache {
public:
    SwsContextPtr borrow(const SizePair& sizes) {
        {
            std::lock_guard lock(m_mutex);
            auto found = m_idle.find(sizes);
            if (found != m_idle.end() && !found->second.empty()) {
                SwsContextPtr context = std::move(found->second.back());
                found->second.pop_back();
                return context;
            }
        }
        return makeContext(sizes); // outside the lock: set-up takes a while
    }

    void giveBack(const SizePair& sizes, SwsContextPtr context) {
        std::lock_guard lock(m_mutex);
        if (m_idle.size() >= kMaxSizePairs && m_idle.find(sizes) == m_idle.end()) {
            m_idle.clear();
        }
        auto& idle = m_idle[sizes];
        if (idle.size() < kMaxIdlePerSizePair) {
            idle.push_back(std::move(context));
        }
    }

private:
    std::mutex m_mutex;
    std::map<SizePair, std::vector<SwsContextPtr>> m_idle;
};

PlanarScaler::PlanarScaler() : m_cache(std::make_unique<Cache>()) {}

PlanarScaler::~PlanarScaler() = default;

int PlanarScaler::scale(const LumaPlane& source, std::uint8_t* destination, int destinationWidth,
                        int destinationHeight) {
    if (source.base == nullptr || destination == nullptr) {
        return kScaleNullPointer;
    }
    if (source.width <= 0 || source.height <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0) {
        return kScaleInvalidSize;
    }
    if (source.bytesPerRow < source.width || source.bytesPerRow > INT_MAX) {
        return kScaleInvalidRowBytes;
    }
    const SizePair sizes{source.width, source.height, destinationWidth, destinationHeight};
    SwsContextPtr context = m_cache->borrow(sizes);
    if (!context) {
        return kScaleFailed;
    }
    const std::uint8_t* const sourcePlanes[4] = {source.base, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {static_cast<int>(source.bytesPerRow), 0, 0, 0};
    std::uint8_t* const destinationPlanes[4] = {destination, nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {destinationWidth, 0, 0, 0};
    const int rows = sws_scale(context.get(), sourcePlanes, sourceStrides, 0, source.height,
                               destinationPlanes, destinationStrides);
    m_cache->giveBack(sizes, std::move(context));
    return rows == destinationHeight ? kScaleOk : kScaleFailed;
}

PlanarScaler& PlanarScaler::shared() {
    static PlanarScaler scaler;
    return scaler;
}

int scalePlanar8(const LumaPlane& source, std::uint8_t* destination, int destinationWidth,
                 int destinationHeight) {
    return PlanarScaler::shared().scale(source, destination, destinationWidth, destinationHeight);
}

} // namespace tallvex::media
