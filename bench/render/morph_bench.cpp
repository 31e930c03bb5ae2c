// Where the morph-target blend runs, measured: a grid mesh of N vertices with eight targets
// whose weights change every frame, drawn as a frame draws an opaque mesh (five passes: the
// sun's four cascades and the G-buffer) at 640 x 360, with
//   place 0  no morph at all (the floor: the draws alone),
//   place 1  the blend on the job pool into vertices of the object's own, uploaded once a
//            frame, every pass drawing them as a plain mesh (what the renderer does),
//   place 2  the blend in the vertex program, every pass reading the targets from a buffer
//            texture (the other way),
//   place 3  four-joint skinning in the vertex program as the renderer skins (for the cost per
//            vertex of the morph against skinning's).
// Each iteration is one frame, finished (glFinish). The per-vertex cost of a way is its time
// less place 0's, over N; place 1 also times its blend and upload alone ("blend us/vertex",
// wall time on the main thread, the job pool's workers included).

#include "bench/support/bench_window.h"

#include "engine/render/gl_resources.h"
#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shader.h"
#include "engine/gpu/vertex_layout.h"
#include "engine/core/jobs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morph_bench {

using velko::Vec3;
using velko::Vertex;

constexpr int kTargets = 8;
constexpr int kPasses = 5;
constexpr int kJoints = 32;
constexpr int kW = 640, kH = 360;

const char* const kFragment =
    "in vec3 vNormal;\n"
    "layout(location = 0) out vec4 oColor;\n"
    "void main() { oColor = vec4(normalize(vNormal) * 0.5 + 0.5, 1.0); }\n";

const char* const kPlainVertex =
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec3 aNormal;\n"
    "uniform mat4 uMVP;\n"
    "out vec3 vNormal;\n"
    "void main() { vNormal = aNormal; gl_Position = uMVP * vec4(aPos, 1.0); }\n";

// Per target and vertex two texels: the position's and the normal's displacement.
const char* const kMorphVertex =
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec3 aNormal;\n"
    "uniform mat4 uMVP;\n"
    "uniform samplerBuffer uDeltas;\n"
    "uniform float uWeights[8];\n"
    "uniform int uVertexCount;\n"
    "out vec3 vNormal;\n"
    "void main() {\n"
    "    vec3 p = aPos, n = aNormal;\n"
    "    for (int t = 0; t < 8; ++t) {\n"
    "        float w = uWeights[t];\n"
    "        if (w == 0.0) continue;\n"
    "        int i = 2 * (t * uVertexCount + gl_VertexID);\n"
    "        p += w * texelFetch(uDeltas, i).xyz;\n"
    "        n += w * texelFetch(uDeltas, i + 1).xyz;\n"
    "    }\n"
    "    vNormal = n;\n"
    "    gl_Position = uMVP * vec4(p, 1.0);\n"
    "}\n";

// The renderer's skinning (skinning.glsl): four joint matrices of four texels each.
const char* const kSkinVertex =
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec3 aNormal;\n"
    "layout(location = 13) in uvec4 aJoints;\n"
    "layout(location = 14) in vec4 aWeights;\n"
    "uniform mat4 uMVP;\n"
    "uniform sampler2D uJointMatrices;\n"
    "out vec3 vNormal;\n"
    "mat4 joint(uint j) {\n"
    "    int x = int(j) * 4;\n"
    "    return mat4(texelFetch(uJointMatrices, ivec2(x, 0), 0), texelFetch(uJointMatrices, ivec2(x + 1, 0), 0),\n"
    "                texelFetch(uJointMatrices, ivec2(x + 2, 0), 0), texelFetch(uJointMatrices, ivec2(x + 3, 0), 0));\n"
    "}\n"
    "void main() {\n"
    "    mat4 s = aWeights.x * joint(aJoints.x) + aWeights.y * joint(aJoints.y) + aWeights.z * joint(aJoints.z) +\n"
    "             aWeights.w * joint(aJoints.w);\n"
    "    vNormal = mat3(s) * aNormal;\n"
    "    gl_Position = uMVP * (s * vec4(aPos, 1.0));\n"
    "}\n";

