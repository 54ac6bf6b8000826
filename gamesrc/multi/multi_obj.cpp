// Replication of moving things between a server and its clients.
#include "gamesrc/multi/multi_obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_powerup.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"

namespace {

// Pitch travels as a 16-bit fraction, with 1.6 radians as full scale (0.625 is 1 / 1.6). One
// radian becomes 0.625 * 32767, cut to 20479, and pitch_vec turns that back into about 1.0 with
// ANGLE_UNIT and PITCH_BACK. Each scale and its BACK value must change together.
constexpr float PITCH_SCALE = 0.625f;
// The inverse of HEADING_BACK. A wrapped heading of pi gives 0.496 * 32767, or 16254, so headings
// use about half of the 16-bit range and are not clamped.
constexpr float HEADING_SCALE = 0.15789841f;
constexpr float ANGLE_UNIT = 0.00003051851f;
constexpr float DIR_UNIT = 0.0000305175f;
constexpr float PITCH_BACK = 1.6f;
constexpr float HEADING_BACK = 6.3331857f;
constexpr int POSE_BYTES = 22;
// A client's pose may lie this far beyond what its top speed covers.
constexpr float POSE_SPEED_SLACK = 1.5f;
// A flat allowance on top of the distance covered by speed, so two poses with the same stamp, 0 ms
// apart, may still differ by this much.
constexpr float POSE_DISTANCE_SLACK = 1.0f;
// Arrival jitter allowed on top of the real time between two poses, and the
// time a first pose may cover.
constexpr int POSE_JITTER_MS = 250;
constexpr int POSE_FIRST_MS = 1000;
// A shot's origin may lie this far from where the server puts the muzzle.
constexpr float FIRE_ORIGIN_REACH = 2.0f;
// Shots do not arrive evenly spaced, so one may come this much sooner than the weapon's wait: a
// wait of 250 ms accepts the next shot after 200.
constexpr int FIRE_JITTER_MS = 50;
// Added to the shooter's ping to limit how far a shot may rewind: a ping of 80 allows 280 ms.
constexpr int REWIND_EXTRA_MS = 200;
// Four 4-byte fields (16), four vectors (48), the physics flags (4) and a packed velocity (3).
// Sender and receiver both step by this size, so a changed field must change it too.
constexpr int REMOTE_CHARGE_RECORD = 71;
// The 512-byte packet limit less the 3-byte header. After the count byte seven records fit (1 + 7
// * 71 = 498); an eighth would make 569.
constexpr int REMOTE_CHARGE_MAX_PAYLOAD = 509;
// At this count the bits take 400 bytes, and with the 4-byte count and the header the packet is
// 407 bytes, within the 512 limit.
constexpr int CLUTTER_MAX = 3200;
constexpr float SHORT_FORM_DISTANCE = 12.0f;
// weapon_fire from the server for a bot's shot: flag 0x08, the bot's handle
// after the id; weapon, flags, id, handle, origin, direction.
constexpr uint8_t WEAPON_FIRE_BOT = 0x08;
constexpr int WEAPON_FIRE_BOT_SIZE = 1 + 1 + 1 + 4 + 12 + 6;

// A client's way from the server's handles to its own, indexed by the low 16 bits of the server's
// handle, -1 where nothing is mapped. A newer server object with the same low bits replaces the
// older mapping.
int handle_map[MULTI_HANDLE_MAP_SIZE];
RealTimestamp client_send_timer;
// The weapon the client's player selected, asked for until the server shows
// it in hand, and the body it was chosen for: a later body (a respawn, the
// next level, another game) is never switched to an old choice.
int chosen_weapon = -1;
int chosen_body = -1;
// Real-clock ms of each player's last accepted shot (by network id), -1 none.
int last_shot_ms[256];
// This flag, not a special value in last_shot_ms, tells whether the player has a shot to be paced
// against. It is cleared for each level, so the first shot there passes whatever time the other
// array still holds.
bool shot_taken[256];

// Bytes into a fixed buffer; a write past the end fails it.
struct Bytes {
	uint8_t *p;
	int cap;
	int n = 0;
	bool ok = true;
	// Failure sticks, so a caller can write a whole entry and test ok once. A small value after a
	// failed large one is refused as well, which keeps a gap from forming in the middle of an
	// entry.
	bool room(int k)
	{
		if (!ok || n + k > cap)
			return ok = false;
		return true;
	}
	void u8(uint8_t v)
	{
		if (room(1))
			p[n++] = v;
	}
	void u16(uint16_t v)
	{
		if (room(2))
			p[n++] = (uint8_t)v, p[n++] = (uint8_t)(v >> 8);
	}
	void u32(uint32_t v)
	{
		if (room(4))
			for (int i = 0; i < 4; i++)
				p[n++] = (uint8_t)(v >> (8 * i));
	}
	void f32(float v)
	{
		uint32_t u;
		memcpy(&u, &v, 4);
		u32(u);
	}
	void raw(const void *d, int k)
	{
		if (room(k))
			memcpy(p + n, d, (size_t)k), n += k;
	}
};

bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Clamped before the cast, because converting a float outside the target's range is undefined:
// 40000 gives 32767. Fractions are cut toward zero, and NaN or infinity gives 0.
int16_t trunc16(float v)
{
	if (!std::isfinite(v))
		return 0;
	return (int16_t)std::clamp(v, -32768.0f, 32767.0f);
}

float wrap_pi(float a)
{
	if (!std::isfinite(a))
		return 0.0f;
	// fmod keeps the sign and leaves less than one turn, so a single correction is enough to land
	// between -pi and pi: 4.0 becomes about -2.283, and 7.0 about 0.717.
	a = std::fmod(a, 6.28318531f);
	if (a > 3.14159265f)
		a -= 6.28318531f;
	else if (a <= -3.14159265f)
		a += 6.28318531f;
	return a;
}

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

Player *player_of(const Entity *e)
{
	return e ? player_from_entity_handle(e->handle) : nullptr;
}

// Ask this before indexing weapon_info or using a weapon number from a packet. Both the loaded
// count and the array size bound it.
bool valid_weapon(int w)
{
	return w >= 0 && w < num_weapon_types && w < WEAPON_TYPES_MAX;
}

bool weapon_fast(int w)
{
	return valid_weapon(w) && (weapon_info[w].flags2 & WEAPON_FLAG2_FAST);
}

bool own_entity_of(const Player *recipient, const Entity *e)
{
	return recipient && e && recipient->entity_handle == e->handle;
}

Vector3 pitch_vec(int16_t v)
{
	return {(float)v * ANGLE_UNIT * PITCH_BACK, 0.0f, 0.0f};
}

Vector3 heading_vec(int16_t v)
{
	return {0.0f, (float)v * ANGLE_UNIT * HEADING_BACK, 0.0f};
}

// The top distance a client's entity may have covered in ms.
float pose_reach(const Entity *e, int ms)
{
	const float t = (float)std::max(ms, 0) * 0.001f;
	// The highest limit that might apply is taken, because the server cannot tell which of them
	// the client was moving under.
	float top = e->max_speed;
	if (e->info)
		top = std::max(top, e->info->max_vel);
	if (e->physics.flags & PF_VEHICLE)
		top = std::max(top, OBJ_MAX_ENTITY_SPEED);
	const float fall = physics_get_gravity() * t;
	// With a top speed of 8, no push and a gravity of 9.8, 100 ms allow (12 + 0 + 0.98) * 0.1 + 1
	// = 2.298 units.
	return (top * POSE_SPEED_SLACK + e->push_vel.length() + fall) * t + POSE_DISTANCE_SLACK;
}

} // namespace

// ---- the handle map ----

void multi_replication_level_init()
{
	// Handles of the previous level would name unrelated objects, so the mappings go, and with
	// them the pending weapon choice and the shot pacing.
	for (int &h : handle_map)
		h = -1;
	client_send_timer.set(0);
	multi_set_obj_update_weapon(-1);
	for (bool &t : shot_taken)
		t = false;
}

// Makes the next multi_client_send_obj_update send at once instead of waiting out its interval.
void multi_obj_update_due()
{
	client_send_timer.set(0);
}

