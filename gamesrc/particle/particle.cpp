#include "gamesrc/particle/particle.h"

void particle_init() {}
void particle_move_all(float) {}

void particle_level_init(GSolid *) {}
void particle_level_clear() {}

void particle_render_room(Room *, bool) {}
