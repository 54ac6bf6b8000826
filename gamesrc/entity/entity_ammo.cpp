/*
 * Keeps an entity's ammunition and weapon state: rounds sit partly in a clip stored per weapon and
 * partly in a pool stored per ammunition type. entity_start_reload works out the clip and pool a
 * reload will end with and starts its timers; entity_update_reload, run repeatedly, drops the
 * spent clip and ends the reload. Outside multiplayer the new counts are written at the end, while
 * a server writes and sends them at the start. The rest holsters and draws the weapon, switches
 * its alternate mode, swaps the body animations to suit it and drops it as an item.
 */
#include "gamesrc/entity/entity_ammo.h"

#include "g_solid/collide.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"

namespace {

// The 2D click of an empty or full weapon.
constexpr int SOUND_CLICK = 2;

// The index must fit both the weapon_info table and the per-entity slots such as ai.clip, so both
// limits are tested. Code below relies on this before indexing either one.
bool valid_weapon(int w)
{
	return w >= 0 && w < WEAPON_TYPES_MAX && w < AI_WEAPON_SLOTS;
}

// The pool of the weapon's ammunition type; null when it has none.
int *pool_of(Entity *e, int w)
{
	if (!e || !valid_weapon(w))
		return nullptr;
	// The pool is indexed by ammunition type, not by weapon, so two weapons with the same
	// ammo_type draw on the same count.
	const int t = weapon_info[w].ammo_type;
	return t >= 0 && t < AI_AMMO_TYPES ? &e->ai.ammo[t] : nullptr;
}

int clip_of(const Entity *e, int w)
{
	return e && valid_weapon(w) ? e->ai.clip[w] : 0;
}

bool is_local_player_entity(const Entity *e)
{
	return e && player_local && player_local->entity_handle == e->handle;
}

// Rockets are the one thing an AI reload takes from its pool.
bool is_rocket_weapon(int w)
{
	// Testing w >= 0 first keeps a weapon index of -1, meaning none, from matching a type variable
	// that is itself negative.
	return w >= 0 && (w == rocket_launcher_weapon_type || w == shoulder_cannon_weapon_type);
}

void click()
{
	snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
}

// Listeners within this distance hear a player reload.
constexpr float RELOAD_NOISE_RADIUS = 12.0f;
constexpr int ACTION_FIRE_STAND = 2;
constexpr int ACTION_ALT_FIRE_STAND = 3;
constexpr int ACTION_RELOAD = 39;

bool is_handgun(int w)
{
	return w >= 0 && (w == handgun_12mm_weapon_type || w == undercover_handgun_weapon_type);
}

bool mask_weapon(int w)
{
	// The mode masks hold one bit per weapon in 32 bits, and shifting 1u by 32 or more would be
	// undefined.
	return w >= 0 && w < 32;
}

} // namespace

int entity_weapon_ammo(const Entity *entity, int w)
{
	// pool_of takes a non-const entity because other callers write through its pointer. Here the
	// pointer is only read, so the cast changes nothing.
	const int *p = pool_of(const_cast<Entity *>(entity), w);
	return p ? *p : 0;
}

int entity_weapon_total_ammo(const Entity *entity, int w)
{
	if (!entity || !valid_weapon(w))
		return 0;
	return entity_weapon_ammo(entity, w) + clip_of(entity, w);
}

int entity_current_weapon_total_ammo(const Entity *entity)
{
	return entity ? entity_weapon_total_ammo(entity, entity->current_weapon) : 0;
}

int entity_secondary_weapon_total_ammo(const Entity *entity)
{
	return entity ? entity_weapon_total_ammo(entity, entity->ai.secondary_weapon) : 0;
}

bool entity_clip_is_full(const Entity *entity)
{
	if (!entity || !valid_weapon(entity->current_weapon))
		return false;
	// Tested by equality, so a weapon with a clip_size of 0 and nothing in its slot counts as
	// full.
	return entity->ai.clip[entity->current_weapon] == weapon_info[entity->current_weapon].clip_size;
}