void multi_map_handle(int server_handle, int local_handle)
{
	if (server_handle == -1)
		return;
	const int slot = server_handle & 0xFFFF;
	if (slot >= MULTI_HANDLE_MAP_SIZE)
		return;
	handle_map[slot] = local_handle;
	// The object also remembers the server's handle for the other direction: a client names its
	// own body by it when it sends an obj_update.
	if (Object *o = obj_from_handle(local_handle))
		o->server_handle = server_handle;
}

int multi_local_handle(int server_handle)
{
	if (server_handle == -1)
		return -1;
	const int slot = server_handle & 0xFFFF;
	return slot < MULTI_HANDLE_MAP_SIZE ? handle_map[slot] : -1;
}

Object *multi_object_from_server_handle(int server_handle)
{
	return obj_from_handle(multi_local_handle(server_handle));
}

// ---- encodings ----

void multi_pack_velocity(const Vector3 &v, uint8_t out[3])
{
	float len = finite3(v) ? v.length() : 0.0f;
	Vector3 d = {0, 0, 0};
	if (len > 0.0f && std::isfinite(len))
		d = v * (1.0f / len);
	else
		len = 0.0f;
	// Seven bits hold the speed, because the eighth holds the sign of z. Faster speeds are cut to
	// 127, and anything under 1 arrives as 0. A zero or non-finite velocity packs as three zero
	// bytes.
	len = std::clamp(len, 0.0f, 127.0f);
	// Only x and y of the direction are stored; a unit vector's z follows from them but for its
	// sign. (3, 0, -4) has length 5 and direction (0.6, 0, -0.8), so the bytes are 76, 0 and 0x85.
	// Unpacking gives x = 0.598 and z = -0.801, times 5: about (2.99, 0, -4.01).
	out[0] = (uint8_t)(int8_t)(d.x * 127.0f);
	out[1] = (uint8_t)(int8_t)(d.y * 127.0f);
	out[2] = (uint8_t)((int)len | (d.z < 0.0f ? 0x80 : 0));
}

Vector3 multi_unpack_velocity(const uint8_t in[3])
{
	const float x = (float)(int8_t)in[0] / 127.0f;
	const float y = (float)(int8_t)in[1] / 127.0f;
	// Bytes of -127 and 127 give x² + y² = 2: the root is taken of 0 then.
	float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
	if (in[2] & 0x80)
		z = -z;
	const float speed = (float)(in[2] & 0x7f);
	return Vector3{x, y, z} * speed;
}

// The small states that travel with a pose: 0x01 holstered, 0x02 alternate mode, 0x04 crouching,
// 0x08 zoomed, 0x10 and 0x20 the primary and alternate fire animations. apply_state_bits reads the
// same layout back, so both must change together.
uint8_t multi_entity_state_bits(const Entity *e)
{
	if (!e)
		return 0;
	uint8_t bits = 0;
	const int w = e->current_weapon;
	if (entity_weapon_is_holstered(e))
		bits |= 0x01;
	if (valid_weapon(w) && entity_weapon_in_alt_mode(e, w))
		bits |= 0x02;
	if (entity_is_crouching(e))
		bits |= 0x04;
	if (const Player *p = player_of(e))
		if (player_get_zoom(p) > 0.0f)
			bits |= 0x08;
	// The animation bits are filled only for grenades, remote charges and the flamethrower's
	// alternate fire; with other weapons in hand they stay clear.
	const bool thrown = valid_weapon(w) && (w == grenade_weapon_type || w == remote_charge_weapon_type);
	const bool flame_alt = valid_weapon(w) && w == flamethrower_weapon_type &&
			       entity_action_is_playing(e, entity_fire_action_index(e, true));
	if (thrown || flame_alt) {
		if (entity_action_is_playing(e, entity_fire_action_index(e, false)))
			bits |= 0x10;
		if (entity_action_is_playing(e, entity_fire_action_index(e, true)))
			bits |= 0x20;
	}
	return bits;
}

namespace {

void apply_state_bits(Entity *e, uint8_t bits)
{
	// Holster, alternate mode and crouch act only on bits that differ from the entity's present
	// state. The same bits come with every pose, and acting on each would start the movement over
	// and over.
	const uint8_t now = multi_entity_state_bits(e);
	const int w = e->current_weapon;
	if ((now ^ bits) & 0x01) {
		if (bits & 0x01)
			entity_holster_weapon(e);
		else
			entity_unholster_weapon(e);
	}
	if (((now ^ bits) & 0x02) && valid_weapon(w)) {
		if (bits & 0x02)
			entity_weapon_alt_mode_on(e, w);
		else
			entity_weapon_alt_mode_off(e, w);
	}
	if ((now ^ bits) & 0x04) {
		if (bits & 0x04)
			entity_crouch(e);
		else
			entity_uncrouch(e);
	}
	// A set bit starts its animation when it is not yet playing; a clear bit stops nothing here,
	// so a started animation is left to run.
	const int primary = entity_fire_action_index(e, false), alternate = entity_fire_action_index(e, true);
	if ((bits & 0x10) && primary >= 0 && !entity_action_is_playing(e, primary))
		entity_play_fire_animation(e, false);
	else if ((bits & 0x20) && alternate >= 0 && !entity_action_is_playing(e, alternate))
		entity_play_fire_animation(e, true);
	if (Player *p = player_of(e))
		p->scope_active = (bits & 0x08) ? 1 : 0;
}

} // namespace

void multi_set_obj_update_weapon(int weapon)
{
	chosen_weapon = weapon;
	// The body is stored along with the weapon, and the encoder sends the choice only for that
	// body. A negative weapon withdraws the choice.
	chosen_body = weapon >= 0 && player_local ? player_local->entity_handle : -1;
}

void multi_apply_weapon_choice(Entity *e, int weapon)
{
	if (!e || !valid_weapon(weapon))
		return;
	// A player's entity switches as a select_weapon_request would switch it
	// (player_select_weapon only ever selects for the server's own player).
	if (Player *p = player_of(e)) {
		multi_apply_weapon_choice(p, e, weapon);
		return;
	}
	// An entity without a player changes only to a weapon it already has; nothing is given to it
	// here.
	if (weapon < AI_WEAPON_SLOTS && e->ai.has_weapon[weapon])
		e->current_weapon = weapon;
}

uint8_t multi_obj_update_flags(Player *recipient, Entity *e)
{
	if (!e)
		return 0;
	// Picks the blocks of an entry. The two directions carry different ones, and read_entry
	// refuses a block that comes the wrong way, so a change here needs the matching change there.
	uint8_t f = OBJ_UPDATE_POSE;
	const int w = e->current_weapon;
	if (valid_weapon(w)) {
		const bool alt = entity_weapon_in_alt_mode(e, w);
		// Held fire of a continuous weapon is sent as a state in each update. A client adds the
		// hit history with it, so the server learns which moment of each target the shooter was
		// being shown.
		if (weapon_is_continuous(w, alt) && entity_weapon_is_firing(e->handle, w)) {
			if (multi_is_client())
				f |= OBJ_UPDATE_SHOTS;
			f |= OBJ_UPDATE_FIRING;
			if (alt)
				f |= OBJ_UPDATE_ALT_FIRE;
		}
	}
	if (multi_is_client()) {
		// Sent once per rate window: encoding the count resets the window, so the following
		// updates leave it out until the next one has run.
		if (player_local && player_local->net && player_local->net->stats.rate_window.elapsed())
			f |= OBJ_UPDATE_RECEIVED;
	} else {
		f |= OBJ_UPDATE_POWERUPS | OBJ_UPDATE_LIFE | OBJ_UPDATE_WEAPON;
		// A client moves its own body itself. Its pose coming back from the server would be older
		// than what it has, and the state bits in it would undo a newer crouch or holster.
		if (own_entity_of(recipient, e))
			f &= (uint8_t)~(OBJ_UPDATE_POSE | OBJ_UPDATE_ALT_FIRE | OBJ_UPDATE_FIRING);
	}
	return f;
}

