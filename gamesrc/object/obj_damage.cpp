/*
 * Turns harm into lost life or armour. obj_apply_damage resolves the victim's handle, runs the
 * refusals and factors for the kind of game, then hands the amount to the code of the victim's
 * type or takes it straight from life. A blast first gathers the handles of its candidates, scales
 * the amount by distance for each of them and goes through the same entry point, so those rules
 * hold for explosions too. An entity with an active shield is the exception: the blast drains its
 * armour and stops there. The last functions give life back and let a crater wake or delete what
 * is near it.
 */
#include "gamesrc/object/obj_damage.h"

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/kstring.h"

const char *const damage_type_names[DAMAGE_TYPE_SLOTS] = {
	"bash", "bullet", "armor piercing bullet", "explosive", "fire", "energy", "electrical", "acid", "scalding", "", ""};

const float damage_factor_single_player[4] = {0.1f, 0.25f, 0.4f, 0.55f};
const float damage_factor_multi_non_player[4] = {0.5f, 0.6f, 0.8f, 1.0f};

namespace {

// Self damage on a server: a rocket at one's own feet hurts, but less.
constexpr float SELF_DAMAGE_FACTOR = 0.75f;
// A player left with this little life is dead: no one survives on a sliver.
constexpr float PLAYER_MIN_LIFE = 0.5f;
// Debris shrugs off anything up to this.
constexpr float DEBRIS_DAMAGE_THRESHOLD = 100.0f;
// A blast reaches a shielded entity only within this of its position.
constexpr float NANO_SHIELD_BLAST_RADIUS = 1.0f;
// The shield's hit clip changes from the small to the big one here.
constexpr float NANO_SHIELD_BIG_HIT = 100.0f;
// Radius damage from a blast that came from behind or from the front.
constexpr int DEATH_BLAST_FORWARD = 6;
constexpr int DEATH_BLAST_BACKWARD = 7;
// Clutter smaller than this goes with a crater.
constexpr float CRATER_CLUTTER_RADIUS = 3.0f;
// Physics flags of objects a crater wakes.
constexpr uint32_t CRATER_WAKE_FLAGS = 0x01 | 0x10 | 0x20 | 0x40;

Entity *as_entity(Object *obj)
{
	return obj && obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
}

// The refusals and factors that depend on the kind of game. False when the
// damage is refused; *direct when no difficulty factor applies.
bool apply_rules(Object *obj, int victim, int responsible, int damage_type, float *amount, bool *direct)
{
	Entity *e = as_entity(obj);
	if (obj->flags & OF_INVULNERABLE)
		return false;
	// A shield takes hits as armour where they land (weapon hits) or as a
	// drain (blasts); nothing gets through here.
	if (e && entity_nano_shield_active(e))
		return false;
	if (multi_is_server()) {
		Player *victim_player = player_from_entity_handle(victim);
		Player *responsible_player = player_from_entity_handle(responsible);
		if (victim_player && !victim_player->spawn_protection_timer.elapsed())
			return false;
		// The two players must differ, so with team damage off a player can still hurt himself.
		if (multi_get_game_type() != MULTI_GAME_DEATHMATCH && !multi_team_damage_enabled() && victim_player &&
		    responsible_player && victim_player != responsible_player &&
		    victim_player->team == responsible_player->team)
			return false;
		// A self hit of 100 goes on as 75. When a player did it, difficulty_factor then leaves it
		// alone.
		if (victim == responsible)
			*amount *= SELF_DAMAGE_FACTOR;
		if (victim_player && e && (e->entity_flags2 & EF2_INVULNERABLE)) {
			snd_play_3d(SOUND_INVULNERABLE_HIT, e->pos, 1.0f, e->pos, 0);
			return false;
		}
		// With both flags set, full damage wins. With neither, falls and crushes are refused. With
		// half, 20 becomes 10, and direct keeps the difficulty from scaling it again.
		if (damage_type == DAMAGE_TYPE_IMPACT) {
			const uint32_t flags = multi_netgame_flags();
			if (flags & NETGAME_FULL_FALL_DAMAGE) {
				*direct = true;
			} else if (flags & NETGAME_HALF_FALL_DAMAGE) {
				*amount *= 0.5f;
				*direct = true;
			} else {
				return false;
			}
		}
	} else if (damage_type == DAMAGE_TYPE_IMPACT) {
		*direct = true;
	}
	return true;
}

float difficulty_factor(Object *obj, int responsible)
{
	// Indexes tables of four, so the difficulty must be 0 to 3. At difficulty 1, a hit of 40 by a
	// non-player in multiplayer becomes 24, and the same hit on the single player becomes 10.
	const int d = game_get_difficulty();
	if (multi_is_active() || multi_splitscreen_active()) {
		if (!obj_handle_is_player(responsible))
			return damage_factor_multi_non_player[d];
		return 1.0f;
	}
	if (obj_is_player_or_vehicle(obj))
		return damage_factor_single_player[d];
	return 1.0f;
}

bool radius_candidate(Object *obj, bool single_player)
{
	// Types not listed, such as items and debris, take no radius damage. Clutter and corpses take
	// it in single player, and weapons when their class is a remote charge.
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		return !obj_is_hidden(obj) && !entity_in_vehicle(static_cast<Entity *>(obj));
	case OBJ_TYPE_CLUTTER:
		return single_player && !obj_is_hidden(obj);
	case OBJ_TYPE_CORPSE:
		return single_player;
	case OBJ_TYPE_WEAPON:
	{
		const WeaponInfo *info = static_cast<Weapon *>(obj)->info;
		return info && (info->flags & WEAPON_FLAG_REMOTE_CHARGE);
	}
	default:
		return false;
	}
}

