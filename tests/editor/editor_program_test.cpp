// velko-editor run as a program, headless: the screenshot of the whole window after the loop
// (interface included) and the About popup in it. The other command-line behaviour is checked
// by the test scripts beside this file.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace {

// Runs the editor headless at 640 x 360 in `dir` (which links the repository's content and
// brand art) with the given script (by default one frame at Low quality) and arguments.
velko::test::ProgramRun runEditor(const velko::test::TempDir& dir, const std::string& args,
                                  const std::string& script = "cmd quality low\n") {
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", dir / "content");
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", dir / "docs");
    std::ofstream(dir / "run.script") << script;
    return velko::test::runProgram("cd '" + dir.path() + "' && " + std::string(VELKO_BINARY_DIR) +
                                   "/editor/velko-editor --headless --size 640x360 --script run.script " + args);
}

// The PNG the run wrote, 640 x 360 RGB.
velko::Image screenshot(const std::string& path) {
    velko::Image image;
    std::string error;
    EXPECT_TRUE(velko::loadPng(path, image, &error)) << error;
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_EQ(image.channels, 3);
    return image;
}

const uint8_t* pixel(const velko::Image& image, int x, int y) {
    return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
}

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A script saved with lone CRs (after a byte-order mark, with a CR LF and an LF too) runs line
// by line: its failing checks are counted and the run ends with status 2, never with "all
// checks passed". A shot that cannot be written says why.
TEST(EditorScriptRun, ChecksBehindAnyLineEndRunAndFailTheRun) {
    const velko::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    const velko::test::ProgramRun run = runEditor(
        dir, "", "\xEF\xBB\xBF" "cmd quality low\rwait\rexpect-count 35\r\nexpect-axis Windmill w > 3\nshot fifo.png\n");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(has(run.output, "Script line 3: expected 35 actors, got 36")) << run.output;
    EXPECT_TRUE(has(run.output, "Script line 4: expect-axis: the axis is x, y or z, not \"w\"")) << run.output;
    EXPECT_TRUE(has(run.output, "Script line 5: could not write fifo.png: not a regular file (a FIFO that nothing reads)"))
        << run.output;
    EXPECT_TRUE(has(run.output, "Script: 3 check(s) failed")) << run.output;
    EXPECT_FALSE(has(run.output, "all checks passed")) << run.output;
}

TEST(EditorScreenshot, IsTheWholeWindowWithTheIslandInTheViewport) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = runEditor(dir, "--frames 1 --screenshot shot.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "Saved shot.png")) << run.output;

    const velko::Image image = screenshot(dir / "shot.png");
    ASSERT_EQ(image.pixels.size(), 640u * 360u * 3u);
    // The interface: the window background above the viewport, the outliner's column header
    // in the right column, the column's separator bar beside the viewport (640 - 380 - 3 =
    // 257 pixels wide).
    EXPECT_TRUE(near(pixel(image, 5, 5), 21, 21, 21));
    EXPECT_TRUE(near(pixel(image, 600, 150), 26, 26, 26));
    EXPECT_TRUE(near(pixel(image, 258, 200), 5, 5, 5));
    // The viewport: the island under its sky, not a flat fill.
    int skyBlue = 0, distinct = 0;
    const uint8_t* first = pixel(image, 10, 80);
    for (int y = 76; y < 330; y += 6) {
        for (int x = 2; x < 255; x += 6) {
            const uint8_t* p = pixel(image, x, y);
            if (p[2] > p[0] + 10) ++skyBlue;
            if (!near(p, first[0], first[1], first[2], 8)) ++distinct;
        }
    }
    EXPECT_GT(skyBlue, 50);
    EXPECT_GT(distinct, 200);
}

