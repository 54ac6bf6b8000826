#include "gamesrc/weapon/trail.h"

void trail_level_reset() {}
void trail_process_all() {}
void trail_render_all() {}
