#include "cuts/CutWindowTest.h"

#include "cuts/ImageRunMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tallvex::cuts {

namespace {

constexpr double kTwoImageFactor = 1.6; // with a single difference it must clear a higher bar
constexpr double kMadToSigma = 1.4826;
constexpr double kMinimumScale = 1e-6;
constexpr double kFlashSlack = 1.0;
constexpr double kFlashFactor = 2.0;
constexpr std::size_t kLongestInsert = 4; // frames between the two cuts of a short insert
// Cuts close together: the boundaries either side of one that are judged with it, and how many
// of them may be cuts.
constexpr std::size_t kCutsReach = 4;
constexpr std::size_t kMostCutsNearby = 3;
constexpr double kStrongStepShare = 0.5;
constexpr double kInsertDetour = 1.5;
constexpr int kBlockColumns = 16;
constexpr int kBlockRows = 9;
constexpr double kLeastLayoutShare = 0.35;
// A picture that comes back: a frame before the change and one after it differ by at most this
// share of the change.
constexpr double kReturnShare = 0.4;
// A change that goes on: a frame a few frames further differs from the one before the boundary by
// this many times the change or more, along the same way (going through the frame after the
// boundary is at most kWayDetour times as far).
constexpr double kGrowth = 1.5;
constexpr double kWayDetour = 1.25;
constexpr std::size_t kGoesOnFrames = 3;
// A change whose neighbours keep this share of it goes on.
constexpr double kGoesOnShare = 0.4;
// Structures this close are one picture (structureDifference: unrelated pictures lie about 1.4
// apart, cuts in the corpus at least 0.5).
constexpr double kSameStructure = 0.4;
constexpr double kUnrelatedStructure = 1.2;
// Structures this far apart or further are clearly two pictures, for the confidence.
constexpr double kClearStructure = 1.0;
// Frames this bright on average are washed out by light: what structure they keep says little.
constexpr double kWashedOut = 235.0;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The robust z-score of `value` against `others` (not empty): its distance from their median in
// units of their median absolute deviation, scaled as a standard deviation.
double robustZOf(double value, const std::vector<double>& others) {
    const double centre = median(others);
    std::vector<double> deviations;
    for (double d : others) {
        deviations.push_back(std::fabs(d - centre));
    }
    return (value - centre) / std::max(kMadToSigma * median(deviations), kMinimumScale);
}

double largestOf(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// Whether `value` clears the largest of `others` (not empty) as a cut's change must: by the
// dominance ratio and, where the bar is low (pictures of a narrow range), by the least difference
// too, since a flat picture whose level wobbles is no cut.
bool dominates(double value, const std::vector<double>& others, const CutTestTuning& tuning) {
    const double runnerUp = largestOf(others);
    return !(runnerUp > 0.0 && value < tuning.dominanceRatio * runnerUp) &&
           value - runnerUp >= tuning.leastDifference;
}

} // namespace

double meanAbsoluteDifference(const LumaImage& a, const LumaImage& b) {
    std::size_t length = std::min(a.size(), b.size());
    if (length == 0) {
        return 0.0;
    }
    // Summed in runs of a fixed length, which compilers turn into vector code at the usual
    // optimisation levels: every frame of a scan is compared with the five before it.
    constexpr std::size_t kRun = 32;
    const std::uint8_t* x = a.data();
    const std::uint8_t* y = b.data();
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + kRun <= length; i += kRun) {
        std::uint32_t run = 0;
        for (std::size_t j = 0; j < kRun; ++j) {
            const int d = int{x[i + j]} - int{y[i + j]};
            run += static_cast<std::uint32_t>(d < 0 ? -d : d);
        }
        sum += run;
    }
    for (; i < length; ++i) {
        sum += static_cast<std::uint64_t>(std::abs(int{x[i]} - int{y[i]}));
    }
    return static_cast<double>(sum) / static_cast<double>(length);
}

namespace {

constexpr double kStructureUnit = 32.0;
constexpr double kStructureCentre = 128.0;
constexpr double kFlatDistance = 0.5; // a mean distance from the mean below this: no structure

} // namespace

