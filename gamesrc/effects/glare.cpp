#include "gamesrc/effects/glare.h"

void glare_init() {}
void glare_render_all(bool) {}