bool entity_is_reloading(const Entity *entity)
{
	return entity && (entity->entity_flags & EF_RELOADING);
}

// Adds to the pool the weapon shares with others of its ammunition type, capped at this weapon's
// max_ammo. With 90 held, 30 given and a maximum of 100, the pool ends at 100.
void entity_give_ammo(Entity *entity, int w, int amount)
{
	int *pool = pool_of(entity, w);
	if (!pool)
		return;
	// A negative count is treated as empty first, so that the gift is not partly swallowed by it.
	if (*pool < 0)
		*pool = 0;
	*pool += amount;
	// A reload under way already holds the pool value it will write back when it ends. Without
	// this the ammunition picked up meanwhile would be overwritten.
	if ((entity->entity_flags & EF_RELOADING) && w == entity->current_weapon)
		entity->reload_pool += amount;
	if (*pool > weapon_info[w].max_ammo)
		*pool = weapon_info[w].max_ammo;
	// An empty weapon in hand starts loading as soon as it gets ammunition. The call is silent, so
	// there is no click if the pool is still empty.
	if (weapon_info[w].clip_size > 0 && entity->ai.clip[w] <= 0 && w == entity->current_weapon)
		entity_start_reload(entity, true, false);
}

// Charges a shot to the pool of a player, leaving other entities alone. The riot stick is the
// exception: its alternate attack takes one from the clip and its pool is untouched.
void entity_consume_ammo(Entity *entity, int w, bool alt)
{
	if (!entity || !(entity->flags & OF_PLAYER) || !valid_weapon(w) || w >= num_weapon_types ||
	    w == riot_shield_weapon_type)
		return;
	int *pool = pool_of(entity, w);
	if (w == riot_stick_weapon_type) {
		if (alt && entity->ai.clip[w] > 0)
			entity->ai.clip[w]--;
		return;
	}
	if (!pool)
		return;
	// One call takes a whole clip's worth from the pool and leaves the clip full. With a clip_size
	// of 50, a pool of 120 becomes 70.
	if (w == flamethrower_weapon_type) {
		entity->ai.clip[w] = weapon_info[w].clip_size;
		*pool -= weapon_info[w].clip_size;
	} else {
		*pool -= 1;
	}
	// A replayed shot never leaves a pool below empty.
	if (*pool < 0)
		*pool = 0;
}

// Takes one round from the clip, or from the pool when the weapon has no clip. An empty clip is
// left at 0 and does not fall back on the pool.
void entity_use_clip_round(Entity *entity, int w)
{
	if (!entity || !valid_weapon(w))
		return;
	if (weapon_info[w].clip_size > 0) {
		if (entity->ai.clip[w] > 0)
			entity->ai.clip[w]--;
		return;
	}
	int *pool = pool_of(entity, w);
	if (pool && *pool > 0)
		(*pool)--;
}

