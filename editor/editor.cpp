// The editor object: start-up, the main loop, the splash screen, the brand images, the
// About popup and shut-down.

#include "editor/editor.h"

#include "engine/content/starter.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace velko {

namespace {

constexpr float kRadToDeg = 57.2957763671875f;

// Where the start-up camera looks.
constexpr Vec3 kStartTarget{-4.0f, 6.0f, 6.0f};

constexpr const char* kLogoPath = "docs/brand/velko-engine-logo.png";
constexpr const char* kIconPath = "docs/brand/velko-engine-icon-64.png";

Vec4 grey(int level, float alpha = 1.0f) {
    const float v = static_cast<float>(level) / 255.0f;
    return {v, v, v, alpha};
}

}  // namespace

void aimAngles(Vec3 from, Vec3 to, float& yawDegrees, float& pitchDegrees) {
    const Vec3 d = to - from;
    const float len = length(d);
    yawDegrees = std::atan2(d.x, d.z) * kRadToDeg;
    pitchDegrees = len > 0.0f ? std::asin(std::clamp(d.y / len, -1.0f, 1.0f)) * kRadToDeg : 0.0f;
}

unsigned loadBrandTexture(const std::vector<std::string>& paths, int& width, int& height) {
    for (const std::string& path : paths) {
        Image image;
        if (!loadPng(path, image)) continue;
        const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
        std::vector<uint8_t> rgba(count * 4);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = image.pixels.data() + i * static_cast<size_t>(image.channels);
            uint8_t* q = rgba.data() + i * 4;
            switch (image.channels) {
                case 1: q[0] = q[1] = q[2] = p[0], q[3] = 255; break;
                case 2: q[0] = q[1] = q[2] = p[0], q[3] = p[1]; break;
                case 3: q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255; break;
                default: q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = p[3]; break;
            }
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        width = image.width;
        height = image.height;
        return texture;
    }
    return 0;
}

Editor::Editor() = default;

Editor::~Editor() {
    // The screen target is a plain pair of GL names; the rest frees itself, the window last.
    screenTarget.destroy();
}

// --- Start-up ---

WindowDesc Editor::windowDesc() const {
    WindowDesc desc;
    desc.title = "Velko Editor";
    desc.width = options.width;
    desc.height = options.height;
    desc.headless = options.headless;
    desc.vsync = true;
    desc.present = options.fullRedraw ? PresentPath::EglSurface : PresentPath::Auto;
    return desc;
}

bool Editor::displayGone() { return window != nullptr && window->displayLost(); }

bool Editor::startLevelReadable() const {
    std::string path;
    std::string problem = levelToOpen(options.level, path);
    if (problem.empty()) {
        const std::string why = unreadableFileReason(path, false);
        if (!why.empty()) problem = "Could not open " + printableText(path) + ": " + why;
    }
    if (problem.empty()) return true;
    log(LogLevel::Error, "%s", problem.c_str());
    return false;
}

bool Editor::startUp() {
    const WindowDesc desc = windowDesc();
    window = Window::create(desc);
    if (!window) {
        showStartupError(desc);  // the window layer logged why
        return false;
    }
    // A person at a visible window is asked before unsaved work goes, also when the window's
    // close button is clicked.
    setUserAtWindow(!options.headless);
    window->setCloseAsks(leaving.userAtWindow);
    thumbnailRenderer.shareBrdfTable(&renderer);  // initialised first; outlives the thumbnails' frames
    if (!renderer.init(options.width, options.height) || !uiRenderer.init() || !ui.buildFonts()) {
        log(LogLevel::Error, "Editor: could not start the renderer or the UI");
        showStartupError(desc);
        return false;
    }
    // The editor copies its own window image; the thumbnails have no bloom.
    renderer.present = thumbnailRenderer.present = false;
    renderer.vignette = thumbnailRenderer.vignette = false;
    thumbnailRenderer.bloomStrength = 0.0f;
    applyViewportOptions();

    screenTarget.create(options.width, options.height);
    // Each frame draws and presents only what changed, unless the command line asks for the
    // whole window every frame.
    uiRenderer.damageTracking = !options.fullRedraw;

    // The logo (960 x 540) shows only on the splash and in the About box: a headless run has
    // no splash, so it decodes the logo when the box first opens and here only looks for it.
    if (!options.headless) loadLogo();
    const bool logoThere = options.headless ? fileExists(resolvePath(kLogoPath)) : logoTexture != 0;
    int iconWidth = 0, iconHeight = 0;
    iconTexture = loadBrandTexture({resolvePath(kIconPath)}, iconWidth, iconHeight);
    if (!logoThere || iconTexture == 0) {
        const std::string note = contentLookupNote({kLogoPath, kIconPath});
        log(LogLevel::Warn, "Logo artwork not found (docs/brand)%s", note.empty() ? "" : (": " + note).c_str());
    }

    log(LogLevel::Info, "%s: editor starting", kEditorProduct);
    // A headless run (a script, a screenshot) takes no choice of the user's: it runs the same
    // on every machine.
    if (!options.headless) loadPreferences(Preferences::defaultPath());
    if (displayGone()) {
        showStartupError(desc);
        return false;
    }
    return true;
}

