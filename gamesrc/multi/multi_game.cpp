// The multiplayer game: its settings, starting and stopping it, the server's
// and the client's frame, network ids, the level rotation and name_change.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <utility>

#include "g_solid/delvex.h"
#include "g_solid/light.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/dedicated.h"
#include "gamesrc/multi/multi_admin.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/tracker.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/os/numeric.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

// Runs a multiplayer game from start to stop around one shared record, multi_state. multi_init
// reads the tables and switches the limits off; multi_start prepares the local player and, on a
// client, opens the reliable connection; multi_stop undoes this and puts the single-player values
// back. In between, multi_do_frame receives packets and then runs the server's, the client's or
// the pending join's step, but only while frame_active is set. The server step watches connections
// and limits and sends the periodic updates, while the client step watches its socket and the
// server's silence.
Netgame multi_state;

namespace {

constexpr int NETPLAYER_ID_NONE = 0xFF;
constexpr uint32_t WEAPON_FLAG_SPEED_IN_MULTI = 1u << 11;
constexpr int SERVER_ALIVE_MS = 450;
constexpr int STALL_QUESTION_MS = 20000;
constexpr int RELIABLE_FORM_MS = 5000;
constexpr int NETGAME_UPDATE_MS = 2500;
constexpr int TEAM_SCORE_MS = 5000;
constexpr int OBJ_INTERVAL_MS = 3500;

int status_icon = -1;
bool (*ban_check)(const NetAddress &) = nullptr;
int refused_unknown = 0;
// The server's periodic work runs on the real clock.
RealTimestamp netgame_update_timer, team_score_timer, obj_interval_timer;
// Each weapon's velocity from before the multiplayer speed-up, restored at the stop.
float kept_velocity[WEAPON_TYPES_MAX];
// True between the speed-up and its undoing. It keeps a second use_multi_values from saving
// velocities that are already multiplied.
bool velocity_kept = false;

// Weapons, hit factors and item counts take the multiplayer values; fast
// weapons fly 100 times faster once per game. The speeds before that are kept,
// so that the stop puts back exactly what was there.
void use_multi_values()
{
	// This runs before the velocities are saved, so what is kept is the velocity as this call
	// leaves it.
	weapon_use_multi_values();
	entity_classes_use_multiplayer_hit_factors();
	item_use_multi_counts();
	if (!velocity_kept) {
		for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
			kept_velocity[i] = weapon_info[i].velocity;
			if (weapon_info[i].flags & WEAPON_FLAG_SPEED_IN_MULTI)
				weapon_info[i].velocity *= 100.0f;
		}
		velocity_kept = true;
	}
	multi_state.weapons_multi = true;
}

void use_single_values()
{
	// The velocities go back before weapon_use_single_values, the reverse of the order in
	// use_multi_values. Without a saved set the step is skipped, or the zeros in kept_velocity
	// would be written.
	if (velocity_kept) {
		for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++)
			weapon_info[i].velocity = kept_velocity[i];
		velocity_kept = false;
	}
	weapon_use_single_values();
	entity_classes_use_single_player_hit_factors();
	item_use_single_counts();
	multi_state.weapons_multi = false;
}

// Copies the local player's network flags, id and limbo state into multi_state, at the start and
// after each active frame. With no local record the old values stay.
void mirror_local_record()
{
	if (player_local && player_local->net) {
		multi_state.local_net_flags = (int)player_local->net->flags;
		multi_state.local_player_id = player_local->net->id;
		multi_state.local_in_limbo = (player_local->net->flags & NETPLAYER_FLAG_IN_LIMBO) != 0;
	}
}

// ---- server frame ----

void drop_player(Player *p, int text_id, const char *english)
{
	char line[300];
	snprintf(line, sizeof line, "%s%s", p->name.c_str(), multi_text(text_id, english));
	multi_hud_add_message(line, 0);
	multi_kick_player(p);
}