// Returns true only when a reload has begun here; a client's request to its server returns false.
// The flag silent suppresses the click of an empty or full weapon, and force skips the request,
// the full-clip refusal for the local player and the test for a gun still firing.
bool entity_start_reload(Entity *entity, bool silent, bool force)
{
	if (!entity)
		return false;
	const bool local = is_local_player_entity(entity);
	// A client asks its server, which answers with the new clip and pool.
	if (multi_is_client() && local && !force) {
		multi_send_reload_request(entity->current_weapon);
		return false;
	}
	const int w = entity->current_weapon;
	if (!valid_weapon(w))
		return false;
	const WeaponInfo &info = weapon_info[w];
	int *pool = pool_of(entity, w);
	// P is what the pool holds, K what the clip holds and C what the clip can hold; the sums below
	// use these.
	const int P = pool ? *pool : 0;
	const int K = entity->ai.clip[w];
	const int C = info.clip_size;
	const bool full = K == C;

	bool skip_checks = false;
	if (local && full) {
		if (!force) {
			click();
			return false;
		}
		skip_checks = true;
	}
	// A client skips this test, since the counts it holds may lag behind the server's. Elsewhere
	// an empty pool or a full clip ends the call, even when an AI's pool has just been refilled:
	// the next call finds the new pool and can start the reload.
	if (!skip_checks && (P < 1 || full) && !multi_is_client()) {
		if (local) {
			if (!silent)
				click();
		} else if (!entity_is_player(entity)) {
			// The AI never runs dry: it takes its class's own weapon after
			// rockets, else its pool fills again.
			if (is_rocket_weapon(w))
				entity_switch_to_default_weapon(&entity->ai);
			else if (pool)
				*pool = info.max_ammo;
		}
		// A client that asked for a reload it cannot have learns the true
		// clip and pool, in case a shot it counted never reached us.
		if (multi_is_server() && pool && *pool > 0 && entity->ai.clip[w] == C)
			multi_send_reload(entity, w, *pool, entity->ai.clip[w]);
		return false;
	}
	// A gun still firing takes no reload.
	if (!force && entity_is_player(entity) && entity->controller) {
		const Player *pl = entity->controller;
		if (fpgun_action_playing(pl, FPGUN_FIRE) || fpgun_action_playing(pl, FPGUN_ALT_FIRE) ||
		    fpgun_in_state(pl, FPGUN_STATE_LOOP_FIRE)) {
			click();
			return false;
		}
	}
	// Refusing while EF_RELOADING is set keeps repeated calls from restarting the timers of a
	// reload in progress.
	if ((entity->entity_flags & (EF_RELOADING | EF_DYING)) || entity_in_vehicle(entity))
		return false;

	// Rounds left in the clip are kept. With C = 16 and K = 5 the clip needs 11: a pool of 40
	// gives a clip of 16 and a pool of 29, while a pool of 6 gives 11 and 0.
	if (P < C - K) {
		entity->reload_clip = P + K;
		entity->reload_pool = 0;
	} else {
		entity->reload_clip = C;
		entity->reload_pool = P - (C - K);
	}
	if (!entity_is_player(entity) && !is_rocket_weapon(w))
		entity->reload_pool = P;

	// Remembered so that entity_update_reload can notice a change of weapon and call the reload
	// off.
	entity->reload_weapon = w;
	entity->reload_done_timer.set((int)(info.clip_reload_time * ENTITY_RELOAD_TIME_MS));
	entity->reload_eject_timer.set((int)(info.clip_drop_pause * ENTITY_RELOAD_TIME_MS));
	entity->entity_flags |= EF_RELOADING;
	entity->last_action_time = level_globals.level_time;
	if (entity_is_player(entity)) {
		fpgun_on_reload(entity->controller);
		if ((w == riot_stick_weapon_type || weapon_is_flame(w)) && info.reload_zero_drain > 0)
			entity->reload_drain_timer.set((int)(info.reload_zero_drain * 1000.0f));
		else
			entity->reload_drain_timer.invalidate();
	} else {
		entity_stop_firing(entity->handle, w);
	}
	// A negative anim means the entity has no reload animation. The reload then still runs, timed
	// by clip_reload_time alone, and a player's makes no noise for the AI to hear.
	if (entity->actions[ACTION_RELOAD].anim >= 0) {
		if (entity_is_player(entity)) {
			ai_alert_by_noise(entity->handle, entity->pos, RELOAD_NOISE_RADIUS, true);
			entity_play_action(entity, ACTION_RELOAD, 1.0f, false, false);
		} else {
			entity_play_action(entity, ACTION_RELOAD, 1.0f, false, true);
			// The AI's reload lasts as long as its animation.
			if (entity->mesh)
				entity->reload_done_timer.set(
					(int)(kmesh_anim_length_pub(entity->mesh, entity->actions[ACTION_RELOAD].anim) *
					      1000.0f));
		}
	}
	entity->reload_start_time = level_globals.level_time;
	// The server settles the counts at once and tells the clients. entity_update_reload therefore
	// leaves clip and pool alone in multiplayer and just clears the flag when the time is up.
	if (multi_is_server()) {
		entity->ai.clip[w] = entity->reload_clip;
		if (pool)
			*pool = entity->reload_pool;
		multi_send_reload(entity, w, entity->reload_pool, entity->reload_clip);
	}
	return true;
}

