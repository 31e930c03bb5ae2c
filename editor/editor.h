#pragma once
// velko-editor's one central object. It owns the window, both renderers, the interface, the
// asset registry, the edited level (scene, sun, environment), physics, audio and every piece
// of editor state; the editor's operations are its member functions, spread over files by
// concern:
//
//     editor.cpp            start-up, main loop, splash, About popup, shut-down
//     editor_frame.cpp      one frame: time, level update, viewport image, interface, hotkeys,
//                           undo capture, presentation
//     viewport.cpp          the viewport panel: projection, rays, camera navigation, focus,
//                           click selection
//     gizmo.cpp             the transform gizmo
//     viewport_toolbar.cpp  the viewport's toolbar and overlays
//     menus.cpp             the menu bar, its menus and the level popups
//     toolbar.cpp           the toolbar and the status bar with the console field
//     content_browser.cpp   the content browser drawer
//     output_log.cpp        the output log drawer
//     level_document.cpp    levels on disk, New, the undo and redo history and the frame's
//                           capture of widget edits (level_document.h)
//     unsaved_changes.cpp   the unsaved-changes question; ending the run
//     autosave.cpp          autosave and recovery (autosave.h)
//     preferences_panel.cpp the Editor Preferences panel (the file: preferences.h)
//     quality.cpp           the viewport's quality and texture filtering: chosen at start-up
//                           (kept in the preferences, or detected), by the Settings menu, the
//                           console and Detect again
//     layout.cpp            the window's layout (layout.h)
//     play.cpp              starting and stopping Play and Simulate (the frames' work and
//                           the mannequin are the engine's, engine/game)
//     packaging.cpp         Platforms > Package Project > Linux, `package`, --package (packaging.h)
//     actor_operations.cpp  selection, placing, duplicating, deleting, lights, player starts
//     content.cpp           the content list, import by extension, thumbnails
//     outliner.cpp          the outliner panel
//     details_panel.cpp     the details panel: actor header, ADD COMPONENT, sections
//     details_transform.cpp, details_components.cpp   its sections
//     world_settings.cpp    the details panel with nothing selected
//     panel_rows.cpp        title strip, search test, choice row, level-safe rows
//     console.cpp           the console's command words
//     script_runner.cpp     test scripts (--script)
//
// Panels are members that draw themselves into a rectangle the frame hands them; lists
// (outliner, content) are listed again when the scene or the registry changes, and draw the
// rows in view. Everything runs on the main thread.
//
// The state comes last, grouped by owner: under each heading, the plain fields every part of
// the editor shares and reads, which the file the heading names writes, and beside them the
// small state objects that code keeps for itself between frames: the level document and the
// undo history (level_document.h), the orthographic view, the placements, the frame
// (FrameState), the viewport's picture over time (ViewportState), the menu bar, the status
// bar, the outliner, the Details panel, the content browser, the output log, Play, autosave,
// the preferences file and leaving the level or the run (LeavingState). Those that nothing
// outside the editor reads are private. docs/architecture.md (The editor) says which code
// reads and writes which.
//
//     velko::Editor editor;                 // no GL, no files
//     int status = editor.run(options);     // 0, 1 or 2

#include "editor/autosave.h"
#include "editor/content.h"
#include "editor/details.h"
#include "editor/editor_options.h"
#include "editor/layout.h"
#include "editor/level_document.h"
#include "editor/level_snapshot.h"
#include "editor/packaging.h"
#include "editor/panels.h"
#include "engine/game/play.h"
#include "editor/preferences.h"
#include "editor/viewport.h"
#include "editor/viewport_refresh.h"
#include "engine/game/package.h"
#include "engine/core/math.h"
#include "engine/platform/window.h"
#include "engine/render/renderer.h"
#include "engine/world/view.h"
#include "engine/ui/ui.h"
#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/audio_sources.h"
#include "engine/world/entity.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velko {


// The bottom drawer's content.
enum class DrawerTab : int { Closed = 0, ContentBrowser = 1, OutputLog = 2 };

// What waits for the answer to the unsaved-changes question (Package: packaging the level for
// Linux, into the folder EditorPackaging holds; New: a new level).
enum class LeaveAction : int { None, Open, Exit, Close, Package, New };

// What the transform gizmo does.
enum class GizmoMode : int { Move = 0, Rotate = 1, Scale = 2 };

// Editor colours (RGBA 0..1). The background is the splash's and the About banner's.
inline constexpr Vec4 kEditorBackground{8 / 255.0f, 13 / 255.0f, 22 / 255.0f, 1.0f};
// Axis colours X, Y, Z and the highlight of the viewport axes and the gizmo.
inline constexpr Vec4 kAxisColors[3] = {{232 / 255.0f, 64 / 255.0f, 58 / 255.0f, 1.0f},
                                        {116 / 255.0f, 208 / 255.0f, 60 / 255.0f, 1.0f},
                                        {60 / 255.0f, 130 / 255.0f, 1.0f, 1.0f}};
inline constexpr Vec4 kHighlightColor{1.0f, 225 / 255.0f, 77 / 255.0f, 1.0f};

// The program name and version the editor shows and logs.
inline constexpr const char* kEditorProduct = "Velko Engine 0.3";

// Layout of the editor window, pixels.
inline constexpr float kMenuBarHeight = 30.0f;
inline constexpr float kToolbarHeight = 44.0f;
inline constexpr float kStatusBarHeight = 28.0f;
inline constexpr float kSeparatorWidth = 3.0f;
inline constexpr float kDrawerTabBarHeight = 32.0f;  // the drawer's tabs

// The editor camera's far plane: nothing further away shows.
inline constexpr float kCameraFarPlane = 3000.0f;

// The largest coordinate, in metres, that the console's `place` and the script checks take:
// far past any level, and still where a float keeps better than a centimetre.
inline constexpr double kMaxCoordinate = 100000.0;

// Placing actors: a surface further than kPlacementReach along the view or the pointer's
// ray is too far to place on (the actor would be lost in the distance); the actor then goes
// kPlacementAhead along the ray. Placements side by side keep kPlacementGap apart. Metres.
inline constexpr float kPlacementReach = 300.0f;
inline constexpr float kPlacementAhead = 20.0f;
inline constexpr float kPlacementGap = 0.5f;

