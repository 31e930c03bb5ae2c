#pragma once

// Every texture unit a pass binds, named once. A program's samplers are set to these names
// and its textures bound to them; the shaders' sampler comments name the entry they read.
//
// Units are per program: the lit set below is fixed for every program that calls
// RendererCore::setLightingUniforms, and a program adds units of its own around it. Two samplers
// of one program on one unit read the same texture (or one of them is compiled out or never
// read), so each program's list at the end of this file is checked at compile time to hold
// no unit twice: a new binding that lands on a unit the program already reads fails to
// build instead of silently replacing a texture.

#include <cstddef>

namespace velko::unit {

// --- The lit set (RendererCore::setLightingUniforms): lighting, forward, probe capture,
// particles, fog injection ---
inline constexpr int kSunShadow = 0;         // uShadow: the cascade atlas, compare mode
inline constexpr int kLocalShadow = 1;       // uLocalShadow: the local shadow atlas
inline constexpr int kIrradiance = 2;        // uIrradiance: the sky's irradiance cube
inline constexpr int kPrefilter = 3;         // uPrefilter: the sky's prefiltered cube
inline constexpr int kBrdfLut = 4;           // uBrdfLut: the split-sum table; also uShadowDepth's
                                             // place while contact hardening is off (unread then)
inline constexpr int kLightData = 10;        // uLightData: the packed lights and tile matrices
inline constexpr int kClusterGrid = 11;      // uClusterGrid
inline constexpr int kLightIndices = 12;     // uLightIndices
inline constexpr int kSkyImage = 13;         // uHdri or uSkyViewLut (the sky mode reads one)
inline constexpr int kSkyTables = 14;        // uTransmittanceLut (uMultiScatterLut points here, unread)
inline constexpr int kAerial = 15;           // uAerial: the aerial-perspective volume
inline constexpr int kJoints = 16;           // uJointMatrices of every mesh program (skinning)
inline constexpr int kLightEntries = 17;     // uLightEntries: the lit passes' copy of the lists
inline constexpr int kLightEntryGrid = 18;   // uLightEntryGrid: where each cell's entries lie

// --- Material maps (RendererCore::setMaterialUniforms) ---
inline constexpr int kBaseMap = 5;
inline constexpr int kNormalMap = 6;
inline constexpr int kMRMap = 7;
inline constexpr int kOcclusionMap = 8;
inline constexpr int kEmissiveMap = 9;
inline constexpr int kHeightMap = 10;        // G-buffer programs (no lit set)
inline constexpr int kDetailMap = 11;        // G-buffer programs
inline constexpr int kNoHeightMap = 19;      // the other mesh programs: the 1x1 default
inline constexpr int kNoDetailMap = 20;      // the other mesh programs: the 1x1 default

// --- The forward pass's glTF layers (surface_layers.glsl; white where a material has none) ---
inline constexpr int kSpecularMap = 21;
inline constexpr int kSpecularColorMap = 22;
inline constexpr int kSheenColorMap = 23;
inline constexpr int kSheenRoughnessMap = 24;
inline constexpr int kTransmissionMap = 25;
inline constexpr int kThicknessMap = 26;
inline constexpr int kSceneBehind = 27;      // the lit opaque scene a transmitting surface shows
inline constexpr int kAnisotropyMap = 28;
inline constexpr int kIridescenceMap = 29;
inline constexpr int kIridescenceThicknessMap = 30;

// The unit of each texture view, in kTextureViews' order (engine/world/material.h; the
// passes check that the two have one length).
inline constexpr int kTextureViewUnits[] = {kBaseMap,         kNormalMap,         kMRMap,          kOcclusionMap,
                                            kEmissiveMap,     kSpecularMap,       kSpecularColorMap, kSheenColorMap,
                                            kSheenRoughnessMap, kTransmissionMap, kThicknessMap,   kAnisotropyMap,
                                            kIridescenceMap,  kIridescenceThicknessMap};

// --- Lighting pass: the G-buffer read back ---
inline constexpr int kGAlbedo = 5;
inline constexpr int kGNormals = 6;
inline constexpr int kGEmissive = 7;
inline constexpr int kGDepth = 8;
inline constexpr int kShadowDepth = 9;       // the cascade atlas as plain depths (contact hardening)

// --- Probe capture ---
inline constexpr int kProbeShadow = 1;       // the probe's shadow map, in place of the local atlas

// --- Particles ---
inline constexpr int kParticleFog = 6;       // uIntegrated: the froxel fog volume
inline constexpr int kParticleGISH = 7;
inline constexpr int kParticleDepth = 8;     // uSceneDepth
inline constexpr int kParticleGIGeometry = 9;

// --- Volumetric fog ---
inline constexpr int kFogHistory = 5;        // injection: last frame's volume
inline constexpr int kFogGISH = 6;
inline constexpr int kFogGIGeometry = 7;
inline constexpr int kFogInjected = 0;       // integration
inline constexpr int kFogCarry = 1;          // integration: the running totals
inline constexpr int kFogIntegrated = 0;     // application
inline constexpr int kFogDepth = 1;          // application

// --- Reflections pass ---
inline constexpr int kReflDepth = 0;
inline constexpr int kReflNormals = 1;
inline constexpr int kReflAlbedo = 2;
inline constexpr int kReflEmissive = 3;
inline constexpr int kReflHistory = 4;       // last frame's anti-aliased image (screen-space rays)
inline constexpr int kReflBrdfLut = 5;
inline constexpr int kReflSky = 6;           // the sky's prefiltered cube
inline constexpr int kReflProbe0 = 7;        // probes 0-3 on units 7-10
inline constexpr int kReflAerial = 11;
inline constexpr int kReflIrradiance = 12;
inline constexpr int kReflGISH = 13;
inline constexpr int kReflGIGeometry = 14;
inline constexpr int kReflSkyShare = 15;

// --- Sky capture (environment and probe faces) ---
inline constexpr int kCaptureSkyImage = 0;   // uHdri or uSkyViewLut
inline constexpr int kCaptureSkyTables = 1;  // uTransmittanceLut (uMultiScatterLut points here)
inline constexpr int kCube = 0;              // uEnv: the cube the prefilter and irradiance read

// --- Atmosphere tables ---
inline constexpr int kTransmittance = 0;
inline constexpr int kMultiScatter = 1;

// --- Global illumination ---
inline constexpr int kGIAlbedo = 0;          // relight
inline constexpr int kGIGeometry = 1;        // relight and integration
inline constexpr int kGIEmissive = 2;        // relight
inline constexpr int kGISky = 3;             // relight: the environment cube
inline constexpr int kGIShadow = 4;          // relight
inline constexpr int kGISH = 5;              // relight: last integration's coefficients
inline constexpr int kGIRadiance = 0;        // integration
inline constexpr int kGIPrevSH = 2;          // integration: uPrevSH and uGISH

// --- Screen effects ---
inline constexpr int kShadowBase = 0;        // the depth program's cut-out base map (uBaseMap)
inline constexpr int kSsaoDepth = 0;         // ambient occlusion
inline constexpr int kSsaoNormals = 1;
inline constexpr int kSsaoBlurInput = 0;     // its blur: uAO
inline constexpr int kSsaoBlurDepth = 1;
inline constexpr int kTaaCurrent = 0;        // temporal AA (at full size; below it the prepass)
inline constexpr int kTaaHistory = 1;
inline constexpr int kTaaVelocity = 2;
inline constexpr int kTaaDepth = 3;
inline constexpr int kTaaSamples = 0;        // the upsampler, from the prepass: uSamples
inline constexpr int kTaaBoxLow = 2;         // uBoxLow
inline constexpr int kTaaBoxHigh = 3;        // uBoxHigh
inline constexpr int kDofColor = 0;          // depth of field: prefilter
inline constexpr int kDofDepth = 1;
inline constexpr int kDofSource = 0;         // blur
inline constexpr int kDofSharp = 0;          // composite
inline constexpr int kDofBlurred = 1;
inline constexpr int kBlurColor = 0;         // motion blur
inline constexpr int kBlurVelocity = 1;
inline constexpr int kBlurDepth = 2;
inline constexpr int kGridImage = 0;         // the grid over the resolved image: uImage
inline constexpr int kGridDepth = 1;         // uSceneDepth
inline constexpr int kBloomSource = 0;       // bloom, down and up: uSrc
inline constexpr int kBloomBase = 1;         // the up chain's last step into the motion layer: uBase
inline constexpr int kLuminanceInput = 0;    // eye adaptation's luminance grid (uHdr); also the
                                             // renderer's scaled copy of the final image
inline constexpr int kAdaptLuminance = 0;    // eye adaptation: uLum
inline constexpr int kAdaptPrevious = 1;     // uPrev
inline constexpr int kPostImage = 0;         // final pass: uHdr
inline constexpr int kPostBloom = 1;
inline constexpr int kPostMask = 2;
inline constexpr int kPostAdapt = 3;
inline constexpr int kPostMotion = 4;        // below full size: the motion blur's half-size layer

// --- Compile-time checks ---

// True when no unit appears twice in `units`.
template <std::size_t N>
constexpr bool distinct(const int (&units)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (units[i] == units[j]) return false;
    return true;
}

// The units each program reads. Where two samplers of a program share a unit on purpose
// (uHdri and uSkyViewLut, the atmosphere tables, uShadowDepth while unread) the unit stands
// once.
#define VELKO_LIT_SET kSunShadow, kLocalShadow, kIrradiance, kPrefilter, kBrdfLut, kLightData, kClusterGrid, \
    kLightIndices, kSkyImage, kSkyTables, kAerial, kLightEntries, kLightEntryGrid
#define VELKO_MATERIAL_MAPS kBaseMap, kNormalMap, kMRMap, kOcclusionMap, kEmissiveMap

inline constexpr int kLightingProgram[] = {VELKO_LIT_SET, kGAlbedo, kGNormals, kGEmissive, kGDepth, kShadowDepth};
inline constexpr int kForwardProgram[] = {VELKO_LIT_SET,     VELKO_MATERIAL_MAPS, kNoHeightMap,       kNoDetailMap,
                                          kJoints,           kSpecularMap,        kSpecularColorMap,  kSheenColorMap,
                                          kSheenRoughnessMap, kTransmissionMap,   kThicknessMap,      kSceneBehind,
                                          kAnisotropyMap,    kIridescenceMap,     kIridescenceThicknessMap};
// probe.frag reads its own lights and shadow map, and of the lit set only the sky light.
inline constexpr int kProbeCaptureProgram[] = {kProbeShadow, kIrradiance, kPrefilter, kBrdfLut, VELKO_MATERIAL_MAPS,
                                               kNoHeightMap, kNoDetailMap, kJoints};
inline constexpr int kGBufferProgram[] = {VELKO_MATERIAL_MAPS, kHeightMap, kDetailMap, kJoints};
inline constexpr int kGICaptureProgram[] = {VELKO_MATERIAL_MAPS, kNoHeightMap, kNoDetailMap, kJoints};
inline constexpr int kParticleProgram[] = {VELKO_LIT_SET, kParticleFog, kParticleGISH, kParticleDepth,
                                           kParticleGIGeometry};
inline constexpr int kFogInjectProgram[] = {VELKO_LIT_SET, kFogHistory, kFogGISH, kFogGIGeometry};
inline constexpr int kFogIntegrateProgram[] = {kFogInjected, kFogCarry};
inline constexpr int kFogApplyProgram[] = {kFogIntegrated, kFogDepth};
inline constexpr int kReflectionsProgram[] = {kReflDepth,      kReflNormals,    kReflAlbedo,     kReflEmissive,
                                              kReflHistory,    kReflBrdfLut,    kReflSky,        kReflProbe0,
                                              kReflProbe0 + 1, kReflProbe0 + 2, kReflProbe0 + 3, kReflAerial,
                                              kReflIrradiance, kReflGISH,       kReflGIGeometry, kReflSkyShare};
inline constexpr int kSkyCaptureProgram[] = {kCaptureSkyImage, kCaptureSkyTables};
inline constexpr int kAtmosphereProgram[] = {kTransmittance, kMultiScatter};
inline constexpr int kGIRelightProgram[] = {kGIAlbedo, kGIGeometry, kGIEmissive, kGISky, kGIShadow, kGISH};
inline constexpr int kGIIntegrateProgram[] = {kGIRadiance, kGIGeometry, kGIPrevSH};
inline constexpr int kDepthProgram[] = {kShadowBase, kJoints};
inline constexpr int kSsaoProgram[] = {kSsaoDepth, kSsaoNormals};
inline constexpr int kSsaoBlurProgram[] = {kSsaoBlurInput, kSsaoBlurDepth};
inline constexpr int kTaaProgram[] = {kTaaCurrent, kTaaHistory, kTaaVelocity, kTaaDepth};
inline constexpr int kTaaPrepareProgram[] = {kTaaCurrent, kTaaVelocity, kTaaDepth};
inline constexpr int kTaaUpsampleProgram[] = {kTaaSamples, kTaaHistory, kTaaBoxLow, kTaaBoxHigh};
inline constexpr int kDofPrefilterProgram[] = {kDofColor, kDofDepth};
inline constexpr int kDofCompositeProgram[] = {kDofSharp, kDofBlurred};
inline constexpr int kMotionBlurProgram[] = {kBlurColor, kBlurVelocity, kBlurDepth};
inline constexpr int kBloomUpProgram[] = {kBloomSource, kBloomBase};
inline constexpr int kGridOverImageProgram[] = {kGridImage, kGridDepth};
inline constexpr int kAdaptProgram[] = {kAdaptLuminance, kAdaptPrevious};
inline constexpr int kPostProgram[] = {kPostImage, kPostBloom, kPostMask, kPostAdapt, kPostMotion};

#undef VELKO_LIT_SET
#undef VELKO_MATERIAL_MAPS

static_assert(distinct(kLightingProgram));
static_assert(distinct(kForwardProgram));
static_assert(distinct(kProbeCaptureProgram));
static_assert(distinct(kGBufferProgram));
static_assert(distinct(kGICaptureProgram));
static_assert(distinct(kParticleProgram));
static_assert(distinct(kFogInjectProgram));
static_assert(distinct(kFogIntegrateProgram));
static_assert(distinct(kFogApplyProgram));
static_assert(distinct(kReflectionsProgram));
static_assert(distinct(kSkyCaptureProgram));
static_assert(distinct(kAtmosphereProgram));
static_assert(distinct(kGIRelightProgram));
static_assert(distinct(kGIIntegrateProgram));
static_assert(distinct(kDepthProgram));
static_assert(distinct(kSsaoProgram));
static_assert(distinct(kSsaoBlurProgram));
static_assert(distinct(kTaaProgram));
static_assert(distinct(kTaaPrepareProgram));
static_assert(distinct(kTaaUpsampleProgram));
static_assert(distinct(kDofPrefilterProgram));
static_assert(distinct(kDofCompositeProgram));
static_assert(distinct(kMotionBlurProgram));
static_assert(distinct(kBloomUpProgram));
static_assert(distinct(kGridOverImageProgram));
static_assert(distinct(kAdaptProgram));
static_assert(distinct(kPostProgram));

}  // namespace velko::unit
