// The players list and the world state of a level in progress for a joining
// client, its join state, the teams and the team-deathmatch scores.
#include "gamesrc/multi/multi_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

namespace {

// Passed to nw_SetResendFloor by the server when it sends the world state and by the client when
// that state is complete.
constexpr int RESEND_FLOOR_MS = 333;
// A players list that would make more players than a game holds is dropped.
constexpr int MAX_PLAYERS_IN_ALL = 32;

// True while a players list may arrive. multi_handle_players refuses a list when this is off and
// clears it after the last packet.
bool players_expected = false;
// Index 0 is the red team, 1 the blue.
String team_names[2];

// The list is a ring, so the walk ends on coming back to its head; an empty list gives 0.
int players_in_list()
{
	int n = 0;
	if (Player *p = player_list) {
		do {
			n++;
			p = p->next;
		} while (p != player_list);
	}
	return n;
}

void team_line(Player *p, int team)
{
	char line[300];
	if (team == 1)
		snprintf(line, sizeof line, "%s%s", p->name.c_str(), multi_text(705, " switched to the Blue team"));
	else
		snprintf(line, sizeof line, "%s%s", p->name.c_str(), multi_text(706, " switched to the Red team"));
	multi_hud_add_message(line, team == 1 ? 3 : 2);
}

// Keeps p->team and the NETPLAYER_FLAG_TEAM_1 bit in step, because multi_send_players sends both
// to joining clients.
void set_team(Player *p, uint8_t team)
{
	// A carrier that changes sides lets the flag fall where it stands.
	if (p->team != team)
		multi_ctf_drop_flags(p);
	p->team = team;
	if (p->net) {
		if (team == 1)
			p->net->flags |= NETPLAYER_FLAG_TEAM_1;
		else
			p->net->flags &= ~NETPLAYER_FLAG_TEAM_1;
	}
}

// The packet has no body, and multi_handle_state_info_done refuses one that has.
void send_state_info_done(Player *player)
{
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_STATE_INFO_DONE);
	multi_send_reliable(player, packet, out.finish(), false);
}

} // namespace

// ---- the players list ----

void multi_expect_players_list(bool expect)
{
	players_expected = expect;
}

bool multi_players_list_expected()
{
	return players_expected;
}

// Each entry starts with a 0 byte; in its place a 1 closes a packet with more to follow and a 2
// closes the whole list. The receiving player and players without net data are left out.
void multi_send_players(Player *player)
{
	if (!player || !player->net)
		return;
	std::vector<Player *> others;
	for (Player *p : player_list_snapshot())
		if (p != player && p->net)
			others.push_back(p);
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_PLAYERS);
	int in_packet = 0;
	bool last_carried_end = false;
	for (size_t i = 0; i < others.size(); i++) {
		const Player *p = others[i];
		out.u8(0);
		out.u8(p->net->id);
		out.u32(p->net->flags);
		// Clients talk only to the server: no client learns another's address.
		out.u32(0);
		out.u16(0);
		out.text(p->name.c_str());
		out.u8(p->team);
		last_carried_end = false;
		if (++in_packet == MULTI_PLAYERS_PER_PACKET) {
			// When the last player also fills the packet, the 2 goes here and no further packet is
			// sent. With one player more, this packet gets a 1 and the next carries that player
			// and the 2.
			const bool end = i + 1 == others.size();
			out.u8(end ? 2 : 1);
			multi_send_reliable(player, packet, out.finish(), false);
			out = NetWriter(packet, (int)sizeof packet, MULTI_PACKET_PLAYERS);
			in_packet = 0;
			last_carried_end = end;
		}
	}
	// Also reached when there are no others: the client still needs a packet holding just the 2,
	// or it would never go on to load the level.
	if (!last_carried_end) {
		out.u8(2);
		multi_send_reliable(player, packet, out.finish(), false);
	}
}

void multi_send_players_list(Player *player)
{
	multi_send_players(player);
}

