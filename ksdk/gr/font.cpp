#include "ksdk/gr/font.h"

int font_load_default(const char *)
{
	return -1;
}

int font_set_default(const char *)
{
	return -1;
}

void font_free_all()
{
}

void font_release_bitmaps()
{
}