// A new audio source of `sound` as the editor adds one (Details' Add Component, the console's
// place): looping, spatial, heard from 4 m to 120 m, playing from the start.
AudioSource newAudioSource(const std::string& sound);

// The viewport rectangle of a W x H window: below the menu bar and the toolbar, above the
// status bar, left of the right column (`columnWidth`, 0 when the column is hidden) and its
// separator bar.
UiRect viewportRectFor(float windowWidth, float windowHeight, float columnWidth);

// The camera angles (degrees) that look from `from` towards `to`: yaw = atan2(dx, dz),
// pitch = asin(dy / |d|).
void aimAngles(Vec3 from, Vec3 to, float& yawDegrees, float& pitchDegrees);

// The key code of a script key name ("A".."Z", "0".."9", "F1".."F12", "Space", "Enter",
// "Escape", "Tab", "Backspace", "Delete", "Shift", "Ctrl", "Alt", "Left", "Right", "Up",
// "Down"); 0 for any other name.
int keyFromName(const std::string& name);

// A GL texture (RGBA8, linear, clamped, no mipmaps) of the first PNG of `paths` that decodes;
// its size goes to width and height. 0, sizes untouched, when none does.
[[nodiscard]] unsigned loadBrandTexture(const std::vector<std::string>& paths, int& width, int& height);

// "1 actor", or the count followed by " actors" ("0 actors", "37 actors").
std::string actorCountText(uint64_t count);

// Why a level name cannot be a file under "levels/" (empty when it can): a name must not be
// empty or hold '/', '\', "..", or control characters.
std::string levelNameProblem(const std::string& name);

// Ending the run and leaving the level: the flags the run loop ends on, who can answer the
// unsaved-changes question, and the action held back by it (unsaved_changes.cpp).
struct LeavingState {
    bool quitRequested = false;  // quit/exit or File > Exit: the loop ends
    bool closeAccepted = false;  // the window's close went ahead: the loop ends as for a
                                 // closed window
    bool userAtWindow = false;   // a visible window: a person may answer questions
    int scriptStepLines = 0;     // lines the last script step ran (0: it only waited)
    // The action held back by the unsaved-changes question.
    struct Pending {
        LeaveAction action = LeaveAction::None;
        std::string level;       // Open: the level asked for
        bool savingAs = false;   // Save went through Save As (no file yet): waits for it
        int frame = 0;           // the interface frame the question was asked in
        std::string saveFailed;  // why the last Save answered did not save; the box says it
    };
    Pending pending;
};

// What Play keeps of the selection beside its name (play.cpp): the selected actor's place in
// the level text.
struct PlayState {
    size_t selectionIndex = static_cast<size_t>(-1);
    double startedAt = 0.0;  // engine clock when it started: the wall time it ran
};

// How the viewport's quality was chosen (quality.cpp), for the preferences panel.
struct QualityState {
    bool detected = false;         // by a detection: this run's, or one kept in the preferences
    float detectedFrameMs = 0.0f;  // High's frame at half size it measured; 0: not known
};

// The brand images' loading (editor.cpp): they are decoded on first use.
struct BrandState {
    bool logoLoaded = false;  // loadLogo ran
};

// The frame's own state between frames (editor_frame.cpp, and the run loop in editor.cpp).
struct FrameState {
    float viewportShownBottom = 1e9f;    // where the open drawer covers the viewport (below its
                                         // bottom when closed); set by every frame
    std::vector<LayoutBox> layoutBoxes;  // this frame's bars, panels and controls
    bool questionAtStart = false;        // a modal question was up as the frame began
    bool popupAtStart = false;           // a popup or menu (or About) was open as it began
    double fpsClock = -1.0;              // engine clock at the previous counted frame; -1 none
    double stepClock = 0.0;              // the frames' time steps added up: the input clock
                                         // of a script's presses
    double frameClock = 0.0;             // kPlayFrameStep per frame with a step (not the
                                         // screenshot's settling frames)
    int quietFrames = 0;                 // frames in a row with quiet input
    Vec2 lastMouse;                      // the mouse as the last frame left it
    bool lastMouseDown[3] = {};
};

class Editor {
    // Packaging reads the level's file and asks the unsaved-changes question as the editor does.
    friend class EditorPackaging;
    friend class Autosave;  // a restored recovery becomes the level's document

public:
    Editor();
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // ---------------------------------------------------------------------------------
    // Start-up, main loop, shut-down (editor.cpp)

    // The whole run: start-up, options, script, main loop, summary, screenshot. Returns the
    // exit status: 0, 1 (start-up, script or screenshot failed) or 2 (a script check failed).
    int run(const EditorOptions& runOptions);
    // Window, renderers, interface, screen target and brand images (run's steps 2 to 7).
    // False after reporting the failure; the run then ends with status 1.
    [[nodiscard]] bool startUp();
    // The window startUp asks for.
    WindowDesc windowDesc() const;
    // True once the window's display went away (never for a headless window); said once.
    bool displayGone();
    // Whether the --level of the command line names a level file that can be read; false
    // after one error line naming it and where it was looked for.
    [[nodiscard]] bool startLevelReadable() const;
    // Decodes the brand logo on its first call (the splash and the About box show it).
    void loadLogo();
    // Engine and starter content, the level (--level or the island) and the thumbnails,
    // each step announced on the splash screen. False when the display went away, a shader
    // program failed or an unattended run's level could not be opened.
    [[nodiscard]] bool buildContent();
    // The level of --level, or the starter island: when none is named, or when the named one
    // cannot be opened in a window someone watches (said in the log and the status bar).
    // False, after the reason was logged, when an unattended run's level cannot be opened.
    [[nodiscard]] bool openStartLevel();
    // What the status bar says in place of its summary (a start-up failure); empty: nothing.
    const std::string& statusNotice() const { return statusBar.notice; }
    // The end of a run whose shader program could not be built: the failure logged, and in a
    // window someone watches, drawn there until a key, a click or the close button. Returns
    // the exit status, 1.
    int closeForShaderFailure();
    void showShaderFailure();
    // Camera aim and the start-up options (--camera, --viewmode, --select, --drawer, --play,
    // --menu, --about).
    void applyStartOptions();
    // Splits a script text into scriptLines at LF, CR LF or a lone CR (a final line without
    // one counts), after a leading UTF-8 byte-order mark.
    void loadScriptText(const std::string& text);
    // Eight frames with a zero step, then the screen target as a PNG file at `path` and the
    // viewport's picture (the scene alone, at the viewport's size) at `viewportPath`, each
    // when not empty. False on failure.
    [[nodiscard]] bool writeScreenshot(const std::string& path, const std::string& viewportPath = {});
    // Whether the run keeps time by the frame clock (headless, or ending in a screenshot):
    // the sky and the sea then animate, and the frame rate reads, by kPlayFrameStep per
    // frame, so that the same run gives the same picture every time. A window kept open
    // for the user runs on the wall clock.
    bool frameClocked() const { return options.headless || !options.screenshot.empty(); }