void multi_write_hit_history(NetWriter &out)
{
	uint8_t buf[1 + 3 * MULTI_MAX_SHOT_RECORDS];
	Bytes b{buf, (int)sizeof buf};
	const Entity *me = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	int n = 0;
	// Holds the place of the count, which is known only after the players have been gone through.
	b.u8(0);
	if (me) {
		const Vector3 fwd = me->eye_orient.fvec;
		for (Player *p : player_list_snapshot()) {
			if (n >= MULTI_MAX_SHOT_RECORDS)
				break;
			if (p == player_local || !p->net)
				continue;
			Entity *t = entity_from_handle(p->entity_handle);
			if (!t || !t->net_history || t->net_history->count <= 0)
				continue;
			const Vector3 to = (t->pos - me->eye_pos).normalized_safe();
			// A dot product of 0.5 is 60 degrees off the line of sight; targets further aside do
			// not use up one of the limited records.
			if (to.dot(fwd) < 0.5f)
				continue;
			b.u8(p->net->id);
			// The playback clock is the moment of the target's history that this machine is
			// showing, not the time now.
			b.u16(t->net_history->playback_clock);
			n++;
		}
	}
	buf[0] = (uint8_t)n;
	out.bytes(buf, b.n);
}

bool multi_read_hit_history(NetReader &in, NetHistory *h)
{
	const int n = in.u8();
	// Each record is an id and a 2-byte stamp, so 4 records need 12 bytes. More may follow, since
	// in an obj_update other blocks come after this one.
	if (!in.ok() || n > MULTI_MAX_SHOT_RECORDS || in.left() < 3 * n)
		return false;
	uint8_t ids[MULTI_MAX_SHOT_RECORDS];
	uint16_t stamps[MULTI_MAX_SHOT_RECORDS];
	for (int i = 0; i < n; i++) {
		ids[i] = in.u8();
		stamps[i] = in.u16();
	}
	if (!in.ok())
		return false;
	// The history changes only after the whole block was read, so a short payload leaves the
	// earlier records standing. A null history still moves the reader past the block, which lets
	// callers check or skip it.
	if (h) {
		h->shot_count = n;
		memcpy(h->shot_ids, ids, (size_t)n);
		memcpy(h->shot_stamps, stamps, sizeof(uint16_t) * (size_t)n);
		h->shot_time = timer_get(1000);
	}
	return true;
}

int multi_obj_update_encode(Player *recipient, Entity *e, uint8_t *out, int cap)
{
	const uint8_t flags = multi_obj_update_flags(recipient, e);
	if (!flags)
		return 0;
	const bool local = obj_is_local_player_entity(e);
	const bool client = multi_is_client();
	Bytes b{out, cap};
	// Ids on the wire are in the server's numbering: a client translates its body's handle, and
	// the server writes its own as it is. The blocks that follow carry no tags, so their order
	// must match read_entry.
	b.u32((uint32_t)(client ? e->server_handle : e->handle));
	b.u8(flags);
	uint16_t own_stamp = 0;
	if (flags & OBJ_UPDATE_POSE) {
		uint16_t stamp;
		Vector3 pos, body, aim;
		const NetHistory *h = e->net_history;
		// The machine's own body, or one without history, is sent as it stands and stamped now.
		// Another player's body is passed on as its newest sample with that sample's stamp, which
		// keeps the timing of the machine that moved it.
		if (local || !h || h->count <= 0) {
			stamp = (uint16_t)timer_get(1000);
			pos = e->pos;
			body = e->wanted_angles;
			aim = e->eye_angles;
		} else {
			const int i = h->count - 1;
			stamp = h->stamps[i];
			pos = h->positions[i];
			body = h->body_angles[i];
			aim = h->aim_angles[i];
		}
		own_stamp = stamp;
		b.u16(stamp);
		b.f32(pos.x);
		b.f32(pos.y);
		b.f32(pos.z);
		// Pitch comes from the eye angles and is clamped, not wrapped: beyond 1.6 radians it stays
		// at full scale. Heading comes from the body angles and is wrapped first, since it can
		// grow past a full turn.
		b.u16((uint16_t)trunc16(aim.x * PITCH_SCALE * 32767.0f));
		b.u16((uint16_t)trunc16(wrap_pi(body.y) * HEADING_SCALE * 32767.0f));
		b.u8(multi_entity_state_bits(e));
		uint8_t vel[3];
		multi_pack_velocity(e->physics.vel, vel);
		b.raw(vel, 3);
		// A pose is 22 bytes from the server (stamp 2, position 12, angles 4, state 1, velocity 3)
		// and 23 from a client, whose last byte is the weapon choice or -1. read_entry takes the
		// extra byte only on a server.
		if (client)
			b.u8((uint8_t)(int8_t)(e->handle == chosen_body ? chosen_weapon : -1));
	}
	if (flags & OBJ_UPDATE_POWERUPS)
		b.u8(multi_powerup_bits(player_of(e)));
	if (flags & OBJ_UPDATE_SHOTS) {
		// The history writer needs a NetWriter, which builds a packet with a header. It is built
		// aside with type 0, and only the part behind the header is copied into the entry.
		uint8_t buf[MULTI_PACKET_HEADER + 1 + 3 * MULTI_MAX_SHOT_RECORDS];
		NetWriter w(buf, (int)sizeof buf, 0);
		multi_write_hit_history(w);
		const int len = w.finish();
		b.raw(buf + MULTI_PACKET_HEADER, len - MULTI_PACKET_HEADER);
	}
	if (flags & OBJ_UPDATE_RECEIVED) {
		NetStats &s = player_local->net->stats;
		b.u16((uint16_t)std::clamp(s.obj_update_received, 0, 65535));
		// Reset only after the count was written. When the count arrives, the server resets its
		// own window too, so that sent and received are again counted over about the same span.
		s.reset_rate_window();
	}
	if (flags & OBJ_UPDATE_WEAPON)
		b.u8((uint8_t)(int8_t)e->current_weapon);
	if (flags & OBJ_UPDATE_LIFE) {
		// Life and armor travel as whole numbers from 0 to 255, so 99.7 arrives as 99. The damage
		// direction is filled in only for the player whose own body was hit.
		b.u8((uint8_t)std::clamp((int)std::max(e->life, 0.0f), 0, 255));
		b.u8((uint8_t)std::clamp((int)std::max(e->armor, 0.0f), 0, 255));
		Player *p = own_entity_of(recipient, e) ? recipient : nullptr;
		b.u8(p ? (uint8_t)p->damage_direction_flags : 0);
	}
	// An entry that did not fit is given up whole, because the reader could not tell where a cut
	// one ends.
	if (!b.ok)
		return 0;
	// The own body's history is filled here, only when the entry was built and with the very stamp
	// that was sent, so both machines know this pose by the same time.
	if (local && e->net_history && (flags & OBJ_UPDATE_POSE))
		e->net_history->add_sample(e, e->pos, e->wanted_angles, e->eye_angles, e->physics.vel, e->ai.move_input,
					   own_stamp, 0.0f);
	return b.n;
}

// ---- interval and sending ----

void multi_update_obj_interval(Player *player)
{
	if (!player || !player->net)
		return;
	const int m = std::max(1, players_in_list() - 1);
	const int a = 32 * m;
	// 32 bytes are a full server entry: id 4, flags 1, pose 22, power-ups 1, weapon 1, life 3. The
	// 22 taken off match the pose that a recipient's own entry leaves out. With 4 players m is 3
	// and a is 96, and one started block of 512 gives 30 + 96 - 22 = 104 bytes.
	const int bytes = 30 * ((a + 511) / 512) + a - 22;
	// Plans with nine tenths of the player's rate in bytes per second, but with at least 1000. A
	// rate of 5000 gives 4500, and 104 bytes then take 23 ms, raised to the minimum interval where
	// that is longer.
	int r = std::max(1000, (int)(0.9f * (float)player->net->max_update_rate));
	if (multi_state.netgame_flags & NETGAME_TRACKER_LISTED) {
		// The server's own rate, which a dedicated server has with no
		// player of its own.
		r = std::min(r, std::max(1, multi_rate_get() / m));
	}
	player->net->obj_update_interval = std::max(OBJ_UPDATE_MIN_INTERVAL, (int)((float)bytes / (float)r * 1000.0f));
}

