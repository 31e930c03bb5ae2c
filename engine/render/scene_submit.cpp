#include "engine/render/scene_submit.h"

#include "engine/render/renderer.h"

#include <vector>

namespace velko {

void submitScene(const Scene& scene, Renderer& renderer, Entity selected) {
    std::vector<ParticleInstance> scratch;  // one growing buffer for every emitter, freed on return
    submitScene(scene, renderer, selected, scratch);
}

}  // namespace velko
