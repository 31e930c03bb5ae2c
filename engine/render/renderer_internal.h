#pragma once

// The renderer's inside, for its passes: RendererCore holds the programs, the screen-size
// targets, each pass's state between frames, the frame's inputs, matrices and draw lists, and
// runs the passes; velko::Renderer (renderer.h) owns one and forwards its public operations
// to it. Programs include renderer.h only; white-box tests and benchmarks include
// renderer_test_access.h, the one way in from outside engine/render.
//
// Sections of the implementation: renderer.cpp (frame, submit, culling, skinning,
// readPixels, drawImageScaled, the public face), renderer_targets.cpp (programs, targets,
// fixed resources, settings, teardown), gbuffer_pass.cpp (G-buffer pass, material and model
// uniforms), post_pass.cpp (final post-processing, colour temperature), atmosphere_pass.cpp
// (atmosphere tables, sun transmittance), sky_light.cpp (environment capture,
// prefiltering, sky uniforms), shadow_pass.cpp (cascade fitting, sun shadows),
// local_shadow_pass.cpp (local shadow atlas), lighting_pass.cpp (light clustering, shared
// lighting uniforms, lighting pass), reflection_probes.cpp (probe cache and captures),
// gi_volume.cpp (GI grid, captures, GI shadow map), gi_relight.cpp (GI relight,
// integration, sampling uniforms), reflections_pass.cpp (probes, screen-space
// reflections, sky and GI onto the lit image), volumetric_fog_pass.cpp (froxel volume,
// injection, integration, fog over the scene), shadow_casters.cpp (the depth-only caster
// loop of every shadow map), pass_helpers.cpp (the small helpers every pass shares:
// matrices, cube faces, colours, cache keys), texture_units.h (every texture unit a pass
// binds).
//
// Each pass keeps its state between frames in its own struct below (shadows, localShadows,
// clusters, probes, taa, exposure, atmosphere, sky, fog, gi); the frame's inputs, matrices,
// targets and the switches callers set stay at the top level.

#include "engine/render/renderer.h"
#include "engine/render/draw_list.h"
#include "engine/render/dynamic_resolution.h"
#include "engine/render/gi_capture.h"
#include "engine/render/gpu_timer.h"
#include "engine/render/model_history.h"
#include "engine/render/pass_helpers.h"
#include "engine/render/texture_units.h"
#include "engine/gpu/shader.h"
#include "engine/world/components.h"
#include "engine/world/texture.h"
#include "engine/core/math.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velko {

class Mesh;

// A submitted particle batch with its place in the frame's instance list.
struct ParticleBatchEntry {
    ParticleBatch batch;
    uint64_t first = 0;       // index of its first instance
    uint64_t count = 0;       // number of instances
    float meanDepth = 0.0f;   // mean view depth (filled by the particle pass)
};

// GL names of the screen-size targets (0 = not made). Remade by every resize. The scene
// targets (G-buffer to ambient occlusion) are made at sceneWidth x sceneHeight, the largest
// render scale the view options ask of the output size; the rest at the output size.
struct RenderTargets {
    // --- Scene targets ---
    int sceneWidth = 0, sceneHeight = 0;  // their size, pixels (0 while not made)
    // G-buffer: albedo RGBA8, normals RGBA16F, emissive RGBA16F, velocity RG16F, D24S8.
    GLuint gbufferFbo = 0, albedo = 0, normals = 0, emissive = 0, velocity = 0, depth = 0;
    // Scene HDR colour (RGBA16F); its framebuffer also writes velocity and shares the depth.
    GLuint sceneFbo = 0, sceneColor = 0;
    // Share of the sky light each pixel keeps by its sun visibility (R8, the scene
    // framebuffer's third attachment): written by the lighting pass while the GI volume's
    // diffuse light is added, so the reflections pass can trade exactly that sky light for it.
    GLuint skyShare = 0;
    // Screen-space ambient occlusion (R8, nearest).
    GLuint aoFbo = 0, aoColor = 0;
    // Writes the G-buffer albedo's alpha (material occlusion) from the occlusion pass.
    GLuint aoAlbedoFbo = 0;

    // --- Output targets ---
    // The final 8-bit image (what readPixels returns and the window shows).
    GLuint ldrFbo = 0, ldrColor = 0;
    // Temporal AA histories (RGBA16F, linear), one framebuffer each; historyIndex names the
    // one holding the current result. Below the output size the temporal pass keeps in alpha
    // how much each pixel's history has gathered (see taa.frag); at the output size it is 1.
    GLuint historyFbo[2] = {0, 0}, history[2] = {0, 0};
    // Selection mask (RGBA8, linear), redrawn by the post pass every frame.
    GLuint maskFbo = 0, maskColor = 0;
    // Full-size ping-pong pair (RGBA16F, linear) for the post chain; made, like the half-size
    // pair, by the first pass that needs it (RendererCore::makePingTargets), 0 until then.
    GLuint pingFbo[2] = {0, 0}, ping[2] = {0, 0};
    // No attachment of its own: a copy attaches its source here (RendererCore::copyImage).
    GLuint copyFbo = 0;
    // Half-size pair (RGBA16F, linear), max(w / 2, 1) x max(h / 2, 1).
    GLuint halfFbo[2] = {0, 0}, half[2] = {0, 0};
    int halfWidth = 0, halfHeight = 0;
    // Bloom chain (RGBA16F, linear): level 0 is w / 2 x h / 2, each next level half the one
    // before; none for sizes of 7 or less. Created black, so an unwritten chain adds nothing.
    static constexpr int kMaxBloomLevels = 6;
    GLuint bloomFbo[kMaxBloomLevels] = {}, bloom[kMaxBloomLevels] = {};
    int bloomWidth[kMaxBloomLevels] = {}, bloomHeight[kMaxBloomLevels] = {};
    int bloomLevels = 0;
};

// --- The frame's scene ---

// Where a part of a texture lies in it when the part takes its lower left corner (the scene in
// its targets, the fog's froxels in their volume): `share` per axis, a uv of the part times
// which is the uv in the whole, and `lastCentre`, the uv of the part's last texel centre for
// taps that may leave it, 2 (beyond any tap) along an axis the part fills.
struct CornerUV {
    Vec2 share{1.0f, 1.0f};
    Vec2 lastCentre{2.0f, 2.0f};
};
CornerUV cornerUV(int partWidth, int partHeight, int wholeWidth, int wholeHeight);

// Where and how big this frame's scene is, as every pass reads it: filled once per frame by
// RendererCore::chooseSceneSize, the one place the scene's size is chosen. The passes from the
// G-buffer to the particles draw width x height pixels into the lower left corner of the scene
// targets (targetWidth x targetHeight: the largest scale the view options ask, scale 1 under
// dynamic resolution); from the temporal pass on every pass works at the output size. A pass
// that reads a scene target binds it with RendererCore::bindSceneTarget, which hands the
// program uv, uvMax and the sizes (scene_view.glsl); at full size every pass draws exactly as
// it would without a scale.
struct SceneView {
    int width = 0, height = 0;              // the scene this frame, pixels
    int targetWidth = 0, targetHeight = 0;  // the scene targets', pixels
    int outputWidth = 0, outputHeight = 0;  // the output's (the final image), pixels
    float scale = 1.0f;                     // the render scale the size was chosen for (stats.renderScale)
    // The one answer to "is the scene drawn below full size": fewer pixels than the output along
    // some side, to be resolved up by the temporal pass. A scale below 1 that rounds to the
    // output size (scaledExtent(256, 0.999) = 256) is full size for every pass.
    bool belowFullSize = false;
    bool inCorner = false;                  // fewer pixels than its targets (dynamic resolution)
    Vec2 uv{1.0f, 1.0f};                    // uSceneUV: a uv of the view times this is the place in a scene target
    // uSceneMax: the uv of the corner's last texel centre, per axis, for taps that may leave the
    // corner; 2, a bound no tap reaches, along an axis the scene fills (its edge texels clamp).
    Vec2 uvMax{2.0f, 2.0f};
    // What the scene passes scale their map reads' derivatives by below full size (MAP_FOOTPRINT
    // in material.glsl): kJitteredMapFootprint, the scene's sample spacing widened by the
    // jitter's spread; 1 (and no scaling) at full size.
    float mapFootprint = 1.0f;
    // The jitter's phases: 8 at full size, below it enough for every output pixel to find
    // samples close to its centre (jitterPhases).
    uint32_t jitterPhases = 8;
    // Below full size the view-independent lighting refreshes at half rate, staggered so that a
    // frame carries one of the two: the GI volume is relit on even frames (with two frames'
    // hysteresis), a lamp's shadow face shows casters that moved on odd ones.
    bool halfRateLighting = false;
    bool relightsGI = true;                 // this frame relights the GI volume
    bool redrawsMovedShadowFaces = true;    // this frame draws the lamp faces whose casters moved
};
// The footprint of a map read below full size, in scene pixels: the scene's own sample spacing
// and the jitter's spread over it (uniform over a pixel, a standard deviation of 1 / sqrt(12)),
// sqrt(1 + 1 / 12). A sharper read (an output pixel's footprint) aliases: each frame's sample
// holds detail the scene's spacing cannot carry, and the temporal upsampler, gathering each
// output pixel's samples from the frames whose jitter brought one close, turns it into moire.
inline constexpr float kJitteredMapFootprint = 1.0408330f;