LumaImage structureOf(const LumaImage& image) {
    if (image.empty()) {
        return {};
    }
    // The levels' histogram gives the mean and the mean distance in one pass over the image.
    std::array<std::uint32_t, 256> count{};
    for (std::uint8_t level : image) {
        ++count[level];
    }
    const auto n = static_cast<double>(image.size());
    double sum = 0.0;
    for (std::size_t v = 0; v < count.size(); ++v) {
        sum += static_cast<double>(v) * count[v];
    }
    const double mean = sum / n;
    double distance = 0.0;
    for (std::size_t v = 0; v < count.size(); ++v) {
        distance += std::fabs(static_cast<double>(v) - mean) * count[v];
    }
    distance /= n;
    if (distance < kFlatDistance) {
        return {};
    }
    LumaImage structure(image.size());
    std::array<std::uint8_t, 256> map{};
    for (std::size_t v = 0; v < map.size(); ++v) {
        const double at =
            kStructureCentre + kStructureUnit * (static_cast<double>(v) - mean) / distance;
        map[v] = static_cast<std::uint8_t>(std::clamp(std::lround(at), 0L, 255L));
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        structure[i] = map[image[i]];
    }
    return structure;
}

std::optional<double> structureDifference(const LumaImage& a, const LumaImage& b) {
    if (a.empty() || b.empty()) {
        return std::nullopt;
    }
    return meanAbsoluteDifference(a, b) / kStructureUnit;
}

std::vector<double> blockMeans(const LumaImage& image, int width, int height) {
    const auto pixels = static_cast<std::size_t>(std::max(width, 0)) *
                        static_cast<std::size_t>(std::max(height, 0));
    if (pixels == 0 || image.size() != pixels) {
        return {};
    }
    const int columns = std::min(width, kBlockColumns);
    const int rows = std::min(height, kBlockRows);
    std::vector<double> means;
    means.reserve(static_cast<std::size_t>(rows * columns));
    for (int r = 0; r < rows; ++r) {
        const int top = r * height / rows;
        const int bottom = (r + 1) * height / rows;
        for (int c = 0; c < columns; ++c) {
            const int left = c * width / columns;
            const int right = (c + 1) * width / columns;
            std::int64_t sum = 0;
            for (int y = top; y < bottom; ++y) {
                const std::size_t row =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                for (int x = left; x < right; ++x) {
                    sum += image[row + static_cast<std::size_t>(x)];
                }
            }
            means.push_back(static_cast<double>(sum) /
                            static_cast<double>((bottom - top) * (right - left)));
        }
    }
    return means;
}

double blockMeansDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::fabs(a[i] - b[i]);
    }
    return sum / static_cast<double>(a.size());
}

double blockMeanDifference(const LumaImage& a, const LumaImage& b, int width, int height) {
    return blockMeansDifference(blockMeans(a, width, height), blockMeans(b, width, height));
}

