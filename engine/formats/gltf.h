#pragma once
// glTF 2.0 import into the asset registry, and placing an imported model in a scene.

#include "engine/world/entity.h"

#include <string>
#include <vector>

namespace velko {

class Assets;
class Scene;
struct MeshAsset;
struct Model;
struct Transform;

// Imports a .gltf or .glb file into `assets` and returns the registered model, or null with
// the reason in *error. Importing the same path again returns the same model. The model and
// its assets are named after the file's stem, or `name` when given (a level keeps the name an
// import was given); " 2", " 3", ... follow a name another model has.
[[nodiscard]] Model* importGltf(const std::string& path, Assets& assets, std::string* error = nullptr,
                                const std::string& name = {});

// The name importGltf gives a file's model when no other model has it: its stem, cleaned.
std::string modelNameForFile(const std::string& path);

// Places `model` in `scene` as an entity tree and returns its root; the root's scale is the
// transform's times the model's importScale.
Entity instantiateModel(Scene& scene, const Model& model, const Transform& transform,
                        const std::string& name);

// Gives `entity` the MeshRenderer of `mesh`, replacing one it already has.
void addNodeComponents(Scene& scene, Entity entity, const MeshAsset& mesh);

// --- Material variants (KHR_materials_variants) ---

// The material variants of the models whose meshes `root` and its descendants draw, by name
// in the order first met (empty: no such model has variants).
std::vector<std::string> modelVariants(const Scene& scene, Entity root, const Assets& assets);
// The variant those meshes draw: its name, "" for their default materials, or "*" when they
// draw different ones.
std::string modelVariant(const Scene& scene, Entity root, const Assets& assets);
// Gives every mesh of `root` and its descendants whose model has a variant named `variant`
// the material that variant gives it ("": each mesh's default, for every mesh of a model
// with variants). A mesh's other material settings are replaced with it. Returns how many
// meshes took it (0: the name belongs to none of their models).
int useModelVariant(Scene& scene, Entity root, const Assets& assets, const std::string& variant);

}  // namespace velko