// The bloom chain's first level keeps what lies above this (soft knee of half of it); the
// bloom pass and the motion blur's layer, which can make that level, both use it.
inline constexpr float kBloomThreshold = 1.0f;

// The scene view of frame `frameIndex` drawn at `scale` of a width x height output into scene
// targets of targetWidth x targetHeight: the scene's sides are scaledExtent of the output's,
// at most the targets'.
SceneView makeSceneView(int width, int height, int targetWidth, int targetHeight, float scale, uint32_t frameIndex);

// --- Froxel fog (types shared with the tests) ---

// The froxel grid of a render: screen tiles by depth slices. slices 0 = no volume.
struct FroxelLayout {
    int tile = 0;       // pixels per froxel side: max(fogTile, 4)
    int across = 0;     // froxel columns, ceil(width / tile)
    int up = 0;         // froxel rows, ceil(height / tile)
    int slices = 0;     // depth slices, fogSlices clamped to 8..256; 0 = no volume
};
// The layout the settings give a width x height render: no volume when fogSlices is below 1
// or the size is not positive.
FroxelLayout froxelLayout(const RendererSettings& settings, int width, int height);
// The froxel volume's depth range, metres: fogVolumeDistance, at least 1 (also where the
// analytic fog starts while the froxel fog runs).
float fogVolumeDepth(float fogVolumeDistance);

// --- Reflection probes and GI volume (types shared with the tests) ---

// One cached reflection probe cube.
struct ProbeSlot {
    uint64_t key = 0;          // probe key of the box held
    uint64_t stateKey = 0;     // the frame's state key when the cube was last rendered
    GLuint cube = 0;           // RGBA16F cube, 128, 8 levels: the scene seen from the centre
    GLuint prefiltered = 0;    // RGBA16F cube, 128, 6 levels: GGX-convolved, level i = roughness i / 5
    bool valid = false;        // rendered since the slot took its key
    uint32_t lastUsed = 0;     // frameIndex + 1 of the last frame that assigned it; 0 = never
    ReflectionProbe probe;     // the capture assigned last
};

// Most probe cubes kept, and most probes bound per frame.
inline constexpr size_t kMaxProbeSlots = 16;
inline constexpr int kMaxSelectedProbes = 4;

// FNV-1a key of a probe's box (centre, extents in millimetres); the blend distance is not part.
uint64_t probeKey(const ReflectionProbe& probe);
// Gives each capture a slot (index, or -1 when all 16 are taken this frame), appending slots
// with no cube maps (names 0) while fewer than 16 exist. `stamp` is frameIndex + 1.
void assignProbeSlots(std::vector<ProbeSlot>& slots, const std::vector<ReflectionProbe>& captures,
                      uint32_t stamp, std::vector<int>& assigned);
// The slots to render this frame, in capture order: every invalid slot, plus the first valid
// slot whose state key differs from `stateKey`.
void planProbeRenders(const std::vector<ProbeSlot>& slots, const std::vector<int>& assigned,
                      uint64_t stateKey, std::vector<int>& toRender);
// Up to four valid slots whose sphere meets the frustum, nearest box to `eye` first (then by
// slot index). Returns the count written to `selection`.
int selectProbes(const std::vector<ProbeSlot>& slots, const std::vector<int>& assigned,
                 const Mat4& viewProjFlat, const Vec3& eye, int (&selection)[kMaxSelectedProbes]);

// The probe grid of a GI volume: L x M x N cell centres filling the box, at most 4096.
struct GIGrid {
    Vec3 origin;               // position of probe (0, 0, 0)
    Vec3 cell;                 // distance between probes per axis, metres
    int counts[3] = {2, 2, 2}; // L, M, N along x, y, z
    int total = 8;             // L x M x N
};
GIGrid giGridFor(const GIVolume& volume);
// FNV-1a key of a grid (origin, cell size, counts).
uint64_t giLayoutKey(const GIGrid& grid);

// Screen-space reflection steps of a frame (uSsrSteps): the setting, at most 64, when TAA is
// on, the setting is at least 1, the frame is no thumbnail and last frame's history is valid;
// else 0 (no ray is traced).
int ssrStepCount(const RendererSettings& settings, bool thumbnail, bool historyValid);

class RendererCore {
public:
    RendererCore();
    ~RendererCore();
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    // The public operations of velko::Renderer (renderer.h says what each does), which
    // forwards to these.
    [[nodiscard]] bool init(int width, int height, int spare = 4);
    void shareBrdfTable(const RendererCore* source) { mBrdfTableSource = source; }
    [[nodiscard]] bool resize(int width, int height);
    void applySettings(const RendererSettings& newSettings);
    void setViewOptions(const ViewOptions& options);
    void begin(const Camera& camera, const Sun& sun, const Environment& environment);
    void submit(const Mesh* mesh, const Mat4& model, const Material& material, bool selected,
                uint64_t objectId, const std::vector<Mat4>* skin, const std::vector<float>* morphWeights = nullptr);
    void addLight(const Light& light);
    void addReflectionCapture(const ReflectionProbe& probe);
    void setGIVolume(const GIVolume& volume);
    void submitParticles(const ParticleBatch& batch, const ParticleInstance* instances, uint64_t count);
    // The frame; without `picture`, the passes after the temporal resolve are left out where
    // they change nothing that lasts (Renderer::settle).
    void end(float dt, bool picture = true);
    // The frame's last steps: framebuffer and vertex array unbound, the timer's frame ended,
    // this frame's view and models kept as the next one's previous, the frame counted.
    void finishFrame();
    void showFinalImage();  // the final image blitted into framebuffer 0
    std::vector<uint8_t> readPixels(GLuint framebuffer);
    void drawImageScaled(GLuint framebuffer, int w, int h);
    [[nodiscard]] bool recompileShaders();
    [[nodiscard]] bool reloadShaders();

    // --- Building blocks shared by the mesh-drawing passes ---
    // Loads every row of the program table: a program already built is rebuilt now, the
    // others are built at their first use. False when a row had no source or a rebuild failed.
    [[nodiscard]] bool buildPrograms();

