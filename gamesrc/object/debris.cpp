#include "gamesrc/object/debris.h"

#include "g_solid/gsolid.h"
#include "gamesrc/gameplay/gameplay.h"

void debris_init() {}
void debris_level_reset() {}

void debris_delete(Debris *) {}
void debris_move(Debris *) {}
void debris_render(Debris *) {}
int debris_on_collide(Debris *)
{
	// A piece always bounces (a liquid contact lets it sink).
	return 2;
}
void debris_frame(Debris *) {}

Debris *debris_create_from_solid(int, GSolid *solid, const DebrisCreateInfo &)
{
	if (solid)
		gsolid_delete(solid, 1);
	return nullptr;
}

Debris *debris_create(int, const char *mesh_file, float, const DebrisCreateInfo &, int, float)
{
	gameplay_trace("debris_create", mesh_file);
	return nullptr;
}

void debris_spawn_set(Object *, const char *mesh_file, int, int, float, const char *)
{
	gameplay_trace("debris_spawn_set", mesh_file);
}
