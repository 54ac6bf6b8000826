#pragma once
// Chat: one line to everybody (mode 0) or to the sender's team (mode 1), typed
// in the entry line or given to the console words say and team_say, shown at
// once, sent as chat_line (12) and relayed by the server.
// (multi_chat_begin, _is_active and _key_callback are declared in multi.h.)
struct Player;
class NetReader;
struct NetAddress;

constexpr int MULTI_PACKET_CHAT_LINE = 12;
// The sender id of a dedicated server's own lines.
constexpr int MULTI_CHAT_SERVER_ID = 255;
// One line per sender per this many milliseconds.
constexpr int MULTI_CHAT_PACE_MS = 500;
constexpr int MULTI_CHAT_MAX = 255;
constexpr int MULTI_SOUND_CHAT = 4;

// Sends unless the last line went less than 500 ms ago (then the notice).
void multi_chat_send_paced(const char *text, int mode);
// Shows and sends at once.
void multi_chat_send(const char *text, int mode);
// Puts one player's line into the message list.
void multi_chat_show(const Player *player, const char *text, int mode);
// The entry line (while open).
void multi_chat_draw();
// Forgets the pacing (a new game).
void multi_chat_reset();
void multi_handle_chat_line(NetReader &in, const NetAddress &from, Player *sender);
