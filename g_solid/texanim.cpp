#include "g_solid/texanim.h"

void texanim_do_frame(GSolid *, float) {}
void warptex_init() {}

WarpTexture *warptex_find(int)
{
	return nullptr;
}

void warptex_update_used() {}
void warptex_free_all() {}

int warptex_create(int, int, int, int)
{
	return -1;
}

void warptex_get_size(int, int *width, int *height)
{
	*width = *height = 0;
}

int warptex_get_bitmap(int)
{
	return -1;
}