    // Splash screen: one presented frame (drawSplash); splash skips it when headless. False,
    // drawing nothing, once the display went away.
    bool splash(float progress, const std::string& step);
    void drawSplash(float progress, const std::string& step);
    // The About popup; the frame calls it while aboutOpen is set.
    void drawAbout();

    // ---------------------------------------------------------------------------------
    // The frame (editor_frame.cpp)

    void frame(float dt);
    // The interface frame's start (after UiContext::beginFrame): notes whether the question is
    // up (the key that answers it does nothing more) and starts the undo history's capture.
    void beginInterface();
    // Notes where this frame put a bar or panel (parent -1) or a control of one (the bar's
    // index); returns its index. Test scripts check the record (`expect-layout`).
    int recordLayout(const std::string& name, const UiRect& rect, int parent = -1);
    // The index of this frame's box of that name, -1 when there is none.
    int layoutIndex(std::string_view name) const;
    // This frame's boxes, in the order they were recorded.
    const std::vector<LayoutBox>& layoutRecord() const { return frameState.layoutBoxes; }
    // The frames' time steps added up: the clock a test script's presses are stamped with.
    double inputClock() const { return frameState.stepClock; }
    // The frame-rate average of real frame times (seconds): fps is 1/seconds after the first,
    // then the mean of every 15 frames, or of fewer that took half a second.
    void updateFps(float seconds);
    // Counts a frame that starts at clock reading `now` with step dt: the read-out (status
    // bar, stats overlay) takes the time since the previous frame on that clock, never the
    // step, which is capped for the simulation. The frame passes the engine clock, or the
    // frame clock in a frame-clocked run. The first frame only starts the clock; frames with
    // a zero step (a screenshot's) are not counted.
    void countFrame(double now, float dt);
    // The keyboard shortcut table, for the keys of the frame that no text field took
    // (UiContext::keyForField); nothing while the unsaved-changes question is up.
    void handleShortcuts(const Input& input);
    // The frame's editor camera (position, aim, 60 degree lens, 0.1 .. 3000); in an
    // orthographic view (not while the player walks), the view of that projection.
    Camera frameCamera() const;
    // One render of the level into the viewport's image from `camera` under `frameEnvironment`;
    // outside Play a skinned or morphed model is drawn as its pose at its animators' time puts
    // it (Play's first frame), not as its meshes are stored.
    void drawLevel(const Camera& camera, const Environment& frameEnvironment, float dt);
    // Switches the viewport's projection (Alt+G, Alt+J, Alt+H, Alt+K, the projection menu):
    // an orthographic view starts centred where the perspective camera looks; Perspective
    // returns to the perspective camera as it was left (viewport.cpp).
    void setProjection(ViewProjection p);
    bool orthographic() const { return orthoView.projection != ViewProjection::Perspective; }
    // The frame camera's unit forward direction.
    Vec3 viewForward() const;
    // A world length that keeps one share of the view at point p: its distance from the
    // perspective camera, or, in an orthographic view, the distance at which the perspective
    // lens shows as much (the gizmo's size, focus).
    float viewScaleAt(Vec3 p) const;
    // Hands the viewport options (screen percentage, dynamic resolution, frame target) to the
    // viewport renderer, which keeps them through every quality level. Whatever changes those
    // fields of viewportState calls it (start-up, the viewport's options menu, the preferences).
    void applyViewportOptions();
    // Whether the level's view animates this frame (the sky, the sea and particles move on,
    // and the viewport renders every frame): during Play or Simulate, and with Realtime on
    // while the window has the keyboard (always, in a headless run).
    bool viewportAnimates() const;
    // What the stats overlay and the status bar say of a viewport that does not animate: its
    // last render's time, and "idle" while it rests ("Viewport 312.4 ms   idle").
    std::string viewportIdleText() const;
    // The digest of what the viewport's picture is made of, besides time: the camera, the
    // level's change stamp, its sun and environment, the selection, the renderer's settings,
    // the viewport's size, the view mode and the grid, fog and bloom switches.
    uint64_t viewportInputs() const;
    // Turns Realtime on or off (the viewport options menu, Ctrl+R) and keeps the choice in
    // the preferences file, when the run has one.
    void setRealtime(bool on);
    // Reads the preferences at `path` (empty: none, and none are written) and takes the
    // choices they hold; a file that cannot be read is reported and the defaults kept.
    void loadPreferences(const std::string& path);
    // Writes the preferences file (when the run has one); a failure is logged.
    void savePreferences();
    // The Editor Preferences panel's values (preferences_panel.cpp): taken from the file's
    // entries at start-up, put into them (and the file) when the panel changes one.
    void takeEditorPreferences();
    void keepEditorPreferences();
    // Edit > Editor Preferences...: the panel, while its popup is open.
    void drawPreferencesPanel();
    // The viewport's quality at start-up (quality.cpp): --quality's level; for --quality auto,
    // or a run in a window without --quality, the level the preferences keep, else the one
    // detected now (and kept); High in a run no one watches. Logged.
    void chooseStartQuality();
    // Measures the viewport (detectQuality at its size, for its frame target with dynamic
    // resolution at its floor) and applies the level found, kept in the preferences when the
    // run has them; logged with its figures ("Detect again", the console's quality auto).
    void detectQualityNow();
    // Applies a quality level to the viewport (its preset, then a texture filtering the
    // preferences keep) and, with `keep`, keeps it in the preferences as the user's choice.
    void setQuality(int level, bool keep);
    // Applies a texture filtering (the most anisotropy of the viewport's maps) and, with
    // `keep`, keeps it in the preferences until the next quality level chosen.
    void setTextureFiltering(int anisotropy, bool keep);
    // After a frame: whether the loop may sleep until the user does something (the window
    // shows what it will show until then), and for how long at most (seconds), for what
    // changes with time alone (a tooltip's delay, the shader files' check).
    bool mayWaitForEvents() const;
    double eventWaitSeconds() const;
    // The clock a text field's caret blinks by (seconds since the run began), and whether it
    // blinks by it: a field has the keyboard in a window that has the keyboard focus, in a run
    // on the wall clock (a frame-clocked run blinks it by frames).
    double caretClock() const;
    bool caretBlinks() const;
    // Sleeps until the window has events, or something that changes with time alone wants a
    // frame (timeWantsFrame, checked each time a wait runs out).
    void waitForUser();
    // A tooltip's delay running, the caret due to show or hide, shader files changed on disk
    // (reloaded here), lines logged since the open output log drew.
    bool timeWantsFrame();
    // Rebuilds the programs whose shader files changed on disk, the thumbnails' too, and
    // renders the viewport again; false when none changed.
    bool reloadChangedShaders();
    // Notes whether the frame's input was quiet (no key, button, motion, wheel or text).
    void noteInputQuiet(const Input& input);

