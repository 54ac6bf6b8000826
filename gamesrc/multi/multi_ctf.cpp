// Capture the flag. A flag is at home, carried, or dropped where its carrier
// fell; a dropped flag goes home after 25 s (the server's timer) or when a
// player of its own team touches it.
#include "gamesrc/multi/multi_ctf.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/timestamp.h"

namespace {

const Matrix3 IDENTITY = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// One team's flag: index 0 red, 1 blue.
struct FlagState {
	// May point at a player already deleted: go through live before reading from it. Comparing the
	// bare pointer is fine.
	Player *carrier = nullptr;
	// Captures made by this team, not of its flag: multi_ctf_touch_base raises the capturing
	// team's entry.
	uint8_t captures = 0;
	Item *item = nullptr;
	Vector3 home_pos = {0, 0, 0};
	Matrix3 home_orient = IDENTITY;
	Room *home_room = nullptr;
	// Valid only while a return is pending. Just the server acts on it, in multi_ctf_frame.
	Timestamp return_timer;
};

FlagState flags[2];
// Set by the first flag of either colour, so code that has checked it must still check each item
// for null.
bool registered = false;
// Started by each flag return; until it runs out, touches of flags and bases are ignored for both
// teams.
Timestamp pause_timer;
// Set to 0 to make the next multi_ctf_frame sound the alarm once.
Timestamp alarm_timer;

constexpr int RED = 0;
constexpr int BLUE = 1;

bool ctf_game()
{
	return multi_is_active() && multi_state.game_type == MULTI_GAME_CTF;
}

uint8_t id_of(const Player *p)
{
	// 0xFF stands for no player, and in the flag update packet for a flag nobody carries.
	return p && p->net ? p->net->id : 0xFF;
}

// The player still in the list, else null (a carrier may have been deleted).
Player *live(Player *p)
{
	return p && player_in_list(p) ? p : nullptr;
}

const char *name_of(const Player *p)
{
	return p ? p->name.c_str() : "";
}

void set_spin(Item *item, bool on)
{
	if (!item || item->class_index < 0 || item->class_index >= num_item_classes)
		return;
	// The spin bit sits on the item class, not the item, so it changes every item of that class.
	uint32_t &f = item_classes[item->class_index].flags;
	f = on ? f | ITEM_CLASS_SPINS_IN_MULTI : f & ~ITEM_CLASS_SPINS_IN_MULTI;
}

// Puts the flag at the pose without marking it moved (this code moves it, not physics).
void place(Item *item, const Vector3 &pos, const Matrix3 &orient)
{
	obj_set_position(item, &pos);
	item->flags &= ~OF_MOVED;
	item->orient = orient;
}

void post(int id, const char *english, int colour, const char *before = "", const char *after = "")
{
	std::string line = std::string(before) + multi_text(id, english) + after;
	multi_hud_add_message(line.c_str(), colour);
}

// Shared by both setters. A player stops the return timer and takes the flag off its home mark;
// null starts the timer and leaves the mark alone. A caller that clears the carrier because the
// flag is home must therefore stop the timer afterwards, either through multi_ctf_return_flag or
// directly.
void carry(int team_flag, Player *player)
{
	if (!ctf_game())
		return;
	FlagState &f = flags[team_flag];
	f.carrier = player;
	set_spin(f.item, false);
	if (player) {
		if (f.item)
			f.item->item_flags &= ~MULTI_CTF_AT_HOME;
		f.return_timer.invalidate();
	} else {
		f.return_timer.set(MULTI_CTF_RETURN_MS);
	}
}

// Every change of a carrier goes through the flag's own setter.
void set_carrier(int team_flag, Player *player)
{
	if (team_flag == RED)
		multi_ctf_set_red_carrier(player);
	else
		multi_ctf_set_blue_carrier(player);
}

void send_packet(uint8_t *buf, NetWriter &out)
{
	if (const int len = out.finish())
		multi_send_all_reliable(buf, len, false);
	(void)buf;
}

void send_returned(int team_flag, const Player *returner)
{
	uint8_t buf[16];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CTF_FLAG_RETURNED);
	// The byte is the reverse of the array index: RED is 0 but travels as 1, and flag_of turns it
	// back.
	out.u8(team_flag == RED ? 1 : 0);
	out.u8(id_of(returner));
	// Totals rather than increments, so a client just overwrites its own counts.
	out.u8(flags[RED].captures);
	out.u8(flags[BLUE].captures);
	send_packet(buf, out);
}

