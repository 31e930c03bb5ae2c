// The Atelier's asset build.
#include "apps/showcase/atelier.h"

#include "apps/showcase/atelier_meshes.h"
#include "apps/showcase/atelier_textures.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"
#include "engine/world/assets.h"

namespace velko {

bool buildAtelierAssets(Assets& assets, const std::string& folder, const std::function<bool()>& goOn) {
    if (assets.mesh("Atelier Floor") != nullptr) return true;  // built before
    const auto stop = [&goOn] { return goOn && !goOn(); };

    // Each image set is freed as soon as it is uploaded.
    if (stop()) return false;
    registerTextureSet(assets, "Oak", generateOakSet());
    if (stop()) return false;
    registerTextureSet(assets, "Oak Grain", generateOakGrainSet());
    if (stop()) return false;
    buildPlasterSet(assets);
    if (stop()) return false;
    registerTextureSet(assets, "Stone", generateStoneSet());
    if (stop()) return false;
    {
        TextureImage color, roughness;
        generateRugImages(color, roughness);
        registerTexture(assets, "Rug Color", color, true);
        registerTexture(assets, "Rug Roughness", roughness, false);
    }
    {
        TextureImage color, glow;
        generateEmberImages(color, glow);
        registerTexture(assets, "Embers Color", color, true);
        registerTexture(assets, "Embers Glow", glow, true);
    }

    if (stop()) return false;
    buildAtelierMeshes(assets);

    for (const char* name : kAtelierModels) {
        if (stop()) return false;
        bool found = false, there = false;
        std::vector<std::string> tried;  // for the warning
        for (const std::string& dir : {folder, std::string("content/models")}) {
            tried.push_back(dir + "/" + name + ".glb");
            if (!fileExists(resolvePath(tried.back()))) continue;
            // A file that is there but does not import is not looked for further.
            there = true;
            found = importGltf(tried.back(), assets) != nullptr;
            break;
        }
        const std::string note = there ? std::string() : contentLookupNote(tried);
        if (!found)
            log(LogLevel::Warn, "Atelier: no %s.glb in %s%s; run tools/fetch_showcase_assets.sh", name, folder.c_str(),
                note.empty() ? "" : (" (" + note + ")").c_str());
    }

    // The fox is optional: without the file there is simply no fox (and no message here).
    if (stop()) return false;
    const std::string fox = "content/models/Fox.glb";
    // A fox that does not import is logged by the importer: the Atelier then has none.
    if (assets.model("Fox") == nullptr && fileExists(resolvePath(fox))) (void)importGltf(fox, assets);
    return true;
}

}  // namespace velko
