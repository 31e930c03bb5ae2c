// velko-sample: the foundation end to end. Opens the window, draws a lit procedural sphere on
// a field of instanced boxes with one small shader, and writes the image as a PNG through the
// engine's own encoder.
//
// Usage: velko-sample [--headless] [--size WxH] [--out file.png]
//   --headless  hidden window, one frame, no presentation (then --out is where the image goes)
//   --size      framebuffer size in pixels (default 640x360)
//   --out       PNG written after the last frame (headless default: sample.png)
// A visible window runs until it is closed, the camera slowly circling the scene.

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shader.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/platform/huge_pages.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace velko;

// One program for both meshes: the sphere takes its matrix from uModel, the boxes from their
// per-instance attributes. Lambert plus a Blinn-Phong highlight under a sun and a sky fill.
const char* kVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
uniform mat4 uViewProjection;
uniform mat4 uModel;
uniform int uInstanced;
out vec3 vWorld;   // world-space position
out vec3 vNormal;  // world-space normal, not normalised
out vec3 vColor;
void main() {
    mat4 model = uInstanced != 0 ? mat4(aModel0, aModel1, aModel2, aModel3) : uModel;
    vec4 world = model * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = transpose(inverse(mat3(model))) * aNormal;
    // Boxes are tinted by where they stand, so the field reads as a grid of colours.
    vColor = uInstanced != 0 ? aColor * (0.55 + 0.45 * vec3(0.5 + 0.5 * sin(world.x * 0.7),
                                                            0.6 + 0.4 * cos(world.z * 0.6), 0.8))
                             : aColor;
    gl_Position = uViewProjection * world;
}
)";

const char* kFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec3 vColor;
uniform vec3 uCameraPos;
uniform vec3 uSunDir;  // towards the sun, unit length
out vec4 oColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uCameraPos - vWorld);
    vec3 h = normalize(uSunDir + v);
    vec3 albedo = pow(vColor, vec3(2.2));
    float diffuse = max(dot(n, uSunDir), 0.0);
    float specular = pow(max(dot(n, h), 0.0), 64.0) * step(0.0, diffuse);
    vec3 sky = mix(vec3(0.10, 0.09, 0.08), vec3(0.25, 0.32, 0.45), 0.5 + 0.5 * n.y);
    vec3 linear = albedo * (sky + vec3(1.0, 0.95, 0.85) * 2.2 * diffuse) + 0.35 * specular;
    oColor = vec4(pow(linear / (1.0 + linear), vec3(1.0 / 2.2)), 1.0);
}
)";

Mat4 perspective(float fovY, float aspect, float nearZ, float farZ) {
    Mat4 m = Mat4::zero();
    const float f = 1.0f / std::tan(fovY * 0.5f);
    m.at(0, 0) = f / aspect;
    m.at(1, 1) = f;
    m.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
    m.at(2, 3) = 2.0f * farZ * nearZ / (nearZ - farZ);
    m.at(3, 2) = -1.0f;
    return m;
}

Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 f = normalize(target - eye);
    const Vec3 s = normalize(cross(f, up));
    const Vec3 u = cross(s, f);
    Mat4 m;
    m.at(0, 0) = s.x, m.at(0, 1) = s.y, m.at(0, 2) = s.z, m.at(0, 3) = -dot(s, eye);
    m.at(1, 0) = u.x, m.at(1, 1) = u.y, m.at(1, 2) = u.z, m.at(1, 3) = -dot(u, eye);
    m.at(2, 0) = -f.x, m.at(2, 1) = -f.y, m.at(2, 2) = -f.z, m.at(2, 3) = dot(f, eye);
    return m;
}

struct Options {
    bool headless = false;
    int width = 640;
    int height = 360;
    std::string out;
    bool ok = true;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";
        std::string err;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--size") {
            ++i;
            if (!parseSize(value, 8192, &o.width, &o.height, &err)) {
                std::fprintf(stderr, "velko-sample: --size: %s\n", err.c_str());
                o.ok = false;
            }
        } else if (a == "--out") {
            ++i;
            if (value.empty()) {
                std::fprintf(stderr, "velko-sample: --out needs a file name\n");
                o.ok = false;
            }
            o.out = value;
        } else {
            std::fprintf(stderr, "velko-sample: unknown option \"%s\"\n", a.c_str());
            o.ok = false;
        }
    }
    if (o.headless && o.out.empty()) o.out = "sample.png";
    return o;
}

// Whether the image could be written to `path` later: its folder exists and takes new files,
// and the path is not a folder. (The image goes to a temporary file in that folder that is
// then renamed over the path, so the path's own permissions do not matter.)
[[nodiscard]] bool canWriteTo(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = "not a regular file (a folder)";
        return false;
    }
    std::string folder = parentPath(path);
    if (folder.empty()) folder = path[0] == '/' ? "/" : ".";
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
    *why = systemReason(errno);
    return false;
}