// Reads and checks the whole packet before touching a player, so a refused packet changes nothing.
void multi_handle_players(NetReader &in, const NetAddress &from, Player *sender)
{
	struct Entry {
		uint8_t id;
		uint32_t flags;
		char name[MULTI_MAX_TEXT + 1];
		uint8_t team;
	};
	std::vector<Entry> entries;
	uint8_t marker = 0;
	while (in.ok()) {
		const uint8_t lead = in.u8();
		if (lead != 0) {
			marker = lead;
			break;
		}
		Entry e;
		e.id = in.u8();
		e.flags = in.u32();
		// The address and port fields are read only to move past them.
		in.u32();
		in.u16();
		in.text(e.name);
		e.team = in.u8();
		// Leaves marker at 0, so an overfull packet fails the check below.
		if (entries.size() >= MULTI_PLAYERS_PER_PACKET)
			break;
		entries.push_back(e);
	}
	bool ok = in.ok() && in.left() == 0 && (marker == 1 || marker == 2) && players_expected;
	int fresh = 0;
	for (const Entry &e : entries) {
		ok = ok && e.id != 0xFF && multi_player_name_ok(e.name) && (e.team <= 1 || e.team == MULTI_TEAM_NONE);
		if (!multi_player_by_id(e.id))
			fresh++;
	}
	// With 30 players in the list, 2 unknown ids make 32 and pass; 3 make 33 and the packet is
	// refused.
	if (!ok || players_in_list() + fresh > MAX_PLAYERS_IN_ALL) {
		multi_count_refused(MULTI_PACKET_PLAYERS, sender);
		return;
	}
	for (const Entry &e : entries) {
		// The local player's own record is kept as it is.
		if (player_local && player_local->net && player_local->net->id == e.id)
			continue;
		Player *p = multi_player_by_id(e.id);
		if (!p)
			p = player_create(false);
		if (!p || !p->net)
			continue;
		p->name = e.name;
		p->net->id = e.id;
		p->net->flags = e.flags;
		// Just the server's own player gets an address, taken from where the packet came; the
		// others stay empty.
		p->net->addr = (e.flags & NETPLAYER_FLAG_SERVER_OWN) ? from : NetAddress{};
		p->net->reliable_socket = -1;
		p->team = e.team;
	}
	// After a packet marked 1, players_expected stays set so that the next one is accepted.
	if (marker == 2) {
		players_expected = false;
		multi_state.server = false;
		// The level queued by join_accept loads next, whatever screen was
		// about to come.
		game_new();
		gamestate_set(GS_LOAD_LEVEL, true);
	}
}

// ---- the world state ----

void multi_send_state_info_req()
{
	if (!player_local)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + MULTI_MAX_TEXT + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_STATE_INFO_REQ);
	out.text(level_current_name());
	multi_send_reliable(player_local, packet, out.finish(), false);
}

void multi_handle_state_info_req(NetReader &in, const NetAddress &, Player *sender)
{
	char name[MULTI_MAX_TEXT + 1];
	in.text(name);
	if (!in.ok() || in.left() != 0 || !sender || !sender->net) {
		multi_count_refused(MULTI_PACKET_STATE_INFO_REQ, sender);
		return;
	}
	// Answered once per level: a player already given the world state asks
	// for nothing more.
	if (sender->net->state != 0) {
		multi_count_refused(MULTI_PACKET_STATE_INFO_REQ, sender);
		return;
	}
	// During a level change the client must have loaded the queued level, as level_name need not
	// name it yet.
	const char *expected = (multi_state.netgame_flags & NETGAME_LEVEL_CHANGING) ? level_queued_name()
										     : multi_state.level_name;
	if (cstr_compare_nocase(name, expected) != 0) {
		// The others are told while sender still exists, since its id is read here; sender must
		// not be used after the removal.
		multi_send_left_game_all(sender->net->id, LEFT_GAME_LEVEL_DIFFERS);
		multi_remove_player(sender);
		return;
	}
	multi_send_world_state(sender);
}

