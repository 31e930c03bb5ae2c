// velko-world-sim-render: runs a small live scene headless (boxes that spin, spheres that
// bob, a smoke emitter and a skinned column playing a bending clip) and writes a PNG every
// few frames, to look at the scene update and its hand-over to the renderer.
//
//     velko-world-sim-render [--size WxH] [--frames N] [--every K] [--step S]
//                            [--view <name>] [--out prefix]
//
// Writes <prefix>_000.png, <prefix>_<K>.png, ... (frame numbers, three digits). The view
// defaults to "Base Color". Until the renderer has a particle pass, the tool draws each
// handed-over particle instance as a small sphere in the particle's colour, so the smoke
// shows in the images. Exit status 0 on success, 1 on failure.

#include "tools/tool_options.h"
#include "tools/tool_picture.h"

#include "engine/render/scene_submit.h"
#include "engine/world/scene.h"
#include "engine/world/skin.h"
#include "engine/render/renderer.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/gpu/shader.h"
#include "engine/platform/window.h"
#include "engine/core/log.h"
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

using namespace velko;

int usage(const char* message) {
    std::fprintf(stderr, "velko-world-sim-render: %s\n", message);
    std::fprintf(stderr,
                 "usage: velko-world-sim-render [--size WxH] [--frames N] [--every K] [--step S] "
                 "[--view <name>] [--out prefix]\n");
    return 1;
}

constexpr int kSegments = 8;         // boxes stacked into the column
constexpr float kSegment = 0.25f;    // height of one box, metres
constexpr int kJoints = 3;           // column joints, each a third of the height

// A column of stacked boxes, weighted to three joints by height (blended across each
// joint boundary), so that bending the joints bends the column.
MeshData skinnedColumn() {
    MeshData column;
    for (int i = 0; i < kSegments; ++i) {
        const float y = (static_cast<float>(i) + 0.5f) * kSegment;
        const float hue = static_cast<float>(i) / static_cast<float>(kSegments - 1);
        column.append(makeBox({0.3f, kSegment, 0.3f}, {1.0f - hue, 0.4f, hue}), Mat4::translation({0, y, 0}));
    }
    const float jointLength = kSegment * kSegments / kJoints;
    column.skin.resize(column.vertices.size());
    for (size_t v = 0; v < column.vertices.size(); ++v) {
        const float f = column.vertices[v].position.y / jointLength - 0.5f;
        const int lo = std::clamp(static_cast<int>(std::floor(f)), 0, kJoints - 1);
        const int hi = std::min(lo + 1, kJoints - 1);
        const float w = std::clamp(f - static_cast<float>(lo), 0.0f, 1.0f);
        SkinWeights& s = column.skin[v];
        s.joints[0] = static_cast<uint16_t>(lo);
        s.joints[1] = static_cast<uint16_t>(hi);
        s.weights[0] = 1.0f - w;
        s.weights[1] = w;
    }
    return column;
}

