// velko-render-test: renders the renderer's test scene headless and writes the final
// image as a PNG file.
//
//     velko-render-test [--size WxH] [--quality low|medium|high|epic|cinematic]
//                       [--view <name>] [--frames N] [--out file.png]
//
// View names are the renderer's ("Lit", "Base Color", ...), case and spaces ignored
// ("basecolor" and "motion-vectors" work too). Exit status 0 on success, 1 on failure.

#include "tools/render_test_scene.h"

#include "engine/render/renderer.h"
#include "engine/platform/window.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Lower-case letters and digits only: "Motion Vectors" and "motion-vectors" both give
// "motionvectors".
std::string simplify(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int usage(const char* message) {
    std::fprintf(stderr, "velko-render-test: %s\n", message);
    std::fprintf(stderr,
                 "usage: velko-render-test [--size WxH] [--quality low|medium|high|epic|cinematic] "
                 "[--view <name>] [--frames N] [--out file.png]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 640, height = 360, frames = 4, quality = 2, view = 0;
    std::string out = "render_test.png";
    // Every option takes a value: the loop steps over option and value together.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        std::string err;
        if (arg == "--size") {
            if (!velko::parseSize(value, 8192, &width, &height, &err)) return usage(("--size: " + err).c_str());
        } else if (arg == "--quality") {
            quality = -1;
            for (int q = 0; q < velko::kQualityCount; ++q)
                if (simplify(value) == simplify(velko::qualityName(q))) quality = q;
            if (quality < 0) return usage("--quality: low, medium, high, epic or cinematic");
        } else if (arg == "--view") {
            view = -1;
            for (int v = 0; v < velko::kViewModeCount; ++v)
                if (simplify(value) == simplify(velko::viewModeName(v))) view = v;
            if (view < 0) return usage("--view: a view mode name such as lit, basecolor, motionvectors");
        } else if (arg == "--frames") {
            if (!velko::parseInt(value, 1, 10000, &frames, &err)) return usage(("--frames: " + err).c_str());
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file name");
            out = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    velko::WindowDesc desc;
    desc.title = "velko-render-test";
    desc.width = width;
    desc.height = height;
    desc.headless = true;
    std::unique_ptr<velko::Window> window = velko::Window::create(desc);
    if (!window) return 1;
    int status = 0;
    {
        velko::testscene::Scene scene;
        velko::Renderer renderer;
        renderer.applySettings(velko::RendererSettings::forQuality(quality));
        renderer.viewMode = view;
        renderer.present = false;
        if (!renderer.init(width, height, 4)) {
            velko::log(velko::LogLevel::Error, "velko-render-test: the renderer could not start");
            return 1;
        }
        for (int f = 0; f < frames; ++f) {
            renderer.resize(width, height);
            renderer.begin(scene.camera, scene.sun, scene.environment);
            scene.submit(renderer, static_cast<float>(f) / 60.0f);
            renderer.end(1.0f / 60.0f);
        }
        std::vector<uint8_t> rgb = renderer.readPixels();
        if (!velko::writePng(out, width, height, 3, rgb.data(), false)) {
            velko::log(velko::LogLevel::Error, "velko-render-test: could not write %s", out.c_str());
            status = 1;
        } else {
            std::printf("velko-render-test: %s, %dx%d, %s quality, %s view, %d frames, %u draw calls, "
                        "%.0fk triangles, %d instances\n",
                        out.c_str(), width, height, velko::qualityName(quality), velko::viewModeName(view), frames,
                        renderer.stats.drawCalls, static_cast<double>(renderer.stats.triangles) / 1000.0,
                        renderer.stats.instances);
        }
    }
    return status;
}
