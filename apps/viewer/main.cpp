// velko-viewer: one glTF 2.0 model, scaled to a fixed size, standing on a floor under an
// HDR sky (and its own lights, when it has any), with an orbit camera that turns by itself and
// follows mouse drags and the wheel. Animated models play their first clip.
//
//     velko-viewer [model.glb] [--hdri sky.hdr] [--yaw deg] [--pitch deg] [--zoom f]
//                  [--sky-rotation deg] [--no-floor] [--variant name] [shell options]
//
// Shell options: --headless, --frames N, --time T, --screenshot out.png, --size WxH, --scale S
// (the scene drawn at S, 0.25-1, of the window's size and resolved up to it); --help and
// --version. V shows the model's next material variant. Without a model it shows the fox the
// engine ships (content/models/Fox.glb) under
// the shipped studio sky; should that not be found either, an empty floor with a line saying
// how to open a model. Exit status 0, 1 when the model cannot be imported (or start-up or the
// screenshot fails, or a run no one watches cannot read the model or sky it names or the model
// has no variant --variant names), 2 for an
// unusable --size, --frames, --time or --scale, or --headless with neither a frame limit nor a
// screenshot (with a screenshot alone it shoots its first frame).

#include "apps/shell/app.h"
#include "apps/viewer/orbit_camera.h"
#include "apps/viewer/viewer_options.h"
#include "engine/formats/gltf.h"
#include "engine/world/model.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/core/out_of_memory.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/platform/huge_pages.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velko;

class Viewer : public App {
public:
    std::string modelPath = "content/models/Fox.glb";
    bool modelGiven = false;
    std::string hdriPath = "content/hdri/studio_small_09_1k.hdr";
    float yaw = 25.0f;          // degrees
    float pitch = 8.0f;         // degrees
    float zoom = 1.0f;
    float skyRotation = 0.0f;   // degrees
    bool autoRotate = true;
    bool floor = true;
    bool hdriGiven = false;     // the sky was named on the command line
    std::string variant;        // the material variant shown; empty: the default
    Entity modelRoot = kNoEntity;
    std::vector<std::string> variants;  // the model's, in file order
    // The viewer's own, not the registry's. Declared after the App part, so it is freed
    // before the window and its GL context.
    std::unique_ptr<Mesh> floorMesh;
    float modelHeight = 1.0f;   // after scaling
    float modelRadius = 1.0f;   // half the scaled diagonal of the bounds

    void takeOptions(const ViewerOptions& o) {
        modelPath = o.modelPath;
        modelGiven = o.modelGiven;
        hdriPath = o.hdriPath;
        yaw = o.yaw;
        pitch = o.pitch;
        zoom = o.zoom;
        skyRotation = o.skyRotation;
        floor = o.floor;
        hdriGiven = o.hdriGiven;
        variant = o.variant;
    }

