#include "gamesrc/multi/multi.h"

#include "ksdk/os/cmdline.h"

CmdlineOption cmdline_lanonly("-lanonly", nullptr, false);
CmdlineOption cmdline_trackerip("-trackerip", nullptr, true);

namespace {
uint16_t game_port = 0;
}

void psnet_init(uint16_t port) { game_port = port; }
uint16_t psnet_port() { return game_port; }
void multi_log_open() {}
void multi_log_close() {}
void multi_stop() {}
void multi_shutdown() {}

void menu_multi_enter(int) {}
void menu_multi_leave(int, bool) {}
bool menu_multi_slide_in_done() { return true; }
bool menu_multi_slide_out_done() { return true; }
void menu_multi_frame(bool) {}

void menu_join_enter() {}
void menu_join_leave() {}
bool menu_join_slide_in_done() { return true; }
bool menu_join_slide_out_done() { return true; }
void menu_join_frame(bool) {}

void menu_create_enter() {}
void menu_create_leave(bool) {}
bool menu_create_slide_in_done() { return true; }
bool menu_create_slide_out_done() { return true; }
void menu_create_frame(bool) {}

void multi_splitscreen_enter() {}
void multi_splitscreen_game_enter() {}
void multi_splitscreen_game_leave() {}
void multi_splitscreen_frame(bool) {}

void multi_join_enter() {}
void multi_join_frame(int, bool) {}
void multi_levelend_enter() {}
void multi_levelend_frame(int, bool) {}
