#include "gamesrc/effects/explosion.h"

void explosion_table_load() {}
void explosion_level_init() {}
void explosion_process_all() {}

void explosion_clear_all() {}
