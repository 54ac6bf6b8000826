#pragma once
// Capture the flag: the two flags and bases, who carries what, the capture
// counts, the return timers and the five reliable flag packets (31..35). The
// server decides on item touches; clients follow the packets.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Item;
struct Player;
struct Room;
class NetReader;
struct NetAddress;

constexpr int MULTI_PACKET_CTF_FLAG_PICKED_UP = 31;
constexpr int MULTI_PACKET_CTF_FLAG_CAPTURED = 32;
constexpr int MULTI_PACKET_CTF_FLAG_UPDATE = 33;
constexpr int MULTI_PACKET_CTF_FLAG_RETURNED = 34;
constexpr int MULTI_PACKET_CTF_FLAG_DROPPED = 35;

// A dropped flag goes home by itself after this long (server).
constexpr int MULTI_CTF_RETURN_MS = 25000;
// After a flag went home no touch of a flag or base counts for this long.
constexpr int MULTI_CTF_PAUSE_MS = 500;
// The flag item's "at home" bit (set on creation: a flag starts at home).
constexpr uint32_t MULTI_CTF_AT_HOME = 0x200;

// Sounds of flag events.
constexpr int MULTI_SOUND_CAPTURE = 63;
constexpr int MULTI_SOUND_FLAG_TAKEN = 64;
constexpr int MULTI_SOUND_FLAG_HOME = 65;
constexpr int MULTI_SOUND_FLAG_RETURNED = 66;
constexpr int MULTI_SOUND_FLAG_ALARM = 79;

void multi_ctf_set_red_carrier(Player *player);
void multi_ctf_set_blue_carrier(Player *player);
void multi_ctf_return_flag(bool red, bool with_sound);
bool multi_ctf_red_flag_home();
bool multi_ctf_blue_flag_home();
Vector3 multi_ctf_red_home_pos();
Matrix3 multi_ctf_red_home_orient();
Vector3 multi_ctf_blue_home_pos();
Matrix3 multi_ctf_blue_home_orient();
int multi_ctf_red_captures();
int multi_ctf_blue_captures();
// On a client in a capture-the-flag game: the counts the server sent.
void multi_ctf_set_red_captures(int count);
void multi_ctf_set_blue_captures(int count);
// The blue flag item (null when not registered).
Item *multi_ctf_blue_flag();
bool multi_ctf_flags_registered();
// ctf_flag_update to that player, or to everyone (null).
void multi_ctf_send_flag_update(Player *player);

// The handlers.
void multi_handle_ctf_flag_picked_up(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_ctf_flag_captured(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_ctf_flag_update(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_ctf_flag_returned(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_ctf_flag_dropped(NetReader &in, const NetAddress &from, Player *sender);

// Plays a sound of the multiplayer game (2D, or at the position), reported
// through gameplay_trace as "multi_sound" with its number.
void multi_play_sound(int sound);
void multi_play_sound_at(int sound, const Vector3 &pos);
