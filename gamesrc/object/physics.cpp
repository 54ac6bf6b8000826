#include "gamesrc/object/physics.h"

void physics_set_gravity(float) {}
void physics_step_entity(Entity *) {}
