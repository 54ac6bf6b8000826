#include "gamesrc/entity/corpse.h"

void corpse_init() {}
void corpse_level_reset() {}
void corpse_mark_unseen() {}

void corpse_delete(Corpse *) {}
void corpse_frame(Corpse *) {}
void corpse_render(Corpse *) {}
int corpse_on_collide(Corpse *)
{
	return 0;
}