void Editor::loadLogo() {
    if (brand.logoLoaded) return;
    brand.logoLoaded = true;
    logoTexture = loadBrandTexture({resolvePath(kLogoPath)}, logoWidth, logoHeight);
}

// --- Preferences ---

namespace {

constexpr const char* kRealtimeKey = "viewport.realtime";

}  // namespace

void Editor::loadPreferences(const std::string& path) {
    preferences.path = path;
    if (path.empty()) return;
    std::string error;
    if (!preferences.values.load(path, &error)) log(LogLevel::Warn, "Preferences: %s", error.c_str());
    viewportState.realtime = preferences.values.getBool(kRealtimeKey, true);
    takeEditorPreferences();
}

void Editor::setRealtime(bool on) {
    viewportState.realtime = on;
    // The choice is kept before it is announced: whoever reads the line finds it in the file.
    if (!preferences.path.empty()) {
        preferences.values.setBool(kRealtimeKey, on);
        savePreferences();
    }
    log(LogLevel::Info, "Viewport: Realtime %s", on ? "on" : "off");
}

void Editor::savePreferences() {
    if (preferences.path.empty()) return;
    std::string error;
    if (!preferences.values.save(preferences.path, &error)) log(LogLevel::Warn, "Preferences: %s", error.c_str());
}

// --- Waiting for the user ---

namespace {

// The longest sleep of an idle editor: the shader files are checked once a second.
constexpr double kLongestWait = 1.0;
// The sleep while an autosave is written on its thread.
constexpr double kWriteWait = 0.05;
// The sleep while a tooltip waits for its delay (the interface's clock moves by frames).
constexpr double kTooltipWait = 0.1;

}  // namespace

void Editor::noteInputQuiet(const Input& in) {
    bool quiet = in.events.empty() && in.text.empty() && in.wheel == 0.0f && in.mouse == frameState.lastMouse &&
                 in.mouseDelta == Vec2{0.0f, 0.0f} && !in.closeRequested;
    for (int k = 0; k < kKeyCount && quiet; ++k) quiet = !in.pressed[k] && !in.released[k] && !in.down[k];
    for (int b = 0; b < 3; ++b) {
        quiet = quiet && !in.mousePressed[b] && !in.mouseDown[b] && in.mouseDown[b] == frameState.lastMouseDown[b];
        frameState.lastMouseDown[b] = in.mouseDown[b];
    }
    frameState.lastMouse = in.mouse;
    frameState.quietFrames = quiet ? frameState.quietFrames + 1 : 0;
}

bool Editor::mayWaitForEvents() const {
    // Never in a run that advances by itself (headless, a script's steps), nor while
    // anything moves with time alone: the view animating or settling, waiting thumbnails the
    // browser draws a few a frame. (A text field's caret blinks by a timer: the wait ends for
    // each of its changes.) The interface answers an event with two frames before it waits (a
    // popup is laid out from the height its first frame measured).
    if (options.headless || !scriptLines.empty() || leaving.quitRequested || frameState.quietFrames < 2) return false;
    if (viewportAnimates() || viewportState.refresh.settling(renderer.capturesPending())) return false;
    if (packaging.active()) return false;  // it writes a file a frame
    if (drawer == DrawerTab::ContentBrowser && contentBrowser.pendingFrame == ui.frame &&
        contentBrowser.pendingRendered > 0) {
        return false;
    }
    return true;
}

