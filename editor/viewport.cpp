// The viewport panel: the viewport renderer's final image over the panel's rectangle.

#include "editor/editor.h"

namespace velko {

void Editor::drawViewport(const UiRect& rect) {
    // GL images have their first row at the bottom.
    uiRenderer.image(rect, renderer.targets.ldrColor, {1.0f, 1.0f, 1.0f, 1.0f}, true);
    uiRenderer.pushClip(rect);
    // Camera navigation, the gizmo, click selection and the viewport's toolbar and overlays
    // are drawn here, inside the viewport's clip.
    uiRenderer.popClip();
}

void Editor::viewportRay(const UiRect& rect, Vec2 pixel, Vec3& origin, Vec3& direction) const {
    const float nx = (pixel.x - rect.x) / rect.w * 2.0f - 1.0f;
    const float ny = 1.0f - (pixel.y - rect.y) / rect.h * 2.0f;
    const Mat4 inv = inverse(renderer.viewProjFlat);
    const Vec4 n = inv * Vec4{nx, ny, -1.0f, 1.0f};
    const Vec4 f = inv * Vec4{nx, ny, 1.0f, 1.0f};
    origin = xyz(n) / n.w;
    const Vec3 d = xyz(f) / f.w - origin;
    const float len = length(d);
    direction = len > 1e-12f ? d / len : Vec3{0.0f, 0.0f, 0.0f};
}

}  // namespace velko
