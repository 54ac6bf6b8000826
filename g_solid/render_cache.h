#pragma once
// The arena in which the room renderer caches room face batches.

void render_room_cache_init(int arena_bytes);
int render_room_cache_size();
