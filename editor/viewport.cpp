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

}  // namespace velko
