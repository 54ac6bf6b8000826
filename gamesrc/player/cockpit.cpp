#include "gamesrc/player/cockpit.h"

void cockpit_render(Player *) {}
