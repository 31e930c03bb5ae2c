/*
 * Checks the colour maths for white balance on the CPU and the final image pass on GL. The grading
 * tests upload a constant float image and run renderPost on it between begin and readPixels, so a
 * pixel can be predicted from the same formulas written out on the CPU. The motion vector and
 * outline tests draw whole frames with begin, submit and end instead. Renderer and environment
 * fields keep their values from frame to frame within a test, so a test that tries several
 * controls in turn must put each back before it sets the next.
 */
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velko {
namespace {

// --- Colour temperature and white balance (CPU) ------------------------------------------------

TEST(PostProcessing, ColorTemperatureMatchesTheFit) {
    // Expected colours are linear. The 5000 K row shows how: a display value such as 228.0125 is
    // divided by 255 and raised to 2.2, which gives about 0.782 for green.
    struct Case { float kelvin; Vec3 rgb; };
    const Case cases[] = {
        {1000.0f, {1.0f, 0.05445183f, 0.0f}},
        {40000.0f, {0.31887355f, 0.49672833f, 1.0f}},
        {500.0f, {1.0f, 0.05445183f, 0.0f}},              // clamped to 1000 K
        {90000.0f, {0.31887355f, 0.49672833f, 1.0f}},     // clamped to 40000 K
        {5000.0f, {1.0f, std::pow(228.0125f / 255.0f, 2.2f), std::pow(205.9304f / 255.0f, 2.2f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        Vec3 got = colorTemperatureToRgb(c.kelvin);
        EXPECT_NEAR(got.x, c.rgb.x, 1e-5f);
        EXPECT_NEAR(got.y, c.rgb.y, 1e-5f);
        EXPECT_NEAR(got.z, c.rgb.z, 1e-5f);
    }
}

TEST(PostProcessing, WhiteBalanceKeepsLuminanceAndClampsItsInputs) {
    // 6500 K with no tint is the neutral point, where the multipliers are 1 and white balance
    // changes nothing.
    Vec3 neutral = whiteBalance(6500.0f, 0.0f);
    EXPECT_NEAR(neutral.x, 1.0f, 1e-5f);
    EXPECT_NEAR(neutral.y, 1.0f, 1e-5f);
    EXPECT_NEAR(neutral.z, 1.0f, 1e-5f);
    // The multipliers are scaled so that a white input keeps luminance 1, whatever the temperature
    // and even with a tint.
    for (float k : {1000.0f, 3200.0f, 9000.0f, 40000.0f}) {
        Vec3 m = whiteBalance(k, 0.3f);
        EXPECT_NEAR(0.2126f * m.x + 0.7152f * m.y + 0.0722f * m.z, 1.0f, 1e-5f) << k;
    }
    Vec3 warm = whiteBalance(3000.0f, 0.0f);  // a low setting makes the image bluer
    EXPECT_GT(warm.z, warm.x);
    // Kelvin is held to 1000..40000 and tint to -1..1, so 200 K with tint 7 is computed from the
    // same inputs as 1000 K with tint 1. That is why exact equality can be asked for here.
    Vec3 a = whiteBalance(200.0f, 7.0f), b = whiteBalance(1000.0f, 1.0f);
    EXPECT_EQ(a, b);
    Vec3 c = whiteBalance(50000.0f, -4.0f), d = whiteBalance(40000.0f, -1.0f);
    EXPECT_EQ(c, d);
}

// --- The pass on GL ----------------------------------------------------------------------------

class PostPass : public RendererGl {
protected:
    // Zero until the first makeImage, then reused for later images and deleted in TearDown.
    GLuint hdr = 0;

    // A constant RGBA16F image of the renderer's size.
    void makeImage(Vec3 colour) {
        std::vector<float> texels;
        for (int i = 0; i < renderer->width * renderer->height; ++i) {
            texels.insert(texels.end(), {colour.x, colour.y, colour.z, 1.0f});
        }
        if (hdr == 0) glGenTextures(1, &hdr);
        glBindTexture(GL_TEXTURE_2D, hdr);
        // The storage is specified anew on each call, so its size follows the renderer even after
        // the texture has been used before.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, renderer->width, renderer->height, 0, GL_RGBA, GL_FLOAT,
                     texels.data());
        // Only level 0 exists, and GL's default minifying filter wants mipmaps; without this line
        // the texture would be incomplete and would not sample as the image.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // The final pass alone over a constant image; returns the centre pixel.
    std::array<int, 3> post(Vec3 colour) {
        makeImage(colour);
        // begin hands over the current environment, so a control changed by the test takes effect
        // at the next call. No geometry is submitted and end is not called: renderPost reads the
        // image given here.
        renderer->begin(camera, sun, environment);
        renderer->core().renderPost(hdr);
        return rgb(renderer->readPixels(), renderer->width / 2, renderer->height / 2);
    }
    void TearDown() override {
        // Deleted before the base class tears down, while the fixture's GL set-up is still in
        // place.
        if (hdr != 0) glDeleteTextures(1, &hdr);
        RendererGl::TearDown();
    }

    // The tone curve, clamped to 0..1. It is 0 at 0, and an input of 1 gives 2.54 / 3.16, about
    // 0.804.
    static float aces(float x) {
        return std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
    }
    // Tone curve, then gamma 2.2, then rounding to a byte: a linear 1 becomes about 0.804, then
    // 0.9055, then 231.
    static int display(float linear) { return static_cast<int>(std::lround(std::pow(aces(linear), 1.0f / 2.2f) * 255.0f)); }
};

TEST_F(PostPass, DefaultGradingIsExposureAcesAndGamma) {
    makeRenderer(16, 16);
    for (float v : {0.0f, 0.05f, 0.18f, 1.0f, 6.0f}) {
        SCOPED_TRACE(v);
        std::array<int, 3> px = post({v, v, v});
        // One step of tolerance covers rounding and the dither.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[static_cast<size_t>(c)], display(v), 1) << c;
    }
    environment.exposure = 2.0f;  // exposure scales before the curve
    std::array<int, 3> px = post({0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(px[0], display(0.5f), 1);
}

TEST_F(PostPass, GradingControls) {
    makeRenderer(16, 16);
    const Vec3 colour{0.4f, 0.1f, 0.05f};

    environment.saturation = 0.0f;  // grey: the luminance of the colour
    std::array<int, 3> grey = post(colour);
    EXPECT_NEAR(grey[0], grey[1], 1);
    EXPECT_NEAR(grey[1], grey[2], 1);
    // The weighted sum is about 0.160, taken in linear light before the curve; averaging the
    // display values would give another grey.
    EXPECT_NEAR(grey[0], display(0.2126f * 0.4f + 0.7152f * 0.1f + 0.0722f * 0.05f), 1);
    environment.saturation = -3.0f;  // behaves as 0
    EXPECT_EQ(post(colour), grey);
    // Back to neutral, so that the next control is tested alone.
    environment.saturation = 1.0f;

    environment.contrast = 0.0f;  // behaves as 0.1
    std::array<int, 3> low = post(colour);
    environment.contrast = 0.1f;
    EXPECT_EQ(post(colour), low);
    environment.contrast = 1.0f;

    environment.whiteTemperature = 200.0f;  // clamped to 1000 K
    std::array<int, 3> warm = post(colour);
    environment.whiteTemperature = 1000.0f;
    EXPECT_EQ(post(colour), warm);
    environment.whiteTemperature = 6500.0f;

    environment.gain = {0.5f, 0.5f, 0.5f};  // gain in display space
    std::array<int, 3> half = post({1.0f, 1.0f, 1.0f});
    // Gain acts after curve and gamma, so the byte itself halves: 231 becomes about 115. Halving
    // the linear input would give a brighter pixel.
    EXPECT_NEAR(half[0], display(1.0f) / 2, 1);
}

TEST_F(PostPass, EachGradingStepMatchesItsFormulaAloneAndTogether) {
    // The pass leaves neutral steps out of its program: a step that is set must still run,
    // each alone and all at once, and the neutral frame must stay what the formulas give.
    makeRenderer(16, 16);
    const Vec3 colour{0.4f, 0.1f, 0.05f};
    // Computes the graded pixel in the order the pass must follow: exposure and white balance,
    // contrast, saturation, tone curve and gamma, then lift, gain and the gamma control.
    auto expected = [&](const Environment& e) {
        const Vec3 wb = whiteBalance(e.whiteTemperature, e.whiteTint);
        float c[3] = {colour.x * e.exposure * wb.x, colour.y * e.exposure * wb.y, colour.z * e.exposure * wb.z};
        // Contrast is a power around 0.18, which itself stays put. With neutral white balance, red
        // 0.4 at exposure 1.5 is 0.6, and contrast 1.6 takes it to about 1.24. The floor of 1e-6
        // keeps the base above zero.
        for (float& v : c) v = 0.18f * std::pow(std::max(v, 1e-6f) / 0.18f, e.contrast);
        const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        const float lift[3] = {e.lift.x, e.lift.y, e.lift.z}, gamma[3] = {e.gamma.x, e.gamma.y, e.gamma.z};
        const float gain[3] = {e.gain.x, e.gain.y, e.gain.z};
        std::array<int, 3> out{};
        for (int k = 0; k < 3; ++k) {
            // Moves each channel towards or away from the luminance. Saturation above 1 can push a
            // weak channel below zero, hence the floor.
            float v = std::max(l + (c[k] - l) * e.saturation, 0.0f);
            v = std::pow(aces(v), 1.0f / 2.2f);
            // Lift raises the darks and leaves white alone: with lift 0.1, 0 becomes 0.1, 0.5
            // becomes 0.55 and 1 stays 1. Gain then scales the result, and a gamma above 1
            // brightens the mid-tones.
            v = std::pow(std::max(gain[k] * (v + lift[k] * (1.0f - v)), 0.0f), 1.0f / std::max(gamma[k], 0.01f));
            // There is no upper limit here. The cases below stay under 1; one that went past it
            // would expect more than 255, which a byte in the frame cannot hold.
            out[static_cast<size_t>(k)] = static_cast<int>(std::lround(v * 255.0f));
        }
        return out;
    };
    struct Case { const char* step; float contrast, saturation; Vec3 lift, gamma, gain; };
    // The neutral row must stay first, because the later rows are compared with the pixel it
    // stores.
    const Case cases[] = {
        {"neutral", 1.0f, 1.0f, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"contrast", 1.6f, 1.0f, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"saturation", 1.0f, 0.4f, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"lift", 1.0f, 1.0f, {0.1f, 0.0f, 0.05f}, {1, 1, 1}, {1, 1, 1}},
        {"gamma", 1.0f, 1.0f, {0, 0, 0}, {1.5f, 1.0f, 0.7f}, {1, 1, 1}},
        {"gain", 1.0f, 1.0f, {0, 0, 0}, {1, 1, 1}, {0.8f, 1.0f, 1.2f}},
        {"all", 0.7f, 1.5f, {0.05f, 0.02f, 0.0f}, {1.2f, 0.9f, 1.0f}, {1.1f, 0.9f, 1.0f}},
    };
    environment.exposure = 1.5f;
    std::array<int, 3> neutral{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        environment.contrast = c.contrast;
        environment.saturation = c.saturation;
        environment.lift = c.lift;
        environment.gamma = c.gamma;
        environment.gain = c.gain;
        const std::array<int, 3> got = post(colour), want = expected(environment);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)], 1) << k;
        // Recognises the neutral row by its values, not by its name. The other rows must differ
        // from it, which catches a step that is skipped although it is set.
        if (c.contrast == 1.0f && c.saturation == 1.0f && c.gain == Vec3{1, 1, 1} && c.lift == Vec3{0, 0, 0} &&
            c.gamma == Vec3{1, 1, 1})
            neutral = got;
        else
            EXPECT_NE(got, neutral);  // the step shows
    }
}

TEST_F(PostPass, VignetteDarkensCornersByItsStrength) {
    makeRenderer(32, 32);
    const Vec3 grey{0.5f, 0.5f, 0.5f};
    // Dividing by the centre cancels the grey level. The expected ratio is the bare vignette
    // factor, so it fits only if the darkening comes after tone curve and gamma.
    auto cornerOverCentre = [&] {
        makeImage(grey);
        renderer->begin(camera, sun, environment);
        renderer->core().renderPost(hdr);
        std::vector<uint8_t> px = renderer->readPixels();
        return static_cast<float>(rgb(px, 0, 0)[1]) / static_cast<float>(rgb(px, 16, 16)[1]);
    };
    // Corner pixel centre: vNdc = +-31/32; v = smoothstep(1.45, 0.45, |vNdc x (0.9, 1)|).
    const float d = std::sqrt(std::pow(0.9f * 31.0f / 32.0f, 2.0f) + std::pow(31.0f / 32.0f, 2.0f));
    // The edges run downwards, so v falls as the distance grows. Here d is about 1.303, t about
    // 0.147 and v about 0.058, which makes the full-strength ratio about 0.48. The centre pixel
    // lies well inside 0.45 and is not darkened.
    const float t = std::clamp((d - 1.45f) / (0.45f - 1.45f), 0.0f, 1.0f);
    const float v = t * t * (3.0f - 2.0f * t);
    struct Case { bool on; float strength; float ratio; };
    const Case cases[] = {
        {false, 1.0f, 1.0f},
        {true, 0.0f, 1.0f},
        {true, 1.0f, (1.0f - 0.55f) + 0.55f * v},
        {true, 3.0f, (1.0f - 0.55f) + 0.55f * v},  // strength clamped to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.strength);
        renderer->vignette = c.on;
        environment.vignette = c.strength;
        EXPECT_NEAR(cornerOverCentre(), c.ratio, 0.02f);
    }
}

TEST_F(PostPass, ThumbnailsShowNoGrain) {
    makeRenderer(32, 32);
    environment.grain = 1.0f;
    // Returns the range of green values over the frame. The input is constant, so whatever range
    // appears is noise added by the pass.
    auto spread = [&] {
        makeImage({0.18f, 0.18f, 0.18f});
        renderer->begin(camera, sun, environment);
        renderer->core().renderPost(hdr);
        std::vector<uint8_t> px = renderer->readPixels();
        int lo = 255, hi = 0;
        // Pixels are three packed bytes, so starting at 1 and stepping by 3 visits the green ones.
        for (size_t i = 1; i < px.size(); i += 3) {
            lo = std::min(lo, static_cast<int>(px[i]));
            hi = std::max(hi, static_cast<int>(px[i]));
        }
        return hi - lo;
    };
    EXPECT_GT(spread(), 10);  // grain 1: up to 0.12 either way in the mid-tones
    // Grain stays at 1 in the environment, so the thumbnail flag alone has to suppress it.
    renderer->thumbnail = true;
    EXPECT_LE(spread(), 1);   // only the dither is left
}

TEST_F(PostPass, DiagnosticViewsShowTheImageUngraded) {
    makeRenderer(16, 16);
    environment.exposure = 3.0f;  // ignored by raw views
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    std::array<int, 3> px = post({0.3f, 0.6f, 0.9f});
    // The plain value times 255, with no curve or gamma: 0.3 gives 76.5, 0.6 gives 153 and 0.9
    // gives 229.5.
    EXPECT_NEAR(px[0], 77, 1);
    EXPECT_NEAR(px[1], 153, 1);
    EXPECT_NEAR(px[2], 230, 1);
}

TEST_F(PostPass, MotionVectorViewShowsStillPixelsAsMidGrey) {
    makeRenderer(32, 32);
    renderer->viewMode = static_cast<int>(ViewMode::MotionVectors);
    Mesh* mesh = box();
    auto frame = [&](float x) {
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::translation({x, 0.0f, 0.0f}), Material{}, false, 3, nullptr);
        renderer->end(0.0f);
        return renderer->readPixels();
    };
    // This first frame is only history: the next one, with the box in the same place, then has a
    // previous position to compare with.
    frame(0.0f);
    std::vector<uint8_t> still = frame(0.0f);
    // The columns at both borders show background and the middle one shows the box, so both kinds
    // of pixel are checked for zero motion.
    for (int x : {0, 16, 31}) {
        std::array<int, 3> p = rgb(still, x, 16);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[static_cast<size_t>(c)], 128, 1) << x;
    }
    std::vector<uint8_t> moving = frame(0.05f);  // to the right: red rises, green stays
    std::array<int, 3> p = rgb(moving, 16, 16);
    EXPECT_GT(p[0], 160);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_NEAR(p[2], 128, 1);
}

TEST_F(PostPass, SelectionOutlineSurroundsTheSilhouetteEvenBehindAWall) {
    makeRenderer(64, 64);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    Mesh* mesh = box();
    Material wallMaterial;
    wallMaterial.baseColor = {0.2f, 0.2f, 0.2f};
    auto frame = [&](bool selected, bool wall) {
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::identity(), Material{}, selected, 1, nullptr);
        // The wall is the box mesh flattened to a 10 x 10 x 0.1 plate, submitted as not selected.
        if (wall) renderer->submit(mesh, Mat4::compose({0.0f, 0.0f, 2.0f}, Quat{}, {10.0f, 10.0f, 0.1f}), wallMaterial,
                                   false, 2, nullptr);
        renderer->end(0.0f);
        return renderer->readPixels();
    };
    auto isOrange = [](std::array<int, 3> p) {
        return std::abs(p[0] - 255) <= 2 && std::abs(p[1] - 148) <= 2 && std::abs(p[2] - 26) <= 2;
    };
    // The unit box at 4.5 m covers about 14 of 64 pixels around the centre.
    auto countOrange = [&](const std::vector<uint8_t>& img, int& inside, int& edge, int& far) {
        inside = edge = far = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (!isOrange(rgb(img, x, y))) continue;
                // Distance in square rings from the centre. The box reaches about 7 pixels out, so
                // its outline falls in the 5 to 12 band, clear of both other bands.
                int d = std::max(std::abs(x - 32), std::abs(y - 32));
                if (d <= 4) ++inside;
                else if (d <= 12) ++edge;
                else ++far;
            }
    };
    int inside, edge, far;
    // Baseline without a selection: nothing in the scene may pass for the outline colour by
    // itself.
    countOrange(frame(false, false), inside, edge, far);
    EXPECT_EQ(inside + edge + far, 0);

    std::vector<uint8_t> selected = frame(true, false);
    countOrange(selected, inside, edge, far);
    EXPECT_EQ(inside, 0);
    EXPECT_GT(edge, 40);
    EXPECT_EQ(far, 0);
    EXPECT_GT(rgb(selected, 32, 32)[0], 240);  // the inside keeps its colour (white box)
    EXPECT_GT(rgb(selected, 32, 32)[2], 240);

    // With the wall added, the ring must still be there, so the silhouette cannot depend on what
    // hides the box.
    countOrange(frame(true, true), inside, edge, far);
    EXPECT_EQ(inside, 0);
    EXPECT_GT(edge, 40);
}