// Dropping a player may change the player list, so the loop walks a snapshot and asks
// player_in_list again before it touches a record.
void check_connections()
{
	const int now = timer_get(1000);
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || !player_in_list(p) || !p->net)
			continue;
		PlayerNetData &n = *p->net;
		// A waiting player has no reliable socket yet, so only the wait is judged and the socket
		// test is skipped. With join_time 1000 the player goes from 6001 on; a negative wait, with
		// join_time ahead of the clock, also ends it.
		if (n.flags & NETPLAYER_FLAG_WAITING_RELIABLE) {
			const int waited = now - n.join_time;
			if (waited > RELIABLE_FORM_MS || waited < 0)
				drop_player(p, 713, " kicked because reliable connection could not be formed");
			continue;
		}
		const int status = net_get_reliable_socket_status(n.reliable_socket);
		if (status == NW_FREE || status == NW_BROKEN || status == -1)
			drop_player(p, 712, " kicked because of broken reliable connection");
	}
}

// A new reliable connection goes to the player waiting for it at the same
// address and port: clients on one host share its address.
void take_new_connections()
{
	NetAddress from;
	for (int s; (s = nw_CheckForNewConnection(&from)) != -1;) {
		Player *taker = nullptr;
		for (Player *p : player_list_snapshot())
			if (p != player_local && p->net && (p->net->flags & NETPLAYER_FLAG_WAITING_RELIABLE) &&
			    psnet_same_address(p->net->addr, from, true) == 0) {
				taker = p;
				break;
			}
		if (!taker) {
			int socket = s;
			nw_NewCloseSocket(&socket, true);
			continue;
		}
		taker->net->flags &= ~NETPLAYER_FLAG_WAITING_RELIABLE;
		taker->net->reliable_socket = s;
		multi_send_players_list(taker);
	}
}

// A limit of 0 or less is off, as multi_init leaves it. With kill_limit 25 a deathmatch ends when
// one player's score reaches 25, a team deathmatch when one team's total does; the time limit
// applies to each game type as well.
bool limit_reached()
{
	const Netgame &g = multi_state;
	bool reached = false;
	switch (g.game_type) {
	case MULTI_GAME_DEATHMATCH:
		if (g.kill_limit > 0)
			for (Player *p : player_list_snapshot())
				if (p->score && p->score->score >= g.kill_limit)
					reached = true;
		break;
	case MULTI_GAME_CTF:
		// Captures are counted on the flags, not in the team scores (those are
		// team deathmatch's kills).
		reached = g.capture_limit > 0 &&
			(multi_ctf_red_captures() >= g.capture_limit || multi_ctf_blue_captures() >= g.capture_limit);
		break;
	case MULTI_GAME_TEAM_DEATHMATCH:
		reached = g.kill_limit > 0 && (g.team_score[0] >= g.kill_limit || g.team_score[1] >= g.kill_limit);
		break;
	default: break;
	}
	return reached || (g.time_limit > 0.0f && g.level_time >= g.time_limit);
}

void server_frame()
{
	check_connections();
	take_new_connections();
	// The level's clock stands still unless the game state is on the stack, and the time limit
	// with it. It moves before the end check, so a limit reached in this frame counts at once.
	if (gamestate_game_on_stack())
		multi_state.level_time += frame_time;
	if (multi_level_end_check())
		multi_server_change_level(nullptr);
	// multi_start invalidates the three timers, so the periodic sends go out on the first server
	// frame of a game and then at their intervals.
	if (!netgame_update_timer.valid() || netgame_update_timer.elapsed()) {
		multi_send_netgame_update();
		netgame_update_timer.set(NETGAME_UPDATE_MS);
	}
	if (multi_state.game_type != MULTI_GAME_DEATHMATCH &&
	    (!team_score_timer.valid() || team_score_timer.elapsed())) {
		multi_send_team_score();
		team_score_timer.set(TEAM_SCORE_MS);
	}
	if (!obj_interval_timer.valid() || obj_interval_timer.elapsed()) {
		for (Player *p : player_list_snapshot())
			if (p->net)
				multi_update_obj_interval(p);
		obj_interval_timer.set(OBJ_INTERVAL_MS);
	}
	if (gamestate_game_on_stack()) {
		multi_server_send_obj_updates();
		multi_send_item_updates();
	}
	multi_powerup_expire();
	multi_flush_all();
}

