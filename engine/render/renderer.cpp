/*
 * Collects a frame's camera, draws, lights and particles, then runs the render passes over them in
 * a fixed order. begin empties the lists, submit and the add calls fill them, and end chooses the
 * scene's size, culls, draws the passes and hands the image from one to the next. finishFrame
 * closes the frame by turning this frame's matrices into the previous ones, from which the next
 * frame derives motion. Skinned poses keep a similar history of their own in uploadSkinning.
 * Renderer is the outer face: it owns a RendererCore, forwards calls to it and exposes some of its
 * fields by reference.
 */
#include "engine/render/renderer_internal.h"

// Sections: construction, frame inputs, culling and LOD, skinning upload, the frame,
// read-back.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/core/jobs.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velko {

namespace {


// Radical inverse of i in the given base (Halton sequence).
float radicalInverse(uint32_t i, uint32_t base) {
    // Mirrors the digits of i behind the point. For i = 6 in base 2 (110) the digits 0, 1, 1 add
    // 0, 0.25 and 0.125, giving 0.375; i = 5 in base 3 (12) gives 2/3 + 1/9. Zero gives 0, and
    // every result is below 1.
    float f = 1.0f, r = 0.0f;
    while (i > 0) {
        f /= static_cast<float>(base);
        r += f * static_cast<float>(i % base);
        i /= base;
    }
    return r;
}

// The scale a matrix applies along one of its local axes, since a column is where that axis ends
// up.
float columnLength(const Mat4& m, int c) {
    return length(Vec3{m.at(0, c), m.at(1, c), m.at(2, c)});
}

// A model matrix whose upper 3x3 has a negative determinant turns the mesh inside out.
bool mirrors(const Mat4& m) {
    const Vec3 x{m.at(0, 0), m.at(1, 0), m.at(2, 0)};
    const Vec3 y{m.at(0, 1), m.at(1, 1), m.at(2, 1)};
    const Vec3 z{m.at(0, 2), m.at(1, 2), m.at(2, 2)};
    // The triple product of the columns is the determinant. A scale of (-1, 1, 1) gives -1 and
    // counts as mirrored; two negative axes cancel out.
    return dot(cross(x, y), z) < 0.0f;
}

// A mesh without skin vertex data, or an empty joint list, is drawn as a rigid one.
bool isSkinned(const Mesh* mesh, const std::vector<Mat4>* skin) {
    return skin != nullptr && !skin->empty() && mesh != nullptr && mesh->skinVbo != 0;
}

// A sphere (world space) that holds a skinned mesh wherever its joints put it: each vertex is
// a blend, by weights that sum to 1, of its stored place under each joint's skinning matrix,
// so it lies within the sphere around the stored bounds carried by every joint. False when a
// matrix is not finite.
bool skinnedSphere(const Mat4& model, const std::vector<Mat4>& skin, Vec3 localCenter, float halfLength, Vec3& center,
                   float& radius) {
    // Collects the joint spheres' centres in a box and keeps the largest of their radii. No centre
    // is farther from the box's middle than half its diagonal, so that half plus the largest
    // radius holds them all: centres (0, 0, 0) and (6, 8, 0) with radii 2 and 1 give centre (3, 4,
    // 0) and radius 5 + 2 = 7.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    float largest = 0.0f;
    for (const Mat4& joint : skin) {
        const Mat4 m = model * joint;
        const Vec4 c = m * toVec4(localCenter, 1.0f);
        const Vec3 p = xyz(c) / c.w;
        const float r = halfLength * std::max({columnLength(m, 0), columnLength(m, 1), columnLength(m, 2)});
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(r)) return false;
        lo = min(lo, p);
        hi = max(hi, p);
        largest = std::max(largest, r);
    }
    center = (lo + hi) * 0.5f;
    radius = length(hi - lo) * 0.5f + largest;
    return true;
}

}  // namespace

Vec2 haltonJitter(uint32_t frameIndex, int width, int height, uint32_t phases) {
    // The sequence starts at 1 because index 0 gives 0 in both bases, the corner of the pixel. The
    // offset is in clip units, where a pixel is 2 / width wide, so it stays within half a pixel of
    // the centre. Index 1 gives 0.5 and 1/3: no shift across, and a sixth of a pixel down the y
    // axis.
    const uint32_t i = frameIndex % std::max(phases, 1u) + 1u;
    return Vec2{(radicalInverse(i, 2) - 0.5f) * 2.0f / static_cast<float>(width),
                (radicalInverse(i, 3) - 0.5f) * 2.0f / static_cast<float>(height)};
}

