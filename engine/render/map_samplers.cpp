#include "engine/render/renderer_internal.h"

// The material maps' sampler objects: the texture filtering setting (the most anisotropy a map
// is read with) reaches every map through them, each with its own wrap and filters, so a new
// filtering remakes a few samplers and uploads no texture again.

#include "engine/world/texture.h"

#include <algorithm>
#include <bit>

namespace velko {

GLuint RendererCore::mapSampler(const Texture* map) {
    if (map == nullptr || map->id == 0 || !map->mipmapped) return 0;
    MapSamplers& s = mapSamplers;
    // The setting within 1 .. the driver's most: a texture made by Texture::create reads as
    // with its own state when the two agree.
    const float anisotropy = s.driverMost > 0.0f
                                 ? std::clamp(static_cast<float>(settings.maxAnisotropy), 1.0f, s.driverMost)
                                 : 1.0f;
    if (anisotropy != s.anisotropy) {
        for (const MapSamplers::Made& m : s.made) glDeleteSamplers(1, &m.sampler);
        s.made.clear();
        s.anisotropy = anisotropy;
    }
    for (const MapSamplers::Made& m : s.made)
        if (m.sampling == map->sampling) return m.sampler;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const TextureSampling& t = map->sampling;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(t.minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(t.magFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(t.wrapS));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(t.wrapT));
    if (s.driverMost > 0.0f && t.filtersAnisotropically())
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
    s.made.push_back({t, sampler});
    return sampler;
}

void RendererCore::bindMap(int unit, const Texture* map, GLuint fallback) {
    const bool has = map != nullptr && map->id != 0;
    const GLuint sampler = has ? mapSampler(map) : 0;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, has ? map->id : fallback);
    const uint32_t bit = 1u << unit;
    if (sampler == 0 && (mapSamplers.boundUnits & bit) == 0) return;
    glBindSampler(static_cast<GLuint>(unit), sampler);
    mapSamplers.boundUnits = sampler != 0 ? mapSamplers.boundUnits | bit : mapSamplers.boundUnits & ~bit;
}

void RendererCore::endMapSamplers() {
    for (uint32_t units = mapSamplers.boundUnits; units != 0; units &= units - 1)
        glBindSampler(static_cast<GLuint>(std::countr_zero(units)), 0);
    mapSamplers.boundUnits = 0;
}

void RendererCore::releaseMapSamplers() {
    endMapSamplers();
    for (const MapSamplers::Made& m : mapSamplers.made) glDeleteSamplers(1, &m.sampler);
    mapSamplers.made.clear();
    mapSamplers.anisotropy = 0.0f;
}

}  // namespace velko
