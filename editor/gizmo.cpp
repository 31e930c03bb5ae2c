// The transform gizmo: handles drawn over the selected actor that move it along a world axis,
// rotate it about one, or scale it along its own axes or uniformly. Handles are picked by
// their distance in pixels; a drag applies the mouse to the values taken at its start, snaps
// to the grid or to angle steps, and makes one undo step.
//
// A drag pushes its undo snapshot when it first changes the actor, not when it starts, so a
// press and release without motion leaves the history alone. A frame whose result would not
// be a finite transform (a degenerate view) leaves the actor as it was.

#include "editor/editor.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// A handle is hit closer than this many pixels.
constexpr float kHandleReach = 9.0f;
// Half the side of the uniform-scale handle at the centre, pixels.
constexpr float kCentreHandle = 8.0f;
// The gizmo keeps this fraction of its distance to the camera as its size.
constexpr float kSizePerDistance = 0.16f;
constexpr float kRingRadius = 0.85f;
constexpr int kRingHoverSegments = 48, kRingDrawSegments = 64;
constexpr float kMinFactor = 0.01f;
constexpr float kTwoPi = 6.2831853f;

constexpr int kUniformHandle = 3;

float component(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
void setComponent(Vec3& v, int i, float value) { (i == 0 ? v.x : i == 1 ? v.y : v.z) = value; }

Vec3 unitAxis(int i) { return {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f}; }

bool sameTransform(const Transform& a, const Transform& b) {
    return a.position == b.position && a.rotation == b.rotation && a.scale == b.scale;
}

// The rotation a drag arrived at, told in the stored rotation's terms: q and -q are one
// rotation, so the result takes the stored one's sign, and a result that differs from it by
// no more than rounding (the world matrix gives a rotation back only that exactly) is the
// stored value itself.
Quat keepStoredRotation(Quat turned, const Quat& stored) {
    if (dot(turned, stored) < 0.0f) turned = Quat{-turned.x, -turned.y, -turned.z, -turned.w};
    const float apart = std::max({std::fabs(turned.x - stored.x), std::fabs(turned.y - stored.y),
                                  std::fabs(turned.z - stored.z), std::fabs(turned.w - stored.w)});
    return apart <= 1e-6f ? stored : turned;
}

}  // namespace

// --- Rules ---

float axisRayParameter(Vec3 point, Vec3 axis, Vec3 origin, Vec3 direction) {
    const Vec3 w = point - origin;
    const float b = dot(direction, axis);
    const float c = dot(direction, direction);
    const float den = c - b * b;
    if (!(std::fabs(den) >= 1e-6f)) return 0.0f;  // end-on, or not a number
    const float t = (b * dot(direction, w) - c * dot(axis, w)) / den;
    return std::isfinite(t) ? t : 0.0f;
}

float segmentDistance(Vec2 from, Vec2 to, Vec2 m) {
    const Vec2 e = to - from, g = m - from;
    Vec2 closest = from;
    const float ee = dot(e, e);
    if (ee > 0.0f) {
        const float k = dot(e, g) / ee;
        if (k >= 0.0f) closest = from + e * std::min(k, 1.0f);
    }
    return length(m - closest);
}

void ringBasis(Vec3 axis, Vec3& u, Vec3& v) {
    const Vec3 h = std::fabs(axis.y) >= 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    u = normalize(cross(axis, h));
    v = cross(axis, u);
}

float snapToGrid(float value, float step) {
    if (!(step > 0.0f) || !std::isfinite(step)) return value;
    return std::round(value / step) * step;
}

float snapAngle(float radians, float stepDegrees) {
    if (!(stepDegrees > 0.0f) || !std::isfinite(stepDegrees)) return radians;
    return std::round(radians * 57.29578f / stepDegrees) * stepDegrees * kEditorDegToRad;
}

float snapScale(float value) { return std::max(std::round(value * 10.0f) / 10.0f, 0.1f); }

bool isFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finiteTransform(const Transform& t) {
    return isFinite(t.position) && isFinite(t.scale) && std::isfinite(t.rotation.x) && std::isfinite(t.rotation.y) &&
           std::isfinite(t.rotation.z) && std::isfinite(t.rotation.w);
}

// --- The gizmo of one frame ---

