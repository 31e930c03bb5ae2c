// The viewport, the transform gizmo and the viewport toolbar, driven frame by frame through
// drawViewport with a hand-made input, on an editor that never opened a window (no GL): the
// view-projection a render would leave is computed by the tests' own viewport model
// (viewport_view.h), and the meshes are CPU-only copies that picking can hit.

#include "editor/editor.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"
#include "engine/render/pass_helpers.h"
#include "engine/render/renderer_test_access.h"

#include "tests/editor/viewport_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewport_unit_test {

using namespace velko;

constexpr int kWindowW = 960, kWindowH = 540;
constexpr float kStep = 1.0f / 60.0f;

// A unit cube around the origin with only the CPU copy that picking reads.
std::unique_ptr<Mesh> cpuCube() {
    auto mesh = std::make_unique<Mesh>();
    for (int i = 0; i < 8; ++i) {
        mesh->positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    }
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) mesh->indices.insert(mesh->indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    mesh->boundsMin = {-0.5f, -0.5f, -0.5f};
    mesh->boundsMax = {0.5f, 0.5f, 0.5f};
    return mesh;
}

// The matrix of the tests' viewport model: its clip() of the basis vectors and the origin.
Mat4 viewProjectionOf(const test::ViewportView& v) {
    const Vec4 o = v.clip({0.0f, 0.0f, 0.0f});
    const Vec4 cols[3] = {v.clip({1.0f, 0.0f, 0.0f}) - o, v.clip({0.0f, 1.0f, 0.0f}) - o, v.clip({0.0f, 0.0f, 1.0f}) - o};
    Mat4 m;
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = cols[c].x, m.at(1, c) = cols[c].y, m.at(2, c) = cols[c].z, m.at(3, c) = cols[c].w;
    }
    m.at(0, 3) = o.x, m.at(1, 3) = o.y, m.at(2, 3) = o.z, m.at(3, 3) = o.w;
    return m;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void expectVecNear(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// An editor without a window whose viewport is driven one frame at a time.
class Viewport : public ::testing::Test {
protected:
    void SetUp() override {
        rect = viewportRectFor(kWindowW, kWindowH, editor.rightPanelWidth);
        look({0.0f, 2.0f, -10.0f}, 0.0f, -10.0f);
    }

    test::ViewportView view() const {
        return test::viewportView(kWindowW, kWindowH, editor.cameraPosition, editor.cameraYaw, editor.cameraPitch);
    }
    // What the frame's render leaves for the viewport: the current camera's view-projection
    // (an orthographic view's as the renderer builds it).
    void render() {
        if (editor.orthographic()) {
            const Camera c = editor.frameCamera();
            editor.renderer.core().viewProjFlat = cameraProjection(c, rect.w / rect.h) * cameraView(c);
            return;
        }
        editor.renderer.core().viewProjFlat = viewProjectionOf(view());
    }
    void look(Vec3 eye, float yaw, float pitch) {
        editor.cameraPosition = eye;
        editor.cameraYaw = yaw;
        editor.cameraPitch = pitch;
        render();
    }

    // One frame of the viewport panel with the input as set; then the window's poll clears the
    // frame's presses, motion and wheel, and the next frame renders the new camera.
    void frame() {
        editor.uiRenderer.begin(kWindowW, kWindowH);
        editor.ui.beginFrame(editor.uiRenderer, input, kStep);
        editor.drawViewport(rect);
        editor.ui.endFrame();
        editor.uiRenderer.end();
        input.beginFrame();
        render();
    }
    void moveTo(Vec2 p) {
        input.mouseDelta += p - input.mouse;
        input.mouse = p;
    }
    void press(int button = 0) {
        if (!input.mouseDown[button]) input.mousePressed[button] = true;
        input.mouseDown[button] = true;
    }
    void release(int button = 0) { input.mouseDown[button] = false; }
    void hold(Key key, bool down = true) { input.down[static_cast<int>(key)] = down; }
    // A press at p, a frame, a release (after moving to `to`), a frame.
    void click(Vec2 p, Vec2 to) {
        moveTo(p);
        press();
        frame();
        moveTo(to);
        release();
        frame();
    }
    void click(Vec2 p) { click(p, p); }
    // A drag: press at `from` (a frame), move to `to` (a frame), release (a frame).
    void drag(Vec2 from, Vec2 to) {
        moveTo(from);
        press();
        frame();
        moveTo(to);
        frame();
        release();
        frame();
    }

    Entity addCube(const std::string& name, Vec3 at, Vec3 scale = {1.0f, 1.0f, 1.0f}) {
        Transform t;
        t.position = at;
        t.scale = scale;
        const Entity e = editor.scene.create(name, t);
        meshes.push_back(cpuCube());
        MeshRenderer mr;
        mr.mesh = meshes.back().get();
        editor.scene.world.pool<MeshRenderer>().add(e, mr);
        return e;
    }
    Transform& transformOf(Entity e) { return *editor.scene.world.get<Transform>(e); }
    Vec3 worldOrigin(Entity e) const { return transformPoint(editor.scene.worldMatrix(e), {0.0f, 0.0f, 0.0f}); }
    // The gizmo's axis length for an actor at p, as the gizmo sizes itself.
    float gizmoSize(Vec3 p) const { return 0.16f * distance(editor.cameraPosition, p); }

    std::vector<std::unique_ptr<Mesh>> meshes;  // outlive the editor's scene
    Editor editor;
    Input input;
    UiRect rect;
};

// --- Projection and rays ---

TEST_F(Viewport, PixelsAndRaysRoundTripAtTheCornersAndTheCentre) {
    struct Pose {
        Vec3 eye;
        float yaw, pitch;
    };
    const Pose poses[] = {{{0, 2, -10}, 0, -10}, {{60, 45, 110}, 205, -18}, {{-3, 1, 4}, -140, 35}};
    for (const Pose& pose : poses) {
        look(pose.eye, pose.yaw, pose.pitch);
        const test::ViewportView v = view();
        const Vec2 pixels[] = {{rect.x, rect.y},
                               {rect.x + rect.w, rect.y},
                               {rect.x, rect.y + rect.h},
                               {rect.x + rect.w, rect.y + rect.h},
                               v.centre()};
        for (const Vec2 pixel : pixels) {
            SCOPED_TRACE(testing::Message() << "yaw " << pose.yaw << " pixel " << pixel.x << ", " << pixel.y);
            Vec3 origin, direction;
            editor.viewportRay(rect, pixel, origin, direction);
            EXPECT_NEAR(length(direction), 1.0f, 1e-5f);
            EXPECT_GT(dot(direction, v.rayThrough(pixel)), 0.99999f);
            // The ray starts on the near plane.
            EXPECT_NEAR(dot(origin - pose.eye, v.forward()), 0.1f, 1e-2f);
            for (const float along : {1.0f, 25.0f, 900.0f}) {
                bool inFront = false;
                const Vec2 back = editor.worldToScreen(origin + direction * along, rect, &inFront);
                EXPECT_TRUE(inFront);
                EXPECT_NEAR(back.x, pixel.x, 0.05f);
                EXPECT_NEAR(back.y, pixel.y, 0.05f);
            }
        }
    }
}

TEST_F(Viewport, DegenerateViewsAndPointsGiveFiniteAnswers) {
    // A point behind the camera: reported as such, still a finite pixel.
    bool inFront = true;
    Vec2 p = editor.worldToScreen(editor.cameraPosition - view().forward() * 5.0f, rect, &inFront);
    EXPECT_FALSE(inFront);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // A point exactly at the camera.
    p = editor.worldToScreen(editor.cameraPosition, rect, &inFront);
    EXPECT_FALSE(inFront);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    // A viewport without area: the ray through its centre.
    Vec3 origin, direction;
    for (const UiRect& empty : {UiRect{0, 74, 0, 0}, UiRect{0, 74, 0, 300}, UiRect{0, 74, -5, -5}}) {
        editor.viewportRay(empty, {10.0f, 100.0f}, origin, direction);
        EXPECT_TRUE(finite(origin));
        EXPECT_NEAR(length(direction), 1.0f, 1e-5f);
    }

    // Matrices no camera should give: not a number, all zero (a camera at its own target
    // sees nothing), and one that sends every point to infinity.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mat4 notANumber;
    for (float& v : notANumber.m) v = nan;
    Mat4 huge;
    for (float& v : huge.m) v = 3e38f;
    for (const Mat4& m : {notANumber, Mat4::zero(), huge}) {
        editor.renderer.core().viewProjFlat = m;
        editor.viewportRay(rect, {100.0f, 200.0f}, origin, direction);
        EXPECT_TRUE(finite(origin));
        EXPECT_TRUE(finite(direction));
        EXPECT_TRUE(length(direction) == 0.0f || std::fabs(length(direction) - 1.0f) < 1e-5f);
        p = editor.worldToScreen({1.0f, 2.0f, 3.0f}, rect, &inFront);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    editor.renderer.core().viewProjFlat = notANumber;
    editor.worldToScreen({1.0f, 2.0f, 3.0f}, rect, &inFront);
    EXPECT_FALSE(inFront);
}

// --- Gizmo rules ---

TEST_F(Viewport, ADropLandsOnWhatIsUnderThePointerWithinReachElseTwentyAlongTheRay) {
    addCube("Near", {0, 10, 50});
    addCube("Far", {30, 10, 400});
    struct Case {
        const char* what;
        Vec3 origin, direction;
        Vec3 lands;
    };
    const float s = 1.0f / std::sqrt(2.0f);
    const Vec3 nearHorizon = normalize(Vec3{0, -0.011f, 1});
    const Vec3 toFar = normalize(Vec3{30, 0, 400});
    const Case cases[] = {
        {"the near cube's face", {0, 10, 0}, {0, 0, 1}, {0, 10, 49.5f}},
        {"a cube past the reach", {0, 10, 0}, toFar, toFar * 20.0f + Vec3{0, 10, 0}},
        {"the ground below", {0, 10, 0}, {-s, -s, 0}, {-10, 0, 0}},
        {"the ground by the horizon", {0, 10, 0}, nearHorizon, Vec3{0, 10, 0} + nearHorizon * 20.0f},
        {"the sky", {0, 10, 0}, {0, 1, 0}, {0, 30, 0}},
        {"under the ground plane", {0, -5, 0}, {0, -1, 0}, {0, -25, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectVecNear(editor.dropPoint(c.origin, c.direction), c.lands, 1e-3f);
    }
}

TEST(GizmoRules, AxisParameterIsTheClosestPointOfTheLineToTheRay) {
    struct Case {
        Vec3 point, axis, origin, direction;
        float t;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {2, 5, 0}, {0, -1, 0}, 2.0f},          // the ray crosses the axis
        {{0, 0, 0}, {1, 0, 0}, {3, 1, -5}, {0, 0, 1}, 3.0f},          // skew lines
        {{1, 2, 3}, {0, 1, 0}, {0, 7, 0}, {1, 0, 0}, 5.0f},           // a line off the origin
        {{0, 0, 0}, {0, 1, 0}, {0, 5, 0}, {0, -1, 0}, 0.0f},          // seen end-on
        {{0, 0, 0}, {1, 0, 0}, {4, 5, 6}, {0, 0, 0}, 0.0f},           // no ray
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(axisRayParameter(c.point, c.axis, c.origin, c.direction), c.t, 1e-5f);
    }
    // Against a brute-force search over the line.
    const Vec3 point{0.3f, -1.0f, 2.0f}, axis = normalize(Vec3{1.0f, 0.2f, -0.4f});
    const Vec3 origin{-4.0f, 6.0f, -9.0f}, direction = normalize(Vec3{0.5f, -0.6f, 1.0f});
    float best = 0.0f, bestDistance = 1e30f;
    for (float t = -20.0f; t <= 20.0f; t += 0.0005f) {
        const Vec3 q = point + axis * t;
        const Vec3 w = q - origin;
        const float d = length(w - direction * dot(w, direction));
        if (d < bestDistance) bestDistance = d, best = t;
    }
    EXPECT_NEAR(axisRayParameter(point, axis, origin, direction), best, 1e-3f);
}

TEST(GizmoRules, SnapStepsRoundHalvesAwayFromZero) {
    struct GridCase {
        float value, step, snapped;
    };
    const GridCase grid[] = {{0.4f, 1, 0}, {0.5f, 1, 1}, {-0.5f, 1, -1}, {2.4f, 1, 2}, {-2.6f, 1, -3},
                             {0.74f, 0.5f, 0.5f}, {0.75f, 0.5f, 1.0f}, {3.0f, 0.25f, 3.0f}, {1.3f, 0, 1.3f}};
    for (const GridCase& c : grid) EXPECT_FLOAT_EQ(snapToGrid(c.value, c.step), c.snapped) << c.value;

    struct AngleCase {
        float degrees, step, snapped;
    };
    const AngleCase angles[] = {{7.4f, 15, 0}, {7.5f, 15, 15}, {-7.5f, 15, -15}, {22.0f, 15, 15}, {23.0f, 15, 30},
                                {100.0f, 45, 90}, {5.0f, 0, 5.0f}};
    for (const AngleCase& c : angles) {
        EXPECT_NEAR(snapAngle(c.degrees * kEditorDegToRad, c.step), c.snapped * kEditorDegToRad, 1e-6f) << c.degrees;
    }

    struct ScaleCase {
        float value, snapped;
    };
    const ScaleCase scales[] = {{1.24f, 1.2f}, {1.25f, 1.3f}, {2.0f, 2.0f}, {0.14f, 0.1f}, {0.04f, 0.1f}, {0.0f, 0.1f},
                                {-3.0f, 0.1f}};
    for (const ScaleCase& c : scales) EXPECT_FLOAT_EQ(snapScale(c.value), c.snapped) << c.value;
}

// --- Gizmo drags ---

TEST_F(Viewport, MoveDragSnapsTheDraggedCoordinateAndUndoesInOneStep) {
    const Vec3 start{0.4f, 0.5f, 0.3f};
    const Entity cube = addCube("Cube", start);
    editor.select(cube);
    const test::ViewportView v = view();
    const float s = gizmoSize(start);
    // Grab the X handle halfway and take that point 2 units further along X.
    const Vec2 from = v.pixelOf(start + Vec3{0.5f * s, 0, 0});
    const Vec2 to = v.pixelOf(start + Vec3{0.5f * s + 2.0f, 0, 0});
    moveTo(from);
    frame();
    EXPECT_EQ(editor.gizmoHoverAxis, 0);
    drag(from, to);
    const Vec3 moved = transformOf(cube).position;
    EXPECT_FLOAT_EQ(moved.x, 2.0f);    // 2.4 snapped to whole units
    EXPECT_FLOAT_EQ(moved.y, start.y);  // the other coordinates are not snapped
    EXPECT_FLOAT_EQ(moved.z, start.z);
    EXPECT_EQ(editor.gizmoAxis, -1);
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_TRUE(editor.unsaved);
    editor.undo();
    EXPECT_EQ(worldOrigin(editor.scene.find("Cube")), start);

    // Without snapping the point under the mouse keeps its offset from the pivot.
    editor.gridSnap = false;
    editor.select(editor.scene.find("Cube"));
    drag(from, to);
    EXPECT_NEAR(worldOrigin(editor.selected).x, 2.4f, 1e-3f);
}

TEST_F(Viewport, MovingAChildOfATurnedScaledParentKeepsItsOriginUnderTheMouse) {
    const Entity parent = addCube("Parent", {5.0f, 0.0f, 3.0f}, {2.0f, 2.0f, 2.0f});
    transformOf(parent).rotation = Quat::fromAxisAngle({0, 1, 0}, 1.5707963f);
    const Entity child = addCube("Child", {0.7f, 0.25f, 0.0f});
    transformOf(child).parent = parent;
    look({4.0f, 3.0f, -8.0f}, 10.0f, -15.0f);
    editor.select(child);
    const Vec3 start = worldOrigin(child);
    const float s = gizmoSize(start);
    const test::ViewportView v = view();
    drag(v.pixelOf(start + Vec3{0.5f * s, 0, 0}), v.pixelOf(start + Vec3{0.5f * s + 1.8f, 0, 0}));
    const Vec3 moved = worldOrigin(child);
    EXPECT_NEAR(moved.x, std::round(start.x + 1.8f), 1e-4f);
    EXPECT_NEAR(moved.y, start.y, 1e-4f);
    EXPECT_NEAR(moved.z, start.z, 1e-4f);
}

TEST_F(Viewport, ADragWithoutMotionChangesNothingAndPushesNoUndoStep) {
    const Vec3 start{0.4f, 0.5f, 0.3f};
    const Entity cube = addCube("Cube", start);
    transformOf(cube).rotation = normalize(Quat{0.1f, 0.3f, -0.2f, 0.9f});
    editor.select(cube);
    const Transform before = transformOf(cube);
    const test::ViewportView v = view();
    const float s = gizmoSize(start);
    Vec3 u, w;
    ringBasis({0, 1, 0}, u, w);
    struct Case {
        GizmoMode mode;
        Vec2 at;
        int axis;
    };
    const Case cases[] = {
        {GizmoMode::Move, v.pixelOf(start + Vec3{0.5f * s, 0, 0}), 0},
        {GizmoMode::Rotate, v.pixelOf(start + (u * std::cos(0.8f) + w * std::sin(0.8f)) * (0.85f * s)), 1},
        {GizmoMode::Scale, v.pixelOf(start), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        editor.gizmoMode = c.mode;
        editor.unsaved = false;
        moveTo(c.at);
        press();
        frame();
        EXPECT_EQ(editor.gizmoAxis, c.axis);
        frame();  // held, not moved
        frame();
        release();
        frame();
        EXPECT_EQ(editor.gizmoAxis, -1);
        EXPECT_TRUE(editor.undoStack.empty());
        EXPECT_FALSE(editor.unsaved);
        const Transform& now = transformOf(cube);
        EXPECT_EQ(now.position, before.position);
        EXPECT_EQ(now.rotation, before.rotation);
        EXPECT_EQ(now.scale, before.scale);
    }

    // A rotate drag shorter than half the snap step turns nothing, whichever of the two
    // quaternions of the rotation is stored (the world matrix gives back only one of them,
    // and a scaled actor's not quite exactly): the stored one stays bit for bit.
    editor.gizmoMode = GizmoMode::Rotate;
    const Vec2 c = v.pixelOf(start);
    const Vec2 grab = cases[1].at;
    const float a = std::atan2(grab.y - c.y, grab.x - c.x) + 5.0f * kEditorDegToRad;
    const Vec2 turned = c + Vec2{std::cos(a), std::sin(a)} * length(grab - c);
    for (const float sign : {1.0f, -1.0f}) {
        for (const Vec3 scale : {Vec3{1, 1, 1}, Vec3{3.0f, 0.7f, 1.3f}}) {
            SCOPED_TRACE(sign);
            Transform& t = transformOf(cube);
            t.rotation = Quat{sign * before.rotation.x, sign * before.rotation.y, sign * before.rotation.z,
                              sign * before.rotation.w};
            t.scale = scale;
            const Quat stored = t.rotation;
            editor.unsaved = false;
            drag(grab, turned);
            EXPECT_EQ(transformOf(cube).rotation, stored);
            EXPECT_TRUE(editor.undoStack.empty());
            EXPECT_FALSE(editor.unsaved);
        }
    }
}

TEST_F(Viewport, ADragThatWouldNotBeFiniteLeavesTheActorAsItWas) {
    const Vec3 start{0.4f, 0.5f, 0.3f};
    const Entity cube = addCube("Cube", start);
    editor.select(cube);
    const test::ViewportView v = view();
    const float s = gizmoSize(start);
    const Vec2 from = v.pixelOf(start + Vec3{0.5f * s, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mat4 broken;
    for (float& x : broken.m) x = nan;
    for (const GizmoMode mode : {GizmoMode::Move, GizmoMode::Rotate, GizmoMode::Scale}) {
        editor.gizmoMode = mode;
        editor.gizmoHoverAxis = -1;
        moveTo(mode == GizmoMode::Rotate ? v.pixelOf(start + Vec3{0, 0, -0.85f * s}) : from);
        press();
        frame();
        ASSERT_GE(editor.gizmoAxis, 0);
        // The view goes bad under the drag (nothing a render of a finite camera makes).
        moveTo(from + Vec2{40.0f, 25.0f});
        editor.renderer.core().viewProjFlat = broken;
        editor.updateGizmo(rect);
        release();
        frame();
        EXPECT_EQ(transformOf(cube).position, start);
        EXPECT_EQ(transformOf(cube).rotation, Quat{});
        EXPECT_EQ(transformOf(cube).scale, (Vec3{1, 1, 1}));
    }
    EXPECT_TRUE(editor.undoStack.empty());

    // A scale component too large to be a float leaves the scale too.
    editor.gizmoMode = GizmoMode::Scale;
    editor.gridSnap = false;
    transformOf(cube).scale = {3e38f, 1.0f, 1.0f};
    drag(v.pixelOf(start), v.pixelOf(start) + Vec2{150.0f, 0.0f});  // uniform: 2.5 times
    EXPECT_EQ(transformOf(cube).scale, (Vec3{3e38f, 1.0f, 1.0f}));
}

TEST_F(Viewport, ScaleDragsGrowInProportionSnapToTenthsAndStopAtTheFloor) {
    const Vec3 start{0.0f, 0.5f, 0.0f};
    const Entity cube = addCube("Cube", start);
    look({0.5f, 2.0f, -10.0f}, 0.0f, -8.0f);
    editor.select(cube);
    editor.gizmoMode = GizmoMode::Scale;
    const test::ViewportView v = view();
    const float s = gizmoSize(start);
    const Vec2 grab = v.pixelOf(start + Vec3{0.6f * s, 0, 0});

    // Dragging the X handle out to 1.53 times its grabbed distance: x scale 1.53, snapped 1.5.
    drag(grab, v.pixelOf(start + Vec3{0.6f * s * 1.53f, 0, 0}));
    EXPECT_NEAR(transformOf(cube).scale.x, 1.5f, 1e-6f);
    EXPECT_EQ(transformOf(cube).scale.y, 1.0f);
    // Through the pivot: never below 0.1 with snapping, 0.01 of the start without.
    drag(grab, v.pixelOf(start - Vec3{0.6f * s, 0, 0}));
    EXPECT_NEAR(transformOf(cube).scale.x, 0.1f, 1e-6f);
    editor.gridSnap = false;
    transformOf(cube).scale = {2.0f, 1.0f, 1.0f};
    drag(grab, v.pixelOf(start - Vec3{0.6f * s, 0, 0}));
    EXPECT_NEAR(transformOf(cube).scale.x, 0.02f, 1e-6f);

    // The centre handle wins within 8 pixels, even where an axis is in reach: 100 pixels
    // to the right double the size, only horizontal motion counts.
    transformOf(cube).scale = {1.0f, 2.0f, 3.0f};
    const Vec2 centre = v.pixelOf(start) + Vec2{5.0f, 0.0f};
    moveTo(centre);
    frame();
    EXPECT_EQ(editor.gizmoHoverAxis, 3);
    drag(centre, centre + Vec2{100.0f, 40.0f});
    expectVecNear(transformOf(cube).scale, {2.0f, 4.0f, 6.0f}, 1e-5f);
    EXPECT_EQ(editor.undoStack.size(), 4u);  // one step per drag
}

TEST_F(Viewport, RotationSnapsInStepsAndStaysAUnitQuaternionOverAThousandDrags) {
    const Vec3 pivot{0.0f, 0.5f, 0.0f};
    const Entity cube = addCube("Cube", pivot);
    look({0.0f, 9.0f, -7.0f}, 0.0f, -50.0f);  // from above: the Y ring is a wide ellipse
    editor.select(cube);
    editor.gizmoMode = GizmoMode::Rotate;
    const test::ViewportView v = view();
    const float s = gizmoSize(pivot);
    Vec3 u, w;
    ringBasis({0, 1, 0}, u, w);
    const auto ring = [&](float phi) { return v.pixelOf(pivot + (u * std::cos(phi) + w * std::sin(phi)) * (0.85f * s)); };
    const Vec2 c = v.pixelOf(pivot);
    const auto screenAngle = [c](Vec2 m) { return std::atan2(m.y - c.y, m.x - c.x); };
    // Looking down, the camera looks against +Y: the screen angle is taken negated.
    ASSERT_LT(dot(v.forward(), Vec3{0, 1, 0}), 0.0f);

    // Snapped: nothing until the screen angle reaches 7.5 degrees, then 15 degree steps.
    const Vec2 grab = ring(0.7f);
    const auto around = [&](float degrees) {
        const float a = screenAngle(grab) + degrees * kEditorDegToRad;
        const float r = length(grab - c);
        return c + Vec2{std::cos(a), std::sin(a)} * r;
    };
    drag(grab, around(7.0f));
    EXPECT_EQ(transformOf(cube).rotation, Quat{});
    EXPECT_TRUE(editor.undoStack.empty());
    drag(grab, around(8.0f));
    const Quat q = transformOf(cube).rotation;
    EXPECT_NEAR(2.0f * std::atan2(q.y, q.w), -15.0f * kEditorDegToRad, 1e-5f);

    // A thousand small unsnapped drags add up and keep the rotation unit.
    editor.rotationSnap = false;
    transformOf(cube).rotation = Quat{};
    double total = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const Vec2 from = ring(0.7f + 0.002f * static_cast<float>(i % 40));
        const Vec2 to = from + Vec2{0.6f, 0.35f};
        drag(from, to);
        total -= screenAngle(to) - screenAngle(from);
        ASSERT_EQ(editor.gizmoAxis, -1);
    }
    const Quat r = transformOf(cube).rotation;
    EXPECT_NEAR(length(r), 1.0f, 1e-5f);
    EXPECT_NEAR(r.x, 0.0f, 1e-4f);
    EXPECT_NEAR(r.z, 0.0f, 1e-4f);
    const double turned = 2.0 * std::atan2(static_cast<double>(r.y), static_cast<double>(r.w));
    EXPECT_NEAR(std::remainder(turned - total, 2.0 * 3.14159265358979), 0.0, 2e-3);
    EXPECT_GT(std::fabs(total), 1.0);  // the drags did turn it
}

TEST_F(Viewport, TheDragEndsWhenTheSelectionGoesAway) {
    const Vec3 start{0.4f, 0.5f, 0.3f};
    const Entity cube = addCube("Cube", start);
    const Entity other = addCube("Other", {-3.0f, 0.5f, 0.0f});
    editor.select(cube);
    const test::ViewportView v = view();
    const Vec2 from = v.pixelOf(start + Vec3{0.5f * gizmoSize(start), 0, 0});
    moveTo(from);
    press();
    frame();
    ASSERT_EQ(editor.gizmoAxis, 0);
    editor.select(kNoEntity);  // Escape under the drag
    frame();
    EXPECT_EQ(editor.gizmoAxis, -1);
    // Selecting another actor with the button still down does not drag it with the old pivot.
    editor.select(other);
    moveTo(from + Vec2{60.0f, 0.0f});
    frame();
    EXPECT_EQ(transformOf(other).position, (Vec3{-3.0f, 0.5f, 0.0f}));
    release();
    frame();
}

// --- Click selection ---

TEST_F(Viewport, AClickSelectsWhatItHitsAndOnlyAClick) {
    const Vec3 at{0.0f, 0.5f, 0.0f};
    const Entity cube = addCube("Cube", at);
    const test::ViewportView v = view();
    const Vec2 onCube = v.pixelOf(at);
    const Vec2 sky{v.centre().x, rect.y + 50.0f};
    ASSERT_GT(v.rayThrough(sky).y, 0.0f);

    // |dx| + |dy| of 4 between press and release is a click, 5 is not.
    click(onCube, onCube + Vec2{3.0f, 1.0f});
    EXPECT_EQ(editor.selected, cube);
    editor.select(kNoEntity);
    click(onCube, onCube + Vec2{3.0f, 2.0f});
    EXPECT_EQ(editor.selected, kNoEntity);

    click(onCube);
    ASSERT_EQ(editor.selected, cube);
    click(sky);  // nothing hit: the selection clears
    EXPECT_EQ(editor.selected, kNoEntity);

    // With Alt held a click orbits and never selects.
    moveTo(onCube);
    frame();  // no motion in the click's frames: the orbit leaves the camera where it is
    hold(Key::Alt);
    click(onCube);
    EXPECT_EQ(editor.selected, kNoEntity);
    hold(Key::Alt, false);

    // A press on a gizmo handle drags and never selects, even where its release lands on sky.
    const Entity other = addCube("Other", {2.5f, 0.5f, 3.0f});
    editor.select(other);
    const float s = gizmoSize({2.5f, 0.5f, 3.0f});
    const Vec2 handle = v.pixelOf(Vec3{2.5f, 0.5f + 0.5f * s, 3.0f});
    editor.gizmoMode = GizmoMode::Scale;
    click(handle);
    EXPECT_EQ(editor.selected, other);

    // A click on a toolbar control over the sky is the control's, not a click into the level.
    click({rect.x + rect.w - 256.0f + 14.0f, rect.y + 22.0f});
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Scale);
    click({rect.x + rect.w - 318.0f + 14.0f, rect.y + 22.0f});
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Move);
    EXPECT_EQ(editor.selected, other);
}

// --- Presses inside one slow frame ---

// A press on a handle and the motion after it, both inside one frame (the frame time finds the
// pointer far from every handle): the handle under the press is grabbed and the motion drags
// it, for every handle of the three modes; the release in the next frame ends the drag.
TEST_F(Viewport, APressAndTheMotionAfterItInOneFrameDragTheHandleUnderThePress) {
    look({-6.0f, 5.0f, -8.0f}, 35.0f, -25.0f);  // from aside: no axis is seen end-on
    const Vec3 at{0.0f, 0.5f, 0.0f};
    const Entity cube = addCube("Cube", at);
    editor.select(cube);
    editor.gridSnap = editor.rotationSnap = false;
    const Transform start = transformOf(cube);
    const float s = gizmoSize(at);
    // A point of each handle that hovers it alone: halfway along a move or scale axis, the
    // centre for the uniform scale, and a point of a ring that no other handle is near.
    const auto grabPoint = [&](GizmoMode mode, int axis) -> std::optional<Vec2> {
        editor.gizmoMode = mode;
        std::vector<Vec3> candidates;
        if (mode == GizmoMode::Rotate) {
            Vec3 u, w;
            const Vec3 a{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
            ringBasis(a, u, w);
            for (int k = 0; k < 16; ++k) {
                const float phi = 6.2831853f * static_cast<float>(k) / 16.0f;
                candidates.push_back(at + (u * std::cos(phi) + w * std::sin(phi)) * (0.85f * s));
            }
        } else if (axis == 3) {
            candidates.push_back(at);
        } else {
            for (const float k : {0.5f, 0.7f, 0.9f}) {
                candidates.push_back(at + Vec3{axis == 0 ? k * s : 0.0f, axis == 1 ? k * s : 0.0f, axis == 2 ? k * s : 0.0f});
            }
        }
        for (const Vec3& p : candidates) {
            moveTo(editor.worldToScreen(p, rect, nullptr));
            frame();
            if (editor.gizmoHoverAxis == axis) return input.mouse;
        }
        return std::nullopt;
    };
    const struct {
        GizmoMode mode;
        int axis;
    } handles[] = {{GizmoMode::Move, 0},   {GizmoMode::Move, 1},   {GizmoMode::Move, 2},  {GizmoMode::Rotate, 0},
                   {GizmoMode::Rotate, 1}, {GizmoMode::Rotate, 2}, {GizmoMode::Scale, 0}, {GizmoMode::Scale, 1},
                   {GizmoMode::Scale, 2},  {GizmoMode::Scale, 3}};
    for (const auto& h : handles) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(h.mode) << " axis " << h.axis);
        const std::optional<Vec2> grab = grabPoint(h.mode, h.axis);
        ASSERT_TRUE(grab.has_value());
        // Far from every handle by the frame's time: 70 pixels right and 50 up.
        input.pressButton(0, 1.0, 0, *grab);
        moveTo(*grab + Vec2{70.0f, -50.0f});
        frame();
        EXPECT_EQ(editor.gizmoAxis, h.axis);
        release();
        frame();
        EXPECT_EQ(editor.gizmoAxis, -1);
        const Transform& t = transformOf(cube);
        if (h.mode == GizmoMode::Move) {
            const float moved[3] = {t.position.x - start.position.x, t.position.y - start.position.y,
                                    t.position.z - start.position.z};
            EXPECT_GT(std::fabs(moved[h.axis]), 0.1f);
            for (int i = 0; i < 3; ++i) {
                if (i != h.axis) {
                    EXPECT_EQ(moved[i], 0.0f) << i;
                }
            }
        } else if (h.mode == GizmoMode::Rotate) {
            EXPECT_GT(std::fabs(t.rotation.w - 1.0f), 1e-4f);
        } else if (h.axis == 3) {
            EXPECT_NEAR(t.scale.x, 1.7f, 1e-4f);  // 70 pixels right: 1 + 0.7
            EXPECT_EQ(t.scale.x, t.scale.z);
        } else {
            const float scaled[3] = {t.scale.x, t.scale.y, t.scale.z};
            EXPECT_NE(scaled[h.axis], 1.0f);
        }
        EXPECT_EQ(editor.selected, cube);  // a press on a handle never selects
        ASSERT_EQ(editor.undoStack.size(), 1u);
        editor.undo();
        editor.select(editor.scene.find("Cube"));
        ASSERT_EQ(transformOf(editor.selected).position, start.position);
    }
}

// --- Orthographic views ---

TEST_F(Viewport, OrthographicViewsPanZoomSelectSnapAndReturnToThePerspectiveCamera) {
    const Entity cube = addCube("Cube", {3.0f, 0.5f, -2.0f});
    const Vec3 eye = editor.cameraPosition;
    const float yaw = editor.cameraYaw, pitch = editor.cameraPitch;
    const std::string level = serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment);

    // Each view looks along its axis with the level's axes on screen as the others show them.
    const struct {
        ViewProjection view;
        Vec3 right, up;
    } views[] = {{ViewProjection::Top, {1, 0, 0}, {0, 0, -1}},
                 {ViewProjection::Front, {1, 0, 0}, {0, 1, 0}},
                 {ViewProjection::Side, {0, 0, -1}, {0, 1, 0}}};
    for (const auto& v : views) {
        SCOPED_TRACE(projectionName(v.view));
        editor.setProjection(v.view);
        editor.orthoView.centre = {0.0f, 0.0f, 0.0f};
        editor.orthoView.height = 20.0f;
        render();
        const Vec2 o = editor.worldToScreen({0, 0, 0}, rect, nullptr);
        const Vec2 r = editor.worldToScreen(v.right, rect, nullptr), u = editor.worldToScreen(v.up, rect, nullptr);
        EXPECT_NEAR(r.x - o.x, rect.h / 20.0f, 1e-3f);  // a metre is the same everywhere
        EXPECT_NEAR(r.y, o.y, 1e-3f);
        EXPECT_NEAR(o.y - u.y, rect.h / 20.0f, 1e-3f);
    }

    // Top: a click selects what is under it; the move gizmo snaps in the plane.
    editor.setProjection(ViewProjection::Top);
    render();
    const Vec2 onCube = editor.worldToScreen({3.0f, 1.0f, -2.0f}, rect, nullptr);
    click(onCube);
    ASSERT_EQ(editor.selected, cube);
    const float s = 0.16f * editor.viewScaleAt({3.0f, 0.5f, -2.0f});
    const Vec2 from = editor.worldToScreen({3.0f + 0.5f * s, 0.5f, -2.0f}, rect, nullptr);
    drag(from, from + Vec2{1.6f * rect.h / 20.0f, 0.0f});  // 1.6 m along X
    EXPECT_FLOAT_EQ(transformOf(cube).position.x, 5.0f);   // 4.6 snapped to whole metres
    EXPECT_FLOAT_EQ(transformOf(cube).position.z, -2.0f);

    // The wheel zooms about the pointer: the point under it stays.
    const Vec3 under{1.0f, 0.0f, 2.0f};
    moveTo(editor.worldToScreen(under, rect, nullptr));
    const Vec2 pointer = input.mouse;
    input.wheel = 1.0f;
    frame();
    EXPECT_FLOAT_EQ(editor.orthoView.height, 16.0f);
    const Vec2 after = editor.worldToScreen(under, rect, nullptr);
    EXPECT_NEAR(after.x, pointer.x, 1e-2f);
    EXPECT_NEAR(after.y, pointer.y, 1e-2f);
    // The right and the middle button pan: the level follows the pointer.
    for (const int button : {2, 1}) {
        const Vec2 before = editor.worldToScreen(under, rect, nullptr);
        press(button);
        frame();
        moveTo(input.mouse + Vec2{12.0f, -7.0f});
        frame();
        release(button);
        frame();
        const Vec2 moved = editor.worldToScreen(under, rect, nullptr);
        EXPECT_NEAR(moved.x - before.x, 12.0f, 1e-2f);
        EXPECT_NEAR(moved.y - before.y, -7.0f, 1e-2f);
    }
    // A whole pan inside one slow frame: the pointer comes 30 pixels to the press, drags
    // 12, -7 and lets go. Only the drag moves the view, not the way to the press.
    for (const int button : {2, 1}) {
        const Vec2 before = editor.worldToScreen(under, rect, nullptr);
        const Vec2 at = input.mouse + Vec2{30.0f, 0.0f};
        moveTo(at);
        input.pressButton(button, 0.0, 0, at);
        moveTo(at + Vec2{12.0f, -7.0f});
        input.releaseButton(button);
        frame();
        EXPECT_FALSE(editor.orthoView.panning);
        const Vec2 moved = editor.worldToScreen(under, rect, nullptr);
        EXPECT_NEAR(moved.x - before.x, 12.0f, 1e-2f);
        EXPECT_NEAR(moved.y - before.y, -7.0f, 1e-2f);
    }

    // Perspective returns to the camera as it was left; the level holds no view.
    editor.setProjection(ViewProjection::Perspective);
    EXPECT_EQ(editor.cameraPosition, eye);
    EXPECT_EQ(editor.cameraYaw, yaw);
    EXPECT_EQ(editor.cameraPitch, pitch);
    editor.undo();
    EXPECT_EQ(serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment), level);
}

