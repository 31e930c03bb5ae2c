// Content items, import by extension, and the thumbnails of meshes and models.

#include "editor/editor.h"

#include "editor/thumbnail_cache.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level.h"
#include "engine/formats/level_files.h"
#include "engine/world/sound.h"
#include "engine/gpu/shader.h"
#include "engine/core/disk_cache.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/platform/gl.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace velko {

namespace {

constexpr int kThumbnailSize = 128;
// The thumbnail renderer's output, drawn scaled down to kThumbnailSize.
constexpr int kThumbnailRendererSize = 256;

// Meshes of one model whose own thumbnails are rendered as it is imported; the browser
// renders the rest as their tiles come into view, a few a frame.
constexpr size_t kModelMeshThumbnailsAtOnce = 32;
constexpr int kPendingThumbnailsPerFrame = 2;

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

std::string missingContentFolders() { return contentLookupNote({kModelFolder, kSkyFolder}); }

uint64_t contentRegistryDigest(const Assets& assets) {
    CacheHash h;
    const auto text = [&h](const std::string& s) {
        h.addWord(s.size());
        h.add(s.data(), s.size());
    };
    h.addWord(assets.meshes.size());
    for (const auto& mesh : assets.meshes) {
        text(mesh->name);
        text(mesh->source);
    }
    h.addWord(assets.models.size());
    for (const auto& model : assets.models) {
        text(model->name);
        text(model->group);
        text(model->source);
    }
    h.addWord(assets.textures.size());
    for (const auto& texture : assets.textures) {
        h.addWord(texture->texture != nullptr && texture->texture->hdr ? 1 : 0);
        text(texture->name);
        text(texture->source);
    }
    h.addWord(assets.sounds.size());
    for (const auto& sound : assets.sounds) {
        text(sound->name);
        text(sound->source);
    }
    return h.finish().lo;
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

namespace {

// Whether two files hold the same bytes (false when either cannot be read).
bool sameFileBytes(const std::string& a, const std::string& b) {
    const std::optional<std::vector<uint8_t>> x = readFile(a), y = readFile(b);
    return x && y && *x == *y;
}

}  // namespace

bool Editor::projectModelPath(const std::string& path, float scale, std::string& inProject, bool replace) {
    inProject = portableFilePath(path);
    if (inProject.empty() || inProject[0] != '/') return true;  // the project's already
    // From outside: the file and what it reads beside itself go into content/models, where
    // the level names them relative to the project.
    std::vector<std::string> companions;
    std::string why;
    if (!gltfCompanionFiles(path, companions, &why)) {
        log(LogLevel::Warn, "Import: cannot read %s: %s", printableText(path).c_str(), why.c_str());
        return false;
    }
    const std::string from = parentPath(path);
    std::vector<std::pair<std::string, std::string>> copies{{path, std::string(kModelFolder) + "/" + fileName(path)}};
    for (const std::string& c : companions) copies.emplace_back(from + "/" + c, std::string(kModelFolder) + "/" + c);
    std::string taken;
    for (const auto& [source, target] : copies)
        if (taken.empty() && fileExists(target) && !sameFileBytes(source, target)) taken = target;
    if (!taken.empty() && !replace) {
        if (canAskUser()) {
            contentBrowser.replacing = path;
            contentBrowser.replacingScale = scale;
            ui.openModal("replace-import");
        } else {
            log(LogLevel::Warn, "Import: %s is another file of that name; nothing was copied or replaced (rename one of them)",
                printableText(taken).c_str());
        }
        return false;
    }
    for (const auto& [source, target] : copies) {
        const std::optional<std::vector<uint8_t>> bytes = readFile(source, kReadLimit, &why);
        if (!bytes || !createDirectories(parentPath(target), &why) ||
            !writeFile(target, bytes->data(), bytes->size(), &why)) {
            log(LogLevel::Warn, "Import: could not copy %s to %s: %s", printableText(source).c_str(),
                printableText(target).c_str(), why.c_str());
            return false;
        }
    }
    inProject = copies.front().second;
    log(LogLevel::Info, "Import: copied %s into the project as %s (%zu file%s)", printableText(path).c_str(),
        inProject.c_str(), copies.size(), copies.size() == 1 ? "" : "s");
    return true;
}

void Editor::drawReplaceImportQuestion() {
    if (contentBrowser.replacing.empty()) return;
    if (!ui.popupOpen("replace-import")) {
        contentBrowser.replacing.clear();  // closed by other means: as Cancel
        return;
    }
    const std::string target = std::string(kModelFolder) + "/" + fileName(contentBrowser.replacing);
    const std::string text = "The project holds another " + target + ". Replace it (and the files it reads) with " +
                             printableText(contentBrowser.replacing) +
                             "? Levels open now keep the model as they read it until they open again.";
    if (!beginQuestion("replace-import", "replace import", "Replace " + target + "?", text)) return;
    const UiRect row = ui.popupRow(30.0f);
    const float w = 90.0f, gap = 8.0f, right = row.x + row.w;
    const UiRect cancelR{right - w, row.y, w, row.h}, replaceR{cancelR.x - gap - w, row.y, w, row.h};
    const bool replace = ui.button(replaceR, "Replace", false, 0);
    const bool cancel = ui.button(cancelR, "Cancel", true, 0) || ui.input->presses(Key::Escape) > 0;
    ui.popupRow(8.0f);
    ui.endPopup();
    if (!replace && !cancel) return;
    const std::string path = std::exchange(contentBrowser.replacing, {});
    const float scale = contentBrowser.replacingScale;
    ui.closePopups();
    if (cancel) {
        log(LogLevel::Info, "Import: %s not imported; %s stays as it was", printableText(path).c_str(), target.c_str());
        return;
    }
    std::string inProject;
    if (projectModelPath(path, scale, inProject, true)) importFile(inProject, scale);
}

void Editor::importFile(const std::string& path, float scale) {
    const std::string ext = extension(path);
    const bool model = ext == "glb" || ext == "gltf";
    const bool sky = ext == "hdr";
    const bool image = ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tga" || ext == "bmp";
    const bool sound = isSoundFile(path);
    if (!model && !sky && !image && !sound) {
        log(LogLevel::Warn, "Import: Velko Engine reads .glb, .gltf, .hdr, .png, .jpg, .tga, .bmp, .wav, .ogg and .flac files");
        return;
    }
    if (const std::string problem = contentFileProblem(path); !problem.empty()) {
        log(LogLevel::Warn, "Import: %s: %s", path.c_str(), problem.c_str());
        return;
    }
    if (model) {
        std::string inProject;
        if (!projectModelPath(path, scale, inProject)) return;
        std::string error;
        Model* m = importGltf(inProject, assets, &error);  // logs "Import: ..." itself on failure
        if (m == nullptr) return;
        if (m->importScale != scale) {
            m->importScale = scale;  // placed at this size from now on, and kept in the level
            log(LogLevel::Info, "Import: %s is placed at scale %g", printableText(m->name).c_str(), static_cast<double>(scale));
        }
        addModelContent(*m);
        contentFolder = m->group;
    } else if (sound) {
        // Named by its path: an audio source that picks it names the file in the level, which
        // loads it again (and packaging ships it).
        if (assets.loadSound(path, path, "Imported/Sounds") != nullptr) log(LogLevel::Info, "Imported the sound %s", path.c_str());
    } else if (sky) {
        if (assets.loadSky(path, "Sky/" + stem(path), "Sky") != nullptr) log(LogLevel::Info, "Imported the sky %s", path.c_str());
    } else if (assets.loadTexture(path, "Imported/" + stem(path), "Imported/Textures", true) != nullptr) {
        log(LogLevel::Info, "Imported the texture %s", path.c_str());
    }
}

std::vector<ThumbnailDraw> boundThumbnailDraws(const std::vector<ThumbnailDraw>& draws, const MeshAsset* box,
                                               size_t budget) {
    if (draws.size() <= budget) return draws;
    struct Reach {
        Vec3 centre, extent;  // world box of the draw
        float radius = 0.0f;
    };
    std::vector<Reach> reach(draws.size());
    for (size_t i = 0; i < draws.size(); ++i) {
        const ThumbnailDraw& d = draws[i];
        if (d.asset == nullptr || d.asset->mesh == nullptr) continue;
        const Vec3 lo = d.asset->mesh->boundsMin, hi = d.asset->mesh->boundsMax;
        const Vec3 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
        const Mat4& m = d.world;
        const Vec4 wc = m * Vec4{c.x, c.y, c.z, 1.0f};
        const auto row = [&m, h](int r) {
            return std::fabs(m[r]) * h.x + std::fabs(m[4 + r]) * h.y + std::fabs(m[8 + r]) * h.z;
        };
        const Vec3 e{row(0), row(1), row(2)};
        reach[i] = {{wc.x, wc.y, wc.z}, e, length(e)};
    }

    // The largest draws are kept (the first of equal ones), in their order.
    std::vector<size_t> order(draws.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return reach[a].radius > reach[b].radius; });
    std::vector<bool> kept(draws.size(), false);
    for (size_t k = 0; k < budget; ++k) kept[order[k]] = true;
    std::vector<ThumbnailDraw> out;
    out.reserve(budget + static_cast<size_t>(kThumbnailStandInGrid) * kThumbnailStandInGrid * kThumbnailStandInGrid);
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < draws.size(); ++i) {
        if (kept[i]) {
            out.push_back(draws[i]);
        } else if (draws[i].asset != nullptr && draws[i].asset->mesh != nullptr) {
            lo = min(lo, reach[i].centre - reach[i].extent);
            hi = max(hi, reach[i].centre + reach[i].extent);
        }
    }
    if (box == nullptr || box->mesh == nullptr || !(lo.x <= hi.x)) return out;

