// Content items, import by extension, and the thumbnails of meshes and models.

#include "editor/editor.h"
#include "editor/thumbnail_cache.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace velko {

namespace {

constexpr int kThumbnailSize = 128;

constexpr const char* kModelFolder = "content/models";
constexpr const char* kSkyFolder = "content/hdri";

// The local matrix of a model node: T * R * S.
Mat4 nodeMatrix(const Model::Node& node) { return Mat4::compose(node.position, node.rotation, node.scale); }

}  // namespace

ThumbnailView thumbnailView(Vec3 boundsMin, Vec3 boundsMax) {
    ThumbnailView v;
    const Vec3 centre = (boundsMin + boundsMax) * 0.5f;
    const float r = std::max(length(boundsMax - boundsMin) * 0.5f, 0.25f);
    v.camera.position = centre + Vec3{0.56568545f, 0.42426407f, 0.70710677f} * (2.3f * r);
    v.camera.target = centre;
    v.camera.up = {0.0f, 1.0f, 0.0f};
    v.camera.fovY = 0.6981317f;  // 40 degrees
    v.camera.nearPlane = 0.05f * r;
    v.camera.farPlane = 10.0f * r + 10.0f;

    v.sun.direction = {-0.4767313f, -0.6674238f, -0.5720776f};
    v.sun.color = {1.0f, 0.97f, 0.92f};
    v.sun.intensity = 3.2f;
    v.sun.shadowDistance = 6.0f * r;
    v.sun.cascades = 1;
    v.sun.angle = 0.5357f;

    // A plain studio: the level defaults with a grey sky, no fog and no clouds.
    Environment& e = v.environment;
    e = Environment();
    e.zenith = {0.22f, 0.23f, 0.25f};
    e.horizon = {0.36f, 0.37f, 0.39f};
    e.ground = {0.16f, 0.16f, 0.16f};
    e.ambient = 1.1f;
    e.fogDensity = 0.0f;
    e.fogFalloff = 0.05f;
    e.clouds = 0.0f;
    e.exposure = 1.1f;
    e.time = 0.0f;
    return v;
}

std::string contentFileProblem(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(resolvePath(path).c_str(), &info) != 0) return "no such file";
    if (S_ISDIR(info.st_mode)) return "a folder, not a file";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return {};
}

std::vector<ContentItem> Editor::buildContentItems() const {
    std::vector<ContentItem> items;
    for (const auto& mesh : assets.meshes) items.push_back({ContentKind::StaticMesh, mesh->name, mesh->source, mesh->name});
    std::set<std::string> imported;
    for (const auto& model : assets.models) {
        items.push_back({ContentKind::Model, model->name, model->group, "model:" + model->name});
        imported.insert(model->source);
    }
    for (const auto& texture : assets.textures) {
        if (texture->texture != nullptr && texture->texture->hdr) continue;  // skies are listed from their folder
        const size_t slash = texture->name.rfind('/');
        const std::string name = slash == std::string::npos ? texture->name : texture->name.substr(slash + 1);
        items.push_back({ContentKind::Texture, name, texture->source, "texture:" + texture->name});
    }
    for (const auto& sound : assets.sounds) items.push_back({ContentKind::SoundWave, sound->name, sound->source, "sound:" + sound->name});
    for (const std::string& path : listDirectory(resolvePath(kModelFolder), {"glb", "gltf"})) {
        const std::string relative = std::string(kModelFolder) + "/" + fileName(path);
        if (imported.count(relative) != 0) continue;  // listed as its Model
        items.push_back({ContentKind::ModelFile, stem(path), "Content/Models", "file:" + relative});
    }
    for (const std::string& path : listDirectory(resolvePath(kSkyFolder), {"hdr"})) {
        items.push_back({ContentKind::HdrSky, stem(path), "Content/Skies", "file:" + std::string(kSkyFolder) + "/" + fileName(path)});
    }
    return items;
}

void Editor::importFile(const std::string& path) {
    const std::string ext = extension(path);
    const bool model = ext == "glb" || ext == "gltf";
    const bool sky = ext == "hdr";
    const bool image = ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tga" || ext == "bmp";
    if (!model && !sky && !image) {
        log(LogLevel::Warn, "Import: Velko Engine reads .glb, .gltf, .hdr, .png, .jpg, .tga and .bmp files");
        return;
    }
    if (const std::string problem = contentFileProblem(path); !problem.empty()) {
        log(LogLevel::Warn, "Import: %s: %s", path.c_str(), problem.c_str());
        return;
    }
    if (model) {
        std::string error;
        Model* m = importGltf(path, assets, &error);  // logs "Import: ..." itself on failure
        if (m == nullptr) return;
        addModelContent(*m);
        contentFolder = m->group;
    } else if (sky) {
        if (assets.loadSky(path, "Sky/" + stem(path), "Sky") != nullptr) log(LogLevel::Info, "Imported the sky %s", path.c_str());
    } else if (assets.loadTexture(path, "Imported/" + stem(path), "Imported/Textures", true) != nullptr) {
        log(LogLevel::Info, "Imported the texture %s", path.c_str());
    }
}