bool boxes_overlap_strictly(const Vector3 (&b)[2], const Vector3 &lo, const Vector3 &hi)
{
	// Boxes that merely share a face do not overlap: one ending at x = 5 misses one that starts at
	// 5.
	return b[0].x < hi.x && b[1].x > lo.x && b[0].y < hi.y && b[1].y > lo.y && b[0].z < hi.z && b[1].z > lo.z;
}

bool is_item_kept(const Object *obj)
{
	// The cast needs an item, so callers test the type first.
	return (static_cast<const Item *>(obj)->item_flags & ITEM_FLAG_NO_PICKUP) || multi_is_active() ||
	       multi_splitscreen_active();
}

} // namespace

float obj_apply_damage(int victim, float amount, int responsible, int, int damage_type, const Vector3 *hit_pos,
		       int source_uid, bool ignore_rules)
{
	Object *obj = obj_from_handle(victim);
	if (!obj || amount < 0.001f)
		return 0.0f;
	obj->flags |= OF_DAMAGED;
	if (!ignore_rules) {
		bool direct = false;
		if (!apply_rules(obj, victim, responsible, damage_type, &amount, &direct))
			return 0.0f;
		if (!direct)
			amount *= difficulty_factor(obj, responsible);
	}

	float dealt = 0.0f;
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		dealt = entity_damage(static_cast<Entity *>(obj), amount, responsible, damage_type, source_uid);
		break;
	case OBJ_TYPE_WEAPON:
		obj->life -= amount;
		break;
	case OBJ_TYPE_DEBRIS:
		// The threshold gates the hit but is not subtracted: 100 does nothing, 101 takes the full
		// 101.
		if (amount > DEBRIS_DAMAGE_THRESHOLD)
			obj->life -= amount;
		break;
	case OBJ_TYPE_CLUTTER:
		clutter_damage(static_cast<Clutter *>(obj), amount, responsible, damage_type, hit_pos);
		break;
	case OBJ_TYPE_CORPSE:
		corpse_damage(static_cast<Corpse *>(obj), amount, responsible, damage_type);
		break;
	default:
		break;
	}

	// Checked after the type's own damage: 0.3 life left becomes 0, while 0.6 stays. The returned
	// amount does not count this last bit.
	if (obj_is_player_or_vehicle(obj) && obj->life > 0.0f && obj->life <= PLAYER_MIN_LIFE)
		obj->life = 0.0f;
	return dealt;
}