    // The rest as boxes: one per cell of a grid over their bounds, around the draws whose
    // centres fall in it.
    constexpr int g = kThumbnailStandInGrid;
    std::vector<Vec3> cellLo(static_cast<size_t>(g) * g * g, Vec3{1e30f, 1e30f, 1e30f});
    std::vector<Vec3> cellHi(cellLo.size(), Vec3{-1e30f, -1e30f, -1e30f});
    const Vec3 size = hi - lo;
    const auto cellOf = [](float v, float from, float span) {
        if (!(span > 0.0f)) return 0;
        return std::clamp(static_cast<int>((v - from) / span * static_cast<float>(g)), 0, g - 1);
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        if (kept[i] || draws[i].asset == nullptr || draws[i].asset->mesh == nullptr) continue;
        const Vec3 c = reach[i].centre;
        const size_t cell = static_cast<size_t>(cellOf(c.x, lo.x, size.x)) +
                            static_cast<size_t>(g) * (static_cast<size_t>(cellOf(c.y, lo.y, size.y)) +
                                                      static_cast<size_t>(g) * static_cast<size_t>(cellOf(c.z, lo.z, size.z)));
        cellLo[cell] = min(cellLo[cell], c - reach[i].extent);
        cellHi[cell] = max(cellHi[cell], c + reach[i].extent);
    }
    const Vec3 boxLo = box->mesh->boundsMin, boxHi = box->mesh->boundsMax;
    const Vec3 boxSize = max(boxHi - boxLo, Vec3{1e-6f, 1e-6f, 1e-6f});
    for (size_t cell = 0; cell < cellLo.size(); ++cell) {
        if (!(cellLo[cell].x <= cellHi[cell].x)) continue;
        // Flat cells keep a little depth, so that the box is drawn.
        const Vec3 extent = max(cellHi[cell] - cellLo[cell], size * 1e-3f);
        const Vec3 scale{extent.x / boxSize.x, extent.y / boxSize.y, extent.z / boxSize.z};
        const Vec3 centre = (cellLo[cell] + cellHi[cell]) * 0.5f;
        const Vec3 boxCentre = (boxLo + boxHi) * 0.5f;
        const Vec3 offset{centre.x - boxCentre.x * scale.x, centre.y - boxCentre.y * scale.y,
                          centre.z - boxCentre.z * scale.z};
        out.push_back({box, Mat4::compose(offset, Quat{}, scale)});
    }
    return out;
}

