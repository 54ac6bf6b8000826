#include "gamesrc/weapon/trail.h"

#include "ksdk/bmpman/bmpman.h"

namespace {
int bitmap = -1;
int added = 0;
}

void trail_init_bitmap()
{
	bitmap = bm_load("railrifle1TrailAlpha.tga");
}

int trail_bitmap()
{
	return bitmap;
}

void trail_add(int, const Vector3 &, const Vector3 &, float)
{
	added++;
}

int trail_count_added()
{
	return added;
}

void trail_level_reset()
{
	added = 0;
}
void trail_process_all() {}
void trail_render_all() {}