    [[nodiscard]] bool init() override {
        // The importer says why a model cannot be read ("Import: ..." in the log).
        setActivity("importing", modelPath.c_str());
        const Model* model = modelGiven || fileExists(resolvePath(modelPath)) ? importGltf(modelPath, assets) : nullptr;
        // A model asked for that cannot be read ends the run; the default missing (a program
        // run away from the engine's data) leaves the floor alone, with a word on what to do.
        if (model == nullptr && modelGiven) return false;
        if (model == nullptr)
            log(LogLevel::Warn, "velko-viewer: no model given and the default %s was not found; open one with "
                "velko-viewer MODEL.glb (or .gltf)", modelPath.c_str());

        // A missing sky is logged by the loader; the viewer runs on without one, unless the
        // run writes a picture of the sky it was given.
        setActivity("loading the sky", hdriPath.c_str());
        environment.hdri = assets.loadSky(hdriPath, "Sky", "Sky");
        if (environment.hdri == nullptr && hdriGiven && config.unattended()) return false;

        sun.direction = Vec3{-0.496904f, -0.7950464f, -0.3478328f};
        sun.color = Vec3{1.0f, 0.97f, 0.92f};
        sun.intensity = 2.0f;
        environment.ambient = 1.0f;
        environment.fogDensity = 0.0f;
        environment.exposure = 1.0f;
        environment.hdriRotation = skyRotation;

        // A model is framed as drawn at its first frame: placed in a scene of its own, posed.
        Vec3 lo{-0.5f, 0.0f, -0.5f}, hi{0.5f, 1.0f, 0.5f};
        if (model != nullptr) {
            lo = model->boundsMin;
            hi = model->boundsMax;
            Scene posed;
            const Entity at = instantiateModel(posed, *model, Transform{}, "");
            posed.update(0.0f);
            Vec3 posedMin, posedMax;
            if (posed.posedBounds(at, posedMin, posedMax)) framedBounds(lo, hi, posedMin, posedMax, lo, hi);
        }
        const ModelFraming framing = frameModel(lo, hi);
        if (model != nullptr) {
            Transform root;
            root.position = framing.position;
            root.scale = Vec3{framing.scale, framing.scale, framing.scale};
            modelRoot = instantiateModel(scene, *model, root, "");
            useFileLights(*model);
            variants = model->variants;
        }
        if (!variant.empty() && useModelVariant(scene, modelRoot, assets, variant) == 0) {
            std::string known;
            for (const std::string& v : variants) known += (known.empty() ? "" : ", ") + printableText(v);
            log(config.unattended() ? LogLevel::Error : LogLevel::Warn, "velko-viewer: %s has no material variant "
                "named \"%s\" (%s)", printableText(modelPath).c_str(), printableText(variant).c_str(),
                known.empty() ? "it has none" : ("its variants: " + known).c_str());
            // A run no one watches does not write a picture of another variant.
            if (config.unattended()) return false;
            variant.clear();
        }
        modelHeight = framing.height;
        modelRadius = framing.radius;

        if (floor) {
            floorMesh = std::make_unique<Mesh>();
            floorMesh->upload(makePlane(40.0f, 40.0f, 1, 1, Vec3{0.22f, 0.22f, 0.23f}), true);
            // A little below the model, so that a ground plane of its own stays in front.
            Transform floorPlace;
            floorPlace.position.y = framing.floorY;
            const Entity e = scene.create("Floor", floorPlace);
            MeshRenderer mr;
            mr.mesh = floorMesh.get();
            mr.material.roughness = 0.55f;
            mr.visible = true;
            mr.collision = true;
            scene.world.pool<MeshRenderer>().add(e, mr);
        }

        camera.fovY = 0.6108652f;  // 35 degrees
        camera.nearPlane = 0.02f;
        camera.farPlane = 500.0f;
        placeOrbitCamera(camera, yaw, pitch, zoom, modelHeight, modelRadius);
        return true;
    }

    // A model with lights of its own is lit by them beside the sky: its point and spot lights
    // came with it (instantiateModel), its first directional light takes the sun's place, and
    // without one the viewer's sun goes out. The import has exposed their lux and candela for
    // the file (engine/formats/photometric.h), so its key light stands where the viewer's
    // own sun would.
    void useFileLights(const Model& model) {
        if (model.lights.empty()) return;
        sun.intensity = 0.0f;
        const std::vector<Mat4> placed = nodeMatrices(model);
        for (size_t i = 0; i < model.nodes.size(); ++i) {
            const Model::Node& n = model.nodes[i];
            if (n.light < 0 || static_cast<size_t>(n.light) >= model.lights.size()) continue;
            const Model::Light& l = model.lights[static_cast<size_t>(n.light)];
            if (!l.directional || sun.intensity > 0.0f) continue;
            const Vec3 down = transformDirection(placed[i], Vec3{0.0f, 0.0f, -1.0f});
            if (lengthSquared(down) <= 0.0f) continue;
            sun.direction = normalize(down);
            sun.color = l.color;
            sun.intensity = l.intensity;
        }
    }

    // The variant after the one shown, in the file's order, then the default again.
    void showNextVariant() {
        if (variants.empty()) return;
        variant = nextVariant(variants, variant);
        useModelVariant(scene, modelRoot, assets, variant);  // a name of the model's own list
        log(LogLevel::Info, "velko-viewer: material variant %s", variant.empty() ? "(the default)"
                                                                                  : printableText(variant).c_str());
    }

    void update(float dt) override {
        for (int n = window->input.presses(Key::V); n > 0; --n) showNextVariant();
        updateOrbit(window->input, window->headless(), dt, yaw, pitch, zoom, autoRotate);
        placeOrbitCamera(camera, yaw, pitch, zoom, modelHeight, modelRadius);
    }
};

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    return guardOutOfMemory([&] {
        AppConfig config;
        config.title = "Model Viewer - Velko Engine";
        if (const std::optional<int> status = parseAppArgs(config, kViewerProgram, argc, argv)) return *status;
        config.physics = false;

        auto viewer = std::make_unique<Viewer>();
        ViewerOptions options;
        parseViewerArgs(options, argc, argv);
        // A run no one watches does not write a picture of something else than it was asked
        // for: a model or sky it cannot read ends it before a window opens.
        if (config.unattended()) {
            if (const std::string line = unreadableViewerInput(options); !line.empty()) {
                log(LogLevel::Error, "%s", line.c_str());
                return 1;
            }
        }
        viewer->takeOptions(options);
        return viewer->run(config);
    });
}
