#include "gamesrc/effects/glowball.h"

void glowball_init() {}
void glowball_render() {}
