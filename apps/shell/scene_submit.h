#pragma once
// Stand-ins for the scene's own per-frame update and hand-over to the renderer, until the
// world module provides them: the mesh renderers of a scene drawn at their world matrices,
// skinned meshes in the rest pose of their skeleton.

#include "engine/world/entity.h"

namespace velko {

class Renderer;
class Scene;

// Advances the scene time by dt seconds.
void updateScene(Scene& scene, float dt);
// Submits every visible mesh renderer with a mesh; `selected` and its descendants are
// drawn highlighted (kNoEntity: none).
void submitScene(const Scene& scene, Renderer& renderer, Entity selected);

}  // namespace velko