void send_picked_up(const Player *taker)
{
	uint8_t buf[16];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CTF_FLAG_PICKED_UP);
	// No flag byte is needed: the receiver works the flag out from the taker's team.
	out.u8(id_of(taker));
	out.u8(flags[RED].captures);
	out.u8(flags[BLUE].captures);
	send_packet(buf, out);
	// Clients set their alarm when the packet arrives; this covers a local player on the sending
	// side.
	if (player_local && taker && player_local->team != taker->team)
		alarm_timer.set(0);
}

void send_captured(int team_flag, const Player *capturer)
{
	uint8_t buf[16];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CTF_FLAG_CAPTURED);
	out.u8(team_flag == RED ? 1 : 0);
	out.u8(id_of(capturer));
	out.u8(flags[RED].captures);
	out.u8(flags[BLUE].captures);
	send_packet(buf, out);
}

void send_dropped(int team_flag)
{
	const FlagState &f = flags[team_flag];
	uint8_t buf[32];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CTF_FLAG_DROPPED);
	out.u8(team_flag == RED ? 1 : 0);
	out.u8(flags[RED].captures);
	out.u8(flags[BLUE].captures);
	// The flag's position as multi_ctf_frame last placed it on the carrier; without an item the
	// origin is sent.
	const Vector3 p = f.item ? f.item->pos : Vector3{0, 0, 0};
	out.f32(p.x);
	out.f32(p.y);
	out.f32(p.z);
	send_packet(buf, out);
}

void post_return(int team_flag, const Player *returner)
{
	// No returner means the return timer ran out, or that the id in the packet matched no player.
	if (returner)
		post(team_flag == RED ? 947 : 948,
		     team_flag == RED ? "The red flag was returned by " : "The blue flag was returned by ",
		     team_flag == RED ? 2 : 3, "", name_of(returner));
	else
		post(team_flag == RED ? 949 : 950,
		     team_flag == RED ? "The red flag has returned" : "The blue flag has returned", team_flag == RED ? 2 : 3);
}

// team_flag: the flag that was captured.
void post_capture(int team_flag, const Player *capturer)
{
	if (!capturer)
		return;
	// The name goes in front of the text for others: with "Ann" taking the red flag, her screen
	// says "You captured the red flag!" and the rest read "Ann captured the red flag!" in colour
	// 3.
	if (capturer == player_local)
		post(team_flag == RED ? 951 : 953,
		     team_flag == RED ? "You captured the red flag!" : "You captured the blue flag!", 4);
	else
		post(team_flag == RED ? 952 : 954,
		     team_flag == RED ? " captured the red flag!" : " captured the blue flag!",
		     team_flag == RED ? 3 : 2, name_of(capturer));
}

bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A client handles flag packets only in a running capture-the-flag game with
// its flags registered.
bool client_takes()
{
	return multi_is_client() && multi_state.game_type == MULTI_GAME_CTF && registered;
}

// The flag byte of packets 32, 34, 35: 1 red, 0 blue; anything else refused.
int flag_of(uint8_t b)
{
	// A byte of 2, for instance, gives -1, which the handlers must test before indexing flags.
	return b == 1 ? RED : b == 0 ? BLUE : -1;
}

void refuse(int type, Player *sender)
{
	multi_count_refused(type, sender);
}

} // namespace

void multi_play_sound(int sound)
{
	char n[16];
	snprintf(n, sizeof n, "%d", sound);
	gameplay_trace("multi_sound", n);
	snd_play(sound, 0, 0.0f, 1.0f);
}

void multi_play_sound_at(int sound, const Vector3 &pos)
{
	char n[16];
	snprintf(n, sizeof n, "%d", sound);
	gameplay_trace("multi_sound", n);
	snd_play_3d(sound, pos, 1.0f, Vector3{0, 0, 0}, 0);
}

bool multi_game_is_ctf()
{
	return ctf_game();
}

void multi_ctf_level_init()
{
	// Drops the item pointers, carriers and capture counts of the last level. It has to run before
	// the flags are registered, or their registration is lost.
	for (FlagState &f : flags)
		f = FlagState{};
	registered = false;
	pause_timer.invalidate();
	alarm_timer.invalidate();
}

void multi_ctf_register_flag(Item *flag)
{
	if (!flag)
		return;
	// The flag must stand at its home pose and in its home room when this is called, since both
	// are copied here for every later return. A second flag of the same colour replaces the first.
	FlagState &f = flags[(flag->item_flags & ITEM_FLAG_RED_FLAG) ? RED : BLUE];
	f.item = flag;
	f.home_pos = flag->pos;
	f.home_orient = flag->orient;
	f.home_room = flag->room;
	registered = true;
}

