#include "g_solid/texanim.h"

void texanim_do_frame(GSolid *, float) {}
void warptex_init() {}

WarpTexture *warptex_find(int)
{
	return nullptr;
}

void warptex_update_used() {}
void warptex_free_all() {}
