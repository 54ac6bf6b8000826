#include "gamesrc/gamewide/gamewide.h"

#include "gamesrc/bc/game_main.h"
#include "ksdk/gr/gr.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"

namespace {
bool paused = false;
bool pause_forced = false;
} // namespace

void game_multi_frame() {}
void game_write_screenshot() {}
// (The mouse cursor is drawn here once the cursor drawing lands.)
void game_flip()
{
	if (game_settings.dedicated)
		return;
	gr_flip();
}
void game_darken_screen(float) {}
uint32_t game_file_checksum(const char *) { return 0; }

void game_input_pump(void (*key_callback)(int key))
{
	mouse_update();
	if (console_is_open())
		return;
	for (;;) {
		int k = key_inkey();
		if (key_callback)
			key_callback(k);
		if (k == 0)
			break;
		if (k == CONSOLE_KEY)
			console_open();
	}
}

void game_pause(bool forced)
{
	if (paused || multi_is_active())
		return;
	paused = true;
	pause_forced = forced;
}

void game_unpause(bool forced)
{
	if (!paused || (pause_forced && !forced))
		return;
	paused = false;
	pause_forced = false;
}

bool game_is_paused()
{
	return paused;
}

const char *game_newest_save_name()
{
	return "";
}

Vector3 vec_plus_scalar(const Vector3 &v, float s)
{
	return {v.x + s, v.y + s, v.z + s};
}

Vector3 vec_minus_scalar(const Vector3 &v, float s)
{
	return {v.x - s, v.y - s, v.z - s};
}
