#include "gamesrc/effects/glare.h"

void glare_init() {}
void glare_render_all(bool) {}

void glare_delete(Glare *) {}
void glare_move(Glare *) {}
void glare_render(Glare *) {}
void glare_draw_at(const MuzzleFlash *) {}

int glare_type_by_name(const char *)
{
	return -1;
}

Glare *glare_create_on_object(int, int, int, bool)
{
	return nullptr;
}
