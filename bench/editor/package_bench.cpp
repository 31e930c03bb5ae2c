// Shipping a game: packaging the starter island for Linux (seconds and bytes written, the
// archive's among them), and a packaged game's start against the editor's: velko-player from
// its start to its first frame beside velko-editor --play to the first frame of Play, each a
// whole process (its exit included), alternated in one run, with the ratio pair by pair.
//
//     build/rel/bench/editor/velko_editor_bench --benchmark_filter='packageIsland|playerStartVsEditorPlay'
//
// Run it from the repository root (the programs find their content there). Both programs get
// mesh and thumbnail caches of their own, warmed by a first start that is not counted: the
// figures are those of a second start, as a user meets them.

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"
#include "editor/editor.h"
#include "engine/game/package.h"
#include "engine/core/files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPlayer = std::string(VELKO_BINARY_DIR) + "/apps/velko-player";

void packageIsland(benchmark::State& state) {
    auto editor = velko::bench::headlessEditor();
    if (!velko::bench::startEditor(*editor)) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const std::string out = std::filesystem::temp_directory_path().string() + "/velko-package-bench";
    velko::GamePackage package;
    package.name = "Island";
    package.levelText = editor->packaging.levelText();
    package.program = kPlayer;
    package.outFolder = out;
    std::vector<double> seconds;
    uint64_t bytes = 0, archive = 0;
    for (auto _ : state) {
        velko::GamePackager packager;
        std::string why;
        const auto t = Clock::now();
        if (!velko::packageGame(package, packager, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        seconds.push_back(velko::bench::msSince(t) / 1000.0);
        bytes = packager.totalBytes();
        archive = packager.files().back().bytes;
    }
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    state.counters["seconds"] = velko::bench::median(seconds);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["archive_bytes"] = static_cast<double>(archive);
}
BENCHMARK(packageIsland)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole run of a program: wall and CPU (user + system) seconds; negative when it failed.
struct ProcessTime {
    double wall = -1.0;
    double cpu = -1.0;
};

ProcessTime timeProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText(env);
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ProcessTime time;
    const auto t = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage {};
        if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            time.wall = velko::bench::msSince(t) / 1000.0;
            time.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    posix_spawn_file_actions_destroy(&files);
    return time;
}

void playerStartVsEditorPlay(benchmark::State& state) {
    const std::string caches = std::filesystem::temp_directory_path().string() + "/velko-start-bench";
    const std::vector<std::string> env = {"VELKO_MESH_CACHE=" + caches + "/meshes",
                                          "VELKO_THUMBNAIL_CACHE=" + caches + "/thumbnails"};
    const std::vector<std::string> player = {kPlayer, "--headless", "--size", "1280x720", "--frames", "1"};
    const std::vector<std::string> editor = {VELKO_EDITOR_PROGRAM, "--headless", "--size", "1280x720", "--play",
                                             "--frames", "1"};
    timeProgram(player, env);  // warm the caches
    timeProgram(editor, env);
    std::vector<double> playerWall, editorWall, wallRatio, cpuRatio;
    for (auto _ : state) {
        const ProcessTime p = timeProgram(player, env);
        const ProcessTime e = timeProgram(editor, env);
        if (p.wall < 0.0 || e.wall < 0.0) {
            state.SkipWithError("velko-player or velko-editor failed (run from the repository root)");
            return;
        }
        playerWall.push_back(p.wall);
        editorWall.push_back(e.wall);
        wallRatio.push_back(p.wall / e.wall);
        cpuRatio.push_back(p.cpu / e.cpu);
    }
    std::error_code ec;
    std::filesystem::remove_all(caches, ec);
    state.counters["player_s"] = velko::bench::median(playerWall);
    state.counters["editor_play_s"] = velko::bench::median(editorWall);
    state.counters["wall_ratio"] = velko::bench::median(wallRatio);
    state.counters["cpu_ratio"] = velko::bench::median(cpuRatio);
}
BENCHMARK(playerStartVsEditorPlay)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
