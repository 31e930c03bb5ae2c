#include "engine/render/renderer_internal.h"

// Sky light: the sky uniforms, the environment capture into a 128-texel cube when the
// sky's inputs change, its mip chain, GGX prefiltering and irradiance convolution, and the
// split-sum BRDF table rendered once at start-up (or taken from another renderer).

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"

#include <cmath>

namespace velko {

namespace {

constexpr int kEnvironmentSize = 128;
constexpr int kEnvironmentMips = 8;
constexpr int kPrefilterMips = 6;
constexpr int kIrradianceSize = 16;

void setFace(Shader& p, int face) {
    p.setVec3("uFaceForward", kCubeFaces[face].forward);
    p.setVec3("uFaceRight", kCubeFaces[face].right);
    p.setVec3("uFaceUp", kCubeFaces[face].up);
}

void attachFace(GLuint cube, int face, int level) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), cube, level);
}

// Fills levels 1..kEnvironmentMips-1 of `cube` (bound on unit 0, 128 texels, made by
// createCubeMap) from its level 0: each texel is the mean of the 2 x 2 texels above it, what
// glGenerateMipmap makes. The driver's mipmap path JIT-compiles a blit shader in every
// process (its disk cache does not keep it), about 70 ms on the software rasteriser; this
// draws with `copy`, the prefilter program already in use on unit 0 with roughness 0, whose
// one bilinear tap at a destination texel centre lands on the corner shared by the 2 x 2
// source texels. Only level m - 1 is visible to the sampler while level m is the target (no
// feedback loop); the level range is put back afterwards.
void buildCubeMips(GLuint cube, Shader& copy) {
    for (int level = 1; level < kEnvironmentMips; ++level) {
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, level - 1);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, level - 1);
        const int edge = kEnvironmentSize >> level;
        glViewport(0, 0, edge, edge);
        for (int face = 0; face < 6; ++face) {
            attachFace(cube, face, level);
            setFace(copy, face);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, kEnvironmentMips - 1);
}

}  // namespace

int RendererCore::skyMode() const {
    if (environment.hdri != nullptr) return 1;
    return environment.atmosphere ? 2 : 0;
}

void RendererCore::createEnvironmentMaps() {
    sky.environmentCube = createCubeMap(kEnvironmentSize, kEnvironmentMips);
    sky.prefilteredCube = createCubeMap(kEnvironmentSize, kPrefilterMips);
    sky.irradianceCube = createCubeMap(kIrradianceSize, 1);
    glGenFramebuffers(1, &sky.environmentFbo);

    // The table depends on nothing but its program: a renderer that shares another's skips
    // the second 128 x 128 x 256-sample render.
    if (mBrdfTableSource != nullptr && mBrdfTableSource != this && mBrdfTableSource->sky.brdfLut != 0) {
        sky.brdfLut = mBrdfTableSource->sky.brdfLut;
        sky.brdfLutBorrowed = true;
        return;
    }
    sky.brdfLut = createColorTexture(128, 128, GL_RG16F, GL_HALF_FLOAT);
    sky.brdfLutBorrowed = false;
    GLuint fbo = createFramebuffer(sky.brdfLut, 0);
    glViewport(0, 0, 128, 128);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(fullscreenVao);
    brdfProgram.use();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDeleteFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::setSkyUniforms(Shader& p) {
    const Environment& e = environment;
    p.setVec3("uSkyZenith", linearColor(e.zenith));
    p.setVec3("uSkyHorizon", linearColor(e.horizon));
    p.setVec3("uGround", linearColor(e.ground));
    p.setVec3("uSunDir", -sun.direction);
    p.setVec3("uSunColor", sunColor);
    p.setFloat("uTime", e.time);
    p.setFloat("uClouds", e.clouds);
    p.setInt("uSkyMode", skyMode());
    p.setFloat("uHdriRotation", e.hdriRotation * 0.017453292f);
    p.setFloat("uHdriIntensity", e.hdriIntensity);
    setAtmosphereUniforms(p);
}

void RendererCore::bindSkyImages(Shader& p, int imageUnit, int tablesUnit) {
    bindTexture(imageUnit, GL_TEXTURE_2D, skyMode() == 1 ? environment.hdri->id : atmosphere.skyViewLut);
    bindTexture(tablesUnit, GL_TEXTURE_2D, atmosphere.transmittanceLut);
    glActiveTexture(GL_TEXTURE0);
    p.setInt("uHdri", imageUnit);
    p.setInt("uSkyViewLut", imageUnit);
    p.setInt("uTransmittanceLut", tablesUnit);
    p.setInt("uMultiScatterLut", tablesUnit);
}

void RendererCore::renderEnvironment() {
    const Environment& e = environment;
    const int mode = skyMode();
    CacheKey key;
    key.v3(e.zenith);
    key.v3(e.horizon);
    key.v3(e.ground);
    key.f(e.clouds);
    key.v3(sun.direction);
    key.v3(sun.color);
    // The image by address and GL name: a texture re-created in place gets a new name.
    key.ptr(e.hdri);
    key.u32(e.hdri != nullptr ? e.hdri->id : 0u);
    key.f(e.hdriRotation);
    key.f(e.hdriIntensity);
    key.i32(mode * 1000);
    if (mode == 2) {
        key.u64(atmosphere.atmosphereTableKey);
        key.i32(static_cast<int32_t>(std::llround(0.02 * static_cast<double>(camera.position.y))) * 1000);
    }
    if (key.h == sky.environmentKey) return;
    sky.environmentKey = key.h;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, sky.environmentFbo);

    Shader& capture = skyCaptureProgram;
    capture.use();
    const float time = environment.time;
    environment.time = 0.0f;  // the captured clouds do not drift
    setSkyUniforms(capture);
    environment.time = time;
    bindSkyImages(capture, unit::kCaptureSkyImage, unit::kCaptureSkyTables);
    glViewport(0, 0, kEnvironmentSize, kEnvironmentSize);
    for (int face = 0; face < 6; ++face) {
        attachFace(sky.environmentCube, face, 0);
        setFace(capture, face);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    prefilterCube(sky.environmentCube, sky.prefilteredCube);

    glBindFramebuffer(GL_FRAMEBUFFER, sky.environmentFbo);
    bindTexture(unit::kCube, GL_TEXTURE_CUBE_MAP, sky.environmentCube);
    Shader& irradiance = irradianceProgram;
    irradiance.use();
    irradiance.setInt("uEnv", unit::kCube);
    irradiance.setFloat("uSourceMip", 3.0f);
    glViewport(0, 0, kIrradianceSize, kIrradianceSize);
    for (int face = 0; face < 6; ++face) {
        attachFace(sky.irradianceCube, face, 0);
        setFace(irradiance, face);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::prefilterCube(GLuint source, GLuint target) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(fullscreenVao);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, source);
    glBindFramebuffer(GL_FRAMEBUFFER, sky.environmentFbo);
    Shader& p = prefilterProgram;
    p.use();
    p.setInt("uEnv", unit::kCube);
    p.setFloat("uEnvSize", static_cast<float>(kEnvironmentSize));
    p.setFloat("uRoughness", 0.0f);
    buildCubeMips(source, p);
    for (int level = 0; level < kPrefilterMips; ++level) {
        const int edge = kEnvironmentSize >> level;
        glViewport(0, 0, edge, edge);
        p.setFloat("uRoughness", static_cast<float>(level) / 5.0f);
        for (int face = 0; face < 6; ++face) {
            attachFace(target, face, level);
            setFace(p, face);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

}  // namespace velko
