/*
 * Builds and handles the packets for triggers, the use key, pings, scores and clock, weapon
 * choice, remote charges, reloads and items. Clients send requests, the server checks them and
 * carries them out, and the server's own packets tell clients what changed. Handlers read their
 * fields in the order the sender wrote them and check the reader before they change anything,
 * counting refused packets with multi_count_refused. Handles in server packets are the server's,
 * so clients translate them through a map that item creation adds to. The pacing timers are shared
 * state that multi_requests_level_init clears.
 */
#include "gamesrc/multi/multi_requests.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/net_stats.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/timestamp.h"

namespace {

// Per network id: when the server next takes that player's reload request
// and use key.
RealTimestamp reload_pace[256];
// One slot per network id; ids travel as one byte, so 256 slots cover them.
RealTimestamp use_pace[256];
// The client's own reload request pacing.
RealTimestamp reload_request_timer;
RealTimestamp item_update_timer;

// The ping of NetStats::frame goes out through the ping packet.
const bool ping_sender_installed = (net_stats_set_ping_sender(multi_send_ping), true);

bool sender_in_game(Player *sender)
{
	return sender && sender->net && player_in_list(sender);
}

Entity *sender_entity(Player *sender)
{
	return sender ? entity_from_handle(sender->entity_handle) : nullptr;
}

// True (and the pace restarted) when the player's request may be taken now.
bool paced(RealTimestamp *table, Player *sender)
{
	// The table is indexed through sender->net, so callers must have passed sender_in_game first.
	// A timer that was never set lets the first request through, and a refused request does not
	// restart the wait.
	RealTimestamp &t = table[sender->net->id];
	if (t.valid() && !t.elapsed())
		return false;
	t.set(MULTI_REQUEST_PACE_MS);
	return true;
}

Entity *entity_from_server_handle(int server_handle)
{
	// The type is checked before the cast because a server handle may map to an object of another
	// type.
	Object *obj = multi_object_from_server_handle(server_handle);
	return obj && obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
}

Item *item_from_server_handle(int server_handle)
{
	Object *obj = multi_object_from_server_handle(server_handle);
	return obj ? item_from_handle(obj->handle) : nullptr;
}

bool finite3(const float *v, int n)
{
	for (int i = 0; i < n; i++)
		if (!std::isfinite(v[i]))
			return false;
	return true;
}

void send_one(Player *player, uint8_t *packet, NetWriter &out, bool reliable)
{
	const int len = out.finish();
	if (!len)
		return;
	if (reliable)
		multi_send_reliable(player, packet, len, false);
	else
		multi_send(player, packet, len);
}

} // namespace

void multi_requests_level_init()
{
	// Invalid timers count as ready, so the first request and the first item table of a level go
	// through at once.
	for (RealTimestamp &t : reload_pace)
		t.invalidate();
	for (RealTimestamp &t : use_pace)
		t.invalidate();
	reload_request_timer.invalidate();
	item_update_timer.invalidate();
}

// ---- player lookups ----

int multi_player_count()
{
	int n = 0;
	// player_list is a ring: the walk ends when it is back at the head, and the do loop counts the
	// head itself. An empty list gives 0.
	if (Player *p = player_list) {
		do {
			n++;
			p = p->next;
		} while (p != player_list);
	}
	return n;
}

Player *multi_player_by_index(int i)
{
	if (i < 0 || !player_list)
		return nullptr;
	Player *p = player_list;
	for (int k = 0; k < i; k++) {
		p = p->next;
		// Back at the head means i is past the end: with three players, index 3 returns null
		// instead of the first player again.
		if (p == player_list)
			return nullptr;
	}
	return p;
}

// ---- trigger_activate ----

void multi_send_trigger_activate(int trigger_uid, int activator_handle)
{
	if (!multi_is_server())
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 8];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_TRIGGER_ACTIVATE);
	out.u32((uint32_t)trigger_uid);
	out.u32((uint32_t)activator_handle);
	if (const int len = out.finish())
		multi_send_all(packet, len);
}