// Each output pixel gets scale squared as many samples a frame, so the sequence grows by the
// inverse: 8 phases at full size, 32 at 0.5, and 128 at 0.25 and below. The negated comparison
// also sends a NaN to 8.
uint32_t jitterPhases(float scale) {
    if (!(scale < 1.0f)) return 8;
    return static_cast<uint32_t>(std::min(std::ceil(8.0f / (scale * scale)), 128.0f));
}

// Rounds to the nearest pixel, halves upwards: 1281 at 0.5 gives 641. Never below 1, so a tiny
// view still has a target to draw into.
int scaledExtent(int extent, float scale) {
    if (!(scale < 1.0f)) return extent;
    return std::clamp(static_cast<int>(std::lround(static_cast<float>(extent) * scale)), 1, std::max(extent, 1));
}

// --- Construction --------------------------------------------------------------------------

RendererCore::RendererCore() : settings(RendererSettings::forQuality(Quality::High)) {}

// --- Frame inputs ----------------------------------------------------------------------------

void RendererCore::begin(const Camera& cam, const Sun& s, const Environment& env) {
    // Starts the lists of inputs afresh but leaves the history alone: the previous matrices, poses
    // and validity flags carry over from the last frame. Anything submitted before this call is
    // lost.
    camera = cam;
    sun = normalizedSun(s);
    environment = env;
    draws.clear();
    lights.clear();
    reflectionCaptures.clear();
    particleInstances.clear();
    particleBatches.clear();
    giVolumeSet = false;
    stats = FrameStats{};
}

void RendererCore::submit(const Mesh* mesh, const Mat4& model, const Material& material, bool selected,
                      uint64_t objectId, const std::vector<Mat4>* skin, const std::vector<float>* morphWeights) {
    // Records one draw with its world bounds. The mesh, skin and morph weights are kept as
    // pointers, so they must stay alive and unchanged until end has run.
    DrawRecord& d = draws.emplace_back();
    d.mesh = mesh;
    d.model = model;
    d.prevModel = model;
    // Motion needs an id to find the object's last matrix by. Without an id, or in an object's
    // first frame, the previous matrix equals the current one and the draw counts as not moving.
    if (objectId != 0) {
        if (const Mat4* previous = prevModels.find(objectId)) d.prevModel = *previous;
        currentModels.record(objectId, model);
        if (std::memcmp(d.prevModel.m, model.m, sizeof(model.m)) != 0) movingObjects.insert(objectId);
    }
    d.material = material;
    d.selected = selected;

    bool skinned = isSkinned(mesh, skin);
    Vec3 localCenter, half;
    if (mesh != nullptr) {
        localCenter = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
        half = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
    }
    Vec4 c = model * toVec4(localCenter, 1.0f);
    d.center = xyz(c) / c.w;
    d.scale = std::max({columnLength(model, 0), columnLength(model, 1), columnLength(model, 2)});
    float reach = 0.0f;  // how far a morphed mesh's vertices move from its bounds
    if (mesh != nullptr && mesh->morphed()) {
        // The caller's weights replace the mesh's own. Their sizes may differ, and a weight
        // without a matching target is ignored. Signs are dropped, as a target can push either
        // way: weights 0.5 and -1 with reaches 0.2 and 0.1 add up to 0.2.
        const std::vector<float>& w = morphWeights != nullptr ? *morphWeights : mesh->morph.weights;
        for (size_t t = 0; t < mesh->morph.reach.size() && t < w.size(); ++t)
            if (std::isfinite(w[t])) reach += std::fabs(w[t]) * mesh->morph.reach[t];
    }
    // The largest axis scale is applied to the whole sphere, so uneven scales can't shrink it too
    // far. A skinned mesh gets room for its pose: half length 1 at scale 2 gives 3.2 in place of
    // 2.
    d.radius = (length(half) + reach) * d.scale * (skinned ? 1.6f : 1.0f);
    // A rig may draw its mesh far from where it is stored (a skeleton scaled 0.01 over a mesh
    // in centimetres): when the joints' sphere is not inside the stored one, it takes its place.
    Vec3 posedCenter;
    float posedRadius = 0.0f;
    // One sphere lies inside another when the distance between centres plus its radius is no more
    // than the other's radius. A joint sphere of radius 1 set 0.5 away fits in a stored one of
    // 1.6, which then stays.
    if (skinned && skinnedSphere(model, *skin, localCenter, length(half) + reach, posedCenter, posedRadius) &&
        distance(posedCenter, d.center) + posedRadius > d.radius) {
        d.center = posedCenter;
        d.radius = posedRadius;
    }
    d.mirrored = mirrors(model);
    d.viewDepth = 0.0f;
    d.visible = true;
    d.objectId = objectId;
    d.lod = 0;
    d.skin = skinned ? skin : nullptr;
    d.jointRow = 0;
    d.morphWeights = mesh != nullptr && mesh->morphed() ? morphWeights : nullptr;
    d.morphArray = 0;
}