namespace {

// The smallest change between frames b and b + 1 that can be a cut: the minimum difference
// where either picture is of an ordinary brightness, a share of it as dark as the brighter one.
double leastCutChange(const FrameRunMeasures& run, std::size_t b, const CutTestTuning& tuning) {
    const double level = std::max(run.meanLevel(b), run.meanLevel(b + 1));
    return std::clamp(tuning.minimumDifference * level / tuning.darkLevel, tuning.leastDifference,
                      tuning.minimumDifference);
}

// Whether the pictures around the boundary between frames b and b + 1 come back after its change
// within the frames the run compares: a flash, lightning that decays, a strobe. By their
// structures where the run knows them, or by their plain difference against the change, unless
// their structures lie as far apart as two shots' do (a flash's picture may differ from the one
// before it by more than two shots do; light on part of the picture shifts the structure of the
// whole).
bool comesBack(const FrameRunMeasures& run, std::size_t b, double change) {
    const std::size_t n = run.size();
    // Into or out of a flat picture (black, white) the change is as large as a picture's levels:
    // only structure tells whether the picture comes back.
    const bool plainSays = run.structureDifference(b, b + 1).has_value();
    for (std::size_t i = 0; i <= b && i < FrameRunMeasures::kFarthest; ++i) {
        for (std::size_t after = b + 1; after < n && after - (b - i) <= FrameRunMeasures::kFarthest;
             ++after) {
            if (i == 0 && after == b + 1) {
                continue;
            }
            std::optional<double> apart = run.structureDifference(b - i, after);
            if ((apart && *apart <= kSameStructure) ||
                (plainSays && (!apart || *apart < kUnrelatedStructure) &&
                 run.difference(b - i, after) <= kReturnShare * change)) {
                return true;
            }
        }
    }
    return false;
}

// Whether the change between frames b and b + 1 is one step of a longer one that goes on the same
// way before or after it: a dissolve, a fade, the decay of a flash, a jerk of the camera. Only
// frames [from, to] take part (those between two other cuts).
bool goesOn(const FrameRunMeasures& run, std::size_t b, double change, std::size_t from = 0,
            std::size_t to = std::numeric_limits<std::size_t>::max()) {
    const std::size_t end = to < run.size() ? to + 1 : run.size();
    for (std::size_t j = 1; j <= kGoesOnFrames && b + 1 + j < end; ++j) {
        const double further = run.difference(b, b + 1 + j);
        if (further >= kGrowth * change &&
            change + run.difference(b + 1, b + 1 + j) <= kWayDetour * further) {
            return true;
        }
    }
    for (std::size_t i = 1; i <= kGoesOnFrames && i <= b && b - i >= from; ++i) {
        const double further = run.difference(b - i, b + 1);
        if (further >= kGrowth * change &&
            run.difference(b - i, b) + change <= kWayDetour * further) {
            return true;
        }
    }
    return false;
}

// Whether the differences next to boundary b keep much of its change for a few boundaries on
// either side: the colour of a dissolve changes every frame, a cut's only once.
bool keepsChanging(const std::vector<double>& differences, std::size_t b) {
    const double bar = kGoesOnShare * differences[b];
    auto allAbove = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k <= to; ++k) {
            if (differences[k] < bar) {
                return false;
            }
        }
        return true;
    };
    return (b + kGoesOnFrames < differences.size() && allAbove(b + 1, b + kGoesOnFrames)) ||
           (b >= kGoesOnFrames && allAbove(b - kGoesOnFrames, b - 1));
}

// The structure difference between the picture before the boundary between frames b and b + 1
// and the nearest of the few after it; none where the run does not know their structures.
std::optional<double> nearestStructure(const FrameRunMeasures& run, std::size_t b) {
    std::optional<double> nearest;
    for (std::size_t after = b + 1; after < run.size() && after - b <= FrameRunMeasures::kFarthest;
         ++after) {
        if (std::optional<double> apart = run.structureDifference(b, after)) {
            nearest = nearest ? std::min(*nearest, *apart) : *apart;
        }
    }
    return nearest;
}

// Whether the picture before the boundary between frames b and b + 1 is, in its structure, one of
// the few after it: the change is light on the same picture (a flash, lightning, a strobe), even
// where the light goes on for longer than the run shows.
bool sameUnderOtherLight(const FrameRunMeasures& run, std::size_t b) {
    std::optional<double> nearest = nearestStructure(run, b);
    return nearest && *nearest <= kSameStructure;
}

// How clearly the structure changes at the boundary between frames b and b + 1, from 0 (the
// picture after it is the one before under other light, as far as its structure tells) to 1 (as
// far apart as two shots' structures lie); 1 where the run does not know the structures.
double structureClearness(const FrameRunMeasures& run, std::size_t b) {
    std::optional<double> nearest = nearestStructure(run, b);
    if (!nearest) {
        return 1.0;
    }
    return std::clamp((*nearest - kSameStructure) / (kClearStructure - kSameStructure), 0.0, 1.0);
}

// Whether the change between frames b and b + 1 passes: the pictures come back, it goes on, or it
// is only light.
bool passesOver(const FrameRunMeasures& run, std::size_t b) {
    const double change = run.difference(b, b + 1);
    return comesBack(run, b, change) || goesOn(run, b, change) || sameUnderOtherLight(run, b);
}