void multi_handle_trigger_activate(NetReader &in, const NetAddress &, Player *sender)
{
	const int uid = in.i32();
	const int activator = in.i32();
	if (!in.ok() || in.left() != 0 || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_TRIGGER_ACTIVATE, sender);
		return;
	}
	Trigger *t = trigger_find_by_uid(uid);
	if (!t)
		return;
	// The server has already decided that the trigger fires, so one that is disabled here is
	// enabled first.
	trigger_enable(t);
	trigger_fire(t, multi_local_handle(activator), false);
}

// ---- use_key_pressed ----

void multi_send_use_key(int player_id)
{
	if (!multi_is_client())
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_USE_KEY_PRESSED);
	out.u8((uint8_t)player_id);
	send_one(nullptr, packet, out, false);
}

void multi_handle_use_key_pressed(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t id = in.u8();
	// The id must be the sender's own, so one player cannot press the key for another.
	if (!in.ok() || in.left() != 0 || !multi_is_server() || !sender_in_game(sender) || sender->net->id != id) {
		multi_count_refused(MULTI_PACKET_USE_KEY_PRESSED, sender);
		return;
	}
	// A held or repeated use key would otherwise act every packet.
	if (!sender_entity(sender) || !paced(use_pace, sender))
		return;
	player_use_key(sender);
}

// ---- ping and pong ----

void multi_send_ping(Player *player)
{
	if (!multi_is_server() || !player || !player->net)
		return;
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_PING);
	if (const int len = out.finish()) {
		// This packet goes straight to psnet_send, so it is counted in the player's statistics
		// here.
		player->net->stats.count(len, true, MULTI_PACKET_PING);
		psnet_send(player->net->addr, packet, len);
	}
}

void multi_handle_ping(NetReader &in, const NetAddress &, Player *sender)
{
	if (in.size() != 0 || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_PING, sender);
		return;
	}
	uint8_t packet[MULTI_PACKET_HEADER];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_PONG);
	if (const int len = out.finish())
		psnet_send(multi_state.server_address, packet, len);
}

void multi_handle_pong(NetReader &in, const NetAddress &, Player *sender)
{
	// Only an answer to a ping measures anything: an unasked pong would
	// restart the ping interval and could hold the next ping off for ever.
	if (in.size() != 0 || !multi_is_server() || !sender_in_game(sender) || sender->net->stats.ping_sent_at < 0) {
		multi_count_refused(MULTI_PACKET_PONG, sender);
		return;
	}
	NetStats &s = sender->net->stats;
	s.record_ping();
	// The stored ping follows the average, and an average of 0 or less keeps the last value.
	if (const int ping = s.average_ping(); ping > 0)
		sender->net->ping = ping;
}

// ---- netgame_update ----

void multi_send_netgame_update()
{
	multi_send_netgame_update_to(nullptr);
}

// Each player takes 8 bytes after the flags and the count: id 1, ping 2, loss 1, score 2 and
// captures 2. The two clock floats follow the last record. A null player sends the table to all.
void multi_send_netgame_update_to(Player *player)
{
	if (!multi_is_server())
		return;
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_NETGAME_UPDATE);
	out.u8(NETGAME_UPDATE_PINGS | NETGAME_UPDATE_SCORES | NETGAME_UPDATE_CLOCK);
	const std::vector<Player *> players = player_list_snapshot();
	out.u8((uint8_t)players.size());
	for (Player *p : players) {
		const PlayerNetData *n = p->net;
		// A player without net data still gets a record, under id 0xFF, so that the count stays
		// right.
		out.u8(n ? n->id : 0xFF);
		const int ping = n ? n->ping : 0;
		// Clamped to 16 bits: -3 goes out as 0 and 70000 as 65535.
		out.u16((uint16_t)(ping < 0 ? 0 : ping > 0xFFFF ? 0xFFFF : ping));
		const float loss = n ? n->packet_loss : 0.0f;
		// Loss is a fraction packed into a byte: 0.5 becomes 127, which the client reads back as
		// about 0.498.
		out.u8((uint8_t)(loss <= 0.0f ? 0 : loss >= 1.0f ? 255 : (int)(loss * 255.0f)));
		out.i16(p->score ? p->score->score : 0);
		out.i16(p->score ? p->score->captures : 0);
	}
	out.f32(multi_state.level_time);
	out.f32(multi_state.time_limit);
	const int len = out.finish();
	if (!len)
		return;
	if (player)
		multi_send(player, packet, len);
	else
		multi_send_all(packet, len);
}

