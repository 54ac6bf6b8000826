#include "gamesrc/entity/footstep.h"

void footstep_update(Entity *) {}
