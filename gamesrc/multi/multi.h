#pragma once
// Multiplayer. (Least form until multiplayer lands.)
#include <cstdint>

class CmdlineOption;

// -lanonly: list only servers on the local network; -trackerip <address>: the
// game tracker to use.
extern CmdlineOption cmdline_lanonly;
extern CmdlineOption cmdline_trackerip;

// Opens the one non-blocking broadcast UDP socket on the port.
void psnet_init(uint16_t port);
uint16_t psnet_port();
// Takes every waiting datagram without blocking and queues it by channel.
void psnet_receive_all();

// Opens the multiplayer log and writes its header line; writes the closing line and closes it.
void multi_log_open();
void multi_log_close();
// Reads "pc_multi.tbl" and sets the multiplayer defaults.
void multi_init();
// Leaves or stops a running multiplayer game; nothing when none runs.
void multi_stop();
// Frees the multiplayer lists (at exit).
void multi_shutdown();
// Starts this machine as a dedicated server from "dedicated_server.txt".
void multi_dedicated_start();

// The multiplayer frame and the file-transfer pump.
void multi_do_frame();
void xfer_do_frame();
void multi_interpolate_all();
void multi_history_advance_all();

// True while the chat entry line is open (only in a multiplayer game).
bool multi_chat_is_active();
// Edits, cancels or sends the chat line.
void multi_chat_key_callback(int key);

// A client's flag, set when no object update came from its server for 450 ms.
bool multi_server_updates_stalled();
// The local player's limbo bit (set while its server loads a new level).
bool multi_local_player_in_limbo();

// Multiplayer level set-up.
void multi_level_init();
void multi_respawn_level_init();
void multi_level_started();
void multi_splitscreen_level_start();
// True when the level suits the game type.
bool multi_level_matches_game_type(const char *level_filename, int game_type);
// -1 when the level file is missing, 1 when its checksum differs, 0 when equal.
int multi_file_checksum_mismatch(const char *level_filename, uint32_t checksum);
// The server starts a level change.
void multi_server_change_level(const char *level_filename);
// A client tells the server that it is in the game.
void multi_send_client_in_game();
// A client leaves the game.
void multi_client_leave(int player_id, int reason);
// Empties the server name.
void multi_clear_server_name();

// The network statistics, the lag icon, and the chat line with messages, power-up
// icons and the limbo message.
void multi_draw_bandwidth();
void multi_hud_draw_status_icon();
void multi_hud_render_extra();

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