// --- Camera navigation ---

TEST_F(Viewport, LookingTurnsStepsTheSpeedAndClamps) {
    moveTo(view().centre() + Vec2{-60.0f, 40.0f});
    frame();
    // The move to the press and the press in one frame: that motion turns nothing.
    const float pitch = editor.cameraPitch;
    moveTo(view().centre());
    press(2);
    frame();
    EXPECT_TRUE(editor.cameraLooking);
    EXPECT_EQ(editor.cameraYaw, 0.0f);
    EXPECT_EQ(editor.cameraPitch, pitch);
    // Four looking frames with the wheel up: 30 * 1.25^4, however many notches.
    for (int i = 0; i < 4; ++i) {
        input.wheel = i == 0 ? 3.0f : 1.0f;
        frame();
    }
    EXPECT_EQ(editor.cameraSpeed, 73.2421875f);
    EXPECT_EQ(editor.cameraPosition, (Vec3{0.0f, 2.0f, -10.0f}));  // no dolly while looking
    for (int i = 0; i < 40; ++i) {
        input.wheel = 1.0f;
        frame();
    }
    EXPECT_EQ(editor.cameraSpeed, 400.0f);
    for (int i = 0; i < 60; ++i) {
        input.wheel = -1.0f;
        frame();
    }
    EXPECT_EQ(editor.cameraSpeed, 1.0f);

    // 0.15 degrees a pixel; the pitch stays within 89 degrees.
    input.mouseDelta = {20.0f, -10.0f};
    frame();
    EXPECT_FLOAT_EQ(editor.cameraYaw, -3.0f);
    EXPECT_FLOAT_EQ(editor.cameraPitch, -8.5f);
    input.mouseDelta = {0.0f, -5000.0f};
    frame();
    EXPECT_EQ(editor.cameraPitch, 89.0f);
    input.mouseDelta = {0.0f, 5000.0f};
    frame();
    EXPECT_EQ(editor.cameraPitch, -89.0f);

    // Looking goes on outside the viewport while the button is held, and ends when it is up.
    moveTo({rect.x + rect.w + 50.0f, 10.0f});
    input.mouseDelta = {10.0f, 0.0f};
    frame();
    EXPECT_FLOAT_EQ(editor.cameraYaw, -4.5f);
    release(2);
    frame();
    EXPECT_FALSE(editor.cameraLooking);
    // A right press outside the viewport starts nothing.
    press(2);
    frame();
    EXPECT_FALSE(editor.cameraLooking);
    release(2);
    frame();
}