void multi_ctf_set_red_carrier(Player *player)
{
	carry(RED, player);
}

void multi_ctf_set_blue_carrier(Player *player)
{
	carry(BLUE, player);
}

Player *multi_ctf_red_carrier()
{
	return live(flags[RED].carrier);
}

Player *multi_ctf_blue_carrier()
{
	return live(flags[BLUE].carrier);
}

Item *multi_ctf_blue_flag()
{
	return flags[BLUE].item;
}

bool multi_ctf_flags_registered()
{
	return registered;
}

bool multi_ctf_red_flag_home()
{
	// A flag that does not exist counts as home.
	return !registered || !flags[RED].item || (flags[RED].item->item_flags & MULTI_CTF_AT_HOME);
}

bool multi_ctf_blue_flag_home()
{
	return !registered || !flags[BLUE].item || (flags[BLUE].item->item_flags & MULTI_CTF_AT_HOME);
}

Vector3 multi_ctf_red_home_pos()
{
	return registered ? flags[RED].home_pos : Vector3{0, 0, 0};
}

Matrix3 multi_ctf_red_home_orient()
{
	return registered ? flags[RED].home_orient : IDENTITY;
}

Vector3 multi_ctf_blue_home_pos()
{
	return registered ? flags[BLUE].home_pos : Vector3{0, 0, 0};
}

Matrix3 multi_ctf_blue_home_orient()
{
	return registered ? flags[BLUE].home_orient : IDENTITY;
}

int multi_ctf_red_captures()
{
	return flags[RED].captures;
}

int multi_ctf_blue_captures()
{
	return flags[BLUE].captures;
}

void multi_ctf_set_red_captures(int count)
{
	// Only a client takes counts from outside; elsewhere multi_ctf_touch_base does the counting.
	// The cast keeps the low 8 bits.
	if (multi_is_client() && multi_state.game_type == MULTI_GAME_CTF)
		flags[RED].captures = (uint8_t)count;
}

void multi_ctf_set_blue_captures(int count)
{
	if (multi_is_client() && multi_state.game_type == MULTI_GAME_CTF)
		flags[BLUE].captures = (uint8_t)count;
}

// Puts a flag back in its home pose and room. It does not clear the carrier: a caller must do that
// before the next frame, or multi_ctf_frame hangs the flag on the carrier again.
void multi_ctf_return_flag(bool red, bool with_sound)
{
	FlagState &f = flags[red ? RED : BLUE];
	// The team that could carry this flag starts a new run.
	if (multi_is_server()) {
		// The red flag (index 0) is carried by team 1 and the blue one by team 0, so the marks of
		// the opposing team are cleared.
		const uint8_t carrying_team = red ? 1 : 0;
		for (Player *p : player_list_snapshot())
			if (p->team == carrying_team && p->score)
				p->score->carries_flag = 0;
	}
	if (with_sound)
		multi_play_sound_at(MULTI_SOUND_FLAG_HOME, f.home_pos);
	if (f.item) {
		place(f.item, f.home_pos, f.home_orient);
		f.item->set_room(f.home_room);
		f.item->room_pos = f.home_pos;
		set_spin(f.item, false);
		f.item->item_flags |= MULTI_CTF_AT_HOME;
	}
	// Holds off touches for a moment after every return, including the silent one that follows a
	// capture.
	pause_timer.set(MULTI_CTF_PAUSE_MS);
	f.return_timer.invalidate();
}

