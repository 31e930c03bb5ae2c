#pragma once

// The deferred renderer. One per view: drive it once per frame from the thread that owns
// the GL context:
//
//     renderer.resize(w, h);
//     renderer.begin(camera, sun, environment);
//     scene.submit(renderer, selected);  // submit, addLight, addReflectionCapture...
//     renderer.end(dt);                        // culls, picks LODs, runs every pass
//     std::vector<uint8_t> rgb = renderer.readPixels();   // optional, for screenshots
//
// Pointers handed to `submit` (mesh, material textures, skinning matrices) and the
// environment's HDR sky must stay alive until `end` returns; everything else is copied.
//
// This is the renderer's public face. Its programs, targets, pass state, frame matrices and
// draw lists live in RendererCore (renderer_internal.h), which only the passes include;
// white-box tests and benchmarks reach it through renderer_test_access.h.

#include "engine/render/gpu_timer.h"
#include "engine/render/settings.h"
#include "engine/platform/gl_types.h"
#include "engine/world/components.h"
#include "engine/world/view.h"
#include "engine/core/math.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace velko {

class Mesh;
class RendererCore;

// One reflection capture of the frame (world-axis box around the probe's centre).
struct ReflectionProbe {
    Vec3 center{0.0f, 0.0f, 0.0f};      // world position the cube is rendered from
    Vec3 extents{8.0f, 4.0f, 8.0f};     // half size of the box per world axis, metres
    float blendDistance = 1.0f;         // metres inside the box over which the weight rises
};

// The frame's global-illumination volume (an axis-aligned box of probes).
struct GIVolume {
    Vec3 center{0.0f, 0.0f, 0.0f};      // world centre of the box
    Vec3 extents{0.0f, 0.0f, 0.0f};     // half size per world axis, metres
    float spacing = 4.0f;               // wanted distance between probes, metres
    float intensity = 1.0f;             // multiplier of the volume's irradiance
};

// One live particle; also its GPU instance layout (four vec4s, 64 bytes).
struct ParticleInstance {
    Vec4 centerSize;     // world centre (xyz, metres), half width (w, metres)
    Vec4 color;          // linear rgb, opacity
    Vec4 velocitySpin;   // velocity (xyz, m/s), rotation about the view axis (w, radians)
    Vec4 seedAge;        // fixed random seed, age fraction 0..1, 0, 0
};
static_assert(sizeof(ParticleInstance) == 64, "particle instances are uploaded as they are");

// How one emitter's particles are drawn.
struct ParticleBatch {
    int32_t shape = 0;        // 0 smoke, 1 dust, 2 sparks
    bool lit = false;         // lit by the scene's light
    bool additive = false;    // blended additively
    float emissive = 0.0f;    // share of the particle colour added as light
    float softness = 0.0f;    // metres over which a particle fades into what it meets
};

// Statistics of the last frame, zeroed by `begin`.
struct FrameStats {
    uint32_t drawCalls = 0;      // GL draw calls as the passes count them
    uint64_t triangles = 0;      // triangles drawn by the G-buffer and forward passes
    int culledDraws = 0;         // draws outside the frustum
    uint64_t trianglesLeftOut = 0;  // of `triangles`, those of big meshes' runs outside the view (Mesh::chunks)
    int shadowDrawCalls = 0;     // casters drawn into the sun cascades and the local atlas
    int lightCount = 0;          // lights of the frame
    int lightIndexCount = 0;     // entries of the cluster light-index list
    int localShadowCount = 0;    // local lights given a shadow tile
    int localShadowFaces = 0;    // local shadow views rendered
    int instances = 0;           // instances drawn by instanced G-buffer draws
    int particles = 0;           // particles drawn
    float renderScale = 1.0f;    // share of the output size the scene passes drew, per side
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Readies the programs (each is compiled when a pass first draws with it) and the GL
    // resources, then the targets at width x height; what only some settings or scenes
    // use (the local shadow atlas...) is made when first needed.
    // False when a program has no source or any render target is incomplete (too large for
    // the driver or its memory; logged as "G-buffer incomplete" and the like).
    // `spare` has no effect.
    [[nodiscard]] bool init(int width, int height, int spare = 4);
    // The split-sum BRDF table is one image for every renderer: a renderer initialised after
    // `source`, in the same GL context, takes `source`'s table instead of rendering its own.
    // Call before init; `source` keeps the table until it is destroyed or initialised again,
    // so it must outlive this renderer's frames. Null renders an own table (the default).
    void shareBrdfTable(const Renderer* source);
    // Re-creates the screen-size targets when the size changed and both values are > 0.
    // False when a target is incomplete: end() then draws nothing until a resize succeeds.
    [[nodiscard]] bool resize(int width, int height);
    // Takes a new settings block; re-creates only the resources whose sizes changed. The view
    // options stay as they are.
    void applySettings(const RendererSettings& newSettings);
    // Takes new view options (render scale, dynamic resolution; settings.h); kept until the next
    // call, whatever settings come in between. A change remakes the scene targets when their
    // largest scale changed and drops the anti-aliasing history, as new settings do; the same
    // options again change nothing.
    void setViewOptions(const ViewOptions& options);
    // Forgets what the temporal passes carry from frame to frame (the anti-aliasing history,
    // the froxel fog's history, the adapted exposure), for a camera cut: the next frame
    // starts afresh, as the first one does.
    void resetHistory();

