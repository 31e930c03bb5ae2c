// velko-editor: the level editor.
//
//     velko-editor [--headless] [--size WxH] [--frames N] [--screenshot out.png] [--level NAME|PATH]
//                  [--select NAME] [--drawer content|log] [--menu ID] [--play] [--about]
//                  [--script FILE] [--viewmode MODE] [--camera x y z [yaw pitch]] [--scale S]
//                  [--target-ms T] [--help] [--version]
//
// A word that begins with '-' and is no option draws one warning naming it; the run goes on.
// Exit status: 0; 1 when start-up fails, a run no one watches cannot open its --level, a shader
// cannot be built, the script cannot be read or the screenshot cannot be written; 2 when a
// script check failed, for a window size outside the accepted range, a frame count that is not a
// whole number from 0 to 1000000, or a --scale or --target-ms out of its range.

#include "editor/editor.h"
#include "editor/editor_options.h"

#include "engine/core/log.h"
#include "engine/core/out_of_memory.h"
#include "engine/core/files.h"
#include "engine/platform/huge_pages.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    if (const int status = velko::answerHelpOrVersion(velko::kEditorProgram, argc, argv); status >= 0) return status;
    velko::EditorOptions options;
    std::string error;
    if (!velko::parseEditorArgs(options, argc, argv, &error)) {
        velko::log(velko::LogLevel::Error, "%s", error.c_str());
        return 2;
    }
    velko::warnUnknownOptions(velko::kEditorProgram, argc, argv);
    // Levels, models, images and sounds come from outside: an allocation that fails is
    // reported, never an abort.
    const int status = velko::guardOutOfMemory([&] {
        // On the heap: the editor object is large (two renderers and all the editor state).
        auto editor = std::make_unique<velko::Editor>();
        return editor->run(options);
    });
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
