#include "cuts/CutWindowTest.h"

#include "cuts/ImageRunMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tallvex::cuts {
namespace {

// Images of one flat grey level each: the difference of two is the distance of their levels.
std::vector<LumaImage> flatImages(std::initializer_list<int> levels) {
    std::vector<LumaImage> out;
    for (int level : levels) {
        out.emplace_back(64, static_cast<std::uint8_t>(level));
    }
    return out;
}

TEST(CutWindowTest, TwoImagesNeedTheHigherBar) {
    EXPECT_FALSE(testWindowForCut(flatImages({100}))); // one image: no verdict
    auto weak = testWindowForCut(flatImages({100, 117}));
    ASSERT_TRUE(weak);
    EXPECT_DOUBLE_EQ(weak->peak, 17.0);
    EXPECT_EQ(weak->robustZ, 0.0);
    EXPECT_FALSE(weak->keep);
    EXPECT_TRUE(testWindowForCut(flatImages({100, 118}))->keep);
}

TEST(CutWindowTest, ScoresTheStrongestDifferenceAgainstTheOthers) {
    // The confidence: 1 - runner-up / strongest (the minimum difference of 11 without others).
    struct Case {
        const char* what;
        std::vector<LumaImage> images;
        std::size_t boundary;
        bool keep;
        double confidence;
    };
    const Case cases[] = {
        {"a clean cut", flatImages({10, 11, 12, 13, 80, 81, 82, 83, 84}), 3, true, 1 - 1 / 67.0},
        {"three images: MAD 0 makes rZ huge", flatImages({10, 11, 40}), 1, true, 1 - 1 / 29.0},
        {"three images with equal differences", flatImages({10, 30, 50}), 0, false, 0.0},
        {"strongest 20 against 15: not dominant", flatImages({0, 1, 2, 22, 23, 38, 39}), 2, false,
         0.25},
        {"all differences equal", flatImages({0, 5, 10, 15, 20, 25}), 0, false, 0.0},
        {"too weak", flatImages({70, 71, 72, 73, 83, 84, 85}), 3, false, 0.9},
        // Between night pictures the bar falls with their level (to 4.8 at 28), and the step
        // must clear the others by two levels.
        {"a weak step in the dark", flatImages({20, 21, 20, 21, 26, 27, 28}), 3, true, 0.8},
        {"a step of one over the others", flatImages({10, 11, 10, 11, 13, 12, 13}), 3, false, 0.5},
        // The frame after the boundary is a bright flash between two alike frames.
        {"single-frame flash", flatImages({100, 100, 0, 200, 100, 100}), 2, false, 0.5},
        {"the same jump that stays is a cut", flatImages({100, 100, 0, 200, 200, 200}), 2, true,
         0.5},
        {"at the window's end a flash cannot be told", flatImages({100, 100, 100, 0, 200}), 3, true,
         0.5},
        {"two images", flatImages({100, 140}), 0, true, 1 - 11 / 40.0},
    };
    for (const auto& c : cases) {
        auto v = testWindowForCut(c.images);
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->boundary, c.boundary) << c.what;
        EXPECT_EQ(v->keep, c.keep) << c.what;
        EXPECT_NEAR(v->confidence, c.confidence, 1e-9) << c.what;
    }
}

// Images of two flat halves: the left one level, the right another, so that two pictures can
// share their mean brightness and still differ.
std::vector<LumaImage> halves(std::initializer_list<std::pair<int, int>> levels) {
    std::vector<LumaImage> out;
    for (auto [left, right] : levels) {
        LumaImage image(64);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>(i % 8 < 4 ? left : right);
        }
        out.push_back(image);
    }
    return out;
}

