#include "gamesrc/effects/impact.h"

void impact_fx_update() {}

void impact_fx_clear_all() {}