namespace {

// What every gizmo operation of a frame derives from the selection and the camera.
struct GizmoFrame {
    Mat4 world;     // the actor's world matrix
    Vec3 pivot;     // its world origin
    float size;     // world length of an axis handle
    Vec3 axes[3];   // world axes, or the actor's own in Scale mode
    Quat rotation;  // the actor's world rotation
};

GizmoFrame gizmoFrame(const Editor& editor, Entity e, GizmoMode mode) {
    GizmoFrame g;
    g.world = editor.scene.worldMatrix(e);
    const Vec4 o = g.world * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    g.pivot = xyz(o) / o.w;
    g.size = kSizePerDistance * editor.viewScaleAt(g.pivot);
    g.rotation = quatFromBasis(g.world);
    for (int i = 0; i < 3; ++i) {
        g.axes[i] = mode == GizmoMode::Scale ? normalize(rotate(g.rotation, unitAxis(i))) : unitAxis(i);
    }
    return g;
}

Vec3 ringPoint(Vec3 centre, float radius, Vec3 u, Vec3 v, float phi) {
    return centre + (u * std::cos(phi) + v * std::sin(phi)) * radius;
}

// Calls segment(from, to) for each of the `segments` screen segments of the ring around axis
// `axis`, its points put on the screen by `project`.
template <typename Project, typename Segment>
void forEachRingSegment(const GizmoFrame& g, int axis, int segments, Project project, Segment segment) {
    Vec3 u, v;
    ringBasis(g.axes[axis], u, v);
    Vec2 previous = project(ringPoint(g.pivot, kRingRadius * g.size, u, v, 0.0f));
    for (int k = 1; k <= segments; ++k) {
        const float phi = kTwoPi * static_cast<float>(k) / static_cast<float>(segments);
        const Vec2 next = project(ringPoint(g.pivot, kRingRadius * g.size, u, v, phi));
        segment(previous, next);
        previous = next;
    }
}

}  // namespace

bool Editor::updateGizmo(const UiRect& rect) {
    Transform* transform =
        selected != kNoEntity && scene.world.alive(selected) ? scene.world.get<Transform>(selected) : nullptr;
    if (transform == nullptr) {
        // The actor went away under a drag (deleted, deselected): the drag is over, so the
        // frame's undo capture resumes and no later press continues it.
        gizmoAxis = -1;
        return false;
    }
    const Input& in = *ui.input;
    const Vec2 mouse = in.mouse;
    // A press is handled where it happened: the handle under the press is grabbed, and the
    // motion that followed it in the same frame (a brisk drag at a few frames a second) then
    // moves it from there.
    const bool pressed = in.mousePressed[0];
    const Vec2 at = pressed ? in.pressPosition(0) : mouse;

    // The drag of this frame: the mouse applied to the values taken at the start.
    const auto applyDrag = [&] {
        Transform next = *transform;
        if (mouse == dragStart) {
            next = gizmoDrag.start;  // no motion: the actor as it was
        } else {
            const GizmoFrame g = gizmoFrame(*this, selected, gizmoMode);
            const Vec2 centre = worldToScreen(g.pivot, rect, nullptr);
            Vec3 origin, direction;
            viewportRay(rect, mouse, origin, direction);
            // A view that gives no ray (degenerate) moves, turns and scales nothing.
            const bool ray = length(direction) > 0.0f;
            const int a = gizmoAxis;
            // Identity without a parent.
            Mat4 parentWorld;
            if (transform->parent != kNoEntity && scene.world.alive(transform->parent)) {
                parentWorld = scene.worldMatrix(transform->parent);
            }
            if (a == kUniformHandle) {
                const float factor = std::max(1.0f + 0.01f * (mouse.x - dragStart.x), kMinFactor);
                next.scale = gizmoDrag.scale * factor;
            } else if (gizmoMode == GizmoMode::Move && ray) {
                const float t = axisRayParameter(gizmoDrag.pivot, g.axes[a], origin, direction);
                Vec3 p = gizmoDrag.pivot + g.axes[a] * (t - gizmoDrag.axisParameter);
                if (gridSnap) setComponent(p, a, snapToGrid(component(p, a), gridSnapSize));
                const Vec4 local = inverse(parentWorld) * toVec4(p, 1.0f);
                next.position = xyz(local) / local.w;
            } else if (gizmoMode == GizmoMode::Rotate && ray) {
                float delta = std::atan2(mouse.y - centre.y, mouse.x - centre.x) - gizmoDrag.angle;
                if (dot(viewForward(), g.axes[a]) <= 0.0f) delta = -delta;
                if (rotationSnap) delta = snapAngle(delta, rotationSnapStep);
                if (delta == 0.0f) {
                    next.rotation = gizmoDrag.start.rotation;  // turned by less than a step
                } else {
                    const Quat r = Quat::fromAxisAngle(g.axes[a], delta);
                    const Quat world = normalize(r * gizmoDrag.rotation);
                    next.rotation = keepStoredRotation(normalize(conjugate(quatFromBasis(parentWorld)) * world),
                                                       gizmoDrag.start.rotation);
                }
            } else if (gizmoMode == GizmoMode::Scale && ray) {
                const float t = axisRayParameter(gizmoDrag.pivot, g.axes[a], origin, direction);
                const float start = gizmoDrag.axisParameter;
                const float factor = std::fabs(start) > 1e-4f ? std::max(t / start, kMinFactor) : 1.0f;
                float value = component(gizmoDrag.scale, a) * factor;
                if (gridSnap) value = snapScale(value);
                next.scale = gizmoDrag.scale;
                setComponent(next.scale, a, value);
            }
        }
        // A result that is not a finite transform leaves the actor where it was.
        if (finiteTransform(next) && !sameTransform(next, *transform)) {
            if (!gizmoDrag.pushedUndo) {
                pushUndo();  // the level before the drag: nothing has changed it yet
                gizmoDrag.pushedUndo = true;
            }
            *transform = next;
            scene.world.touch();
            unsaved = true;
        }
    };
    const auto endDrag = [&] {
        log(LogLevel::Debug, "Gizmo drag finished");
        gizmoAxis = -1;
    };

    if (gizmoAxis >= 0) {
        if (!in.mouseDown[0]) {
            endDrag();
            return true;
        }
        applyDrag();
        return true;
    }

    gizmoHoverAxis = -1;
    const bool over = pressed ? ui.pressedOver(rect) : ui.hovered(rect) && !ui.mouseOverPopup();
    if (!over || cameraLooking) return false;
    const GizmoFrame g = gizmoFrame(*this, selected, gizmoMode);
    const Vec2 centre = worldToScreen(g.pivot, rect, nullptr);
    const auto project = [&](Vec3 p) { return worldToScreen(p, rect, nullptr); };
    float best = kHandleReach;
    for (int i = 0; i < 3; ++i) {
        if (gizmoMode == GizmoMode::Rotate) {
            forEachRingSegment(g, i, kRingHoverSegments, project, [&](Vec2 from, Vec2 to) {
                const float d = segmentDistance(from, to, at);
                if (best > d) {
                    gizmoHoverAxis = i;
                    best = d;
                }
            });
        } else {
            const Vec2 end = worldToScreen(g.pivot + g.axes[i] * g.size, rect, nullptr);
            const float d = segmentDistance(centre, end, at);
            if (best > d) {
                gizmoHoverAxis = i;
                best = d;
            }
        }
    }
    if (gizmoMode == GizmoMode::Scale && std::fabs(at.x - centre.x) < kCentreHandle &&
        std::fabs(at.y - centre.y) < kCentreHandle) {
        gizmoHoverAxis = kUniformHandle;
    }

    // Alt held at the press orbits the camera instead (whatever is held by frame time).
    if (gizmoHoverAxis >= 0 && pressed && (in.pressModifiers(0) & kModAlt) == 0) {
        const int a = gizmoHoverAxis;
        gizmoAxis = a;
        gizmoDrag.pivot = g.pivot;
        gizmoDrag.rotation = g.rotation;
        gizmoDrag.scale = transform->scale;
        gizmoDrag.start = *transform;
        gizmoDrag.pushedUndo = false;
        if (a <= 2) {
            Vec3 origin, direction;
            viewportRay(rect, at, origin, direction);
            gizmoDrag.axisParameter = axisRayParameter(g.pivot, g.axes[a], origin, direction);
        }
        gizmoDrag.angle = std::atan2(at.y - centre.y, at.x - centre.x);
        dragStart = at;
        // The motion after the press in this frame already moves the handle, and a release
        // in it ends the drag there.
        if (!(mouse == at)) applyDrag();
        if (!in.mouseDown[0]) endDrag();
        return true;
    }
    return gizmoHoverAxis >= 0;
}

