/*
 * Keeps a small cache of cube maps for the frame's reflection captures and picks the few that
 * light the view. captureProbes drives it once a frame: assignProbeSlots maps captures to slots,
 * planProbeRenders lists the cubes to draw, renderProbe draws and prefilters each, and
 * selectProbes ranks the valid ones by distance to the camera. Slots outlive the frame and carry
 * the cube, the key of the probe it was made for and the key of the light it was made under. It
 * has to run while the frame's draws still include those outside the camera's view.
 */
#include "engine/render/renderer_internal.h"

// Reflection probes: the 16-slot cube cache with least-recently-used replacement, the
// probe and state keys, the capture of one probe (its own sun shadow map, six forward-lit
// faces, GGX prefilter) and the choice of the four probes nearest to the camera.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr int kProbeSize = 128;
constexpr int kProbeShadowSize = 1024;
constexpr int kMaxProbeLights = 8;

// Distance from p to the box centre +- extents (0 inside).
float boxDistance(const Vec3& p, const Vec3& center, const Vec3& extents) {
    // An axis on which p lies between the faces adds 0. For a box at the origin with extents 2, 2,
    // 2, the point (5, 6, 0) gives d = (3, 4, 0) and a distance of 5.
    const Vec3 d{std::max(0.0f, std::fabs(p.x - center.x) - extents.x),
                 std::max(0.0f, std::fabs(p.y - center.y) - extents.y),
                 std::max(0.0f, std::fabs(p.z - center.z) - extents.z)};
    return length(d);
}

}  // namespace

// --- Keys and the slot cache (no GL) ----------------------------------------------------------

uint64_t probeKey(const ReflectionProbe& probe) {
    // The blend distance is left out of the key: changing it keeps the cube, and assignProbeSlots
    // copies the new value into the slot. Moving or resizing the box makes a different key, and so
    // a new capture.
    CacheKey key;
    key.v3(probe.center);
    key.v3(probe.extents);
    return key.h;
}

// Fills `assigned` with one slot index per capture, in the captures' order, or -1 for a capture
// that found no room. `stamp` has to differ from frame to frame, since a slot whose lastUsed
// equals it counts as already taken in this call.
void assignProbeSlots(std::vector<ProbeSlot>& slots, const std::vector<ReflectionProbe>& captures,
                      uint32_t stamp, std::vector<int>& assigned) {
    assigned.assign(captures.size(), -1);
    for (size_t c = 0; c < captures.size(); ++c) {
        const uint64_t key = probeKey(captures[c]);
        int slot = -1;
        // A slot already stamped is passed over, so two captures with the same box get a slot each
        // and both find theirs again on the next frame.
        for (size_t s = 0; s < slots.size(); ++s)
            if (slots[s].key == key && slots[s].lastUsed != stamp) slot = static_cast<int>(s);
        if (slot < 0 && slots.size() >= kMaxProbeSlots) {
            for (size_t s = 0; s < slots.size(); ++s) {
                if (slots[s].lastUsed == stamp) continue;
                // With the cache full, the slot with the oldest stamp gives way, the lower index
                // on a tie. Slots stamped 7, 5 and 9 at stamp 9 give up the one stamped 5; the one
                // stamped 9 serves this frame and is skipped.
                if (slot < 0 || slots[s].lastUsed < slots[static_cast<size_t>(slot)].lastUsed) slot = static_cast<int>(s);
            }
            if (slot < 0) continue;  // all 16 taken this frame: ignored until a later one
            slots[static_cast<size_t>(slot)].key = key;
            // The slot keeps its textures but they show the old probe, so it must not be selected
            // until planProbeRenders has had it drawn again.
            slots[static_cast<size_t>(slot)].valid = false;
        } else if (slot < 0) {
            ProbeSlot fresh;
            fresh.key = key;
            slots.push_back(fresh);
            slot = static_cast<int>(slots.size() - 1);
        }
        ProbeSlot& s = slots[static_cast<size_t>(slot)];
        s.lastUsed = stamp;
        s.probe = captures[c];
        assigned[c] = slot;
    }
}