    // Compile-time specialisations of one program. A pass that picks one per frame keeps the
    // variant in use in the program's member (what its pass draws with) and the others built
    // so far wait in `parked` by their defines; a pass that picks one per draw keeps the
    // member as the uniform-driven build and its variants in `byKey`, by a key of switches.
    struct ProgramVariants {
        std::string active;                              // defines of the member's build
        std::unordered_map<std::string, Shader> parked;  // other builds, by defines
        std::unordered_map<uint32_t, Shader> byKey;      // per-draw builds (program 0: failed)
    };
    // Puts the build of `program` with `defines` ("#define NAME VALUE" lines, which fix
    // switches the shaders otherwise read as uniforms) into `program`, building it on first
    // use through the shader library. False when it does not build; the last one stays.
    [[nodiscard]] bool useVariant(Shader& program, ProgramVariants& variants, const std::string& defines);
    // One switch of a per-draw variant: its key bit and the shader macro it sets (1 with the
    // bit in the key, 0 without).
    struct VariantSwitch {
        uint32_t bit;
        const char* macro;
    };
    // The per-draw build of `program` for `key`, kept in `variants.byKey` and built on first
    // use with every switch's macro defined; `program` itself when that build fails.
    Shader& keyedVariant(Shader& program, ProgramVariants& variants, uint32_t key,
                         std::span<const VariantSwitch> switches);
    // Builds `program`'s vertex and fragment sources with `defines` in front into `out`;
    // false (logged) when they do not build.
    [[nodiscard]] bool buildVariant(const Shader& program, const std::string& defines, Shader& out);
    // The G-buffer program for a draw with these material maps and vertex switches (a key
    // of the pass's switch bits), built on first use; the uniform-driven build if that fails.
    Shader& gbufferVariant(uint32_t key);
    // The depth program for a caster run drawn instanced or skinned, with or without the
    // cut-out test, built on first use; the uniform-driven build if that fails.
    Shader& depthVariant(bool instanced, bool skinned, bool alphaTest);
    // uSkinned and uJointMatrices = unit::kJoints (always: left on unit 0 the joint sampler would clash
    // with a cube or shadow sampler there), and for a skinned draw uJointRow.
    void bindSkinning(Shader& program, const DrawRecord& draw);
    // One draw's material maps (unit::kBaseMap..kEmissiveMap; kHeightMap and kDetailMap with
    // the G-buffer features, else kNoHeightMap and kNoDetailMap) and
    // factors; an empty unit holds a 1x1 default. Also sets face culling from the two-sided flag.
    void setMaterialUniforms(Shader& program, const Material& material, bool gbufferFeatures);
    // Binds a material map on `unit` (`fallback`, a 1x1 default, without one) with the
    // sampler object mapSampler gives it; endMapSamplers at the end of the pass takes the
    // samplers off again, so that the next pass's textures on those units keep their own.
    void bindMap(int unit, const Texture* map, GLuint fallback);
    void endMapSamplers();
    // Deletes the sampler objects (with the fixed resources).
    void releaseMapSamplers();
    // The sampler object a mipmapped map is read with: its own wrap and filters (Texture::
    // sampling) with the settings' texture filtering (RendererSettings::maxAnisotropy, where
    // its filters take anisotropy), made on first use and kept until the filtering changes.
    // 0 (the texture's own state) for a texture without mipmaps or none.
    GLuint mapSampler(const Texture* map);
    // The parallax and detail maps a draw reads (as setMaterialUniforms binds them).
    struct MaterialMaps {
        bool height = false;
        bool detail = false;
    };
    MaterialMaps materialMaps(const Material& material, bool gbufferFeatures) const;
    // The G-buffer variant key of a material drawn skinned or instanced.
    uint32_t gbufferKey(const Material& material, bool skinned, bool instanced) const;
    // Skinning, uModel, uNormalMat and uPrevModel of one draw.
    void setModelUniforms(Shader& program, const DrawRecord& draw);
    // The GI capture's state for drawing into the bound framebuffer, whose three colour
    // attachments take the albedo, geometry and emissive atlases: depth test and writes on, no
    // blending, the scissor test on, a clear colour of zero, and the capture program in use
    // with its map units and uInstanced 0. Returns the program.
    Shader& beginGICaptureDraws();
    // Depth-only shadow rendering (shadow_casters.cpp): binds `fbo` with the depth program,
    // depth test and writes on, back faces culled, the polygon offset; endShadowDepth turns
    // the offset and the scissor test off.
    void beginShadowDepth(GLuint fbo, float offsetFactor, float offsetUnits);
    void endShadowDepth();
    // The screen-size targets; false (and logged) when one of them is incomplete.
    [[nodiscard]] bool createTargets();
    void destroyTargets();
    // Makes the full-size ping-pong pair (depth of field, motion blur) and, when asked, the
    // half-size pair (depth of field) unless they exist; false (logged) when one of them is
    // incomplete. Until then their names are 0.
    [[nodiscard]] bool makePingTargets(bool withHalf = false);
    // Takes the full-size ping target the next effect writes (flipping pingIndex) and binds its
    // framebuffer at the output size; returns its index, or -1 (nothing bound) when the pair
    // cannot be made.
    int beginPingTarget();
    // Copies the output-size texture `source` whole into the framebuffer `target` and leaves
    // `target` bound (a copy of the driver's, no draw; it turns the scissor test off).
    void copyImage(GLuint source, GLuint target);
    // The scene targets alone, at the largest scale the view options ask (createTargets makes
    // them with the rest; setViewOptions remakes them when that scale changes); false (logged)
    // when one is incomplete. The scene view fills them until the next frame chooses its size.
    [[nodiscard]] bool createSceneTargets();
    void destroySceneTargets();

    // --- Render scale (renderer.cpp) ---
    // The largest scale the view options ask of the scene at the output size: 1 with a
    // frame-time target (dynamic resolution draws into a corner of full-size targets), else
    // renderScale, clamped as clampedScale says. The scene targets are made at this scale.
    float sceneTargetScale();
    // `requested` clamped to kMinRenderScale..1 (NaN and below-zero values read as 1), then
    // raised so that the output's shorter side keeps 16 scene pixels (never above 1); the raise
    // is logged once for each requested scale and output size.
    float clampedScale(float requested);
    // Picks this frame's scene size, the view options' scale or with a frame-time target the
    // dynamic controller's after the last frame's time `dt` (seconds), and fills sceneView.
    void chooseSceneSize(float dt);
    // True when the unjittered view-projection differs from the last frame's, bit for bit.
    bool cameraMoved() const { return std::memcmp(prevViewProjFlat.m, viewProjFlat.m, sizeof(viewProjFlat.m)) != 0; }
    // True when the camera and every draw stand as in the last frame (skinned draws with the
    // same joints): nothing in the picture moves.
    bool sceneStill() const;
    // Dynamic resolution below full size, or back at it for fewer frames than the temporal
    // history takes to forget the smaller ones (kHistorySettleFrames): the same view rendered
    // again still changes, so a program that renders only on change renders on.
    bool dynamicResolutionSettling() const;
    // Whether the last frame left captures for the next ones (Renderer::capturesPending).
    bool capturesPending() const;
    // Binds the scene target `texture` on `textureUnit` for the sampler `sampler` of `program`
    // (in use), and hands the program where this frame's scene lies in it (scene_view.glsl:
    // uSceneUV, uSceneMax, uSceneSize, uSceneTexel, uSceneTargetSize). Every pass that reads
    // a scene target binds it here; leaves `textureUnit` active.
    void bindSceneTarget(Shader& program, const char* sampler, int textureUnit, GLuint texture);

    // --- Passes ---
    void renderGBuffer();
    // Whether a draw goes by its mesh's runs of triangles (drawChunksInView) rather than whole,
    // in the G-buffer and the shadow maps alike: one unskinned draw (not a run of instances) of
    // a big mesh (Mesh::chunks) at its full level. Into a shadow map when it draws positions
    // alone (its depths are the same in any order); into the G-buffer below full size only,
    // where its triangles' other order may settle a few pixels otherwise (at full size the
    // pictures keep their bits).
    enum class RunsInto { GBuffer, ShadowMap };
    bool drawsByRuns(const DrawRecord& draw, int level, int instances, RunsInto target,
                     MeshVertices vertices = MeshVertices::All) const;
    // Draws a big mesh's runs of triangles (Mesh::chunks) that reach into `inView`, runs in a
    // row as one draw; returns how many triangles it left out.
    uint64_t drawChunksInView(const DrawRecord& draw, const Frustum& inView,
                              MeshVertices vertices = MeshVertices::All);
    void renderPost(GLuint image);