void multi_client_send_obj_update()
{
	if (!multi_is_client() || !player_local || !player_local->net)
		return;
	Entity *e = entity_from_handle(player_local->entity_handle);
	// Until the server's handle for this body is known here, an update could not name it.
	if (!e || e->server_handle == -1)
		return;
	if (client_send_timer.valid() && !client_send_timer.elapsed())
		return;
	client_send_timer.set(OBJ_UPDATE_CLIENT_MS);
	uint8_t packet[MULTI_PACKET_HEADER + 128 + 4];
	const int n = multi_obj_update_encode(nullptr, e, packet + MULTI_PACKET_HEADER, 128);
	// The end mark goes right behind the entry; the receiver reads entries until it meets the
	// mark. When the entry came out empty, the mark goes out alone.
	Bytes b{packet + MULTI_PACKET_HEADER + n, 4};
	b.u32(OBJ_UPDATE_END);
	const int payload = n + 4;
	packet[0] = MULTI_PACKET_OBJ_UPDATE;
	packet[1] = (uint8_t)payload;
	packet[2] = (uint8_t)(payload >> 8);
	multi_send(player_local, packet, MULTI_PACKET_HEADER + payload);
}

namespace {

// The caller must leave 4 free bytes behind the payload for the end mark, which is why the fit
// test in multi_server_send_obj_updates adds 4.
void send_batch(Player *p, uint8_t *packet, int payload)
{
	Bytes b{packet + MULTI_PACKET_HEADER + payload, 4};
	b.u32(OBJ_UPDATE_END);
	payload += 4;
	packet[0] = MULTI_PACKET_OBJ_UPDATE;
	packet[1] = (uint8_t)payload;
	packet[2] = (uint8_t)(payload >> 8);
	multi_send(p, packet, MULTI_PACKET_HEADER + payload);
}

} // namespace

void multi_server_send_obj_updates()
{
	if (!multi_is_server())
		return;
	const int now = timer_get(1000);
	// An entity's entry reads the same for every recipient but the one whose
	// own body it is: the entries are built once a frame, when the first
	// recipient is due, and only a recipient's own body is built for it alone.
	struct Built {
		Entity *e;
		int at, len;
	};
	// Static only to reuse their memory. The entity pointers and bytes hold for a single call, and
	// ready starts false so that the first due recipient rebuilds both.
	static std::vector<Built> built;
	static std::vector<uint8_t> bytes;
	bool ready = false;
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || !p->net || p->net->state != NETPLAYER_STATE_IN_GAME)
			continue;
		PlayerNetData &n = *p->net;
		// -1 means no time was set yet, so the player is served at once.
		if (n.obj_update_timer != -1 && now - n.obj_update_timer < 0)
			continue;
		n.obj_update_timer = now + std::max(n.obj_update_interval, OBJ_UPDATE_MIN_INTERVAL);
		if (!ready) {
			built.clear();
			bytes.clear();
			const Entity *server_own = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
			for (Entity *e = entity_first(); e; e = entity_next(e)) {
				// A dying entity is announced by obj_kill, and receivers ignore updates for one
				// that is dying.
				if (entity_is_dying(e) || (e->flags & OF_DELETE))
					continue;
				// A bot has no history on the server: its entry is its pose
				// now, as for the server's own body.
				if (e != server_own && (!e->net_history || e->net_history->count <= 0) &&
				    !multi_entity_is_replicated(e))
					continue;
				uint8_t entry[64];
				const int len = multi_obj_update_encode(nullptr, e, entry, (int)sizeof entry);
				// Keeps an offset, not a pointer, because the byte vector may move its storage as
				// later entries are added.
				built.push_back({e, (int)bytes.size(), len});
				if (len > 0)
					bytes.insert(bytes.end(), entry, entry + len);
			}
			ready = true;
		}
		uint8_t packet[MULTI_PACKET_HEADER + OBJ_UPDATE_MAX_PAYLOAD];
		int payload = 0;
		for (const Built &b : built) {
			uint8_t own[64];
			const uint8_t *entry = bytes.data() + b.at;
			int len = b.len;
			if (own_entity_of(p, b.e)) {
				// Encoded again with the player as recipient: this entry lacks the pose and
				// carries the player's own damage direction, so the shared one cannot serve.
				len = multi_obj_update_encode(p, b.e, own, (int)sizeof own);
				entry = own;
			}
			if (len <= 0)
				continue;
			if (payload + len + 4 > OBJ_UPDATE_MAX_PAYLOAD) {
				send_batch(p, packet, payload);
				payload = 0;
			}
			memcpy(packet + MULTI_PACKET_HEADER + payload, entry, (size_t)len);
			payload += len;
		}
		// Sent even when no entry is left in it: a packet with only the end mark still reaches
		// multi_handle_obj_update, which tells the client that its server is alive.
		send_batch(p, packet, payload);
	}
}

// ---- receiving obj_update ----