// Meant to be called repeatedly, as it polls the reload timers. It also starts a reload by itself
// when the clip in hand is empty.
void entity_update_reload(Entity *entity)
{
	if (!entity)
		return;
	const int w = entity->current_weapon;
	if (!valid_weapon(w) || weapon_info[w].clip_size <= 0) {
		entity->entity_flags &= ~EF_RELOADING;
		return;
	}
	// In multiplayer this automatic reload is limited to players. Firing is stopped first, because
	// entity_start_reload turns away a player's gun that is still firing; a refused attempt is
	// simply made again at the next update.
	if (entity->ai.clip[w] <= 0 && !(entity->entity_flags & EF_RELOADING) &&
	    (entity_is_player(entity) || !multi_is_active())) {
		if (entity_weapon_is_firing(entity->handle, w))
			entity_stop_firing(entity->handle, w);
		entity_start_reload(entity, true, false);
	}
	if (!(entity->entity_flags & EF_RELOADING))
		return;
	if (entity->entity_flags & EF_DYING) {
		entity->entity_flags &= ~EF_RELOADING;
		return;
	}
	// The spent clip falls when its pause is over.
	if (entity->reload_eject_timer.elapsed()) {
		// This comes before the change of weapon is checked and uses reload_weapon, so a clip
		// already due still falls from the weapon that was being reloaded.
		entity->reload_eject_timer.invalidate();
		entity_eject_clip(entity, entity->reload_weapon);
	}
	// Changing weapons abandons the reload. Outside multiplayer the new counts have not been
	// written yet, so the old weapon keeps its pool and no rounds are lost from it.
	if (w != entity->reload_weapon) {
		entity->entity_flags &= ~EF_RELOADING;
		entity->reload_eject_timer.invalidate();
		entity->reload_done_timer.invalidate();
		entity->reload_drain_timer.invalidate();
		return;
	}
	const bool single = !multi_is_active();
	// Partway through, the riot stick and the flame weapons show an empty clip. The final count
	// was worked out at the start, so this zero does not cost the rounds that were left.
	if (entity->reload_drain_timer.elapsed()) {
		entity->reload_drain_timer.invalidate();
		if (single)
			entity->ai.clip[w] = 0;
	}
	if (entity->reload_done_timer.elapsed()) {
		entity->reload_done_timer.invalidate();
		if (single) {
			entity->ai.clip[w] = entity->reload_clip;
			if (int *pool = pool_of(entity, w))
				*pool = entity->reload_pool;
		}
		entity->entity_flags &= ~EF_RELOADING;
	}
}

void entity_eject_clip(Entity *entity, int w)
{
	if (!entity || !valid_weapon(w) || weapon_info[w].clip_mesh_name.is_empty() || !player_local)
		return;
	WeaponInfo &info = weapon_info[w];
	// Nobody sees a clip fall further away.
	const Vector3 *camera = camera_get_pos(player_local->camera_slot);
	// The limit is on the squared distance, so 64 means 8 units from the camera.
	if (!camera || (*camera - entity->pos).length_squared() > 64.0f)
		return;
	DebrisCreateInfo debris;
	bool placed = false;
	if (obj_is_local_player_entity(entity) && camera_get_mode(player_local->camera_slot) == 0) {
		// Seen in first person the clip leaves the gun in view, which hangs in
		// the eye's frame; it drops from just below the view.
		const int tag = fpgun_clip_eject_tag(player_local, &info);
		if (tag >= 0 && kmesh_get_prop_point_world(player_local->fpgun_hand_mesh, tag, &debris.pos,
							   &entity->eye_pos, &entity->eye_orient)) {
			debris.pos = debris.pos - entity->eye_orient.uvec * 0.6f;
			debris.orient = entity->eye_orient;
			placed = true;
		}
	}
	// Outside first person, or when the gun has no usable tag, the clip starts at the weapon's
	// muzzle. A nonzero result means no muzzle was found, and a point 0.3 ahead of the eye serves
	// instead.
	if (!placed && entity_get_weapon_muzzle(entity, 0, &debris.pos, &debris.orient) != 0) {
		debris.pos = entity->eye_pos + entity->eye_orient.fvec * 0.3f;
		debris.orient = entity->eye_orient;
	}
	debris.room = entity->room;
	debris.sound_set = info.clip_sound_set;
	debris_create(-1, info.clip_mesh_name.c_str(), 0.3f, debris, 0, -1.0f);
}