    // --- Effects (forward_pass.cpp, ambient_occlusion_pass.cpp, temporal_aa_pass.cpp,
    // depth_of_field_pass.cpp, motion_blur_pass.cpp, bloom_pass.cpp, eye_adaptation_pass.cpp)
    // The "Forward" pass: water, the surfaces it shades in full (glTF layers, lines and
    // points), the editor grid, translucent draws back to front.
    void renderForward();
    // Draws `list` with the "forward" program (lighting, matrices and map units set here),
    // each draw with the build its material and mesh ask for.
    void drawForwardList(const std::vector<const DrawRecord*>& list, bool water);
    // True when the frame's view shows lit surfaces and `d` is shaded in the forward pass
    // instead of the G-buffer (shadedForward).
    bool drawnForwardOpaque(const DrawRecord& d) const;
    // The forward program's defines for a draw of `list` (water or not) into mDefines.
    void forwardDefines(bool water, const DrawRecord& d);
    // A forward draw's glTF layers (surface_layers.glsl): factors, maps and, to let light
    // through, the scene behind.
    void setSurfaceLayers(Shader& program, const DrawRecord& d);
    // Copies the lit opaque scene into sceneBehind (mipmapped) for surfaces that let light
    // through, and binds the scene framebuffer again.
    void copySceneBehind();
    // The "Ambient Occlusion" pass: SSAO blurred into the G-buffer albedo alpha by MIN.
    void renderAmbientOcclusion();
    // The "Temporal AA" pass into history (1 - historyIndex) at the output size; flips the
    // index, sets historyValid. Below the output size it resolves the scene up: with
    // `accumulate` off (temporal AA is off) from this frame's samples alone, and the history
    // stays invalid.
    void renderTemporalAA(bool accumulate = true);
    // The upsampler's prepass below full size: makes its targets when they are missing (false,
    // logged, when they cannot be made) and fills the scene's corner of them.
    bool prepareUpsampling();
    void destroyUpsamplingTargets();
    // The editor grid over `image` at the output size, into a ping target (the frame's scene
    // is below the output size: the forward pass leaves the grid out then); returns the image
    // written, or `image` when no ping target can be made.
    GLuint renderGridOverImage(GLuint image);
    // The "Depth of Field" pass; returns the full-size texture written.
    GLuint renderDepthOfField(GLuint input);
    // A rectangle of pixels, [x0, x1) x [y0, y1), GL's window coordinates.
    struct PixelRect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
        int64_t area() const { return empty() ? 0 : int64_t{x1 - x0} * int64_t{y1 - y0}; }
        PixelRect grown(int n) const { return empty() ? *this : PixelRect{x0 - n, y0 - n, x1 + n, y1 + n}; }
        PixelRect clipped(int w, int h) const {
            return {std::max(x0, 0), std::max(y0, 0), std::min(x1, w), std::min(y1, h)};
        }
    };
    // The "Motion Blur" pass over the whole frame; returns the full-size texture written.
    GLuint renderMotionBlur(GLuint input);
    // The same over the pixels of `shaded` alone, the rest of `input` copied through (a
    // rectangle of at most half the frame; otherwise the whole frame is shaded).
    GLuint renderMotionBlur(GLuint input, PixelRect shaded);
    // Below full size the motion blur is drawn at half the output size into the half pair's
    // first target, alpha its share of each pixel, and the post pass lays it over the image:
    // sets motionLayer and hands `input` back (or it back alone when no target can be made).
    GLuint renderMotionLayer(GLuint input, PixelRect shaded);
    // The motion-blur samples of this frame: the setting's, fewer below scale 1.
    int motionBlurSamples() const;
    // This frame's clip space of the motion-blur pass's pixels -> last frame's (the sky's motion).
    Mat4 motionBlurReprojection() const;
    // Puts the motion blur program in use over `input`, its uniforms set for this frame; `layer`:
    // it writes the half-size blur layer (renderMotionLayer) instead of the blurred image;
    // `bloomFirstLevel` (with `layer`): the build that also writes the bloom chain's level 0 to
    // the second draw buffer. False when the build asked for could not be made (the last
    // build is in use).
    bool useMotionBlurProgram(GLuint input, bool layer, bool bloomFirstLevel);
    // True when the camera stands as last frame and the sky's jitter motion is under the
    // motion-blur pass's copy threshold: only the pixels of moving draws can then blur.
    bool cameraLeavesMotionBlur() const;
    // The pixels the motion-blur pass must shade this frame: the whole frame, or with the
    // camera still the screen box of the draws that moved or are skinned. Empty when none of
    // them is in view: the pass would hand its input back unchanged, and the frame leaves it out.
    PixelRect motionBlurRect() const;
    // The pixels the selected draws can cover (post_pass.cpp); empty when nothing is selected.
    PixelRect selectionRect() const;
    // True when the frame runs the "Bloom" pass: a strength above 0 and the setting on.
    bool bloomEnabled() const;
    // True when the bloom chain's first level is the motion blur layer's size (half the
    // output's) and the chain goes on past it: the layer can then make that level and take
    // the chain's last step.
    bool bloomFitsMotionLayer() const;
    // The "Bloom" pass: fills the bloom chain from `input` (nothing without a chain); starts
    // from the second level when the motion blur's layer made the first (bloomFirstLevelMade).
    void renderBloom(GLuint input);
    // The "Eye Adaptation" pass: meters `input` and adapts over dt seconds.
    void renderEyeAdaptation(GLuint input, float dt);
    // The "Particles" pass (particle_pass.cpp): the frame's batches back to front.
    void renderParticles();

    // --- Atmosphere (atmosphere_pass.cpp) ---
    // The "Atmosphere" pass: re-renders each table whose key changed; sets the frame's sun colour.
    void renderAtmosphere();
    // The atmosphere constants of the table, planet and camera height on a program in use.
    void setAtmosphereUniforms(Shader& program);
    // Transmittance from an altitude (km above the ground) towards the sun, per channel.
    Vec3 sunTransmittance(float altitudeKm) const;

    // --- Sky light (sky_light.cpp) ---
    // Environment, prefiltered and irradiance cubes, the BRDF table (rendered here) and
    // the environment framebuffer.
    void createEnvironmentMaps();
    // The sky uniforms, then the atmosphere uniforms, on a program in use.
    void setSkyUniforms(Shader& program);
    // Binds the sky image (the HDR image in sky mode 1, else the sky-view table) on
    // `imageUnit` for uHdri and uSkyViewLut, and the transmittance table on `tablesUnit` for
    // uTransmittanceLut and uMultiScatterLut, on a program in use; leaves unit 0 active.
    void bindSkyImages(Shader& program, int imageUnit, int tablesUnit);
    // The "Environment" pass: captures and convolves the sky when its key changed.
    void renderEnvironment();
    // Fills every level of `target` (128, 6 levels) with the GGX-prefiltered `source`
    // (128, 8 levels; its mip chain is built here from its level 0 by the prefilter program).
    void prefilterCube(GLuint source, GLuint target);
    // The sky mode: 1 HDR image, 2 physical atmosphere, 0 procedural.
    int skyMode() const;

    // --- Sun shadows (shadow_pass.cpp) ---
    // (Re)creates the 2 x 2 cascade atlas at the settings' tile size.
    void createShadowMap();
    void makeShadowAtlas(int columns, int rows);
    // The texels of its tile each cascade takes this frame: the whole tile at full size, below
    // it the scale's share (in steps of 64 texels, 256 at least).
    int shadowTileForFrame() const;
    // Splits, bounding spheres and snapped matrices of this frame's cascades.
    void fitCascades();
    // The "Shadows" pass.
    void renderShadows();

    // --- Local shadows (local_shadow_pass.cpp) ---
    // Takes the tile size from the settings and forgets every tile; the atlas stays 1 x 1
    // until the first frame with a shadowed local light makes the 8 x 8 tiles.
    void createLocalShadowAtlas();
    // (Re)makes the atlas texture size x size, cleared; forgets every tile.
    void makeLocalShadowAtlas(int size);
    // The "Local Shadows" pass: picks lights, assigns tiles, renders changed tiles.
    void renderLocalShadows();

    // --- Lights and lighting (lighting_pass.cpp) ---
    // Packs the lights and bins them into the 16 x 9 x 24 cluster grid for the view matrix.
    void buildClusters(const Mat4& viewMatrix);
    // The lit passes' copy of the cluster lists (mEntryGrid, mEntryLights) from the lists
    // just built, with the frame's projection; returns the entries.
    uint32_t buildLightEntries(const Mat4& projection);
    // The uniforms and textures every lit program shares, on a program in use.
    void setLightingUniforms(Shader& program);
    // The "Lighting" pass into the scene HDR image.
    void renderLighting();

    // --- Reflection probes (reflection_probes.cpp) ---
    // The "Probe Capture" pass: assigns cached cubes, renders new and stale probes, selects
    // the nearest four for the frame.
    void captureProbes();
    // Deletes every slot's cubes and the capture resources.
    void releaseProbeResources();

    // --- Global illumination (gi_volume.cpp, gi_relight.cpp) ---
    // The "Global Illumination" pass: layout, captures, GI shadow map, relight, integration.
    void renderGlobalIllumination();
    // Deletes every GI resource and resets the GI state.
    void destroyGIVolume();
    // True when the volume is integrated, set, the gi setting on and not a thumbnail.
    bool giEnabled() const;
    // The GI sampling uniforms on a program in use, SH on unit a and geometry on unit b.
    void setGIUniforms(Shader& program, int unitA, int unitB);

    // --- Reflections (reflections_pass.cpp) ---
    // True outside the thumbnail in the Lit, Lighting Only and Reflections views.
    bool reflectionsEnabled() const;
    // The "Reflections" pass: adds glossy and GI diffuse light to the lit image.
    void renderReflections();

    // --- Volumetric fog (volumetric_fog_pass.cpp) ---
    // True when the froxel fog runs this frame: volumetricFog on, fogDensity > 0, a froxel
    // layout with slices for the settings and size, and not a thumbnail.
    bool volumetricFogEnabled() const;
    // (Re)makes the froxel volume for the settings and render size (none for 0 slices).
    void createFogVolume();
    // Deletes the volume's textures and framebuffer; the history becomes invalid.
    void destroyFogVolume();
    // The "Volumetric Fog" pass: inject, integrate, blend over the scene HDR image.
    void renderVolumetricFog();

    // --- Settings and switches (first member: the settings) ---
    RendererSettings settings;
    GpuTimer timer;
    ViewOptions viewOptions;             // render scale and dynamic resolution (setViewOptions)
    int width = 0, height = 0;           // output size, pixels (the final image)
    SceneView sceneView;                 // this frame's scene: its size, corner and schedule
    DynamicResolution dynamicResolution; // the scale with a frame-time target
    int fullSizeFrames = kHistorySettleFrames;  // frames at full size since the last one below it

    RenderTargets targets;
    bool targetsComplete = false;        // every screen-size target is usable; else end() draws nothing
    bool pingTargetsComplete = false;    // the ping-pong pairs made so far are usable
    bool historyValid = false;           // TAA history valid; set only by the temporal AA pass
    int pingIndex = 0;                   // full-size pair target the next effect writes
    bool adaptValid = false;             // false: the next adaptation takes the frame's mean at once
    GLuint motionLayer = 0;              // this frame's motion-blur layer for the post pass (below full size), or 0
    bool bloomInLayer = false;           // this frame's bloom was added into motionLayer (post reads the one)
    bool bloomFirstLevelMade = false;    // this frame's motion-blur layer wrote the bloom chain's level 0

    std::vector<ReflectionProbe> reflectionCaptures;  // this frame's
    GIVolume giVolume;                   // this frame's, when giVolumeSet
    bool giVolumeSet = false;

    GLuint whiteTexture = 0;             // 1x1 (255, 255, 255, 255)
    GLuint flatNormalTexture = 0;        // 1x1 (128, 128, 255, 255)
    // The lit opaque scene as transmitting surfaces see it (RGBA16F, the scene target's size,
    // mipmapped); made by the first frame that has such a surface.
    GLuint sceneBehind = 0;
    int sceneBehindWidth = 0, sceneBehindHeight = 0, sceneBehindMips = 1;
    GLuint plainDepthSampler = 0;        // nearest, clamped to the edge, no comparison: raw depth of a
                                         // shadow texture, or a screen image read texel by texel
    GLuint parallaxSampler = 0;          // trilinear, repeating, no anisotropy: the G-buffer's height map
    // The material maps' sampler objects (map_samplers.cpp): a texture filtering applied to
    // every map at once, with no texture made or uploaded again.
    struct MapSamplers {
        struct Made {
            TextureSampling sampling;
            GLuint sampler = 0;
        };
        std::vector<Made> made;          // one per sampling met, at `anisotropy`
        float anisotropy = 0.0f;         // what `made` was made with; 0 before the first
        float driverMost = 0.0f;         // the driver's most anisotropy; 0 without the extension
        uint32_t boundUnits = 0;         // units holding one of them in the pass under way (bit per unit)
    };
    MapSamplers mapSamplers;
    Vec3 sunColor{1.0f, 1.0f, 1.0f};     // the frame's: linear, times the transmittance at the camera
    Vec3 ssaoKernel[16];                 // hemisphere samples, tangent space (z along the normal)

    // Each pass's state between frames, by pass. What a pass reads of another's is named here.

    // Temporal AA (temporal_aa_pass.cpp); historyValid above.
    struct TemporalState {
        int historyIndex = 0;            // targets.history[] holding the current result
        // What the upsampler's prepass writes per scene pixel below full size (taa.frag,
        // TAA_PREPARE), at the scene targets' size, RGBA16F: the sample for the blend and the
        // clip box's corners, with the motion and the sky flag in their alphas. Made by the
        // first frame below full size (0 until then), dropped with the scene targets.
        GLuint prepareFbo = 0;
        GLuint samples = 0, boxLow = 0, boxHigh = 0;
    };
    TemporalState taa;

    // Eye adaptation (eye_adaptation_pass.cpp); adaptValid above.
    struct ExposureState {
        GLuint luminanceTexture = 0;     // 128 x 128 RG16F with mips
        GLuint luminanceFbo = 0;
        GLuint levelFbo[7] = {};         // levels 1..7 of luminanceTexture (64 x 64 to 1 x 1)
        GLuint adaptTexture[2] = {0, 0}; // 1 x 1 R32F adapted log2 luminance, ping-pong
        GLuint adaptFbo[2] = {0, 0};
        int adaptIndex = 0;              // adaptTexture[] holding the current value
    };
    ExposureState exposure;

    // Light clusters (lighting_pass.cpp): what every lit shader reads of the frame's lights.
    struct ClusterState {
        GLuint lightDataTexture = 0;     // 4096 x 2 RGBA32F
        GLuint clusterGridTexture = 0;   // 384 x 9 RG32UI
        GLuint lightIndexTexture = 0;    // 4096 x lightIndexRows R32UI
        int lightIndexRows = 0;          // 16 after init; the light clustering grows it
        // The lit passes' own copy of the lists, what they walk, over the clusters with each
        // slice split in four (16 x 9 x 96 cells): per cell only the lights of its cluster
        // that can reach some point of it (of a spot, inside its outer cone), those with a
        // shadow tile first, each part in ascending light order; per entry its light's
        // texels 0, 2, 1 and 3 (position and range, spot axis and outer cosine, colour and
        // inner cosine, shadow): 1024 entries a row.
        GLuint lightEntryGridTexture = 0;  // 1536 x 9 RGBA32UI: (first entry, shadowed entries, entries, 0)
        GLuint lightEntryTexture = 0;    // 4096 x lightEntryRows RGBA32F
        int lightEntryRows = 0;          // 1 after init; the light clustering grows it
        int lightEntryCount = 0;         // entries of this frame's copy
        Vec2 clusterDepth;               // (scale, bias): slice = log(view depth) x scale + bias
    };
    ClusterState clusters;

    // Atmosphere tables (atmosphere_pass.cpp) and their cache keys (0 = render again).
    struct AtmosphereState {
        GLuint transmittanceLut = 0;     // 256 x 64 RGBA16F
        GLuint multiScatterLut = 0;      // 32 x 32 RGBA16F
        GLuint skyViewLut = 0;           // 192 x 108 RGBA16F
        GLuint aerialVolume = 0;         // 32 x 32 x 32 RGBA16F 3D texture
        GLuint aerialSlices = 0;         // 256 x 128 RGBA16F: the volume's slices drawn 8 x 4
        GLuint atmosphereFbo = 0;        // no attachments; the pass attaches its targets
        uint64_t atmosphereTableKey = 0; // transmittance and multiple scattering
        uint64_t atmosphereSkyKey = 0;   // sky view
        uint64_t atmosphereAerialKey = 0;  // aerial-perspective volume
    };
    AtmosphereState atmosphere;

    // Sky light (sky_light.cpp): cubes, BRDF table and the capture's cache key.
    struct SkyLightState {
        GLuint environmentCube = 0;      // 128, 8 levels, RGBA16F
        GLuint prefilteredCube = 0;      // 128, 6 levels (level m: roughness m / 5)
        GLuint irradianceCube = 0;       // 16, 1 level
        GLuint brdfLut = 0;              // 128 x 128 RG16F split-sum table
        bool brdfLutBorrowed = false;    // the table belongs to another renderer (shareBrdfTable)
        GLuint environmentFbo = 0;       // renders into cube faces (also the probe captures)
        uint64_t environmentKey = 0;     // 0 = capture again
    };
    SkyLightState sky;

    // Sun shadows (shadow_pass.cpp): the cascade atlas and this frame's cascades.
    struct ShadowState {
        // DEPTH_COMPONENT24, compare mode: cascade g's tile at column g % 2, row g / 2, as
        // many tiles as the frame's cascades need (1 x 1, 2 x 1 or 2 x 2), made by the first
        // frame that needs that layout; a 1 x 1 texel atlas, cleared, until then.
        GLuint shadowMap = 0;
        GLuint shadowFbo = 0;
        int atlasColumns = 0, atlasRows = 0;  // tiles across and up (0 x 0: the stand-in)
        int shadowTileSize = 0;          // texels per cascade tile
        // Texels across the corner of its tile each cascade takes: this frame's fit
        // (shadowTileForFrame) and what each tile was last rendered with (uCascadeExtent).
        int frameTile = 0;
        int cascadeRenderedTile[4] = {};
        int cascadeCount = 1;            // 1..4
        Mat4 cascadeViewProj[4];         // fitted this frame
        Mat4 cascadeLightView[4];        // look-at of each cascade (caster culling)
        Mat4 cascadeRenderedViewProj[4]; // what each tile was last rendered with (uCascadeVP)
        float cascadeSplit[4] = {};      // view depth where each cascade ends
        float cascadeRadius[4] = {};     // bounding-sphere radius, metres, multiple of 0.25
        float cascadeBias[4] = {};       // normal offset, metres (1.5 texels)
        uint64_t shadowCacheKey = 0;     // 0 = render every cascade next frame
        // What each tile holds: its matrix and casters as hashShadowCaster sees them. With
        // the cache on, a cascade due for a render whose content is unchanged keeps its tile.
        uint64_t cascadeContentKey[4] = {};
        int cascadesKept = 0;            // due cascades kept this frame (measurements)
    };
    ShadowState shadows;

    // Local shadows (local_shadow_pass.cpp): the 8 x 8 atlas and what persists between frames.
    static constexpr int kLocalShadowTiles = 64;
    struct LocalShadowState {
        GLuint localShadowAtlas = 0;     // DEPTH_COMPONENT16, 8 tile x 8 tile, compare mode
        GLuint localShadowFbo = 0;
        int localShadowTileSize = 0;     // 0 = no local shadows
        int localShadowAtlasSize = 0;    // edge of the atlas texture: 1 until a light first asks for a tile
        std::unordered_map<uint64_t, int> localTileCache;  // light key -> first tile last frame
        uint64_t localTileKeys[kLocalShadowTiles] = {};    // what each tile was rendered with
        uint64_t localTilePlaces[kLocalShadowTiles] = {};  // and its light, face and size alone
        std::vector<Vec4> localShadowList;  // per light: (first tile, tiles, offset per metre, 0)
        Mat4 localTileMatrices[kLocalShadowTiles];         // this frame's, zero when unused
    };
    LocalShadowState localShadows;

    // Reflection probes (reflection_probes.cpp): the cube cache, this frame's selection and
    // the capture resources.
    struct ProbeState {
        std::vector<ProbeSlot> probeSlots;  // at most 16, never shrunk
        int probeSelection[kMaxSelectedProbes] = {};  // slot indices, nearest first
        int probeSelectionCount = 0;
        uint64_t probeStateKey = 0;      // this frame's state key (0 before the first capture)
        GLuint probeFaceFbo = 0;         // cube faces as colour, 128 x 128 depth renderbuffer
        GLuint probeDepthBuffer = 0;
        GLuint probeShadowMap = 0;       // 1024 x 1024 DEPTH_COMPONENT24, compare mode
        GLuint probeShadowFbo = 0;
    };
    ProbeState probes;

    // Froxel fog volume and its history (reset by destroyFogVolume); made by the first frame
    // that runs the fog.
    struct FogState {
        FroxelLayout layout;             // slices 0 while no volume exists
        GLuint injected[2] = {0, 0};     // RGBA16F 3D: in-scattering (rgb) and extinction (a) per metre
        GLuint integrated = 0;           // RGBA16F 3D: light and transmittance up to each slice's far side
        GLuint carry[2] = {0, 0};        // RGBA16F 2D: running totals between integration draws
        GLuint fbo = 0;                  // re-attached for every draw
        int historyIndex = 0;            // injection volume holding last frame's result
        bool historyValid = false;       // set by every run, cleared by a frame without one
        float lastDistance = 0.0f;       // metres, the volume depth of the last run
        Vec3 lastCameraPosition;
        Vec3 lastCameraForward;
        Mat4 lastViewProj;               // viewProjFlat of the last run
        // The corner of the volume the last run filled (dynamic resolution below scale 1 fills
        // only the froxels of its scene): the share of the volume per axis, and the uv of its
        // last froxel centre (2, beyond any tap, along an axis it fills).
        Vec2 lastCorner{1.0f, 1.0f};
        Vec2 lastCornerMax{2.0f, 2.0f};
    };
    FogState fog;

    // Global-illumination volume state (reset by destroyGIVolume).
    struct GIState {
        uint64_t layoutKey = 0;
        GIGrid grid;
        int probesPerRow = 0;            // 85 while resources exist
        int atlasWidth = 0, atlasHeight = 0;
        GLuint albedoAtlas = 0, geometryAtlas = 0, emissiveAtlas = 0, radianceAtlas = 0;
        GLuint sh[2] = {0, 0};
        int currentSH = 0;
        GLuint captureFbo = 0, radianceFbo = 0, shFbo[2] = {0, 0};
        // The SH texture's rows in bands side by side, a tile of the rasteriser apart, where
        // the integration draws them (see relightGIVolume); copied into sh[] band by band.
        GLuint shBands = 0, shBandsFbo = 0;
        int bandRows = 0, bandStride = 0, bandCount = 0;
        GLuint depthBuffer = 0;
        GLuint shadowMap = 0, shadowFbo = 0;
        Mat4 shadowViewProj;
        float shadowBias = 0.0f;
        int warmUp = 0;                  // frames seen since the resources were made, up to 2
        uint64_t staticKey = 0;
        bool capturePending = false;
        int cursor = 0;                  // next probe to capture
        uint64_t shadowKey = 0;          // 0 forces a GI shadow render
        float intensity = 1.0f;          // the volume's intensity last run
        int capturedLastFrame = 0;       // probes captured by the last run (measurements)
        int capturedDraws = 0;           // and the draws and triangles that took
        int64_t capturedTriangles = 0;
    };
    GIState gi;

    bool showGrid = false;               // editor ground grid (forward pass)
    bool vignette = true;                // final pass applies the vignette
    bool thumbnail = false;              // reduced thumbnail renderer
    int viewMode = 0;                    // a ViewMode
    float bloomStrength = 0.05f;         // bloom weight; bloom runs only above 0
    bool present = true;                 // blit the final image to the window
    uint64_t reflectionGeneration = 1;   // +1 makes every cached reflection probe stale
    uint64_t giGeneration = 1;           // +1 recaptures the GI volume
    bool giReady = false;                // GI volume integrated since its layout was made

    GLuint fullscreenVao = 0;            // empty vertex array of the fullscreen passes
    GLuint instanceBuffer = 0;           // per-instance matrices
    GLuint particleVao = 0;              // made on the first frame with particles
    GLuint particleBuffer = 0;           // the frame's particle instances

    std::vector<ParticleInstance> particleInstances;   // this frame's
    std::vector<ParticleBatchEntry> particleBatches;   // this frame's

    GLuint jointTexture = 0;             // RGBA32F, 4 texels per matrix; only grows
    int jointTextureWidth = 0, jointTextureHeight = 0;
    // One object's joint matrices, stamped with the frame that wrote them.
    struct JointHistory {
        std::vector<Mat4> matrices;
        uint32_t frame = 0;
    };
    std::unordered_map<uint64_t, JointHistory> prevJoints;  // last frame's, by object id

    // Frame matrices.
    Mat4 view, proj;
    Mat4 viewProj;                       // with the sub-pixel jitter
    Mat4 viewProjFlat;                   // without jitter
    Mat4 prevViewProjFlat;               // last frame's, without jitter
    Vec2 jitter;                         // NDC units
    uint32_t frameIndex = 0;             // +1 at the end of every frame

    // Model-matrix history by object id (one frame deep) and the ids that ever moved.
    ModelHistory prevModels;             // sealed at the end of the frame that recorded it
    ModelHistory currentModels;
    std::unordered_set<uint64_t> movingObjects;

    // Programs, in table order of the built rows.
    Shader gbufferProgram;
    Shader lightingProgram;
    Shader depthProgram;
    Shader postProgram;
    Shader skyCaptureProgram;
    Shader prefilterProgram;
    Shader irradianceProgram;
    Shader brdfProgram;
    Shader atmosphereTransmittanceProgram;
    Shader atmosphereMultiScatterProgram;
    Shader atmosphereSkyViewProgram;
    Shader atmosphereAerialProgram;
    Shader probeCaptureProgram;
    Shader giCaptureProgram;
    Shader giRelightProgram;
    Shader giIntegrateProgram;
    Shader reflectionsProgram;
    Shader forwardProgram;
    Shader gridProgram;
    Shader ssaoProgram;
    Shader ssaoBlurProgram;
    Shader taaProgram;
    Shader dofPrefilterProgram;
    Shader dofBlurProgram;
    Shader dofCompositeProgram;
    Shader motionBlurProgram;
    Shader bloomDownProgram;
    Shader bloomUpProgram;
    Shader luminanceProgram;
    Shader adaptProgram;
    Shader particleProgram;
    Shader fogInjectProgram;
    Shader fogIntegrateProgram;
    Shader fogApplyProgram;

    // This frame's view inputs (copies).
    Camera camera;
    Sun sun;
    Environment environment;

    std::vector<DrawRecord> draws;       // submission order; visible only after compaction
    std::vector<Light> lights;           // at most kMaxLights
    FrameStats stats;

    static constexpr size_t kMaxLights = 1024;

