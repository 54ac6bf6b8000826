#include "gamesrc/gameplay/gameplay_render.h"

void gameplay_prerender() {}
void game_render(Player *, int) {}
void gameplay_stop_underwater_loop() {}
