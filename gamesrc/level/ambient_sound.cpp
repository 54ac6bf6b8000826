#include "gamesrc/level/ambient_sound.h"

void ambient_sound_init() {}
void ambient_sound_clear() {}
void ambient_sound_start_all() {}

void ambient_sound_free_all() {}
