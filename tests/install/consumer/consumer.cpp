// A game of the consumer project: the engine's headers in the installed package's layout
// (<velko/...>, and "engine/..." below include/velko), <GL/gl.h> beside them, and the shell's
// command line (--version names the game). The same source builds with the engine as a
// subproject and against an installed engine.
#include <GL/gl.h>

#include <velko/apps/shell/app.h>
#include <velko/engine/game/play.h>

#include "engine/core/log.h"

#include <optional>

int main(int argc, char** argv) {
    static constexpr velko::ProgramInfo kProgram{
        .name = "consumer", .summary = "take the engine as a subproject", .usage = "", .options = {}, .version = "1.0"};
    velko::AppConfig config;
    config.fixedStep = velko::kPlayFrameStep;
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;
    velko::log(velko::LogLevel::Info, "consumer: nothing to run");
    return 0;
}