void multi_handle_netgame_update(NetReader &in, const NetAddress &, Player *sender)
{
	const uint8_t flags = in.u8();
	const bool pings = flags & NETGAME_UPDATE_PINGS, scores = flags & NETGAME_UPDATE_SCORES;
	// The flags decide the record size: pings and scores together give 1 + 3 + 4 = 8 bytes, so ten
	// players and the clock must leave exactly 10 * 8 + 8 = 88 bytes after the count.
	const int record = 1 + (pings ? 3 : 0) + (scores ? 4 : 0);
	const int n = pings || scores ? in.u8() : 0;
	const int clock = flags & NETGAME_UPDATE_CLOCK ? 8 : 0;
	// The records the count promises must all be in the payload, and nothing
	// after them: a short or padded table is not applied in part.
	if (!in.ok() || in.left() != n * record + clock || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_NETGAME_UPDATE, sender);
		return;
	}
	if (clock) {
		// The clock lies behind the records, so a second reader looks ahead to it. A value that is
		// not finite then refuses the packet before any player has been changed.
		NetReader tail(in.data() + in.pos() + n * record, clock);
		const float elapsed = tail.f32(), limit = tail.f32();
		if (!std::isfinite(elapsed) || !std::isfinite(limit)) {
			multi_count_refused(MULTI_PACKET_NETGAME_UPDATE, sender);
			return;
		}
	}
	for (int i = 0; i < n; i++) {
		// The whole record is read before the player is tested, because skipping the reads for an
		// unknown id would shift all the records after it.
		Player *p = multi_player_by_id(in.u8());
		const int ping = pings ? in.u16() : 0;
		const int loss = pings ? in.u8() : 0;
		const int16_t score = scores ? in.i16() : 0;
		const int16_t captures = scores ? in.i16() : 0;
		if (!p)
			continue;
		if (pings && p->net) {
			p->net->ping = ping;
			p->net->packet_loss = (float)loss * 0.003921569f;
			// The client's own ping also feeds the estimate of its reliable socket.
			if (p == player_local)
				nw_SetPingEstimate(p->net->reliable_socket, ping);
		}
		if (scores && p->score) {
			p->score->score = score;
			p->score->captures = captures;
		}
	}
	if (clock) {
		multi_state.level_time = in.f32();
		multi_state.time_limit = in.f32();
	}
}

// ---- select_weapon_request ----

void multi_send_select_weapon_request(int weapon)
{
	if (!multi_is_client())
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 4];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_SELECT_WEAPON_REQUEST);
	out.i32(weapon);
	send_one(nullptr, packet, out, true);
}

void multi_apply_weapon_choice(Player *player, Entity *entity, int weapon)
{
	if (!player || !entity || weapon < 0 || weapon >= num_weapon_types)
		return;
	// The detonator is not looked up itself: whoever has the remote charge may switch to it.
	const int owned = weapon == remote_charge_detonator_weapon_type ? remote_charge_weapon_type : weapon;
	if (!ai_has_weapon(&entity->ai, owned) || entity->current_weapon == weapon)
		return;
	player_set_weapon(player, weapon);
	entity->current_weapon = weapon;
}

void multi_handle_select_weapon_request(NetReader &in, const NetAddress &, Player *sender)
{
	const int weapon = in.i32();
	if (!in.ok() || in.left() != 0 || !multi_is_server() || !sender_in_game(sender) || weapon < 0 ||
	    weapon >= num_weapon_types) {
		multi_count_refused(MULTI_PACKET_SELECT_WEAPON_REQUEST, sender);
		return;
	}
	// A sender without an entity is ignored, and this does not count as a refusal.
	if (Entity *e = sender_entity(sender))
		multi_apply_weapon_choice(sender, e, weapon);
}