// Sends a joining player what it needs to enter the running level. The order matters at the end:
// the closing packet is what sets the client's state to in-game, so anything the client must have
// beforehand has to be sent above it.
void multi_send_world_state(Player *player)
{
	if (!player || !player->net)
		return;
	player->net->state = NETPLAYER_STATE_IN_GAME;
	nw_SetResendFloor(player->net->reliable_socket, RESEND_FLOOR_MS);
	multi_send_pregame_booleans(player);
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (multi_entity_is_replicated(e))
			multi_send_entity_create(player, e);
	multi_send_item_creates(player);
	multi_send_clutter_update(player);
	multi_send_pregame_remote_charges(player);
	// A joiner of a capture-the-flag game learns where the flags are now:
	// carried, dropped in the field or at home.
	if (multi_state.game_type == MULTI_GAME_CTF)
		multi_ctf_send_flag_update(player);
	// Plain deathmatch has no team scores to send.
	if (multi_state.game_type != MULTI_GAME_DEATHMATCH)
		multi_send_team_score(player);
	multi_send_netgame_update_to(player);
	multi_send_pregame_glass(player);
	send_state_info_done(player);
}

void multi_handle_state_info_done(NetReader &in, const NetAddress &, Player *sender)
{
	if (in.size() != 0 || !multi_is_client() || !player_local || !player_local->net) {
		multi_count_refused(MULTI_PACKET_STATE_INFO_DONE, sender);
		return;
	}
	// multi_join_frame waits for this state before it enters the game.
	player_local->net->state = NETPLAYER_STATE_IN_GAME;
	nw_SetResendFloor(player_local->net->reliable_socket, RESEND_FLOOR_MS);
}

void multi_send_client_in_game()
{
	if (!multi_is_client() || !player_local || !player_local->net)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 2];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_CLIENT_IN_GAME);
	out.u8(player_local->net->id);
	out.u8(1);
	multi_send_reliable(player_local, packet, out.finish(), false);
}

void multi_handle_client_in_game(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	// The second byte is read to keep the length check right, but its value is not used.
	in.u8();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_CLIENT_IN_GAME, sender);
		return;
	}
	Player *p = multi_player_by_id(id);
	// A player can mark just itself as in the game; another player's id is ignored.
	if (p && p == sender)
		p->net->flags |= NETPLAYER_FLAG_IN_GAME;
}

// ---- the join state (33) ----

void multi_join_enter()
{
	multi_join_timer_start(MULTI_JOIN_TIMEOUT_MS);
}

// Moves the local player from state 0 (nothing asked) to 1 (request sent), then waits for
// multi_handle_state_info_done to set the in-game state and for the pending delvex work to reach
// zero.
void multi_join_frame(int, bool)
{
	if (!player_local || !player_local->net)
		return;
	PlayerNetData &n = *player_local->net;
	if (n.state == 0) {
		multi_send_state_info_req();
		// Set at once so the request goes out a single time, not every frame.
		n.state = 1;
	}
	if (n.state == NETPLAYER_STATE_IN_GAME && delvex_pending_count() == 0) {
		Vector3 pos;
		Matrix3 orient;
		// Without respawn points the choice returns -1 and the camera stays where it was.
		if (multi_respawn_point_choose(&pos, &orient, player_local) >= 0 && player_local->camera_slot >= 0) {
			camera_set_pos(player_local->camera_slot, pos);
			camera_set_orient(player_local->camera_slot, orient);
		}
		gamestate_set(GS_IN_GAME, false);
		return;
	}
	// Tested after the entry above, so a join that completes in the same frame as the timeout
	// still succeeds.
	if (multi_join_timer_expired())
		multi_client_leave(n.id, MULTI_LEAVE_JOIN_TIMEOUT);
}

// ---- teams ----

int multi_pick_team()
{
	if (multi_state.game_type == MULTI_GAME_DEATHMATCH)
		return 0;
	int count[2] = {0, 0};
	if (Player *p = player_list) {
		do {
			if (p->team <= 1)
				count[p->team]++;
			p = p->next;
		} while (p != player_list);
	}
	if (count[0] != count[1])
		return count[0] < count[1] ? 0 : 1;
	return os_rand() % 2;
}