void Editor::renderThumbnail(const std::string& key, const std::vector<ThumbnailDraw>& draws, Vec3 boundsMin,
                             Vec3 boundsMax) {
    std::vector<ThumbnailInput> inputs;
    for (const ThumbnailDraw& draw : draws) {
        if (draw.asset == nullptr || draw.asset->mesh == nullptr) continue;
        ThumbnailInput input{draw.asset->mesh.get(), draw.world,
                             draw.asset->hasMaterial ? draw.asset->material : Material()};
        if (draw.asset->name == "Sea") {
            input.material.water = true;
            input.material.baseColor = {0.08f, 0.42f, 0.5f};
        } else if (draw.asset->name == "Lantern") {
            input.material.emissive = {6.0f, 4.0f, 2.0f};
        }
        inputs.push_back(input);
    }

    // A picture made before from the same inputs comes from the cache as it was stored (its
    // rows of 128 RGBA texels need no pixel-store alignment).
    thumbnailRenderer.thumbnail = true;
    const std::string cacheFolder = thumbnailCacheFolder();
    CacheDigest cacheKey;
    const bool cacheable =
        !cacheFolder.empty() && thumbnailCacheKey(thumbnailRenderer, inputs, boundsMin, boundsMax, cacheKey);
    std::vector<uint8_t> pixels;
    OwnedFrameTarget target(new FrameTarget());
    if (cacheable && readThumbnailFile(thumbnailCacheFile(cacheFolder, cacheKey), cacheKey, kThumbnailSize,
                                       kThumbnailSize, pixels)) {
        target->create(kThumbnailSize, kThumbnailSize);
        glBindTexture(GL_TEXTURE_2D, target->texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kThumbnailSize, kThumbnailSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        const ThumbnailView view = thumbnailView(boundsMin, boundsMax);
        thumbnailRenderer.begin(view.camera, view.sun, view.environment);
        for (const ThumbnailInput& input : inputs)
            thumbnailRenderer.submit(input.mesh, input.world, input.material, false, 0, nullptr);
        thumbnailRenderer.end(1.0f / 60.0f);
        target->create(kThumbnailSize, kThumbnailSize);
        // Drawn, not blitted: a scaled blit makes the driver JIT-compile its blit shader on the
        // first thumbnail of every run (30-70 ms).
        thumbnailRenderer.drawImageScaled(target->framebuffer, kThumbnailSize, kThumbnailSize);
        if (cacheable) {
            pixels.resize(static_cast<std::size_t>(kThumbnailSize) * kThumbnailSize * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            glReadPixels(0, 0, kThumbnailSize, kThumbnailSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            storeThumbnailFile(cacheFolder, cacheKey, kThumbnailSize, kThumbnailSize, pixels);
        }
    }

    for (Thumbnail& t : thumbnails) {
        if (t.key == key) {
            t.target = std::move(target);  // the old picture goes; the key keeps its place
            return;
        }
    }
    thumbnails.push_back({key, std::move(target)});
}

void Editor::addModelContent(const Model& model) {
    std::vector<Mat4> world(model.nodes.size(), Mat4::identity());
    std::vector<ThumbnailDraw> draws;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const Model::Node& node = model.nodes[i];
        const int32_t parent = node.parent;
        world[i] = parent >= 0 && static_cast<size_t>(parent) < i ? world[static_cast<size_t>(parent)] * nodeMatrix(node)
                                                                  : nodeMatrix(node);
        for (const MeshAsset* mesh : node.meshes) draws.push_back({mesh, world[i]});
    }
    renderThumbnail("model:" + model.name, draws, model.boundsMin, model.boundsMax);
    for (const ThumbnailDraw& draw : draws) {
        if (draw.asset == nullptr || draw.asset->mesh == nullptr) continue;
        renderThumbnail(draw.asset->name, {{draw.asset, Mat4::identity()}}, draw.asset->mesh->boundsMin,
                        draw.asset->mesh->boundsMax);
    }
}

void Editor::renderThumbnails() {
    thumbnails.clear();
    for (const auto& mesh : assets.meshes) {
        if (mesh->mesh == nullptr) continue;
        renderThumbnail(mesh->name, {{mesh.get(), Mat4::identity()}}, mesh->mesh->boundsMin, mesh->mesh->boundsMax);
    }
    for (const auto& model : assets.models) addModelContent(*model);
    log(LogLevel::Info, "Content: %zu thumbnails rendered", thumbnails.size());
}

Texture* Editor::textureThumbnail(const std::string& key, const Texture& texture) {
    if (auto found = texturePreviews.find(key); found != texturePreviews.end()) return found->second.get();
    if (texture.preview.empty() || texture.previewWidth <= 0 || texture.previewHeight <= 0) return nullptr;
    auto preview = std::make_unique<Texture>();
    if (!preview->create(texture.previewWidth, texture.previewHeight, texture.preview.data(), false, false)) return nullptr;
    Texture* made = preview.get();
    texturePreviews.emplace(key, std::move(preview));
    return made;
}

}  // namespace velko