// A headless run keeps the frame clock: the sky and the sea animate, and the frame rate reads,
// by a fixed step per frame, so the same run gives the same picture byte for byte however long
// its start-up and its frames took (the wall clock moved the clouds and the waves, and the frame
// rate's digits, from run to run).
TEST(EditorScreenshot, TheSameRunGivesTheSameBytes) {
    velko::test::TempDir first, second;
    for (const velko::test::TempDir* dir : {&first, &second}) {
        const velko::test::ProgramRun run = runEditor(*dir, "--frames 3 --screenshot shot.png");
        ASSERT_EQ(run.status, 0) << run.output;
    }
    const velko::Image a = screenshot(first / "shot.png"), b = screenshot(second / "shot.png");
    ASSERT_EQ(a.pixels.size(), 640u * 360u * 3u);
    ASSERT_EQ(b.pixels.size(), a.pixels.size());
    int differing = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 3) {
        differing += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2];
    }
    EXPECT_EQ(differing, 0);
    std::ifstream fa(first / "shot.png", std::ios::binary), fb(second / "shot.png", std::ios::binary);
    const std::string bytesA{std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>()};
    const std::string bytesB{std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(bytesA == bytesB) << "the PNG files differ";
}

TEST(EditorAbout, ShowsItsBannerOverTheDimmedWindow) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = runEditor(dir, "--frames 1 --about --screenshot about.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(has(run.output, "Logo artwork not found")) << run.output;
    const velko::Image image = screenshot(dir / "about.png");
    ASSERT_EQ(image.pixels.size(), 640u * 360u * 3u);
    // The banner (the editor background colour) where the window background was, with the
    // logo's mark in its middle; the window around the popup is dimmed.
    EXPECT_TRUE(near(pixel(image, 20, 20), 8, 13, 22)) << int(pixel(image, 20, 20)[0]);
    int markPixels = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 260; x < 380; ++x) {
            const uint8_t* p = pixel(image, x, y);
            if (p[2] > 150 && p[2] > p[0] + 40) ++markPixels;  // the mark's cyan-to-violet strokes
        }
    }
    EXPECT_GT(markPixels, 100);
}

// Pixels of `image` in the rectangle brighter than the log area's background: drawn text.
int textPixels(const velko::Image& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += pixel(image, x, y)[0] > 90 ? 1 : 0;
    }
    return n;
}

// One run, four pictures: --menu and --drawer open what they name, Ctrl+O the open-level
// popup, the log's search empties the list, and the content browser shows its tiles.
TEST(EditorPanelShots, MenusDrawersAndTheLogSearch) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = runEditor(dir, "--menu File --drawer log",
                                                  "cmd quality low\n"
                                                  "wait 2\n"
                                                  "shot file_log.png\n"
                                                  "key Escape\n"
                                                  "wait\n"
                                                  "key Ctrl+O\n"
                                                  "wait 2\n"
                                                  "shot open_level.png\n"
                                                  "key Escape\n"
                                                  "wait 1\n"       // the closed popup's area takes clicks again
                                                  "move 100 188\n"  // the log's search field
                                                  "press\n"
                                                  "wait\n"
                                                  "release\n"
                                                  "type zzzz\n"
                                                  "key Enter\n"
                                                  "wait 2\n"
                                                  "shot log_search.png\n"
                                                  "move 60 154\n"  // the "Content Browser" tab
                                                  "press\n"
                                                  "wait\n"
                                                  "release\n"
                                                  "wait 2\n"
                                                  "shot content.png\n"
                                                  "move 500 189\n"  // the content search field
                                                  "press\n"
                                                  "wait\n"
                                                  "release\n"
                                                  "type Mannequin Torso\n"
                                                  "key Enter\n"
                                                  "wait 2\n"
                                                  "shot mannequin.png\n");
    ASSERT_EQ(run.status, 0) << run.output;

    // The File menu (40, 28, 270 wide) over the output log drawer (from y = 138, below a strip
    // of the viewport; its list from y = 207), with the title "File" highlighted.
    const velko::Image fileLog = screenshot(dir / "file_log.png");
    ASSERT_EQ(fileLog.pixels.size(), 640u * 360u * 3u);
    EXPECT_TRUE(near(pixel(fileLog, 280, 180), 42, 42, 42));
    EXPECT_TRUE(near(pixel(fileLog, 42, 6), 0, 112, 224));
    EXPECT_TRUE(near(pixel(fileLog, 400, 325), 18, 18, 18));
    const int logText = textPixels(fileLog, 330, 207, 630, 330);
    EXPECT_GT(logText, 200);

    // Ctrl+O: the open-level popup (40, 28, 320 wide, two rows) instead of the File menu.
    const velko::Image openLevel = screenshot(dir / "open_level.png");
    ASSERT_EQ(openLevel.pixels.size(), 640u * 360u * 3u);
    EXPECT_TRUE(near(pixel(openLevel, 340, 60), 42, 42, 42));
    EXPECT_FALSE(near(pixel(openLevel, 280, 180), 42, 42, 42));

    // A search that matches nothing leaves the list empty.
    const velko::Image searched = screenshot(dir / "log_search.png");
    ASSERT_EQ(searched.pixels.size(), 640u * 360u * 3u);
    EXPECT_EQ(textPixels(searched, 0, 207, 630, 330), 0);

    // The content browser: the first tile (221..339 from y = 218) with the white cube's
    // thumbnail on its dark fill.
    const velko::Image content = screenshot(dir / "content.png");
    ASSERT_EQ(content.pixels.size(), 640u * 360u * 3u);
    EXPECT_TRUE(near(pixel(content, 223, 270), 30, 30, 30));
    EXPECT_GT(pixel(content, 280, 290)[0], 150);

    // The mannequin's torso is listed before any Play, with its picture: the studio's grey
    // behind the pale figure, not the icon on its dark fill (38) nor an empty grid (18).
    const velko::Image mannequin = screenshot(dir / "mannequin.png");
    ASSERT_EQ(mannequin.pixels.size(), 640u * 360u * 3u);
    const uint8_t* corner = pixel(mannequin, 228, 225);
    EXPECT_GT(corner[0], 60) << int(corner[0]);
    int pale = 0;
    for (int y = 223; y < 331; ++y) {
        for (int x = 226; x < 334; ++x) pale += pixel(mannequin, x, y)[0] > 170 ? 1 : 0;
    }
    EXPECT_GT(pale, 100);
}

}  // namespace

