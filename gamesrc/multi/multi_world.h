#pragma once
// What a joining client is told before it plays: the players already in the
// game, then (once its level has loaded and it asks) the world state of the
// level in progress; the client's join state; and the two teams with their
// names, the choice of a new player's team, balancing and team changes, and
// the team-deathmatch scores.
#include <cstdint>

#include "ksdk/os/kstring.h"

class NetReader;
struct Entity;
struct NetAddress;
struct Player;

constexpr int MULTI_PACKET_PLAYERS = 6;
constexpr int MULTI_PACKET_STATE_INFO_REQ = 9;
constexpr int MULTI_PACKET_STATE_INFO_DONE = 10;
constexpr int MULTI_PACKET_CLIENT_IN_GAME = 11;
constexpr int MULTI_PACKET_RESPAWN_REQUEST = 14;
constexpr int MULTI_PACKET_TEAM_CHANGE = 23;
constexpr int MULTI_PACKET_ENTITY_CREATE = 44;
constexpr int MULTI_PLAYERS_PER_PACKET = 8;
constexpr int MULTI_JOIN_TIMEOUT_MS = 8000;
constexpr int MULTI_LEAVE_JOIN_TIMEOUT = 6;
constexpr int LEFT_GAME_LEVEL_DIFFERS = 5;
constexpr uint8_t MULTI_TEAM_NONE = 255;

// A client waits for the players list after its join was accepted; the
// list's end starts its game. A join that ends without it stops the wait.
void multi_expect_players_list(bool expect = true);
bool multi_players_list_expected();

// Server side of joining.
void multi_send_players(Player *player);
void multi_send_world_state(Player *player);
// Client side.
void multi_send_state_info_req();

// Teams. Each has a name ("Red Team" and "Blue Team" from multiplayer
// start-up); false for a team outside 0..1.
bool multi_team_name(String *out, int team);
bool multi_set_team_name(int team, const char *text);
void multi_send_team_change(Player *to, uint8_t id, uint8_t team);
void multi_change_local_team(uint8_t team);

// Team-deathmatch scores.
void multi_tdm_scores_reset();
void multi_tdm_red_score_add();
void multi_tdm_blue_score_add();
int multi_tdm_red_score();
int multi_tdm_blue_score();
// Only a client in a team-deathmatch game takes these.
void multi_tdm_set_red_score(int score);
void multi_tdm_set_blue_score(int score);

// A player's entity on the clients, and a client's request for one.
// Whether the server tells the clients of the entity and moves it on their
// screens: a player's body, or a bot (a being of the level that no player
// controls, which a client does not load from the level file).
bool multi_entity_is_replicated(const Entity *entity);
void multi_send_entity_create(Player *to, Entity *entity);
void multi_send_entity_create_all(Entity *entity);

// Handlers.
void multi_handle_players(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_state_info_req(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_state_info_done(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_client_in_game(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_team_change(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_entity_create(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_respawn_request(NetReader &in, const NetAddress &from, Player *sender);
