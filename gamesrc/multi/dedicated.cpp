// The dedicated server's settings file and its start-up.
#include "gamesrc/multi/dedicated.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "g_solid/delvex.h"
#include "g_solid/light.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/multi/tracker.h"
#include "gamesrc/object/obj_damage.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/numeric.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "gamesrc/player/player.h"
#include "platform/plat_user.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr int USER_NAME_MAX = 63;
constexpr int RCON_PASSWORD_MAX = 16;

bool (*user_name_source)(char *, size_t) = plat_user_name;

// With nobody in, a frame of the dedicated server has nothing to answer but
// its own timers, and they run on tens of milliseconds: the frame's pacing
// sleep is stretched to end DEDICATED_IDLE_FRAME_MS after the previous frame
// and is spent waiting on the socket, so that whoever knocks is answered at
// once. With players in, the frame keeps the shortest frame time and its
// pacing sleep is spent taking in what arrives, so that a sender flooding the
// port cannot overflow the system's buffer, where the players' datagrams
// would be lost with its junk, while the server sleeps.
void dedicated_pacing_wait(int ms)
{
	if (!psnet_ready()) {
		timer_sleep(ms);
		return;
	}
	if (player_list)
		psnet_receive_for(ms);
	else
		psnet_wait(ms + DEDICATED_IDLE_FRAME_MS - (int)(frame_time_min * 1000.0f));
}

[[noreturn]] void stop_server(const char *text)
{
	console_print(text);
	console_wait_key_and_exit(game_settings.dedicated);
	// console_wait_key_and_exit does not come back; this keeps the compiler sure.
	for (;;) {
	}
}

void read_quoted(TableParser &tp, const char *key, char *out, int size)
{
	parse_required_string(tp, key);
	parse_read_delimited_string(tp, out, size, '"', '"');
}

int read_clamped(TableParser &tp, const char *key, int lo, int hi)
{
	parse_required_string(tp, key);
	return std::clamp(parse_read_int(tp), lo, hi);
}

bool read_switch(TableParser &tp, const char *key)
{
	parse_required_string(tp, key);
	return parse_read_bool(tp);
}

void print_switch(const char *label, bool on)
{
	console_printf("%s: %s\n", label, on ? "true" : "false");
}

// The first "$ME" becomes the user's name (at most 63 characters, "unknown"
// when the system cannot tell).
void replace_me(char *name, size_t size)
{
	char *at = strstr(name, "$ME");
	if (!at)
		return;
	char user[USER_NAME_MAX + 1] = "";
	if (!user_name_source || !user_name_source(user, sizeof user) || !user[0])
		snprintf(user, sizeof user, "unknown");
	const std::string out = std::string(name, (size_t)(at - name)) + user + (at + 3);
	snprintf(name, size, "%s", out.c_str());
}

// Moves to the block asked for, its "$Name:" read.
void find_block(TableParser &tp, const char *block, char *name, int size)
{
	for (;;) {
		if (!parse_find_string(tp, "$Name:", "#End")) {
			char text[512];
			snprintf(text, sizeof text, "%s",
				 format_debug_text(multi_text(858, "Couldn't find game mode '%s' in dedicated_server.txt\n"),
						   block ? block : ""));
			stop_server(text);
		}
		read_quoted(tp, "$Name:", name, size);
		if (!block || cstr_compare_nocase(name, block) == 0)
			return;
	}
}

} // namespace

void dedicated_set_user_name_source(bool (*source)(char *out, size_t size))
{
	user_name_source = source ? source : plat_user_name;
}