void RendererCore::addLight(const Light& light) {
    // Lights past kMaxLights are dropped without a message, so the order of the calls decides
    // which ones are kept.
    if (lights.size() < kMaxLights) lights.push_back(light);
}

void RendererCore::addReflectionCapture(const ReflectionProbe& probe) { reflectionCaptures.push_back(probe); }

void RendererCore::setGIVolume(const GIVolume& volume) {
    // The first volume of a frame wins; later ones are ignored until begin clears the flag.
    if (giVolumeSet) return;
    giVolume = volume;
    giVolumeSet = true;
}

void RendererCore::submitParticles(const ParticleBatch& batch, const ParticleInstance* instances, uint64_t count) {
    if (instances == nullptr || count == 0) return;
    ParticleBatchEntry& e = particleBatches.emplace_back();
    e.batch = batch;
    // The batch remembers an index, not a pointer, because the shared array may move as later
    // batches are added. The instances are copied, so the caller's array may go after the call.
    e.first = particleInstances.size();
    e.count = count;
    e.meanDepth = 0.0f;
    particleInstances.insert(particleInstances.end(), instances, instances + count);
}

// --- Culling and LOD -------------------------------------------------------------------------

void RendererCore::cullAndSelectLods() {
    // The job reads the frame's inputs through one reference: with the renderer's, the
    // closure stays two pointers, inside std::function's own storage, so the frame does
    // not allocate it.
    struct Inputs {
        Vec3 forward;
        float pixelsPerUnit;
        Frustum frustum;
    };
    // pixelsPerUnit is how many scene pixels one unit covers at distance 1: a height of 1080 and a
    // 90 degree view give 540. It uses the scaled scene height, so chooseSceneSize must have run,
    // and a smaller scene picks coarser levels.
    const Inputs in{normalize(camera.target - camera.position),
                    static_cast<float>(sceneView.height) / (2.0f * std::tan(camera.fovY * 0.5f)),
                    Frustum::fromMatrix(viewProjFlat)};
    auto body = [this, &in](size_t begin, size_t end) {
        const Vec3& forward = in.forward;
        const float pixelsPerUnit = in.pixelsPerUnit;
        const Frustum& frustum = in.frustum;
        for (size_t i = begin; i < end; ++i) {
            DrawRecord& d = draws[i];
            Vec3 toCenter = d.center - camera.position;
            d.viewDepth = dot(toCenter, forward);
            d.lod = 0;
            size_t levels = d.mesh != nullptr ? d.mesh->lods.size() : 0;
            if (levels > 0) {
                // Turns the error allowed in pixels into world units at the nearest point of the
                // bounding sphere. With lodError 1, 540 pixels per unit and a distance of 54 that
                // is 0.1 unit. The near plane is the floor when the camera is inside the sphere.
                float allowed = settings.lodError *
                                std::max(camera.nearPlane, length(toCenter) - d.radius) / pixelsPerUnit;
                // Tries the coarsest level first and takes the first that fits. Level k is lods[k
                // - 1], and 0 stays for the full mesh when none does.
                for (size_t k = levels; k >= 1; --k) {
                    if (d.mesh->lods[k - 1].error * d.scale <= allowed) {
                        d.lod = static_cast<int>(k);
                        break;
                    }
                }
            }
            for (const Vec4& p : frustum.planes) {
                // A draw is dropped only when its whole sphere lies behind one plane. The flag is
                // all that changes here: shadows and captures still need the record, and end
                // removes it after them.
                if (p.x * d.center.x + p.y * d.center.y + p.z * d.center.z + p.w < -d.radius) {
                    d.visible = false;
                    break;
                }
            }
        }
    };
    // Two pointers fit std::function's own storage (16 bytes in libstdc++ and libc++).
    static_assert(sizeof(body) <= 2 * sizeof(void*), "the culling job would be allocated every frame");
    // Each index writes only its own record, so the ranges need no lock. The shared count is taken
    // afterwards, on the calling thread.
    Jobs::instance().parallelFor(draws.size(), 256, body);
    for (const DrawRecord& d : draws)
        if (!d.visible) ++stats.culledDraws;
}

// --- Render scale ----------------------------------------------------------------------------