TEST(CutWindowTest, AShortInsertBetweenTwoPicturesIsTwoCuts) {
    // Both ends of a black slug: the single cut test fails (each is the other's runner-up).
    auto slug = halves({{100, 60}, {101, 61}, {100, 60}, {0, 0}, {0, 0}, {60, 100}, {61, 101}});
    EXPECT_FALSE(testWindowForCut(slug)->keep);
    auto pair = findShortInsert(slug);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, 2u);
    EXPECT_EQ(pair->second, 4u);
    // The weaker end (a change of 80) against the slight drift around it.
    EXPECT_NEAR(pair->confidence, 1 - 1 / 80.0, 1e-9);

    struct Case {
        const char* what;
        std::vector<LumaImage> images;
    };
    const Case none[] = {
        // A flash: the picture comes back after it.
        {"flash", halves({{100, 60}, {101, 61}, {250, 250}, {250, 250}, {101, 61}, {100, 60}})},
        // A fast fade through black: the step between is a blend of the two sides.
        {"fade", halves({{100, 60}, {101, 61}, {50, 30}, {0, 0}, {0, 0}, {0, 0}})},
        // One cut only.
        {"one cut", halves({{100, 60}, {101, 61}, {10, 200}, {11, 201}, {10, 200}})},
        // Too far apart to be one insert.
        {"far", halves({{100, 60}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {60, 100}})},
    };
    for (const auto& c : none) {
        EXPECT_FALSE(findShortInsert(c.images)) << c.what;
    }

    // The quick check before a wider look rules out only what findShortInsert cannot find.
    EXPECT_TRUE(mayEndShortInsert(slug, 2));
    EXPECT_TRUE(mayEndShortInsert(slug, 4));
    EXPECT_FALSE(mayEndShortInsert(slug, 0)); // too small a change to be an end
    EXPECT_FALSE(mayEndShortInsert(none[2].images, 1)) << "one cut";
    EXPECT_FALSE(mayEndShortInsert(none[3].images, 0)) << "far";
    EXPECT_TRUE(mayEndShortInsert(none[0].images, 1)) << "a flash may be an insert until looked at";
    EXPECT_FALSE(mayEndShortInsert(slug, 6)); // no boundary there
}

// A picture of its own for each seed: 64 levels from 40 to 199.
LumaImage picture(unsigned seed) {
    LumaImage image(64);
    for (std::uint8_t& pixel : image) {
        seed = seed * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>(40 + (seed >> 24) % 160);
    }
    return image;
}

// The picture under other light: each level times `gain` plus `lift`, at most 255.
LumaImage lit(const LumaImage& image, double gain, double lift) {
    LumaImage out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::min(255.0, image[i] * gain + lift));
    }
    return out;
}

// `share` of the way from picture a to picture b.
LumaImage blend(const LumaImage& a, const LumaImage& b, double share) {
    LumaImage out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::lround(a[i] + (b[i] - a[i]) * share));
    }
    return out;
}

TEST(CutWindowTest, StructureApartFromTheLight) {
    const LumaImage a = picture(1);
    // The same picture brighter or darker keeps its structure; another picture does not; a flat
    // picture has none.
    EXPECT_NEAR(*structureDifference(structureOf(a), structureOf(lit(a, 1.2, 10))), 0.0, 0.05);
    EXPECT_NEAR(*structureDifference(structureOf(a), structureOf(lit(a, 0.3, 0))), 0.0, 0.1);
    EXPECT_GT(*structureDifference(structureOf(a), structureOf(picture(2))), 1.0);
    EXPECT_TRUE(structureOf(LumaImage(64, 16)).empty());
    EXPECT_FALSE(structureDifference(structureOf(a), structureOf(LumaImage(64, 255))));
}

