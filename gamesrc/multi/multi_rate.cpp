// The machine's update rate (the console word "rate", the registry value and
// rate_change), and bringing a dead player back (respawn_request and the
// server's respawn).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/numeric.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr int SPAWN_PROTECTION_MS = 1500;
constexpr int RESPAWN_REQUEST_PACE_MS = 500;

int update_rate = MULTI_RATE_FLOOR;

// Real-clock ms of each player's last respawn request (by network id).
int respawn_asked_ms[256];
// Says whether respawn_asked_ms holds a time at all, since 0 is itself a possible clock reading.
bool respawn_asked[256];

struct RateWord {
	const char *word;
	int rate;
};
const RateWord rate_words[] = {
	{"modem", 2600}, {"isdn", 5000}, {"cable", 15000}, {"t1", 200000}, {"lan", 200000},
};

void print_rate_usage()
{
	console_printf("%s\n", multi_text(886, "Usage:"));
	for (const char *line : {"     rate modem", "     rate isdn", "     rate cable", "     rate t1", "     rate lan",
				 "     rate <n>", "     rate ?"})
		console_printf("%s\n", line);
}

// The leading decimal integer of the text: blanks skipped, an optional sign,
// digits up to the first other character; 0 without digits. Held within int.
long long leading_int(const char *s)
{
	while (*s == ' ' || *s == '\t')
		s++;
	bool negative = false;
	if (*s == '+' || *s == '-')
		negative = *s++ == '-';
	long long n = 0;
	while (isdigit((unsigned char)*s)) {
		// The cap at 2^40 is far above int yet leaves room for the next n * 10, so a long run of
		// digits cannot overflow; cmd_rate cuts the result to int.
		n = std::min(n * 10 + (*s++ - '0'), 1LL << 40);
	}
	return negative ? -n : n;
}

void cmd_rate()
{
	if (console_mode_help)
		print_rate_usage();
	if (!console_mode_run)
		return;
	console_get_arg(CONARG_ANY, true);
	if (console_arg_kind & CONARG_END) {
		print_rate_usage();
		return;
	}
	const char *arg = console_arg_text;
	if (arg[0] == '?' && arg[1] == 0) {
		console_printf("%s\n", format_debug_text(multi_text(887, "Current rate: %d"), update_rate));
		return;
	}
	int rate = 0;
	// Text such as "lan" has no digits and gives 0, which sends it to the word table; "0" and "-5"
	// land there too and match nothing.
	const long long n = leading_int(arg);
	if (n > 0) {
		// Cut before the cast: 5000000000 becomes 2147483647.
		const int typed = (int)std::min(n, (long long)0x7fffffff);
		console_printf("%s\n",
			       format_debug_text(multi_text(913, "Setting custom update rate (%d bytes/sec)"), typed));
		rate = std::max(typed, (int)MULTI_RATE_MIN);
	} else {
		for (const RateWord &w : rate_words)
			if (cstr_compare_nocase(arg, w.word) == 0) {
				rate = w.rate;
				break;
			}
		// No word in the table has rate 0, so 0 still means no match, and the old rate stays.
		if (rate == 0) {
			console_printf("%s\n", multi_text(912, "Unrecognized rate setting"));
			return;
		}
		console_printf("%s\n", format_debug_text(multi_text(911, "Setting update rate to %d bytes/sec"), rate));
	}
	multi_rate_set(rate);
}

ConsoleCommand rate_command("rate", "Sets multiplayer update rate (bytes per second)", cmd_rate);

} // namespace

// ---- the update rate ----

void multi_rate_init()
{
	int rate = MULTI_RATE_FLOOR;
	reg_read_int(nullptr, "UpdateRate", &rate, MULTI_RATE_FLOOR);
	update_rate = std::max(rate, MULTI_RATE_FLOOR);
	// With no local player yet the rate stays in update_rate, where multi_rate_get finds it.
	if (player_local && player_local->net)
		player_local->net->max_update_rate = update_rate;
}

int multi_rate_get()
{
	return update_rate;
}

void multi_rate_set(int rate)
{
	// The value is taken as given, so callers apply the lower limit first, as cmd_rate does with
	// MULTI_RATE_MIN.
	update_rate = rate;
	if (player_local && player_local->net) {
		player_local->net->max_update_rate = rate;
		// A client passes its own player so that the packet goes to the server alone; null makes a
		// server tell everyone.
		if (multi_is_active())
			multi_send_rate_change(multi_is_client() ? player_local : nullptr, player_local->net->id, rate);
	}
	reg_write_int(nullptr, "UpdateRate", rate);
}

// Rates from 65535 up share one wire value: 200000 goes out as 65535 and multi_rate_from_wire
// turns it into MULTI_RATE_MAX, while 15000 survives unchanged. A negative rate goes out as 0 and
// comes back as MULTI_RATE_MIN.
uint16_t multi_rate_to_wire(int rate)
{
	return (uint16_t)std::clamp(rate, 0, (int)MULTI_RATE_WIRE_UNLIMITED);
}