private:
    void cullAndSelectLods();
    // Renders one probe's cube (shadow map, six faces) and prefilters it.
    void renderProbe(const ProbeSlot& slot);
    // GI relight and SH integration of every probe (gi_relight.cpp).
    void relightGIVolume();
    // Captures probes [cursor, last) into the atlases (gi_volume.cpp).
    void captureGIProbes(int last);
    // Renders the GI shadow map around the volume (gi_volume.cpp).
    void renderGIShadow();
    void uploadSkinning();
    // Blends the morph targets of every morphed draw whose weights are not all 0 into vertices
    // of its object's own and points the draw at them (morph_targets.cpp).
    void blendMorphTargets();
    // Draws `casters` (sorted here) into the bound depth target with `viewProj`, equal
    // unskinned casters as instanced runs; returns the casters drawn.
    int drawShadowCasters(const Mat4& viewProj, std::vector<ShadowCasterEntry>& casters);
    // Puts a depth variant in use with what stays the same over a shadow map's draws: its
    // units, the uniform-driven build's vertex switches off, and `viewProj`.
    void useDepthVariant(Shader& variant, const Mat4& viewProj);
    // One caster's cut-out test: uAlphaCutoff, uBaseUV and, with a cutoff, its base map (white
    // when it has none) on the active unit, unit::kShadowBase.
    void setCasterCutOut(Shader& program, const ShadowCasterEntry& caster);
    void releaseFixedResources();
    void releaseLightingResources();

    ProgramVariants mLightingVariants;
    ProgramVariants mGBufferVariants;
    ProgramVariants mReflectionsVariants;
    ProgramVariants mPostVariants;
    ProgramVariants mForwardVariants;
    ProgramVariants mDepthVariants;
    ProgramVariants mTaaVariants;
    ProgramVariants mBloomDownVariants;          // full size, or the cheaper filters below it
    ProgramVariants mBloomUpVariants;
    ProgramVariants mMotionBlurVariants;         // the full-size pass, or the half-size layer
    ProgramVariants mGridVariants;
    float mScaleNoted = 0.0f;                    // the requested scale whose raise was logged last,
    int mScaleNotedWidth = 0, mScaleNotedHeight = 0;  // at this output size
    std::string mDefines;                        // the defines being assembled for a pass
    const RendererCore* mBrdfTableSource = nullptr;  // whose BRDF table init takes (shareBrdfTable)

    // Per-frame scratch of the passes (capacity kept between frames).
    std::vector<GBufferEntry> mGBufferEntries;
    std::vector<const DrawRecord*> mForwardWater;        // forward pass, this frame only
    std::vector<const DrawRecord*> mForwardTranslucent;  // forward pass, back to front
    std::vector<const DrawRecord*> mForwardSurfaces;     // forward pass: opaque, shaded in full
    std::vector<const DrawRecord*> mForwardTransmissive; // forward pass: opaque, letting light through
    std::vector<float> mInstanceData;            // 32 floats per instance
    std::vector<size_t> mRunStarts;              // entry index where each run starts
    std::vector<size_t> mRunOffsets;             // byte offset of each instanced run
    std::vector<float> mJointUpload;             // rows 0 .. 2k-1 of the joint texture
    std::vector<ShadowCasterEntry> mCasters;     // one cascade's casters
    std::vector<float> mShadowInstances;         // 16 floats per instanced caster
    std::vector<size_t> mShadowRunOffsets;       // byte offset of each caster run
    std::vector<uint64_t> mShadowRunOrder;       // caster runs by depth variant: key << 32 | run
    std::vector<const DrawRecord*> mLocalCasters;  // one local tile's casters
    std::vector<ShadowCasterEntry> mOtherCasters;  // one probe or GI shadow map's casters
    // One light asking for a local shadow this frame: its index, priority, key, tile count
    // (1 spot, 6 point) and first tile (-1 = none yet).
    struct ShadowCandidate {
        int light = 0;
        float priority = 0.0f;
        uint64_t key = 0;
        int tiles = 1;
        int first = -1;
    };
    std::vector<ShadowCandidate> mShadowCandidates;
    std::unordered_map<uint64_t, int> mNextTileCache;  // becomes localTileCache each frame
    std::vector<std::pair<float, size_t>> mGILights;       // the GI relight's lights
    GICaptureScratch mGICapture;                           // the GI capture's draws and kept triangles
    std::vector<int> mProbeAssigned;                       // slot of each capture, this frame
    std::vector<int> mProbeRenders;                        // slots rendered this frame
    std::vector<std::pair<float, size_t>> mProbeLights;    // one probe's nearest lights
    // Light clustering scratch: 4 texels per light, per-light cluster ranges, counters.
    std::vector<float> mLightRow;
    std::vector<int> mLightRanges;               // 6 per light: x0, x1, y0, y1, z0, z1
    std::vector<uint32_t> mClusterCounts;        // 3456, then the running fill
    std::vector<uint32_t> mClusterGrid;          // 2 per cluster: offset, count
    std::vector<uint32_t> mLightIndices;
    std::vector<float> mLightView;               // 8 per light: view-space position, range, spot axis, outer cosine
    std::vector<uint32_t> mEntryGrid;            // 4 per cell: first entry, shadowed entries, entries, 0
    std::vector<uint32_t> mEntryCandidates;      // scratch: the lights a cell's entries are chosen from
    std::vector<uint32_t> mEntryLights;          // the light of each entry of the lit passes' copy
    std::vector<float> mLightEntries;            // texels 0, 2, 1 and 3 of each entry's light
    std::vector<float> mTileMatrixRow;           // row 1 of the light data texture
    // The frame before last's history, rewritten in place each frame so that steady skinned
    // objects reuse their entries and matrix storage instead of reallocating them.
    std::unordered_map<uint64_t, JointHistory> mNextJoints;
    // Blended vertices of morphed objects, by object id (transient ones for draws without an
    // id): made with the first frame that draws the object blended, dropped after a frame
    // without it, blended again only when the weights change (morph_targets.cpp).
    struct MorphedVertices {
        GLuint buffer = 0;          // Vertex records
        GLuint array = 0;           // the mesh's vertex array over them (Mesh::makeArrayOver)
        const Mesh* mesh = nullptr; // what they were made for
        uint64_t generation = 0;
        std::vector<float> weights; // the weights they hold
        std::vector<Vertex> blended;  // the records as blended last
        uint32_t frame = 0;         // frameIndex + 1 of the last frame that drew them
    };
    std::unordered_map<uint64_t, MorphedVertices> mMorphed;
    // One blend job of a frame: a range of one object's vertices.
    struct MorphJob {
        MorphedVertices* target = nullptr;
        const Mesh* mesh = nullptr;
        size_t begin = 0, end = 0;
    };
    std::vector<MorphJob> mMorphJobs;
    std::vector<MorphedVertices*> mMorphUploads;