// A wavy grid of side x side vertices in the unit square, with eight targets that lift rings
// of it and tilt their normals.
struct MorphGrid {
    std::vector<Vertex> base;
    std::vector<uint32_t> indices;
    std::vector<std::vector<Vec3>> positions, normals;  // per target
    std::vector<velko::SkinWeights> skin;
};

MorphGrid makeGrid(int side) {
    MorphGrid g;
    const float step = 1.0f / static_cast<float>(side - 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Vertex v;
            v.position = {static_cast<float>(x) * step - 0.5f, static_cast<float>(y) * step - 0.5f, 0.0f};
            v.normal = {0.0f, 0.0f, 1.0f};
            g.base.push_back(v);
            velko::SkinWeights s;
            const uint16_t j = static_cast<uint16_t>((x * kJoints / side) % kJoints);
            s.joints[0] = j;
            s.joints[1] = static_cast<uint16_t>((j + 1) % kJoints);
            s.weights[0] = 0.75f;
            s.weights[1] = 0.25f;
            g.skin.push_back(s);
        }
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * side + x), b = a + 1, c = a + static_cast<uint32_t>(side), d = c + 1;
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    g.positions.resize(kTargets);
    g.normals.resize(kTargets);
    for (int t = 0; t < kTargets; ++t) {
        for (const Vertex& v : g.base) {
            const float r = std::sqrt(v.position.x * v.position.x + v.position.y * v.position.y);
            const float lift = 0.05f * std::sin(20.0f * r + static_cast<float>(t));
            g.positions[static_cast<size_t>(t)].push_back(Vec3{0.0f, 0.0f, lift});
            g.normals[static_cast<size_t>(t)].push_back(Vec3{lift, -lift, 0.0f});
        }
    }
    return g;
}

// The renderer's blend (morph_targets.cpp): base plus weight times displacement, on the job
// pool in blocks of 2048 vertices.
void blendOnJobPool(const MorphGrid& g, const float (&weights)[kTargets], std::vector<Vertex>& out) {
    const size_t n = g.base.size();
    const size_t blocks = (n + 2047) / 2048;
    velko::Jobs::instance().parallelFor(blocks, 1, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            const size_t lo = b * 2048, hi = std::min(n, lo + 2048);
            for (size_t v = lo; v < hi; ++v) out[v] = g.base[v];
            for (int t = 0; t < kTargets; ++t) {
                const float w = weights[t];
                if (w == 0.0f) continue;
                const std::vector<Vec3>& p = g.positions[static_cast<size_t>(t)];
                const std::vector<Vec3>& nr = g.normals[static_cast<size_t>(t)];
                for (size_t v = lo; v < hi; ++v) out[v].position += p[v] * w;
                for (size_t v = lo; v < hi; ++v) out[v].normal += nr[v] * w;
            }
        }
    });
}