namespace {

// A widget under the pointer may show its tooltip once hovered long enough.
bool tooltipDue(const UiContext& ui) { return ui.hoverId != 0 && ui.hoverTime < 1.0f; }

// Past the caret's change, so that the frame after the wait shows it changed.
constexpr double kCaretWaitMargin = 0.002;

}  // namespace

double Editor::caretClock() const { return seconds() - startTime; }

bool Editor::caretBlinks() const { return ui.focused != 0 && !frameClocked() && window != nullptr && window->focused(); }

double Editor::eventWaitSeconds() const {
    // An autosave under way is looked at often: its line comes as it ends.
    const double wait = tooltipDue(ui) ? kTooltipWait : autosave.writing() ? kWriteWait : kLongestWait;
    return caretBlinks() ? std::min(wait, ui.caretWait(caretClock()) + kCaretWaitMargin) : wait;
}

bool Editor::timeWantsFrame() {
    if (tooltipDue(ui)) return true;
    if (caretBlinks() && ui.caretDue(caretClock())) return true;
    if (autosave.wantsFrame()) return true;
    if (reloadChangedShaders()) return true;
    if (packaging.statusLineDue()) return true;  // the finished package's line goes
    // Lines logged since the open log drew (by another thread, or a file watch).
    if (drawer == DrawerTab::OutputLog) {
        const std::vector<LogEntry>& history = logHistory();
        const double newest = history.empty() ? -1.0 : history.back().time;
        if (history.size() != logSeen || newest != outputLog.seenTime) return true;
    }
    return false;
}

void Editor::waitForUser() {
    while (!window->waitEvents(eventWaitSeconds())) {
        if (timeWantsFrame()) break;
    }
    // The sleep is no frame's time: the frame rate starts its clock again.
    frameState.fpsClock = -1.0;
}

bool Editor::buildContent() {
    // Each step first asks whether the display is still there: a server gone since the
    // window opened ends the start-up at the next step, not after every thumbnail (minutes on
    // a loaded machine).
    if (!splash(0.15f, "Engine content: basic shapes")) return false;
    (void)audio.init(!options.headless);  // a mixer that cannot start is logged: the editor runs silent
    assets.addBuiltins();

    if (!splash(0.35f, "Starter content: the island")) return false;
    installStarterAssets(assets);
    // The Play mannequin's meshes are content like any other: listed in the content browser
    // and pictured with the rest from the start, not only after the first Play.
    assets.buildMannequin();

    if (!splash(0.75f, "Opening the level") || !openStartLevel()) return false;

    // A content drawer without model or sky files says why, once: where they were looked for.
    if (const std::string note = missingContentFolders(); !note.empty())
        log(LogLevel::Info, "Editor: content folder not found (%s)", note.c_str());

    // --package ends the run once the package is written: no content browser shows them.
    if (options.package.empty() && (!splash(0.9f, "Rendering thumbnails") || !renderThumbnails())) return false;

    return splash(1.0f, "Ready");
}

bool Editor::openStartLevel() {
    std::string failure;
    if (!options.level.empty() && openLevel(options.level, &failure)) return true;
    // A run that writes a picture or runs a script would do so on another level than the one
    // asked for: it ends instead (the reason is in the log).
    if (!failure.empty() && options.unattended()) return false;
    buildStarterLevel(scene, assets, sun, environment, false);
    log(LogLevel::Info, "Level: Island (starter content), %s", actorCountText(scene.world.liveCount).c_str());
    if (!failure.empty()) statusBar.notice = failure + "; the starter island is open instead";
    return true;
}

