#include "gamesrc/delvex/delvex_debris.h"

#include "g_solid/gsolid.h"

void delvex_pieces_init() {}
bool delvex_piece_add(GSolid *, const Vector3 &)
{
	return false;
}
void delvex_piece_measure(DelvexPieceNode *) {}
void delvex_process_pieces() {}
int delvex_pieces_waiting()
{
	return 0;
}
void delvex_debris_level_init() {}
void delvex_debris_create(const Vector3 &, float, const Vector3 &, int, Room *) {}
int delvex_debris_estimate_count(const Vector3 &, float, Room *)
{
	return 0;
}
void delvex_debris_do_frame() {}
void delvex_debris_render_room(Room *) {}
void delvex_debris_fade_near(const Vector3 &, float) {}
DelvexDebrisChunk *delvex_debris_first()
{
	return nullptr;
}
int delvex_debris_active_count()
{
	return 0;
}
int delvex_debris_impact_count()
{
	return 0;
}
