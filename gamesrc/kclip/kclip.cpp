#include "gamesrc/kclip/kclip.h"

void kclip_init() {}
void kclip_level_reset() {}
void kclip_page_in_splashes() {}
void kclip_process_all() {}
void kclip_preload_kfx(int) {}
void kclip_page_in(int) {}

float kclip_get_damage(int)
{
	return 0.0f;
}

void kclip_play(int, Room *, const Vector3 *, const Vector3 *, float, int, const Matrix3 *, bool) {}

int kclip_find(const char *)
{
	return -1;
}

void kclip_level_clear() {}

void kclip_render_room(Room *, bool) {}
