#include "g_solid/lightmap.h"

void lightmap_set_options(bool, bool) {}
void lightmap_relight_timed(GSolid *, LightmapSurface *) {}
