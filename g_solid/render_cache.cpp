#include "g_solid/render_cache.h"

namespace {
int arena_size = 0;
}

void render_room_cache_init(int arena_bytes)
{
	arena_size = arena_bytes;
}

int render_room_cache_size()
{
	return arena_size;
}

int render_build_room_batches(GSolid *, Room *)
{
	return -1;
}

void render_flush_room_cache() {}
