#include "g_solid/render.h"

RenderDebugFlags render_debug_flags;
int render_faces_drawn = 0;
SkyRoomState sky_room_state;

void render_level(GSolid *, Room *, int, const Matrix3 *) {}
void render_set_room_clip(const Room *) {}

bool render_object_add(intptr_t thing, const Vector3 *, const Vector3 *, float, void (*draw)(intptr_t), bool)
{
	if (draw)
		draw(thing);
	return true;
}
