#include "gamesrc/entity/corpse.h"

void corpse_init() {}
void corpse_level_reset() {}
void corpse_mark_unseen() {}
