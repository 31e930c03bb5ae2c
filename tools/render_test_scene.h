#pragma once
// The renderer's test scene: procedural meshes on a floor, shared by velko-render-test and
// the frame benchmark. Needs a current GL context (meshes upload on construction).
//
// Instanced boxes (one mesh, one material), spheres with several materials, emissive
// props (the only light without the lighting pass), a spinning box for motion vectors
// and one selected sphere for the outline.

#include "engine/render/renderer.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"

#include <cmath>
#include <memory>
#include <vector>

namespace velko::testscene {

struct Item {
    const Mesh* mesh = nullptr;
    Mat4 model;
    Material material;
    bool selected = false;
    uint64_t id = 0;
    bool spins = false;
};

struct Scene {
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<Item> items;
    Camera camera;
    Sun sun;
    Environment environment;

    Mesh* addMesh(const MeshData& data) {
        meshes.push_back(std::make_unique<Mesh>());
        meshes.back()->upload(data, true);
        return meshes.back().get();
    }

    Scene() {
        camera.position = {0.0f, 4.0f, 9.0f};
        camera.target = {0.0f, 0.6f, 0.0f};
        const Vec3 white{1.0f, 1.0f, 1.0f};
        Mesh* floor = addMesh(makePlane(20.0f, 20.0f, 4, 4, white));
        Mesh* box = addMesh(makeBox({1.0f, 1.0f, 1.0f}, white));
        Mesh* sphere = addMesh(makeSphere(0.6f, 48, 24, white));

        Material grey;
        grey.baseColor = {0.6f, 0.6f, 0.6f};
        grey.roughness = 0.9f;
        items.push_back({floor, Mat4::identity(), grey, false, 1, false});

        Material red;
        red.baseColor = {0.8f, 0.15f, 0.1f};
        for (int i = 0; i < 5; ++i)  // one instanced run
            items.push_back({box, Mat4::translation({-4.0f + 2.0f * static_cast<float>(i), 0.5f, -2.5f}), red,
                             false, static_cast<uint64_t>(10 + i), false});

        Material blue;
        blue.baseColor = {0.15f, 0.3f, 0.85f};
        blue.metallic = 0.3f;
        blue.roughness = 0.4f;
        Material gold = blue;
        gold.baseColor = {1.0f, 0.8f, 0.3f};
        gold.metallic = 1.0f;
        items.push_back({sphere, Mat4::translation({-2.5f, 0.6f, 0.5f}), blue, false, 20, false});
        items.push_back({sphere, Mat4::translation({0.0f, 0.6f, 0.5f}), gold, true, 21, false});
        items.push_back({sphere, Mat4::translation({2.5f, 0.6f, 0.5f}), blue, false, 22, false});

        Material glow;
        glow.baseColor = {1.0f, 1.0f, 1.0f};
        glow.emissive = {4.0f, 1.8f, 0.4f};
        items.push_back({sphere, Mat4::compose({-1.2f, 0.35f, 2.4f}, Quat{}, {0.5f, 0.5f, 0.5f}), glow, false, 30,
                         false});
        Material cyan;
        cyan.baseColor = {0.2f, 0.9f, 0.9f};
        cyan.emissive = {0.3f, 2.0f, 2.2f};
        items.push_back({box, Mat4::compose({4.5f, 0.75f, -0.5f}, Quat{}, {0.2f, 1.5f, 3.0f}), cyan, false, 31,
                         false});
        Material green;
        green.baseColor = {0.2f, 0.75f, 0.25f};
        green.emissive = {0.05f, 0.4f, 0.08f};
        items.push_back({box, Mat4::translation({1.4f, 0.5f, 2.6f}), green, false, 32, true});
    }

    // Hands the scene to the renderer; spinning items turn with `time` (seconds).
    void submit(Renderer& r, float time) const {
        for (const Item& it : items) {
            Mat4 model = it.model;
            if (it.spins) model = it.model * Mat4::rotation(Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, time * 1.5f));
            r.submit(it.mesh, model, it.material, it.selected, it.id, nullptr);
        }
    }
};

}  // namespace velko::testscene