void entity_switch_to_default_weapon(AiInfo *ai)
{
	Entity *e = ai ? ai->entity : nullptr;
	if (!e || !e->info)
		return;
	const int w = e->info->default_primary;
	if (!valid_weapon(w))
		return;
	ai_give_weapon(ai, w);
	// Full ammunition: a gift of a weapon it already owns gives nothing, so
	// the clip and the pool are filled here.
	if (weapon_info[w].clip_size > 0 && w < AI_WEAPON_SLOTS)
		ai->clip[w] = weapon_info[w].clip_size;
	if (int *pool = pool_of(e, w))
		*pool = weapon_info[w].max_ammo;
	// The entity and its AI data each hold the current weapon, and the two are set together here
	// and in the functions below.
	e->current_weapon = w;
	ai->weapon = w;
	ai->speech_hold.set(500);
	ai->fire_wait.set(500);
	// Shots already waiting were meant for the weapon just put away, so they are cancelled.
	ai->delayed_shot[0].invalidate();
	ai->delayed_shot[1].invalidate();
	// A firing action still playing belongs to the old weapon, so it is stopped before the action
	// table is replaced below.
	if (entity_action_is_playing(e, ACTION_FIRE_STAND) || entity_action_is_playing(e, ACTION_ALT_FIRE_STAND))
		entity_stop_all_actions(e);
	entity_apply_weapon_animations(e, w);
}

void entity_remove_all_weapons(Entity *entity)
{
	if (!entity)
		return;
	entity->entity_flags &= ~EF_HOLSTERED;
	for (int w = 0; w < AI_WEAPON_SLOTS; w++)
		ai_take_weapon(&entity->ai, w);
	entity->current_weapon = -1;
	entity->ai.weapon = -1;
}

// An entity on a turret counts as armed even while its holstered flag is set.
bool entity_weapon_is_holstered(const Entity *entity)
{
	return entity && (entity->entity_flags & EF_HOLSTERED) && !entity_in_state(entity, ESTATE_ON_TURRET);
}

// Returns 0 when the weapon was put away and -1 when nothing changed: already holstered, no weapon
// in hand, or a player whose holster_timer is still running.
int entity_holster_weapon(Entity *entity)
{
	if (!entity || (entity->entity_flags & EF_HOLSTERED) || entity->current_weapon < 0)
		return -1;
	Player *player = entity_is_player(entity) ? entity->controller : nullptr;
	if (player && player->holster_timer.valid() && !player->holster_timer.elapsed())
		return -1;
	entity->entity_flags |= EF_HOLSTERED;
	if (player)
		fpgun_on_holster(player);
	entity_stop_firing(entity->handle, entity->current_weapon);
	entity->ai.delayed_shot[0].invalidate();
	entity->ai.delayed_shot[1].invalidate();
	return 0;
}

void entity_unholster_weapon(Entity *entity)
{
	if (!entity || !(entity->entity_flags & EF_HOLSTERED))
		return;
	int owned = entity->current_weapon;
	// The detonator is drawn while the charges it sets off are owned.
	if (owned >= 0 && owned == remote_charge_detonator_weapon_type)
		owned = remote_charge_weapon_type;
	// If the weapon is not owned the flag stays set, so nothing is drawn.
	if (!valid_weapon(owned) || !entity->ai.has_weapon[owned])
		return;
	entity->entity_flags &= ~EF_HOLSTERED;
	if (entity_is_player(entity))
		fpgun_on_draw(entity->controller);
}