// A cut into a frame unlike both its neighbours, found from the strongest difference at b: it and
// the difference next to it that is the larger stand out together from the others, and the
// pictures either side of the odd frame between them differ as a cut's do. Its boundary is the
// one into the odd frame. None when the two do not stand out so.
std::optional<CutVerdict> intoOddFrame(const FrameRunMeasures& run,
                                       const std::vector<double>& differences, std::size_t b,
                                       const CutTestTuning& tuning) {
    const bool before = b >= 1;
    const bool after = b + 1 < differences.size();
    if (!before && !after) {
        return std::nullopt;
    }
    std::size_t first = b;
    if (before && (!after || differences[b - 1] >= differences[b + 1])) {
        first = b - 1;
    }
    const double weaker = std::min(differences[first], differences[first + 1]);
    std::vector<double> others;
    for (std::size_t k = 0; k < differences.size(); ++k) {
        if (k != first && k != first + 1) {
            others.push_back(differences[k]);
        }
    }
    if (weaker < leastCutChange(run, first, tuning) ||
        weaker < leastCutChange(run, first + 1, tuning)) {
        return std::nullopt;
    }
    CutVerdict verdict;
    verdict.boundary = first;
    verdict.peak = differences[first];
    verdict.confidence = changeConfidence(weaker, tuning.minimumDifference);
    if (!others.empty()) {
        verdict.robustZ = robustZOf(weaker, others);
        if (verdict.robustZ < tuning.minimumRobustZ || !dominates(weaker, others, tuning)) {
            return std::nullopt;
        }
        verdict.confidence = changeConfidence(weaker, largestOf(others));
    }
    // The pictures either side of the odd frame differ (by structure where both have one), and
    // neither comes back nor is lit again after it.
    std::optional<double> apart = run.structureDifference(first, first + 2);
    if ((apart ? *apart <= kSameStructure
               : run.difference(first, first + 2) < leastCutChange(run, first, tuning)) ||
        passesOver(run, first + 1)) {
        return std::nullopt;
    }
    verdict.keep = true;
    verdict.intoOddFrame = true;
    verdict.confidence = std::min(verdict.confidence, structureClearness(run, first));
    return verdict;
}

// A cut from a calm shot into frame b, whose structure is unrelated to the frame before it,
// where the verdict kept the stronger step out of b (boundary b): a random field that a large
// picture's reduction leaves almost flat near the old shot's level, then its first evolution.
// The plain step into the field is no larger than the field's own steps after it; only its
// structure shows that the new shot starts there. So that a busy picture, grain or a fade cannot
// pass for this, the frames before b keep one structure and change too little for the step into
// b not to stand out, and the frames after it keep theirs. The verdict already found that the
// old picture does not come back after b.
std::optional<CutVerdict> intoUnrelatedFrame(const FrameRunMeasures& run,
                                             const std::vector<double>& differences,
                                             const CutVerdict& kept, const CutTestTuning& tuning) {
    const std::size_t b = kept.boundary;
    if (b < 2 || b + 2 >= run.size()) {
        return std::nullopt;
    }
    std::optional<double> before = run.structureDifference(b - 2, b - 1);
    std::optional<double> after = run.structureDifference(b + 1, b + 2);
    if (!before || !after || *before > kSameStructure || *after >= kUnrelatedStructure) {
        return std::nullopt;
    }
    const std::vector<double> calm(differences.begin(),
                                   differences.begin() + static_cast<std::ptrdiff_t>(b - 1));
    const double step = differences[b - 1];
    if (!dominates(step, calm, tuning)) {
        return std::nullopt;
    }
    CutVerdict verdict = kept;
    verdict.boundary = b - 1;
    verdict.peak = step;
    verdict.robustZ = robustZOf(step, calm);
    verdict.intoOddFrame = true;
    verdict.confidence = std::min(kept.confidence, structureClearness(run, b - 1));
    return verdict;
}