// ---- client frame ----

void keep_waiting() {}

void quit_waiting()
{
	multi_stop();
	gamestate_set(GS_END_LEVEL, false);
}

// The connection to the server is gone: the player is told why in words.
// Broken means the server fell silent (or stopped acknowledging); free means
// it closed the connection. Before the players list came, the join failed.
void connection_lost(int status)
{
	// Read before the flag is cleared below: it decides between the words for a failed join and
	// those for a lost game.
	const bool joining = multi_players_list_expected();
	multi_expect_players_list(false);
	const char *title = joining ? multi_text(876, "Error Joining Game") : multi_text(884, "Exiting Game");
	const char *text;
	if (status == NW_BROKEN)
		text = joining ? multi_text(890, "Timed out waiting for game state.")
			       : multi_text(862, "The server has stopped responding.");
	else
		text = joining ? multi_text(877, "Couldn't form a reliable connection to server")
			       : multi_text(881, "You were kicked from the game by the server, or due to a bad connection.");
	// The question whether to keep waiting for the server has its answer now.
	if (multi_state.stall_asked && popup_is_active() && !strcmp(popup_title_text(), multi_text(861, "Timeout Warning")))
		popup_close();
	multi_stop();
	gamestate_set(GS_END_LEVEL, false);
	multi_popup(title, text, 0, nullptr, nullptr);
}

void client_frame()
{
	if (!player_local || !player_local->net)
		return;
	const int status = net_get_reliable_socket_status(player_local->net->reliable_socket);
	if (status == NW_FREE || status == NW_BROKEN || status == -1) {
		// connection_lost has stopped the game and reset the socket to -1, so nothing below may
		// run in this frame.
		connection_lost(status);
		return;
	}
	if (gamestate_game_on_stack()) {
		multi_check_server_alive();
		if (player_local->entity_handle != -1)
			multi_client_send_obj_update();
	}
	multi_flush_player(player_local);
}

} // namespace

// ---- texts ----

const char *multi_text(int id, const char *english)
{
	// A missing or empty table entry falls back to the English text, so the result can be shown as
	// it is.
	const char *const *t = xstr_get(nullptr, id);
	return t && *t && (*t)[0] ? *t : english;
}

// ---- start-up and shutdown ----

bool multi_update_rate_is_set()
{
	int rate = 0;
	reg_read_int(nullptr, "UpdateRate", &rate, 0);
	return rate != 0;
}