float RendererCore::clampedScale(float requested) {
    // Zero, a negative number and NaN all mean full size.
    const float scale = requested > 0.0f ? std::clamp(requested, kMinRenderScale, 1.0f) : 1.0f;
    // A scene a few pixels across has nothing for the temporal pass to resolve: 16 pixels on
    // the shorter side at least.
    const int shorter = std::max(std::min(width, height), 1);
    // A 64 x 32 view may not go below 0.5; one with a side of 16 pixels or less stays at full
    // size.
    const float lowest = std::min(16.0f / static_cast<float>(shorter), 1.0f);
    if (scale >= lowest) return scale;
    // The message appears once for a request at a given size, not every frame.
    if (requested != mScaleNoted || width != mScaleNotedWidth || height != mScaleNotedHeight) {
        mScaleNoted = requested;
        mScaleNotedWidth = width;
        mScaleNotedHeight = height;
        log(LogLevel::Info, "Render scale %.2f would draw the %d x %d view at %d x %d, under 16 pixels: %.2f instead",
            static_cast<double>(scale), width, height, scaledExtent(width, scale), scaledExtent(height, scale),
            static_cast<double>(lowest));
    }
    return lowest;
}

float RendererCore::sceneTargetScale() {
    // With a frame target the scale can change every frame, so the targets are sized for 1 and the
    // scene is drawn into a corner of them. A fixed scale gets targets of its own size.
    return viewOptions.frameTargetMs > 0.0f ? 1.0f : clampedScale(viewOptions.renderScale);
}

// Must run before uploadSkinning replaces the previous poses. A skinned draw without an id has no
// pose to compare with, so it counts as moving, as does one whose joint count changed. Comparison
// is by bytes: the smallest change in a matrix ends stillness.
bool RendererCore::sceneStill() const {
    if (cameraMoved()) return false;
    for (const DrawRecord& d : draws) {
        if (std::memcmp(d.prevModel.m, d.model.m, sizeof(d.model.m)) != 0) return false;
        if (d.skin == nullptr) continue;
        const auto it = prevJoints.find(d.objectId);
        if (d.objectId == 0 || it == prevJoints.end() || it->second.matrices.size() != d.skin->size() ||
            std::memcmp(it->second.matrices.data(), d.skin->data(), d.skin->size() * sizeof(Mat4)) != 0)
            return false;
    }
    return true;
}

CornerUV cornerUV(int partWidth, int partHeight, int wholeWidth, int wholeHeight) {
    const auto share = [](int part, int whole) { return static_cast<float>(part) / static_cast<float>(std::max(whole, 1)); };
    // The centre of the last texel that belongs to the part, so that filtered reads clamped to it
    // never mix in texels beyond. For 640 of 1280 the share is 0.5 and the last centre 639.5 /
    // 1280. When the part fills the whole, 2 lies above any coordinate and so clamps nothing.
    const auto lastCentre = [](int part, int whole) {
        return part < whole ? (static_cast<float>(part) - 0.5f) / static_cast<float>(whole) : 2.0f;
    };
    return {Vec2{share(partWidth, wholeWidth), share(partHeight, wholeHeight)},
            Vec2{lastCentre(partWidth, wholeWidth), lastCentre(partHeight, wholeHeight)}};
}

SceneView makeSceneView(int width, int height, int targetWidth, int targetHeight, float scale, uint32_t frameIndex) {
    SceneView v;
    v.outputWidth = width;
    v.outputHeight = height;
    v.targetWidth = targetWidth;
    v.targetHeight = targetHeight;
    v.width = std::min(scaledExtent(width, scale), targetWidth);
    v.height = std::min(scaledExtent(height, scale), targetHeight);
    v.scale = scale;
    v.belowFullSize = v.width != width || v.height != height;
    // Being below full size and being in a corner are separate: 1280 x 720 at 0.5 draws 640 x 360
    // either way, but fills targets of 640 x 360 and takes a corner of targets of 1280 x 720.
    v.inCorner = v.width != targetWidth || v.height != targetHeight;
    const CornerUV corner = cornerUV(v.width, v.height, targetWidth, targetHeight);
    v.uv = corner.share;
    v.uvMax = corner.lastCentre;
    if (v.belowFullSize) {
        v.mapFootprint = kJitteredMapFootprint;
        v.jitterPhases = jitterPhases(scale);
        v.halfRateLighting = true;
        // Even frames relight the GI and odd frames redraw moved shadow faces, so the two costs
        // don't fall on the same frame.
        v.relightsGI = (frameIndex & 1u) == 0;
        v.redrawsMovedShadowFaces = (frameIndex & 1u) != 0;
    }
    return v;
}

