// velko-showcase: the Atelier, an artist's studio built in code, lit by a low sun through its
// windows and a hearth fire, with a fox walking across the floor.
//
//     velko-showcase [--shot hall|windows|hearth|chess|floor] [--quality low|medium|high|epic|cinematic|auto]
//                    [--view lit|unlit|lighting|ao|normals|cascades|basecolor|roughness|metallic|
//                            velocity|lights|reflections] [--lod-error F] [--target-ms T] [shell options]
//
// Shell options: --headless, --frames N, --time T, --screenshot out.png, --size WxH, --scale S;
// --help and --version.
// --scale draws the scene at S (0.25-1) of the window's size, resolved up to it by the
// temporal pass; --target-ms T moves the scale from frame to frame to hold T ms a frame.
// Sample models are looked for in content/showcase (tools/fetch_showcase_assets.sh copies
// them there), then content/models. Exit status 0, 1 when start-up or the screenshot fails,
// 2 for an unusable --size, --frames, --time, --scale or --target-ms, or --headless with
// neither a frame limit nor a screenshot (with a screenshot alone it shoots its first frame).

#include "apps/showcase/showcase.h"
#include "engine/core/out_of_memory.h"
#include "engine/core/files.h"
#include "engine/platform/huge_pages.h"

#include <memory>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    velko::AppConfig config;
    config.title = "Velko Showcase - The Atelier";
    config.takesFrameTarget = true;
    if (const std::optional<int> status = velko::parseAppArgs(config, velko::kShowcaseProgram, argc, argv))
        return *status;
    config.physics = false;

    return velko::guardOutOfMemory([&] {
        auto showcase = std::make_unique<velko::Showcase>();
        showcase->readOptions(argc, argv);
        return showcase->run(config);
    });
}