bool entity_weapon_in_alt_mode(const Entity *entity, int w)
{
	return entity && mask_weapon(w) && (entity->alt_mode_mask & (1u << w));
}

// Reads silencer_mask, the bit that a handgun's alternate mode sets and clears below.
bool entity_weapon_zoomed(const Entity *entity, int w)
{
	return entity && mask_weapon(w) && (entity->silencer_mask & (1u << w));
}

// Does nothing in multiplayer. A handgun stays the same weapon and gets its bit in both masks,
// whereas a player's machine pistol is exchanged for a separate weapon type with a pool of its own
// choosing filled to the maximum.
void entity_weapon_alt_mode_on(Entity *entity, int w)
{
	if (!entity || !mask_weapon(w) || multi_is_active())
		return;
	Player *player = entity_is_player(entity) ? entity->controller : nullptr;
	if (is_handgun(w)) {
		entity->alt_mode_mask |= 1u << w;
		entity->silencer_mask |= 1u << w;
		if (player) {
			fpgun_custom_start(player, w);
			player->custom_mode_timer.set(1350);
		}
	} else if (w == machine_pistol_weapon_type) {
		entity->alt_mode_mask |= 1u << w;
		const int special = machine_pistol_special_weapon_type;
		if (player && valid_weapon(special)) {
			ai_give_weapon(&entity->ai, special);
			if (int *pool = pool_of(entity, special))
				*pool = weapon_info[special].max_ammo;
			entity->current_weapon = entity->ai.weapon = special;
			// Both forms carry the bit, so asking about either index reports the alternate mode;
			// switching it off clears both.
			if (mask_weapon(special))
				entity->alt_mode_mask |= 1u << special;
			fpgun_custom_start(player, special);
		}
	}
}

void entity_weapon_alt_mode_off(Entity *entity, int w)
{
	if (!entity || !mask_weapon(w))
		return;
	Player *player = entity_is_player(entity) ? entity->controller : nullptr;
	entity->alt_mode_mask &= ~(1u << w);
	if (is_handgun(w)) {
		entity->silencer_mask &= ~(1u << w);
		if (player) {
			fpgun_custom_leave(player, w);
			// Leaving the mode sets a shorter timer than entering it, 500 against 1350.
			player->custom_mode_timer.set(500);
		}
	} else if (w == machine_pistol_special_weapon_type && player && valid_weapon(machine_pistol_weapon_type)) {
		const int plain = machine_pistol_weapon_type;
		entity->current_weapon = entity->ai.weapon = plain;
		if (mask_weapon(plain))
			entity->alt_mode_mask &= ~(1u << plain);
		fpgun_custom_leave(player, plain);
	}
}

// Rebuilds the states and actions from the defaults, then lays the weapon's own entries over them
// where it has any. Starting from the defaults each time keeps entries of the previous weapon from
// lingering.
void entity_apply_weapon_animations(Entity *entity, int w)
{
	if (!entity || w < 0 || w >= ENTITY_WEAPON_TYPES || !entity_has_character_mesh(entity))
		return;
	// The special form of the machine pistol moves the body as the plain one.
	if (w == machine_pistol_special_weapon_type && machine_pistol_weapon_type >= 0)
		w = machine_pistol_weapon_type;
	for (int i = 0; i < ENTITY_NUM_STATES; i++) {
		entity->states[i] = entity->default_states[i];
		if (entity->weapon_states[w] && entity->weapon_states[w][i].anim >= 0)
			entity->states[i] = entity->weapon_states[w][i];
	}
	for (int i = 0; i < ENTITY_NUM_ACTIONS; i++) {
		entity->actions[i] = entity->default_actions[i];
		if (entity->weapon_actions[w] && entity->weapon_actions[w][i].anim >= 0)
			entity->actions[i] = entity->weapon_actions[w][i];
	}
}