void multi_ctf_frame()
{
	if (!ctf_game() || !registered)
		return;
	// A carried flag hangs on its carrier's "$prop_flag" node.
	for (FlagState &f : flags) {
		Player *carrier = live(f.carrier);
		Entity *e = carrier ? entity_from_handle(carrier->entity_handle) : nullptr;
		if (!e || !f.item)
			continue;
		// Without a "$prop_flag" node on the carrier, the entity's own position and orientation
		// are used.
		Vector3 p = e->pos, n = f.item->pos;
		Matrix3 r = e->orient;
		const int carrier_node = e->mesh ? kmesh_find_node_pub(e->mesh, "$prop_flag") : -1;
		if (carrier_node >= 0)
			kmesh_get_node_world_transform(e->mesh, carrier_node, &e->orient, &e->pos, &r, &p);
		const int flag_node = f.item->mesh ? kmesh_find_node_pub(f.item->mesh, "$prop_flag") : -1;
		if (flag_node >= 0) {
			Matrix3 unused;
			// Finds where the flag's own node would be if its origin were at p, in its present
			// orientation.
			kmesh_get_node_world_transform(f.item->mesh, flag_node, &f.item->orient, &p, &unused, &n);
		} else {
			n = p;
		}
		// Shifts the origin back by the node's offset so that the node, not the origin, meets p.
		// With p.x = 10 and n.x = 10.5 the origin goes to 9.5, which puts the node at 10 if the
		// orientation is unchanged. A flag without the node has n = p and sits at p itself.
		place(f.item, p + (p - n), r);
		f.item->set_room(e->room);
	}
	// Clients never return a flag on their own; they wait for the packet sent here.
	if (multi_is_server()) {
		for (int t = RED; t <= BLUE; t++) {
			if (flags[t].return_timer.valid() && flags[t].return_timer.elapsed()) {
				flags[t].return_timer.invalidate();
				multi_ctf_return_flag(t == RED, true);
				send_returned(t, nullptr);
				post_return(t, nullptr);
			}
		}
	}
	if (alarm_timer.valid() && alarm_timer.elapsed()) {
		multi_play_sound(MULTI_SOUND_FLAG_ALARM);
		alarm_timer.invalidate();
	}
}

void multi_ctf_touch_flag(Player *player, Item *flag)
{
	// Does nothing, sends a dropped flag home, or gives the flag to the player, depending on the
	// player's team and the flag's state.
	if (!ctf_game() || !player || !flag || (pause_timer.valid() && !pause_timer.elapsed()))
		return;
	const int t = (flag->item_flags & ITEM_FLAG_RED_FLAG) ? RED : BLUE;
	FlagState &f = flags[t];
	// A flag in someone's hands cannot be touched, but one whose carrier has left the player list
	// can.
	if (live(f.carrier))
		return;
	// Team numbers match the flag indices, red 0 and blue 1, so equality means the player's own
	// flag.
	if (player->team == t) {
		if (flag->item_flags & MULTI_CTF_AT_HOME)
			return;
		multi_play_sound(MULTI_SOUND_FLAG_RETURNED);
		multi_ctf_return_flag(t == RED, true);
		send_returned(t, player);
		post_return(t, player);
		player_add_score(player, 1);
		return;
	}
	// Also clears the home mark and stops the return timer if the flag had been dropped.
	set_carrier(t, player);
	multi_play_sound_at(MULTI_SOUND_FLAG_TAKEN, flag->pos);
	// The mark outlasts a drop and is cleared only when the flag returns, so earlier carriers
	// still share in a later capture.
	if (player->score)
		player->score->carries_flag = 1;
	send_picked_up(player);
	if (player == player_local)
		post(955, "You have stolen the enemy flag!", 4);
	// A dedicated server's console tells of every take.
	if (game_settings.dedicated)
		post(player->team == 0 ? 701 : 702, player->team == 0 ? "Blue flag stolen by " : "Red flag stolen by ", 5,
		     "", name_of(player));
}

void multi_ctf_touch_base(Player *player, Item *base)
{
	if (!ctf_game() || !player || !base || (pause_timer.valid() && !pause_timer.elapsed()))
		return;
	int team;
	if (base->item_flags & ITEM_FLAG_RED_BASE)
		team = RED;
	else if (base->item_flags & ITEM_FLAG_BLUE_BASE)
		team = BLUE;
	else
		return;
	// Swaps 0 and 1.
	const int own = team, enemy = 1 - team;
	// A capture needs the enemy flag in hand and the own flag at home.
	if (player->team != own || live(flags[enemy].carrier) != player || live(flags[own].carrier))
		return;
	// The carrier test above is not enough: a dropped flag has no carrier but is not home either.
	if (!flags[own].item || !(flags[own].item->item_flags & MULTI_CTF_AT_HOME))
		return;
	// Raised before send_captured, which sends the totals.
	flags[own].captures++;
	// Must come before multi_ctf_return_flag, which clears the marks. If A takes the flag and
	// drops it and B then captures with it, A gets 1 point and B gets 1 + 4 = 5.
	if (multi_is_server())
		for (Player *p : player_list_snapshot())
			if (p->team == own && p->score && p->score->carries_flag)
				player_add_score(p, 1);
	player_add_score(player, 4);
	player_add_captures(player, 1);
	// Clearing the carrier starts the return timer and multi_ctf_return_flag stops it again. The
	// other way round, the timer would keep running for a flag already home.
	set_carrier(enemy, nullptr);
	multi_play_sound(MULTI_SOUND_CAPTURE);
	multi_ctf_return_flag(enemy == RED, false);
	send_captured(enemy, player);
	if (multi_is_server())
		post_capture(enemy, player);
}