// The tests on one kind of frame-to-frame difference; with `plain`, the run's own differences,
// whose frames it also compares further apart.
CutVerdict judgeDifferences(const FrameRunMeasures& run, const std::vector<double>& differences,
                            const CutTestTuning& tuning, bool plain) {
    CutVerdict verdict;
    for (std::size_t k = 1; k < differences.size(); ++k) {
        if (differences[k] > differences[verdict.boundary]) {
            verdict.boundary = k; // the first of equal differences wins
        }
    }
    verdict.peak = differences[verdict.boundary];
    std::vector<double> others = differences;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(verdict.boundary));

    bool strong = false;
    if (others.empty()) {
        strong = verdict.peak >= tuning.minimumDifference * kTwoImageFactor;
    } else {
        verdict.robustZ = robustZOf(verdict.peak, others);
        strong = verdict.peak >= leastCutChange(run, verdict.boundary, tuning) &&
                 verdict.robustZ >= tuning.minimumRobustZ;
    }

    bool dominant = true;
    if (!others.empty()) {
        dominant = dominates(verdict.peak, others, tuning);
        verdict.confidence = changeConfidence(verdict.peak, largestOf(others));
    } else {
        verdict.confidence = changeConfidence(verdict.peak, tuning.minimumDifference);
    }

    // A flash: the frame just after the boundary is far brighter or darker than the frames on
    // either side of it, which resemble each other.
    bool flash = false;
    std::size_t b = verdict.boundary;
    if (b >= 1 && b + 2 <= run.size() - 1) {
        double u = run.meanLevel(b - 1);
        double v = run.meanLevel(b + 1);
        double w = run.meanLevel(b + 2);
        double s = kFlashFactor * (std::fabs(u - w) + kFlashSlack);
        flash = s < std::fabs(v - u) && s < std::fabs(v - w);
    }

    // Pictures that come back, or a change that goes on, are no cut; one whose structure barely
    // changes is less sure.
    if (plain && strong && dominant && !flash) {
        flash = passesOver(run, b);
        verdict.confidence = std::min(verdict.confidence, structureClearness(run, b));
    }

    verdict.keep = strong && dominant && !flash;
    // A cut from a smooth picture into a random field that the reduction leaves an almost flat
    // grey near its level, then into the field's dark evolution: the step into the field is the
    // smaller, but where the field's structure is unrelated to the picture before it and it is
    // an odd frame between two pictures that differ as a cut's do, or the step into it is too
    // small for that but the calm shot before it ends there, the new shot starts on it.
    if (plain && verdict.keep && b >= 1) {
        if (std::optional<double> into = run.structureDifference(b - 1, b);
            into && *into >= kUnrelatedStructure) {
            if (std::optional<CutVerdict> odd = intoOddFrame(run, differences, b, tuning);
                odd && odd->boundary + 1 == b) {
                return *odd;
            }
            if (std::optional<CutVerdict> unrelated =
                    intoUnrelatedFrame(run, differences, verdict, tuning)) {
                return *unrelated;
            }
        }
    }
    if (plain && !verdict.keep) {
        if (std::optional<CutVerdict> odd = intoOddFrame(run, differences, b, tuning)) {
            return *odd;
        }
    }
    return verdict;
}

// The plain differences of neighbouring frames of the run.
std::vector<double> neighbourDifferences(const FrameRunMeasures& run) {
    std::vector<double> differences;
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
        differences.push_back(run.difference(k, k + 1));
    }
    return differences;
}

// The layout's or the colour's differences of neighbouring frames; none when the run does not
// know them all.
std::optional<std::vector<double>>
neighbourMoves(const FrameRunMeasures& run,
               std::optional<double> (FrameRunMeasures::*move)(std::size_t) const) {
    std::vector<double> moves;
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
        std::optional<double> moved = (run.*move)(k);
        if (!moved) {
            return std::nullopt;
        }
        moves.push_back(*moved);
    }
    return moves;
}

} // namespace

std::optional<CutVerdict> testWindowForCut(const FrameRunMeasures& run,
                                           const CutTestTuning& tuning) {
    if (run.size() < 2) {
        return std::nullopt;
    }
    CutVerdict verdict = judgeDifferences(run, neighbourDifferences(run), tuning, true);
    std::optional<std::vector<double>> layout =
        neighbourMoves(run, &FrameRunMeasures::layoutDifference);
    if (!layout) {
        return verdict; // the plain differences alone
    }
    if (verdict.keep) {
        // A key frame of a grainy or noisy shot restores the texture the frames before it
        // smeared: a plain difference as big as a soft cut's, with the layout left as it was. A
        // cut moves the layout by half its plain difference or more.
        double moved = (*layout)[verdict.boundary];
        if (moved < kLeastLayoutShare * verdict.peak &&
            moved < leastCutChange(run, verdict.boundary, tuning)) {
            verdict.keep = false;
        }
        return verdict;
    }
    CutVerdict byLayout = judgeDifferences(run, *layout, tuning, false);
    // Busy pictures churn, but a flash on them comes back and a dissolve goes on all the same.
    if (byLayout.keep && !passesOver(run, byLayout.boundary)) {
        byLayout.confidence =
            std::min(byLayout.confidence, structureClearness(run, byLayout.boundary));
        return byLayout;
    }
    // Two shots of equal brightness and layout that differ in colour only.
    std::optional<std::vector<double>> colour =
        neighbourMoves(run, &FrameRunMeasures::colourDifference);
    if (!colour) {
        return verdict;
    }
    CutVerdict byColour = judgeDifferences(run, *colour, tuning, false);
    return byColour.keep && !keepsChanging(*colour, byColour.boundary) ? byColour : verdict;
}

