#pragma once
// The interface toolkit: stroke fonts, the signed-distance draw list with its vector icons,
// the offscreen frame target and the immediate-mode context with its widgets, panels, popups
// and menus. Include this one header.
//
// A frame of the interface, drawn and presented where it changed (ui.damageTracking on):
//
//     target.create(w, h);
//     ui.begin(w, h);
//     ui.clearTo(ctx.theme.background);
//     ctx.beginFrame(ui, window->input, dt);
//     ... panels, widgets, popups ...
//     ctx.endFrame();
//     target.bind();
//     ui.end();
//     window->present(target.framebuffer, w, h, ui.damage());

#include "engine/ui/font.h"
#include "engine/ui/frame_target.h"
#include "engine/ui/ui_context.h"
#include "engine/ui/ui_damage.h"
#include "engine/ui/ui_renderer.h"
