#include "platform/plat_msgbox.h"

#include "platform/plat_sdl.h"
#include <cstdio>

#include "platform/plat_signal.h"
#include "platform/plat_window.h"

void plat_message_box(const char *caption, const char *text)
{
	fprintf(stderr, "%s\n%s\n", caption, text);
	fflush(stderr);
	if (!plat_display_available() || plat_display_lost() || !plat_sdl_load(nullptr))
		return;
	if (!plat_signal_box_begin())
		return;
	// The text is on standard error already; a box that cannot show (an X
	// server without fonts it can draw it with) is said there too.
	if (sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0)
		fprintf(stderr, "The message box could not be shown: %s\n", sdl().SDL_GetError());
	plat_signal_box_end();
}
