#pragma once
// Multiplayer. (Least form until multiplayer lands.)
#include <cstdint>

class CmdlineOption;

// -lanonly: list only servers on the local network; -trackerip <address>: the
// game tracker to use.
extern CmdlineOption cmdline_lanonly;
extern CmdlineOption cmdline_trackerip;

void psnet_init(uint16_t port);
uint16_t psnet_port();
void multi_log_open();
void multi_log_close();
void multi_stop();
void multi_shutdown();

void menu_multi_enter(int prev_state);
void menu_multi_leave(int next_state, bool unwinding);
bool menu_multi_slide_in_done();
bool menu_multi_slide_out_done();
void menu_multi_frame(bool background);

void menu_join_enter();
void menu_join_leave();
bool menu_join_slide_in_done();
bool menu_join_slide_out_done();
void menu_join_frame(bool background);

void menu_create_enter();
void menu_create_leave(bool unwinding);
bool menu_create_slide_in_done();
bool menu_create_slide_out_done();
void menu_create_frame(bool background);

void multi_splitscreen_enter();
void multi_splitscreen_game_enter();
void multi_splitscreen_game_leave();
void multi_splitscreen_frame(bool background);

void multi_join_enter();
void multi_join_frame(int state, bool background);
void multi_levelend_enter();
void multi_levelend_frame(int state, bool background);
