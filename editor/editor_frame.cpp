// One editor frame: frame rate, shader hot reload, layout, level update, the viewport image,
// the interface drawn into the screen target, dropped content, keyboard shortcuts, and
// presentation; the undo capture it calls is the level document's (level_document.cpp).

#include "editor/editor.h"

#include "engine/game/play.h"
#include "engine/render/quality_detection.h"
#include "engine/formats/level.h"
#include "engine/world/sound.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/core/disk_cache.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <type_traits>

namespace velko {

UiRect viewportRectFor(float windowWidth, float windowHeight, float columnWidth) {
    const float top = kMenuBarHeight + kToolbarHeight;
    const float right = columnWidth > 0.0f ? columnWidth + kSeparatorWidth : 0.0f;
    return {0.0f, top, windowWidth - right, windowHeight - top - kStatusBarHeight};
}

Camera Editor::frameCamera() const {
    Camera camera;
    if (orthographic() && !(playing && session.walking())) return orthographicCamera(orthoView.projection, orthoView.centre, orthoView.height);
    camera.position = cameraPosition;
    camera.target = cameraPosition + forwardFromAngles(cameraYaw, cameraPitch);
    camera.up = {0.0f, 1.0f, 0.0f};
    applyPlayLens(camera);  // Play's view keeps the viewport's lens
    return camera;
}

void Editor::applyViewportOptions() {
    ViewOptions view = renderer.viewOptions;
    view.renderScale = std::clamp(viewportState.screenPercentage, kMinRenderScale * 100.0f, 100.0f) / 100.0f;
    view.frameTargetMs = viewportState.dynamicResolution ? viewportState.frameTargetMs : 0.0f;
    // Dynamic resolution goes no lower than the half size the quality was detected at.
    view.dynamicMinScale = kDetectionScale;
    renderer.setViewOptions(view);
}

bool Editor::reloadChangedShaders() {
    if (!renderer.reloadShaders()) return false;
    (void)thumbnailRenderer.recompileShaders();  // the thumbnails follow the viewport's programs (failures logged)
    viewportState.refresh.invalidate();
    return true;
}

bool Editor::viewportAnimates() const {
    return playing || (viewportState.realtime && (window == nullptr || window->headless() || window->focused()));
}

std::string Editor::viewportIdleText() const {
    if (viewportState.lastRenderMs < 0.0) return "Viewport idle";
    char text[64];
    std::snprintf(text, sizeof text, "Viewport %.1f ms%s", viewportState.lastRenderMs,
                  viewportState.renderedNow ? "" : "   idle");
    return text;
}

uint64_t Editor::viewportInputs() const {
    // Raw bytes of the sun and the environment: an assignment that changes no value may still
    // change their padding, which costs one needless render at most. The renderer's settings and
    // view options go in field by field (settings.h), as the thumbnails' key takes them.
    static_assert(std::is_trivially_copyable_v<Sun> && std::is_trivially_copyable_v<Environment>);
    CacheHash h;
    const float view[9] = {cameraPosition.x, cameraPosition.y, cameraPosition.z, cameraYaw,  cameraPitch,
                           orthoView.centre.x,    orthoView.centre.y,    orthoView.centre.z,    orthoView.height};
    h.add(view, sizeof view);
    h.addWord(static_cast<uint64_t>(orthoView.projection));
    h.addWord(scene.world.changeStamp);
    h.add(&sun, sizeof sun);
    h.add(&environment, sizeof environment);
    h.addWord(selected);
    hashSettings(h, renderer.settings);
    hashViewOptions(h, renderer.viewOptions);
    h.addWord(static_cast<uint64_t>(std::max(16, static_cast<int>(viewportRect.w))));
    h.addWord(static_cast<uint64_t>(std::max(16, static_cast<int>(viewportRect.h))));
    h.addWord(static_cast<uint64_t>(renderer.viewMode));
    h.addWord((showGrid ? 1u : 0u) | (showFog ? 2u : 0u) | (bloom ? 4u : 0u) | (playing ? 8u : 0u));
    return h.finish().lo;
}

void Editor::drawLevel(const Camera& camera, const Environment& frameEnvironment, float dt) {
    if (!playing) scene.poseAnimations();
    renderer.begin(camera, sun, frameEnvironment);
    scene.submit(renderer, selected);
    renderer.end(dt);
}

void Editor::countFrame(double now, float dt) {
    if (!(dt > 0.0f)) return;  // the screenshot's settling frames
    if (frameState.fpsClock >= 0.0) updateFps(static_cast<float>(now - frameState.fpsClock));
    frameState.fpsClock = now;
}

void Editor::updateFps(float dt) {
    if (!(dt > 0.0f)) return;
    fpsTime += dt;
    if (fps == 0.0f) fps = 1.0f / dt;  // the first measured frame already shows a value
    // Fifteen frames, or fewer slow ones that took half a second: the read-out never lags
    // far behind a frame rate that changed.
    if (++fpsFrames > 14 || fpsTime >= 0.5f) {
        fps = static_cast<float>(fpsFrames) / std::max(fpsTime, 0.0001f);
        fpsTime = 0.0f;
        fpsFrames = 0;
    }
}

void Editor::beginInterface() {
    frameState.questionAtStart = ui.modalOpen();
    frameState.popupAtStart = !ui.openPopups.empty() || aboutOpen;
    history.beginFrame();
}

void Editor::frame(float dt) {
    const int width = window->width(), height = window->height();
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const Input& input = window->input;

    if (dt > 0.0f) frameState.frameClock += kPlayFrameStep;
    countFrame(frameClocked() ? frameState.frameClock : seconds(), dt);
    frameState.stepClock += dt;

    // Shader hot reload, once a second.
    const float t = shaderReloadTimer + dt;
    if (t > 1.0f) {
        shaderReloadTimer = 0.0f;
        reloadChangedShaders();
    } else {
        shaderReloadTimer = t;
    }

    // A packaging under way writes its next file.
    packaging.tick();

    // Layout: the right column (outliner and details) beside the viewport, narrowed or hidden
    // in narrow windows; the drawer over their lower part.
    const FrameLayout layout = frameLayout(W, H, showOutliner, showDetails, rightPanelWidth, outlinerHeight,
                                           drawer != DrawerTab::Closed, drawerHeight);
    viewportRect = layout.viewport;
    frameState.viewportShownBottom = layout.shownBottom;

    // Level update: only particles while editing (and the view animates); while playing the
    // session below runs the whole frame, after the mouse capture of this frame's clicks.
    const bool animating = viewportAnimates();
    if (!playing && animating) scene.updateParticles(dt);
    if (playing && session.walking()) {
        const bool inside = input.mouse.x >= viewportRect.x && input.mouse.y >= viewportRect.y &&
                            input.mouse.x < viewportRect.x + viewportRect.w &&
                            input.mouse.y < viewportRect.y + viewportRect.h;
        if (input.presses(Key::F1, kModShift) > 0 && mouseCaptured) {  // Shift held at the press
            mouseCaptured = false;
            window->setMouseCaptured(false);
        } else if (!mouseCaptured && input.mousePressed[0] && inside) {
            mouseCaptured = true;
            window->setMouseCaptured(true);
        }
    }

    // The sky and the sea move on while the view animates: by the frame clock in a
    // frame-clocked run, else by the wall clock.
    const double now = seconds();
    if (animating) {
        const double wall = viewportState.skyClock >= 0.0 ? now - viewportState.skyClock : 0.0;
        viewportState.skyTime += frameClocked() ? (dt > 0.0f ? kPlayFrameStep : 0.0) : wall;
    }
    viewportState.skyClock = now;

    // While play runs the session plays the frame (the third-person view is the walking
    // player's; the lens stays the viewport's) and its sounds are heard from the view.
    Camera camera = frameCamera();
    if (playing) {
        session.mouseLook = mouseCaptured;
        session.frame(input, dt, camera);
    } else {
        audio.update();
    }

    // The viewport image, when it can have changed (every frame while the view animates);
    // otherwise the interface shows the last one (the renderer's final image).
    renderer.showGrid = showGrid && !playing;
    renderer.bloomStrength = bloom ? 0.05f : 0.0f;
    viewportState.renderedNow = viewportState.refresh.due(animating, viewportInputs(), renderer.capturesPending());
    if (viewportState.renderedNow) {
        const double renderStart = seconds();
        // A target that cannot be made is logged where it is made; the frame then draws
        // nothing until a size that works.
        (void)renderer.resize(std::max(16, static_cast<int>(viewportRect.w)), std::max(16, static_cast<int>(viewportRect.h)));
        Environment frameEnvironment = environment;
        frameEnvironment.time = playing ? static_cast<float>(scene.time) : static_cast<float>(viewportState.skyTime);
        // An orthographic view's eye stands far back: fog would veil the whole level.
        if (!showFog || camera.orthoHeight > 0.0f) frameEnvironment.fogDensity = 0.0f;
        drawLevel(camera, frameEnvironment, dt);
        uiRenderer.textureChanged(renderer.finalImage());
        ++viewportState.frames;
        viewportState.lastRenderMs = (seconds() - renderStart) * 1000.0;
    }

    // The interface, into the screen target (drawn at the end, where it changed).
    // Cleared to the interface's background colour: the same picture as a rectangle over the
    // whole window, without drawing (and blending) every pixel of it through the canvas.
    screenTarget.create(width, height);
    const Vec4 background = ui.theme.background;
    uiRenderer.begin(width, height);
    uiRenderer.clearTo({background.x, background.y, background.z, 1.0f});
    ui.caretClock = frameClocked() ? -1.0 : caretClock();
    ui.beginFrame(uiRenderer, input, dt);
    beginInterface();

    // The viewport and the right column are drawn before the drawer and the status bar, which
    // cover their lower part (an open drawer): clipped to what shows, their controls take no
    // clicks meant for them. Each panel is clipped to its own rectangle.
    frameState.layoutBoxes.clear();
    const float shownBottom = layout.shownBottom;
    recordLayout("viewport", {viewportRect.x, viewportRect.y, viewportRect.w, std::max(0.0f, shownBottom - viewportRect.y)});
    uiRenderer.pushClip({viewportRect.x, viewportRect.y, viewportRect.w, std::max(0.0f, shownBottom - viewportRect.y)});
    drawViewport(viewportRect);
    uiRenderer.popClip();
    if (layout.columnWidth > 0.0f) {
        const UiRect bar{viewportRect.x + viewportRect.w, viewportRect.y, kSeparatorWidth, viewportRect.h};
        const UiRect R{bar.x + kSeparatorWidth, viewportRect.y, layout.columnWidth, viewportRect.h};
        const auto shown = [shownBottom](const UiRect& r) {
            return UiRect{r.x, r.y, r.w, std::max(0.0f, std::min(r.y + r.h, shownBottom) - r.y)};
        };
        uiRenderer.pushClip({bar.x, R.y, bar.w + R.w, std::max(0.0f, shownBottom - R.y)});
        uiRenderer.rect(bar, ui.theme.separator, 0.0f);
        float barX = bar.x;
        if (ui.splitter(bar, true, barX, 0.45f * W, W - 260.0f)) rightPanelWidth = W - barX - kSeparatorWidth;
        if (layout.outliner.w > 0.0f) {
            recordLayout("outliner", shown(layout.outliner));
            uiRenderer.pushClip(layout.outliner);
            drawOutliner(layout.outliner);
            uiRenderer.popClip();
        }
        if (layout.outliner.w > 0.0f && layout.details.w > 0.0f) {
            // The bar below the outliner drags its height within [least, column - 160]; the
            // details panel keeps the rectangle computed before the drag.
            const UiRect split{R.x, layout.outliner.y + layout.outliner.h, R.w, kSeparatorWidth};
            uiRenderer.rect(split, ui.theme.separator, 0.0f);
            float top = layout.outliner.h;
            if (ui.splitter(split, false, top, kOutlinerLeastHeight, R.h - 160.0f)) outlinerHeight = top;
        }
        if (layout.details.w > 0.0f) {
            recordLayout("details", shown(layout.details));
            uiRenderer.pushClip(layout.details);
            drawDetails(layout.details);
            uiRenderer.popClip();
        }
        uiRenderer.popClip();
    }
    drawToolbar({0.0f, kMenuBarHeight, W, kToolbarHeight});
    drawMenuBar({0.0f, 0.0f, W, kMenuBarHeight});
    if (layout.drawer.h > 0.0f) {
        const UiRect& drawerRect = layout.drawer;
        recordLayout("drawer", drawerRect);
        uiRenderer.pushClip({0.0f, drawerRect.y - 1.0f, W, drawerRect.h + 1.0f});  // its top line
        if (drawer == DrawerTab::ContentBrowser) {
            drawContentBrowser(drawerRect);
        } else {
            drawOutputLog(drawerRect);
        }
        uiRenderer.popClip();
    }
    drawStatusBar({0.0f, H - kStatusBarHeight, W, kStatusBarHeight});
    drawMainMenu();
    packaging.drawPopup();
    packaging.drawLogLineMenu();
    drawPreferencesPanel();
    if (aboutOpen) drawAbout();
    if (leaving.pending.action != LeaveAction::None) drawUnsavedChanges();
    autosave.drawQuestion();
    drawReplaceImportQuestion();

    if (!draggedContent.empty()) {
        const Vec2 m = input.mouse;
        const float labelWidth = ui.regular.measure(draggedContent) + 40.0f;
        const UiRect box{m.x + 14.0f, m.y + 10.0f, labelWidth, 26.0f};
        uiRenderer.setLayer(1);
        uiRenderer.rect(box, rgb255(0, 112, 224), 4.0f);
        uiRenderer.icon(6, {box.x + 6.0f, box.y + 5.0f, 16.0f, 16.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
        uiRenderer.text(ui.regular, {box.x + 28.0f, box.y, box.w, 26.0f}, draggedContent, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
        uiRenderer.setLayer(0);
        if (!input.mouseDown[0]) {
            if (viewportTakesDrop(m)) {
                Vec3 o, d;
                viewportRay(viewportRect, m, o, d);
                placeAsset(draggedContent, dropPoint(o, d));
            }
            draggedContent.clear();
        }
    }

    handleShortcuts(input);
    history.endFrame();
    autosave.tick();

    ui.endFrame();
    screenTarget.bind();
    uiRenderer.end();
    // A frame drawn without one of its programs is never shown: the run ends with the reason.
    if (shaderFailure().empty()) window->present(screenTarget.framebuffer, width, height, uiRenderer.damage());
}

void Editor::handleShortcuts(const Input& input) {
    // A question is up, or was as the frame began: it takes its own keys (Enter, Escape),
    // and the key that answered it does nothing more.
    if (ui.modalOpen() || frameState.questionAtStart) return;
    // Every press of the frame in the order it came, each with the modifiers held at that
    // press: a chord tapped and let go inside one slow frame acts once, a key tapped twice
    // acts twice, and Delete then Ctrl+Z deletes the actor and brings it back. The rows are
    // tried in table order for each press. Keys typed into a text field are the field's
    // (Escape that ends the console line's editing leaves the selection and Play alone);
    // those pressed before a click gave a field the keyboard, or after Enter or Escape ended
    // its editing, are shortcuts.
    for (const KeyPress& press : input.framePresses()) {
        if (ui.keyForField(static_cast<size_t>(press.event))) continue;
        const Key key = press.key;
        const bool ctrl = (press.modifiers & kModCtrl) != 0;
        const bool alt = (press.modifiers & kModAlt) != 0;

        if (ctrl && key == Key::S) saveCurrentLevel();
        if (ctrl && key == Key::Z) undo();
        if (ctrl && key == Key::Y) redo();
        if (ctrl && key == Key::D) duplicateSelected();
        if (ctrl && key == Key::N) requestNewLevel();
        if (ctrl && key == Key::O) ui.openPopup("open-level");  // as the File menu promises
        if (ctrl && key == Key::R) setRealtime(!viewportState.realtime);      // as the viewport options show
        if (ctrl && key == Key::Space) {
            drawer = drawer == DrawerTab::ContentBrowser ? DrawerTab::Closed : DrawerTab::ContentBrowser;
        }

        // W, E and R drive the player during Play and fly the camera while looking.
        if (!ctrl && !cameraLooking && !session.walking()) {
            if (key == Key::W) gizmoMode = GizmoMode::Move;
            if (key == Key::E) gizmoMode = GizmoMode::Rotate;
            if (key == Key::R) gizmoMode = GizmoMode::Scale;
            if (key == Key::F) focusSelection();
            if (key == Key::G && !alt) showGrid = !showGrid;
        }

        if (key == Key::Delete && !playing && selected != kNoEntity) deleteSelected();
        // Up and Down step the selection through the Outliner's rows, as they show.
        if ((key == Key::Up || key == Key::Down) && !playing && !ctrl && !alt) selectOutlinerNeighbour(key == Key::Down ? 1 : -1);
        // Escape does one thing: stops play, else closes About or the popup that was open as
        // the frame began (a menu, a list; whichever closed it), else clears the selection.
        if (key == Key::Escape) {
            if (playing) {
                stopPlay();
            } else if (aboutOpen || frameState.popupAtStart) {
                aboutOpen = false;
                ui.closePopups();
                frameState.popupAtStart = false;  // a second Escape of the frame clears the selection
            } else {
                select(kNoEntity);
            }
        }
        // F5 and Alt+P toggle Play, Alt+S Simulate (each row on its own, as listed).
        const auto toggle = [this](bool simulate) {
            if (playing) {
                stopPlay();
            } else {
                startPlay(simulate);
            }
        };
        // Alt+G, Alt+J, Alt+H and Alt+K: the viewport's projection, as its menu shows.
        if (alt && !ctrl && !session.walking()) {
            if (key == Key::G) setProjection(ViewProjection::Perspective);
            if (key == Key::J) setProjection(ViewProjection::Top);
            if (key == Key::H) setProjection(ViewProjection::Front);
            if (key == Key::K) setProjection(ViewProjection::Side);
        }
        if (key == Key::F5) toggle(false);
        if (alt && key == Key::P) toggle(false);
        if (alt && key == Key::S) toggle(true);
    }
}

}  // namespace velko
