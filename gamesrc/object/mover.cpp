#include "gamesrc/object/mover.h"

void mover_init() {}
void mover_level_reset() {}
void mover_level_start() {}
