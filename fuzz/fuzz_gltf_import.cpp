// libFuzzer entry point: arbitrary bytes as a model file (GLB or glTF JSON by their first four
// bytes) through the whole import: document, buffers, images, meshes, skins and clips
// registered and uploaded, the model placed in a scene and a few scene updates run (animation
// sampling, skinning). Crashes, undefined behaviour, oversized allocations and timeouts are
// findings.
//
// The file is written to a scratch folder (kScratch) that also holds a small buffer, an image
// and a FIFO, so relative URIs resolve to something real or refusable; nothing else on disk
// is read. The GL context is headless (surfaceless EGL), its rasteriser on the fuzzing thread.
// The driver keeps some of its memory where LeakSanitizer cannot see it: the context is made
// with leak checking paused, and libFuzzer's leak check after each input is off (the document
// and decoder targets check leaks).

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/png.h"
#include "engine/formats/gltf.h"
#include "engine/world/model.h"
#include "engine/platform/window.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <sanitizer/lsan_interface.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr const char* kScratch = "/tmp/velko-fuzz-import/";

std::unique_ptr<Window>& window() {
    static std::unique_ptr<Window> w;
    return w;
}

void makeScratch() {
    const std::string dir = kScratch;
    ::mkdir(kScratch, 0700);
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37u);
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    // The files the inputs may name: without them the fuzzer would not reach the readers.
    if (!writeFile(dir + "data.bin", bytes.data(), bytes.size()) || !writePng(dir + "tex.png", 2, 2, 4, rgba, false)) {
        std::fprintf(stderr, "fuzz_gltf_import: cannot write the scratch files in %s\n", kScratch);
        std::abort();
    }
    ::mkfifo((dir + "fifo.bin").c_str(), 0600);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setLogLevel(static_cast<LogLevel>(static_cast<int>(LogLevel::Error) + 1));  // every input warns
    makeScratch();
    setenv("LP_NUM_THREADS", "0", 1);  // the rasteriser on this thread: no driver threads
    unsetenv("VELKO_MESH_CACHE");      // no file of prepared meshes per input
    WindowDesc desc;
    desc.title = "fuzz";
    desc.width = 16;
    desc.height = 16;
    desc.headless = true;
    desc.vsync = false;
    __lsan_disable();
    window() = Window::create(desc);
    __lsan_enable();
    if (!window()) std::abort();
    // libFuzzer's leak check after each input would report the driver's memory: off.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char noLeaks[] = "-detect_leaks=0";
    args.push_back(noLeaks);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const std::string path = std::string(kScratch) + (binary ? "model.glb" : "model.gltf");
    if (!writeFile(path, data, size)) std::abort();

    Assets assets;
    std::string error;
    Model* model = importGltf(path, assets, &error);
    if (model == nullptr) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    Scene scene;
    instantiateModel(scene, *model, Transform{}, "fuzz");
    for (int frame = 0; frame < 3; ++frame) scene.update(1.0f / 30.0f);
    return 0;
}
