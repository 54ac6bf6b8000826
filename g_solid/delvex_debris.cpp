/*
 * Both hooks have empty bodies, so calling them changes nothing.
 */
#include "g_solid/delvex_debris.h"

void delvex_debris_level_init() {}
void delvex_debris_do_frame() {}