std::optional<CutVerdict> testWindowForCut(std::span<const LumaImage> images,
                                           const CutTestTuning& tuning, int width, int height) {
    return testWindowForCut(ImageRunMeasures(images, width, height), tuning);
}

double changeConfidence(double change, double background) {
    if (!(change > 0.0)) {
        return 0.0;
    }
    return std::clamp(1.0 - background / change, 0.0, 1.0);
}

std::optional<ShortInsert> findShortInsert(const FrameRunMeasures& run,
                                           const CutTestTuning& tuning) {
    if (run.size() < 3) {
        return std::nullopt;
    }
    const std::vector<double> differences = neighbourDifferences(run);
    // The two strongest differences at most kLongestInsert boundaries apart.
    std::optional<std::pair<std::size_t, std::size_t>> pair;
    double pairStrength = 0.0;
    for (std::size_t a = 0; a < differences.size(); ++a) {
        for (std::size_t b = a + 1; b < differences.size() && b - a <= kLongestInsert; ++b) {
            double weaker = std::min(differences[a], differences[b]);
            if (differences[a] >= leastCutChange(run, a, tuning) &&
                differences[b] >= leastCutChange(run, b, tuning) && weaker > pairStrength) {
                pair = std::pair{a, b};
                pairStrength = weaker;
            }
        }
    }
    if (!pair) {
        return std::nullopt;
    }
    auto [first, second] = *pair;
    std::vector<double> others;
    for (std::size_t k = 0; k < differences.size(); ++k) {
        if (k != first && k != second) {
            others.push_back(differences[k]);
        }
    }
    ShortInsert insert{first, second, changeConfidence(pairStrength, tuning.minimumDifference)};
    if (!others.empty()) {
        if (robustZOf(pairStrength, others) < tuning.minimumRobustZ ||
            !dominates(pairStrength, others, tuning)) {
            return std::nullopt;
        }
        insert.confidence = changeConfidence(pairStrength, largestOf(others));
    }
    // Across the insert the picture must change as a cut changes it: after a flash it returns,
    // in its structure too, and a flash is the same picture under other light.
    double across = run.difference(first, second + 1);
    if (across <
        std::min(leastCutChange(run, first, tuning), leastCutChange(run, second, tuning))) {
        return std::nullopt;
    }
    if (std::optional<double> apart = run.structureDifference(first, second + 1);
        (apart && *apart <= kSameStructure) || sameUnderOtherLight(run, first) ||
        goesOn(run, first, differences[first]) || passesOver(run, second)) {
        return std::nullopt;
    }
    insert.confidence = std::min(
        {insert.confidence, structureClearness(run, first), structureClearness(run, second)});
    insert.onFlash = true;
    for (std::size_t k = first + 1; k <= second; ++k) {
        insert.onFlash = insert.onFlash && run.meanLevel(k) >= kWashedOut;
    }
    // And the insert must be a picture of its own, not a step of a fade or dissolve between the
    // two sides: a blended frame lies between them, so going through it is no detour.
    if (differences[first] + differences[second] < kInsertDetour * across) {
        return std::nullopt;
    }
    return insert;
}

std::optional<ShortInsert> findShortInsert(std::span<const LumaImage> images,
                                           const CutTestTuning& tuning) {
    return findShortInsert(ImageRunMeasures(images), tuning);
}