TEST_F(Viewport, FlyingMovesAtTheSpeedAlongTheAxesFromBeforeTheTurn) {
    struct Case {
        std::vector<Key> keys;
        Vec3 direction;  // in camera terms: x right, y world up, z forward
        float boost;
    };
    const Case cases[] = {
        {{Key::W}, {0, 0, 1}, 1}, {{Key::S}, {0, 0, -1}, 1}, {{Key::D}, {1, 0, 0}, 1}, {{Key::A}, {-1, 0, 0}, 1},
        {{Key::E}, {0, 1, 0}, 1}, {{Key::Q}, {0, -1, 0}, 1}, {{Key::W, Key::D}, {1, 0, 1}, 1},
        {{Key::W, Key::Shift}, {0, 0, 1}, 3}, {{Key::W, Key::S}, {0, 0, 0}, 1},
    };
    const Vec2 inside = view().centre();
    for (const Case& c : cases) {
        look({0.0f, 2.0f, -10.0f}, 30.0f, -20.0f);
        const test::ViewportView before = view();
        moveTo(inside);
        press(2);
        for (const Key k : c.keys) hold(k);
        input.mouseDelta = {40.0f, 30.0f};  // this frame's turn does not steer this frame's move
        frame();
        const Vec3 d = before.right() * c.direction.x + Vec3{0, c.direction.y, 0} + before.forward() * c.direction.z;
        expectVecNear(editor.cameraPosition, Vec3{0.0f, 2.0f, -10.0f} + normalize(d) * (30.0f * c.boost * kStep), 1e-4f);
        for (const Key k : c.keys) hold(k, false);
        release(2);
        frame();
    }
}

