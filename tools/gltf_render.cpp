// velko-gltf-render: imports one glTF model, places it in a scene and renders it headless
// into a PNG file, the camera framing the model's bounds (those of the model as drawn when a
// rig or morph targets change its size or place).
//
//     velko-gltf-render <model.gltf|.glb> [--out file.png] [--size WxH] [--view <name>]
//                       [--yaw degrees] [--pitch degrees] [--time T] [--frames N] [--help]
//                       [--version]
//
// The view defaults to "Base Color". With --time T every animation is posed at T seconds, and
// with --frames N (N > 0) the scene is then advanced N frames of 1/60 s before the shot, so
// skinned meshes are drawn in their animators' pose at that time (each plays its model's first
// clip; node animations move their nodes and morph weights follow their clips). With neither,
// skinned meshes are drawn in their rest pose: the skinning matrices are built from each
// skeleton's rest transforms (no clip is sampled).
// An option it does not know draws one warning; the run goes on. Exit status 0 on success, 1 on
// failure.

#include "tools/tool_options.h"
#include "tools/tool_picture.h"

#include "engine/formats/gltf.h"
#include "engine/world/model.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/gpu/shader.h"
#include "engine/platform/window.h"
#include "engine/core/command_line.h"
#include "engine/core/log.h"
#include "engine/core/out_of_memory.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"
#include "engine/core/files.h"
#include "engine/platform/huge_pages.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr velko::ProgramOption kOptions[] = {
    {"--out", "PATH", "the PNG file to write (default gltf_render.png)"},
    {"--size", "WxH", "picture size in pixels, each side 1 to 8192 (default 640x480)"},
    {"--view", "NAME", "the view mode (default basecolor): lit, unlit, lighting, ao, normals, cascades, "
                       "basecolor, roughness, metallic, velocity, lights or reflections, or a mode's display name"},
    {"--yaw", "DEG", "the camera's heading around the model, degrees (default 30)"},
    {"--pitch", "DEG", "the camera's elevation, degrees (default 15)"},
    {"--time", "T", "pose every animation at T seconds, -100000 to 100000 (before --frames)"},
    {"--frames", "N", "advance the scene N frames of 1/60 s first, 0 to 100000 (animations play; default 0)"},
};

constexpr velko::ProgramInfo kProgram{
    .name = "velko-gltf-render",
    .summary = "render a glTF 2.0 model to a PNG file, headless",
    .usage = "[OPTION]... MODEL",
    .options = kOptions,
    .description =
        "Imports MODEL (.glb or .gltf), places it in a scene with the camera framing its bounds and renders "
        "it without a window into a PNG file. Without --time or --frames skinned meshes are drawn in their rest "
        "pose; with --time T every animation is posed at T seconds, and with --frames N each plays its model's "
        "first animation for N frames (after T).",
    .sections = "Exit status:\n"
                "  0   the picture was written\n"
                "  1   no model, a refused option value, a model that cannot be imported, a start-up failure "
                "or a picture that cannot be written\n",
};

int usage(const char* message) {
    std::fprintf(stderr, "velko-gltf-render: %s\n", message);
    std::fprintf(stderr,
                 "usage: velko-gltf-render <model.gltf|.glb> [--out file.png] [--size WxH] [--view <name>] "
                 "[--yaw degrees] [--pitch degrees] [--time T] [--frames N]\n");
    return 1;
}

// Skinning matrices of a skin in its rest pose, for an animator whose `space` is given:
// space * (the joint's place in the rest pose) * inverse bind, one per joint.
std::vector<velko::Mat4> restPoseSkinning(const velko::Skin& skin, const velko::Mat4& space) {
    const velko::Skeleton& sk = skin.skeleton;
    std::vector<velko::Mat4> global;
    sk.globalMatrices(sk.rest, global);
    std::vector<velko::Mat4> skinning(global.size());
    for (size_t j = 0; j < global.size(); ++j)
        skinning[j] = space * global[j] * (j < sk.inverseBind.size() ? sk.inverseBind[j] : velko::Mat4::identity());
    return skinning;
}

}  // namespace

