/*
 * Two fullscreen draws turn the captured atlases into probe lighting. relightGIVolume first fills
 * the radiance atlas, taking bounce light from the current SH texture, then integrates that atlas
 * into the other SH texture and makes it current. The two textures swap roles through
 * gi.currentSH, so a draw never reads the one being written. Its first completed run sets giReady,
 * which giEnabled tests, and until then setGIUniforms gives other passes a white placeholder with
 * the effect switched off.
 */
#include "engine/render/renderer_internal.h"

// The light side of the GI volume: every captured texel relit each frame (sun through the
// GI shadow map, up to 16 local lights, last frame's bounce, emissive, sky where a probe
// saw nothing), projected per probe to L1 spherical harmonics with hysteresis, and the
// uniforms through which the other passes sample the result.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Also the length of the three light arrays in relightGIVolume, which are uploaded whole whatever
// the count.
constexpr int kMaxGILights = 16;

void setGridUniforms(Shader& p, const GIGrid& g) {
    p.setVec3("uGIOrigin", g.origin);
    p.setVec3("uGISpacing", g.cell);
    p.setVec3("uGICounts", Vec3{static_cast<float>(g.counts[0]), static_cast<float>(g.counts[1]),
                                static_cast<float>(g.counts[2])});
    // Must equal kProbesPerRow in gi_volume.cpp, which lays out the atlases: probe 100 sits in
    // tile column 15 of row 1.
    p.setFloat("uGIProbesPerRow", 85.0f);
}

}  // namespace