int multi_rate_from_wire(uint16_t wire)
{
	if (wire >= MULTI_RATE_WIRE_UNLIMITED)
		return (int)MULTI_RATE_MAX;
	return std::max((int)wire, (int)MULTI_RATE_MIN);
}

void multi_send_rate_change(Player *to, int id, int rate)
{
	uint8_t packet[MULTI_PACKET_HEADER + 3];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RATE_CHANGE);
	out.u8((uint8_t)id);
	out.u16(multi_rate_to_wire(rate));
	const int len = out.finish();
	if (to)
		multi_send_reliable(to, packet, len, false);
	else
		multi_send_all_reliable(packet, len, false);
}

// A server takes the rate only for the sender's own id, stores it, passes it on to everyone and
// then updates the sender's object interval. A client stores the rate for whichever player the id
// names and ignores an id it does not know.
void multi_handle_rate_change(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	const uint16_t wire = in.u16();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_RATE_CHANGE, sender);
		return;
	}
	const int rate = multi_rate_from_wire(wire);
	if (multi_is_server()) {
		if (!sender || !sender->net || sender->net->id != id) {
			multi_count_refused(MULTI_PACKET_RATE_CHANGE, sender);
			return;
		}
		sender->net->max_update_rate = rate;
		multi_send_rate_change(nullptr, id, rate);
		multi_update_obj_interval(sender);
		return;
	}
	if (Player *p = multi_player_by_id(id); p && p->net)
		p->net->max_update_rate = rate;
}

// ---- respawning ----

void multi_send_respawn_request(int character, int player_id)
{
	gameplay_trace("multi_send_respawn_request");
	if (!multi_is_client() || !player_local)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 5];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RESPAWN_REQUEST);
	out.i32(character);
	out.u8((uint8_t)player_id);
	// Sent unreliably, so a lost request has to be made again.
	multi_send(player_local, packet, out.finish());
}

void multi_handle_respawn_request(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_server())
		return;
	const int character = in.i32();
	const uint8_t id = in.u8();
	if (!in.ok() || in.left() != 0 || !sender || !sender->net || sender->net->id != id) {
		multi_count_refused(MULTI_PACKET_RESPAWN_REQUEST, sender);
		return;
	}
	// No object for the handle means the body is gone and the respawn may go on. An entity that is
	// not dying, or an object that is not an entity, ends the request here.
	if (Object *o = obj_from_handle(sender->entity_handle)) {
		if (o->type != OBJ_TYPE_ENTITY || !entity_is_dying(static_cast<Entity *>(o)))
			return;
	}
	// The pace counts respawns only: a request refused while the body lived
	// does not hold back the first one after its death.
	const int now = timer_get(1000);
	// With the last respawn at 10000, a request at 10300 is dropped and one at 10500 passes. The
	// test for a negative difference lets the request pass after the clock went backwards, instead
	// of blocking the id.
	if (respawn_asked[id] && now - respawn_asked_ms[id] >= 0 && now - respawn_asked_ms[id] < RESPAWN_REQUEST_PACE_MS)
		return;
	respawn_asked[id] = true;
	respawn_asked_ms[id] = now;
	// A choice outside the table is spawned as character 0; the clients are
	// told the same.
	sender->multi_character = character >= 0 && character < multi_character_count() ? character : 0;
	multi_respawn_player(sender);
}

// Picks a place, spawns the entity, starts the protection timer and only then sends the entity
// out. If the spawn fails nothing else happens, so no timer is set and no packet leaves.
void multi_respawn_player(Player *player)
{
	gameplay_trace("multi_respawn_player");
	if (!player || !multi_is_server())
		return;
	Vector3 pos;
	Matrix3 orient;
	// A level without respawn points starts the player where single player would.
	if (multi_respawn_point_choose(&pos, &orient, player) < 0) {
		pos = level_globals.player_start_pos;
		orient = level_globals.player_start_orient;
	}
	// A negative index means no class of that name was found, and the player's own class is used.
	int cls = entity_class_by_name("miner1");
	if (cls < 0)
		cls = player->entity_class;
	Entity *e = player_try_spawn_entity(player, cls, &pos, &orient, player->multi_character);
	if (!e)
		return;
	player->spawn_protection_timer.set(SPAWN_PROTECTION_MS);
	// Camera, fire delays and the team line are set here only for the player on this machine.
	if (player == player_local) {
		camera_clear_room(player->camera_slot);
		e->ai.fire_wait.set(MULTI_SPAWN_FIRE_WAIT_MS);
		e->ai.alt_fire_wait.set(MULTI_SPAWN_FIRE_WAIT_MS);
		if (multi_get_game_type() != MULTI_GAME_DEATHMATCH) {
			char line[128];
			snprintf(line, sizeof line, "%s%s", multi_text(863, "You are on team "),
				 player->team == 0 ? multi_text(864, "RED") : multi_text(865, "BLUE"));
			multi_hud_add_message(line, player->team == 0 ? 2 : 3);
		}
	}
	multi_send_entity_create_all(e);
}