TEST_F(Viewport, DollyPanAndOrbitKeepTheirRules) {
    const test::ViewportView v = view();
    const Vec3 start = editor.cameraPosition;
    moveTo(v.centre());
    input.wheel = 2.0f;
    frame();
    expectVecNear(editor.cameraPosition, start + v.forward() * (2.0f * 7.5f), 1e-4f);
    editor.cameraSpeed = 4.0f;  // a quarter of it is below 2: the dolly step stays 2
    const Vec3 mid = editor.cameraPosition;
    input.wheel = -1.0f;
    frame();
    expectVecNear(editor.cameraPosition, mid - v.forward() * 2.0f, 1e-4f);

    // Pan: the scene follows the middle-dragged mouse.
    editor.cameraSpeed = 30.0f;
    const Vec3 beforePan = editor.cameraPosition;
    press(1);
    frame();
    moveTo(v.centre() + Vec2{10.0f, 5.0f});
    frame();
    release(1);
    frame();
    expectVecNear(editor.cameraPosition, beforePan - v.right() * (10.0f * 0.12f) + v.up() * (5.0f * 0.12f), 1e-4f);

    // Orbit with nothing selected: around the point 40 ahead, the distance kept.
    look({0.0f, 2.0f, -10.0f}, 0.0f, 60.0f);
    const Vec3 pivot = editor.cameraPosition + view().forward() * 40.0f;
    const Vec3 orbitStart = editor.cameraPosition;
    hold(Key::Alt);
    moveTo(input.mouse + Vec2{-40.0f, 25.0f});  // the motion to the press orbits nothing
    press();
    frame();
    EXPECT_TRUE(editor.cameraOrbiting);
    expectVecNear(editor.orbitPivot, pivot, 1e-4f);
    EXPECT_EQ(editor.cameraPosition, orbitStart);
    EXPECT_EQ(editor.cameraYaw, 0.0f);
    moveTo(input.mouse + Vec2{30.0f, -150.0f});
    frame();
    EXPECT_FLOAT_EQ(editor.cameraYaw, -7.5f);
    EXPECT_EQ(editor.cameraPitch, 89.0f);
    EXPECT_NEAR(distance(editor.cameraPosition, pivot), 40.0f, 1e-3f);
    // At the limit the pitch's sine and cosine are the fixed pair.
    EXPECT_NEAR(editor.cameraPosition.y, pivot.y - 40.0f * 0.99984771f, 1e-3f);
    release();
    hold(Key::Alt, false);
    frame();
    EXPECT_FALSE(editor.cameraOrbiting);

    // Orbit around the selected actor's origin.
    const Entity cube = addCube("Cube", {2.0f, 0.5f, 1.0f});
    editor.select(cube);
    look({2.0f, 3.0f, -9.0f}, 0.0f, -10.0f);
    const float d = distance(editor.cameraPosition, {2.0f, 0.5f, 1.0f});
    hold(Key::Alt);
    press();
    frame();
    expectVecNear(editor.orbitPivot, {2.0f, 0.5f, 1.0f}, 1e-5f);
    moveTo(input.mouse + Vec2{-50.0f, 20.0f});
    frame();
    EXPECT_NEAR(distance(editor.cameraPosition, {2.0f, 0.5f, 1.0f}), d, 1e-3f);
    release();
    hold(Key::Alt, false);
    frame();
}