// Lists new cubes without limit, since an invalid one can't be shown at all, and at most one stale
// cube, which can still be shown meanwhile. With two new cubes and three stale ones the first
// frame draws three; under an unchanged state key, two more frames finish the stale ones.
void planProbeRenders(const std::vector<ProbeSlot>& slots, const std::vector<int>& assigned,
                      uint64_t stateKey, std::vector<int>& toRender) {
    toRender.clear();
    bool refreshed = false;
    for (int slot : assigned) {
        if (slot < 0) continue;
        const ProbeSlot& s = slots[static_cast<size_t>(slot)];
        if (std::find(toRender.begin(), toRender.end(), slot) != toRender.end()) continue;
        if (!s.valid) {
            toRender.push_back(slot);
        } else if (s.stateKey != stateKey && !refreshed) {
            // Stale cubes are refreshed one per frame, so a change of sky costs k frames.
            toRender.push_back(slot);
            refreshed = true;
        }
    }
}

// Writes slot indices nearest first and returns how many; entries past that count are left
// untouched. Equal distances, such as two boxes that both hold the camera (0), are ordered by
// slot, so the choice doesn't depend on how the sort treats ties.
int selectProbes(const std::vector<ProbeSlot>& slots, const std::vector<int>& assigned,
                 const Mat4& viewProjFlat, const Vec3& eye, int (&selection)[kMaxSelectedProbes]) {
    const Frustum frustum = Frustum::fromMatrix(viewProjFlat);
    struct Candidate {
        float distance;
        int slot;
    };
    // Each valid slot appears at most once among the assignments, so 16 entries hold them.
    Candidate candidates[kMaxProbeSlots];
    size_t found = 0;
    for (int slot : assigned) {
        if (slot < 0 || found == kMaxProbeSlots) continue;
        const ProbeSlot& s = slots[static_cast<size_t>(slot)];
        if (!s.valid) continue;
        // The test uses the sphere around the box, whose radius is the length of the extents: a
        // box with extents 4, 3, 12 is tested with radius 13.
        if (!frustum.intersectsSphere(s.probe.center, length(s.probe.extents))) continue;
        candidates[found++] = {boxDistance(eye, s.probe.center, s.probe.extents), slot};
    }
    std::sort(candidates, candidates + found, [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.slot < b.slot;
    });
    const int count = static_cast<int>(std::min<size_t>(found, kMaxSelectedProbes));
    for (int i = 0; i < count; ++i) selection[i] = candidates[static_cast<size_t>(i)].slot;
    return count;
}

// --- The pass ----------------------------------------------------------------------------------