public:
    // Drops the blended vertices of every morphed object (GL objects included).
    void releaseMorphedVertices();
private:
};

// Sub-pixel jitter of a frame with temporal AA, NDC units: Halton points 1 to `phases` in
// bases 2 and 3 (frame indices 0 to phases - 1 and again), centred and scaled to one pixel of
// width x height.
Vec2 haltonJitter(uint32_t frameIndex, int width, int height, uint32_t phases = 8);
// The jitter phases of a scene drawn at `scale` of the output: 8 at the output size; below it
// enough for every output pixel to find samples close to its centre, about 8 per output pixel
// (8 / scale^2, at most 128).
uint32_t jitterPhases(float scale);
// One side of the scene at `scale` of an output side of `extent` pixels: rounded, at least 1,
// `extent` itself at scale 1 (or NaN).
int scaledExtent(int extent, float scale);

// Sizes of the bloom chain of a w x h render: level 0 is w / 2 x h / 2 and each next level
// halves the one before while both halves stay above 3 texels, at most six levels; none
// when w or h is 7 or less. Returns the level count.
int bloomChainSizes(int w, int h, int (&widths)[RenderTargets::kMaxBloomLevels],
                    int (&heights)[RenderTargets::kMaxBloomLevels]);

// The forward pass's lists: water draws, and of the rest the blended ones sorted back to
// front (largest viewDepth first); both empty in the diagnostic view modes.
void splitForwardDraws(const std::vector<DrawRecord>& draws, int viewMode, std::vector<const DrawRecord*>& water,
                       std::vector<const DrawRecord*>& translucent);