// ---- remote_charge_kill ----

void multi_send_remote_charge_kill(int owner_handle, int detonate)
{
	if (!multi_is_server())
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 5];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_REMOTE_CHARGE_KILL);
	out.u32((uint32_t)owner_handle);
	out.u8(detonate ? 1 : 0);
	if (const int len = out.finish())
		multi_send_all(packet, len);
}

void multi_handle_remote_charge_kill(NetReader &in, const NetAddress &, Player *sender)
{
	const int owner_server = in.i32();
	const uint8_t detonate = in.u8();
	if (!in.ok() || in.left() != 0 || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_REMOTE_CHARGE_KILL, sender);
		return;
	}
	const int owner = multi_local_handle(owner_server);
	if (owner == -1 || remote_charge_weapon_type < 0)
		return;
	Entity *owner_entity = entity_from_handle(owner);
	if (detonate && owner_entity) {
		// The owner's detonation sets off every charge of its own.
		for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
			// This loop only looks for one charge that is not yet being deleted. The single call
			// then covers them all, and the break ends the walk before it could step through a
			// list the call has changed.
			if (w->info_index == remote_charge_weapon_type && w->parent_handle == owner &&
			    !(w->flags & OF_DELETE)) {
				entity_detonate_remote_charges(owner_entity);
				break;
			}
		}
		return;
	}
	// Reached when the charges are to vanish, and also when a detonation has no owner entity here
	// to act through. The charges are flagged rather than removed, so the walk can go on to
	// weapon_next.
	for (Weapon *w = weapon_first(); w; w = weapon_next(w))
		if (w->info_index == remote_charge_weapon_type && w->parent_handle == owner)
			obj_flag_for_deletion(w);
}

// ---- reload ----

void multi_send_reload_request(int weapon)
{
	if (!multi_is_client() || !player_local)
		return;
	// No request is sent during a fire action or the looping fire state. The test comes before the
	// timer is set, so a press refused here does not delay the next one.
	if (fpgun_action_playing(player_local, FPGUN_FIRE) || fpgun_action_playing(player_local, FPGUN_ALT_FIRE) ||
	    fpgun_in_state(player_local, FPGUN_STATE_LOOP_FIRE))
		return;
	if (reload_request_timer.valid() && !reload_request_timer.elapsed())
		return;
	reload_request_timer.set(MULTI_REQUEST_PACE_MS);
	uint8_t packet[MULTI_PACKET_HEADER + 4];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RELOAD_REQUEST);
	out.i32(weapon);
	send_one(nullptr, packet, out, true);
}

void multi_handle_reload_request(NetReader &in, const NetAddress &, Player *sender)
{
	(void)in.i32();
	// The weapon number was read only to move the reader on; the entity reloads without it.
	if (!in.ok() || in.left() != 0 || !multi_is_server() || !sender_in_game(sender)) {
		multi_count_refused(MULTI_PACKET_RELOAD_REQUEST, sender);
		return;
	}
	// The client paces its requests; a client that does not is paced here.
	Entity *e = sender_entity(sender);
	if (!e || !paced(reload_pace, sender))
		return;
	entity_start_reload(e, false, false);
}

void multi_send_reload(Entity *entity, int weapon, int reserve, int clip)
{
	if (!multi_is_server() || !entity)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 16];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RELOAD);
	out.u32((uint32_t)entity->handle);
	out.i32(weapon);
	out.i32(reserve);
	out.i32(clip);
	if (const int len = out.finish())
		multi_send_all(packet, len);
}