void Editor::applyStartOptions() {
    // Aimed from the current position (opening a level does not move the camera); three
    // --camera values move it and keep that aim unless angles were given too.
    aimAngles(cameraPosition, kStartTarget, cameraYaw, cameraPitch);
    if (options.camera.size() == 3) cameraPosition = {options.camera[0], options.camera[1], options.camera[2]};
    if (options.cameraYaw > kCameraAngleUnset) cameraYaw = options.cameraYaw;
    if (options.cameraPitch > kCameraAngleUnset) cameraPitch = options.cameraPitch;

    // --scale draws the viewport at a fixed share of its size (dynamic resolution off), as the
    // Screen Percentage slider does; --target-ms holds that frame time instead.
    if (options.renderScale > 0.0f) {
        viewportState.screenPercentage = options.renderScale * 100.0f;
        viewportState.dynamicResolution = false;
    }
    if (options.frameTargetMs > 0.0f) {
        viewportState.frameTargetMs = options.frameTargetMs;
        viewportState.dynamicResolution = true;
    }
    applyViewportOptions();
    if (!options.viewmode.empty()) runCommand("viewmode " + options.viewmode);
    if (!options.select.empty()) select(scene.find(options.select));
    if (options.drawer == "content") drawer = DrawerTab::ContentBrowser;
    if (options.drawer == "log") drawer = DrawerTab::OutputLog;
    if (options.play) startPlay(false);
    if (!options.menu.empty()) {
        // A menu-bar title's menu opens as its title would open it.
        bool title = false;
        for (const char* t : kMainMenuTitles) title = title || options.menu == t;
        if (title) {
            ui.openMenu(options.menu);
        } else {
            ui.openPopup(options.menu);
        }
    }
    // The popups show as their menu or panel opens them.
    if (options.menu == "content-import") drawer = DrawerTab::ContentBrowser;
    if (options.menu == "save-as") saveAsName = levelName + " Copy";
    aboutOpen = options.about || options.menu == "about";
    if (aboutOpen) ui.openPopup("about");
}

void Editor::loadScriptText(const std::string& text) {
    // A line ends at LF, CR LF or a lone CR: a script saved with old Mac line ends must not
    // read as one line whose checks never run. A byte-order mark before the first line (as
    // some Windows editors write) is no part of its command word.
    scriptLines.clear();
    const std::string_view bom = "\xEF\xBB\xBF";
    size_t start = std::string_view(text).starts_with(bom) ? bom.size() : 0;
    while (true) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            scriptLines.push_back(text.substr(start));
            break;
        }
        scriptLines.push_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    scriptLine = 0;
    scriptWait = 0;
}

// --- The run ---

