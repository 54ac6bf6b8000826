#include "gamesrc/effects/impact.h"

void impact_fx_update() {}