// Sorts the players by their previous score, best first, and deals them alternately to the two
// teams. Five players split 3 to 2. Equal scores keep their list order, and a player without a
// score record counts as 0.
void multi_balance_teams()
{
	const Netgame &g = multi_state;
	if (!(g.netgame_flags & NETGAME_BALANCE_TEAMS) || g.game_type == MULTI_GAME_DEATHMATCH)
		return;
	std::vector<Player *> players = player_list_snapshot();
	std::stable_sort(players.begin(), players.end(), [](const Player *a, const Player *b) {
		const int sa = a->score ? a->score->previous : 0, sb = b->score ? b->score->previous : 0;
		return sa > sb;
	});
	uint8_t even_team = 1, odd_team = 0;
	if (!g.dedicated && player_local) {
		int local_index = 0;
		for (size_t i = 0; i < players.size(); i++)
			if (players[i] == player_local)
				local_index = (int)i;
		const uint8_t own = player_local->team <= 1 ? player_local->team : 0;
		// Chosen so that the local player of a non-dedicated server keeps its team. At index 1 on
		// team 0, even places get team 1 and odd places team 0, which leaves it on 0.
		even_team = (local_index % 2 == 0) ? own : (uint8_t)(1 - own);
		odd_team = (uint8_t)(1 - even_team);
	}
	for (size_t i = 0; i < players.size(); i++) {
		Player *p = players[i];
		const uint8_t team = i % 2 == 0 ? even_team : odd_team;
		if (p->team == team)
			continue;
		set_team(p, team);
		if (p->net)
			multi_send_team_change(nullptr, p->net->id, team);
		team_line(p, team);
	}
}

// On false, out is left untouched.
bool multi_team_name(String *out, int team)
{
	if (team < 0 || team > 1 || !out)
		return false;
	*out = team_names[team];
	return true;
}

bool multi_set_team_name(int team, const char *text)
{
	if (team < 0 || team > 1 || !text)
		return false;
	team_names[team] = text;
	return true;
}

// A null to sends the change to all players.
void multi_send_team_change(Player *to, uint8_t id, uint8_t team)
{
	uint8_t packet[MULTI_PACKET_HEADER + 2];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_TEAM_CHANGE);
	out.u8(id);
	out.u8(team);
	const int len = out.finish();
	if (to)
		multi_send_reliable(to, packet, len, false);
	else
		multi_send_all_reliable(packet, len, false);
}

// A server applies the change and announces it. A client only asks: its own team changes when the
// server's answer arrives in multi_handle_team_change.
void multi_change_local_team(uint8_t team)
{
	if (!player_local || !player_local->net || (team > 1 && team != MULTI_TEAM_NONE))
		return;
	if (multi_is_server()) {
		set_team(player_local, team);
		team_line(player_local, team);
		multi_send_team_change(nullptr, player_local->net->id, team);
	} else if (multi_is_client()) {
		multi_send_team_change(player_local, player_local->net->id, team);
	}
}

// Serves both sides. On a server it is a request, accepted only for the sender's own id, applied
// and then passed on to all; on a client it is applied, and an unknown id is ignored.
void multi_handle_team_change(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	const uint8_t team = in.u8();
	if (!in.ok() || in.left() != 0 || (team > 1 && team != MULTI_TEAM_NONE)) {
		multi_count_refused(MULTI_PACKET_TEAM_CHANGE, sender);
		return;
	}
	Player *p = multi_player_by_id(id);
	if (multi_is_server() && (!p || p != sender)) {
		multi_count_refused(MULTI_PACKET_TEAM_CHANGE, sender);
		return;
	}
	if (!p)
		return;
	set_team(p, team);
	team_line(p, team);
	if (multi_is_server())
		multi_send_team_change(nullptr, id, team);
}

void multi_tdm_scores_reset()
{
	multi_state.team_score[0] = multi_state.team_score[1] = 0;
}

void multi_tdm_red_score_add()
{
	// Stops at 255, the upper bound the client's setters clamp to as well.
	multi_state.team_score[0] = std::min(multi_state.team_score[0] + 1, 255);
}

void multi_tdm_blue_score_add()
{
	multi_state.team_score[1] = std::min(multi_state.team_score[1] + 1, 255);
}

int multi_tdm_red_score()
{
	return multi_state.team_score[0];
}

int multi_tdm_blue_score()
{
	return multi_state.team_score[1];
}

// Takes effect on a client in team deathmatch and is ignored otherwise, so a server's own count
// cannot be overwritten through it.
void multi_tdm_set_red_score(int score)
{
	if (multi_is_client() && multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH)
		multi_state.team_score[0] = std::clamp(score, 0, 255);
}

void multi_tdm_set_blue_score(int score)
{
	if (multi_is_client() && multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH)
		multi_state.team_score[1] = std::clamp(score, 0, 255);
}