    // ---------------------------------------------------------------------------------
    // Panels. Each is drawn by the frame into the rectangle it is given.
    void drawViewport(const UiRect& rect);  // viewport.cpp
    // The world ray through a pixel of the viewport rectangle (unit direction), from the
    // viewport renderer's view-projection of the frame just rendered (viewport.cpp). A
    // rectangle without area is taken at its centre; where the matrix gives no ray, the
    // direction is zero and the origin the camera position.
    void viewportRay(const UiRect& rect, Vec2 pixel, Vec3& origin, Vec3& direction) const;
    // The pixel of the viewport rectangle where a world point appears; whether it lies in
    // front of the camera goes to inFront (when given). Always finite (viewport.cpp).
    Vec2 worldToScreen(Vec3 point, const UiRect& rect, bool* inFront) const;
    // Moves the camera, keeping its direction, so that the selected actor is framed.
    void focusSelection();
    // Moves the camera, keeping its direction, so that the whole level is framed: the boxes
    // of its meshes (their actors' origins without any); nothing for an empty level.
    void focusAll();
    // Look and fly, dolly, pan and orbit for one frame (dt seconds); in an orthographic view
    // pan (right or middle button) and zoom (the wheel, about the pointer).
    void updateCamera(const UiRect& rect, float dt);
    void updateOrthographicCamera(const UiRect& rect);
    // The transform gizmo (gizmo.cpp): hover, drag start, drag and drag end for one frame;
    // true while a handle is hovered or dragged and in the frame a drag ends.
    bool updateGizmo(const UiRect& rect);
    void drawGizmo(const UiRect& rect);
    // The viewport's controls and overlays (viewport_toolbar.cpp).
    void drawViewportToolbar(const UiRect& rect);
    // The menu bar's titles (menus.cpp); the menus and the level popups, over every panel.
    void drawMenuBar(const UiRect& rect);
    void drawMainMenu();
    // The rows of a main menu ("File" .. "Help") as they stand now; none for other names.
    std::vector<MenuRow> mainMenuRows(std::string_view title);
    // The toolbar with its popups, and the status bar (toolbar.cpp).
    void drawToolbar(const UiRect& rect);
    void drawStatusBar(const UiRect& rect);
    // The rows of "toolbar-add", "toolbar-platforms" or "toolbar-settings".
    std::vector<MenuRow> toolbarPopupRows(std::string_view popup);
    // The drawer's two tabs (content_browser.cpp, output_log.cpp).
    void drawContentBrowser(const UiRect& rect);
    // The content list and the tiles the folder and the search show (contentBrowser), made
    // again when the registry, the folders on disk, the folder or the search changed.
    void refreshContentList();
    // The drawer's tab bar (tab `selected` shown) and its close button.
    void drawDrawerTabs(const UiRect& rect, int selected);
    void drawContentTile(const ContentItem& item, const UiRect& tile, const Input& input);
    // Whether content let go at window point m lands in the level: m lies on the part of the
    // viewport that shows (not under the open drawer) and on no popup.
    bool viewportTakesDrop(Vec2 m) const;
    void drawOutputLog(const UiRect& rect);

    // ---------------------------------------------------------------------------------
    // The right-hand column: outliner, details, world settings (outliner.cpp,
    // panel_rows.cpp, details_panel.cpp, details_transform.cpp, details_components.cpp,
    // world_settings.cpp; the computations apart from drawing are in details.h).

    // The title tab at the top of a side panel (30 pixels high).
    static void sectionHeader(UiRenderer& renderer, const UiContext& context, UiRect rect, const char* title,
                              int icon);
    // Whether the Details search box lets a row of this label through.
    bool detailsFilter(const char* label) const;
    // A property row with a drop-down list; true in the frame an entry was picked (after an
    // undo snapshot and *index set to it). An index outside the list shows "None".
    bool choiceRow(const char* label, int* index, const std::vector<std::string>& items);

    void drawOutliner(const UiRect& rect);
    // Selects the actor of the Outliner's row `step` rows after the selected one (before it
    // when negative), kept inside the list; the first (or last) row when nothing listed is
    // selected. The rows as the Outliner lists them, listed again only when they changed.
    void selectOutlinerNeighbour(int step);
    // The Outliner's rows listed again when the level, the search or the expanded rows changed.
    void refreshOutlinerRows();
    // One row of the list (its actor's name, expander, eye and type); true when the row was
    // expanded or collapsed here.
    bool drawOutlinerRow(const OutlinerRow& row);
    // The named entities listed under `parent`, in the Name pool's order; with a search,
    // every named entity.
    std::vector<Entity> collectChildren(Entity parent, const std::string& search) const;