static int renderModel(int argc, char** argv) {
    int width = 640, height = 480, view = -1, frames = 0;
    float yaw = 30.0f, pitch = 15.0f;
    double time = 0.0;
    bool timed = false;  // --time given: the clips are sampled even without frames
    std::string out = "gltf_render.png";
    std::string modelPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg.size() < 2 || arg[0] != '-') {
            modelPath = arg;
            continue;
        }
        if (arg == "--size") {
            std::string err;
            if (!velko::parseSize(value, 8192, &width, &height, &err)) return usage(("--size: " + err).c_str());
        } else if (arg == "--view") {
            view = velko::viewModeFromWord(value);
            if (view < 0) return usage(velko::tools::viewModeRefusal(value).c_str());
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file name");
            out = value;
        } else if (arg == "--yaw") {
            std::string err;
            double v = 0.0;
            if (!velko::parseFloat(value, -1e6, 1e6, &v, &err)) return usage(("--yaw: " + err).c_str());
            yaw = static_cast<float>(v);
        } else if (arg == "--pitch") {
            std::string err;
            double v = 0.0;
            if (!velko::parseFloat(value, -1e6, 1e6, &v, &err)) return usage(("--pitch: " + err).c_str());
            pitch = static_cast<float>(v);
        } else if (arg == "--frames") {
            std::string err;
            if (!velko::parseInt(value, 0, 100000, &frames, &err)) return usage(("--frames: " + err).c_str());
        } else if (arg == "--time") {
            std::string err;
            if (!velko::parseFloat(value, -100000.0, 100000.0, &time, &err)) return usage(("--time: " + err).c_str());
            timed = true;
        } else {
            continue;  // warned about before: the run goes on without it
        }
        ++i;
    }
    if (modelPath.empty()) return usage("no model given");
    if (view < 0) view = static_cast<int>(velko::ViewMode::BaseColor);

    velko::WindowDesc desc;
    desc.title = "velko-gltf-render";
    desc.width = width;
    desc.height = height;
    desc.headless = true;
    std::unique_ptr<velko::Window> window = velko::Window::create(desc);
    if (!window) return 1;
    int status = 0;
    {
        velko::Assets assets;
        velko::Renderer renderer;
        renderer.applySettings(velko::RendererSettings::forQuality(2));
        renderer.viewMode = view < 0 ? 0 : view;
        renderer.present = false;
        if (!renderer.init(width, height, 4)) {
            velko::log(velko::LogLevel::Error, "velko-gltf-render: the renderer could not start");
            return 1;
        }
        std::string error;
        velko::setActivity("importing", modelPath.c_str());
        velko::Model* model = velko::importGltf(modelPath, assets, &error);
        if (model == nullptr) return 1;  // the importer logged why
        velko::Scene scene;
        const velko::Entity root = velko::instantiateModel(scene, *model, velko::Transform{}, "");
        const bool posed = timed || frames > 0;  // the clips are sampled
        if (timed) {
            scene.setTime(time);
            if (frames == 0) scene.update(0.0f);
        }
        for (int f = 0; f < frames; ++f) scene.update(1.0f / 60.0f);
        // Without either skinned meshes stand in their skeletons' rest pose.
        if (!posed)
            scene.world.each<velko::Animator>([](velko::Entity, velko::Animator& a) {
                if (a.skin != nullptr && !a.skin->node) a.skinning = restPoseSkinning(*a.skin, a.space);
            });

        // Frame the model (as drawn, when a rig or morph targets make it another size or put it
        // elsewhere): look at the centre of its bounds from a distance that fits their sphere.
        velko::Vec3 lo = model->boundsMin, hi = model->boundsMax, posedLo = lo, posedHi = hi;
        scene.posedBounds(root, posedLo, posedHi);
        velko::framedBounds(model->boundsMin, model->boundsMax, posedLo, posedHi, lo, hi);
        const velko::Vec3 centre = (lo + hi) * 0.5f;
        const float radius = std::fmax(velko::length(hi - lo) * 0.5f, 1e-3f);
        velko::Camera camera;
        const float y = velko::radians(yaw), p = velko::radians(pitch);
        const velko::Vec3 dir{std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)};
        const float distance = radius / std::sin(camera.fovY * 0.5f) * 1.1f;
        camera.position = centre + dir * distance;
        camera.target = centre;
        camera.nearPlane = distance * 0.01f;
        camera.farPlane = distance * 10.0f;
        velko::Sun sun;
        velko::Environment environment;

        // Draw list: every mesh renderer at its entity's world matrix; animated ones skinned
        // in the pose the scene update left, or in the rest pose when it never ran.
        // Morph weights: the animator's clip's after the frames, else the renderer's own.
        struct Draw {
            const velko::MeshRenderer* renderer;
            velko::Mat4 world;
            std::vector<velko::Mat4> skinning;
            bool skinned;
            const std::vector<float>* weights;
        };
        std::vector<Draw> draws;
        const auto* pool = scene.world.findPool<velko::MeshRenderer>();
        for (size_t i = 0; pool != nullptr && i < pool->size(); ++i) {
            const velko::Entity e = pool->ids[i];
            Draw d{&pool->components[i], scene.worldMatrix(e), {}, false, pool->components[i].morphWeights};
            if (const velko::Animator* a = scene.world.get<velko::Animator>(e); a != nullptr && a->skin != nullptr) {
                if (!a->skin->node) {
                    d.skinning = a->skinning;
                    d.skinned = true;
                }
                if (posed && !a->weights.empty()) d.weights = &a->weights;
            }
            draws.push_back(std::move(d));
        }

        for (int f = 0; f < 4; ++f) {
            renderer.begin(camera, sun, environment);
            uint64_t id = 1;
            for (const Draw& d : draws)
                renderer.submit(d.renderer->mesh, d.world, d.renderer->material, false, id++,
                                d.skinned ? &d.skinning : nullptr, d.weights);
            renderer.end(1.0f / 60.0f);
        }
        std::vector<uint8_t> rgb = renderer.readPixels();
        std::string why;
        if (!velko::tools::writePicture(out, width, height, 3, rgb.data(), why)) {
            velko::log(velko::LogLevel::Error, "velko-gltf-render: could not write %s: %s", out.c_str(), why.c_str());
            status = 1;
        } else {
            std::printf("velko-gltf-render: %s -> %s, %dx%d, %s view, %zu draws, %zu triangles, %d frames\n",
                        modelPath.c_str(), out.c_str(), width, height, velko::viewModeName(renderer.viewMode),
                        draws.size(), model->triangles, frames);
        }
    }
    return status;
}

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    if (const int status = velko::answerHelpOrVersion(kProgram, argc, argv); status >= 0) return status;
    velko::warnUnknownOptions(kProgram, argc, argv);
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    return velko::guardOutOfMemory([&] { return renderModel(argc, argv); });
}