int Editor::run(const EditorOptions& runOptions) {
    options = runOptions;
    startTime = seconds();
    // A run no one watches does not go on with the island in place of a level it cannot
    // read: it says so before a window opens.
    if (options.unattended() && !options.level.empty() && !startLevelReadable()) return 1;
    if (!startUp()) return 1;
    if (!shaderFailure().empty()) return closeForShaderFailure();
    const bool built = buildContent();
    if (!shaderFailure().empty()) return closeForShaderFailure();
    if (!built) {
        if (displayGone()) showStartupError(windowDesc());
        return 1;
    }
    applyStartOptions();
    document.framesOpenedLevels = true;  // the start-up's level keeps the start camera

    // --package: the level (the island, or --level's, which must have opened) packaged for
    // Linux, and the run ends; with --restore, the level as its recovery file holds it.
    if (!options.package.empty()) {
        if (!options.level.empty() && document.file.empty()) {
            log(LogLevel::Error, "Package: the level %s could not be opened; nothing was packaged",
                printableText(options.level).c_str());
            return 1;
        }
        if (options.restore) {
            if (!autosave.offerAtStart(true)) {
                log(LogLevel::Error, "Package: the recovery could not be restored; nothing was packaged");
                return 1;
            }
            if (!autosave.restored()) {
                log(LogLevel::Error, "Package: --restore found no recovery of %s; nothing was packaged",
                    printableText(levelName).c_str());
                return 1;
            }
        }
        const bool packaged = packaging.consoleWord(options.package);
        autosave.runEnds(window->displayLost());
        return packaged ? 0 : 1;
    }
    chooseStartQuality();

    if (!options.script.empty()) {
        // A script far larger than any script is refused before it is read.
        constexpr uint64_t kMaxScriptBytes = uint64_t(64) << 20;
        std::string why;
        const std::optional<std::string> text = readTextFile(options.script, kMaxScriptBytes, &why);
        if (!text) {
            if (why == "cannot open the file") why = openFailureReason(options.script);
            log(LogLevel::Error, "Cannot read script %s: %s", printableText(options.script).c_str(), why.c_str());
            return 1;
        }
        loadScriptText(*text);
    }
    // A script's run logs it; a person is asked. A run no one watches that cannot restore
    // what --restore asked for ends: it would carry on with another level than the one meant.
    if (!autosave.offerAtStart(options.restore) && options.unattended()) return 1;
    // Headless, a screenshot without a frame count or a script is of the first settled frame.
    if (options.headless && options.frames == 0 && scriptLines.empty() &&
        (!options.screenshot.empty() || !options.viewportScreenshot.empty()))
        options.frames = 1;

    // One script step, then one frame, then the window poll (which clears the step's key
    // presses): every step is seen by exactly one frame.
    double last = seconds();
    bool open = window->pollEvents();
    int frames = 0;
    while (open) {
        const double now = seconds();
        const float dt = options.headless ? kPlayFrameStep : static_cast<float>(std::min(now - last, 0.1));
        if (!scriptLines.empty()) open = stepScript();
        if (leaving.quitRequested) break;  // a script's quit: at once, without another frame
        frame(dt);
        if (!shaderFailure().empty()) return closeForShaderFailure();
        ++frames;
        if (leaving.quitRequested || leaving.closeAccepted) break;
        if (options.frames > 0 && frames >= options.frames) break;
        if (!scriptLines.empty() && !open) break;
        last = now;
        noteInputQuiet(window->input);
        if (mayWaitForEvents()) waitForUser();
        open = window->pollEvents();
        // The close button: the window closes now, or once the unsaved-changes question
        // has its answer (leaving.closeAccepted).
        if (open && window->input.closeRequested && confirmLeave(LeaveAction::Close)) break;
    }

    bool scriptCut = false;
    if (!scriptLines.empty()) {
        // Lines left over when the frame limit or the window ended the run: the script did
        // not do what it says, which is a failure. After quit they are left on purpose.
        size_t notRun = 0;
        for (size_t i = scriptLine; i < scriptLines.size(); ++i) {
            const size_t first = scriptLines[i].find_first_not_of(" \t\r");
            if (first != std::string::npos && scriptLines[i][first] != '#') ++notRun;
        }
        if (notRun > 0 && !leaving.quitRequested) {
            scriptCut = true;
            log(LogLevel::Error, "Script: %zu line(s) not run (the run ended at line %zu)", notRun, scriptLine);
        }
        if (scriptFailures != 0) {
            log(LogLevel::Error, "Script: %d check(s) failed", scriptFailures);
        } else if (!scriptCut) {
            log(LogLevel::Info, "Script: all checks passed");
        }
    }

    // A clean exit: the changes were saved or dropped, so this run's recovery file goes. A
    // lost display is no clean exit: the file stays for the next start.
    // --save, --save-as: the level as the run leaves it (a restored recovery among it).
    bool saveFailed = false;
    if ((options.save || !options.saveAs.empty()) && !window->displayLost()) {
        if (options.saveAs.empty() && document.untitled) {
            log(LogLevel::Error, "Cannot save the new level: it has no name yet (--save-as NAME gives it one)");
            saveFailed = true;
        } else {
            saveFailed = !saveLevel(options.saveAs.empty() ? levelName : options.saveAs);  // says why
        }
    }
    autosave.runEnds(window->displayLost());
    if (saveFailed) return 1;
    if ((!options.screenshot.empty() || !options.viewportScreenshot.empty()) && !leaving.quitRequested &&
        !writeScreenshot(options.screenshot, options.viewportScreenshot))
        return 1;
    return scriptFailures != 0 || scriptCut ? 2 : 0;
}

bool Editor::writeScreenshot(const std::string& path, const std::string& viewportPath) {
    for (int i = 0; i < kPictureSettleFrames; ++i) frame(0.0f);
    const auto write = [](const std::string& file, const std::vector<uint8_t>& rgb, int width, int height) {
        if (!shaderFailure().empty()) {
            log(LogLevel::Error, "Could not write %s: %s", printableText(file).c_str(), shaderFailure().c_str());
            return false;
        }
        const bool complete = !rgb.empty() && width > 0 && height > 0 &&
                              rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        std::string why = "no frame was drawn";
        if (!complete || !writePng(file, width, height, 3, rgb.data(), false, &why)) {
            log(LogLevel::Error, "Could not write %s: %s", printableText(file).c_str(), why.c_str());
            return false;
        }
        log(LogLevel::Info, "Saved %s", printableText(file).c_str());
        return true;
    };
    if (!path.empty() && !write(path, screenTarget.readPixels(), screenTarget.width, screenTarget.height)) return false;
    return viewportPath.empty() || write(viewportPath, renderer.readPixels(), renderer.width, renderer.height);
}