namespace {

// One entry as read, before anything is applied. Blocks that did not come keep these defaults, and
// -1 stands for no weapon and no choice.
struct Entry {
	uint32_t id = 0;
	uint8_t flags = 0;
	uint16_t stamp = 0;
	Vector3 pos = {0, 0, 0};
	int16_t pitch = 0, heading = 0;
	uint8_t state = 0;
	uint8_t vel[3] = {};
	int8_t choice = -1;
	uint16_t received = 0;
	int8_t weapon = -1;
	uint8_t life = 0, armor = 0, damage_dir = 0;
	uint8_t powerups = 0;
};

// Reads the blocks of an entry: false for a block that may not come this
// way or for a payload that ends inside it (the rest is not trusted).
bool read_entry(NetReader &in, Entry *e, bool server, NetHistory *shots, bool *shots_ok)
{
	// An entry carries no length, so after a refused block there is no finding the next entry;
	// false makes the caller give up the rest of the packet.
	const uint8_t f = e->flags;
	if (server && (f & (OBJ_UPDATE_POWERUPS | OBJ_UPDATE_WEAPON | OBJ_UPDATE_LIFE)))
		return false;
	if (!server && (f & (OBJ_UPDATE_SHOTS | OBJ_UPDATE_RECEIVED)))
		return false;
	if (f & OBJ_UPDATE_POSE) {
		e->stamp = in.u16();
		e->pos.x = in.f32();
		e->pos.y = in.f32();
		e->pos.z = in.f32();
		e->pitch = in.i16();
		e->heading = in.i16();
		e->state = in.u8();
		in.bytes(e->vel, 3);
		if (server)
			e->choice = in.i8();
		// A NaN or infinite coordinate is refused here, before it can become a history sample or
		// enter a distance test.
		if (!finite3(e->pos))
			return false;
	}
	if (f & OBJ_UPDATE_POWERUPS)
		e->powerups = in.u8();
	if (f & OBJ_UPDATE_SHOTS) {
		// The records go into the shooter's history while reading, before apply_entry judges the
		// pose of the same entry.
		if (!multi_read_hit_history(in, shots)) {
			*shots_ok = false;
			return false;
		}
	}
	if (f & OBJ_UPDATE_RECEIVED)
		e->received = in.u16();
	if (f & OBJ_UPDATE_WEAPON)
		e->weapon = in.i8();
	if (f & OBJ_UPDATE_LIFE) {
		e->life = in.u8();
		e->armor = in.u8();
		e->damage_dir = in.u8();
	}
	return in.ok();
}

// A server takes a client's pose only when it follows the last one in time
// and lies within what the entity can cover in that time.
bool pose_acceptable(Entity *ent, const Entry &en, Player *sender)
{
	const NetHistory *h = ent->net_history;
	Vector3 from = ent->pos;
	int ms = POSE_FIRST_MS;
	if (h && h->count > 0) {
		// Stamps are the low 16 bits of a millisecond clock and start over about every 65.5
		// seconds, so they go through multi_stamp_diff and are not compared directly.
		const int d = multi_stamp_diff(en.stamp, h->newest_stamp());
		if (d < 0)
			return false;
		const int real = h->last_arrival >= 0 ? std::max(0, timer_get(1000) - h->last_arrival) : POSE_FIRST_MS;
		// The smaller of the claimed and the measured time counts, so stamps that run ahead earn
		// no extra distance: 2000 ms claimed after 100 ms of real time count as 350.
		ms = std::min(d, real + POSE_JITTER_MS);
		from = h->positions[h->count - 1];
	}
	(void)sender;
	return vec_dist(from, en.pos) <= pose_reach(ent, ms);
}

// Starts or ends each power-up effect whose bit differs from the entity's
// state; only players' entities hold power-ups.
void apply_powerup_bits(Entity *ent, uint8_t bits)
{
	if (!player_of(ent))
		bits = 0;
	const bool amp = (bits & MULTI_POWERUP_BIT_DAMAGE_AMP) != 0;
	// The bits come with every update, so the start and end calls run only on a change; otherwise
	// each update would start the effect again. The nano shield is a mere flag here and can be
	// written every time.
	if (amp != ((ent->entity_flags2 & EF2_DAMAGE_AMP) != 0)) {
		if (amp)
			entity_start_damage_amp(ent);
		else
			entity_end_damage_amp(ent);
	}
	const bool invuln = (bits & MULTI_POWERUP_BIT_INVULNERABILITY) != 0;
	if (invuln != ((ent->entity_flags2 & EF2_INVULNERABLE) != 0)) {
		if (invuln)
			entity_start_invulnerability(ent);
		else
			entity_end_invulnerability(ent);
	}
	if (bits & MULTI_POWERUP_BIT_NANOSHIELD)
		ent->entity_flags2 |= EF2_NANO_POWERUP;
	else
		ent->entity_flags2 &= ~EF2_NANO_POWERUP;
}

// Applies the blocks of one entry. The position is not written to the entity: it becomes a history
// sample at the very end, while state bits, weapon, fire and life take effect at once.
void apply_entry(Entity *ent, const Entry &en, Player *sender, bool server)
{
	const bool local = obj_is_local_player_entity(ent);
	Vector3 aim = {0, 0, 0}, body = {0, 0, 0}, vel = {0, 0, 0};
	bool pose_taken = false;
	if (en.flags & OBJ_UPDATE_POSE) {
		aim = pitch_vec(en.pitch);
		body = heading_vec(en.heading);
		vel = multi_unpack_velocity(en.vel);
		// A client takes the server's poses as they come; a server judges each one. A refused pose
		// costs only its own state bits, weapon choice and sample, and the other blocks of the
		// entry still apply.
		pose_taken = !server || pose_acceptable(ent, en, sender);
		if (!pose_taken && sender && sender->net)
			sender->net->stats.poses_refused++;
		if (pose_taken) {
			apply_state_bits(ent, en.state);
			if (server && en.choice >= 0 && sender)
				multi_apply_weapon_choice(ent, en.choice);
		}
	}
	if (en.flags & OBJ_UPDATE_POWERUPS)
		apply_powerup_bits(ent, en.powerups);
	// A missing firing flag means that fire has stopped, so each entry states it anew. The local
	// body is left out because its entry comes without that flag and would cut off the player's
	// own fire.
	if (!local) {
		if ((en.flags & OBJ_UPDATE_FIRING) && valid_weapon(ent->current_weapon))
			entity_start_firing(ent->handle, ent->current_weapon, (en.flags & OBJ_UPDATE_ALT_FIRE) != 0);
		else if (valid_weapon(ent->current_weapon) && entity_weapon_is_firing(ent->handle, ent->current_weapon))
			entity_stop_firing(ent->handle, ent->current_weapon);
	}
	if ((en.flags & OBJ_UPDATE_RECEIVED) && server && sender && sender->net) {
		NetStats &s = sender->net->stats;
		const float sent = (float)s.obj_update_sent;
		// The share of updates that did not arrive: 40 sent and 30 received give 0.25. Clamped
		// because the two windows do not match exactly and the count received can exceed the count
		// sent.
		sender->net->packet_loss = sent > 0.0f ? std::clamp(1.0f - (float)en.received / sent, 0.0f, 1.0f) : 0.0f;
		s.reset_rate_window();
	}
	// The server holds what this client asked for: the choice has done its work.
	if ((en.flags & OBJ_UPDATE_WEAPON) && !server && local && en.weapon == chosen_weapon)
		multi_set_obj_update_weapon(-1);
	// A dead entity does not change weapons, and a weapon already in hand is left alone, since
	// this block comes with each server update. A weapon missing here is given first: the server
	// decides what the entity holds.
	if ((en.flags & OBJ_UPDATE_WEAPON) && ent->life > 0.0f && en.weapon >= 0 && valid_weapon(en.weapon) &&
	    en.weapon < AI_WEAPON_SLOTS && en.weapon != ent->current_weapon) {
		if (!ent->ai.has_weapon[en.weapon])
			ai_give_weapon(&ent->ai, en.weapon);
		Player *p = player_of(ent);
		if (local && p == player_local) {
			// The local gun holsters and brings the server's choice up.
			if (remote_charge_weapon_type >= 0 && en.weapon == remote_charge_weapon_type)
				fpgun_request_redraw();
			// The same choice repeats until the gun has come up, so it is set only when it differs
			// from the one pending.
			if (p->fpgun_pending_weapon != en.weapon)
				fpgun_set_pending_weapon(p, en.weapon);
		} else if (p) {
			player_set_weapon(p, en.weapon);
		} else {
			ent->current_weapon = en.weapon;
			ent->ai.weapon = en.weapon;
		}
	}
	if (en.flags & OBJ_UPDATE_LIFE) {
		const float life = en.life, armor = en.armor;
		// Compared before the new values are stored below. Only the local player's loss is shown:
		// with a full life of 100, a drop from 80 to 55 plays pain at 0.25. A loss of armor alone
		// flashes but plays no pain.
		if ((life < ent->life || armor < ent->armor) && local) {
			player_flash_red();
			if (en.damage_dir && player_local)
				player_add_damage_direction(player_local, en.damage_dir);
			const float full = ent->info && ent->info->life > 0.0f ? ent->info->life : 100.0f;
			const float lost = (ent->life - life) / full;
			if (lost > 0.001f)
				entity_play_pain(ent, lost);
		}
		ent->life = life;
		ent->armor = armor;
	}
	// The local body's samples come from multi_obj_update_encode instead, stamped by this
	// machine's clock.
	if (pose_taken && !local && ent->net_history)
		ent->net_history->add_sample(ent, en.pos, body, aim, vel, {0, 0, 0}, en.stamp, 0.0f);
}

} // namespace

void multi_handle_obj_update(NetReader &in, const NetAddress &, Player *sender)
{
	const bool server = multi_is_server();
	if (!server)
		multi_server_alive();
	for (;;) {
		// A packet must end with the end mark, so running out of bytes first is refused. The
		// entries read before that point have already been applied.
		if (in.left() < 4) {
			multi_count_refused(MULTI_PACKET_OBJ_UPDATE, sender);
			return;
		}
		Entry en;
		en.id = in.u32();
		if (en.id == OBJ_UPDATE_END)
			return;
		en.flags = in.u8();
		Object *o = server ? obj_from_handle((int)en.id) : multi_object_from_server_handle((int)en.id);
		Entity *ent = o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
		// A client speaks only for its own entity.
		if (server && ent && (!sender || sender->entity_handle != ent->handle))
			ent = nullptr;
		// An update can arrive after the reliable kill and would give the dead entity its life
		// back. The entry is still read to its end, because the next one starts there; only the
		// applying is skipped.
		if (ent && (entity_is_dying(ent) || (ent->flags & OF_SERVER_KILLED)))
			ent = nullptr;
		bool shots_ok = true;
		if (!read_entry(in, &en, server, ent ? ent->net_history : nullptr, &shots_ok)) {
			multi_count_refused(MULTI_PACKET_OBJ_UPDATE, sender);
			return;
		}
		if (ent)
			apply_entry(ent, en, sender, server);
	}
}

// ---- weapon_fire ----

bool multi_weapon_is_rapid(int w, bool alt)
{
	if (!weapon_fast(w))
		return false;
	const WeaponInfo &info = weapon_info[w];
	const bool single = (info.flags2 & (alt ? WEAPON_FLAG2_SINGLE_SHOT_ALT : WEAPON_FLAG2_SINGLE_SHOT)) != 0;
	const float wait = alt ? info.alt_fire_wait : info.fire_wait;
	// Rapid means marked single shot, or not continuous with at most a quarter second between
	// shots.
	return single || (!weapon_is_continuous(w, alt) && wait <= 0.25f);
}

