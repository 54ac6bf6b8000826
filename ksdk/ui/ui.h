#pragma once
// The interface toolkit. (Least form until the front end lands.)
#include <cstdint>

// Initialises the interface toolkit once.
void ui_init();

// The player's setting that shows decals on level faces (on by default); the face
// renderers leave decal polygons out when it is off.
extern uint8_t decals_enabled;