std::optional<CutVerdict> testCutAmongOthers(const FrameRunMeasures& run, std::size_t k,
                                             const CutTestTuning& tuning) {
    if (k + 1 >= run.size()) {
        return std::nullopt;
    }
    const std::size_t first = k >= kCutsReach ? k - kCutsReach : 0;
    const std::size_t last = std::min(k + kCutsReach, run.size() - 2);
    std::vector<std::pair<double, std::size_t>> window; // difference, boundary
    for (std::size_t b = first; b <= last; ++b) {
        window.emplace_back(run.difference(b, b + 1), b);
    }
    std::stable_sort(window.begin(), window.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    // The fewest strongest differences, two at least (one alone is the single test's), that
    // hold the change at k and stand out from the rest as a cut does from the others.
    std::optional<std::size_t> cuts;
    bool holdsK = false;
    for (std::size_t m = 1; m <= kMostCutsNearby && m < window.size(); ++m) {
        holdsK = holdsK || window[m - 1].second == k;
        const double weakest = window[m - 1].first;
        const double strongestRest = window[m].first;
        if (m >= 2 && holdsK && weakest >= tuning.dominanceRatio * strongestRest &&
            weakest - strongestRest >= tuning.leastDifference) {
            cuts = m;
            break;
        }
    }
    if (!cuts) {
        return std::nullopt;
    }
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < *cuts; ++i) {
        members.push_back(window[i].second);
    }
    std::sort(members.begin(), members.end());
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (members[i] == members[i - 1] + 1) {
            return std::nullopt; // an odd frame between them: the other tests' case
        }
    }
    if (!std::binary_search(members.begin(), members.end(), k)) {
        return std::nullopt;
    }
    CutVerdict verdict;
    verdict.boundary = k;
    verdict.peak = run.difference(k, k + 1);
    std::vector<double> rest;
    for (std::size_t i = *cuts; i < window.size(); ++i) {
        rest.push_back(window[i].first);
    }
    verdict.robustZ = robustZOf(verdict.peak, rest);
    // The way of a longer change ends at the cuts next to this one, and at any change half as
    // strong on either side (a cut the window holds too few of to count).
    const auto at = std::find(members.begin(), members.end(), k);
    std::size_t from = at == members.begin() ? 0 : *std::prev(at) + 1;
    std::size_t to = std::next(at) == members.end() ? run.size() - 1 : *std::next(at);
    const double strong = kStrongStepShare * run.difference(k, k + 1);
    for (std::size_t b = k; b > from; --b) {
        if (run.difference(b - 1, b) >= strong) {
            from = b;
            break;
        }
    }
    for (std::size_t b = k + 1; b < to; ++b) {
        if (run.difference(b, b + 1) >= strong) {
            to = b;
            break;
        }
    }
    // Frames washed out by a flash since the cut before are no shot: this is the flash's end.
    if (at != members.begin()) {
        bool washedOut = true;
        for (std::size_t f = from; f <= k && washedOut; ++f) {
            washedOut = run.meanLevel(f) >= kWashedOut;
        }
        if (washedOut) {
            return std::nullopt;
        }
    }
    if (verdict.peak < leastCutChange(run, k, tuning) || verdict.robustZ < tuning.minimumRobustZ ||
        comesBack(run, k, verdict.peak) || goesOn(run, k, verdict.peak, from, to) ||
        sameUnderOtherLight(run, k)) {
        return std::nullopt;
    }
    verdict.confidence =
        std::min(changeConfidence(verdict.peak, rest.front()), structureClearness(run, k));
    verdict.keep = true;
    return verdict;
}

bool mayEndShortInsert(const FrameRunMeasures& run, std::size_t boundary,
                       const CutTestTuning& tuning) {
    auto strong = [&](std::size_t b) {
        return b + 1 < run.size() && run.difference(b, b + 1) >= leastCutChange(run, b, tuning);
    };
    if (!strong(boundary)) {
        return false;
    }
    std::size_t first = boundary >= kLongestInsert ? boundary - kLongestInsert : 0;
    for (std::size_t b = first; b <= boundary + kLongestInsert; ++b) {
        if (b != boundary && strong(b)) {
            return true;
        }
    }
    return false;
}

bool mayEndShortInsert(std::span<const LumaImage> images, std::size_t boundary,
                       const CutTestTuning& tuning) {
    return mayEndShortInsert(ImageRunMeasures(images), boundary, tuning);
}

} // namespace tallvex::cuts