void multi_ctf_drop_flags(Player *player)
{
	if (!ctf_game() || !registered || !player)
		return;
	int t;
	// Compares the stored pointer without live, so this also works for a player already taken off
	// the list.
	if (flags[BLUE].carrier == player)
		t = BLUE;
	else if (flags[RED].carrier == player)
		t = RED;
	else
		return;
	set_carrier(t, nullptr);
	if (multi_is_server())
		send_dropped(t);
	// Has to follow set_carrier, which turns the spin off.
	set_spin(flags[t].item, true);
}

void multi_ctf_send_flag_update(Player *player)
{
	// Sends the state of both flags to one player, or to all for null. Each flag takes one of
	// three forms: the carrier's id alone; 0xFF and 1 for home; or 0xFF, 0 and twelve floats for
	// dropped. The longest form is 2 + 12 * 4 = 50 bytes, so two flags need at most 100 besides
	// the header.
	uint8_t buf[128];
	NetWriter out(buf, (int)sizeof buf, MULTI_PACKET_CTF_FLAG_UPDATE);
	for (const FlagState &f : flags) {
		Player *c = live(f.carrier);
		if (c) {
			out.u8(id_of(c));
			continue;
		}
		out.u8(0xFF);
		// Treating a missing item as home also keeps the code below from reading through a null
		// pointer.
		const bool home = !f.item || (f.item->item_flags & MULTI_CTF_AT_HOME);
		out.u8(home ? 1 : 0);
		if (!home) {
			for (float v : {f.item->pos.x, f.item->pos.y, f.item->pos.z})
				out.f32(v);
			for (const Vector3 *row : {&f.item->orient.rvec, &f.item->orient.uvec, &f.item->orient.fvec})
				for (float v : {row->x, row->y, row->z})
					out.f32(v);
		}
	}
	const int len = out.finish();
	if (!len)
		return;
	if (player)
		multi_send_reliable(player, buf, len, false);
	else
		multi_send_all_reliable(buf, len, false);
}

// ---- handlers (client) ----

void multi_handle_ctf_flag_picked_up(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8(), red = in.u8(), blue = in.u8();
	// The payload must be exactly as long as its fields: too short fails ok, and bytes left over
	// are refused as well.
	if (!in.ok() || in.left() != 0) {
		refuse(MULTI_PACKET_CTF_FLAG_PICKED_UP, sender);
		return;
	}
	// A well-formed packet that arrives outside such a game is ignored without being counted as
	// refused.
	if (!client_takes())
		return;
	flags[RED].captures = red;
	flags[BLUE].captures = blue;
	Player *taker = multi_player_by_id(id);
	// The counts above are kept even when the taker is unknown. Teams above 1 have no flag to
	// take.
	if (!taker || taker->team > 1)
		return;
	// A red taker carries the blue flag.
	const int t = taker->team == 0 ? BLUE : RED;
	set_carrier(t, taker);
	if (Entity *e = entity_from_handle(taker->entity_handle))
		multi_play_sound_at(MULTI_SOUND_FLAG_TAKEN, e->pos);
	post(taker->team == 0 ? 701 : 702, taker->team == 0 ? "Blue flag stolen by " : "Red flag stolen by ", 5, "",
	     name_of(taker));
	if (player_local && player_local->team != taker->team)
		alarm_timer.set(0);
	if (taker == player_local)
		post(955, "You have stolen the enemy flag!", 4);
	else if (player_local && player_local->team != taker->team)
		post(956, "The enemy has stolen your flag!", 4);
}

void multi_handle_ctf_flag_captured(NetReader &in, const NetAddress &, Player *sender)
{
	const int t = flag_of(in.u8());
	const uint8_t id = in.u8(), red = in.u8(), blue = in.u8();
	if (!in.ok() || in.left() != 0 || t < 0) {
		refuse(MULTI_PACKET_CTF_FLAG_CAPTURED, sender);
		return;
	}
	if (!client_takes())
		return;
	flags[RED].captures = red;
	flags[BLUE].captures = blue;
	Player *capturer = multi_player_by_id(id);
	multi_play_sound(MULTI_SOUND_CAPTURE);
	// This leaves the carrier set, so it is cleared below before the next frame can hang the flag
	// on the capturer again.
	multi_ctf_return_flag(t == RED, true);
	post_capture(t, capturer);
	set_carrier(t, nullptr);
	// Home, not dropped: no return timer runs on a client.
	flags[t].return_timer.invalidate();
}