void RendererCore::chooseSceneSize(float dt) {
    float scale = sceneTargetScale();
    if (viewOptions.frameTargetMs > 0.0f) {
        // The controller starts again whenever its target or floor changes (the floor also
        // with the output size).
        const float floor = clampedScale(viewOptions.dynamicMinScale);
        // Exact comparison is right here, since both sides hold values that were passed on
        // unchanged; any difference is a new setting.
        if (dynamicResolution.targetMs() != viewOptions.frameTargetMs || dynamicResolution.minScale() != floor)
            dynamicResolution.reset(viewOptions.frameTargetMs, floor);
        scale = dynamicResolution.update(dt * 1000.0f, sceneStill());
    }
    sceneView = makeSceneView(width, height, targets.sceneWidth, targets.sceneHeight, scale, frameIndex);
    // Counts full-size frames in a row up to the settle limit, and a single reduced frame sets it
    // back to 0. dynamicResolutionSettling reads it to hold on until the history has been rebuilt
    // at full size.
    fullSizeFrames = sceneView.belowFullSize ? 0 : std::min(fullSizeFrames + 1, kHistorySettleFrames);
}

bool RendererCore::dynamicResolutionSettling() const {
    return viewOptions.frameTargetMs > 0.0f && (sceneView.belowFullSize || fullSizeFrames < kHistorySettleFrames);
}

// Tells a caller that waits for a finished image whether another frame would still change it.
// Thumbnails skip these captures and never wait.
bool RendererCore::capturesPending() const {
    if (thumbnail) return false;
    if (dynamicResolutionSettling()) return true;
    // The GI volume waits two frames, then captures its probes: all at once for a new layout,
    // giProbesPerFrame a frame once the volume is ready and the scene under it changed.
    if (giVolumeSet && settings.gi && (gi.warmUp < 2 || gi.capturePending)) return true;
    if (reflectionCaptures.empty()) return false;  // the assignments are an older frame's
    for (const int slot : mProbeAssigned) {
        if (slot < 0) continue;
        const ProbeSlot& s = probes.probeSlots[static_cast<size_t>(slot)];
        // The same two conditions by which planProbeRenders picks a cube: not drawn yet, or drawn
        // under another light.
        if (!s.valid || s.stateKey != probes.probeStateKey) return true;
    }
    return false;
}

// Sets the size uniforms together with the sampler, so a pass that reads several targets writes
// the same values again with each. uSceneTexel is a texel of the whole target, not of the part in
// use, because texture coordinates run over the whole.
void RendererCore::bindSceneTarget(Shader& program, const char* sampler, int textureUnit, GLuint texture) {
    bindTexture2D(textureUnit, texture);
    program.setInt(sampler, textureUnit);
    const SceneView& v = sceneView;
    program.setVec2("uSceneUV", v.uv);
    program.setVec2("uSceneMax", v.uvMax);
    program.setVec2("uSceneSize", Vec2{static_cast<float>(v.width), static_cast<float>(v.height)});
    program.setVec2("uSceneTexel", Vec2{1.0f / static_cast<float>(std::max(v.targetWidth, 1)),
                                        1.0f / static_cast<float>(std::max(v.targetHeight, 1))});
    program.setVec2("uSceneTargetSize", Vec2{static_cast<float>(v.targetWidth), static_cast<float>(v.targetHeight)});
}

// --- Skinning upload -------------------------------------------------------------------------