bool multi_weapon_fire_short_form(Entity *shooter, Player *recipient, int w, bool alt)
{
	if (!shooter || !recipient)
		return true;
	if (weapon_fast(w) && w != rail_gun_weapon_type)
		return true;
	if (multi_weapon_is_rapid(w, alt)) {
		const Entity *r = entity_from_handle(recipient->entity_handle);
		// Rapid weapons are fast ones, and the fast ones but the rail gun have returned above, so
		// only the rail gun is judged by distance. Weapons that are not fast go out in the full
		// form.
		return !r || vec_dist(r->pos, shooter->pos) >= SHORT_FORM_DISTANCE;
	}
	return false;
}

namespace {

// Where a shot leaves from and where it heads: the position whole, the
// forward vector in steps of 1/32767.
void write_shot_pose(NetWriter &out, const Vector3 &pos, const Matrix3 &orient)
{
	// 18 bytes: 12 of position and 6 of direction. Only the forward vector travels; the receiver
	// builds the other axes from it, so any roll is lost.
	out.f32(pos.x);
	out.f32(pos.y);
	out.f32(pos.z);
	out.i16(trunc16(orient.fvec.x * 32767.0f));
	out.i16(trunc16(orient.fvec.y * 32767.0f));
	out.i16(trunc16(orient.fvec.z * 32767.0f));
}

// A bot's shot, to every client in the full form: the bot has no player id,
// so the id is 0xFF and the bot's handle follows (flag 0x08).
void send_bot_fire(Entity *e, const Vector3 &pos, const Matrix3 &orient, int w, bool alt)
{
	if (!multi_entity_is_replicated(e))
		return;
	uint8_t packet[MULTI_PACKET_HEADER + WEAPON_FIRE_BOT_SIZE];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_WEAPON_FIRE);
	out.u8((uint8_t)(int8_t)w);
	out.u8((uint8_t)((alt ? 0x01 : 0) | WEAPON_FIRE_BOT));
	out.u8(0xFF);
	out.u32((uint32_t)e->handle);
	write_shot_pose(out, pos, orient);
	const int len = out.finish();
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && p->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send(p, packet, len);
}

} // namespace

// Sends a shot that was just fired. A client reports only its own player's shots to the server; a
// server passes a player's shot to the other players in the game, and hands shots without a player
// to send_bot_fire.
void multi_send_weapon_fire(Entity *e, const Vector3 &pos, const Matrix3 &orient, int w, bool alt)
{
	gameplay_trace("multi_send_weapon_fire");
	if (!e || !multi_is_active() || !valid_weapon(w))
		return;
	Player *shooter = player_of(e);
	if (multi_is_server() && shooter)
		shooter->spawn_protection_timer.set(0);
	if (multi_is_client()) {
		if (!obj_is_local_player_entity(e) || !player_local)
			return;
		// The 20 bytes are weapon, flags and the 18-byte shot pose; the rest is room for the hit
		// history of fast weapons, marked by flag 0x02.
		uint8_t packet[MULTI_PACKET_HEADER + 20 + 1 + 3 * MULTI_MAX_SHOT_RECORDS];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_WEAPON_FIRE);
		const bool fast = weapon_fast(w);
		out.u8((uint8_t)(int8_t)w);
		out.u8((uint8_t)((alt ? 0x01 : 0) | (fast ? 0x02 : 0)));
		write_shot_pose(out, pos, orient);
		if (fast)
			multi_write_hit_history(out);
		multi_send(player_local, packet, out.finish());
		return;
	}
	if (!shooter || !shooter->net) {
		send_bot_fire(e, pos, orient, w, alt);
		return;
	}
	for (Player *p : player_list_snapshot()) {
		// The shooter has already fired this shot on its own machine, so it gets no copy.
		if (p == player_local || p == shooter || !p->net || p->net->state != NETPLAYER_STATE_IN_GAME)
			continue;
		uint8_t packet[MULTI_PACKET_HEADER + 21];
		NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_WEAPON_FIRE);
		const bool short_form = multi_weapon_fire_short_form(e, p, w, alt);
		out.u8((uint8_t)(int8_t)w);
		out.u8((uint8_t)((alt ? 0x01 : 0) | (short_form ? 0x04 : 0)));
		out.u8(shooter->net->id);
		if (!short_form)
			write_shot_pose(out, pos, orient);
		multi_send(p, packet, out.finish());
	}
}

bool multi_entity_fire_allowed(const Entity *)
{
	return true;
}

void multi_apply_weapon_fire(Entity *e, int w, const Vector3 &origin, const Matrix3 &orient, bool alt)
{
	if (!e || !valid_weapon(w))
		return;
	if (multi_is_client()) {
		const int state = player_local && player_local->net ? player_local->net->state : 0;
		if (state != 1 && state != 2)
			return;
	}
	if (valid_weapon(e->current_weapon))
		entity_stop_firing(e->handle, e->current_weapon);
	const bool direct = (w == flamethrower_weapon_type && alt) || w == grenade_weapon_type ||
			    w == remote_charge_weapon_type;
	if (direct) {
		// These shots are made directly and not by the fire code, so the ammunition and the relay
		// are handled here. On a client the relay call sends nothing for another player's body.
		weapon_create(w, e->handle, origin, orient, alt, w == grenade_weapon_type && alt ? 0x10u : 0u);
		entity_consume_ammo(e, e->current_weapon, alt);
		multi_send_weapon_fire(e, origin, orient, w, alt);
		return;
	}
	if (w == remote_charge_detonator_weapon_type) {
		entity_detonate_remote_charges(e);
		multi_send_weapon_fire(e, origin, orient, w, alt);
		return;
	}
	// The fire code sends (and on a server relays) the shot itself.
	if (e->current_weapon != w && w < AI_WEAPON_SLOTS) {
		if (!e->ai.has_weapon[w])
			ai_give_weapon(&e->ai, w);
		e->current_weapon = w;
		e->ai.weapon = w;
	}
	entity_fire_primary(e, false, alt, nullptr, &origin, &orient);
}

