#pragma once
// The interface toolkit: stroke fonts, the signed-distance draw list with its vector icons,
// the offscreen frame target and the immediate-mode context with its widgets, panels, popups
// and menus. Include this one header.
//
// A frame of the interface:
//
//     target.create(w, h);  target.bind();
//     ui.begin(w, h);
//     ctx.beginFrame(ui, window->input, dt);
//     ... panels, widgets, popups ...
//     ctx.endFrame();
//     ui.end();
//     target.blitToWindow();

#include "engine/ui/font.h"
#include "engine/ui/frame_target.h"
#include "engine/ui/ui_context.h"
#include "engine/ui/ui_renderer.h"