// The viewport with a GL context for the suite, so that Play can build the mannequin; the
// context outlives each test's editor.
class ViewportPlay : public Viewport {
public:
    static void SetUpTestSuite() {
        WindowDesc desc;
        desc.title = "Velko viewport play test";
        desc.width = desc.height = 64;
        desc.headless = true;
        sWindow = Window::create(desc);
    }
    static void TearDownTestSuite() { sWindow.reset(); }

protected:
    void SetUp() override {
        ASSERT_NE(sWindow, nullptr) << "no headless OpenGL context";
        Viewport::SetUp();
    }
    static inline std::unique_ptr<Window> sWindow;
};

TEST_F(ViewportPlay, ThePlayerOwnsTheViewDuringPlayButSimulateKeepsTheViewport) {
    const Entity cube = addCube("Cube", {0.0f, 0.5f, 0.0f});
    const Vec2 onCube = view().pixelOf({0.0f, 0.5f, 0.0f});
    editor.playing = true;
    editor.session.spawnPlayerAt({30.0f, 0.0f, 30.0f}, 0.0f);  // out of the view: Play's walking player
    ASSERT_TRUE(editor.session.walking());
    const Vec3 start = editor.cameraPosition;
    moveTo(onCube);
    input.wheel = 1.0f;
    frame();
    click(onCube);
    press(2);
    frame();
    EXPECT_EQ(editor.cameraPosition, start);
    EXPECT_EQ(editor.selected, kNoEntity);
    EXPECT_FALSE(editor.cameraLooking);
    release(2);
    frame();

    editor.session.end();
    editor.session.begin();  // Simulate: play without the player
    click(onCube);
    EXPECT_EQ(editor.selected, cube);
    input.wheel = 1.0f;
    frame();
    EXPECT_NE(editor.cameraPosition, start);
}