void multi_init()
{
	TableParser tp;
	if (parse_open(tp, "pc_multi.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(__FILE__, __LINE__, "Unable to open pc_multi.tbl");
	multi_read_characters(tp);
	parse_close(tp);
	multi_rate_init();
	Netgame &g = multi_state;
	// The time, kill and capture limits count only above 0, so -1 and 0 both mean none. Index -1
	// makes the first multi_next_level start at entry 0.
	g.time_limit = -1.0f;
	g.kill_limit = -1;
	g.delvex_limit = -1;
	g.capture_limit = 0;
	g.rotation_index = -1;
	g.rotation.clear();
	multi_set_team_name(0, "Red Team");
	multi_set_team_name(1, "Blue Team");
	FileHandle icon;
	if (!game_settings.dedicated && file_locate(&icon, "RedJack.kbm", PATH_TYPE_SEARCH_ALL))
		status_icon = bm_load("RedJack.kbm", PATH_TYPE_SEARCH_ALL, 0);
	if (!game_settings.dedicated)
		multi_hud_init();
	banlist_load();
}

void multi_shutdown()
{
	banlist_save();
	multi_state.server_name = "";
}

// ---- starting and stopping ----

void multi_start(bool client, const NetAddress *server)
{
	Netgame &g = multi_state;
	if (g.started)
		return;
	psnet_flush();
	g.active = true;
	g.next_id = 0;
	multi_leave();
	player_delete_all_remote();
	// A client's socket from an earlier connection is closed here, before the reset to -1 below
	// forgets its number.
	if (client && player_local && player_local->net && player_local->net->reliable_socket != -1)
		nw_NewCloseSocket(&player_local->net->reliable_socket, false);
	g.updates_stalled = false;
	g.stall_asked = false;
	g.server_alive.invalidate();
	// This machine's own address is the default; a client overwrites it further down with the
	// address it joins. The scoreboard shows this field.
	psnet_get_local_address(&g.server_address);
	if (g.dedicated) {
		dedicated_server_read_settings();
		multi_next_level();
	} else {
		g.password = "";
		g.netgame_flags = 0;
		g.max_players = NETGAME_MAX_PLAYERS;
		if (player_local && player_local->net) {
			PlayerNetData &n = *player_local->net;
			n.flags = 0;
			n.state = 0;
			n.id = multi_alloc_player_id();
			n.reliable_socket = -1;
			const int miner = entity_class_by_name("miner1");
			if (miner >= 0)
				player_local->entity_class = miner;
		}
	}
	if (player_local && player_local->net)
		player_local->net->flags &= ~NETPLAYER_FLAG_SERVER_OWN;
	if (client && server && player_local && player_local->net) {
		g.server_address = *server;
		nw_ConnectToServer(&player_local->net->reliable_socket, *server);
	}
	use_multi_values();
	psnet_flush();
	multi_preload_characters();
	mirror_local_record();
	netgame_update_timer.invalidate();
	team_score_timer.invalidate();
	obj_interval_timer.invalidate();
	g.started = true;
}

void multi_stop()
{
	Netgame &g = multi_state;
	if (!g.started)
		return;
	if (g.active) {
		multi_leave();
		// multi_leave has run while the client's socket was still open. This test and the
		// tracker's must come before g.server is cleared below.
		if (!g.server && player_local && player_local->net && player_local->net->reliable_socket != -1)
			nw_NewCloseSocket(&player_local->net->reliable_socket, false);
		if (g.server && (g.netgame_flags & NETGAME_TRACKER_LISTED))
			multi_tracker_goodbye();
		player_delete_all_remote();
		g.frame_active = false;
		g.active = false;
		g.server = false;
	}
	if (player_local && player_local->net) {
		player_local->net->flags &= ~(NETPLAYER_FLAG_SERVER_OWN | NETPLAYER_FLAG_IN_LIMBO);
		player_local->net->reliable_socket = -1;
	}
	if (g.game_type == MULTI_GAME_CTF)
		multi_ctf_level_init();
	// An open chat entry, a sender's pacing or a weapon choice does not carry
	// into the next game.
	multi_chat_reset();
	multi_set_obj_update_weapon(-1);
	g.rotation.clear();
	g.rotation_index = -1;
	use_single_values();
	multi_release_characters();
	g.updates_stalled = false;
	g.local_in_limbo = false;
	g.started = false;
}

void multi_set_active()
{
	// Opens the gate that multi_do_frame tests. multi_start does not set it itself, so starting
	// and running the frame are separate steps.
	multi_state.frame_active = true;
}

void multi_set_inactive()
{
	multi_state.frame_active = false;
}

// ---- the frame ----

void multi_do_frame()
{
	if (!multi_state.frame_active)
		return;
	multi_tracker_poll();
	// Packets are handled before the role's own step, so timeouts, limits and the silence test see
	// what arrived in this frame.
	multi_receive();
	if (multi_is_server())
		server_frame();
	else if (multi_is_client())
		client_frame();
	else
		multi_join_pending_frame();
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || !player_in_list(p) || !p->net)
			continue;
		// The frame and second histories move on; a server pings when due.
		p->net->stats.frame(p);
		if (multi_is_server()) {
			// The pong-measured round trip is the player's ping and the
			// reliable layer's estimate until that layer has its own samples.
			const int ping = p->net->stats.average_ping();
			if (ping > 0) {
				p->net->ping = ping;
				nw_SetPingEstimate(p->net->reliable_socket, ping);
			}
		}
	}
	mirror_local_record();
}

