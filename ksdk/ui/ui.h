#pragma once
// The interface toolkit's start-up call (the toolkit itself is in ui_system.h,
// ui_window.h, ui_gadgets.h and ui_listbox.h) and the player's display switches.
#include <cstdint>

// Initialises the interface toolkit once.
void ui_init();

// The player's setting that shows decals on level faces (on by default); the face
// renderers leave decal polygons out when it is off.
extern uint8_t decals_enabled;
// The player's display options, set by the options screens and kept in
// "players.cfg": blob shadows under characters (on by default), and the finest
// mesh detail level drawn (0 finest).
extern uint8_t shadows_enabled;
extern int mesh_detail_option;