    void drawDetails(const UiRect& rect);
    void drawActorHeader(const UiRect& panel, float y);
    void drawWorldSettings();
    void drawPlacementSections(Entity e);  // Transform, Static Mesh, Materials
    void drawTransformSection(Transform& t);
    void drawStaticMeshSection(MeshRenderer& mr);
    void drawMeshRow(MeshRenderer& mr);  // its Mesh row with the mesh picker
    void drawMaterialsSection(Material& m);
    void drawComponentSections(Entity e);  // every other component, in the panel's order
    void drawRigidBodySection(Entity e, RigidBody& body);
    void drawAudioSection(Entity e, AudioSource& source);
    void drawAnimationSection(Animator& animator);
    // The material variants of the model an actor and those under it draw: the one shown, to
    // pick another (every mesh of them takes its material; one undo step, kept in the level).
    void drawVariantSection(Entity e);
    void drawParticleSection(Entity e, ParticleEmitter& emitter);
    void drawGiVolumeSection(Entity e, GlobalIlluminationVolume& volume);
    void drawReflectionSection(Entity e, ReflectionCapture& capture);
    void drawLightSection(Entity e, Light& light);
    // A button in the control column of a row of its own; true when clicked.
    bool buttonRow(const char* label, int icon);
    // A section's remove button on a row of its own (or at `rect`); a click pushes an undo
    // snapshot and returns true, and the caller removes the component.
    bool removeButton(const char* label);
    bool removeButtonAt(const UiRect& rect, const char* label);
    // Plays a sound once, unpositioned, as the only preview (the one before is stopped).
    void previewSound(const Sound& sound, float volume, float pitch);

    // ---------------------------------------------------------------------------------
    // Level document (level_document.cpp)

    // "levels/" + name + ".vlevel".
    std::string levelPath(const std::string& name) const;
    // Stems of the saved levels, sorted.
    std::vector<std::string> listLevels() const;
    // The file of a named level: levelPath(name), or the listed file of that name when only
    // its extension's letter case differs.
    std::string levelFileFor(const std::string& name) const;
    // Where saveLevel(name) writes: the level's own name writes it back to its file (Save);
    // another name writes "levels/NAME.vlevel" (Save As). Returns why it would refuse (the
    // name rule, or a different level saved under that name), empty when it would not.
    std::string saveTarget(const std::string& name, std::string& path) const;
    // The file openLevel(nameOrPath) reads, into `path`; else the message that refuses the
    // name ("Cannot open x.txt: not a .vlevel file").
    std::string levelToOpen(const std::string& nameOrPath, std::string& path) const;
    // Each false after logging why; the same line in *failure, for a box that shows it.
    [[nodiscard]] bool saveLevel(const std::string& name, std::string* failure = nullptr);
    // Save (Ctrl+S, the File menu, the toolbar): saveLevel under the level's name, or, for a
    // level made by New and never saved, the Save As popup with its name field focused.
    void saveCurrentLevel();
    [[nodiscard]] bool openLevel(const std::string& nameOrPath, std::string* failure = nullptr);
    // New (the File menu, Ctrl+N, the console's `new`): the unsaved-changes question first,
    // then createLevel.
    void requestNewLevel();
    // A new level of one floor, a document of its own: the history starts empty, so that no
    // undo step carries another level's actors into it.
    void createLevel();

    // ---------------------------------------------------------------------------------
    // Unsaved changes (unsaved_changes.cpp): Open, New, Exit and closing the window ask first.

    // Whether the level may be left now for `action` (Open: of the level `level`). True when
    // nothing is unsaved, or when no one can answer (a headless run, or a frame a test script
    // drives), which logs that the changes were dropped. Otherwise false: the editor asks
    // Save / Don't Save / Cancel, and an answer other than Cancel carries the action out.
    bool confirmLeave(LeaveAction action, const std::string& level = {});
    // Whether a person can answer a question now: the window is visible and no script step
    // fed this frame.
    bool canAskUser() const;
    // File > Exit and the console's quit: the run ends after this frame, once the level may
    // be left (confirmLeave asks first when a person can answer).
    void requestExit();
    // Whether a person at a visible window may be asked (set at start-up: not headless).
    void setUserAtWindow(bool atWindow);
    // The lines the script step under way has run (0 as it begins): a frame a script drives
    // asks no one.
    void noteScriptStep(int lines);
    // Ending the run and the question's state, to read (unsaved_changes.cpp writes it).
    const LeavingState& leavingState() const { return leaving; }
    // The modal question, while an action waits for it (drawn over every panel).
    void drawUnsavedChanges();
    // A modal question's box, centred over the dimmed window: its title, its text wrapped to
    // the box (then `failure`, when given, in the log's error colour), then room for a row of
    // buttons (30 high) the caller draws before endPopup. False (nothing to end) while the
    // popup is closed.
    bool beginQuestion(const char* popup, const char* layoutName, const std::string& title, const std::string& text,
                       const std::string& failure = {});
    // Carries out the action that waited (the level's changes are saved or dropped).
    void carryOnLeaving();
    // The Save Level As popup saved the level: when that answered the question (Save with
    // no file yet), the action that waited goes on.
    void levelSavedAs();

    // Pushes a snapshot of the level before a one-step change (history.push).
    void pushUndo();
    // Undo and Redo (history.undo, history.redo).
    void undo();
    void redo();

    // ---------------------------------------------------------------------------------
    // Play in editor (play.cpp)

    // Starts Play (simulate false: physics, sounds and the player at the first player start,
    // or, in a level without one, at the view's ground point, which the log says) or Simulate
    // (physics and sounds) on a copy of the level; nothing while either runs.
    void startPlay(bool simulate);
    // Ends Play or Simulate and restores the level taken at the start; the log gives the time
    // the level ran and the time on the clock (the frame clock in a frame-clocked run).
    void stopPlay();
    double playClock() const;
    void stopPlayIfPlaying();
    // Where the view's centre meets the level: the surface it shows, else the ground plane
    // y = 0 (either nearer than kPlacementReach), else the ground plane under the camera.
    // An orthographic view's: placementPoint.
    Vec3 viewGroundPoint() const;