// Collects the lights whose range sphere overlaps the grid's box, as (intensity x range, index
// into `lights`) pairs in descending order. The list is not cut here; the caller takes as many as
// it has room for.
void selectGILights(const std::vector<Light>& lights, const GIGrid& grid, std::vector<std::pair<float, size_t>>& chosen) {
    const Vec3 half = Vec3{grid.cell.x * static_cast<float>(grid.counts[0]), grid.cell.y * static_cast<float>(grid.counts[1]),
                           grid.cell.z * static_cast<float>(grid.counts[2])} *
                      0.5f;
    // The origin is the first probe, half a cell inside the box's corner. With 4 cells of 2 m and
    // origin 1, half is 4 and the centre 1 + 4 - 1 = 4, so the box spans 0 to 8.
    const Vec3 center = grid.origin + half - grid.cell * 0.5f;
    chosen.clear();
    for (size_t i = 0; i < lights.size(); ++i) {
        const Light& l = lights[i];
        // Distance outside the box along each axis, 0 within its extent, so a light inside has
        // length 0 and passes with any positive range.
        const Vec3 out{std::max(0.0f, std::fabs(l.position.x - center.x) - half.x),
                       std::max(0.0f, std::fabs(l.position.y - center.y) - half.y),
                       std::max(0.0f, std::fabs(l.position.z - center.z) - half.z)};
        if (length(out) < l.range && l.intensity > 0.0f) chosen.push_back({l.intensity * l.range, i});
    }
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

bool RendererCore::giEnabled() const { return giReady && giVolumeSet && settings.gi && !thumbnail; }

// Binds the SH and geometry textures to the caller's two units and leaves unit 0 active on both
// paths.
void RendererCore::setGIUniforms(Shader& p, int unitA, int unitB) {
    p.setInt("uGISH", unitA);
    p.setInt("uGIGeometry", unitB);
    if (!giEnabled()) {
        p.setInt("uGIOn", 0);
        bindTexture(unitA, GL_TEXTURE_2D, whiteTexture);
        bindTexture(unitB, GL_TEXTURE_2D, whiteTexture);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    p.setInt("uGIOn", 1);
    bindTexture(unitA, GL_TEXTURE_2D, gi.sh[gi.currentSH]);
    bindTexture(unitB, GL_TEXTURE_2D, gi.geometryAtlas);
    glActiveTexture(GL_TEXTURE0);
    setGridUniforms(p, gi.grid);
    p.setFloat("uGIIntensity", gi.intensity);
}

void RendererCore::relightGIVolume() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);  // the band copies below are clipped by it
    glBindVertexArray(fullscreenVao);

    // Relight.
    glBindFramebuffer(GL_FRAMEBUFFER, gi.radianceFbo);
    glViewport(0, 0, gi.atlasWidth, gi.atlasHeight);
    Shader& r = giRelightProgram;
    r.use();
    setGridUniforms(r, gi.grid);
    bindTexture(unit::kGIAlbedo, GL_TEXTURE_2D, gi.albedoAtlas);
    bindTexture(unit::kGIGeometry, GL_TEXTURE_2D, gi.geometryAtlas);
    bindTexture(unit::kGIEmissive, GL_TEXTURE_2D, gi.emissiveAtlas);
    bindTexture(unit::kGISky, GL_TEXTURE_CUBE_MAP, sky.environmentCube);
    bindTexture(unit::kGIShadow, GL_TEXTURE_2D, gi.shadowMap);
    bindTexture(unit::kGISH, GL_TEXTURE_2D, gi.sh[gi.currentSH]);
    r.setInt("uGIAlbedo", unit::kGIAlbedo);
    r.setInt("uGIGeometry", unit::kGIGeometry);
    r.setInt("uGIEmissive", unit::kGIEmissive);
    r.setInt("uSky", unit::kGISky);
    r.setInt("uGIShadow", unit::kGIShadow);
    r.setInt("uGISH", unit::kGISH);
    r.setFloat("uSkyMip", 2.0f);
    r.setFloat("uAmbient", environment.ambient);
    r.setMat4("uGIShadowVP", gi.shadowViewProj);
    r.setFloat("uGIShadowBias", gi.shadowBias);
    // sun.direction is the way the light travels, so the shader gets the direction towards the
    // sun.
    r.setVec3("uSunDir", -sun.direction);
    r.setVec3("uSunColor", sunColor);
    r.setFloat("uSunIntensity", sun.intensity);
    // On the first relight neither SH texture has been written yet, so bounce here and history
    // below stay off.
    r.setInt("uBounce", giReady ? 1 : 0);
    r.setFloat("uProbeCount", static_cast<float>(gi.grid.total));

    // The lights touching the grid's box, strongest reach first.
    selectGILights(lights, gi.grid, mGILights);
    const int count = static_cast<int>(std::min<size_t>(mGILights.size(), kMaxGILights));
    Vec4 pos[kMaxGILights], color[kMaxGILights], dir[kMaxGILights];
    for (int i = 0; i < count; ++i) {
        const PackedLight packed = packLight(lights[mGILights[static_cast<size_t>(i)].second]);
        pos[i] = packed.position;
        color[i] = packed.color;
        dir[i] = packed.direction;
    }
    r.setInt("uLightCount", count);
    r.setVec4Array("uLightPos", pos, kMaxGILights);
    r.setVec4Array("uLightColor", color, kMaxGILights);
    r.setVec4Array("uLightDir", dir, kMaxGILights);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // Integrate into the SH texture that is not current: drawn in bands, then copied in.
    const int next = 1 - gi.currentSH;
    // Four texels per probe along x, and one row for each y, z pair.
    const int shWidth = 4 * gi.grid.counts[0], shHeight = gi.grid.counts[1] * gi.grid.counts[2];
    glBindFramebuffer(GL_FRAMEBUFFER, gi.shBandsFbo);
    glViewport(0, 0, gi.bandCount * gi.bandStride, gi.bandRows);
    Shader& in = giIntegrateProgram;
    in.use();
    setGridUniforms(in, gi.grid);
    in.setInt("uBandRows", gi.bandRows);
    in.setInt("uBandStride", gi.bandStride);
    bindTexture(unit::kGIRadiance, GL_TEXTURE_2D, gi.radianceAtlas);
    bindTexture(unit::kGIGeometry, GL_TEXTURE_2D, gi.geometryAtlas);
    bindTexture(unit::kGIPrevSH, GL_TEXTURE_2D, gi.sh[gi.currentSH]);
    in.setInt("uRadiance", unit::kGIRadiance);
    in.setInt("uGIGeometry", unit::kGIGeometry);
    in.setInt("uPrevSH", unit::kGIPrevSH);
    in.setInt("uGISH", unit::kGIPrevSH);
    in.setInt("uHistory", giReady ? 1 : 0);
    // One half-rate step keeps 0.7225 of the history, as two full-rate steps would.
    in.setFloat("uHysteresis", sceneView.halfRateLighting ? 0.85f * 0.85f : 0.85f);  // relit every other frame
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gi.shBandsFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gi.shFbo[next]);
    for (int b = 0; b < gi.bandCount; ++b) {
        // The last band may be short: 20 rows in bands of 3 make 7 bands, the last with 2 rows.
        const int x = b * gi.bandStride, y = b * gi.bandRows, rows = std::min(gi.bandRows, shHeight - y);
        glBlitFramebuffer(x, 0, x + shWidth, rows, 0, y, shWidth, y + rows, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    for (const int u : unit::kGIRelightProgram) bindTexture(u, u == unit::kGISky ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    stats.drawCalls += 2;
    // Swapped only after the copy, since the integration reads the old current texture as its
    // history.
    gi.currentSH = next;
    giReady = true;
}

}  // namespace velko
