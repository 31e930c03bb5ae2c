#include "engine/render/scene_submit.h"

#include "engine/render/renderer.h"

#include <vector>

namespace velko {

void Scene::submit(Renderer& renderer, Entity selected) const {
    std::vector<ParticleInstance> scratch;  // one growing buffer for every emitter, freed on return
    submitScene(*this, renderer, selected, scratch);
}

}  // namespace velko