// --- Focus ---

TEST_F(Viewport, FocusFramesTheSelectionFromTheSameDirection) {
    const Entity plain = editor.scene.create("Empty", Transform{});
    transformOf(plain).position = {3.0f, 1.0f, 2.0f};
    const Entity small = addCube("Small", {-2.0f, 0.5f, 4.0f});
    const Entity big = addCube("Big", {5.0f, 2.0f, 8.0f}, {4.0f, 4.0f, 4.0f});
    // A mesh with nothing in it has its bounds inside out.
    const Entity hollow = addCube("Hollow", {1.0f, 1.0f, 1.0f});
    meshes.back()->boundsMin = {1e30f, 1e30f, 1e30f};
    meshes.back()->boundsMax = {-1e30f, -1e30f, -1e30f};
    struct Case {
        Entity e;
        Vec3 centre;
        float distance;
    };
    const float bigHalfDiagonal = 0.5f * std::sqrt(3.0f) * 4.0f;
    const Case cases[] = {{plain, {3, 1, 2}, 11.6f},
                          {small, {-2, 0.5f, 4}, 4.4f},
                          {big, {5, 2, 8}, 2.4f * bigHalfDiagonal + 2.0f},
                          {hollow, {1, 1, 1}, 11.6f}};
    const Vec3 f = view().forward();
    for (const Case& c : cases) {
        editor.select(c.e);
        editor.focusSelection();
        expectVecNear(editor.cameraPosition, c.centre - f * c.distance, 1e-4f);
        EXPECT_FLOAT_EQ(editor.cameraYaw, 0.0f);
        EXPECT_FLOAT_EQ(editor.cameraPitch, -10.0f);
    }
    const Vec3 kept = editor.cameraPosition;
    editor.select(kNoEntity);
    editor.focusSelection();
    EXPECT_EQ(editor.cameraPosition, kept);

    // An actor further from the level's origin than the far plane reaches (a typed 3e38)
    // keeps the camera where it is, and the log says why; one just inside is framed.
    const Entity far = addCube("Far", {3e38f, 0.0f, 0.0f});
    editor.select(far);
    editor.focusSelection();
    EXPECT_EQ(editor.cameraPosition, kept);
    ASSERT_FALSE(logHistory().empty());
    EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Warn));
    EXPECT_EQ(logHistory().back().text,
              "Cannot focus on Far: it lies 3e+38 units from the level's origin, beyond the view's reach of 3000 "
              "units; the camera stays where it is");
    transformOf(far).position = {2900.0f, 0.0f, 0.0f};
    editor.focusSelection();
    expectVecNear(editor.cameraPosition, Vec3{2900.0f, 0.0f, 0.0f} - f * 4.4f, 1e-2f);
}

