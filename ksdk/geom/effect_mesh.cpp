#include "ksdk/geom/effect_mesh.h"

void effect_particles_reset() {}
