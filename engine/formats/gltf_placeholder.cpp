// Stand-in for the glTF importer so that the engine links until the real reader lands:
// every import fails, and instantiation makes a bare root entity.
#include "engine/formats/gltf.h"

#include "engine/world/scene.h"

namespace velko {

Model* importGltf(const std::string& path, Assets& assets, std::string* error) {
    (void)path;
    (void)assets;
    if (error != nullptr) *error = "glTF import is not available";
    return nullptr;
}

Entity instantiateModel(Scene& scene, const Model& model, const Transform& transform,
                        const std::string& name) {
    (void)model;
    return scene.create(name, transform);
}

void addNodeComponents(Scene& scene, Entity entity, const MeshAsset& mesh) {
    (void)scene;
    (void)entity;
    (void)mesh;
}

}  // namespace velko