// Three joints up the column; the clip "bend" swings joints 1 and 2 about z.
Skin columnSkin() {
    Skin skin;
    skin.name = "column";
    Skeleton& s = skin.skeleton;
    const float jointLength = kSegment * kSegments / kJoints;
    for (int j = 0; j < kJoints; ++j) {
        s.joints.push_back("joint" + std::to_string(j));
        s.parents.push_back(j - 1);
        s.order.push_back(j);
        s.rest.translations.push_back({0, j == 0 ? 0.0f : jointLength, 0});
        s.rest.scales.push_back({1, 1, 1});
        s.rest.rotations.push_back(Quat{});
        s.inverseBind.push_back(Mat4::translation({0, -jointLength * static_cast<float>(j), 0}));
    }
    AnimationClip bend;
    bend.name = "bend";
    bend.duration = 2.0f;
    for (int j = 1; j < kJoints; ++j) {
        AnimationClip::Channel c;
        c.joint = j;
        c.path = 1;
        c.interpolation = 1;
        for (int k = 0; k <= 4; ++k) {
            const float angle = 0.6f * std::sin(static_cast<float>(k) * kPi / 2.0f);
            const Quat q = Quat::fromAxisAngle({0, 0, 1}, angle);
            c.times.push_back(0.5f * static_cast<float>(k));
            c.values.push_back({q.x, q.y, q.z, q.w});
        }
        bend.channels.push_back(c);
    }
    skin.clips.push_back(bend);
    return skin;
}

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    int width = 480, height = 270, frames = 61, every = 20, view = static_cast<int>(ViewMode::BaseColor);
    float step = 1.0f / 60.0f;
    std::string prefix = "world_sim";
    // Every option takes a value: the loop steps over option and value together.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--size") {
            std::string err;
            if (!velko::parseSize(value, 8192, &width, &height, &err)) return usage(("--size: " + err).c_str());
        } else if (arg == "--frames") {
            std::string err;
            if (!velko::parseInt(value, 1, 10000, &frames, &err)) return usage(("--frames: " + err).c_str());
        } else if (arg == "--every") {
            std::string err;
            if (!velko::parseInt(value, 1, 100000, &every, &err)) return usage(("--every: " + err).c_str());
        } else if (arg == "--step") {
            std::string err;
            double v = 0.0;
            if (!velko::parseFloat(value, 0.0, 1.0, &v, &err)) return usage(("--step: " + err).c_str());
            step = static_cast<float>(v);
        } else if (arg == "--view") {
            view = velko::viewModeFromWord(value);
            if (view < 0) return usage(velko::tools::viewModeRefusal(value).c_str());
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file prefix");
            prefix = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    WindowDesc desc;
    desc.title = "velko-world-sim-render";
    desc.width = width;
    desc.height = height;
    desc.headless = true;
    std::unique_ptr<Window> window = Window::create(desc);
    if (!window) return 1;

    int status = 0;
    {
        Mesh floor, box, ball, puff, column;
        floor.upload(makePlane(12.0f, 12.0f, 2, 2, {1, 1, 1}), true);
        box.upload(makeBox({0.8f, 0.8f, 0.8f}, {1, 1, 1}), true);
        ball.upload(makeSphere(0.4f, 32, 16, {1, 1, 1}), true);
        puff.upload(makeIcosphere(1.0f, 1, {1, 1, 1}), false);
        column.upload(skinnedColumn(), true);
        Skin skin = columnSkin();

        Scene scene;
        auto drawn = [&](const char* name, Mesh* mesh, Vec3 position, Vec3 color) {
            Transform t;
            t.position = position;
            const Entity e = scene.create(name, t);
            MeshRenderer r;
            r.mesh = mesh;
            r.material.baseColor = color;
            r.material.emissive = color * 0.5f;  // also visible in the lit view
            scene.world.pool<MeshRenderer>().add(e, r);
            return e;
        };
        drawn("floor", &floor, {0, 0, 0}, {0.35f, 0.35f, 0.38f});
        for (int i = 0; i < 3; ++i) {
            const Entity spinner =
                drawn("spinner", &box, {-3.0f + 1.2f * static_cast<float>(i), 1.0f, -1.0f}, {0.9f, 0.2f, 0.15f});
            scene.world.pool<Spin>().add(spinner, Spin{{0.3f, 1.0f, 0.1f * static_cast<float>(i)}, 1.5f});
            const Entity bobber =
                drawn("bobber", &ball, {1.0f + 1.2f * static_cast<float>(i), 0.8f, -1.0f}, {0.2f, 0.5f, 0.95f});
            scene.world.pool<Bob>().add(bobber, Bob{0.4f, 3.0f + static_cast<float>(i), 0.3f});
        }
        const Entity chimney = drawn("chimney", &box, {0.0f, 0.4f, -2.5f}, {0.5f, 0.3f, 0.2f});
        ParticleEmitter smoke = ParticleEmitter::smoke();
        smoke.warmup = 4.0f;  // a plume from the first frame
        smoke.rate = 25.0f;
        smoke.colorStart = {0.8f, 0.8f, 0.82f};
        smoke.colorEnd = {0.95f, 0.95f, 0.95f};
        const Entity plume = scene.create("smoke", Transform{{0, 0.5f, 0}, Quat{}, {1, 1, 1}, chimney});
        scene.world.pool<ParticleEmitter>().add(plume, smoke);

        const Entity dancer = drawn("column", &column, {0.0f, 0.0f, 1.0f}, {1, 1, 1});
        Animator animator;
        animator.skin = &skin;
        animator.clip = "bend";
        scene.world.pool<Animator>().add(dancer, animator);

        Camera camera;
        camera.position = {0.0f, 3.0f, 7.0f};
        camera.target = {0.0f, 1.2f, -1.0f};
        Sun sun;
        Environment environment;

        Renderer renderer;
        renderer.viewMode = view;
        renderer.present = false;
        if (!renderer.init(width, height, 4)) {
            log(LogLevel::Error, "velko-world-sim-render: the renderer could not start");
            return 1;
        }
        std::vector<ParticleInstance> particles;
        for (int f = 0; f < frames && status == 0; ++f) {
            scene.update(f == 0 ? 0.0f : step);
            renderer.begin(camera, sun, environment);
            scene.submit(renderer, kNoEntity);
            // Stand-in for the particle pass: one small sphere per instance the scene handed over,
            // made from its emitters as the hand-over makes them.
            particles.clear();
            scene.world.each<ParticleEmitter>([&](Entity, const ParticleEmitter& em) {
                for (const Particle& p : em.particles) particles.push_back(particleInstance(em, p));
            });
            for (const ParticleInstance& p : particles) {
                Material m;
                const Vec3 c = xyz(p.color) * (0.4f + 0.6f * p.color.w / 0.6f);
                m.baseColor = c;
                m.emissive = c * 0.5f;
                const float r = 0.35f * p.centerSize.w;
                renderer.submit(&puff, Mat4::compose(xyz(p.centerSize), Quat{}, {r, r, r}), m, false, 0, nullptr);
            }
            renderer.end(step);
            if (f % every != 0) continue;
            char name[32];
            std::snprintf(name, sizeof name, "_%03d.png", f);
            const std::string out = prefix + name;
            const std::vector<uint8_t> rgb = renderer.readPixels();
            std::string why;
            if (!tools::writePicture(out, width, height, 3, rgb.data(), why)) {
                log(LogLevel::Error, "velko-world-sim-render: could not write %s: %s", out.c_str(), why.c_str());
                status = 1;
            } else {
                std::printf("velko-world-sim-render: %s, frame %d, scene time %.3f s, %zu particles, %u draw calls\n",
                            out.c_str(), f, scene.time, particles.size(), renderer.stats.drawCalls);
            }
        }
    }
    return status;
}
