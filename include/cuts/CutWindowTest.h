#pragma once

#include "cuts/FrameRunMeasures.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tallvex::cuts {

using LumaImage = std::vector<std::uint8_t>;

// The tests a short run of frames must pass to hold a cut: one frame-to-frame difference that is
// strong, stands out from the others, dominates the runner-up and is not a single-frame flash,
// and whose change does not pass over (the pictures come back, the change goes on the same way,
// or the picture after it is the one before under other light).
struct CutTestTuning {
    double minimumDifference = 11.0; // mean absolute luma difference, 0 to 255
    double minimumRobustZ = 2.0;
    double dominanceRatio = 1.6;
    // Between pictures darker than this mean level, the minimum difference falls with the level
    // of the brighter one (two night shots differ by a few code values only), down to
    // leastDifference; and a cut's difference exceeds every other of its run by leastDifference
    // at least.
    double darkLevel = 64.0;
    double leastDifference = 2.0;
};

struct CutVerdict {
    std::size_t boundary =
        0;                // the strongest difference lies between images boundary and boundary + 1
    double peak = 0.0;    // that difference
    double robustZ = 0.0; // its robust z-score against the other differences, 0 without others
    bool keep = false;    // all tests passed
    // How clearly the strongest difference stands above the others of the run, from 0 to 1:
    // 1 - (the largest other difference) / peak, and no more than how clearly the picture's
    // structure apart from the light changes (0 where a frame after it is the frame before under
    // other light). Near 1 where nothing else in the run comes close, low where another change
    // of the run is almost as big (motion, grain, a dissolve) or the change is much like light.
    // Without others, the minimum difference stands in for them.
    double confidence = 0.0;
    // The cut goes into a frame unlike both its neighbours (a random field that evolves, a
    // muzzle flash): the boundary is the one into that frame, though the change out of it may be
    // the stronger.
    bool intoOddFrame = false;
};

// Two cuts a few frames apart: the boundaries of the pair, the earlier first, and how clearly the
// weaker of the two stands above the other differences of the run (as CutVerdict::confidence).
struct ShortInsert {
    std::size_t first = 0;
    std::size_t second = 0;
    double confidence = 0.0;
    // The insert is washed out by light (a muzzle flash, a strobe) and the pictures either side
    // differ: one cut, into the flash, at `first`.
    bool onFlash = false;
};

// 1 - background / change, within [0, 1]; 0 for a change of 0 or less.
double changeConfidence(double change, double background);

// Mean of |a - b| over the bytes both images have; 0 when either is empty.
double meanAbsoluteDifference(const LumaImage& a, const LumaImage& b);

// The image's structure apart from its light: each level as its distance from the image's mean
// in units of the mean distance (32 levels a unit, around 128), so that the same picture lit
// brighter or darker keeps its structure. Empty for a flat image (black, white), which has none.
LumaImage structureOf(const LumaImage& image);
// How far two structures lie apart, in those units: about 1.4 for two unrelated pictures, near 0
// for one picture under other light. None where either has no structure.
std::optional<double> structureDifference(const LumaImage& a, const LumaImage& b);

// Mean of |a - b| over the means of the blocks of a 16 x 9 grid (fewer where the images are
// smaller): the change of the picture's layout of light and dark, which the frame-to-frame
// churn of a busy picture (static, particles, a cellular pattern) hardly moves while a cut does.
// 0 when either image is not width x height.
double blockMeanDifference(const LumaImage& a, const LumaImage& b, int width, int height);
// The block means themselves, row by row; none when the image is not width x height.
std::vector<double> blockMeans(const LumaImage& image, int width, int height);
// Mean of |a - b| over two images' block means; 0 when they do not match.
double blockMeansDifference(const std::vector<double>& a, const std::vector<double>& b);

// None for fewer than two images. Where the strongest difference fails only because the one next
// to it is nearly as strong, and the frame between them is unlike both its neighbours, the cut is
// into that frame (intoOddFrame); so too where a calm shot's structure breaks one frame before
// the strongest difference, however small the step there is. With the images' size, a window that
// fails the tests on the plain differences passes when the block-mean differences pass them: a cut
// into, out of or between busy pictures, whose own churn equals the cut's plain difference; the
// verdict then names the boundary the block means found. Where the run knows the colour and the
// layout fails too, the colour differences are judged alike (shots of equal brightness, different
// hue), a change of colour that keeps on changing for a few frames (a dissolve) being none.
std::optional<CutVerdict> testWindowForCut(std::span<const LumaImage> images,
                                           const CutTestTuning& tuning = {}, int width = 0,
                                           int height = 0);
// The same tests on a run's measures (layout differences where the run knows them).
std::optional<CutVerdict> testWindowForCut(const FrameRunMeasures& run,
                                           const CutTestTuning& tuning = {});

// Two cuts a few frames apart: a short insert (a black slug, a shot of a few frames) between two
// different pictures. Both boundaries stand out from the other differences and dominate them
// together, the pictures either side of the insert differ as much as a cut makes them (which
// tells the insert from a flash, after which the picture comes back, also under other light),
// and the insert is no blend of the two sides (which tells it from a step of a fast fade). None
// when the window shows no such insert.
std::optional<ShortInsert> findShortInsert(std::span<const LumaImage> images,
                                           const CutTestTuning& tuning = {});
std::optional<ShortInsert> findShortInsert(const FrameRunMeasures& run,
                                           const CutTestTuning& tuning = {});

// Whether the boundary between frames k and k + 1 of the run is one of a few cuts close together
// (shots of a few frames, each a picture of its own): among the differences of neighbouring
// frames within four boundaries of it, a few of the strongest, none next to another, stand out
// from all the others, and the change at k is one of them and passes as the single cut test's
// does. None otherwise.
std::optional<CutVerdict> testCutAmongOthers(const FrameRunMeasures& run, std::size_t k,
                                             const CutTestTuning& tuning = {});

// Whether `images` could show a short insert one of whose ends is the boundary between images
// `boundary` and `boundary + 1`: that difference and another one close enough for an insert both
// reach the minimum difference. `images` must hold every image that such a pair spans; when this
// is false, findShortInsert finds no insert with that end in any window around them.
bool mayEndShortInsert(std::span<const LumaImage> images, std::size_t boundary,
                       const CutTestTuning& tuning = {});
bool mayEndShortInsert(const FrameRunMeasures& run, std::size_t boundary,
                       const CutTestTuning& tuning = {});

} // namespace tallvex::cuts