// Weapon and flags come first in both directions, then the layouts part: from the server an id, a
// bot's handle and perhaps a pose; from a client a pose and perhaps the hit history. A client's
// packet names no shooter, because the server goes by the sender.
void multi_handle_weapon_fire(NetReader &in, const NetAddress &, Player *sender)
{
	const int w = in.i8();
	const uint8_t flags = in.u8();
	const bool alt = flags & 0x01;
	if (multi_is_client()) {
		const uint8_t id = in.u8();
		const bool bot = flags & WEAPON_FIRE_BOT;
		const int bot_handle = bot ? in.i32() : -1;
		Vector3 origin = {0, 0, 0};
		int16_t d[3] = {};
		const bool short_form = (flags & 0x04) && !bot;
		if (!short_form) {
			origin.x = in.f32();
			origin.y = in.f32();
			origin.z = in.f32();
			for (int16_t &c : d)
				c = in.i16();
		}
		// All bytes must be used up: a remainder means that sender and reader disagree on the
		// form, and the values read would be wrong.
		if (!in.ok() || in.left() != 0 || !valid_weapon(w) || !finite3(origin) || (bot && id != 0xFF)) {
			multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
			return;
		}
		Entity *e = nullptr;
		if (bot) {
			// Only of a bot the server made known here, never of a
			// player's body.
			e = entity_from_handle(multi_local_handle(bot_handle));
			if (e && player_from_entity_handle(e->handle))
				e = nullptr;
		} else if (Player *p = multi_player_by_id(id)) {
			e = entity_from_handle(p->entity_handle);
		}
		if (!e)
			return;
		Matrix3 orient;
		if (short_form) {
			// The short form carries no pose, so the shot leaves from the muzzle of the shooter's
			// body as this machine has it.
			entity_get_fire_origin(e, w, &origin, &orient, e->ai.muzzle, true);
		} else {
			const Vector3 f = {(float)d[0] * DIR_UNIT, (float)d[1] * DIR_UNIT, (float)d[2] * DIR_UNIT};
			// A direction of almost no length has no heading to build an orientation from. The
			// limit is a length of 0.001, about 33 of the 1/32767 steps.
			if (f.length_squared() < 1e-6f) {
				multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
				return;
			}
			orient.set_from_forward(f);
		}
		multi_apply_weapon_fire(e, w, origin, orient, alt);
		return;
	}
	// Server: the shot of the sender's own entity.
	Vector3 origin;
	origin.x = in.f32();
	origin.y = in.f32();
	origin.z = in.f32();
	int16_t d[3];
	for (int16_t &c : d)
		c = in.i16();
	Entity *e = sender ? entity_from_handle(sender->entity_handle) : nullptr;
	if (flags & 0x02) {
		// This pass only checks the block and moves past it; nothing is stored for a shot that may
		// still be refused.
		if (!multi_read_hit_history(in, nullptr)) {
			multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
			return;
		}
	}
	const Vector3 f = {(float)d[0] * DIR_UNIT, (float)d[1] * DIR_UNIT, (float)d[2] * DIR_UNIT};
	if (!in.ok() || in.left() != 0 || !sender || !sender->net || !valid_weapon(w) || !finite3(origin) ||
	    f.length_squared() < 1e-6f) {
		multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
		return;
	}
	// Not counted as refused: a shot may have been on its way when its shooter died.
	if (!e || entity_is_dying(e))
		return;
	// Only the weapon in hand, owned, from where its muzzle is, at its pace.
	if (w != e->current_weapon || w >= AI_WEAPON_SLOTS || !e->ai.has_weapon[w]) {
		multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
		return;
	}
	// The body is moved to its history pose for the muzzle test and the shot itself. Both ways out
	// below must put these four values back, or the entity would stay in that pose.
	const Vector3 pos = e->pos, eye_pos = e->eye_pos;
	const Matrix3 body = e->orient, eye = e->eye_orient;
	multi_entity_apply_history_pose(e);
	Vector3 muzzle;
	Matrix3 muzzle_orient;
	entity_get_fire_origin(e, w, &muzzle, &muzzle_orient, e->ai.muzzle, true);
	const bool near = vec_dist(muzzle, origin) <= FIRE_ORIGIN_REACH;
	const int now = timer_get(1000);
	const int wait = (int)(1000.0f * (alt ? weapon_info[w].alt_fire_wait : weapon_info[w].fire_wait));
	int &last = last_shot_ms[sender->net->id];
	// A fire wait of 0.5 s gives 500 ms, so the next shot passes from 450 ms on. A stored time
	// that lies ahead of the clock passes too, or the player could not shoot until the clock
	// caught up.
	const bool paced = !shot_taken[sender->net->id] || now - last < 0 || now - last >= wait - FIRE_JITTER_MS;
	if (!near || !paced) {
		e->pos = pos, e->eye_pos = eye_pos, e->orient = body, e->eye_orient = eye;
		multi_count_refused(MULTI_PACKET_WEAPON_FIRE, sender);
		return;
	}
	// Only an accepted shot moves the time, so a refused early one does not push the next one
	// back.
	last = now;
	shot_taken[sender->net->id] = true;
	if (flags & 0x02) {
		// Read again into the shooter's history, now that the shot stands.
		NetReader again(in.data() + 20, in.size() - 20);
		// The 20 bytes passed over are weapon, flags and shot pose. The records must be in place
		// before multi_apply_weapon_fire runs below.
		multi_read_hit_history(again, e->net_history);
	}
	Matrix3 orient;
	orient.set_from_forward(f.normalized_safe());
	// The shot leaves from where the shooter's own samples put it; the
	// rewind reaches back no further than its ping allows.
	multi_rewind_set_limit(sender->net->ping + REWIND_EXTRA_MS);
	multi_apply_weapon_fire(e, w, origin, orient, alt);
	// Ends the limit again, so that it covers this shot alone.
	multi_rewind_set_limit(0);
	e->pos = pos, e->eye_pos = eye_pos, e->orient = body, e->eye_orient = eye;
}

// ---- obj_kill ----

namespace {

// multi_handle_obj_kill reads these fields back in the same order. The server's handle goes along
// so the client can map its copy; an object that is not an item gets class -1.
void write_item(NetWriter &out, const Object *o)
{
	const Item *it = item_from_handle(o->handle);
	out.text(o->name.c_str());
	out.u8((uint8_t)o->team);
	out.u32((uint32_t)(it ? it->class_index : -1));
	out.u32((uint32_t)(it ? it->respawn : 0));
	out.u32((uint32_t)(it ? it->count : 0));
	out.u32((uint32_t)o->handle);
	out.f32(o->pos.x);
	out.f32(o->pos.y);
	out.f32(o->pos.z);
	for (const Vector3 *row : {&o->orient.rvec, &o->orient.uvec, &o->orient.fvec}) {
		out.f32(row->x);
		out.f32(row->y);
		out.f32(row->z);
	}
}

bool read_matrix(NetReader &in, Matrix3 *m)
{
	for (Vector3 *row : {&m->rvec, &m->uvec, &m->fvec}) {
		row->x = in.f32();
		row->y = in.f32();
		row->z = in.f32();
		if (!finite3(*row))
			return false;
	}
	return true;
}

} // namespace

void multi_send_obj_kill(Entity *e, Object *first, Object *second)
{
	gameplay_trace("multi_send_obj_kill");
	if (!e || !multi_is_server())
		return;
	const Player *victim = player_of(e);
	uint8_t packet[MULTI_MAX_PACKET];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_OBJ_KILL);
	out.u32((uint32_t)e->handle);
	out.f32(e->life);
	out.u8(e->killer_id);
	out.u8(victim && victim->net ? victim->net->id : 0xFF);
	out.i16((int16_t)e->forced_death_action);
	out.u8((uint8_t)((first ? 0x01 : 0) | (second ? 0x02 : 0)));
	if (first)
		write_item(out, first);
	if (second)
		write_item(out, second);
	const int len = out.finish();
	// Sent reliably, because no later obj_update would make up for a loss: dying entities are left
	// out of those.
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && p->net->state == NETPLAYER_STATE_IN_GAME)
			multi_send_reliable(p, packet, len, true);
}

void multi_handle_obj_kill(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	const uint32_t handle = in.u32();
	const float life = in.f32();
	const uint8_t killer = in.u8();
	in.u8(); // the victim's id: the handle says it all
	const int16_t reaction = in.i16();
	const uint8_t items = in.u8();
	struct ItemRecord {
		char name[MULTI_MAX_TEXT + 1];
		uint8_t team;
		int32_t cls, respawn, count, handle;
		Vector3 pos;
		Matrix3 orient;
	} rec[2];
	// Both records are read and checked before anything is spawned, so a refused packet changes
	// nothing. Item bits other than the two known ones refuse it as well.
	int n = 0;
	bool ok = std::isfinite(life) && (items & ~0x03) == 0;
	for (int i = 0; i < 2 && ok; i++) {
		if (!(items & (1 << i)))
			continue;
		// Records are packed from the front: with only 0x02 set, the second item lands in rec[0]
		// and n is 1.
		ItemRecord &r = rec[n++];
		in.text(r.name);
		r.team = in.u8();
		r.cls = in.i32();
		r.respawn = in.i32();
		r.count = in.i32();
		r.handle = in.i32();
		r.pos.x = in.f32();
		r.pos.y = in.f32();
		r.pos.z = in.f32();
		ok = finite3(r.pos) && read_matrix(in, &r.orient);
	}
	if (!ok || !in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_OBJ_KILL, sender);
		return;
	}
	for (int i = 0; i < n; i++) {
		const ItemRecord &r = rec[i];
		Item *it = item_spawn(r.cls, r.name, r.count, -1, r.pos, r.orient, r.respawn, false, true);
		if (!it)
			continue;
		it->team = r.team;
		it->flags |= OF_PLAYER;
		// Later packets name the item by the server's handle, and this mapping leads them to the
		// copy made here.
		multi_map_handle(r.handle, it->handle);
	}
	// Looked up only after the items were spawned, so they appear even when the dead object is not
	// known here.
	Object *o = multi_object_from_server_handle((int)handle);
	if (!o)
		return;
	o->life = life;
	o->killer_id = killer;
	o->flags &= ~OF_PLAYER;
	o->flags |= OF_SERVER_KILLED;
	if (o->type == OBJ_TYPE_ENTITY) {
		Entity *e = static_cast<Entity *>(o);
		entity_play_pain(e, 1.0f);
		// -1 means that the server named no death action, and the entity keeps what it has.
		if (reaction != -1)
			e->forced_death_action = reaction;
	}
}

// ---- clutter and remote charges for a level in progress ----