int obj_damage_type_by_name(const char *name)
{
	if (!name)
		return -1;
	// The search stops before the two unnamed slots, so 9 and 10 are never returned.
	for (int i = 0; i < 9; i++)
		if (cstr_compare_nocase(name, damage_type_names[i]) == 0)
			return i;
	return -1;
}

void obj_apply_radius_damage(const Vector3 *centre, float amount, float radius, int responsible, int damage_type)
{
	// Written as negations so that a NaN is refused too. The lower bound on radius also protects
	// the division by it in obj_apply_radius_damage_one.
	if (!(amount > 0.0f) || !(radius > 0.1f))
		return;
	const Vector3 r = {radius, radius, radius};
	// The box is a coarse first test. With radius 10, an object at offset (9, 9, 0) is inside it
	// but 12.7 away, and the falloff later drops it.
	const Vector3 lo = *centre - r, hi = *centre + r;
	const bool single_player = !multi_is_active() && !multi_splitscreen_active();

	// Gathered first: the damage may flag objects and make others.
	int handles[OBJ_MAX_SLOTS];
	int count = 0;
	// Handles are kept rather than pointers: an object deleted by an earlier hit of this blast
	// resolves to null below and is skipped.
	for (Object *obj = obj_first(); obj && count < OBJ_MAX_SLOTS; obj = obj_next(obj))
		if (math_boxes_overlap(obj->physics.box_min, obj->physics.box_max, lo, hi) &&
		    radius_candidate(obj, single_player))
			handles[count++] = obj->handle;
	for (int i = 0; i < count; i++)
		if (Object *obj = obj_from_handle(handles[i]))
			obj_apply_radius_damage_one(obj, centre, amount, radius, responsible, damage_type);

	glass_shatter_radius(centre, &lo, &hi, amount, radius);
}

void obj_apply_radius_damage_one(Object *obj, const Vector3 *centre, float amount, float radius, int responsible,
				 int damage_type)
{
	// A client leaves damage to objects to the server, though the glass call in
	// obj_apply_radius_damage still runs there.
	if (!obj || multi_is_client())
		return;
	// Cover is all or nothing: anything the ray hits on the way to the physics position stops the
	// whole blast for this object.
	if (collide_ray(*centre, obj->physics.pos, RAY_FIRST_HIT | RAY_IGNORE_BIT7, nullptr))
		return;
	const Vector3 d = obj->physics.pos - *centre;
	const float dist = d.length();
	Entity *e = as_entity(obj);

	if (e && entity_nano_shield_active(e)) {
		if (dist > radius + NANO_SHIELD_BLAST_RADIUS)
			return;
		// With radius 10, amount 200 and distance 4, the drain is 0.6 x 200 = 120, which plays the
		// big hit clip.
		const float drain = (1.0f - dist / radius) * amount;
		// An invulnerable entity keeps its armour but still shows the hit clip.
		if (!(obj->flags & OF_INVULNERABLE)) {
			e->armor -= drain;
			if (e->armor <= 0.0f)
				entity_destroy_nano_shield(e, true);
		}
		const int clip = kclip_find(drain < NANO_SHIELD_BIG_HIT ? "Nano Shield Small Hit" : "Nano Shield Big Hit");
		kclip_play(clip, e->room, nullptr, &e->pos, 1.0f, e->handle, nullptr, true);
		return;
	}

	// Falls off linearly: radius 10, distance 5 and amount 80 give 40. At the radius or beyond
	// nothing happens, not even the direction indicator.
	const float f = 1.0f - dist / radius;
	if (f <= 0.0f)
		return;
	float damage = f * amount;

	if (obj_is_local_player_or_vehicle(obj) && player_local) {
		// Towards where the blast came from.
		const Vector3 towards = *centre - obj->physics.pos;
		player_add_damage_direction(player_local, player_damage_direction(player_local, towards));
	}
	// Set before the damage, so that it is in place if this hit kills. d points away from the
	// blast, so a positive dot product means the blast was behind and the body goes forward.
	if (e && e->life > 0.0f && entity_has_character_mesh(e))
		e->death_action = d.dot(e->orient.fvec) > 0.0f ? DEATH_BLAST_FORWARD : DEATH_BLAST_BACKWARD;
	// Applied here because obj_apply_damage knows nothing of the amplifier.
	if (multi_is_server()) {
		const Entity *by = entity_from_handle(responsible);
		if (by && (by->entity_flags2 & EF2_DAMAGE_AMP))
			damage *= game_constants.multi_damage_modifier;
	}
	obj_apply_damage(obj->handle, damage, responsible, -1, damage_type, nullptr, -1, false);
}