// Starts the reload on the client with the server's numbers. A negative weapon passes the check
// and still starts the reload, but then neither the clip nor the ammo table is touched.
void multi_handle_reload(NetReader &in, const NetAddress &, Player *sender)
{
	const int handle = in.i32();
	const int weapon = in.i32();
	const int reserve = in.i32();
	const int clip = in.i32();
	// The weapon indexes the entity's clip table of 64.
	if (!in.ok() || in.left() != 0 || !multi_is_client() || weapon >= WEAPON_TYPES_MAX) {
		multi_count_refused(MULTI_PACKET_RELOAD, sender);
		return;
	}
	Entity *e = entity_from_server_handle(handle);
	if (!e)
		return;
	if (e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
	entity_start_reload(e, true, true);
	// Written after entity_start_reload so that the server's counts replace whatever the start
	// left in these fields.
	e->reload_pool = reserve;
	e->reload_clip = clip;
	e->reload_weapon = weapon;
	if (weapon >= 0) {
		e->ai.clip[weapon] = clip;
		// The weapon may be below WEAPON_TYPES_MAX yet past the loaded types, so weapon_info is
		// read only below num_weapon_types; the clip is set either way.
		const int t = weapon < num_weapon_types ? weapon_info[weapon].ammo_type : -1;
		if (t >= 0 && t < AI_AMMO_TYPES)
			e->ai.ammo[t] = reserve;
	}
}

// ---- items ----

int multi_item_list_index(int handle)
{
	// Only the server searches; a client gets -1 for every handle. A handle of -1 is turned away
	// first, so it cannot match a slot that holds -1.
	if (!multi_is_server() || handle == -1)
		return -1;
	for (int i = 0; i < multi_item_list_count(); i++)
		if (multi_item_list_get(i) == handle)
			return i;
	return -1;
}

void multi_send_item_updates()
{
	if (!multi_is_server())
		return;
	if (item_update_timer.valid() && !item_update_timer.elapsed())
		return;
	item_update_timer.set(MULTI_ITEM_UPDATE_MS);
	uint8_t bits[MULTI_ITEM_UPDATE_BYTES] = {};
	// One bit per list position: position 10 is bit 2 of byte 1. A slot whose item is gone stays 0
	// and reads as hidden. MULTI_ITEM_UPDATE_BYTES must cover the whole list.
	for (int i = 0; i < multi_item_list_count(); i++) {
		const Item *item = item_from_handle(multi_item_list_get(i));
		if (item && !obj_is_hidden(item))
			bits[i / 8] |= (uint8_t)(1u << (i % 8));
	}
	uint8_t packet[MULTI_PACKET_HEADER + MULTI_ITEM_UPDATE_BYTES];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_ITEM_UPDATE);
	out.bytes(bits, (int)sizeof bits);
	const int len = out.finish();
	if (!len)
		return;
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && p->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send(p, packet, len);
}

void multi_handle_item_update(NetReader &in, const NetAddress &, Player *sender)
{
	uint8_t bits[MULTI_ITEM_UPDATE_BYTES];
	in.bytes(bits, (int)sizeof bits);
	if (!in.ok() || in.left() != 0 || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_ITEM_UPDATE, sender);
		return;
	}
	// A position means the same item on both sides because multi_handle_item_create stores a
	// listed item under the position the server sent. Slots that give no item are passed over.
	for (int i = 0; i < MULTI_ITEM_LIST_MAX; i++) {
		Item *item = item_from_handle(multi_item_list_get(i));
		if (!item)
			continue;
		const bool shown = bits[i / 8] & (1u << (i % 8));
		// Only a change is acted on: the table comes four times a second and
		// each respawn and pickup is heard once.
		if (shown && obj_is_hidden(item)) {
			item_respawn(item);
		} else if (!shown && !obj_is_hidden(item)) {
			item_play_pickup_sound(item);
			obj_hide(item);
		}
	}
}

// A null player means everyone in the game except the server's own player. The clip and ammo sent
// here overwrite the client's counts for that weapon.
void multi_send_item_apply(Player *player, int item_handle, int entity_handle, int weapon, int clip, int ammo)
{
	if (!multi_is_server())
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 20];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_ITEM_APPLY);
	out.u32((uint32_t)item_handle);
	out.u32((uint32_t)entity_handle);
	out.i32(weapon);
	out.i32(clip);
	out.i32(ammo);
	const int len = out.finish();
	if (!len)
		return;
	if (player) {
		multi_send_reliable(player, packet, len, false);
		return;
	}
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && p->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send_reliable(p, packet, len, false);
}

