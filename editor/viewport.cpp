// The viewport panel: the rendered image, the conversions between world points and its
// pixels, camera navigation (look and fly, dolly, pan, orbit), framing the selection, and
// selection by clicking. The gizmo and the toolbar draw themselves from here, inside the
// viewport's clip.
//
// Every conversion reads the renderer's view-projection of the frame just rendered (without
// the anti-aliasing jitter), so the viewport works on the image the user sees.

#include "editor/editor.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Look rate while the right button is held, and orbit rate, degrees per pixel.
constexpr float kLookRate = 0.15f;
constexpr float kOrbitRate = 0.25f;
constexpr float kMinSpeed = 1.0f, kMaxSpeed = 400.0f;
constexpr float kPitchLimit = 89.0f;
// Sine and cosine of the orbit's pitch at its limit.
constexpr float kLimitSin = 0.99984771f, kLimitCos = 0.017452383f;
// A click is a press and release closer than this (|dx| + |dy|, pixels).
constexpr float kClickSlop = 5.0f;
// Camera distance of a focus without a mesh, and of one on a mesh no bigger than a unit.
constexpr float kFocusPlain = 11.6f, kFocusSmall = 4.4f;
// Far enough off screen to be no handle and no click target, near enough to stay exact.
constexpr float kFarPixel = 1.0e7f;

bool keyDown(const Input& input, Key key) { return input.down[static_cast<int>(key)]; }

bool insideRect(const UiRect& r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

}  // namespace

CameraAxes cameraAxes(float yawDegrees, float pitchDegrees) {
    const float yaw = yawDegrees * kEditorDegToRad, pitch = pitchDegrees * kEditorDegToRad;
    CameraAxes a;
    a.forward = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    a.right = normalize(cross(a.forward, {0.0f, 1.0f, 0.0f}));
    a.up = cross(a.right, a.forward);
    return a;
}

// --- Orthographic views ---

namespace {

// Distance at which the 60 degree lens shows a view `height` metres high: height / (2 tan 30).
constexpr float kDistancePerViewHeight = 0.8660254f;
// An orthographic view's zoom per wheel notch.
constexpr float kOrthoZoomStep = 0.8f;

}  // namespace

Vec3 projectionForward(ViewProjection p) {
    switch (p) {
        case ViewProjection::Top: return {0.0f, -1.0f, 0.0f};
        case ViewProjection::Front: return {0.0f, 0.0f, -1.0f};
        case ViewProjection::Side: return {-1.0f, 0.0f, 0.0f};
        case ViewProjection::Perspective: break;
    }
    return {0.0f, 0.0f, 0.0f};
}

