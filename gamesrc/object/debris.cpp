#include "gamesrc/object/debris.h"

void debris_init() {}
void debris_level_reset() {}
