#pragma once
// Weapon trails. (Least form until weapon effects land: there are no trails
// yet; only the trail bitmap is loaded.)

// Loads the beam-trail bitmap (called by weapon_init).
void trail_init_bitmap();
// The loaded bitmap, -1 before trail_init_bitmap.
int trail_bitmap();
void trail_level_reset();
void trail_process_all();
void trail_render_all();
