#pragma once
// World events the clients cannot work out themselves: a nearby pickup's sound
// (sound_packet, 52), the two team totals (team_score, 53) and shattered glass
// (glass_kill, 54).
#include <cstdint>

#include "ksdk/math/vector.h"

struct Player;
class NetReader;
struct NetAddress;

constexpr int MULTI_PACKET_SOUND = 52;
constexpr int MULTI_PACKET_TEAM_SCORE = 53;
constexpr int MULTI_PACKET_GLASS_KILL = 54;
// Sound indices a sound_packet may name.
constexpr int MULTI_SOUND_INDEX_LIMIT = 2600;

// (multi_send_team_score, the server's team_score to one player or to every
// player in the game, is declared in multi.h.)
// Server: glass_kill to every player in the game; at_point 1 for glass broken
// at a point (direction zero), 0 for glass broken along the direction.
void multi_send_glass_kill(int room_uid, const Vector3 &pos, const Vector3 &direction, uint8_t at_point);

void multi_handle_sound(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_team_score(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_glass_kill(NetReader &in, const NetAddress &from, Player *sender);
