#include "gamesrc/weapon/trail.h"

#include "ksdk/bmpman/bmpman.h"

namespace {
int bitmap = -1;
}

void trail_init_bitmap()
{
	bitmap = bm_load("railrifle1TrailAlpha.tga");
}

int trail_bitmap()
{
	return bitmap;
}

void trail_level_reset() {}
void trail_process_all() {}
void trail_render_all() {}