// --- Toolbar ---

TEST_F(Viewport, ToolbarControlsChangeTheirSettings) {
    const float R = rect.x + rect.w, y = rect.y + 8.0f + 14.0f;
    click({R - 140.0f + 14.0f, y});  // rotation snap
    EXPECT_FALSE(editor.rotationSnap);
    click({R - 215.0f + 14.0f, y});  // grid snap
    EXPECT_FALSE(editor.gridSnap);
    click({R - 287.0f + 14.0f, y});  // Rotate
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Rotate);

    // The view-mode menu: its button, then an entry. Unbuilt fonts measure 0, so the button
    // is 24 wide; its popup opens 2 below it with a heading (22) before rows of 26.
    const float menuX = rect.x + 8.0f + 140.0f, popupTop = rect.y + 8.0f + 28.0f + 2.0f;
    click({menuX + 12.0f, y});
    ASSERT_TRUE(editor.ui.popupOpen("vp-lit"));
    click({menuX + 60.0f, popupTop + 5.0f + 22.0f + 26.0f + 13.0f});  // the second entry: Unlit
    EXPECT_EQ(editor.renderer.viewMode, static_cast<int>(ViewMode::Unlit));
    EXPECT_FALSE(editor.ui.popupOpen("vp-lit"));

    // Show: the fourth entry toggles the statistics overlay.
    const float showX = menuX + 24.0f + 4.0f;
    click({showX + 30.0f, y});
    ASSERT_TRUE(editor.ui.popupOpen("vp-show"));
    click({showX + 60.0f, popupTop + 5.0f + 3.0f * 26.0f + 13.0f});
    EXPECT_FALSE(editor.showStats);
    EXPECT_TRUE(editor.showGrid);
}