// Drops the batches whose particles' bounding sphere lies wholly outside the frustum of
// `viewProjFlat`, sorts each remaining batch's instances by view depth along `forward`
// (farthest first), fills each batch's meanDepth and orders the batches by it (farthest
// first, stable). Returns the number of particles left to draw.
uint64_t cullAndSortParticles(std::vector<ParticleBatchEntry>& batches, std::vector<ParticleInstance>& instances,
                              const Mat4& viewProjFlat, const Vec3& cameraPosition, const Vec3& forward);

// The depth-of-field lens of a camera: sensor width and focal length (metres), the focus
// (moved out to 1.5 focal lengths), the f-number (at least 0.5) and the circle of
// confusion at infinity in half-resolution pixels.
struct DofLens {
    float sensorWidth = 0.0f;
    float focalLength = 0.0f;
    float focus = 0.0f;
    float fNumber = 0.0f;
    float cocScale = 0.0f;
};
DofLens dofLens(float sensorWidthMm, float fovY, float focusDistance, float aperture, int width, int height);

// Share of the way the adapted luminance moves to this frame's mean: 1 when the last value
// is not valid, else 1 - exp(-max(dt, 0) x adaptSpeed).
float adaptationBlend(bool valid, float dt, float adaptSpeed);

// The 16 SSAO kernel samples: a fixed LCG sequence turned into offsets in the upper
// hemisphere, at least 0.1 above the tangent plane before scaling, denser near the centre.
void makeSsaoKernel(Vec3 (&kernel)[16]);