void RendererCore::captureProbes() {
    // Cleared before the early return, so that a frame without captures, or a thumbnail, leaves no
    // older selection for the reflections pass to read.
    probes.probeSelectionCount = 0;
    if (reflectionCaptures.empty() || thumbnail) return;

    // Made at first need and shared by all slots: probes are drawn one after another, so one depth
    // buffer and one shadow map serve them.
    if (probes.probeFaceFbo == 0) {
        glGenRenderbuffers(1, &probes.probeDepthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, probes.probeDepthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kProbeSize, kProbeSize);
        glGenFramebuffers(1, &probes.probeFaceFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, probes.probeFaceFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, probes.probeDepthBuffer);

        probes.probeShadowMap = createShadowTexture(kProbeShadowSize, GL_DEPTH_COMPONENT24);
        probes.probeShadowFbo = createDepthFramebuffer(probes.probeShadowMap);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // All that makes an existing cube stale goes into this key. Draws and local lights are not
    // part of it; a change of reflectionGeneration is what asks for new captures apart from sky,
    // sun and ambient.
    CacheKey state;
    state.u64(sky.environmentKey);
    state.v3(sun.direction);
    state.v3(sunColor);
    state.f(sun.intensity);
    state.f(environment.ambient);
    state.u64(reflectionGeneration);
    probes.probeStateKey = state.h;

    std::vector<int>& assigned = mProbeAssigned;
    // finishFrame raises frameIndex, which gives each frame that reaches it a new stamp.
    assignProbeSlots(probes.probeSlots, reflectionCaptures, frameIndex + 1, assigned);
    for (ProbeSlot& s : probes.probeSlots) {
        // Textures belong to the slot, not to the probe: a slot handed to another probe is drawn
        // over in place, and only a slot added to the cache creates a pair.
        if (s.cube != 0) continue;
        s.cube = createCubeMap(kProbeSize, 8);
        s.prefiltered = createCubeMap(kProbeSize, 6);
    }

    std::vector<int>& toRender = mProbeRenders;
    planProbeRenders(probes.probeSlots, assigned, probes.probeStateKey, toRender);
    for (int slot : toRender) {
        ProbeSlot& s = probes.probeSlots[static_cast<size_t>(slot)];
        renderProbe(s);
        s.valid = true;
        s.stateKey = probes.probeStateKey;
    }

    // Selecting after the renders lets a cube captured in this frame be used in it. The matrix is
    // the one without jitter, so the sub-pixel offset can't move a probe in or out of the
    // selection.
    probes.probeSelectionCount = selectProbes(probes.probeSlots, assigned, viewProjFlat, camera.position, probes.probeSelection);
}

void RendererCore::renderProbe(const ProbeSlot& slot) {
    const Vec3 c = slot.probe.center;
    // Radius of the region whose shadows and lights count. Extents of length 30 give 45; extents
    // of length 13 would give 19.5 and are raised to 30.
    const float R = std::max(1.5f * length(slot.probe.extents), 30.0f);

    // The sun around the probe.
    const Vec3 d = safeNormalize(sun.direction);
    // The light's eye stands 200 units outside the region, against the sun's direction, to take in
    // casters between the sun and the probe. The far plane at 200 + 2R then ends exactly at the
    // region's far side: with R = 30 the eye is 230 away and the depth range reaches 260.
    const Vec3 eye = c - d * (R + 200.0f);
    // A nearly vertical sun is almost parallel to the Y axis, which would leave the view matrix
    // without a usable side vector.
    const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Mat4 lightView = lookAtMatrix(eye, c, up);
    const Mat4 shadowVP = orthoMatrix(-R, R, -R, R, 0.1f, 200.0f + 2.0f * R) * lightView;
    const Vec3 side{lightView.at(0, 0), lightView.at(0, 1), lightView.at(0, 2)};
    const Vec3 lightUp{lightView.at(1, 0), lightView.at(1, 1), lightView.at(1, 2)};

    glViewport(0, 0, kProbeShadowSize, kProbeShadowSize);
    beginShadowDepth(probes.probeShadowFbo, 1.5f, 3.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    const float shadowTexel = 2.0f * R / static_cast<float>(kProbeShadowSize);
    mOtherCasters.clear();
    for (const DrawRecord& dr : draws) {
        if (!castsShadow(dr)) continue;
        const Vec3 rel = dr.center - eye;
        // Culls across the light's direction only. The eye and the probe lie on one line along
        // that direction, so offsets from the eye equal offsets from the probe on these two axes.
        if (std::fabs(dot(side, rel)) > dr.radius + R || std::fabs(dot(lightUp, rel)) > dr.radius + R) continue;
        mOtherCasters.push_back(shadowCaster(dr, shadowLevelFor(dr, shadowTexel)));
    }
    drawShadowCasters(shadowVP, mOtherCasters);
    endShadowDepth();

    // The nearest local lights, packed as the first three texels of the light data.
    std::vector<std::pair<float, size_t>>& near = mProbeLights;
    near.clear();
    for (size_t i = 0; i < lights.size(); ++i) {
        const float dist = distance(lights[i].position, c);
        // A light counts when its range reaches the region, even if it stands outside; of those,
        // the nearest eight are kept.
        if (dist < lights[i].range + R) near.push_back({dist, i});
    }
    std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int lightCount = static_cast<int>(std::min<size_t>(near.size(), kMaxProbeLights));
    Vec4 lightPos[kMaxProbeLights], lightColor[kMaxProbeLights], lightDir[kMaxProbeLights];
    for (int i = 0; i < lightCount; ++i) {
        const PackedLight packed = packLight(lights[near[static_cast<size_t>(i)].second]);
        lightPos[i] = packed.position;
        lightColor[i] = packed.color;
        lightDir[i] = packed.direction;
    }

    // Six faces: sky first, then the frame's opaque draws.
    glBindFramebuffer(GL_FRAMEBUFFER, probes.probeFaceFbo);
    glViewport(0, 0, kProbeSize, kProbeSize);
    const float farPlane = std::max(4.0f * R, camera.farPlane);
    for (int face = 0; face < 6; ++face) {
        const CubeFace& f = kCubeFaces[face];
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), slot.cube, 0);
        const GLenum color0 = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &color0);
        // glClear obeys the depth mask, so writing must be on before the clear.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);

        // Without the depth test nothing is written to depth either: the sky fills the face and
        // the cleared depth lets every later surface draw over it.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(fullscreenVao);
        Shader& sky = skyCaptureProgram;
        sky.use();
        setSkyUniforms(sky);
        bindSkyImages(sky, unit::kCaptureSkyImage, unit::kCaptureSkyTables);
        sky.setVec3("uFaceForward", f.forward);
        sky.setVec3("uFaceRight", f.right);
        sky.setVec3("uFaceUp", f.up);
        glDrawArrays(GL_TRIANGLES, 0, 3);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // A half-angle tangent of 1 on both axes is a 90 degree view, so six faces meet without
        // gap or overlap.
        const Mat4 faceVP = perspectiveFromTan(1.0f, 1.0f, 0.05f, farPlane) * lookAtMatrix(c, c + f.forward, f.up);
        const Frustum frustum = Frustum::fromMatrix(faceVP);
        Shader& p = probeCaptureProgram;
        p.use();
        setLightingUniforms(p);
        p.setVec3("uCamPos", c);
        p.setMat4("uViewProj", faceVP);
        p.setMat4("uViewProjFlat", faceVP);
        p.setMat4("uPrevViewProj", faceVP);
        p.setInt("uInstanced", 0);
        p.setInt("uProbeShadow", unit::kProbeShadow);
        p.setMat4("uProbeShadowVP", shadowVP);
        p.setFloat("uProbeShadowBias", shadowTexel * 1.5f);
        p.setInt("uLightCount", lightCount);
        p.setVec4Array("uLightPos", lightPos, kMaxProbeLights);
        p.setVec4Array("uLightColor", lightColor, kMaxProbeLights);
        p.setVec4Array("uLightDir", lightDir, kMaxProbeLights);
        setMaterialUnits(p);
        bindTexture(unit::kProbeShadow, GL_TEXTURE_2D, probes.probeShadowMap);
        glActiveTexture(GL_TEXTURE0);
        for (const DrawRecord& dr : draws) {
            if (dr.mesh == nullptr || dr.material.blend || dr.mesh->primitive != MeshPrimitive::Triangles) continue;
            if (!frustum.intersectsSphere(dr.center, dr.radius)) continue;
            setModelUniforms(p, dr);
            setMaterialUniforms(p, dr.material, false);
            setFrontFace(dr);
            // At distance D a 90 degree face spans 2D across 128 texels, which is the detail size
            // the level is chosen for: 1 unit per texel at distance 64.
            drawMeshOf(dr, shadowLevelFor(dr, 2.0f * distance(dr.center, c) / static_cast<float>(kProbeSize)));
            stats.drawCalls += 1;
        }
        p.setInt("uSkinned", 0);
    }
    endMapSamplers();
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_TEST);
    // The face is detached before the prefilter samples the same cube, since a texture must not be
    // read while it is attached for drawing.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    prefilterCube(slot.cube, slot.prefiltered);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Handles go back to 0 because captureProbes takes 0 as the sign to create them again. Needs the
// GL context current.
void RendererCore::releaseProbeResources() {
    for (ProbeSlot& s : probes.probeSlots) {
        if (s.cube != 0) glDeleteTextures(1, &s.cube);
        if (s.prefiltered != 0) glDeleteTextures(1, &s.prefiltered);
    }
    probes.probeSlots.clear();
    probes.probeSelectionCount = 0;
    if (probes.probeShadowMap != 0) glDeleteTextures(1, &probes.probeShadowMap);
    if (probes.probeFaceFbo != 0) glDeleteFramebuffers(1, &probes.probeFaceFbo);
    if (probes.probeShadowFbo != 0) glDeleteFramebuffers(1, &probes.probeShadowFbo);
    if (probes.probeDepthBuffer != 0) glDeleteRenderbuffers(1, &probes.probeDepthBuffer);
    probes.probeShadowMap = probes.probeFaceFbo = probes.probeShadowFbo = probes.probeDepthBuffer = 0;
}

}  // namespace velko