void multi_handle_ctf_flag_returned(NetReader &in, const NetAddress &, Player *sender)
{
	const int t = flag_of(in.u8());
	const uint8_t id = in.u8(), red = in.u8(), blue = in.u8();
	if (!in.ok() || in.left() != 0 || t < 0) {
		refuse(MULTI_PACKET_CTF_FLAG_RETURNED, sender);
		return;
	}
	if (!client_takes())
		return;
	flags[RED].captures = red;
	flags[BLUE].captures = blue;
	Player *returner = multi_player_by_id(id);
	multi_play_sound(MULTI_SOUND_FLAG_RETURNED);
	post_return(t, returner);
	// With the return coming last, it also stops the timer that clearing the carrier has just
	// started.
	set_carrier(t, nullptr);
	multi_ctf_return_flag(t == RED, true);
}

void multi_handle_ctf_flag_update(NetReader &in, const NetAddress &, Player *sender)
{
	// Read and check the whole payload before anything changes.
	struct Entry {
		// A carried flag sends nothing but this id, so home and v then keep their defaults and go
		// unused.
		uint8_t carrier = 0xFF;
		uint8_t home = 1;
		float v[12] = {};
	} entries[2];
	bool good = true;
	for (Entry &e : entries) {
		e.carrier = in.u8();
		if (e.carrier != 0xFF)
			continue;
		e.home = in.u8();
		if (e.home > 1)
			good = false;
		if (e.home == 0)
			for (float &v : e.v) {
				// Values 0 to 2 are the position, 3 to 11 the right, up and forward rows, in the
				// order multi_ctf_send_flag_update writes them.
				v = in.f32();
				good = good && std::isfinite(v);
			}
	}
	if (!in.ok() || in.left() != 0 || !good) {
		refuse(MULTI_PACKET_CTF_FLAG_UPDATE, sender);
		return;
	}
	if (!client_takes())
		return;
	for (int t = RED; t <= BLUE; t++) {
		const Entry &e = entries[t];
		FlagState &f = flags[t];
		if (e.carrier != 0xFF) {
			// An id that matches no player leaves the flag as it was.
			if (Player *p = multi_player_by_id(e.carrier))
				set_carrier(t, p);
			continue;
		}
		if (e.home == 1) {
			// Set directly rather than through set_carrier, which would start a return timer.
			f.carrier = nullptr;
			// A flag already home is left alone, so a repeated update does not start the touch
			// pause again.
			if (f.item && !(f.item->item_flags & MULTI_CTF_AT_HOME))
				multi_ctf_return_flag(t == RED, false);
			continue;
		}
		f.carrier = nullptr;
		if (!f.item)
			continue;
		const Matrix3 orient = {{e.v[3], e.v[4], e.v[5]}, {e.v[6], e.v[7], e.v[8]}, {e.v[9], e.v[10], e.v[11]}};
		place(f.item, Vector3{e.v[0], e.v[1], e.v[2]}, orient);
		set_spin(f.item, true);
		f.item->item_flags &= ~MULTI_CTF_AT_HOME;
		// The packet carries no room, so it has to follow from the new position.
		obj_update_room(f.item);
	}
}

void multi_handle_ctf_flag_dropped(NetReader &in, const NetAddress &, Player *sender)
{
	const int t = flag_of(in.u8());
	const uint8_t red = in.u8(), blue = in.u8();
	// The braces guarantee that the three reads happen left to right, as x, y, z; constructor
	// parentheses would not.
	const Vector3 pos{in.f32(), in.f32(), in.f32()};
	if (!in.ok() || in.left() != 0 || t < 0 || !finite3(pos)) {
		refuse(MULTI_PACKET_CTF_FLAG_DROPPED, sender);
		return;
	}
	if (!client_takes())
		return;
	flags[RED].captures = red;
	flags[BLUE].captures = blue;
	set_carrier(t, nullptr);
	// Stops the timer set_carrier has just started, as the server's packet decides when the flag
	// goes home.
	flags[t].return_timer.invalidate();
	set_spin(flags[t].item, true);
	// The packet has no orientation, so the flag keeps the one it had.
	if (Item *item = flags[t].item)
		place(item, pos, item->orient);
}
