#include "gamesrc/player/cockpit.h"

void cockpit_render(Player *) {}

void cockpit_level_clear() {}
void cockpit_process(Player *) {}
