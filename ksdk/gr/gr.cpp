#include "ksdk/gr/gr.h"

int gr_api_mode = 0;

void gr_init(int, int, int, int api, int, OsWindow *, int, int)
{
	gr_api_mode = api;
}

void gr_close()
{
}

void gr_reset_clip()
{
}
