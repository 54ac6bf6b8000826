#include "gamesrc/gamewide/gamewide.h"

void game_multi_frame() {}
void game_write_screenshot() {}
void game_flip() {}
void game_darken_screen(float) {}
uint32_t game_file_checksum(const char *) { return 0; }