void multi_handle_item_apply(NetReader &in, const NetAddress &, Player *sender)
{
	const int item_handle = in.i32();
	const int entity_handle = in.i32();
	const int weapon = in.i32();
	const int clip = in.i32();
	const int ammo = in.i32();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_ITEM_APPLY, sender);
		return;
	}
	if (!multi_is_client())
		return;
	Item *item = item_from_server_handle(item_handle);
	if (!item)
		return;
	Entity *e = entity_from_server_handle(entity_handle);
	if (!e) {
		// The taker is not known here, so there is nobody to give the item to and it goes away.
		obj_flag_for_deletion(item);
		return;
	}
	// The touch comes first and the server's clip and ammo are written over its result, so the
	// client's counts end equal to the server's. A weapon without an ammo type keeps what the
	// touch gave.
	item_touch(item, e, false, true);
	if (weapon >= 0 && weapon < num_weapon_types) {
		const int t = weapon_info[weapon].ammo_type;
		if (t >= 0 && t < AI_AMMO_TYPES) {
			e->ai.clip[weapon] = clip;
			e->ai.ammo[t] = ammo;
		}
	}
}

void multi_send_respawn(Item *item)
{
	if (!multi_is_server() || !item)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 4];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RESPAWN);
	out.u32((uint32_t)item->handle);
	if (const int len = out.finish())
		multi_send_all(packet, len);
}

void multi_handle_respawn(NetReader &in, const NetAddress &, Player *sender)
{
	const int handle = in.i32();
	if (!in.ok() || in.left() != 0 || !multi_is_client()) {
		multi_count_refused(MULTI_PACKET_RESPAWN, sender);
		return;
	}
	if (Item *item = item_from_server_handle(handle))
		item_respawn(item);
}

void multi_send_item_create(Player *player, Item *item, int list_position)
{
	if (!multi_is_server() || !player || !item)
		return;
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_ITEM_CREATE);
	out.text(item->name.c_str());
	out.u8(item->team);
	out.u32((uint32_t)item->class_index);
	out.u32((uint32_t)item->respawn);
	out.u32((uint32_t)item->count);
	out.u32((uint32_t)item->handle);
	// -1, for an item outside the list, goes out as 0xFFFF and is turned back by the int16_t cast
	// in multi_handle_item_create.
	out.u16((uint16_t)list_position);
	out.u8(obj_is_hidden(item) ? 'h' : 'u');
	// A flag is made where its base is: the client takes the pose it is made
	// at for the flag's home, and the flag states that follow put a carried
	// or dropped flag where it is now.
	Vector3 pos = item->pos;
	Matrix3 orient = item->orient;
	if (item->item_flags & ITEM_FLAG_RED_FLAG) {
		pos = multi_ctf_red_home_pos();
		orient = multi_ctf_red_home_orient();
	} else if (item->item_flags & ITEM_FLAG_BLUE_FLAG) {
		pos = multi_ctf_blue_home_pos();
		orient = multi_ctf_blue_home_orient();
	}
	// Position first, then the three rows of the orientation: twelve floats, in the order v[0] to
	// v[11] are read back.
	const Vector3 *rows[4] = {&pos, &orient.rvec, &orient.uvec, &orient.fvec};
	for (const Vector3 *v : rows) {
		out.f32(v->x);
		out.f32(v->y);
		out.f32(v->z);
	}
	send_one(player, packet, out, true);
}

void multi_send_item_creates(Player *player)
{
	// Listed items go with their position, the rest with -1. The second loop leaves out what the
	// list holds, so a listed item is not sent again, and items flagged for deletion are not sent
	// at all.
	for (int i = 0; i < multi_item_list_count(); i++)
		if (Item *item = item_from_handle(multi_item_list_get(i)); item && !(item->flags & OF_DELETE))
			multi_send_item_create(player, item, i);
	for (Item *item = item_first(); item; item = item_next(item))
		if (!(item->flags & OF_DELETE) && multi_item_list_index(item->handle) == -1)
			multi_send_item_create(player, item, -1);
}

