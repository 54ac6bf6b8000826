#include "gamesrc/particle/particle.h"

void particle_init() {}
void particle_move_all(float) {}