// Frames drawn only where they changed give the pictures of frames drawn whole: one script of
// interface actions (a menu opened and switched by hovering, closed, typing in the console
// with its caret, the right column's splitter dragged, the viewport rendered again by a
// camera move and a selection) run with damage tracking and with --full-redraw, its shots
// compared byte for byte.
TEST(EditorDamage, FramesDrawnWhereTheyChangedEqualFullRedraws) {
    const std::string script =
        "cmd quality low\nwait 2\nshot 0.png\n"
        "move 55 15\npress\nrelease\nwait 2\nshot 1.png\n"  // File
        "move 150 94\nwait\nshot 2.png\n"                   // an item of it hovered
        "move 88 15\nwait 2\nshot 3.png\n"                  // Edit's menu in its place
        "key Escape\nwait\nshot 4.png\n"
        "move 400 346\npress\nrelease\nwait\ntype hello\nwait\nshot 5.png\n"
        "key Backspace\nwait 31\nshot 6.png\n"              // the caret's other phase
        "key Escape\nmove 258 200\npress\nwait\nmove 300 200\nwait\nrelease\nwait 2\nshot 7.png\n"
        "move 128 200\nwheel 2\nwait 2\nshot 8.png\n"
        "cmd select Windmill\nwait 2\nshot 9.png\n";
    velko::test::TempDir tracked, whole;
    const velko::test::ProgramRun a = runEditor(tracked, "", script);
    ASSERT_EQ(a.status, 0) << a.output;
    const velko::test::ProgramRun b = runEditor(whole, "--full-redraw", script);
    ASSERT_EQ(b.status, 0) << b.output;
    for (int i = 0; i <= 9; ++i) {
        SCOPED_TRACE("shot " + std::to_string(i));
        const velko::Image x = screenshot(tracked / (std::to_string(i) + ".png"));
        const velko::Image y = screenshot(whole / (std::to_string(i) + ".png"));
        ASSERT_EQ(x.pixels.size(), 640u * 360u * 3u);
        ASSERT_EQ(y.pixels.size(), x.pixels.size());
        size_t differing = 0;
        for (size_t k = 0; k < x.pixels.size(); ++k) differing += x.pixels[k] != y.pixels[k] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
    // The shots differ from one another: each step changed what the test compares.
    const velko::Image first = screenshot(tracked / "0.png"), menu = screenshot(tracked / "1.png");
    EXPECT_NE(first.pixels, menu.pixels);
}