// The options button's menu: Dynamic Resolution (on at start) and the Screen Percentage
// slider, which sets a fixed scale and turns dynamic resolution off; the renderer takes both
// as its view options at once and keeps them through the console's quality levels.
TEST_F(Viewport, OptionsMenuSetsTheScreenPercentageAndDynamicResolution) {
    const float y = rect.y + 8.0f + 14.0f, optionsX = rect.x + 8.0f + 14.0f;
    const float popupTop = rect.y + 8.0f + 28.0f + 2.0f;
    EXPECT_TRUE(editor.viewportState.dynamicResolution);
    EXPECT_EQ(editor.viewportState.screenPercentage, 100.0f);
    editor.applyViewportOptions();  // as the editor's start-up does
    EXPECT_EQ(editor.renderer.viewOptions.frameTargetMs, kViewportFrameTargetMs);
    EXPECT_EQ(editor.renderer.viewOptions.renderScale, 1.0f);

    click({optionsX, y});
    ASSERT_TRUE(editor.ui.popupOpen("vp-options"));
    // The second entry, after Realtime: Dynamic Resolution, which closes the menu.
    click({optionsX + 60.0f, popupTop + 5.0f + 26.0f + 13.0f});
    EXPECT_FALSE(editor.viewportState.dynamicResolution);
    EXPECT_EQ(editor.renderer.viewOptions.frameTargetMs, 0.0f);
    EXPECT_FALSE(editor.ui.popupOpen("vp-options"));

    // The slider's row below it: 114 wide from 170 into the row (the popup is 300 wide, its rows
    // 284 from an inset of 8); a press on it and a drag to 25 pixels from its left end.
    editor.viewportState.dynamicResolution = true;
    editor.applyViewportOptions();
    click({optionsX, y});
    ASSERT_TRUE(editor.ui.popupOpen("vp-options"));
    const float popupX = rect.x + 8.0f, sliderY = popupTop + 5.0f + 2.0f * 26.0f + 14.0f;
    drag({popupX + 8.0f + 170.0f + 50.0f, sliderY}, {popupX + 8.0f + 170.0f + 25.0f, sliderY});
    EXPECT_EQ(editor.viewportState.screenPercentage, 41.0f);  // 25 + 75 x 25 / 114, rounded
    EXPECT_FALSE(editor.viewportState.dynamicResolution);
    EXPECT_TRUE(editor.ui.popupOpen("vp-options")) << "the slider keeps its menu open";

    EXPECT_FLOAT_EQ(editor.renderer.viewOptions.renderScale, 0.41f);
    EXPECT_EQ(editor.renderer.viewOptions.frameTargetMs, 0.0f);

    editor.runCommand("quality low");
    EXPECT_EQ(editor.renderer.settings.quality, 0);
    EXPECT_FLOAT_EQ(editor.renderer.viewOptions.renderScale, 0.41f);
    EXPECT_EQ(editor.renderer.viewOptions.frameTargetMs, 0.0f);
}

}  // namespace viewport_unit_test
