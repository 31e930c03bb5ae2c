// End-to-end runs of velko-bench at the smallest useful cost (10 measured frames, Low, 64 x 36)
// on the island and the Atelier: the console lines, the JSON report read back with
// a real JSON parser, the usage errors, an unwritable report, and a window closed by the user
// in the middle of a run.

#include "tests/support/private_x_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/window_close.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct BenchProgramRun {
    int status = -1;   // exit status, or -1 when the program did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};

std::string readBenchFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kBenchProgram = std::string(VELKO_BINARY_DIR) + "/apps/velko-bench";

// Starts velko-bench in `dir` with exactly these arguments, its standard output and error
// going to stdout.txt and stderr.txt there. Returns the process id, or -1.
pid_t startBench(const velko::test::TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), kBenchProgram);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What a finished run left: its exit status and outputs.
BenchProgramRun benchOutcome(const velko::test::TempDir& dir, int raw) {
    BenchProgramRun run;
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = readBenchFile(dir / "stdout.txt");
    run.err = readBenchFile(dir / "stderr.txt");
    return run;
}

// Runs velko-bench in `dir` to its end.
BenchProgramRun runBench(const velko::test::TempDir& dir, const std::vector<std::string>& args) {
    const pid_t pid = startBench(dir, args);
    int raw = -1;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid) return BenchProgramRun{};
    return benchOutcome(dir, raw);
}