void obj_add_life(Object *obj, float amount)
{
	if (!obj)
		return;
	obj->life += amount;
	// A negative cap means no limit, as for types without a class life. Otherwise 90 + 25 with a
	// class life of 100 ends at 100, and life already above the cap is pulled down to it.
	float cap = -1.0f;
	if (obj->type == OBJ_TYPE_ENTITY && static_cast<Entity *>(obj)->info)
		cap = static_cast<Entity *>(obj)->info->life;
	else if (obj->type == OBJ_TYPE_CLUTTER)
		cap = clutter_class_life(static_cast<Clutter *>(obj));
	if (cap >= 0.0f && obj->life > cap)
		obj->life = cap;
}

void obj_react_to_crater(const Vector3 &centre, float radius, const Vector3 (*boxes)[2], int box_count, bool destroy)
{
	if (destroy) {
		for (int i = 0; i < box_count; i++)
			gib_remove_smears_in_shape(&boxes[i][0], &boxes[i][1]);
		gib_remove_smears_near(&centre, radius * 2.0f);
	}
	// The next object is read after the body of the loop has run, so objects are flagged for
	// deletion here and must not be unlinked.
	for (Object *obj = obj_first(); obj; obj = obj_next(obj)) {
		if (!(obj->flags & OF_PHYSICS) || (obj->flags & OF_IN_LIQUID))
			continue;
		const Object *parent = obj_from_handle(obj->parent_handle);
		if (parent && parent->type == OBJ_TYPE_MOVER)
			continue;
		const bool wakes = (obj->physics.flags & CRATER_WAKE_FLAGS) != 0;
		for (int i = 0; i < box_count; i++) {
			if (!boxes_overlap_strictly(boxes[i], obj->physics.box_min, obj->physics.box_max))
				continue;
			// Clutter is never woken by a box: it goes with destroy and is left alone without it.
			if (obj->type != OBJ_TYPE_CLUTTER && wakes)
				obj_mark_moved(obj);
			else if (destroy && !(obj->flags & OF_INVULNERABLE))
				obj_flag_for_deletion(obj);
		}
		// A radius of 0 turns this part off. The body's own size extends the reach: radius 5 and
		// body radius 1 touch up to distance 6.
		if (radius > 0.0f && vec_dist(obj->physics.pos, centre) <= radius + obj->physics.radius) {
			const bool small = (obj->type == OBJ_TYPE_CLUTTER && obj->radius < CRATER_CLUTTER_RADIUS) ||
					   obj->type == OBJ_TYPE_ITEM || obj->type == OBJ_TYPE_CORPSE;
			if (small) {
				// A small object that is spared here is not woken either, since waking is the
				// other branch.
				if (!(obj->flags & (OF_INVULNERABLE | OF_HIDDEN)) &&
				    !(obj->type == OBJ_TYPE_ITEM && is_item_kept(obj)))
					obj_flag_for_deletion(obj);
			} else if (wakes) {
				obj_mark_moved(obj);
			}
		}
	}
}