void Editor::drawGizmo(const UiRect& rect) {
    if (selected == kNoEntity || !scene.world.alive(selected)) return;
    const GizmoFrame g = gizmoFrame(*this, selected, gizmoMode);
    bool inFront = false;
    const Vec2 centre = worldToScreen(g.pivot, rect, &inFront);
    if (!inFront) return;
    const int highlight = gizmoAxis >= 0 ? gizmoAxis : gizmoHoverAxis;
    const auto project = [&](Vec3 p) { return worldToScreen(p, rect, nullptr); };

    for (int i = 0; i < 3; ++i) {
        const bool lit = highlight == i;
        const Vec4 color = lit ? kHighlightColor : kAxisColors[i];
        if (gizmoMode == GizmoMode::Rotate) {
            forEachRingSegment(g, i, kRingDrawSegments, project,
                               [&](Vec2 from, Vec2 to) { uiRenderer.line(from, to, color, lit ? 3.5f : 2.5f); });
            continue;
        }
        const Vec2 end = worldToScreen(g.pivot + g.axes[i] * g.size, rect, nullptr);
        const float len = length(end - centre);
        if (len < 1.0f) continue;
        const Vec2 dir = (end - centre) / len;
        const float width = lit ? 4.0f : 3.0f;
        if (gizmoMode == GizmoMode::Move) {
            uiRenderer.line(centre, end - dir * 10.0f, color, width);
            const Vec2 side = Vec2{-dir.y, dir.x} * 6.5f;
            const Vec2 base = end - dir * 10.0f;
            uiRenderer.triangle(end + dir * 8.0f, base + side, base - side, color);
        } else {
            uiRenderer.line(centre, end, color, width);
            uiRenderer.rect({end.x - 6.0f, end.y - 6.0f, 12.0f, 12.0f}, color, 1.5f);
        }
    }
    if (gizmoMode == GizmoMode::Scale) {
        const Vec4 color = highlight == kUniformHandle ? kHighlightColor : rgb255(221, 221, 221);
        uiRenderer.rect({centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f}, color, 1.5f);
    } else {
        uiRenderer.circle(centre, 4.5f, rgb255(240, 240, 240));
    }
}

}  // namespace velko
