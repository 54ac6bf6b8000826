#include "gamesrc/object/mover.h"


void mover_init() {}
void mover_level_reset() {}
void mover_level_start() {}
void mover_delete(Mover *) {}
void mover_brush_delete(MoverBrush *) {}
void mover_move(Mover *) {}
void mover_post_move(Mover *) {}
void mover_clear_members_touched(Mover *) {}
void mover_move_members(int) {}
void mover_render(Mover *) {}
void mover_brush_render(MoverBrush *) {}

LightReceiver **mover_brush_receivers()
{
	static LightReceiver *head = nullptr;
	return &head;
}
