// libFuzzer entry point: arbitrary bytes as level text through parseLevel. Findings are
// crashes, leaks and undefined behaviour, and any of these broken promises:
//   - a failed parse leaves the caller's scene, sun and environment exactly as they were,
//     and its message starts with "line ";
//   - after a successful parse the writer's text of the new scene parses again.
//
// The registry holds a few meshes, textures and a skin under the names the seeds use, so
// lookups succeed as well as fail. Meshes are never uploaded and no sky or model ever loads, so
// no GL context is needed: an input naming an existing file by a relative path is skipped, and
// absolute import paths reach the model reader only inside a scratch folder (kScratch) that
// holds what it must refuse without blocking or reading forever: FIFOs, links to /dev/zero, a
// folder and empty files. Other absolute paths are skipped, so no input reads the machine's own
// files; so are absolute sky paths (a sky asks GL for its size limit before reading).

#include "engine/formats/level.h"
#include "engine/formats/level_syntax.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/sound.h"
#include "engine/world/view.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velko;

Assets& registry() {
    static Assets* assets = [] {
        auto* a = new Assets();
        for (const char* name : {"Cube", "Sphere", "Glass"}) {
            auto e = std::make_unique<MeshAsset>();
            e->name = name;
            e->source = "Fuzz";
            e->mesh = std::make_unique<Mesh>();  // empty: no GL objects
            if (e->name == "Glass") {
                e->material.opacity = 0.5f;
                e->hasMaterial = true;
            }
            a->meshes.push_back(std::move(e));
        }
        a->addTexture("Wood", Texture{}, "Fuzz");
        a->addTexture("Moss", Texture{}, "Fuzz");
        auto skin = std::make_unique<Skin>();
        skin->name = "Skin";
        a->skins.push_back(std::move(skin));
        return a;
    }();
    return *assets;
}

constexpr const char* kScratch = "/tmp/velko-fuzz-level/";

void makeScratch() {
    ::mkdir(kScratch, 0700);
    const std::string dir = kScratch;
    ::mkfifo((dir + "fifo.gltf").c_str(), 0600);
    (void)::symlink("/dev/zero", (dir + "zero.gltf").c_str());
    ::mkdir((dir + "folder.gltf").c_str(), 0700);
    if (!writeFile(dir + "empty.gltf", "", 0)) {  // an input may name it: without it that path goes untried
        std::fprintf(stderr, "fuzz_level_parser: cannot write the scratch files in %s\n", kScratch);
        std::abort();
    }
}

// True when a token that could reach the file system (the one after "import" or "hdri", or a
// sound file's name after "audio") must not: an absolute path outside the scratch folder (or leaving it with ".."), or a relative
// one naming an existing file, directly or under the data root (a real model or sky needs GL).
// Folders are harmless: nothing loads from them.
bool namesAFile(std::string_view text) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        splitLevelLine(text.substr(pos, end - pos), tokens);
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            const bool soundFile = tokens[i] == "audio" && isSoundFile(tokens[i + 1]);
            if (tokens[i] != "import" && tokens[i] != "hdri" && !soundFile) continue;
            const std::string& t = tokens[i + 1];
            if (t.empty()) continue;
            if (t[0] == '/' || t[0] == '\\') {
                // A sky asks GL for its size limit before it reads its file.
                if (tokens[i] == "hdri" || t.rfind(kScratch, 0) != 0 || t.find("..") != std::string::npos ||
                    t.find('\\') != std::string::npos)
                    return true;
                continue;
            }
            struct stat st {};
            if (::stat(resolvePath(t).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
        }
        pos = end + 1;
    }
    return false;
}

// The caller's state before a parse: one parented entity with a few components, changed
// sun and environment, scene time and a bob rest.
struct Doc {
    Scene scene;
    Sun sun;
    Environment env;

    Doc() {
        const Entity a = scene.create("caller root");
        const Entity b = scene.create("caller child");
        scene.world.get<Transform>(b)->parent = a;
        scene.world.pool<Bob>().add(b, Bob{0.5f, 1.0f, 0.0f});
        scene.world.pool<Light>().add(a, Light{});
        scene.bobRests.push_back(BobRest{b, {}, {}});
        scene.time = 3.5;
        sun.intensity = 5.0f;
        env.atmosphere = true;
        env.vignette = 0.1f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Quiet: unknown names warn on nearly every input.
    setLogLevel(static_cast<LogLevel>(static_cast<int>(LogLevel::Error) + 1));
    registry();
    makeScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (namesAFile(text)) return 0;
    Assets& assets = registry();

    Doc doc;
    const std::string before = serializeLevel(doc.scene, assets, doc.sun, doc.env);
    std::string err;
    if (!parseLevel(doc.scene, assets, text, doc.sun, doc.env, &err)) {
        if (err.rfind("line ", 0) != 0) __builtin_trap();
        if (serializeLevel(doc.scene, assets, doc.sun, doc.env) != before) __builtin_trap();
        if (doc.scene.time != 3.5 || doc.scene.bobRests.size() != 1 || doc.scene.world.liveCount != 2)
            __builtin_trap();
        if (doc.env.hdri != nullptr) __builtin_trap();
        return 0;
    }

    const std::string written = serializeLevel(doc.scene, assets, doc.sun, doc.env);
    if (serializeLevel(doc.scene, assets, doc.sun, doc.env) != written) __builtin_trap();
    Doc again;
    if (!parseLevel(again.scene, assets, written, again.sun, again.env, &err)) __builtin_trap();
    return 0;
}