TEST(CutWindowTest, ChangesThatPassOverAreNoCuts) {
    const LumaImage a = picture(1);
    const LumaImage b = picture(2);
    struct Case {
        const char* what;
        std::vector<LumaImage> images;
        bool keep;
    };
    const Case cases[] = {
        {"a cut", {a, a, a, a, b, b, b, b, b}, true},
        // One very bright frame, the light decaying over the next ones: the picture stays.
        {"lightning",
         {a, a, a, a, lit(a, 2.4, 90), lit(a, 1.5, 30), lit(a, 1.3, 15), lit(a, 1.1, 5), a},
         false},
        {"lightning that decays beyond the run",
         {a, a, a, a, lit(a, 2.4, 90), lit(a, 1.9, 60), lit(a, 1.8, 50), lit(a, 1.7, 40),
          lit(a, 1.6, 35)},
         false},
        // A flash on the picture whose frames after it come back to it.
        {"a flash that comes back", {a, a, a, a, b, a, a, a, a}, false},
        // A dissolve whose first step is twice the others: the change goes on the same way.
        {"a dissolve's large first step",
         {a, a, a, a, blend(a, b, 0.2), blend(a, b, 0.3), blend(a, b, 0.4), blend(a, b, 0.5),
          blend(a, b, 0.6)},
         false},
        // The light that decays after a cut on a flash is no second cut.
        {"the decay after a cut on a flash",
         {a, a, lit(b, 2.4, 90), lit(b, 1.8, 40), lit(b, 1.5, 20), lit(b, 1.2, 8), b, b, b},
         true},
    };
    for (const auto& c : cases) {
        auto v = testWindowForCut(c.images);
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->keep, c.keep) << c.what;
    }
    // A cut into a frame unlike the ones after it (a random field that then evolves) is on
    // that frame, though the change out of it is the larger.
    const LumaImage field = lit(picture(9), 1.0, 40);
    auto odd = testWindowForCut(std::vector<LumaImage>{a, a, a, a, field, b, b, b, b});
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->keep);
    EXPECT_TRUE(odd->intoOddFrame);
    EXPECT_EQ(odd->boundary, 3u);
    // The same from a smooth ramp into a large random field, which the reduction leaves as an
    // almost flat grey close to the ramp's level: the step into it is the smaller by far. Where
    // it is smaller than a cut's least change, no larger than the field's own steps after it,
    // only the structure that breaks out of the calm ramp puts the cut on the field; not where
    // the pictures before it change as much, or change their structure, nor into a busy shot.
    LumaImage ramp(64);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::uint8_t>(168 + i / 3);
    }
    const LumaImage dark = lit(picture(10), 0.1, 24);
    const LumaImage near = lit(picture(9), 0.1, 166); // 6.5 from the ramp
    auto evolved = [&](double share) { return blend(dark, lit(picture(11), 0.6, 0), share); };
    auto busy = [](unsigned seed) { return lit(picture(seed), 0.05, 172); };
    struct IntoField {
        const char* what;
        std::vector<LumaImage> images;
        std::size_t boundary;
    };
    const IntoField fields[] = {
        {"a grey 14 levels from the ramp",
         {ramp, ramp, ramp, ramp, lit(picture(9), 0.1, 154), dark,
          blend(dark, lit(picture(11), 0.1, 22), 0.3), blend(dark, lit(picture(12), 0.1, 20), 0.4),
          blend(dark, lit(picture(13), 0.1, 20), 0.5)},
         3},
        {"a grey 6.5 levels from the ramp",
         {ramp, ramp, ramp, ramp, near, dark, evolved(0.2), evolved(0.4), evolved(0.6)},
         3},
        {"a fade before the field",
         {lit(ramp, 1.0, 18), lit(ramp, 1.0, 12), lit(ramp, 1.0, 6), ramp, near, dark, evolved(0.2),
          evolved(0.4), evolved(0.6)},
         4},
        {"busy pictures before the field",
         {busy(1), busy(2), busy(3), busy(4), lit(picture(9), 0.2, 150), dark, evolved(0.2),
          evolved(0.4), evolved(0.6)},
         4},
        {"a busy shot after the field",
         {ramp, ramp, ramp, ramp, near, dark, lit(picture(12), 0.2, 10), lit(picture(13), 0.2, 10),
          lit(picture(14), 0.2, 10)},
         4},
    };
    for (const auto& c : fields) {
        auto v = testWindowForCut(c.images);
        ASSERT_TRUE(v) << c.what;
        EXPECT_TRUE(v->keep) << c.what;
        EXPECT_EQ(v->boundary, c.boundary) << c.what;
        EXPECT_EQ(v->intoOddFrame, c.boundary == 3u) << c.what;
    }
    // Two frames washed out by a flash between two shots: one cut, into the flash.
    auto flash = findShortInsert(
        std::vector<LumaImage>{a, a, a, LumaImage(64, 255), lit(b, 1.2, 150), b, b, b});
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->onFlash);
    EXPECT_EQ(flash->first, 2u);
    // Two bright frames of the picture are no short insert.
    EXPECT_FALSE(
        findShortInsert(std::vector<LumaImage>{a, a, a, lit(a, 1.6, 50), lit(a, 1.6, 50), a, a}));
    EXPECT_TRUE(findShortInsert(std::vector<LumaImage>{a, a, a, b, b, picture(3), picture(3)}));
}

TEST(CutWindowTest, ShotsOfAFewFramesInARowAreEachCut) {
    // Shots of 2 and 3 frames between two longer ones: every cut has another one within two or
    // three frames, so that the single test fails for each.
    const LumaImage a = picture(1), b = picture(2), c = picture(3), d = picture(4);
    const std::vector<LumaImage> montage = {a, a, a, a, b, b, c, c, c, d, d, d, d};
    const ImageRunMeasures run(montage);
    for (std::size_t k = 0; k + 1 < montage.size(); ++k) {
        const bool cut = k == 3 || k == 5 || k == 8;
        EXPECT_EQ(testCutAmongOthers(run, k).has_value(), cut) << k;
    }
    // Two frames of another picture that then gives way to the first again are a flash.
    const std::vector<LumaImage> back = {a, a, a, a, b, b, a, a, a, a};
    EXPECT_FALSE(testCutAmongOthers(ImageRunMeasures(back), 3));
}

