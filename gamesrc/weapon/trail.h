#pragma once
// Weapon trails. (Least form until weapons land: there are no trails.)

void trail_level_reset();
void trail_process_all();
void trail_render_all();