bool multi_level_end_check()
{
	// While NETGAME_LEVEL_CHANGING is set the answer is no, so that one reached limit does not ask
	// for a level change again in each following frame.
	if (!multi_is_server() || (multi_state.netgame_flags & NETGAME_LEVEL_CHANGING))
		return false;
	return limit_reached();
}

// ---- not responding ----

void multi_server_alive()
{
	multi_state.server_alive.set(SERVER_ALIVE_MS);
}

void multi_check_server_alive()
{
	Netgame &g = multi_state;
	// No timer yet, or one still running, means the server is not silent. Both stall marks are
	// cleared, so a later silence is measured and asked about afresh.
	if (!g.server_alive.valid() || !g.server_alive.elapsed()) {
		g.updates_stalled = false;
		g.stall_asked = false;
		return;
	}
	// The start of the silence is noted once. If it is noted at 10000, the question comes at
	// 30000, and stall_asked keeps it from coming back each frame.
	if (!g.updates_stalled) {
		g.updates_stalled = true;
		g.stall_since = game_clock;
	}
	if (!g.stall_asked && game_clock - g.stall_since >= STALL_QUESTION_MS) {
		g.stall_asked = true;
		const char *buttons[2] = {multi_text(859, "Keep waiting"), multi_text(860, "Quit game")};
		const PopupCallback calls[2] = {keep_waiting, quit_waiting};
		multi_popup(multi_text(861, "Timeout Warning"), multi_text(862, "The server has stopped responding."),
			    2, buttons, calls);
	}
}

void multi_hud_draw_status_icon()
{
	if (!multi_state.updates_stalled || gamestate_current() != GS_IN_GAME || status_icon < 0)
		return;
	gr_set_color(255, 255, 255, 255);
	gr_bitmap(status_icon, 22, 135, gr_mode_bitmap_tinted);
}

// ---- ids, players, rotation ----

uint8_t multi_alloc_player_id()
{
	Netgame &g = multi_state;
	// Tries the 256 values of a byte from next_id on, wrapping past 255. After 254 is given out
	// next_id is 255; the next call skips that and tries 0. With no value free 0xFF comes back,
	// which a caller must take as failure.
	for (int tries = 0; tries < 256; tries++) {
		const uint8_t id = (uint8_t)(g.next_id + tries);
		// 0xFF means "no player" (and the server) on the wire: never handed out.
		if (id == NETPLAYER_ID_NONE || multi_player_by_id(id))
			continue;
		g.next_id = (uint8_t)(id + 1);
		return id;
	}
	return NETPLAYER_ID_NONE;
}

void multi_remove_player(Player *player)
{
	if (!player_in_list(player))
		return;
	// The entity is flagged and the player flushed while the record still exists; player_delete
	// comes last because both steps read it.
	if (Object *e = obj_from_handle(player->entity_handle))
		obj_flag_for_deletion(e);
	multi_flush_player(player);
	player_delete(player);
}

void multi_next_level()
{
	Netgame &g = multi_state;
	const int n = (int)g.rotation.size();
	if (n == 0)
		return;
	// Three entries give 0, 1, 2, 0 and so on, starting from -1. On each return to 0, the first
	// included, random order swaps each entry with a randomly picked one before the entry to load
	// is read.
	g.rotation_index = g.rotation_index < 0 || g.rotation_index + 1 >= n ? 0 : g.rotation_index + 1;
	if (g.rotation_index == 0 && (g.netgame_flags & NETGAME_RANDOM_ORDER))
		for (int i = 0; i < n; i++)
			std::swap(g.rotation[(size_t)i], g.rotation[(size_t)(os_rand() % n)]);
	level_queue_load(g.rotation[(size_t)g.rotation_index].c_str(), "");
}