TEST_F(PostPass, TheOutlineIsExactlyTheRingAroundTheMaskWhereverTheSelectionLies) {
    // The outline runs only around the selection and the mask is cleared only there: the
    // frame must still change exactly the pixels within two of the silhouette, whatever the
    // mask target held before.
    const int w = 96, h = 64;
    makeRenderer(w, h);
    RendererSettings s = renderer->settings;
    s.taa = false;  // still frames are then identical
    renderer->applySettings(s);
    // Bloom is off so that the outline is the only thing that can differ between the frames
    // compared.
    renderer->bloomStrength = 0.0f;
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);  // white box, black sky
    Mesh* mesh = box();
    auto frame = [&](const Mat4& model, bool selected, float staleMask) {
        // Fills the whole mask target with a chosen value before the frame, to imitate leftovers
        // from an earlier selection.
        glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.maskFbo);
        glClearColor(staleMask, staleMask, staleMask, staleMask);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, model, Material{}, selected, 1, nullptr);
        renderer->end(0.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return renderer->readPixels();
    };
    auto readMask = [&] {
        std::vector<uint8_t> red(static_cast<size_t>(w * h));
        glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.maskFbo);
        // Rows are packed without padding, so the w * h buffer fits for widths that are not a
        // multiple of 4 too.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, red.data());
        return red;  // bottom row first
    };
    struct Case { const char* where; Mat4 model; bool outlined; };
    const Case cases[] = {
        {"centre", Mat4::identity(), true},
        {"across the right edge", Mat4::compose({2.4f, 0.5f, 0.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), true},
        {"behind and in front of the camera", Mat4::compose({1.5f, 0.0f, 1.0f}, Quat{}, {1.0f, 1.0f, 14.0f}), true},
        {"off the frame", Mat4::compose({60.0f, 0.0f, 0.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::vector<uint8_t> plain = frame(c.model, false, 0.0f);
        const std::vector<uint8_t> selected = frame(c.model, true, 0.0f);
        // Must be read right after the selected frame, since the next call to frame overwrites the
        // mask. For the case off the frame, a mask of zeros is used, which gives an empty ring.
        const std::vector<uint8_t> mask = c.outlined ? readMask() : std::vector<uint8_t>(static_cast<size_t>(w * h), 0);
        EXPECT_TRUE(frame(c.model, true, 1.0f) == selected);  // a stale mask elsewhere is never read
        int ring = 0, wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto maskAt = [&](int mx, int my) {
                    // Coordinates are clamped to the frame, so past the border the edge pixel
                    // repeats: x = 97 reads column 95. A silhouette cut by the frame thus gets no
                    // ring along the cut.
                    return mask[static_cast<size_t>(std::clamp(my, 0, h - 1) * w + std::clamp(mx, 0, w - 1))] > 127;
                };
                bool near = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) near = near || maskAt(x + dx, y + dy);
                // The ring lies wholly outside the mask: if a row's mask ends at x = 60, then 61
                // and 62 are expected to change and 63 is not.
                const bool expected = near && !maskAt(x, y);
                // The mask has its bottom row first and readPixels its top row first, so y = 0 in
                // the mask is row 63 in the image.
                const bool changed = rgb(selected, x, h - 1 - y) != rgb(plain, x, h - 1 - y);
                ring += expected ? 1 : 0;
                // Counts both a missing outline pixel and a change where none belongs.
                wrong += expected != changed ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
        // Without a minimum ring, an empty mask and an absent outline would agree and the case
        // would pass while showing nothing.
        if (c.outlined)
            EXPECT_GT(ring, 30);
        else
            EXPECT_EQ(selected, plain);
    }
}

}  // namespace
}  // namespace velko
