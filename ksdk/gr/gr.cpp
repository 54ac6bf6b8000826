#include "ksdk/gr/gr.h"

#include "ksdk/os/cmdline.h"

int gr_api_mode = 0;

CmdlineOption cmdline_voodoo("-voodoo", nullptr, false);
CmdlineOption cmdline_voodoo3("-voodoo3", nullptr, false);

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

void gr_bitmap(int, int, int, GrMode)
{
}

void gr_page_in_bitmap(int)
{
}