void multi_handle_item_create(NetReader &in, const NetAddress &, Player *sender)
{
	char name[MULTI_MAX_TEXT + 1];
	in.text(name);
	const uint8_t team = in.u8();
	// Read unsigned so that one comparison below also refuses a negative class index: -1 becomes
	// 4294967295.
	const uint32_t cls = in.u32();
	const int respawn = in.i32();
	const int count = in.i32();
	const int server_handle = in.i32();
	const int position = (int16_t)in.u16();
	const uint8_t shown = in.u8();
	float v[12];
	for (float &f : v)
		f = in.f32();
	if (!in.ok() || in.left() != 0 || !multi_is_client() || cls >= (uint32_t)num_item_classes ||
	    (shown != 'h' && shown != 'u') || position < -1 || position >= MULTI_ITEM_LIST_MAX || !finite3(v, 12)) {
		multi_count_refused(MULTI_PACKET_ITEM_CREATE, sender);
		return;
	}
	// Each valid item packet restarts the join timeout, so a long list does not run into it while
	// packets keep coming.
	multi_join_timer_start(MULTI_JOIN_TIMEOUT_MS);
	const Vector3 pos = {v[0], v[1], v[2]};
	const Matrix3 orient = {{v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {v[9], v[10], v[11]}};
	Item *item = item_spawn((int)cls, name, count, -1, pos, orient, respawn, false, true);
	if (!item)
		return;
	item->team = team;
	// Item apply and respawn packets name the item by the server's handle and find it through this
	// entry.
	multi_map_handle(server_handle, item->handle);
	if (shown == 'h')
		obj_hide(item);
	if (position >= 0)
		multi_item_list_set(position, item->handle);
}

// ---- the network statistics overlay ----

namespace {
// Nothing switches it on; it stays for looking at traffic by hand.
bool bandwidth_shown = false;
constexpr int BANDWIDTH_BAR_MAX = 10000;
} // namespace

void multi_draw_bandwidth()
{
	if (!bandwidth_shown)
		return;
	const PsnetStats &s = psnet_stats();
	const int now = s.seconds < PSNET_STATS_SECONDS ? s.seconds : PSNET_STATS_SECONDS - 1;
	struct Line {
		const char *format;
		int dir, reliable;
	};
	const Line lines[4] = {{"In : %d bytes/sec", 0, 1},
			       {"Out : %d bytes/sec", 1, 1},
			       {"In (r) : %d bytes/sec", 0, 0},
			       {"Out (r) : %d bytes/sec", 1, 0}};
	gr_set_color(0, 0, 0, 160);
	gr_rect(8, 8, 220, 4 * 30 + 8, gr_mode_flat);
	for (int i = 0; i < 4; i++) {
		const int bytes = s.history[lines[i].dir][lines[i].reliable][0][now];
		const int overhead = s.history[lines[i].dir][lines[i].reliable][1][now];
		const int y = 12 + i * 30;
		const int total = bytes + overhead;
		// 10000 bytes or more fill 200 pixels. With 4000 of data and 1000 of overhead the bar is
		// 100 wide, 80 of it data in green and 20 overhead in yellow.
		const int width = total >= BANDWIDTH_BAR_MAX ? 200 : total * 200 / BANDWIDTH_BAR_MAX;
		// The test for a total above 0 avoids a division by zero in an idle second.
		const int data_width = total > 0 ? width * bytes / total : 0;
		if (total >= BANDWIDTH_BAR_MAX) {
			gr_set_color(255, 0, 0, 255);
			gr_rect(12, y, width, 6, gr_mode_flat);
		} else {
			gr_set_color(0, 200, 0, 255);
			gr_rect(12, y, data_width, 6, gr_mode_flat);
			gr_set_color(200, 200, 0, 255);
			gr_rect(12 + data_width, y, width - data_width, 6, gr_mode_flat);
		}
		char text[64];
		snprintf(text, sizeof text, lines[i].format, total);
		gr_set_color(255, 255, 255, 255);
		font_draw_string(12, y + 8, text, -1, gr_mode_text);
	}
}
