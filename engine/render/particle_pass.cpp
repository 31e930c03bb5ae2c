/*
 * cullAndSortParticles does the CPU work in place, and renderParticles then turns its result into
 * GL calls. A batch is a range (first, count) in the shared instance array, and culling removes
 * the batch entry but leaves its instances where they are, so the other ranges stay valid. The
 * pass blends into the colour the scene framebuffer already holds and reads its depth as a
 * texture, so both must be filled before it runs. Blending, depth and culling state are set back
 * at the end.
 */
#include "engine/render/renderer_internal.h"

// The "Particles" pass: culls the frame's particle batches against the view, sorts each
// batch's particles and then the batches back to front, uploads every instance once and
// draws each batch as instanced camera-facing quads.

#include <algorithm>
#include <cstddef>

namespace velko {

// Returns the number of particles in the batches that are left. The ranges must not overlap, or
// sorting one batch would reorder another's particles.
uint64_t cullAndSortParticles(std::vector<ParticleBatchEntry>& batches, std::vector<ParticleInstance>& instances,
                              const Mat4& viewProjFlat, const Vec3& cameraPosition, const Vec3& forward) {
    const Frustum frustum = Frustum::fromMatrix(viewProjFlat);
    // Depth is measured along the view direction, not as distance from the camera, so particles in
    // a plane facing the camera tie.
    auto depthOf = [&](const ParticleInstance& p) { return dot(xyz(p.centerSize) - cameraPosition, forward); };

    // Whole batches only: a batch partly inside is drawn whole.
    std::erase_if(batches, [&](const ParticleBatchEntry& b) {
        // This has to come first: the lines below read instances[b.first], and the mean depth
        // further down divides by count.
        if (b.count == 0 || b.first + b.count > instances.size()) return true;
        Vec3 lo = xyz(instances[b.first].centerSize), hi = lo;
        float margin = 0.0f;
        for (uint64_t i = b.first; i < b.first + b.count; ++i) {
            const ParticleInstance& p = instances[i];
            const Vec3 c = xyz(p.centerSize);
            lo = Vec3{std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = Vec3{std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
            // The box holds particle centres only, so the margin adds the largest reach beyond
            // one: speed 10 and size 0.5 give 0.33 + 0.5 = 0.83.
            margin = std::max(margin, length(xyz(p.velocitySpin)) * 0.033f + p.centerSize.w);
        }
        const Vec3 centre = (lo + hi) * 0.5f;
        // Half the box's diagonal: centres from (0, 0, 0) to (3, 4, 0) give 2.5, plus the margin.
        const float radius = length(hi - lo) * 0.5f + margin;
        // A batch goes only when its sphere lies wholly behind one plane, so one just outside a
        // corner of the view may still be drawn.
        for (const Vec4& plane : frustum.planes)
            if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w < -radius) return true;
        return false;
    });

    uint64_t drawn = 0;
    for (ParticleBatchEntry& b : batches) {
        auto begin = instances.begin() + static_cast<std::ptrdiff_t>(b.first);
        auto end = begin + static_cast<std::ptrdiff_t>(b.count);
        std::sort(begin, end,
                  [&](const ParticleInstance& a, const ParticleInstance& c) { return drawsBefore(depthOf(a), depthOf(c)); });
        double sum = 0.0;
        // Summed in double, so that a large batch does not lose small depths to float rounding.
        for (auto it = begin; it != end; ++it) sum += static_cast<double>(depthOf(*it));
        b.meanDepth = static_cast<float>(sum / static_cast<double>(b.count));
        drawn += b.count;
    }
    // Batches are ordered as wholes by mean depth, so the particles of two overlapping batches do
    // not interleave. Equal means keep their earlier order.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const ParticleBatchEntry& a, const ParticleBatchEntry& c) { return drawsBefore(a.meanDepth, c.meanDepth); });
    return drawn;
}

void RendererCore::renderParticles() {
    if (particleBatches.empty()) return;
    if (particleVao == 0) {
        glGenVertexArrays(1, &particleVao);
        glGenBuffers(1, &particleBuffer);
    }
    Vec3 forward = camera.target - camera.position;
    // With the target on the camera position there is no direction to normalize. A zero vector
    // makes every depth 0, and culling still works as it uses only the matrix.
    forward = length(forward) > 1e-12f ? normalize(forward) : Vec3{0.0f, 0.0f, 0.0f};
    stats.particles += static_cast<int>(
        cullAndSortParticles(particleBatches, particleInstances, viewProjFlat, camera.position, forward));
    // Culling may have removed the last batch, and then no GL state has to change.
    if (particleBatches.empty()) return;

    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    // The whole array goes up, culled particles included, because the batches' first indices count
    // from its start.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleInstances.size() * sizeof(ParticleInstance)),
                 particleInstances.data(), GL_STREAM_DRAW);
    // A divisor of 1 advances these attributes once per instance, so the four corners of a quad
    // read the same particle.
    for (GLuint a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    const GLenum colorOnly = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &colorOnly);
    glViewport(0, 0, sceneView.width, sceneView.height);
    // No depth test or depth writes: the program gets the scene's depth as uSceneDepth instead.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);

    Shader& p = particleProgram;
    p.use();
    setLightingUniforms(p);
    p.setMat4("uViewProj", viewProj);
    // The first two rows of the view matrix are the camera's right and up axes in world space,
    // which turn the quads towards it.
    p.setVec3("uCamRight", Vec3{view.at(0, 0), view.at(0, 1), view.at(0, 2)});
    p.setVec3("uCamUp", Vec3{view.at(1, 0), view.at(1, 1), view.at(1, 2)});
    p.setVec2("uNearFar", Vec2{camera.nearPlane, camera.farPlane});
    bindSceneTarget(p, "uSceneDepth", unit::kParticleDepth, targets.depth);
    // The froxel fog in front of each particle, when the fog pass ran this frame.
    const bool volumetric = volumetricFogEnabled() && fog.historyValid;
    p.setInt("uVolumetric", volumetric ? 1 : 0);
    p.setInt("uIntegrated", unit::kParticleFog);
    p.setFloat("uSlices", static_cast<float>(std::max(fog.layout.slices, 1)));
    p.setFloat("uDistance", std::max(fog.lastDistance, 1.0f));
    // Below full size under dynamic resolution the fog filled only its scene's corner of the
    // volume (as the scene takes a corner of its targets).
    p.setVec2("uFroxelCorner", fog.lastCorner);
    p.setVec2("uFroxelMax", fog.lastCornerMax);
    bindTexture(unit::kParticleFog, GL_TEXTURE_3D, volumetric ? fog.integrated : 0);
    setGIUniforms(p, unit::kParticleGISH, unit::kParticleGIGeometry);

    for (const ParticleBatchEntry& e : particleBatches) {
        const ParticleBatch& b = e.batch;
        // At alpha 0.25 both modes add a quarter of the particle's colour; the additive one keeps
        // all of the background, the other three quarters.
        glBlendFunc(GL_SRC_ALPHA, b.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        p.setInt("uShape", b.shape);
        p.setInt("uStretch", b.shape == 2 ? 1 : 0);
        p.setInt("uLit", b.lit ? 1 : 0);
        p.setInt("uAdditive", b.additive ? 1 : 0);
        p.setFloat("uEmissive", b.emissive);
        p.setFloat("uSoftness", b.softness);
        for (GLuint a = 0; a < 4; ++a) {
            // This draw call takes no base instance, so the pointers are moved to the batch's
            // first particle: for first = 100, attribute 2 starts 100 instances and 32 bytes in.
            const size_t offset = static_cast<size_t>(e.first) * sizeof(ParticleInstance) + 16 * a;
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<const void*>(offset));
        }
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(e.count));
        stats.drawCalls += 1;
    }

    // Attribute state belongs to the bound vertex array, so this comes before the unbinding.
    for (GLuint a = 0; a < 4; ++a) {
        glVertexAttribDivisor(a, 0);
        glDisableVertexAttribArray(a);
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // With depth writes left off, a later depth clear would have no effect.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    bindTexture(unit::kParticleFog, GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace velko
