#pragma once
// When the editor's viewport renders. Realtime, it renders every frame. Otherwise only when
// its picture can change: when what the picture is made of (the frame's viewport inputs, one
// digest: camera, level, selection, settings, size, view mode and switches) differs from what
// the last rendered frame was made of; for kHistorySettleFrames frames after such a change, while
// the temporal history (anti-aliasing, exposure) converges on the new picture; and while the
// renderer has captures pending. Between those frames the interface shows the last image.
//
//     if (refresh.due(realtime, viewportInputs(), renderer.capturesPending())) render();

#include "engine/render/settings.h"

#include <cstdint>

namespace velko {

class ViewportRefresh {
public:
    // Frames rendered after a change, for the temporal history to converge
    // (kHistorySettleFrames; exposure adapts at 1.5 a second over frames that take a tenth of a
    // second or more on a software renderer). This refresh's count: tests take fewer.
    int settleFrames = kHistorySettleFrames;

    // Whether this frame renders. `inputs` is the digest of the frame's viewport inputs;
    // `capturesPending` what the renderer says of the frame it rendered last.
    bool due(bool realtime, uint64_t inputs, bool capturesPending);
    // The next frame renders (and settles), whatever its inputs: for a change they do not
    // hold (the shaders reloaded).
    void invalidate() { mKnown = false; }
    // Whether the next frame would render with the same inputs (still settling, or captures
    // pending): a caller that waits for the user must not wait yet.
    bool settling(bool capturesPending) const { return !mKnown || mSettle > 0 || capturesPending; }

private:
    bool mKnown = false;   // mInputs holds a rendered frame's inputs
    uint64_t mInputs = 0;
    int mSettle = 0;       // frames still to render for the history to converge
};

// The frame time dynamic resolution holds in the viewport unless --target-ms says another,
// milliseconds.
inline constexpr float kViewportFrameTargetMs = 40.0f;

// The viewport's picture over time: the Realtime switch, when the picture renders, how many
// it rendered, the clock the sky and the sea move by, and the resolution it is drawn at.
struct ViewportState {
    bool realtime = true;      // the viewport renders every frame (Ctrl+R)
    // Viewport options, not part of the level: the share of the viewport's size the scene is
    // drawn at while dynamic resolution is off (25-100), and dynamic resolution, which moves
    // that share from frame to frame to hold kViewportFrameTargetMs.
    float screenPercentage = 100.0f;
    bool dynamicResolution = true;
    float frameTargetMs = kViewportFrameTargetMs;  // what dynamic resolution holds, ms (--target-ms,
                                                   // the preferences panel)
    ViewportRefresh refresh;   // when a viewport that is not realtime renders
    uint64_t frames = 0;       // viewport images rendered
    double lastRenderMs = -1.0;  // wall time the last one took to render, ms; -1 none yet
    bool renderedNow = false;    // this frame rendered one (else the viewport is idle)
    double skyTime = 0.0;      // seconds the sky and the sea have moved on
    double skyClock = -1.0;    // engine clock at the last frame; -1 before the first
};

}  // namespace velko