void dedicated_server_read_settings_from(TableParser &tp, const char *block, int why_first)
{
	Netgame &g = multi_state;
	parse_required_string(tp, "#Dedicated Server Options");
	if (!block)
		console_print(why_first == 0 ? multi_text(852, "No name specified in the -dedicated command line,\nso "
							       "using the first one in dedicated_server.txt\n")
					     : multi_text(853, "Command line parameter -dedicated was not found,\nso "
							       "using the first entry in dedicated_server.txt\n"));
	char name[256];
	find_block(tp, block, name, (int)sizeof name);
	console_print(multi_text(855, "================  Dedicated Server Settings ===============\n"));
	console_print(format_debug_text(multi_text(856, "Using game mode '%s' in dedicated_server.txt\n"), name));

	char text[256];
	read_quoted(tp, "$Server Name:", text, (int)sizeof text);
	console_printf("Server name: %s\n", text);
	if (strstr(text, "$ME")) {
		replace_me(text, sizeof text);
		console_printf("Server name = '%s'\n", text);
	}
	g.server_name = text;

	read_quoted(tp, "$Game Type:", text, (int)sizeof text);
	const int type = multi_game_type_from_name(text);
	if (type < 0)
		stop_server(format_debug_text(multi_text(857, "Unknown game type '%s' in dedicated_server.txt\n"), text));
	g.game_type = type;
	static const char *const type_names[] = {"DM", "CTF", "TeamDM"};
	console_printf("Game type: %s (%d)\n", type_names[type], type);

	g.max_players = read_clamped(tp, "$Max Players:", 2, NETGAME_MAX_PLAYERS);
	console_printf("Max players: %d\n", g.max_players);

	// The passwords are read, never shown.
	read_quoted(tp, "$Password:", text, (int)sizeof text);
	g.password = text;
	read_quoted(tp, "$Rcon Password:", text, (int)sizeof text);
	// One longer than the field takes leaves the remote console closed.
	if (strlen(text) > (size_t)RCON_PASSWORD_MAX)
		text[0] = 0;
	snprintf(g.rcon_password, sizeof g.rcon_password, "%s", text);
	memset(text, 0, sizeof text);

	const int minutes = read_clamped(tp, "$Max Time:", 5, 60);
	g.time_limit = (float)minutes * 60.0f;
	console_printf("Max Time: %d minutes\n", minutes);
	g.kill_limit = read_clamped(tp, "$Max Kills:", 1, 100);
	console_printf("Max Kills: %d\n", g.kill_limit);
	g.capture_limit = read_clamped(tp, "$Max Captures:", 1, 25);
	console_printf("Max Captures: %d\n", g.capture_limit);
	g.delvex_limit = read_clamped(tp, "$Delvex Limit:", 0, 128);
	console_printf("Delvex Limit: %d\n", g.delvex_limit);

	uint32_t &f = g.netgame_flags;
	const bool team_damage = read_switch(tp, "$Team Damage:");
	f = team_damage ? f | (NETGAME_TEAM_DAMAGE | NETGAME_TEAM_DAMAGE_TOO)
			: f & ~(NETGAME_TEAM_DAMAGE | NETGAME_TEAM_DAMAGE_TOO);
	print_switch("Team Damage", team_damage);
	const bool fall = read_switch(tp, "$Fall Damage:");
	f &= ~((uint32_t)NETGAME_HALF_FALL_DAMAGE | (uint32_t)NETGAME_FULL_FALL_DAMAGE);
	if (fall)
		f |= (uint32_t)NETGAME_HALF_FALL_DAMAGE;
	print_switch("Fall Damage", fall);
	const bool stay = read_switch(tp, "$Weapons Stay:");
	f = stay ? f | NETGAME_WEAPONS_STAY : f & ~NETGAME_WEAPONS_STAY;
	print_switch("Weapons Stay", stay);
	const bool force = read_switch(tp, "$Force Respawn:");
	f = force ? f | NETGAME_FORCE_RESPAWN : f & ~NETGAME_FORCE_RESPAWN;
	print_switch("Force Respawn", force);
	const bool balance = read_switch(tp, "$Balance Teams:");
	f = balance ? f | NETGAME_BALANCE_TEAMS : f & ~NETGAME_BALANCE_TEAMS;
	print_switch("Balance Teams", balance);

	g.rotation_index = -1;
	g.rotation.clear();
	parse_required_string(tp, "$Map:");
	do {
		parse_read_delimited_string(tp, text, (int)sizeof text, '"', '"');
		FileHandle where;
		if (!text[0] || !file_locate(&where, text, PATH_TYPE_SEARCH_ALL)) {
			console_printf("Could not find map %s\n", text);
			continue;
		}
		if (!multi_level_matches_game_type(text, g.game_type))
			stop_server(format_debug_text(
				multi_text(910, "Level %s in dedicated_server.txt doesn't match multi game type.\n"), text));
		g.rotation.push_back(String(text));
		console_printf("Level: %s\n", text);
	} while (parse_optional_string(tp, "$Map:"));
	console_print("=======================================================\n");
	if (g.rotation.empty())
		stop_server("Server map list is empty! Aborting...\n");
}

void dedicated_server_read_settings()
{
	Netgame &g = multi_state;
	g.netgame_flags = 0;
	TableParser tp;
	if (parse_open(tp, DEDICATED_SETTINGS_FILE, PATH_TYPE_SEARCH_ALL) != 0)
		stop_server(multi_text(854, "Unable to open dedicated_server.txt\n"));
	const char *block = cmdline_dedicated.found() ? cmdline_dedicated.arg() : nullptr;
	dedicated_server_read_settings_from(tp, block && block[0] ? block : nullptr, cmdline_dedicated.found() ? 0 : 1);
	parse_close(tp);
}

void multi_dedicated_start()
{
	Netgame &g = multi_state;
	g.dedicated = true;
	g.active = true;
	g.server = true;
	multi_start(false, nullptr);
	g.frame_active = true;
	frametime_set_pacing_wait(dedicated_pacing_wait);
	gbool_set_new_face_lightmaps(0);
	light_disable();
	// Without a stored update rate the server takes the floor rate (2600) and
	// starts; there is no launcher to send the operator to.
	// Listed with the game tracker unless the game is limited to the local
	// network or no tracker is named.
	if (!cmdline_lanonly.found() && tracker_host_setting()[0]) {
		g.netgame_flags |= NETGAME_TRACKER_LISTED;
		if (tracker_init()) {
			tracker_start_heartbeat();
		} else {
			g.netgame_flags &= ~NETGAME_TRACKER_LISTED;
			console_printf("%s\n", multi_text(907, "Couldn't reach Lobbyhall, running in LAN-only mode."));
		}
	} else {
		g.netgame_flags &= ~NETGAME_TRACKER_LISTED;
	}
}