int multi_game_type_from_name(const char *name)
{
	if (!name)
		return -1;
	if (cstr_compare_nocase(name, "DM") == 0)
		return MULTI_GAME_DEATHMATCH;
	if (cstr_compare_nocase(name, "CTF") == 0)
		return MULTI_GAME_CTF;
	if (cstr_compare_nocase(name, "TeamDM") == 0)
		return MULTI_GAME_TEAM_DEATHMATCH;
	return -1;
}

bool multi_level_matches_game_type(const char *level_filename, int game_type)
{
	if (!level_filename)
		return false;
	// Both deathmatch types share the prefix, so a level named dm_pit fits either of them but not
	// capture the flag. Case does not matter.
	const char *prefix = game_type == MULTI_GAME_CTF ? "ctf" : "dm";
	if (game_type < 0 || game_type > MULTI_GAME_TEAM_DEATHMATCH)
		return false;
	return cstr_compare_nocase_n(level_filename, prefix, strlen(prefix)) == 0;
}

// Returns -1 when no name is given or the file is not found, 0 when the checksum agrees, and 1
// when it differs or the file cannot be read.
int multi_file_checksum_mismatch(const char *level_filename, uint32_t checksum)
{
	FileHandle where;
	if (!level_filename || !level_filename[0] || !file_locate(&where, level_filename, PATH_TYPE_SEARCH_ALL))
		return -1;
	// A file that cannot be read through is not the server's file, even when
	// the expected checksum happens to be 0.
	uint32_t crc = 0;
	if (file_checksum(nullptr, &crc, level_filename, PATH_TYPE_SEARCH_ALL) != FILE_OK)
		return 1;
	return crc == checksum ? 0 : 1;
}

// ---- name_change ----

void multi_send_name_change()
{
	if (!player_local || !player_local->net)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 1 + MULTI_MAX_TEXT + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_NAME_CHANGE);
	out.u8(player_local->net->id);
	out.text(player_local->name.c_str());
	const int len = out.finish();
	if (multi_is_server())
		multi_send_all_reliable(packet, len, false);
	else
		multi_send_reliable(player_local, packet, len, false);
}

void multi_handle_name_change(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	char name[MULTI_MAX_TEXT + 1];
	in.text(name);
	// A short packet, bytes left over or a name that multi_player_name_ok turns down refuses the
	// whole packet before anything is changed.
	if (!in.ok() || in.left() != 0 || !multi_player_name_ok(name)) {
		multi_count_refused(MULTI_PACKET_NAME_CHANGE, sender);
		return;
	}
	Player *p = multi_player_by_id(id);
	if (!p)
		return;
	// Case is ignored here: going from bob to Bob stores the new spelling but shows no message.
	if (cstr_compare_nocase(p->name.c_str(), name) != 0) {
		char line[300];
		snprintf(line, sizeof line, "%s is now known as %s", p->name.c_str(), name);
		multi_hud_add_message(line, 5);
	}
	p->name = name;
	// Only the server sends the change on; if clients did so too, each copy would set off another.
	if (multi_is_server()) {
		uint8_t packet[MULTI_PACKET_HEADER + 1 + MULTI_MAX_TEXT + 1];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_NAME_CHANGE);
		out.u8(id);
		out.text(name);
		multi_send_all_reliable(packet, out.finish(), false);
	}
}

// ---- refusals and the ban list ----

void multi_count_refused(int type, Player *sender)
{
	// The pointer is checked against the player list before it is followed, since the sender may
	// already have been removed. Such packets are counted as unknown.
	if (sender && player_in_list(sender) && sender->net)
		sender->net->stats.count_refused(type);
	else
		refused_unknown++;
}

int multi_refused_from_unknown()
{
	return refused_unknown;
}

void multi_reset_refused()
{
	refused_unknown = 0;
}

void multi_set_ban_check(bool (*check)(const NetAddress &))
{
	ban_check = check;
}

bool multi_is_banned(const NetAddress &addr)
{
	return ban_check && ban_check(addr);
}