void morphPlace(benchmark::State& state) {
    const int place = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    if (velko::bench::headlessWindow("velko morph bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const MorphGrid g = makeGrid(side);
    const size_t n = g.base.size();

    velko::Shader program;
    const char* vertex = place == 2 ? kMorphVertex : place == 3 ? kSkinVertex : kPlainVertex;
    if (!program.build("morph bench", vertex, kFragment)) {
        state.SkipWithError("the program did not build");
        return;
    }
    // Target: colour and depth.
    const GLuint color = velko::createColorTexture(kW, kH, GL_RGBA8, GL_UNSIGNED_BYTE);
    const GLuint depth =
        velko::createTexture(kW, kH, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_NEAREST, nullptr);
    const GLuint fbo = velko::createFramebuffer(color, depth);
    glViewport(0, 0, kW, kH);
    glEnable(GL_DEPTH_TEST);

    // The mesh: vertex records (rewritten every frame by place 1), indices, skin records.
    GLuint vao = 0, vbo = 0, ibo = 0, skinVbo = 0, deltas = 0, deltaTex = 0, joints = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vertex)), g.base.data(),
                 place == 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glEnableVertexAttribArray(velko::attrib::kPosition);
    glVertexAttribPointer(velko::attrib::kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(velko::attrib::kNormal);
    glVertexAttribPointer(velko::attrib::kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indices.size() * 4), g.indices.data(), GL_STATIC_DRAW);
    if (place == 3) {
        glGenBuffers(1, &skinVbo);
        glBindBuffer(GL_ARRAY_BUFFER, skinVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(velko::SkinWeights)), g.skin.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(velko::attrib::kJoints);
        glVertexAttribIPointer(velko::attrib::kJoints, 4, GL_UNSIGNED_SHORT, sizeof(velko::SkinWeights), nullptr);
        glEnableVertexAttribArray(velko::attrib::kWeights);
        glVertexAttribPointer(velko::attrib::kWeights, 4, GL_FLOAT, GL_FALSE, sizeof(velko::SkinWeights),
                              reinterpret_cast<const void*>(offsetof(velko::SkinWeights, weights)));
        glGenTextures(1, &joints);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, joints);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kJoints * 4, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    if (place == 2) {
        std::vector<float> texels;
        texels.reserve(n * kTargets * 8);
        for (int t = 0; t < kTargets; ++t)
            for (size_t v = 0; v < n; ++v) {
                const Vec3 p = g.positions[static_cast<size_t>(t)][v], q = g.normals[static_cast<size_t>(t)][v];
                texels.insert(texels.end(), {p.x, p.y, p.z, 0.0f, q.x, q.y, q.z, 0.0f});
            }
        glGenBuffers(1, &deltas);
        glBindBuffer(GL_TEXTURE_BUFFER, deltas);
        glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(texels.size() * 4), texels.data(), GL_STATIC_DRAW);
        glGenTextures(1, &deltaTex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_BUFFER, deltaTex);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, deltas);
    }
    program.use();
    program.setInt("uDeltas", 0);
    program.setInt("uJointMatrices", 0);
    program.setInt("uVertexCount", static_cast<int>(n));
    // The grid tilted back and filling most of the picture (no perspective: the cost is the
    // vertices', not the view's).
    const velko::Mat4 mvp = velko::Mat4::compose({0.0f, 0.0f, 0.0f}, velko::Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, -0.6f),
                                                 {1.6f * static_cast<float>(kH) / static_cast<float>(kW), 1.6f, 0.5f});
    program.setMat4("uMVP", mvp);

    std::vector<Vertex> blended(n);
    std::vector<float> jointTexels(static_cast<size_t>(kJoints) * 16);
    float time = 0.0f;
    double blendSeconds = 0.0;  // place 1: the blend and its upload, before the passes
    int blends = 0;
    auto frame = [&] {
        time += 1.0f / 60.0f;
        float weights[kTargets];
        for (int t = 0; t < kTargets; ++t) weights[t] = 0.5f + 0.5f * std::sin(time * 3.0f + static_cast<float>(t));
        if (place == 1) {
            const auto start = std::chrono::steady_clock::now();
            blendOnJobPool(g, weights, blended);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n * sizeof(Vertex)), blended.data());
            blendSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++blends;
        } else if (place == 2) {
            program.setFloatArray("uWeights", weights, kTargets);
        } else if (place == 3) {
            for (int j = 0; j < kJoints; ++j) {
                const velko::Mat4 m = velko::Mat4::compose({0.0f, 0.0f, 0.02f * std::sin(time + static_cast<float>(j))},
                                                           velko::Quat{}, {1.0f, 1.0f, 1.0f});
                std::copy(m.m, m.m + 16, jointTexels.begin() + j * 16);
            }
            glBindTexture(GL_TEXTURE_2D, joints);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kJoints * 4, 1, GL_RGBA, GL_FLOAT, jointTexels.data());
        }
        for (int p = 0; p < kPasses; ++p) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.indices.size()), GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.counters["vertices"] = static_cast<double>(n);
    if (blends > 0) state.counters["blend us/vertex"] = blendSeconds * 1e6 / blends / static_cast<double>(n);
    const char* const names[] = {"no morph", "job pool", "vertex program", "skinning"};
    state.SetLabel(names[place]);

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    for (GLuint b : {vbo, ibo, skinVbo, deltas})
        if (b != 0) glDeleteBuffers(1, &b);
    for (GLuint t : {deltaTex, joints, color, depth})
        if (t != 0) glDeleteTextures(1, &t);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

BENCHMARK(morphPlace)
    ->ArgNames({"place", "side"})
    ->ArgsProduct({{0, 1, 2, 3}, {128, 256, 512}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace morph_bench