void RendererCore::uploadSkinning() {
    int skinned = 0;
    size_t maxJoints = 1;
    for (const DrawRecord& d : draws) {
        if (d.skin == nullptr) continue;
        ++skinned;
        maxJoints = std::max(maxJoints, d.skin->size());
    }
    if (skinned == 0) return;

    // A matrix takes four RGBA texels, and each skinned draw takes two rows, its current pose
    // above its previous one in row order. Three draws with up to 60 joints need 240 x 6 texels.
    int needWidth = static_cast<int>(4 * maxJoints);
    int needHeight = 2 * skinned;
    if (jointTexture == 0 || jointTextureWidth < needWidth || jointTextureHeight < needHeight) {
        if (jointTexture != 0) glDeleteTextures(1, &jointTexture);
        // Neither side ever shrinks, so draws that come and go don't make the texture anew each
        // time.
        jointTextureWidth = std::max(needWidth, jointTextureWidth);
        jointTextureHeight = std::max(needHeight, jointTextureHeight);
        glGenTextures(1, &jointTexture);
        glBindTexture(GL_TEXTURE_2D, jointTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, jointTextureWidth, jointTextureHeight, 0, GL_RGBA,
                     GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    const size_t rowFloats = static_cast<size_t>(jointTextureWidth) * 4;
    // Rows are as wide as the texture, not as the widest skin, to match the upload below; unused
    // texels are 0.
    mJointUpload.assign(rowFloats * static_cast<size_t>(needHeight), 0.0f);
    const uint32_t stamp = frameIndex + 1;  // never the 0 of a fresh entry

    int j = 0;
    for (DrawRecord& d : draws) {
        if (d.skin == nullptr) continue;
        const std::vector<Mat4>& current = *d.skin;
        d.jointRow = 2 * j;
        const std::vector<Mat4>* previous = &current;
        if (d.objectId != 0) {
            auto it = prevJoints.find(d.objectId);
            // A skin whose joint count changed can't be matched joint by joint, so it is treated
            // as still for this frame.
            if (it != prevJoints.end() && it->second.matrices.size() == current.size())
                previous = &it->second.matrices;
        }
        float* row0 = mJointUpload.data() + rowFloats * static_cast<size_t>(2 * j);
        float* row1 = row0 + rowFloats;
        for (size_t k = 0; k < current.size(); ++k) {
            std::memcpy(row0 + 16 * k, current[k].m, sizeof(float) * 16);
            std::memcpy(row1 + 16 * k, (*previous)[k].m, sizeof(float) * 16);
        }
        d.poseStill = previous == &current ||
                      std::memcmp(previous->data(), current.data(), current.size() * sizeof(Mat4)) == 0;
        if (d.objectId != 0 && !current.empty()) {
            // The new pose goes into the second map while `previous` may still point into the
            // first, so nothing being read is overwritten.
            JointHistory& h = mNextJoints[d.objectId];
            h.matrices.assign(current.begin(), current.end());
            h.frame = stamp;
        }
        ++j;
    }
    // Entries without this frame's stamp belong to objects no longer drawn, or are left from
    // before the last swap. Once they are gone, the swap makes this frame's poses the previous
    // ones, and the entries swapped out lend their storage to the next frame.
    std::erase_if(mNextJoints, [stamp](const auto& entry) { return entry.second.frame != stamp; });
    prevJoints.swap(mNextJoints);

    glBindTexture(GL_TEXTURE_2D, jointTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, jointTextureWidth, needHeight, GL_RGBA, GL_FLOAT,
                    mJointUpload.data());
    glActiveTexture(GL_TEXTURE0 + unit::kJoints);
    glBindTexture(GL_TEXTURE_2D, jointTexture);
    glActiveTexture(GL_TEXTURE0);
}

// --- The frame -------------------------------------------------------------------------------

void RendererCore::end(float dt, bool picture) {
    // Leaves before finishFrame, so neither the frame index nor the history moves on.
    if (!targetsComplete) return;  // nothing to draw into (logged when the targets were made)
    timer.beginFrame();
    motionLayer = 0;
    bloomInLayer = false;
    bloomFirstLevelMade = false;
    // Only the temporal AA pass resolves the sub-pixel jitter: without it a still scene must
    // render the same image every frame, so the projection is jittered only when it runs.
    const bool taaActive = settings.taa && !thumbnail;

    view = cameraView(camera);
    proj = cameraProjection(camera, static_cast<float>(width) / static_cast<float>(std::max(height, 1)));
    viewProjFlat = proj * view;
    // Without a valid history there is nothing to compare with, and equal matrices make the
    // camera's motion zero.
    if (!historyValid) prevViewProjFlat = viewProjFlat;
    // Has to come before the jitter and the culling, which both work in the scene's scaled pixels.
    chooseSceneSize(dt);
    stats.renderScale = sceneView.scale;
    // The jitter moves the scene's own pixels; below full size over more phases, so that every
    // output pixel sees samples near its centre.
    jitter = Vec2{};
    // Culling and the stored previous matrix use the projection without this offset, so it never
    // counts as camera motion.
    if (taaActive) jitter = haltonJitter(frameIndex, sceneView.width, sceneView.height, sceneView.jitterPhases);
    viewProj = jitteredProjection(viewProjFlat, jitter);

    cullAndSelectLods();

    timer.begin("Atmosphere");
    renderAtmosphere();
    timer.begin("Environment");
    renderEnvironment();
    timer.end();

    // Poses and morphed vertices are prepared once, ahead of the shadow passes, which are the
    // first to draw the meshes.
    uploadSkinning();
    blendMorphTargets();
    fitCascades();
    timer.begin("Shadows");
    renderShadows();
    timer.begin("Local Shadows");
    renderLocalShadows();
    // Probes and the GI volume see every draw, visible or not.
    timer.begin("Probe Capture");
    captureProbes();
    timer.begin("Global Illumination");
    renderGlobalIllumination();
    timer.end();

    // Only the visible draws go on from here, in submission order.
    draws.erase(std::remove_if(draws.begin(), draws.end(), [](const DrawRecord& d) { return !d.visible; }),
                draws.end());
    buildClusters(view);

    timer.begin("G-Buffer");
    renderGBuffer();
    if (settings.ao && settings.aoSamples > 0 && !thumbnail) {
        timer.begin("Ambient Occlusion");
        renderAmbientOcclusion();
    }
    timer.begin("Lighting");
    renderLighting();
    timer.end();
    if (reflectionsEnabled()) {
        timer.begin("Reflections");
        renderReflections();
        timer.end();
    }
    timer.begin("Forward");
    renderForward();
    timer.end();
    if (volumetricFogEnabled()) {
        timer.begin("Volumetric Fog");
        renderVolumetricFog();
        timer.end();
    } else {
        // After a pause the old fog would be blended into a changed scene, so it starts over when
        // the fog comes back.
        fog.historyValid = false;
    }
    const bool surfaceView = viewMode == static_cast<int>(ViewMode::Lit) ||
                             viewMode == static_cast<int>(ViewMode::Unlit) ||
                             viewMode == static_cast<int>(ViewMode::LightingOnly) ||
                             viewMode == static_cast<int>(ViewMode::ShadowCascades);
    if (!particleBatches.empty() && surfaceView) {
        timer.begin("Particles");
        renderParticles();
        timer.end();
    }

    // The image to post-process: the temporal AA history when that pass ran (it resolves the
    // jitter, and a scene below the output size up to it), else the scene image; the grid
    // (below the output size), depth of field and motion blur each hand on a new one.
    GLuint image = targets.sceneColor;
    if (taaActive) {
        timer.begin("Temporal AA");
        renderTemporalAA();
        timer.end();
        image = targets.history[taa.historyIndex];
    } else if (sceneView.belowFullSize) {
        timer.begin("Upscale");
        // No temporal blend is wanted here, but the result still lands in the history image, which
        // the next line reads.
        renderTemporalAA(false);
        timer.end();
        image = targets.history[taa.historyIndex];
    } else {
        // The history image wasn't written this frame, so reflections and motion blur must not
        // read it as the last one.
        historyValid = false;
    }
    if (showGrid && sceneView.belowFullSize) {
        timer.begin("Grid");
        image = renderGridOverImage(image);
        timer.end();
    }
    // A settling frame stops here: what follows keeps nothing for the next frame, except eye
    // adaptation, which moves nothing with a zero step once it has a value.
    if (!picture && (!environment.autoExposure || thumbnail || (adaptValid && !(dt > 0.0f)))) {
        // Even a frame without a picture closes properly, so matrices and the frame index advance
        // for the next one.
        finishFrame();
        return;
    }
    const bool cameraEffects = !thumbnail && (viewMode == static_cast<int>(ViewMode::Lit) ||
                                              viewMode == static_cast<int>(ViewMode::LightingOnly));
    if (cameraEffects && environment.dof && settings.dofTaps > 0) {
        timer.begin("Depth of Field");
        image = renderDepthOfField(image);
        timer.end();
    }
    if (cameraEffects && environment.motionBlur > 0.0f && settings.motionBlurSamples > 0 && historyValid) {
        // Left out where it would hand the image back unchanged: no pixel in view moves.
        const PixelRect shaded = motionBlurRect();
        if (!shaded.empty()) {
            timer.begin("Motion Blur");
            image = renderMotionBlur(image, shaded);
            timer.end();
        }
    }
    if (bloomEnabled()) {
        timer.begin("Bloom");
        renderBloom(image);
        timer.end();
    }
    if (environment.autoExposure && !thumbnail) {
        timer.begin("Eye Adaptation");
        renderEyeAdaptation(image, dt);
        timer.end();
    } else {
        // When adaptation is turned on again it starts from a fresh value, not from one of an
        // older scene.
        adaptValid = false;
    }

    timer.begin("Post");
    renderPost(image);
    timer.end();

    if (present) showFinalImage();
    finishFrame();
}

void RendererCore::showFinalImage() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.ldrFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination have the same size, so this is a plain copy and the filter has no
    // effect.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::finishFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    timer.endFrame();

    // The order matters: the matrices recorded by submit become the previous set before the
    // emptied one takes the next frame's, and frameIndex rises last, after all who derive stamps
    // or phases from it.
    prevViewProjFlat = viewProjFlat;
    currentModels.seal();
    prevModels.swap(currentModels);
    currentModels.clear();
    ++frameIndex;
}

// --- Read-back -------------------------------------------------------------------------------

std::vector<uint8_t> RendererCore::readPixels(GLuint framebuffer) {
    const size_t w = static_cast<size_t>(std::max(width, 0));
    const size_t h = static_cast<size_t>(std::max(height, 0));
    std::vector<uint8_t> rgba(w * h * 4);
    std::vector<uint8_t> rgb(w * h * 3);
    // Without an output target the result is black at full size; an empty view gives an empty
    // vector.
    if (rgb.empty() || targets.ldrFbo == 0) return rgb;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (size_t r = 0; r < h; ++r) {
        // GL delivers the bottom row first and the result starts at the top: at a height of 720,
        // output row 0 comes from source row 719. Alpha is dropped on the way.
        const uint8_t* src = rgba.data() + (h - 1 - r) * w * 4;
        uint8_t* dst = rgb.data() + r * w * 3;
        for (size_t x = 0; x < w; ++x) {
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    return rgb;
}

void RendererCore::drawImageScaled(GLuint framebuffer, int w, int h) {
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    // The luminance program's copy mode: a lod-0 tap, so the magnification filter decides.
    Shader& copy = luminanceProgram;
    copy.use();
    bindTexture2D(unit::kLuminanceInput, targets.ldrColor);
    // The filter belongs to the texture, not to the draw, so it is put back to nearest afterwards
    // for everyone else who reads the image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    copy.setInt("uHdr", unit::kLuminanceInput);
    copy.setInt("uDownsample", 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
}

}  // namespace velko

// --- The public face ---------------------------------------------------------------------

namespace velko {

// The public fields are references into the core, so writing one changes the core at once. Members
// are built in the order of their declaration, so mCore must be declared ahead of them.
Renderer::Renderer()
    : mCore(std::make_unique<RendererCore>()),
      settings(mCore->settings),
      viewOptions(mCore->viewOptions),
      timer(mCore->timer),
      width(mCore->width),
      height(mCore->height),
      stats(mCore->stats),
      viewProjFlat(mCore->viewProjFlat),
      showGrid(mCore->showGrid),
      vignette(mCore->vignette),
      thumbnail(mCore->thumbnail),
      viewMode(mCore->viewMode),
      bloomStrength(mCore->bloomStrength),
      present(mCore->present),
      reflectionGeneration(mCore->reflectionGeneration),
      giGeneration(mCore->giGeneration),
      giReady(mCore->giReady),
      movingObjects(mCore->movingObjects) {}

// Defined here, where RendererCore is a complete type, as the unique_ptr needs that to delete it.
Renderer::~Renderer() = default;

bool Renderer::init(int w, int h, int spare) { return mCore->init(w, h, spare); }
void Renderer::shareBrdfTable(const Renderer* source) {
    mCore->shareBrdfTable(source != nullptr ? source->mCore.get() : nullptr);
}
bool Renderer::resize(int w, int h) { return mCore->resize(w, h); }
void Renderer::applySettings(const RendererSettings& newSettings) { mCore->applySettings(newSettings); }

void Renderer::resetHistory() {
    // Clearing the flags is enough: the next frame treats the images behind them as absent. Object
    // matrices and poses are kept.
    mCore->historyValid = false;
    mCore->fog.historyValid = false;
    mCore->adaptValid = false;
}

void Renderer::setViewOptions(const ViewOptions& options) { mCore->setViewOptions(options); }

void Renderer::begin(const Camera& camera, const Sun& sun, const Environment& environment) {
    mCore->begin(camera, sun, environment);
}
void Renderer::submit(const Mesh* mesh, const Mat4& model, const Material& material, bool selected,
                      uint64_t objectId, const std::vector<Mat4>* skin, const std::vector<float>* morphWeights) {
    mCore->submit(mesh, model, material, selected, objectId, skin, morphWeights);
}
void Renderer::addLight(const Light& light) { mCore->addLight(light); }
void Renderer::addReflectionCapture(const ReflectionProbe& probe) { mCore->addReflectionCapture(probe); }
void Renderer::setGIVolume(const GIVolume& volume) { mCore->setGIVolume(volume); }
void Renderer::submitParticles(const ParticleBatch& batch, const ParticleInstance* instances, uint64_t count) {
    mCore->submitParticles(batch, instances, count);
}
void Renderer::end(float dt) { mCore->end(dt); }
// A zero time step without a picture: captures and history move on, while eye adaptation holds its
// value once it has one.
void Renderer::settle() { mCore->end(0.0f, false); }

std::vector<uint8_t> Renderer::readPixels() { return mCore->readPixels(mCore->targets.ldrFbo); }
void Renderer::showFinalImage() {
    if (mCore->targets.ldrFbo != 0) mCore->showFinalImage();
}
// Framebuffer 0 is the window's own, read at the renderer's size.
std::vector<uint8_t> Renderer::readWindowPixels() { return mCore->readPixels(0); }
void Renderer::drawImageScaled(GLuint framebuffer, int w, int h) { mCore->drawImageScaled(framebuffer, w, h); }
GLuint Renderer::finalImage() const { return mCore->targets.ldrColor; }
bool Renderer::capturesPending() const { return mCore->capturesPending(); }

bool Renderer::recompileShaders() { return mCore->recompileShaders(); }
bool Renderer::reloadShaders() { return mCore->reloadShaders(); }

}  // namespace velko