    // ---------------------------------------------------------------------------------
    // Actor operations (actor_operations.cpp)

    // Where a new actor goes: the surface (a water surface too) hit straight ahead (nearer than kPlacementReach), else
    // kPlacementAhead ahead.
    Vec3 placementPoint() const;
    // Where an actor placed from a menu, the Add menu or a double click goes (`key` names what
    // it places: a content key, or "Lantern" for a light): placementPoint, or, for a placement
    // from the same view as the one before while the level only grew, the next cell of a grid
    // around the first in front of the camera (rows of five across the view, the middle first,
    // then right and left in turn; further rows further away), its pitch the widest
    // placement's size and kPlacementGap, so that they never overlap and stay in view.
    Vec3 placementPointFor(const std::string& key);
    // Where content let go on the viewport along the ray (origin, unit direction) lands: the
    // surface hit (a water surface too), else the ground plane y = 0, when nearer than kPlacementReach; else (the sky,
    // or ground near the horizon) kPlacementAhead along the ray.
    Vec3 dropPoint(Vec3 origin, Vec3 direction) const;
    // The box of what a key places, in its own space (origin at the placement point): a
    // model's drawn bounds, a mesh's bounds, a 1 m box for other keys.
    void placedBox(const std::string& key, Vec3& lo, Vec3& hi) const;
    // Where the box (lo, hi) lies across the axis `right`: its centre from the placement point
    // and its half width, metres (nothing for an empty mesh's inverted box).
    struct Footprint {
        float centre = 0.0f;
        float halfWidth = 0.0f;
    };
    static Footprint footprint(Vec3 lo, Vec3 hi, Vec3 right);
    // The box `model` is drawn in at its import scale, in its own space: its stored bounds, or,
    // when a rig or morph targets draw it elsewhere or at another size (a skeleton scaled 0.01
    // over a mesh in centimetres), the bounds of its pose as the viewport draws it.
    void drawnBounds(const Model& model, Vec3& lo, Vec3& hi) const;
    // Logs "Placed NAME at x, y, z" for a new actor placed at p: where it stands.
    void logPlaced(Entity e, Vec3 p) const;
    // "x, y, z" of the actor's world origin (p when it has none), one decimal, no "-0.0".
    std::string positionText(Entity e, Vec3 p) const;
    // Adds an actor named "Actor" with only a transform at p (the Actor menu's Empty Actor).
    Entity addEmptyActor(Vec3 p);
    // The type label and icon kind every panel shows for an actor.
    std::string actorTypeName(Entity e) const;
    int actorIcon(Entity e) const;
    // `name`, or `name` followed by 2, 3, ... when an actor has it already.
    std::string uniqueName(const std::string& name) const;
    void select(Entity e);
    // Deletes the selected actor (callers make sure there is one).
    void deleteSelected();
    void deleteSelectedIfAny();
    // Places or uses a content key ("sound:", "file:", "model:", or a mesh asset's name) at
    // point p; returns the new actor, or none.
    Entity placeAsset(const std::string& key, Vec3 p);
    // A mesh with a dynamic rigid body of that shape and mass (0: from the shape).
    Entity placePhysicsProp(const std::string& key, Vec3 p, RigidBody::Shape shape, float mass);
    void duplicateSelected();
    Entity addPlayerStart(Vec3 p);
    // An "Audio Source" actor at p playing `sound`: a sound file (.wav, .ogg, .flac), imported
    // as `import` does and named by its path, or the name of a sound of the content. None,
    // with the reason logged, for a sound it cannot have.
    Entity addAudioSource(Vec3 p, const std::string& sound);
    Entity addLight(Vec3 p, bool spot);

    // The selection as the level text knows it: its place among the written actors and its
    // name. After a restore of level text (undo, redo, stop) the actor at that place is
    // selected again when it has that name, else the first actor of that name.
    struct SelectionMark {
        size_t index = static_cast<size_t>(-1);
        std::string name;
    };
    SelectionMark markSelection();
    void reselect(const SelectionMark& mark);

    // ---------------------------------------------------------------------------------
    // Content (content.cpp)

    // Every mesh, model, texture and sound of the registry, then the model files and skies
    // of the content folders; rebuilt on every call.
    std::vector<ContentItem> buildContentItems() const;
    // Imports a model, sky, image or sound by its extension; a model at `scale` (its units to
    // metres, kept in the level). A model from outside the project is copied, with the files it
    // reads, into content/models first, so the level names it there and travels; a copy that
    // would replace another file of its name asks first (a run no one watches replaces nothing).
    void importFile(const std::string& path, float scale = 1.0f);
    // The project's path of a model to import (`path` itself when inside the project), copying
    // one from outside into content/models; false when it was not (said why, or asked).
    [[nodiscard]] bool projectModelPath(const std::string& path, float scale, std::string& inProject,
                                        bool replace = false);
    // The Replace / Cancel question of a copy that would replace another file.
    void drawReplaceImportQuestion();
    // Renders the draws framed on the box into a 128 x 128 thumbnail stored under `key`.
    void renderThumbnail(const std::string& key, const std::vector<ThumbnailDraw>& draws, Vec3 boundsMin,
                         Vec3 boundsMax);
    // The model's thumbnail and one for each of its meshes (past the first 32, when the
    // browser shows them: renderPendingThumbnail).
    void addModelContent(const Model& model);
    // Renders the waiting thumbnail of a content key, at most two a frame; the browser calls
    // it for every tile it draws.
    void renderPendingThumbnail(const std::string& key);
    // Drops every thumbnail and renders them all again. False when it stopped early: the
    // display went away, or a shader program could not be built.
    [[nodiscard]] bool renderThumbnails();
    // Initialises the thumbnail renderer on its first call: a start whose pictures all come
    // from the thumbnail cache never makes its targets, shadow maps and sky cubes. False (logged
    // once) when it could not start.
    [[nodiscard]] bool startThumbnailRenderer();
    // The preview texture of a texture's content key, made on first use; null without a
    // preview.
    Texture* textureThumbnail(const std::string& key, const Texture& texture);