void Editor::renderThumbnail(const std::string& key, const std::vector<ThumbnailDraw>& allDraws, Vec3 boundsMin,
                             Vec3 boundsMax) {
    contentBrowser.pendingThumbnails.erase(key);
    // A picture of 128 x 128 shows a few thousand meshes at most: a model of more nodes is
    // drawn as its largest meshes and boxes where the rest are.
    const std::vector<ThumbnailDraw> bounded =
        allDraws.size() > kThumbnailDrawBudget
            ? boundThumbnailDraws(allDraws, assets.meshEntry("Cube"), kThumbnailDrawBudget)
            : std::vector<ThumbnailDraw>();
    const std::vector<ThumbnailDraw>& draws = allDraws.size() > kThumbnailDrawBudget ? bounded : allDraws;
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
    const bool cacheable = !cacheFolder.empty() && thumbnailCacheKey(thumbnailRenderer, kThumbnailRendererSize,
                                                                     kThumbnailRendererSize, inputs, boundsMin,
                                                                     boundsMax, cacheKey);
    std::vector<uint8_t> pixels;
    OwnedFrameTarget target(new FrameTarget());
    if (cacheable && readThumbnailFile(thumbnailCacheFile(cacheFolder, cacheKey), cacheKey, kThumbnailSize,
                                       kThumbnailSize, pixels)) {
        target->create(kThumbnailSize, kThumbnailSize);
        glBindTexture(GL_TEXTURE_2D, target->texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kThumbnailSize, kThumbnailSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    } else if (startThumbnailRenderer()) {
        const ThumbnailView view = thumbnailView(boundsMin, boundsMax);
        thumbnailRenderer.begin(view.camera, view.sun, view.environment);
        for (const ThumbnailInput& input : inputs)
            thumbnailRenderer.submit(input.mesh, input.world, input.material, false, 0, nullptr);
        thumbnailRenderer.end(1.0f / 60.0f);
        target->create(kThumbnailSize, kThumbnailSize);
        // Drawn, not blitted: a scaled blit makes the driver JIT-compile its blit shader on the
        // first thumbnail of every run (30-70 ms).
        thumbnailRenderer.drawImageScaled(target->framebuffer, kThumbnailSize, kThumbnailSize);
        // A picture drawn without one of its programs is never kept.
        if (cacheable && shaderFailure().empty()) {
            pixels.resize(static_cast<std::size_t>(kThumbnailSize) * kThumbnailSize * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            glReadPixels(0, 0, kThumbnailSize, kThumbnailSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // A cache that cannot be written costs only this render again in the next run.
            (void)storeThumbnailFile(cacheFolder, cacheKey, kThumbnailSize, kThumbnailSize, pixels);
        }
    } else {
        return;  // no renderer: the browser shows the entry without a picture
    }
    uiRenderer.textureChanged(target->texture);  // a texture name may come back with new pixels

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
    // Each mesh once, however many nodes use it: its picture is the mesh alone. Past the
    // first few, a model's meshes wait until the browser shows them.
    std::unordered_set<const MeshAsset*> done;
    for (const ThumbnailDraw& draw : draws) {
        if (draw.asset == nullptr || draw.asset->mesh == nullptr || !done.insert(draw.asset).second) continue;
        if (done.size() > kModelMeshThumbnailsAtOnce) {
            contentBrowser.pendingThumbnails[draw.asset->name] = draw.asset;
            continue;
        }
        renderThumbnail(draw.asset->name, {{draw.asset, Mat4::identity()}}, draw.asset->mesh->boundsMin,
                        draw.asset->mesh->boundsMax);
    }
}

void Editor::renderPendingThumbnail(const std::string& key) {
    const auto found = contentBrowser.pendingThumbnails.find(key);
    if (found == contentBrowser.pendingThumbnails.end()) return;
    if (contentBrowser.pendingFrame != ui.frame) {
        contentBrowser.pendingFrame = ui.frame;
        contentBrowser.pendingRendered = 0;
    }
    if (contentBrowser.pendingRendered >= kPendingThumbnailsPerFrame) return;
    ++contentBrowser.pendingRendered;
    const MeshAsset* asset = found->second;
    if (asset->mesh == nullptr) {
        contentBrowser.pendingThumbnails.erase(found);
        return;
    }
    renderThumbnail(key, {{asset, Mat4::identity()}}, asset->mesh->boundsMin, asset->mesh->boundsMax);
}

bool Editor::startThumbnailRenderer() {
    if (contentBrowser.thumbnailRendererFailed) return false;
    // A renderer with a final image is initialised already (a test may size its own).
    if (thumbnailRenderer.finalImage() != 0) return true;
    if (thumbnailRenderer.init(kThumbnailRendererSize, kThumbnailRendererSize)) return true;
    contentBrowser.thumbnailRendererFailed = true;
    log(LogLevel::Error, "Editor: could not start the thumbnail renderer");
    return false;
}

bool Editor::renderThumbnails() {
    thumbnails.clear();
    contentBrowser.pendingThumbnails.clear();
    // Before each picture: a display gone or a program that could not be built ends the run,
    // which then need not wait for the remaining pictures.
    const auto goOn = [this] { return shaderFailure().empty() && !displayGone(); };
    for (const auto& mesh : assets.meshes) {
        // A model's meshes come with their model, below.
        if (mesh->mesh == nullptr || !mesh->modelFile.empty()) continue;
        if (!goOn()) return false;
        renderThumbnail(mesh->name, {{mesh.get(), Mat4::identity()}}, mesh->mesh->boundsMin, mesh->mesh->boundsMax);
    }
    for (const auto& model : assets.models) {
        if (!goOn()) return false;
        addModelContent(*model);
    }
    // A model's mesh that no node draws waits for the browser too.
    std::set<std::string> rendered;
    for (const Thumbnail& t : thumbnails) rendered.insert(t.key);
    for (const auto& mesh : assets.meshes) {
        if (mesh->mesh != nullptr && !mesh->modelFile.empty() && rendered.count(mesh->name) == 0) {
            contentBrowser.pendingThumbnails.emplace(mesh->name, mesh.get());
        }
    }
    log(LogLevel::Info, "Content: %zu thumbnails rendered", thumbnails.size());
    return goOn();
}

Texture* Editor::textureThumbnail(const std::string& key, const Texture& texture) {
    if (auto found = texturePreviews.find(key); found != texturePreviews.end()) return found->second.get();
    if (texture.preview.empty() || texture.previewWidth <= 0 || texture.previewHeight <= 0) return nullptr;
    auto preview = std::make_unique<Texture>();
    if (!preview->create(texture.previewWidth, texture.previewHeight, texture.preview.data(), false, false)) return nullptr;
    Texture* made = preview.get();
    uiRenderer.textureChanged(made->id);
    texturePreviews.emplace(key, std::move(preview));
    return made;
}

}  // namespace velko
