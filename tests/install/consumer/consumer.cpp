// A game of the consumer project: <GL/gl.h> beside the engine's headers, and the shell's
// command line (--version names the game).
#include <GL/gl.h>

#include "apps/shell/app.h"

#include <optional>

int main(int argc, char** argv) {
    static constexpr velko::ProgramInfo kProgram{
        .name = "consumer", .summary = "take the engine as a subproject", .usage = "", .options = {}, .version = "1.0"};
    velko::AppConfig config;
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;
    return 0;
}