// --- Splash screen ---

bool Editor::splash(float progress, const std::string& step) {
    if (displayGone()) return false;
    if (!options.headless) drawSplash(progress, step);
    return true;
}

void Editor::drawSplash(float progress, const std::string& step) {
    const int width = window->width(), height = window->height();
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    screenTarget.create(width, height);
    screenTarget.bind();
    uiRenderer.begin(width, height);
    uiRenderer.rect({0.0f, 0.0f, W, H}, kEditorBackground, 0.0f);

    const float h = std::min(0.62f * H, 640.0f);
    const float y = (H - h) / 2.0f - 20.0f;
    const float w = logoTexture != 0 && logoHeight > 0 ? static_cast<float>(logoWidth) * h / static_cast<float>(logoHeight)
                                                       : 16.0f * h / 9.0f;
    const float x = (W - w) / 2.0f;
    if (logoTexture != 0) {
        uiRenderer.image({x, y, w, h}, logoTexture, {1.0f, 1.0f, 1.0f, 1.0f}, false);
    } else {
        uiRenderer.text(ui.title, {x, y, w, h}, "VELKO ENGINE", {1.0f, 1.0f, 1.0f, 1.0f}, 0.5f);
    }

    const float barY = y + h + 14.0f;
    uiRenderer.rect({x + 0.2f * w, barY, 0.6f * w, 3.0f}, grey(34), 1.5f);
    uiRenderer.rect({x + 0.2f * w, barY, std::clamp(progress, 0.0f, 1.0f) * 0.6f * w, 3.0f}, grey(208), 1.5f);
    uiRenderer.text(ui.small, {x + 0.2f * w, barY + 3.0f + 6.0f, 0.6f * w, 20.0f}, step, grey(138), 0.5f);

    uiRenderer.end();
    window->present(screenTarget.framebuffer, width, height, uiRenderer.damage());
}

// --- A shader that cannot be built ---

int Editor::closeForShaderFailure() {
    log(LogLevel::Error, "%s; the editor cannot draw without it and closes", shaderFailure().c_str());
    // Someone at the window reads why before it goes (the interface's own program drew it).
    if (leaving.userAtWindow && !options.unattended() && uiRenderer.shader.program != 0) showShaderFailure();
    return 1;
}

void Editor::showShaderFailure() {
    log(LogLevel::Info, "Editor: the message stays until a key, a click or the window's close button");
    // Keys pressed while the editor started are no answer to a message not yet shown.
    if (!window->pollEvents()) return;
    while (!displayGone()) {
        const int width = window->width(), height = window->height();
        const float W = static_cast<float>(width), H = static_cast<float>(height);
        const float x = std::max(12.0f, 0.1f * W), textWidth = W - 2.0f * x;
        screenTarget.create(width, height);
        screenTarget.bind();
        uiRenderer.begin(width, height);
        uiRenderer.rect({0.0f, 0.0f, W, H}, kEditorBackground, 0.0f);
        float y = std::max(12.0f, 0.25f * H);
        uiRenderer.text(ui.title, {x, y, textWidth, 30.0f}, ellipsize(ui.title, "Velko Editor cannot draw", textWidth),
                        logLineColor(static_cast<int>(LogLevel::Error)), 0.0f);
        y += 44.0f;
        for (const std::string& line : wrapText(ui.regular, shaderFailure(), textWidth, 12)) {
            uiRenderer.text(ui.regular, {x, y, textWidth, 20.0f}, line, ui.theme.textBright, 0.0f);
            y += 22.0f;
        }
        y += 16.0f;
        uiRenderer.text(ui.small, {x, y, textWidth, 20.0f},
                        ellipsize(ui.small, "Press a key or close the window to quit.", textWidth), ui.theme.textDim,
                        0.0f);
        uiRenderer.end();
        window->present(screenTarget.framebuffer, width, height, uiRenderer.damage());

        // Drawn again when the window asks (a resize, an expose) or once a second.
        window->waitEvents(1.0);
        if (!window->pollEvents()) return;
        const Input& in = window->input;
        if (in.closeRequested || !in.framePresses().empty() || in.mousePressed[0] || in.mousePressed[1] ||
            in.mousePressed[2])
            return;
    }
}