// A 96 x 54 picture of static: every pixel takes a new random level each frame.
LumaImage staticPicture(unsigned& seed) {
    LumaImage image(96 * 54);
    for (std::uint8_t& pixel : image) {
        seed = seed * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>(seed >> 24);
    }
    return image;
}

TEST(CutWindowTest, TheLayoutOfLightAndDarkTellsBusyPicturesAndGrainFromCuts) {
    unsigned seed = 7;
    const LumaImage calm(96 * 54, 40);
    // A calm dark shot, then static from frame 4 on: the static's own frame-to-frame churn is
    // about as large as the cut, so only the block means tell where it starts.
    std::vector<LumaImage> into = {calm, calm, calm, calm};
    for (int k = 0; k < 5; ++k) {
        into.push_back(staticPicture(seed));
    }
    EXPECT_FALSE(testWindowForCut(into)->keep);
    auto verdict = testWindowForCut(into, {}, 96, 54);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->keep);
    EXPECT_EQ(verdict->boundary, 3u);
    EXPECT_NEAR(blockMeanDifference(calm, into[4], 96, 54), 127.5 - 40, 8.0);
    EXPECT_LT(blockMeanDifference(into[5], into[6], 96, 54), 20.0);

    // Static all through is no cut, by either difference.
    std::vector<LumaImage> busy;
    for (int k = 0; k < 9; ++k) {
        busy.push_back(staticPicture(seed));
    }
    EXPECT_FALSE(testWindowForCut(busy, {}, 96, 54)->keep);
    // A key frame that restores the grain the frames before it smeared: a plain difference of
    // a soft cut, and no change of the layout. Plainly it passes; with the layout it does not.
    std::vector<LumaImage> refresh(9, LumaImage(96 * 54, 100));
    for (std::size_t k = 4; k < refresh.size(); ++k) {
        for (std::size_t i = 0; i < refresh[k].size(); ++i) {
            refresh[k][i] = static_cast<std::uint8_t>((i + i / 96) % 2 == 0 ? 86 : 114);
        }
    }
    EXPECT_TRUE(testWindowForCut(refresh)->keep);
    EXPECT_FALSE(testWindowForCut(refresh, {}, 96, 54)->keep);
    // Images of another size than given are compared plainly only.
    EXPECT_EQ(blockMeanDifference(calm, into[4], 48, 54), 0.0);
    EXPECT_FALSE(testWindowForCut(into, {}, 48, 54)->keep);
}

// A run whose frames differ by what the test says between neighbours: the same small plain and
// layout differences everywhere, the colour's as given (none: the run knows no colour).
class ScriptedRun : public FrameRunMeasures {
public:
    explicit ScriptedRun(std::vector<double> colour, bool knowsColour = true)
        : m_colour(std::move(colour)), m_knowsColour(knowsColour) {}
    std::size_t size() const override { return m_colour.size() + 1; }
    double difference(std::size_t a, std::size_t b) const override {
        return 1.0 + 0.1 * static_cast<double>((a + b) % 3);
    }
    std::optional<double> layoutDifference(std::size_t) const override { return 0.5; }
    double meanLevel(std::size_t) const override { return 100.0; }
    std::optional<double> colourDifference(std::size_t a) const override {
        return m_knowsColour ? std::optional<double>(m_colour[a]) : std::nullopt;
    }

private:
    std::vector<double> m_colour;
    bool m_knowsColour;
};

TEST(CutWindowTest, ShotsOfEqualBrightnessAreCutByTheirColour) {
    const std::vector<double> cut = {0.6, 0.4, 0.5, 24.0, 0.5, 0.6, 0.4, 0.5};
    auto verdict = testWindowForCut(ScriptedRun(cut));
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->keep);
    EXPECT_EQ(verdict->boundary, 3u);
    EXPECT_FALSE(testWindowForCut(ScriptedRun(cut, false))->keep) << "without colour";
    // A slow change of hue (a grade drifting over the shot) and a small step are no cuts.
    EXPECT_FALSE(testWindowForCut(ScriptedRun({3, 3.2, 3.1, 3.3, 3, 3.2, 3.1, 3}))->keep);
    EXPECT_FALSE(testWindowForCut(ScriptedRun({0.6, 0.4, 0.5, 6, 0.5, 0.6, 0.4, 0.5}))->keep);
}

TEST(CutWindowTest, ComparesOnlyTheBytesBothImagesHave) {
    EXPECT_EQ(meanAbsoluteDifference(LumaImage{}, LumaImage{1, 2}), 0.0);
    EXPECT_DOUBLE_EQ(meanAbsoluteDifference(LumaImage{0, 10, 99}, LumaImage{4, 0}), 7.0);
}

} // namespace
} // namespace tallvex::cuts