// Places the weapon in hand on the floor as an item and returns it, or null when it cannot be
// dropped. At death the entity keeps the weapon in its data; otherwise it is removed and the hand
// is left empty.
Object *entity_drop_weapon(Entity *entity, bool at_death)
{
	if (!entity)
		return nullptr;
	const int w = entity->current_weapon;
	if (!valid_weapon(w) || w == grenade_weapon_type || (entity->physics.flags & PF_ON_OBJECT) ||
	    entity_current_weapon_total_ammo(entity) < 1)
		return nullptr;
	Vector3 muzzle;
	Matrix3 muzzle_orient;
	if (entity_get_weapon_muzzle(entity, 0, &muzzle, &muzzle_orient) != 0)
		return nullptr;
	int cls = item_info_by_weapon(w);
	if (cls < 0)
		return nullptr;
	if (cstr_compare_nocase(item_classes[cls].name.c_str(), "Remote Charges") == 0)
		cls = item_info_by_name("Remote Charge");
	if (cls < 0)
		return nullptr;

	// Counted before the weapon is removed, because with current_weapon at -1 the total would read
	// 0. Multiplayer passes on the exact total; otherwise the clip size is cut by a random 0 to 20
	// percent, with a minimum of 4. A clip of 15 gives 12 to 15, and a weapon without a clip gives
	// 4.
	int count;
	if (multi_is_active()) {
		count = entity_current_weapon_total_ammo(entity);
	} else {
		const int clip = weapon_info[w].clip_size;
		count = clip - (int)(clip * (os_rand() % 21) / 100.0f);
		if (count < 4)
			count = 4;
	}

	const float half_height = entity->ai.height * 0.5f;
	Vector3 from = entity->pos;
	if (at_death) {
		from = muzzle + Vector3{0, 0.5f, 0};
	} else {
		ai_remove_weapon(&entity->ai, w);
		entity->current_weapon = entity->ai.weapon = -1;
	}
	GSolid *solid = level_globals.solid;
	if (!solid)
		return nullptr;
	CollideQuery q;
	q.start = from;
	// The search reaches down twice the entity's height: at a height of 1.8, half_height is 0.9
	// and the drop is 3.6. If it meets no surface, no item is made.
	q.displacement = Vector3{0, -4.0f * half_height, 0};
	q.radius = 0.1f;
	q.flags = COLLIDE_INVISIBLE;
	CollideResult r;
	gsolid_collide(solid, &q, &r, true);
	if (r.hit_count == 0)
		return nullptr;
	const Vector3 up = r.normal.normalized_safe();
	// Removes the part of the muzzle direction that points along the floor's normal, so the weapon
	// lies flat on a slope. A muzzle aimed straight down at level ground leaves nothing, and its
	// up vector gives the heading instead.
	Vector3 ahead = muzzle_orient.fvec - up * muzzle_orient.fvec.dot(up);
	if (ahead.length_squared() < 1e-6f)
		ahead = muzzle_orient.uvec - up * muzzle_orient.uvec.dot(up);
	Matrix3 orient;
	orient.set_from_forward_up(ahead.normalized_safe(), up);
	Vector3 at = r.point;
	if (multi_is_active())
		at += up * 0.5f;
	Item *item = item_spawn(cls, "", count, entity->handle, at, orient, -1, false, false);
	if (!item)
		return nullptr;
	item->item_flags |= ITEM_FLAG_DROPPED;
	if (item->mesh) {
		Vector3 lo, hi;
		kmesh_get_bounding_box_pub(item->mesh, &lo, &hi);
		// Shifts the item along the normal until the bottom of its mesh meets the point. With lo.y
		// at -0.2 it rises by 0.2.
		Vector3 rest = item->pos - up * lo.y;
		obj_set_position(item, &rest);
	}
	// The killer, a bot perhaps, may go and take it.
	if (at_death)
		ai_bot_drop_pickup(entity->killer_handle, cls, item->pos);
	return item;
}
