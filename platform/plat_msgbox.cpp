#include "platform/plat_msgbox.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool display_available()
{
	const char *drv = getenv("SDL_VIDEODRIVER");
	if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0))
		return false;
	return getenv("DISPLAY") != nullptr || getenv("WAYLAND_DISPLAY") != nullptr;
}
} // namespace

void plat_message_box(const char *caption, const char *text)
{
	fprintf(stderr, "%s\n%s\n", caption, text);
	fflush(stderr);
	if (display_available())
		SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}
