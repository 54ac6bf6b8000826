/*
 * Answers questions about the multiplayer session from the shared multi_state, resets per-level
 * state when a level starts, and packs delvex events into reliable packets. Events go out one by
 * one to all, while the list of applied events is replayed to a single player. A fixed table of
 * item handles, filled by appending or by position, and one join timer are kept here as file-local
 * state. Messages for the user go to the console and, except on a dedicated server, to a popup.
 */
#include "gamesrc/multi/multi.h"

#include "gamesrc/interface/menu.h"

#include <cstdio>

#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_powerup.h"
#include "ksdk/math/timestamp.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/interface/popup.h"
#include "ksdk/os/console.h"
#include "ksdk/os/cmdline.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"

CmdlineOption cmdline_lanonly("-lanonly", nullptr, false);
CmdlineOption cmdline_trackerip("-trackerip", nullptr, true);

void multi_log_open() {}
void multi_log_close() {}

bool multi_is_active() { return multi_state.active; }
// Server and client are both false while no session is active, so "not the server" does not imply
// "a client".
bool multi_is_server() { return multi_state.active && multi_state.server; }
bool multi_is_client() { return multi_state.active && !multi_state.server; }
bool multi_splitscreen_active() { return multi_state.splitscreen; }
bool multi_splitscreen_pending() { return multi_state.splitscreen_pending; }
void multi_splitscreen_clear() { multi_state.splitscreen = false; }
bool multi_server_updates_stalled() { return multi_state.updates_stalled; }
bool multi_local_player_in_limbo() { return multi_state.local_in_limbo; }
int multi_local_net_flags() { return multi_state.local_net_flags; }
int multi_local_player_id() { return multi_state.local_player_id; }
const char *multi_server_level_name() { return multi_state.server_level; }
uint32_t multi_server_level_checksum() { return multi_state.server_level_checksum; }

namespace {
int item_list[MULTI_ITEM_LIST_MAX];
int item_list_count = 0;
} // namespace

// A level start resets each multiplayer module's level state and moves every
// player's score into the previous level's column.
void multi_level_init()
{
	multi_respawn_level_init();
	// A dedicated server draws no scoreboard.
	if (!game_settings.dedicated)
		multi_scoreboard_init();
	multi_replication_level_init();
	multi_requests_level_init();
	multi_powerup_free_all();
	multi_ctf_level_init();
	if (!game_settings.dedicated)
		multi_hud_level_start();
	multi_state.kill_count = 0;
	multi_tdm_scores_reset();
	// The player list is circular: the loop ends on coming back to its head, and a null head means
	// no players.
	if (Player *p = player_list) {
		do {
			if (p->score) {
				// The copy must come before the reset: a score of 12 becomes previous 12 and score
				// 0.
				p->score->previous = p->score->score;
				p->score->score = 0;
				p->score->captures = 0;
			}
			p = p->next;
		} while (p != player_list);
	}
}

void multi_clear_server_name()
{
	multi_state.server_level[0] = 0;
	multi_state.server_level_checksum = 0;
}


void multi_send_boolean(const DelvexEvent &event)
{
	uint8_t packet[MULTI_PACKET_HEADER + DELVEX_BOOLEAN_BYTES];
	NetWriter out(packet, (int)sizeof packet, DELVEX_PACKET_BOOLEAN);
	delvex_write_boolean(out, event);
	// A length of 0 from finish sends nothing.
	if (const int len = out.finish())
		multi_send_all_reliable(packet, len, true);
}

void multi_send_pregame_booleans(Player *player)
{
	// The head only marks the ends of the circular list: its own event is not sent, and an empty
	// list sends nothing.
	const DelvexEventNode *head = delvex_applied_list();
	for (const DelvexEventNode *n = head->next; n != head; n = n->next) {
		uint8_t packet[MULTI_PACKET_HEADER + DELVEX_PREGAME_BOOLEAN_BYTES];
		NetWriter out(packet, (int)sizeof packet, DELVEX_PACKET_PREGAME_BOOLEAN);
		delvex_write_pregame_boolean(out, n->event);
		if (const int len = out.finish())
			multi_send_reliable(player, packet, len, false);
	}
}

namespace {
// One timer serves every join, so a new start replaces the running one.
Timestamp join_timer;
}

void multi_join_timer_start(int ms)
{
	join_timer.set(ms);
}

bool multi_join_timer_expired()
{
	return join_timer.elapsed();
}

void multi_item_list_clear()
{
	// The whole table is set, not just the used part, so that positions skipped later by
	// multi_item_list_set read as -1.
	for (int &h : item_list)
		h = -1;
	item_list_count = 0;
}

// Returns the position taken, or -1 when the table is full.
int multi_item_list_add(int handle)
{
	if (item_list_count >= MULTI_ITEM_LIST_MAX)
		return -1;
	item_list[item_list_count] = handle;
	return item_list_count++;
}

int multi_item_list_count()
{
	return item_list_count;
}

void multi_item_list_set(int position, int handle)
{
	if (position < 0 || position >= MULTI_ITEM_LIST_MAX)
		return;
	item_list[position] = handle;
	// Writing past the end extends the list: with 2 entries, setting position 5 makes the count 6
	// and leaves 2 to 4 as they were. Writing -1 never shrinks it.
	if (position >= item_list_count)
		item_list_count = position + 1;
}

int multi_item_list_get(int position)
{
	// A result of -1 means either a position outside the list or an entry holding -1.
	return position >= 0 && position < item_list_count ? item_list[position] : -1;
}

bool multi_skips_remote_projectiles()
{
	return multi_state.skip_remote_projectiles;
}

int multi_get_game_type() { return multi_state.game_type; }
bool multi_team_damage_enabled()
{
	// Either source is enough, so clearing the flag alone does not turn team damage off while
	// team_damage is set.
	return multi_state.team_damage || (multi_state.netgame_flags & NETGAME_TEAM_DAMAGE);
}
uint32_t multi_netgame_flags() { return multi_state.netgame_flags; }

void multi_popup(const char *title, const char *text, int count, const char *const *buttons,
		 const PopupCallback *callbacks)
{
	// Printed before the dedicated check, as the console is the only place a dedicated server
	// shows the message.
	console_printf("%s: %s\n", title ? title : "", text ? text : "");
	if (game_settings.dedicated)
		return;
	// Without a positive count, buttons and callbacks are ignored.
	if (count <= 0)
		popup_open(title, text, nullptr, 0);
	else
		popup_open_custom(title, text, count, buttons, callbacks, 0, 0);
}

