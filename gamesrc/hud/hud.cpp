#include "gamesrc/hud/hud.h"

#include <cstdio>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"

void hud_init() {}
void hud_level_init() {}
void hud_level_shutdown() {}
void hud_draw_reticle(Player *) {}
void hud_render(Player *) {}
void hud_player_update(Player *) {}
void hud_msg_add(const char *, const Color *, int, int) {}

int hud_load_bitmap_0(const char *name)
{
	if (!name || !name[0])
		return -1;
	const char *dot = strrchr(name, '.');
	const int stem = dot ? (int)(dot - name) : (int)strlen(name);
	char file[256];
	if (snprintf(file, sizeof file, "%.*s_0%s", stem, name, dot ? dot : "") >= (int)sizeof file)
		return -1;
	return bm_load(file);
}

void hud_use_indicator_set_timeout(int, int) {}
void hud_use_indicator_remove(int) {}