// The cheapest run that measures something, followed by more words: the fewest frames the
// program takes, at Low, at a size where the per-pixel passes cost next to nothing (the
// frames' cost is then mostly the scene's shadow casters).
std::vector<std::string> cheapRun(std::vector<std::string> more) {
    std::vector<std::string> args = {"--headless", "--size", "64x36", "--frames", "10", "--quality", "low"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The console line of one level, as the program prints it.
const std::regex kResultLine(
    R"((\S+) +(\d+\.\d\d) ms avg  +(\d+\.\d\d) ms p95  +(\d+\.\d) fps   GPU +(\d+\.\d\d) ms   (\d+) draws  (\d+)k tris   scale (\d\.\d\d)\n)");

size_t countResultLines(const std::string& out) {
    return static_cast<size_t>(std::distance(std::sregex_iterator(out.begin(), out.end(), kResultLine), std::sregex_iterator()));
}

nlohmann::json readReport(const std::string& path) {
    const std::string text = readBenchFile(path);
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << text;
    return json;
}

TEST(Bench, IslandAtLowWritesItsLineTableAndReport) {
    velko::test::TempDir dir;
    // An option the program does not know is named once, and the run goes on.
    const BenchProgramRun run = runBench(dir, cheapRun({"--out", "report.json", "--bogus", "--scale", "0.5"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("Unknown option \"--bogus\", ignored (the options: --headless, --size WxH, "), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Unknown option"), run.err.rfind("Unknown option")) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, kResultLine)) << run.out;
    EXPECT_EQ(m[1], "Low");
    EXPECT_GT(std::stoi(m[6]), 0) << "draw calls";
    EXPECT_EQ(m[8], "0.50") << "the render scale";
    EXPECT_EQ(countResultLines(run.out), 1u);
    EXPECT_NE(run.out.find("\nGPU ms per pass             Low\nRender scale               0.50\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Wrote report.json"), std::string::npos) << run.out;

    const nlohmann::json json = readReport(dir / "report.json");
    ASSERT_TRUE(json.is_object());
    for (const char* key : {"engine", "scene", "gpu", "sky", "volumetric_fog", "resolution", "frames", "results"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["scene"], "island");
    EXPECT_EQ(json["sky"], "procedural");
    EXPECT_EQ(json["resolution"], nlohmann::json::array({64, 36}));
    EXPECT_EQ(json["frames"], 10);
    ASSERT_EQ(json["results"].size(), 1u);
    const nlohmann::json& low = json["results"][0];
    for (const char* key : {"quality", "avg_ms", "p95_ms", "min_ms", "max_ms", "gpu_ms", "scale", "min_scale", "max_scale",
                            "draw_calls", "triangles", "passes"})
        EXPECT_TRUE(low.contains(key)) << key;
    EXPECT_EQ(low["quality"], "Low");
    EXPECT_EQ(low["scale"], 0.5);
    EXPECT_EQ(low["min_scale"], 0.5);
    EXPECT_EQ(low["max_scale"], 0.5);
    EXPECT_EQ(json["target_ms"], 0);
    EXPECT_EQ(json["pass_times"], "gpu_timer");
    EXPECT_GT(low["avg_ms"].get<double>(), 0.0);
    EXPECT_LE(low["min_ms"].get<double>(), low["p95_ms"].get<double>());
    EXPECT_LE(low["p95_ms"].get<double>(), low["max_ms"].get<double>());
    EXPECT_GT(low["triangles"].get<uint64_t>(), 0u);
    EXPECT_FALSE(low["passes"].empty());
}

TEST(Bench, AtelierAtLowWritesItsReport) {
    // A project folder that holds only the fox: the sample models are missing (warnings only).
    velko::test::TempDir dir;
    std::filesystem::create_directories(dir / "content/models");
    std::filesystem::copy_file(std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb", dir / "content/models/Fox.glb");
    // A frame-time target no frame meets: dynamic resolution is at its floor by the measured
    // frames. The passes timed with the pipeline drained around each.
    const BenchProgramRun run = runBench(
        dir, cheapRun({"--scene", "atelier", "--out", "report.json", "--target-ms", "1", "--exact-passes"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Imported content/models/Fox.glb"), std::string::npos) << run.out;
    EXPECT_EQ(countResultLines(run.out), 1u) << run.out;

    const nlohmann::json json = readReport(dir / "report.json");
    ASSERT_TRUE(json.is_object());
    for (const char* key : {"engine", "scene", "gpu", "sky", "volumetric_fog", "resolution", "frames", "results"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["scene"], "atelier");
    EXPECT_EQ(json["frames"], 10);
    ASSERT_EQ(json["results"].size(), 1u);
    const nlohmann::json& low = json["results"][0];
    EXPECT_EQ(low["quality"], "Low");
    EXPECT_GT(low["avg_ms"].get<double>(), 0.0);
    EXPECT_GT(low["draw_calls"].get<uint32_t>(), 0u);
    EXPECT_FALSE(low["passes"].empty());
    EXPECT_EQ(json["target_ms"], 1);
    EXPECT_EQ(json["pass_times"], "exact");
    EXPECT_NE(run.out.find("\nExact ms per pass"), std::string::npos) << run.out;
    EXPECT_GT(low["passes"]["G-Buffer"].get<double>(), 0.0);
    EXPECT_LT(low["min_scale"].get<double>(), 1.0);
    EXPECT_LE(low["scale"].get<double>(), low["max_scale"].get<double>());
}

TEST(Bench, BadOptionsExitWithOneAndTheirReason) {
    velko::test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;  // standard error, exactly
    };
    const Case cases[] = {
        // Checked only once the scene stands, as documented.
        {{"--headless", "--size", "64x36", "--quality", "ultra", "--out", "report.json"},
         "--quality: all, low, medium, high, epic, cinematic or auto\n"},
        {{"--headless", "--frames", "ten", "--out", "report.json"}, "--frames: \"ten\" is not a whole number (1 to 100000)\n"},
        {{"--headless", "--volumetric", "nan", "--out", "report.json"}, "--volumetric: \"nan\" is not a number (-1000 to 1000)\n"},
        // It measured the island and reported "bogus" as its scene.
        {{"--headless", "--size", "64x36", "--frames", "10", "--quality", "low", "--scene", "bogus", "--out",
          "report.json"},
         "--scene: \"bogus\" is not island or atelier\n"},
        {{"--headless", "--size", "64x36", "--scale", "1.25", "--out", "report.json"},
         "--scale \"1.25\": must be a number from 0.25 to 1 (the share of the output size)\n"},
        {{"--headless", "--size", "64x36", "--target-ms", "0", "--out", "report.json"},
         "--target-ms \"0\": must be a number from 1 to 1000 milliseconds\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 4] + " " + c.args[c.args.size() - 3]);
        const BenchProgramRun run = runBench(dir, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(countResultLines(run.out), 0u);
        EXPECT_FALSE(std::filesystem::exists(dir / "report.json"));
    }
}

TEST(Bench, AnUnwritableReportExitsWithOneAfterTheTables) {
    velko::test::TempDir dir;
    const BenchProgramRun run = runBench(dir, cheapRun({"--out", "missing/report.json"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(countResultLines(run.out), 1u) << run.out;
    EXPECT_NE(run.out.find("GPU ms per pass"), std::string::npos);
    EXPECT_NE(run.err.find("Could not write missing/report.json"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// --- A window closed by the user ---

// The top-level windows titled "Velko Benchmark".
std::set<::Window> benchWindows(Display* display) {
    std::set<::Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::string(name) == "Velko Benchmark") found.insert(children[i]);
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// True when the window is on screen and shows more than one colour (a frame was presented).
bool showsAPicture(Display* display, ::Window window, int width, int height) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < height && !varied; y += 3)
        for (int x = 0; x < width && !varied; x += 4) varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

TEST(BenchWindow, ClosingTheWindowStopsAtOnceAndReportsOnlyWhatWasMeasured) {
    // A private X server: the benchmark's new window takes the keyboard focus, which would
    // take it from another test's window on a shared one.
    velko::test::PrivateXServer server;
    if (!server.start()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb did not start";
        GTEST_SKIP() << "no X server (Xvfb did not start)";
    }
    // The benchmark inherits this process's environment.
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    // The benchmark's windows come and go under our feet: a request about one that is gone
    // must not end the test program (Xlib's default handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::set<::Window> before = benchWindows(display);

    velko::test::TempDir dir;
    const pid_t pid = startBench(dir, {"--size", "64x36", "--frames", "10", "--out", "report.json"});
    ASSERT_GT(pid, 0);

    // Its window, closed as soon as it shows the island: within Low's 24 frames, so at most
    // Low (with the frames it measured by then) can be reported. Whenever the close comes,
    // what is reported must be whole.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(600);  // a hang, not a slow machine
    ::Window window = 0;
    bool drawn = false;
    while (!drawn && Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (window == 0)
            for (::Window w : benchWindows(display))
                if (before.count(w) == 0) window = w;
        drawn = window != 0 && showsAPicture(display, window, 64, 36);
    }
    EXPECT_TRUE(drawn) << "the benchmark's window never showed a frame";
    if (window != 0) {
        velko::test::sendCloseRequest(display, window);
        XFlush(display);
    }
    int raw = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &raw, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        ADD_FAILURE() << "the benchmark ran on after its window was closed";
    }
    XCloseDisplay(display);
    const BenchProgramRun run = benchOutcome(dir, raw);
    EXPECT_EQ(run.status, 1);
    const std::string& printed = run.out;
    const std::string& complaints = run.err;
    // Every line with a frame rate is a complete result line (no "inf fps").
    size_t rates = 0;
    for (size_t at = printed.find(" fps "); at != std::string::npos; at = printed.find(" fps ", at + 1)) ++rates;
    EXPECT_EQ(rates, countResultLines(printed)) << printed;
    const nlohmann::json json = readReport(dir / "report.json");
    ASSERT_TRUE(json.contains("results"));
    EXPECT_EQ(json["scene"], "island");
    // Low at most, and only when it measured frames before the close came.
    const nlohmann::json& results = json["results"];
    EXPECT_LE(results.size(), 1u);
    for (const nlohmann::json& r : results) EXPECT_EQ(r["quality"], "Low");
    EXPECT_EQ(countResultLines(printed), results.size()) << printed;
    for (const nlohmann::json& r : results) EXPECT_GT(r["avg_ms"].get<double>(), 0.0);
    EXPECT_NE(complaints.find("The window was closed: " + std::to_string(results.size()) + " of 5 quality levels measured"),
              std::string::npos)
        << complaints;
}

}  // namespace