CameraAxes projectionAxes(ViewProjection p) {
    CameraAxes a;
    a.forward = projectionForward(p);
    a.up = p == ViewProjection::Top ? Vec3{0.0f, 0.0f, -1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    a.right = cross(a.forward, a.up);
    return a;
}

Camera orthographicCamera(ViewProjection p, Vec3 centre, float height) {
    const CameraAxes a = projectionAxes(p);
    Camera camera;
    camera.position = centre - a.forward * kOrthoEyeDistance;
    camera.target = centre;
    camera.up = a.up;
    camera.nearPlane = 0.1f;
    camera.farPlane = kCameraFarPlane;
    camera.orthoHeight = height;
    camera.fovY = 2.0f * std::atan(0.5f * height / kOrthoEyeDistance);
    return camera;
}

const char* projectionName(ViewProjection p) {
    switch (p) {
        case ViewProjection::Top: return "Top";
        case ViewProjection::Front: return "Front";
        case ViewProjection::Side: return "Side";
        case ViewProjection::Perspective: break;
    }
    return "Perspective";
}

void Editor::setProjection(ViewProjection p) {
    if (p == orthoView.projection) return;
    if (p != ViewProjection::Perspective && orthoView.projection == ViewProjection::Perspective) {
        // The view starts where the perspective camera looks: at what lies straight ahead
        // (within reach), else 20 metres ahead, as high as that point is far.
        const Vec3 forward = forwardFromAngles(cameraYaw, cameraPitch);
        const PickHit hit = scene.pick(cameraPosition, forward, false);
        const float reach = hit.entity != kNoEntity && hit.distance < kPlacementReach ? hit.distance : kPlacementAhead;
        orthoView.centre = cameraPosition + forward * reach;
        orthoView.height = std::clamp(reach / kDistancePerViewHeight, kOrthoMinHeight, kOrthoMaxHeight);
    }
    // The perspective camera is left as it was: Perspective returns to it.
    orthoView.projection = p;
    cameraLooking = cameraOrbiting = orthoView.panning = false;
    if (window) window->setMouseCaptured(false);
    log(LogLevel::Info, "Viewport: %s", projectionName(p));
}

Vec3 Editor::viewForward() const {
    return orthographic() && !(playing && session.walking()) ? projectionForward(orthoView.projection)
                                                       : forwardFromAngles(cameraYaw, cameraPitch);
}

float Editor::viewScaleAt(Vec3 p) const {
    if (orthographic()) return orthoView.height * kDistancePerViewHeight;
    return distance(cameraPosition, p);
}

// --- Projection and rays ---

Vec2 Editor::worldToScreen(Vec3 point, const UiRect& rect, bool* inFront) const {
    const Vec4 c = renderer.viewProjFlat * Vec4{point.x, point.y, point.z, 1.0f};
    const bool front = c.w > 0.01f;
    // Points behind the camera are projected as if just in front of it: finite, far out.
    const float w = front ? c.w : 0.01f;
    Vec2 p{rect.x + rect.w * (c.x / w * 0.5f + 0.5f), rect.y + rect.h * (1.0f - (c.y / w * 0.5f + 0.5f))};
    // A point that overflows (or a matrix that is not a number) lands far off screen.
    const bool finitePixel = std::isfinite(p.x) && std::isfinite(p.y);
    if (!finitePixel) p = {-kFarPixel, -kFarPixel};
    p.x = std::clamp(p.x, -kFarPixel, kFarPixel);
    p.y = std::clamp(p.y, -kFarPixel, kFarPixel);
    if (inFront != nullptr) *inFront = front && finitePixel;
    return p;
}

void Editor::viewportRay(const UiRect& rect, Vec2 pixel, Vec3& origin, Vec3& direction) const {
    // A rectangle without width or height has no pixels: its ray is the one through its centre.
    const float nx = rect.w > 0.0f ? (pixel.x - rect.x) / rect.w * 2.0f - 1.0f : 0.0f;
    const float ny = rect.h > 0.0f ? 1.0f - (pixel.y - rect.y) / rect.h * 2.0f : 0.0f;
    const Mat4 inv = inverse(renderer.viewProjFlat);
    const Vec4 n = inv * Vec4{nx, ny, -1.0f, 1.0f};
    const Vec4 f = inv * Vec4{nx, ny, 1.0f, 1.0f};
    const Vec3 nearPoint = xyz(n) / n.w;
    const Vec3 d = xyz(f) / f.w - nearPoint;
    const float len = length(d);
    if (!isFinite(nearPoint) || !std::isfinite(len)) {
        origin = cameraPosition;
        direction = {0.0f, 0.0f, 0.0f};
        return;
    }
    origin = nearPoint;
    direction = len > 1e-12f ? d / len : Vec3{0.0f, 0.0f, 0.0f};
}

// --- Focus ---

void Editor::focusSelection() {
    if (selected == kNoEntity || !scene.world.alive(selected)) return;
    const Mat4 world = scene.worldMatrix(selected);
    const Vec4 origin = world * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 centre = xyz(origin) / origin.w;
    float dist = kFocusPlain;
    const MeshRenderer* mr = scene.world.get<MeshRenderer>(selected);
    const Animator* animator = scene.world.get<Animator>(selected);
    // An actor without a mesh of its own (a placed model, its instances) is framed by what
    // it and everything under it draw, and so is a mesh that a rig or morph targets draw
    // elsewhere than stored: as drawn now.
    Vec3 posedLo, posedHi;
    const bool posed = mr == nullptr || mr->mesh == nullptr || (animator != nullptr && !animator->skinning.empty()) ||
                       mr->mesh->morphed();
    if (posed && scene.posedBounds(selected, posedLo, posedHi)) {
        const Vec3 c = (posedLo + posedHi) * 0.5f;
        const float r = distance(posedLo, posedHi) * 0.5f;
        if (isFinite(c) && std::isfinite(r)) {
            centre = c;
            dist = r > 1.0f ? 2.4f * r + 2.0f : kFocusSmall;
        }
    } else if (mr != nullptr && mr->mesh != nullptr && mr->mesh->boundsMin.x <= mr->mesh->boundsMax.x) {
        // An empty mesh has inverted bounds: it is framed like an actor without one.
        const Vec4 a = world * toVec4(mr->mesh->boundsMin, 1.0f);
        const Vec4 b = world * toVec4(mr->mesh->boundsMax, 1.0f);
        const Vec3 lo = xyz(a) / a.w, hi = xyz(b) / b.w;
        const Vec3 c = (lo + hi) * 0.5f;
        const float r = distance(lo, hi) * 0.5f;
        if (isFinite(c) && std::isfinite(r)) {
            centre = c;
            dist = r > 1.0f ? 2.4f * r + 2.0f : kFocusSmall;
        }
    }
    // An actor further from the level's origin than the far plane reaches (a huge typed
    // position) would leave the camera where the level cannot be seen and floats lose their
    // precision: the camera stays, and the log says why.
    const double away = std::sqrt(static_cast<double>(centre.x) * centre.x + static_cast<double>(centre.y) * centre.y +
                                  static_cast<double>(centre.z) * centre.z);
    if (!(away <= kCameraFarPlane)) {
        const Name* name = scene.world.get<Name>(selected);
        log(LogLevel::Warn,
            "Cannot focus on %s: it lies %.3g units from the level's origin, beyond the view's reach of %.0f units; "
            "the camera stays where it is",
            name != nullptr ? name->value.c_str() : "the actor", away,
            static_cast<double>(kCameraFarPlane));
        return;
    }
    if (orthographic()) {
        // The view centred on it, as high as the perspective camera's distance would show.
        orthoView.centre = centre;
        orthoView.height = std::clamp(dist / kDistancePerViewHeight, kOrthoMinHeight, kOrthoMaxHeight);
        return;
    }
    const Vec3 position = centre - cameraAxes(cameraYaw, cameraPitch).forward * dist;
    // A transform too large to frame leaves the camera where it is.
    if (isFinite(position)) cameraPosition = position;
}

void Editor::focusAll() {
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    const auto grow = [&](Vec3 p) {
        if (!isFinite(p) || std::fabs(p.x) > kCameraFarPlane || std::fabs(p.y) > kCameraFarPlane ||
            std::fabs(p.z) > kCameraFarPlane) {
            return;  // an actor far out of reach would leave the level a speck
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    };
    for (const Entity e : scene.world.pool<Transform>().ids) {
        const Mat4 world = scene.worldMatrix(e);
        const MeshRenderer* mr = scene.world.get<MeshRenderer>(e);
        if (mr != nullptr && mr->mesh != nullptr && mr->mesh->boundsMin.x <= mr->mesh->boundsMax.x) {
            const Vec3 a = mr->mesh->boundsMin, b = mr->mesh->boundsMax;
            for (int corner = 0; corner < 8; ++corner) {
                const Vec4 c = world * Vec4{corner & 1 ? b.x : a.x, corner & 2 ? b.y : a.y, corner & 4 ? b.z : a.z, 1.0f};
                grow(xyz(c) / c.w);
            }
        } else {
            const Vec4 o = world * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
            grow(xyz(o) / o.w);
        }
    }
    if (!(lo.x <= hi.x)) return;  // nothing to frame
    const Vec3 centre = (lo + hi) * 0.5f;
    const float r = std::max(distance(lo, hi) * 0.5f, 1.0f);
    if (orthographic()) {
        orthoView.centre = centre;
        orthoView.height = std::clamp(2.2f * r, kOrthoMinHeight, kOrthoMaxHeight);
        return;
    }
    // The sphere around the box fills the 60 degree view: r / sin 30 away, and a little more.
    const Vec3 position = centre - cameraAxes(cameraYaw, cameraPitch).forward * (2.1f * r);
    if (isFinite(position)) cameraPosition = position;
}

// --- Camera navigation ---

void Editor::updateOrthographicCamera(const UiRect& rect) {
    const Input& in = *ui.input;
    const bool over = ui.hovered(rect) && !ui.mouseOverPopup();
    const CameraAxes axes = projectionAxes(orthoView.projection);
    // Pan: the right or the middle button drags the level along with the pointer. A pan
    // starts where its press happened: in the frame of the press only the motion after it
    // moves the view (the motion before it brought the pointer there), and a release in that
    // frame ends it after that motion, as the gizmo takes a press.
    const int button = in.mousePressed[2] ? 2 : in.mousePressed[1] ? 1 : -1;
    bool begins = false;
    if (!orthoView.panning && button >= 0 && ui.active == 0 && ui.pressedOver(rect, button) && !ui.mouseOverPopup()) {
        orthoView.panning = true;
        begins = true;
    }
    if (orthoView.panning) {
        const Vec2 moved = begins ? in.mouse - in.pressPosition(button) : in.mouseDelta;
        if (rect.h > 0.0f) {
            const float perPixel = orthoView.height / rect.h;
            orthoView.centre -= axes.right * (moved.x * perPixel);
            orthoView.centre += axes.up * (moved.y * perPixel);
        }
        if (!in.mouseDown[1] && !in.mouseDown[2]) orthoView.panning = false;
    }
    if (!over || ui.active != 0 || in.wheel == 0.0f || rect.h <= 0.0f) return;
    // Zoom about the point under the pointer, which stays under it.
    const float before = orthoView.height;
    const float after = std::clamp(before * std::pow(kOrthoZoomStep, in.wheel), kOrthoMinHeight, kOrthoMaxHeight);
    const float dx = in.mouse.x - (rect.x + 0.5f * rect.w), dy = in.mouse.y - (rect.y + 0.5f * rect.h);
    const float moved = (before - after) / rect.h;
    orthoView.centre += axes.right * (dx * moved) - axes.up * (dy * moved);
    orthoView.height = after;
}

void Editor::updateCamera(const UiRect& rect, float dt) {
    if (playing && session.walking()) return;  // the walking player owns the view
    if (orthographic()) {
        updateOrthographicCamera(rect);
        return;
    }
    const Input& in = *ui.input;
    const bool over = ui.hovered(rect) && !ui.mouseOverPopup();
    const CameraAxes axes = cameraAxes(cameraYaw, cameraPitch);
    const Vec2 delta = in.mouseDelta;

    // The motion of the frame a look or an orbit begins brought the cursor to the press: it
    // turns nothing (a move and a press in one frame would jerk the view).
    const bool lookBegins = over && in.mousePressed[2] && !cameraLooking;
    if (lookBegins) {
        cameraLooking = true;
        if (window) window->setMouseCaptured(true);
    }
    if (cameraLooking) {
        if (in.mouseDown[2]) {
            if (!lookBegins) {
                cameraYaw -= delta.x * kLookRate;
                cameraPitch = std::clamp(cameraPitch - delta.y * kLookRate, -kPitchLimit, kPitchLimit);
            }
            if (in.wheel != 0.0f) {
                cameraSpeed = std::clamp(cameraSpeed * (in.wheel > 0.0f ? 1.25f : 0.8f), kMinSpeed, kMaxSpeed);
            }
            Vec3 move{0.0f, 0.0f, 0.0f};
            if (keyDown(in, Key::W)) move += axes.forward;
            if (keyDown(in, Key::S)) move -= axes.forward;
            if (keyDown(in, Key::D)) move += axes.right;
            if (keyDown(in, Key::A)) move -= axes.right;
            if (keyDown(in, Key::E)) move += Vec3{0.0f, 1.0f, 0.0f};
            if (keyDown(in, Key::Q)) move -= Vec3{0.0f, 1.0f, 0.0f};
            if (length(move) > 0.0f) {
                const float boost = keyDown(in, Key::Shift) ? 3.0f : 1.0f;
                cameraPosition += normalize(move) * (cameraSpeed * boost * dt);
            }
            return;
        }
        cameraLooking = false;
        if (window) window->setMouseCaptured(false);
    }
    if (!over || ui.active != 0) return;

    if (in.wheel != 0.0f) cameraPosition += axes.forward * (in.wheel * std::max(0.25f * cameraSpeed, 2.0f));
    if (in.mouseDown[1]) {
        const float k = 0.004f * cameraSpeed;
        cameraPosition -= axes.right * (delta.x * k);
        cameraPosition += axes.up * (delta.y * k);
    }
    // Alt held at the press, not at frame time: an Alt+click let go within one slow frame
    // is an orbit's press, never a selection.
    const bool orbitBegins = in.mousePressed[0] && (in.pressModifiers(0) & kModAlt) != 0;
    if (orbitBegins) {
        cameraOrbiting = true;
        if (selected != kNoEntity && scene.world.alive(selected)) {
            const Vec4 o = scene.worldMatrix(selected) * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
            orbitPivot = xyz(o) / o.w;
        } else {
            orbitPivot = cameraPosition + axes.forward * 40.0f;
        }
    }
    if (cameraOrbiting) {
        if (!in.mouseDown[0]) {
            cameraOrbiting = false;
            return;
        }
        if (orbitBegins) return;
        const float d = distance(orbitPivot, cameraPosition);
        cameraYaw -= delta.x * kOrbitRate;
        const float pitch = cameraPitch - delta.y * kOrbitRate;
        cameraPitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
        const float yaw = cameraYaw * kEditorDegToRad;
        float sinPitch = std::sin(cameraPitch * kEditorDegToRad), cosPitch = std::cos(cameraPitch * kEditorDegToRad);
        if (pitch >= kPitchLimit) sinPitch = kLimitSin, cosPitch = kLimitCos;
        if (pitch <= -kPitchLimit) sinPitch = -kLimitSin, cosPitch = kLimitCos;
        const Vec3 forward{std::sin(yaw) * cosPitch, sinPitch, std::cos(yaw) * cosPitch};
        const Vec3 position = orbitPivot - forward * d;
        if (isFinite(position)) cameraPosition = position;
    }
}

// --- The panel ---

void Editor::drawViewport(const UiRect& rect) {
    // GL images have their first row at the bottom.
    uiRenderer.image(rect, renderer.finalImage(), {1.0f, 1.0f, 1.0f, 1.0f}, true);
    uiRenderer.pushClip(rect);
    const Input& in = *ui.input;

    updateCamera(rect, ui.dt);
    const bool gizmoBusy = playing ? false : updateGizmo(rect);

    // The press counts where it happened, whatever the motion after it in the same frame.
    const bool pressedHere = in.mousePressed[0] && ui.pressedOver(rect) && ui.active == 0 && !session.walking() &&
                             !gizmoBusy && (in.pressModifiers(0) & kModAlt) == 0 && draggedContent.empty();
    if (pressedHere) {
        viewportPressed = true;
        dragStart = in.pressPosition(0);
    }

    if (!playing) drawGizmo(rect);
    // The overlays keep to the part of the viewport the drawer leaves.
    const float shownBottom = std::min(rect.y + rect.h, frameState.viewportShownBottom);
    drawViewportToolbar({rect.x, rect.y, rect.w, std::max(0.0f, shownBottom - rect.y)});

    // A press that went to a control drawn over the viewport (its toolbar) is that control's
    // click, not a click into the level: one held down, and one let go within the same frame
    // (so the release is handled only after the controls are drawn).
    if (pressedHere && ui.pressTaken()) viewportPressed = false;
    if (viewportPressed && !in.mouseDown[0]) {
        viewportPressed = false;
        const Vec2 m = in.mouse;
        const bool onControl = ui.active != 0;
        if (!onControl && std::abs(m.x - dragStart.x) + std::abs(m.y - dragStart.y) < kClickSlop &&
            insideRect(rect, m)) {
            // The actor under the press is the one clicked.
            Vec3 origin, direction;
            viewportRay(rect, dragStart, origin, direction);
            // Without a ray (a degenerate view) the click cannot say what it hit.
            if (length(direction) > 0.0f) select(scene.pick(origin, direction, false).entity);
        }
    }
    uiRenderer.popClip();
}

}  // namespace velko