// Per-light values of the light data texture (texels 1 and 2 w): the cosines of the inner
// and outer spot cone (outer -2, inner 1 for a point light).
struct SpotCone {
    float inner = 1.0f;
    float outer = -2.0f;
};
// The cone of a spot light of `angle` degrees (full cone, limited to 179) and edge blend.
SpotCone spotCone(float angle, float blend);

// A light as every lit shader reads it (the first three texels of the light data texture,
// and the light arrays of the GI relight and the probe captures): (position, range),
// (linear colour x intensity, cosine of the inner cone), (normalised spot direction, cosine
// of the outer cone, -2 for a point light).
struct PackedLight {
    Vec4 position, color, direction;
};
PackedLight packLight(const Light& light);

// The lights the GI relight uses: those whose range reaches the grid's box (per axis
// distance beyond the half size, then its length) with an intensity above 0, as
// (intensity x range, light index), largest first. The relight takes the first 16.
void selectGILights(const std::vector<Light>& lights, const GIGrid& grid, std::vector<std::pair<float, size_t>>& chosen);

// Linear RGB (each channel 0..1) of a black body at `kelvin` (clamped to 1000..40000 K).
Vec3 colorTemperatureToRgb(float kelvin);

// The white-balance multiplier of the final pass: the colour of 6500 K over that of
// `temperature`, tinted in green and normalised to keep luminance.
Vec3 whiteBalance(float temperature, float tint);

}  // namespace velko