// The sample's GPU objects; destroyed before the window that owns their context.
struct Scene {
    Shader shader;
    Mesh sphere;
    Mesh box;
    GLuint instanceBuffer = 0;
    int instanceCount = 0;

    ~Scene() {
        if (instanceBuffer != 0) glDeleteBuffers(1, &instanceBuffer);
    }

    [[nodiscard]] bool init() {
        if (!shader.build("sample", kVertex, kFragment)) return false;
        sphere.upload(makeSphere(1.0f, 48, 24, {0.85f, 0.35f, 0.22f}), true);
        box.upload(makeBox({1, 1, 1}, {0.80f, 0.82f, 0.85f}), true);

        // A 21 x 21 grid of boxes with noise heights, leaving a clearing for the sphere.
        std::vector<Mat4> models;
        const int n = 21;
        const float spacing = 0.9f;
        for (int z = 0; z < n; ++z) {
            for (int x = 0; x < n; ++x) {
                const float px = (static_cast<float>(x) - (n - 1) * 0.5f) * spacing;
                const float pz = (static_cast<float>(z) - (n - 1) * 0.5f) * spacing;
                if (px * px + pz * pz < 2.6f) continue;
                const float h = 0.15f + 1.1f * fbm(px * 0.35f + 3.0f, pz * 0.35f - 1.0f, 3, 7);
                models.push_back(Mat4::compose({px, h * 0.5f, pz}, Quat{}, {0.7f, h, 0.7f}));
            }
        }
        instanceCount = static_cast<int>(models.size());
        glGenBuffers(1, &instanceBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(models.size() * sizeof(Mat4)), models.data(),
                     GL_STATIC_DRAW);
        return true;
    }

    void draw(int width, int height, float angle) {
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glClearColor(0.32f, 0.42f, 0.56f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        const Vec3 eye{9.0f * std::sin(angle), 5.0f, 9.0f * std::cos(angle)};
        const Mat4 viewProjection =
            perspective(radians(45.0f), static_cast<float>(width) / static_cast<float>(height), 0.1f, 100.0f) *
            lookAt(eye, {0.0f, 0.6f, 0.0f}, {0.0f, 1.0f, 0.0f});

        shader.use();
        shader.setMat4("uViewProjection", viewProjection);
        shader.setVec3("uCameraPos", eye);
        shader.setVec3("uSunDir", normalize(Vec3{0.5f, 0.8f, 0.35f}));
        shader.setInt("uInstanced", 0);
        shader.setMat4("uModel", Mat4::translation({0.0f, 1.0f, 0.0f}));
        sphere.draw(0);
        shader.setInt("uInstanced", 1);
        box.drawInstanced(0, instanceBuffer, 0, instanceCount, false);
        glBindVertexArray(0);
    }
};

// Draws the scene once more into a framebuffer of its own and writes that as the PNG. Not the
// window's back buffer: after a close its frame is gone, and once another program destroyed
// the window it reads back black.
[[nodiscard]] bool writeScreenshot(Scene& scene, const std::string& path, int width, int height, float angle, std::string* why) {
    GLuint fbo = 0, buffers[2] = {0, 0};
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    bool written = false;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        scene.draw(width, height, angle);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        written = writePng(path, width, height, 3, pixels.data(), true, why);
    } else {
        *why = "the offscreen framebuffer is incomplete";
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, buffers);
    glDeleteFramebuffers(1, &fbo);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    const Options options = parse(argc, argv);
    if (!options.ok) {
        std::fprintf(stderr, "usage: velko-sample [--headless] [--size WxH] [--out file.png]\n");
        return 2;
    }
    // Said now, not after the user has watched the window until closing it.
    std::string why;
    if (!options.out.empty() && !canWriteTo(options.out, &why)) {
        log(LogLevel::Error, "Sample: cannot write %s: %s", options.out.c_str(), why.c_str());
        return 1;
    }
    WindowDesc desc;
    desc.title = "Velko Engine sample";
    desc.width = options.width;
    desc.height = options.height;
    desc.headless = options.headless;
    std::unique_ptr<Window> window = Window::create(desc);
    if (!window) {
        showStartupError(desc);
        return 1;
    }
    int status = 0;
    {
        Scene scene;
        if (!scene.init()) {
            log(LogLevel::Error, "Sample: could not build the shader");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        float angle = 0.6f;
        while (window->pollEvents()) {
            scene.draw(window->width(), window->height(), angle);
            if (window->headless()) break;
            window->swapBuffers();
            const std::chrono::duration<float> t = std::chrono::steady_clock::now() - start;
            angle = 0.6f + 0.25f * t.count();
        }
        if (!options.out.empty()) {
            if (writeScreenshot(scene, options.out, window->width(), window->height(), angle, &why)) {
                log(LogLevel::Info, "Sample: wrote %s", options.out.c_str());
            } else {
                log(LogLevel::Error, "Sample: could not write %s: %s", options.out.c_str(), why.c_str());
                status = 1;
            }
        }
    }
    return status;
}
