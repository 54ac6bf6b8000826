#include "gamesrc/player/disguise.h"

void disguise_init() {}
void disguise_level_init() {}
void alarm_update() {}
void alarm_extend() {}