// --- About popup ---

void Editor::drawAbout() {
    if (!ui.popupOpen("about")) {
        aboutOpen = false;  // closed by a click outside it
        return;
    }
    loadLogo();
    const float W = static_cast<float>(window->width()), H = static_cast<float>(window->height());
    uiRenderer.setLayer(1);
    uiRenderer.rect({0.0f, 0.0f, W, H}, {0.0f, 0.0f, 0.0f, 0.55f}, 0.0f);
    uiRenderer.setLayer(0);

    // 640 pixels wide with the banner at 624 x 351 where the window has the room; in a
    // smaller window the box narrows and the banner shrinks with it (or goes, below 60
    // pixels), the text lines are cut with "...", and the box is centred. A window too short
    // for the two lines about the engine leaves them out: the name, the copyright and Close
    // still fit the smallest window.
    const float bw = std::min(640.0f, W - 8.0f);
    const bool describe = H - 8.0f >= 174.0f;
    const float textHeight = describe ? 131.0f : 79.0f;  // the first row below the banner
    float bannerHeight = std::min((bw - 16.0f) * 351.0f / 624.0f, H - 8.0f - (textHeight + 43.0f));
    if (bannerHeight < 60.0f) bannerHeight = 0.0f;
    const float total = bannerHeight + textHeight + 43.0f;
    const float px = (W - bw) / 2.0f, py = std::max(4.0f, (H - total) / 2.0f);
    if (!ui.beginPopup("about", {px, py}, bw)) return;

    // Everything hangs from the popup's first row.
    const UiRect row = ui.popupRow(bannerHeight + textHeight);
    const float left = row.x - 8.0f, top = row.y - 5.0f;
    recordLayout("about", {left, top, bw, total}, kLayoutOverlay);
    if (bannerHeight > 0.0f) {
        const UiRect banner{left + 8.0f, top + 8.0f, bw - 16.0f, bannerHeight};
        uiRenderer.rect(banner, kEditorBackground, 3.0f);
        if (logoTexture != 0 && logoHeight >= 1 && logoWidth >= 1) {
            const float lw = static_cast<float>(logoWidth), lh = static_cast<float>(logoHeight);
            const float iw = std::min(banner.h * lw / lh, banner.w);
            const float ih = iw * lh / lw;
            uiRenderer.image({banner.x + (banner.w - iw) / 2.0f, banner.y, iw, ih}, logoTexture, {1.0f, 1.0f, 1.0f, 1.0f},
                             false);
        } else {
            uiRenderer.text(ui.title, banner, "VELKO ENGINE", {1.0f, 1.0f, 1.0f, 1.0f}, 0.5f);
        }
    }

    const float x = left + 24.0f, textWidth = bw - 48.0f;
    const float y1 = top + 8.0f + bannerHeight + 16.0f;
    uiRenderer.text(ui.title, {x, y1, textWidth, 30.0f}, ellipsize(ui.title, kEditorProduct, textWidth), ui.theme.textBright,
                    0.0f);
    if (describe) {
        uiRenderer.text(ui.regular, {x, y1 + 38.0f, textWidth, 20.0f},
                        ellipsize(ui.regular, "A 3D engine written from scratch: renderer, UI, font, editor and tools.",
                                  textWidth),
                        ui.theme.text, 0.0f);
        uiRenderer.text(ui.regular, {x, y1 + 60.0f, textWidth, 20.0f},
                        ellipsize(ui.regular, "Physics, glTF, images and audio by open-source libraries (CREDITS.md).",
                                  textWidth),
                        ui.theme.text, 0.0f);
    }
    uiRenderer.text(ui.small, {x, y1 + (describe ? 86.0f : 34.0f), textWidth, 20.0f},
                    ellipsize(ui.small, "Copyright (c) the Velko Engine developers.", textWidth), ui.theme.textDim, 0.0f);

    ui.menuSeparator();
    if (ui.menuItem("Close", "Esc", true, 24)) aboutOpen = false;
    ui.endPopup();
}

}  // namespace velko
