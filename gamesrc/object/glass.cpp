#include "gamesrc/object/glass.h"

#include "gamesrc/multi/multi_entity.h"

void glass_init() {}
void glass_level_init() {}
void glass_update_shards() {}
void glass_remove_broken_rooms() {}

// The network's table of glass rooms is the multiplayer game's.
void glass_multi_table_build(GSolid *solid, bool server)
{
	multi_glass_table_build(solid, server);
}

void glass_render_room_shards(Room *) {}

void glass_remove_shards_near(const Vector3 &, float) {}

void glass_shatter_face_dir(Room *, const Vector3 &, const Vector3 &, int) {}
void glass_shatter_radius(const Vector3 *, const Vector3 *, const Vector3 *, float, float) {}
