#pragma once
// Graphics front end. (Least form until the graphics land.)

#include "ksdk/gr/grmode.h"

struct OsWindow;
class CmdlineOption;

constexpr int GR_API_DIRECT3D = 102;
constexpr int GR_API_NONE = 104;
constexpr int GR_WINDOW_FULLSCREEN = 201;

extern int gr_api_mode;
// -voodoo and -voodoo3: the device's 3dfx card paths (no argument).
extern CmdlineOption cmdline_voodoo;
extern CmdlineOption cmdline_voodoo3;

void gr_init(int width, int height, int bit_depth, int api, int window_mode, OsWindow *window,
	     int video_card, int backbuffer_format);
void gr_close();
void gr_reset_clip();
// Draws a bitmap at (x, y) of the current clip rectangle.
void gr_bitmap(int handle, int x, int y, GrMode mode);
// Builds a bitmap's texture now rather than at its first draw.
void gr_page_in_bitmap(int handle);
