#pragma once
// The Atelier, the showcase's interior scene, as velko-showcase and velko-bench build it:
//
//     buildAtelierAssets(assets, "content/showcase");   // textures, meshes, models, fox
//
// Main thread, OpenGL context current (textures and meshes upload as they register).
// The procedural parts are in atelier_textures.h and atelier_meshes.h.

#include <string>

namespace velko {

class Assets;

// The six sample models the Atelier places, by file stem, in search order.
inline constexpr const char* kAtelierModels[6] = {"ABeautifulGame", "SheenChair", "ScatteringSkull",
                                                  "Lantern",        "WaterBottle", "BoomBox"};

// Fills the registry with the Atelier's textures ("Oak", "Oak Grain", "Plaster", "Stone"
// sets, the rug and ember images, group "Atelier/Textures"), its 17 meshes, the six models
// (each "<name>.glb" looked up in `folder`, then in "content/models"; a missing or broken
// one is logged as a warning naming tools/fetch_showcase_assets.sh) and the fox
// ("content/models/Fox.glb", unless a model "Fox" is registered already). Does nothing
// when the registry already holds the mesh "Atelier Floor".
void buildAtelierAssets(Assets& assets, const std::string& folder);

}  // namespace velko