    // Starts a frame: copies the view inputs and empties the frame's lists and stats.
    void begin(const Camera& camera, const Sun& sun, const Environment& environment);
    // Appends one draw. `skin` is the entity's skinning matrices for this frame, or null;
    // `morphWeights` a morphed mesh's weights for this frame (one per target), or null for
    // the mesh's own.
    void submit(const Mesh* mesh, const Mat4& model, const Material& material, bool selected,
                uint64_t objectId, const std::vector<Mat4>* skin, const std::vector<float>* morphWeights = nullptr);
    // Appends a light; the 1025th and later lights of a frame are dropped.
    void addLight(const Light& light);
    void addReflectionCapture(const ReflectionProbe& probe);
    // The first volume of a frame counts; later calls are ignored.
    void setGIVolume(const GIVolume& volume);
    // Appends a batch and its instances (nothing when `instances` is null or count is 0).
    void submitParticles(const ParticleBatch& batch, const ParticleInstance* instances, uint64_t count);
    // Runs the frame. dt (seconds) is the time since the last frame, the wall clock in an
    // interactive program (a headless run's fixed step keeps its pictures the same from run to
    // run): it drives eye adaptation and, with a frame-time target in the settings, dynamic
    // resolution, which takes a time that is not above 0 as no measurement.
    void end(float dt);
    // A frame with a zero step that only settles the temporal history of a still view, as the
    // frames before a screenshot do: the passes after the temporal resolve (depth of field,
    // motion blur, bloom, eye adaptation, the final pass) are left out, as nothing that lasts
    // depends on them, and the final image stays the last one end() made. The next end()
    // draws the picture the full frames would have drawn.
    void settle();

    // The final image as RGB8, width x height x 3 bytes, top row first.
    std::vector<uint8_t> readPixels();
    // Copies the final image into the window's framebuffer (framebuffer 0), as end() does when
    // `present` is set. Leaves framebuffer 0 bound.
    void showFinalImage();
    // The window's framebuffer (framebuffer 0) as RGB8, width x height x 3 bytes, top row
    // first: the picture the window shows, with whatever was drawn over the final image.
    std::vector<uint8_t> readWindowPixels();
    // Draws the final image scaled to w x h into colour 0 of `framebuffer`, one bilinear tap
    // at each pixel's centre: the picture of a GL_LINEAR blit (at half size, the mean of the
    // 2 x 2 pixels each one covers) without the driver's blit shader, which the software
    // rasteriser JIT-compiles in every process. Leaves framebuffer 0 bound.
    void drawImageScaled(GLuint framebuffer, int w, int h);
    // The final image's texture (RGBA8, width x height, bottom row first; 0 before init), to
    // show it inside an interface.
    GLuint finalImage() const;
    // Whether the last frame left captures to the frames after it, so that the same view
    // rendered again still changes: the GI volume warming up or capturing its probes, a
    // reflection cube not rendered yet or stale (they are refreshed one a frame), dynamic
    // resolution below full size or back at it for fewer than kHistorySettleFrames frames (its
    // history still holding the smaller frames). A program that renders only when its view
    // changed renders on while this holds.
    bool capturesPending() const;

    // Rebuilds every program from the shader library (those not used yet at their first
    // use); failed ones keep their last version.
    [[nodiscard]] bool recompileShaders();
    // Rebuilds only when a shader file on disk changed; false (and nothing done) otherwise.
    [[nodiscard]] bool reloadShaders();

    // The inside, for the passes' white-box tests and benchmarks (renderer_test_access.h).
    RendererCore& core() { return *mCore; }
    const RendererCore& core() const { return *mCore; }

private:
    std::unique_ptr<RendererCore> mCore;  // first: the fields below refer into it

public:
    // --- What the programs read and set between frames (the fields of the core) ---
    const RendererSettings& settings;    // the block applySettings took
    const ViewOptions& viewOptions;      // the options setViewOptions took
    GpuTimer& timer;                     // per-pass times; programs read totals and reset it
    const int& width;                    // output size, pixels (the final image)
    const int& height;
    const FrameStats& stats;             // the last frame's, zeroed by begin
    const Mat4& viewProjFlat;            // the last frame's view-projection, without jitter

    bool& showGrid;                      // editor ground grid (forward pass)
    bool& vignette;                      // final pass applies the vignette
    bool& thumbnail;                     // reduced thumbnail renderer
    int& viewMode;                       // a ViewMode
    float& bloomStrength;                // bloom weight; bloom runs only above 0
    bool& present;                       // blit the final image to the window
    uint64_t& reflectionGeneration;      // +1 makes every cached reflection probe stale
    uint64_t& giGeneration;              // +1 recaptures the GI volume
    const bool& giReady;                 // GI volume integrated since its layout was made
    // Object ids whose model matrix ever changed between two frames: never captured into the
    // GI volume while listed (emptied by the editor's Recapture).
    std::unordered_set<uint64_t>& movingObjects;
};

}  // namespace velko
