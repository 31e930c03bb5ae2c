#pragma once
// Geometry shared by the viewport panel, the transform gizmo and the viewport toolbar: the
// editor camera's axes, the gizmo's drag record, and the gizmo's handle distances and snapping
// rules. The conversions between world points and viewport pixels are members of the editor
// (worldToScreen, viewportRay): they read the renderer's view-projection of the last frame.

#include "engine/core/math.h"
#include "engine/world/components.h"
#include "engine/world/view.h"

namespace velko {

// Degrees to radians, with the editor's own factor.
inline constexpr float kEditorDegToRad = 0.017453292f;

// The editor camera's unit axes for a heading and elevation in degrees: forward
// (sin y cos p, sin p, cos y cos p), right = normalise(forward x (0, 1, 0)) (zero when the
// camera looks straight up or down), up = right x forward.
struct CameraAxes {
    Vec3 forward, right, up;
};
CameraAxes cameraAxes(float yawDegrees, float pitchDegrees);

// The viewport's projection: the perspective camera, or an orthographic view looking down
// (Top: -Y, X to the right, -Z up the screen), along -Z (Front: X right, Y up) or along -X
// (Side: -Z right, Y up).
enum class ViewProjection : int { Perspective = 0, Top = 1, Front = 2, Side = 3 };

// How far an orthographic view's eye stands back from its centre, metres: everything within
// this distance in front of the centre's plane shows, and the far plane (3000) beyond it.
inline constexpr float kOrthoEyeDistance = 1000.0f;
// The narrowest and widest orthographic views, metres from bottom to top.
inline constexpr float kOrthoMinHeight = 0.5f, kOrthoMaxHeight = 4000.0f;

// The viewport's projection and the orthographic views' framing (viewport.cpp); never stored
// in the level.
struct OrthoView {
    ViewProjection projection = ViewProjection::Perspective;
    Vec3 centre{0.0f, 0.0f, 0.0f};  // the orthographic views' centre
    float height = 60.0f;           // world units an orthographic view shows top to bottom
    bool panning = false;           // a right or middle drag pans the orthographic view
};

// The direction an orthographic view looks along (zero for Perspective), and its screen axes.
Vec3 projectionForward(ViewProjection p);
CameraAxes projectionAxes(ViewProjection p);
// The camera of an orthographic view `height` metres high centred on `centre` (its eye
// kOrthoEyeDistance back, a lens that sizes levels of detail for the centre's distance).
Camera orthographicCamera(ViewProjection p, Vec3 centre, float height);
// "Perspective", "Top", "Front" or "Side".
const char* projectionName(ViewProjection p);

// What the gizmo keeps from the start of a drag.
struct GizmoDrag {
    Vec3 pivot;                 // world position of the actor's origin
    Vec3 scale;                 // the Transform's (local) scale
    Quat rotation;              // the actor's world rotation; identity before any drag
    float axisParameter = 0.0f; // closest-point parameter of the mouse ray on the axis line
    float angle = 0.0f;         // screen angle of the mouse around the gizmo centre, radians
    Transform start;            // the Transform as it was, restored while the mouse is back
                                // at the press position
    bool pushedUndo = false;    // the drag changed the actor and pushed its undo step
};

// Parameter t of the point of the line point + t * axis closest to the ray origin + u *
// direction; 0 when the line is seen end-on (|denominator| < 1e-6) or the result is not a
// finite number.
float axisRayParameter(Vec3 point, Vec3 axis, Vec3 origin, Vec3 direction);

// Distance in pixels from m to the segment from `from` to `to`.
float segmentDistance(Vec2 from, Vec2 to, Vec2 m);

// Two unit vectors spanning the plane perpendicular to `axis`: u = normalise(axis x h),
// v = axis x u, with h = (0, 1, 0), or (1, 0, 0) when |axis.y| >= 0.9.
void ringBasis(Vec3 axis, Vec3& u, Vec3& v);

// Snapping: a world coordinate to the nearest multiple of `step`; an angle (radians) to the
// nearest multiple of `stepDegrees`; a scale component to tenths, never below 0.1. Halves
// round away from zero.
float snapToGrid(float value, float step);
float snapAngle(float radians, float stepDegrees);
float snapScale(float value);

// Whether every component is a finite number.
bool isFinite(Vec3 v);

// Whether every component of a Transform's position, rotation and scale is a finite number.
bool finiteTransform(const Transform& t);

}  // namespace velko
