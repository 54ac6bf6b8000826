#include "gamesrc/hud/hud.h"

void hud_init() {}
void hud_level_init() {}
void hud_level_shutdown() {}
void hud_draw_reticle(Player *) {}
void hud_render(Player *) {}
void hud_msg_add(const char *, const Color *, int, int) {}
