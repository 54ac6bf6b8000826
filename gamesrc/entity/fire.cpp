#include "gamesrc/entity/fire.h"

void fire_init() {}
void fire_level_reset() {}
void fire_frame() {}