    // ---------------------------------------------------------------------------------
    // Console (console.cpp)

    void runCommand(const std::string& line);

    // ---------------------------------------------------------------------------------
    // Test scripts (script_runner.cpp)

    // Runs script lines up to the next `wait`; false once the last line has run.
    bool stepScript();
    // Logs "Script line N: <message>" as an error and counts one failure.
    void scriptError(const std::string& message);

private:
    // The placements made from one view, in a grid around the first (placementPointFor).
    struct PlacementRow {
        bool valid = false;
        Vec3 base;                          // the first one's point
        uint64_t view = 0;                  // the view they were made from (its digest)
        uint64_t releaseStamp = 0;          // the World's: a deletion, undo or new level ends the row
        int count = 0;                      // placements so far
        float cell = 0.0f, cellDepth = 0.0f;  // the grid's pitch across and along the view
    };

public:
    // ---------------------------------------------------------------------------------
    // State, by owner. Each heading names the file that writes the fields under it; a field
    // that another file writes too says which. The editor's data model (the plain fields) is
    // shared: any editor code may read it. A state object beside them is its owner's: written
    // by the file its heading or comment names, and read, past that, only where
    // docs/architecture.md (The editor) lists. Declaration order is destruction order
    // reversed: the window comes before everything that holds GL objects (renderers,
    // interface, assets, thumbnails, previews, the mannequin), the renderer before the
    // thumbnail renderer that borrows its BRDF table, the physics before the player, the audio
    // mixer before the level's voices, and the undo history before the fields that read it.

    // --- Test scripts (script_runner.cpp; loadScriptText in editor.cpp fills the lines and
    //     starts them over) ---
    std::vector<std::string> scriptLines;  // the test script's lines
    size_t scriptLine = 0;                 // next line; while one runs, its 1-based number
    int scriptWait = 0;                    // script steps still to skip
    int scriptFailures = 0;                // failed checks and script errors

    // --- Start-up: the run's window, renderers and interface (editor.cpp) ---
    // Every panel draws through ui and uiRenderer; the frame renders the viewport (and the
    // console's quality, r.* and recompileshaders words set the renderers up); content.cpp
    // renders the thumbnails.
    EditorOptions options;                 // the command line of this run
    std::unique_ptr<Window> window;        // window, input and GL context
    Renderer renderer;                     // the viewport's
    Renderer thumbnailRenderer;            // 256 x 256, for content thumbnails; initialised
                                           // by the first picture it renders
    UiRenderer uiRenderer;
    UiContext ui;
    FrameTarget screenTarget;              // the whole editor window of a frame (the frame
                                           // draws into it, a script's shot reads it back)
    double startTime = 0.0;                // engine clock when run() started

    // --- Brand images and the About popup (editor.cpp) ---
    unsigned logoTexture = 0;              // brand logo (GL name), 0 when missing or not loaded yet
    unsigned iconTexture = 0;              // brand icon, 0 when missing
    int logoWidth = 0, logoHeight = 0;
    bool aboutOpen = false;                // also Help > About (menus.cpp) and Escape (the frame)
private:
    BrandState brand;
public:

    // --- The level and its undo history (level_document.cpp) ---
    // Open, Save, New, Undo and Redo replace the level here. Everything that edits it in place
    // (actor operations, the gizmo, Details, World Settings, the console, import, Play's
    // copy) pushes an undo step first or runs under the frame's capture. The history alone
    // writes the stacks and the baseline: the four fields after it only read them.
    Assets assets;                         // also the imports (content.cpp, console.cpp,
                                           // actor_operations.cpp) and start-up's content
    Scene scene;                           // the edited level
    Sun sun;                               // also World Settings (world_settings.cpp)
    Environment environment;               // also World Settings, the console's fog, exposure
                                           // and sky words, and a sky placed from the content
    std::string levelName = "Island";      // also a restored recovery (autosave.cpp)
    bool unsaved = false;                  // set by every push; also a gizmo drag (gizmo.cpp)
                                           // and a restored recovery
    UndoHistory history{*this};
    // Packaging for Linux (packaging.h): Platforms > Package Project > Linux, the console's
    // `package` and --package; the frame, the status bar, the log and the question reach it.
    EditorPackaging packaging{*this};
    const std::string& undoBaseline = history.baseline();  // level text of the last idle frame
    const bool& undoCaptured = history.captured();         // this interaction already pushed its snapshot
    const std::vector<LevelSnapshot>& undoStack = history.undoStack();  // level snapshots, oldest first
    const std::vector<LevelSnapshot>& redoStack = history.redoStack();
private:
    LevelDocument document;  // the file and the actors' names; also a restored recovery
                             // (autosave.cpp), a rename (details_panel.cpp, through
                             // actorRenamed) and the end of start-up (editor.cpp)
public:

    // --- The viewport's camera (viewport.cpp) ---
    Vec3 cameraPosition{60.0f, 45.0f, 110.0f};  // also the start-up's --camera (editor.cpp)
                                                // and New (level_document.cpp)
    float cameraYaw = 205.0f;              // degrees, aimed by run(); also New
    float cameraPitch = -18.0f;            // degrees, aimed by run(); also New
    float cameraSpeed = 30.0f;             // fly speed, units per second
    bool cameraLooking = false;            // right-mouse look and fly
    bool cameraOrbiting = false;           // Alt + left-mouse orbit
    Vec3 orbitPivot{0.0f, 0.0f, 0.0f};
    bool viewportPressed = false;          // a left press in the viewport waits for release
    Vec2 dragStart;                        // mouse at the last press; also a gizmo grab
                                           // (gizmo.cpp) and a content tile's (content_browser.cpp)
    OrthoView orthoView;                   // the projection; the orthographic views' framing

    // --- Selection (actor_operations.cpp) ---
    Entity selected = kNoEntity;           // through select(); the Details panel drops an actor
                                           // deleted elsewhere
private:
    PlacementRow placementRow;
public:

    // --- The transform gizmo (gizmo.cpp) ---
    GizmoMode gizmoMode = GizmoMode::Move;  // W, E, R (the frame) and the viewport toolbar
    int gizmoHoverAxis = -1;               // gizmo axis under the mouse
    int gizmoAxis = -1;                    // gizmo axis being dragged; -1 none
    GizmoDrag gizmoDrag;                   // values kept from the start of a drag

    // --- The viewport's toolbar: snapping and show flags (viewport_toolbar.cpp) ---
    // Several controls set one switch: the snapping also the preferences panel
    // (preferences_panel.cpp); the show flags (the Show menu here) also the toolbar's Settings
    // popup (toolbar.cpp), the console (console.cpp), G (the frame), the Window menu
    // (menus.cpp), World Settings and the preferences panel, as their comments say.
    bool gridSnap = true;
    bool rotationSnap = true;
    float gridSnapSize = 1.0f;             // the preferences panel alone
    float rotationSnapStep = 15.0f;        // degrees; the preferences panel alone
    bool showGpuStats = false;             // the console's stat gpu alone
    bool showGrid = true;                  // also G, the console, Settings, preferences
    bool showStats = true;                 // also the console, Settings, Window > Viewport Stats
    bool showFog = true;                   // also Settings
    bool bloom = true;                     // also Settings, World Settings, the console

    // --- The frame: layout, drawer, frame rate, shader reload (editor_frame.cpp) ---
    UiRect viewportRect;                   // set by every frame
    float rightPanelWidth = 380.0f;        // outliner and details column
    float outlinerHeight = 330.0f;
    float drawerHeight = 300.0f;           // written by none
    DrawerTab drawer = DrawerTab::Closed;  // also the toolbar and status bar (toolbar.cpp), the
                                           // Window menu (menus.cpp), the drawer's tabs
                                           // (content_browser.cpp) and start-up's --drawer
    float shaderReloadTimer = 0.0f;        // seconds since the last shader check
    float fps = 0.0f;                      // frames per second shown
    float fpsTime = 0.0f;                  // seconds in the current averaging window
    int fpsFrames = 0;                     // frames in it
    ViewportState viewportState;           // Realtime, when the viewport renders, the sky's
                                           // clock; also its options (viewport_toolbar.cpp,
                                           // preferences_panel.cpp, start-up's --scale and
                                           // --target-ms and the preferences file in editor.cpp)
private:
    FrameState frameState;   // the frame's clocks, layout record and input quiet; also the
                             // run loop (editor.cpp) and recordLayout (layout.cpp)
public:

    // --- The menus and the level popups (menus.cpp) ---
    bool showOutliner = true;
    bool showDetails = true;
    std::string saveAsName;                // the Save Level As popup's field; also filled where
                                           // Save As opens (level_document.cpp,
                                           // unsaved_changes.cpp, start-up's --menu)
private:
    MenuBarState menuBar;
public:

    // --- The toolbar and the status bar (toolbar.cpp) ---
    std::string consoleLine;               // the status bar's console field
private:
    StatusBarState statusBar;  // also the start-up's notice (editor.cpp), cleared by Open
                               // (level_document.cpp)
public:

    // --- The outliner (outliner.cpp) ---
    std::string outlinerSearch;
    std::unordered_map<Entity, bool> outlinerExpanded;  // also select() opens the parents
private:
    OutlinerState outliner;  // the rows between frames; select() invalidates them
public:

    // --- The Details panel (details_panel.cpp) ---
    std::string detailsSearch;
    std::string nameEdit;
    Entity nameEditEntity = kNoEntity;     // also select() (actor_operations.cpp)
    DetailsState details;

    // --- The content browser (content_browser.cpp) ---
    std::string contentSearch;
    std::string contentFolder = "All";     // also an import shows its folder (content.cpp)
    std::string selectedContent;
    std::string draggedContent;            // content key being dragged; dropped by the frame
    std::string importPath;
    double lastClickTime = 0.0;
    std::string lastClickKey;
    ContentBrowserState contentBrowser;    // also the thumbnails waiting and the thumbnail
                                           // renderer's failure (content.cpp)

    // --- Thumbnails and previews (content.cpp) ---
    std::vector<Thumbnail> thumbnails;     // by key, in order of first rendering
    std::unordered_map<std::string, std::unique_ptr<Texture>> texturePreviews;

    // --- The output log (output_log.cpp) ---
    std::string logSearch;
    size_t logSeen = 0;
private:
    OutputLogState outputLog;
public:

    // --- Play in editor and Simulate (play.cpp) ---
    // The frame runs the level in play through the session while play runs.
    Physics physics;
    Audio audio;                           // started by start-up (editor.cpp); the Details
                                           // panel's sound preview plays on it
    WorldAudio worldAudio;
    PlaySession session{PlayWorld{scene, assets, physics, audio, worldAudio}};  // the mannequin
                                           // walks (session.walking()) when Play spawned it
    int previewVoice = 0;                  // sound preview voice, 0 = none (details_components.cpp)
    bool simulating = false;               // the running play is Simulate
    bool mouseCaptured = false;            // Play holds the mouse; Shift+F1 frees it and a
                                           // click in the viewport takes it again (the frame)
    bool playing = false;                  // Play or Simulate runs
    std::string playSnapshot;              // level text taken when play started
    std::string playSelection;             // name of the actor selected then
private:
    PlayState playState;
public:

    // --- State objects of code that owns no field above ---
    Autosave autosave{*this};  // autosave.cpp (autosave.h): the frame's tick, the console's
                               // word, the document's save and leaving, the start-up's offer;
                               // the preferences panel sets its minutes
private:
    PreferencesFile preferences;  // the file (editor.cpp reads it and keeps Realtime; the
                                  // preferences panel keeps the rest, preferences_panel.cpp;
                                  // quality.cpp the quality and texture filtering)
    QualityState quality;         // quality.cpp; the preferences panel reads it
    LeavingState leaving;         // unsaved_changes.cpp alone; editor.cpp, editor_frame.cpp,
                                  // autosave.cpp and script_runner.cpp read it
};

}  // namespace velko