void multi_send_clutter_update(Player *player)
{
	// One bit per clutter the level file placed, set while it still stands.
	const int n = clutter_level_bits_used();
	if (n <= 0 || n > CLUTTER_MAX)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + 4 + (CLUTTER_MAX + 7) / 8];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_CLUTTER_UPDATE);
	out.u32((uint32_t)n);
	// Bit k of byte i stands for clutter 8 * i + k, so clutter 10 is bit 2 of byte 1. The division
	// rounds up: 10 clutters need 2 bytes.
	for (int byte = 0; byte < (n + 7) / 8; byte++) {
		uint8_t bits = 0;
		for (int k = 0; k < 8 && byte * 8 + k < n; k++)
			if (clutter_level_bit(byte * 8 + k))
				bits |= (uint8_t)(1u << k);
		out.u8(bits);
	}
	multi_send_reliable(player, packet, out.finish(), false);
}

void multi_handle_clutter_update(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	multi_join_timer_start(8000);
	const uint32_t n = in.u32();
	// The count is held to the limit before the rounding, since n + 7 would wrap for a count near
	// the top of 32 bits and could then match a short payload.
	if (!in.ok() || n > CLUTTER_MAX || in.left() != (int)((n + 7) / 8)) {
		multi_count_refused(MULTI_PACKET_CLUTTER_UPDATE, sender);
		return;
	}
	uint8_t bits[(CLUTTER_MAX + 7) / 8] = {};
	in.bytes(bits, (int)((n + 7) / 8));
	// Nothing changes unless both sides numbered the same level clutter.
	if ((int)n != clutter_level_bits_used())
		return;
	// Every level clutter whose bit is clear broke on the server before this
	// client came.
	for (Clutter *c = clutter_first(); c;) {
		// Taken before the clutter is destroyed, because c may no longer lead to the next one
		// afterwards.
		Clutter *next = clutter_next(c);
		const int i = c->level_index;
		if (i >= 0 && i < (int)n && !(bits[i / 8] & (1u << (i % 8))) && !(c->flags & OF_DELETE)) {
			// Marks the index as done, so another clutter met later in the walk with the same
			// level index is left standing.
			bits[i / 8] |= (uint8_t)(1u << (i % 8));
			clutter_destroy_on_join(c);
		}
		c = next;
	}
}

void multi_send_clutter_kill(Object *clutter)
{
	if (!clutter || !multi_is_server())
		return;
	// Clients find the clutter by uid: only a uid the level file gave names
	// the same clutter there; a run-time one (a destroyed-state copy) is this
	// machine's own and could name an unrelated clutter on a client.
	if (obj_uid_is_runtime(clutter->uid))
		return;
	// The shatter kind is the damage type of the blow that broke it.
	const int kind = clutter->type == OBJ_TYPE_CLUTTER ? static_cast<Clutter *>(clutter)->killing_damage_type : -1;
	uint8_t packet[MULTI_PACKET_HEADER + 8];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_CLUTTER_KILL);
	out.u32((uint32_t)clutter->uid);
	out.u32((uint32_t)kind);
	multi_send_all(packet, out.finish());
}

void multi_handle_clutter_kill(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	const int uid = in.i32();
	const int32_t kind = (int32_t)in.u32();
	if (!in.ok() || in.left() != 0) {
		multi_count_refused(MULTI_PACKET_CLUTTER_KILL, sender);
		return;
	}
	// A uid this machine's counter handed out names its own run-time clutter,
	// never the server's: only the level's uids are shared.
	if (obj_uid_is_runtime(uid))
		return;
	// The clutter of that uid (another kind of object may carry the same).
	for (Clutter *c = clutter_first(); c && uid != -999; c = clutter_next(c))
		if (c->uid == uid) {
			clutter_break_from_server(c, kind);
			break;
		}
}

void multi_send_pregame_remote_charges(Player *player)
{
	if (remote_charge_weapon_type < 0)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + REMOTE_CHARGE_MAX_PAYLOAD];
	// The payload starts at 1 to leave room for the record count, which flush fills in once it is
	// known. Several packets may go out this way, each complete in itself.
	int records = 0, payload = 1;
	auto flush = [&]() {
		if (records == 0)
			return;
		packet[0] = MULTI_PACKET_PREGAME_REMOTE_CHARGE;
		packet[1] = (uint8_t)payload;
		packet[2] = (uint8_t)(payload >> 8);
		packet[MULTI_PACKET_HEADER] = (uint8_t)records;
		multi_send_reliable(player, packet, MULTI_PACKET_HEADER + payload, false);
		records = 0;
		payload = 1;
	};
	for (Object *o : obj_slots) {
		if (!o || o->type != OBJ_TYPE_WEAPON || (o->flags & OF_DELETE))
			continue;
		const Weapon *w = static_cast<const Weapon *>(o);
		if (w->info_index != remote_charge_weapon_type)
			continue;
		// Flushing resets payload to 1, so the record pointer below must be worked out after this
		// test.
		if (payload + REMOTE_CHARGE_RECORD > REMOTE_CHARGE_MAX_PAYLOAD)
			flush();
		Bytes b{packet + MULTI_PACKET_HEADER + payload, REMOTE_CHARGE_RECORD};
		b.u32(w->weapon_flags);
		// Both handles are the server's own numbers; the receiver translates them through its
		// handle map.
		b.u32((uint32_t)w->stuck_handle);
		b.u32((uint32_t)w->parent_handle);
		b.f32(w->lifetime_left);
		for (const Vector3 *v : {&w->pos, &w->orient.fvec, &w->stick_pos, &w->stick_orient.fvec}) {
			b.f32(v->x);
			b.f32(v->y);
			b.f32(v->z);
		}
		b.u32(w->physics.flags);
		uint8_t vel[3];
		multi_pack_velocity(w->physics.vel, vel);
		b.raw(vel, 3);
		payload += REMOTE_CHARGE_RECORD;
		records++;
	}
	// Sends the last, partly filled packet; without any charges nothing goes out.
	flush();
}

void multi_handle_pregame_remote_charge(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_client())
		return;
	const int n = in.u8();
	// The length must be exactly n records, so none of the reads below can run out of bytes.
	if (!in.ok() || in.left() != n * REMOTE_CHARGE_RECORD || remote_charge_weapon_type < 0) {
		multi_count_refused(MULTI_PACKET_PREGAME_REMOTE_CHARGE, sender);
		return;
	}
	for (int i = 0; i < n; i++) {
		const uint32_t wflags = in.u32();
		const int host = in.i32();
		const int owner = in.i32();
		const float life = in.f32();
		Vector3 v[4];
		for (Vector3 &x : v) {
			x.x = in.f32();
			x.y = in.f32();
			x.z = in.f32();
		}
		const uint32_t pflags = in.u32();
		uint8_t vel[3];
		in.bytes(vel, 3);
		bool ok = std::isfinite(life);
		for (const Vector3 &x : v)
			ok = ok && finite3(x);
		// Judged only after the whole record was read, so the reader already stands at the next
		// one and a bad charge is skipped without losing the others.
		if (!ok || v[1].length_squared() < 1e-6f) {
			multi_count_refused(MULTI_PACKET_PREGAME_REMOTE_CHARGE, sender);
			continue;
		}
		Matrix3 orient;
		orient.set_from_forward(v[1]);
		Weapon *w = weapon_create(remote_charge_weapon_type, multi_local_handle(owner), v[0], orient, false,
					  wflags);
		if (!w)
			continue;
		// The host must have been mapped here before this packet comes. Otherwise the charge is
		// still placed at its position, but stuck to nothing.
		Object *host_obj = host == -1 ? nullptr : multi_object_from_server_handle(host);
		if (host_obj && v[3].length_squared() > 1e-6f) {
			w->stuck_handle = host_obj->handle;
			w->stick_pos = v[2];
			w->stick_orient.set_from_forward(v[3]);
		}
		w->lifetime_left = life;
		// The physics state keeps its own position and orientation, which are set to agree with
		// the object's.
		w->physics.pos = w->pos;
		w->physics.orient = w->orient;
		// Only the bits that describe motion come from the packet.
		w->physics.flags = pflags & ~(PF_IN_PHYSICS | PF_INTEGRATED);
		w->physics.vel = multi_unpack_velocity(vel);
		if (host_obj)
			obj_attach(w, host_obj);
	}
}

void multi_handle_mover_update(NetReader &, const NetAddress &, Player *) {}
