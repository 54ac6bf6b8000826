#include "gamesrc/entity/entity_save.h"

#include <algorithm>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/geom/kmesh.h"
#include "g_solid/gsolid.h"
#include "g_solid/nav.h"
#include <cstdlib>

namespace {

// Entities made at run time (not by the level file) carry this bit in their
// second flag word: a restore makes them again.
constexpr uint32_t EF2_MADE_AT_RUN_TIME = 1u << 10;
// An entity whose death ends the game.
constexpr uint32_t EF_ENDGAME = 1u << 22;
// Set on a waypoint walker whose path was planned again by a restore.
constexpr uint32_t EF2_REPLANNED = 1u << 14;

using le::get16;
using le::get32;
using le::getf;
using le::getu16;
using le::put16;
using le::put32;
using le::putf;
using le::putv;
// A file's float that is not a number reads as 0.
float getf_finite(const uint8_t *p)
{
	const float f = getf(p);
	return f == f && f - f == 0.0f ? f : 0.0f;
}
Vector3 getv(const uint8_t *p)
{
	return {getf_finite(p), getf_finite(p + 4), getf_finite(p + 8)};
}

bool never_saved(const Entity *e)
{
	const char *name = e->info ? e->info->name.c_str() : "";
	return cstr_equal_nocase(name, "bat") || cstr_equal_nocase(name, "fish");
}

// Index of the node in the level's navigation list, -1 when it is not there
// (the path's own start and goal points).
int nav_index(const NavNode *n)
{
	if (!n)
		return -1;
	const int i = level_nav_points().find(n);
	return i < 32767 ? i : -1;
}

// The node of a stored index, null for -1 or an index the level lacks.
NavNode *nav_node_at(int index)
{
	PtrArray &nodes = level_nav_points();
	return index >= 0 && index < nodes.count ? static_cast<NavNode *>(nodes.data[index]) : nullptr;
}

int climb_index(const ClimbRegion *region)
{
	const int i = region ? level_globals.climb_regions.find(region) : -1;
	return i >= 0 && i < 255 ? i : 255;
}

void level_box(Vector3 *lo, Vector3 *hi)
{
	if (level_globals.solid) {
		*lo = level_globals.solid->box_min;
		*hi = level_globals.solid->box_max;
	} else {
		*lo = *hi = {0, 0, 0};
	}
}

void put_pos(uint8_t *at, const Vector3 &lo, const Vector3 &hi, const Vector3 &v)
{
	uint16_t packed[3];
	sr_pack_pos(lo, hi, v, packed);
	for (int k = 0; k < 3; k++)
		put16(at + 2 * k, packed[k]);
}

Vector3 get_pos(const uint8_t *at, const Vector3 &lo, const Vector3 &hi)
{
	const uint16_t packed[3] = {getu16(at), getu16(at + 2), getu16(at + 4)};
	Vector3 v;
	sr_unpack_pos(lo, hi, packed, &v);
	return v;
}

// The four pistols whose alternate mode the record keeps, bits 0..3.
const char *const pistol_names[4] = {"12mm handgun", "Undercover 12mm handgun", "machine pistol",
				     "machine pistol special"};

void write_record(Entity *e, uint8_t *r)
{
	std::memset(r, 0, ENTITY_SAVE_RECORD_SIZE);
	if (e->physics.flags & PF_AWAKE)
		e->flags |= OF_PHYSICS_AWAKE_SAVED;
	obj_save_common(e, r);
	r[60] = (uint8_t)(int8_t)std::clamp(e->current_weapon, -1, 127);
	r[61] = (uint8_t)(int8_t)std::clamp(e->ai.secondary_weapon, -1, 127);
	put16(r + 62, e->class_index);
	for (int i = 0; i < AI_AMMO_TYPES; i++)
		put16(r + 64 + 2 * i, std::clamp(e->ai.ammo[i], 0, 65535));
	// One bit per weapon 0..31: weapons 32..63 have no room in the record.
	uint32_t owned = 0;
	for (int w = 0; w < AI_WEAPON_SLOTS; w++) {
		put16(r + 128 + 2 * w, std::clamp(e->ai.clip[w], 0, 65535));
		if (w < 32 && e->ai.has_weapon[w])
			owned |= 1u << w;
	}
	put32(r + 256, owned);
	const int attackers = std::min(e->ai.attackers.size(), ENTITY_SAVE_ATTACKERS);
	for (int k = 0; k < ENTITY_SAVE_ATTACKERS; k++)
		put32(r + 260 + 4 * k, (uint32_t)(k < attackers ? obj_handle_to_uid(e->ai.attackers.data[k]) : -1));
	r[292] = (uint8_t)attackers;
	r[293] = (uint8_t)e->ai.mode;
	r[294] = (uint8_t)e->ai.submode;
	r[295] = e->movemode && e->movemode->kind >= 0 && e->movemode->kind < 16 ? (uint8_t)e->movemode->kind : 1;
	put32(r + 296, (uint32_t)e->ai.mode_param1);
	put32(r + 300, (uint32_t)e->ai.mode_param2);
	put32(r + 304, (uint32_t)obj_handle_to_uid(e->ai.target));
	int look = e->ai.look_target;
	if (obj_is_player(e) && (e->physics.flags & PF_ON_OBJECT))
		look = e->ground_handle;
	put32(r + 308, (uint32_t)obj_handle_to_uid(look));
	put32(r + 312, (uint32_t)obj_handle_to_uid(e->ai.shoot_target));
	const AiPath &p = e->ai.path;
	for (int k = 0; k < 4; k++)
		put16(r + 316 + 2 * k, k < p.count ? nav_index(p.points[k]) : -1);
	put16(r + 324, p.current);
	put16(r + 326, p.next_point);
	Vector3 lo, hi;
	level_box(&lo, &hi);
	put_pos(r + 328, lo, hi, p.goal_point.pos);
	put16(r + 334, nav_index(p.from_node));
	put16(r + 336, nav_index(p.from_node2));
	put16(r + 338, p.list);
	put16(r + 340, p.list_index);
	r[342] = (uint8_t)p.reverse;
	r[343] = (uint8_t)p.list_flags;
	int16_t dir[3];
	sr_pack_dir(p.pause_look, dir);
	for (int k = 0; k < 3; k++)
		put16(r + 344 + 2 * k, dir[k]);
	r[350] = (uint8_t)p.spare_word;
	r[351] = (uint8_t)e->drill_carves;
	put_pos(r + 352, lo, hi, p.start_eye);
	put_pos(r + 358, lo, hi, p.goal);
	putv(r + 364, e->ai.rot_input);
	putv(r + 376, e->ai.move_input);
	r[388] = e->ai.direct_turn;
	put32(r + 392, (uint32_t)obj_handle_to_uid(e->ai.carried_corpse));
	putf(r + 396, e->ai.heal_pool);
	putv(r + 400, e->ai.wish_move);
	put32(r + 412, e->ai.flags);
	putv(r + 416, e->eye_pos);
	putv(r + 428, e->eye_orient.rvec);
	putv(r + 440, e->eye_orient.uvec);
	putv(r + 452, e->eye_orient.fvec);
	// A scripted animation still playing is saved as it is; one that has
	// ended is saved as the pose the character holds, to be held again.
	int custom = -1;
	uint32_t flags = e->entity_flags & ~EF_RELOADING;
	if (e->mesh && e->custom_anim >= 0) {
		if (kmesh_anim_time_left_pub(e->mesh, e->custom_anim) > 0.0f) {
			custom = e->custom_anim;
		} else if ((custom = kmesh_current_state_pub(e->mesh)) >= 0) {
			flags |= EF_DEATH_ACTION;
		}
	}
	put32(r + 464, flags);
	put32(r + 468, e->entity_flags2);
	putv(r + 472, e->wanted_angles);
	putv(r + 484, e->eye_angles);
	putv(r + 496, e->ride_vel);
	put16(r + 508, e->current_state);
	put16(r + 510, e->next_state);
	put16(r + 512, custom);
	put16(r + 514, std::clamp(e->pending_custom_anim, -1, 32767));
	putf(r + 516, e->fade_time);
	putf(r + 520, e->fade_elapsed);
	putf(r + 524, e->drill_spin_angle);
	putf(r + 528, e->drill_spin_speed);
	uint8_t pistols = 0;
	for (int k = 0; k < 4; k++) {
		const int w = weapon_type_by_name(pistol_names[k]);
		if (w >= 0 && w < 32 && (e->alt_mode_mask >> w & 1))
			pistols |= uint8_t(1u << k);
	}
	r[532] = pistols;
	r[533] = (uint8_t)(e->silencer_mask & 0xff);
	r[534] = (uint8_t)(std::clamp(e->speed_mode, 0, 2) | (e->burn ? 0x80 : 0));
	r[535] = (uint8_t)climb_index(e->last_climb_region);
}

} // namespace

void entity_save_all(uint8_t records[][ENTITY_SAVE_RECORD_SIZE], uint8_t *count, int32_t *hidden,
		     uint8_t *hidden_count)
{
	int n = 0, h = 0, total = 0, total_hidden = 0;
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if ((e->flags & OF_PERSISTENT) || never_saved(e))
			continue;
		if (e->flags & OF_HIDDEN) {
			if (++total_hidden <= ENTITY_SAVE_MAX)
				hidden[h++] = e->uid;
			continue;
		}
		if (++total > ENTITY_SAVE_MAX)
			continue;
		write_record(e, records[n++]);
	}
	if (total > ENTITY_SAVE_MAX)
		console_printf("Save: %d entities do not fit; the first %d are kept\n", total, ENTITY_SAVE_MAX);
	if (total_hidden > ENTITY_SAVE_MAX)
		console_printf("Save: %d hidden entities do not fit; the first %d are kept\n", total_hidden,
			       ENTITY_SAVE_MAX);
	*count = (uint8_t)n;
	*hidden_count = (uint8_t)h;
}

void entity_restore(Entity *e, const uint8_t *r)
{
	if (!e || !r)
		return;
	obj_restore_common(e, r);
	if ((int)get32(r + 40) == -1)
		e->ai.vehicle_uid = -1;
	// Weapon types a swapped file names must exist.
	const int weapon = (int8_t)r[60], secondary = (int8_t)r[61];
	e->current_weapon = weapon < num_weapon_types ? weapon : -1;
	e->ai.secondary_weapon = secondary < num_weapon_types ? secondary : -1;
	// The class of a swapped file must name one that exists.
	const int cls = get16(r + 62);
	if (cls >= 0 && cls < num_entity_classes && cls != e->class_index) {
		e->class_index = cls;
		e->info = &entity_classes[cls];
	}
	for (int i = 0; i < AI_AMMO_TYPES; i++)
		e->ai.ammo[i] = getu16(r + 64 + 2 * i);
	// The owned word holds weapons 0..31; 32..63 stay as the entity has them.
	const uint32_t owned = get32(r + 256);
	for (int w = 0; w < AI_WEAPON_SLOTS; w++) {
		e->ai.clip[w] = getu16(r + 128 + 2 * w);
		if (w < 32)
			e->ai.has_weapon[w] = (owned >> w) & 1;
	}
	// The AI fights with the weapon in hand only when it owns it: a body the
	// level placed unarmed still holds its class's weapon, and must not come
	// back from a save armed (an armed listener walks into a fight it would
	// otherwise flee).
	e->ai.weapon = e->current_weapon >= 0 && e->current_weapon < AI_WEAPON_SLOTS &&
				       e->ai.has_weapon[e->current_weapon]
			       ? e->current_weapon
			       : -1;
	const int attackers = std::min<int>(r[292], ENTITY_SAVE_ATTACKERS);
	e->ai.attackers.set_size(attackers);
	for (int k = 0; k < attackers; k++) {
		e->ai.attackers.data[k] = -1;
		sr_add_uid_fixup((int)get32(r + 260 + 4 * k), &e->ai.attackers.data[k]);
	}
	sr_add_uid_fixup((int)get32(r + 304), &e->ai.target);
	sr_add_uid_fixup((int)get32(r + 308), &e->ai.look_target);
	sr_add_uid_fixup((int)get32(r + 312), &e->ai.shoot_target);
	sr_add_uid_fixup((int)get32(r + 392), &e->ai.carried_corpse);

	AiPath &p = e->ai.path;
	Vector3 lo, hi;
	level_box(&lo, &hi);
	p.goal_point.pos = get_pos(r + 328, lo, hi);
	p.steering_point = p.goal_point.pos;
	p.start_eye = get_pos(r + 352, lo, hi);
	p.start_point.pos = p.start_eye;
	// The nodes by index. A -1 before the first node is the path's own start
	// point and the -1 right after the last is its goal point, so the passed
	// and next indices name the same points as when saved; a node the level
	// lacks ends the path there.
	NavNode *nodes[4];
	int last = -1;
	for (int k = 0; k < 4; k++) {
		nodes[k] = nav_node_at(get16(r + 316 + 2 * k));
		if (nodes[k])
			last = k;
	}
	const int current = get16(r + 324), next = get16(r + 326);
	p.count = 0;
	if (last < 0 && next == 1) {
		p.points[p.count++] = &p.start_point;
		p.points[p.count++] = &p.goal_point;
	}
	for (int k = 0; k <= last + 1 && k < 4 && last >= 0; k++) {
		if (nodes[k])
			p.points[p.count++] = nodes[k];
		else if (k == 0)
			p.points[p.count++] = &p.start_point;
		else if (k == last + 1)
			p.points[p.count++] = &p.goal_point;
		else
			break;
	}
	p.current = current >= -1 && current < p.count ? current : -1;
	p.next_point = next >= -1 && next < p.count ? next : -1;
	if (NavNode *n = nav_node_at(get16(r + 334)))
		p.from_node = n;
	if (NavNode *n = nav_node_at(get16(r + 336)))
		p.from_node2 = n;
	// A waypoint list the level lacks, or an index outside it, is none.
	const int list = get16(r + 338), list_index = get16(r + 340);
	const int list_count = list >= 0 ? waypoint_list_count(list) : 0;
	p.list = list_count > 0 ? list : -1;
	p.list_index = list_count > 0 && list_index >= 0 && list_index < list_count ? list_index : 0;
	p.reverse = r[342] ? 1 : 0;
	p.list_flags = r[343];
	const int16_t dir[3] = {get16(r + 344), get16(r + 346), get16(r + 348)};
	// Zero is "no look point" and stays zero.
	if (dir[0] || dir[1] || dir[2])
		sr_unpack_dir(dir, &p.pause_look);
	else
		p.pause_look = {0, 0, 0};
	p.spare_word = (int8_t)r[350];
	p.goal = get_pos(r + 358, lo, hi);

	e->movemode = movemode_by_index(r[295]);
	e->ai.mode = r[293];
	e->ai.submode = r[294];
	e->ai.mode_param1 = (int)get32(r + 296);
	e->ai.mode_param2 = (int)get32(r + 300);
	e->ai.rot_input = getv(r + 364);
	e->ai.move_input = getv(r + 376);
	e->ai.direct_turn = r[388] ? 1 : 0;
	e->ai.heal_pool = getf_finite(r + 396);
	e->ai.wish_move = getv(r + 400);
	e->ai.flags = get32(r + 412);
	e->ai.hold_fire_time.set(0);
	e->eye_pos = getv(r + 416);
	e->eye_orient = Matrix3{getv(r + 428), getv(r + 440), getv(r + 452)};
	e->entity_flags = get32(r + 464);
	e->entity_flags2 = get32(r + 468);
	e->drill_carves = r[351];
	e->wanted_angles = getv(r + 472);
	e->eye_angles = getv(r + 484);
	e->ride_vel = getv(r + 496);

	// Burning: a new burn record (the old one went with the level).
	if (r[534] & 0x80)
		fire_ignite(e->handle, -1);
	// A region index the level lacks is none.
	const int region = r[535];
	e->last_climb_region = region < level_globals.climb_regions.count
				       ? static_cast<ClimbRegion *>(level_globals.climb_regions.data[region])
				       : nullptr;
	e->move_frame = e->last_climb_region && e->movemode && e->movemode->kind == MM_CLIMB
				? &e->last_climb_region->orient
				: &identity_frame;
	entity_set_move_speed(e, std::min(r[534] & 0x7f, 2));

	const int state = get16(r + 508), next_state = get16(r + 510);
	e->current_state = state >= 0 && state < ENTITY_NUM_STATES ? state : 0;
	e->next_state = next_state >= 0 && next_state < ENTITY_NUM_STATES ? next_state : -1;
	e->fade_time = getf_finite(r + 516);
	e->fade_elapsed = getf_finite(r + 520);
	e->drill_spin_angle = getf_finite(r + 524);
	e->drill_spin_speed = getf_finite(r + 528);
	for (int k = 0; k < 4; k++) {
		const int w = weapon_type_by_name(pistol_names[k]);
		if (w < 0 || w >= 32)
			continue;
		if (r[532] >> k & 1)
			e->alt_mode_mask |= 1u << w;
		else
			e->alt_mode_mask &= ~(1u << w);
	}
	e->silencer_mask = (e->silencer_mask & ~0xffu) | r[533];
	// The scripted animations; the one that was playing plays on (held when
	// it was a blocking one). A mesh without it ignores it.
	e->custom_anim = std::max<int>(get16(r + 512), -1);
	e->pending_custom_anim = std::max<int>(get16(r + 514), -1);
	if (e->custom_anim >= 0 && e->mesh)
		kmesh_play_anim_pub(e->mesh, e->custom_anim, 1.0f, (e->entity_flags & EF_DEATH_ACTION) != 0);

	// Walks on: a path is planned again to where it led.
	const int mode = e->ai.mode, sub = e->ai.submode;
	if ((mode == AI_MODE_IDLE || mode == AI_MODE_RUN_TO_ALARM) && sub == 1)
		ai_path_to(e->handle, p.goal);
	if (mode == AI_MODE_WAYPOINTS && sub == 1) {
		ai_path_to_waypoint(e->handle);
		e->entity_flags2 |= EF2_REPLANNED;
	}
	if (e->uid == 4952 && mode == AI_MODE_IDLE && sub == 1 &&
	    cstr_equal_nocase(level_globals.level_filename.c_str(), "l7s2.bcl"))
		e->entity_flags2 |= EF2_REPLANNED;
	if (e->info && (e->info->flags & ECF_NANO_SHIELD) && e->nano_shield && !entity_nano_shield_active(e))
		entity_destroy_nano_shield(e, false);
	if (mode == AI_MODE_PANIC)
		ai_panic(&e->ai, 5.0f + 5.0f * (float)rand() / (float)RAND_MAX, 1);
	e->ai.last_fire_time = level_globals.level_time - 1.0f;
}

const uint8_t *entity_save_find(const uint8_t records[][ENTITY_SAVE_RECORD_SIZE], int count, int uid)
{
	for (int i = 0; i < count; i++)
		if ((int)get32(records[i]) == uid)
			return records[i];
	return nullptr;
}

void entity_restore_all(const uint8_t records[][ENTITY_SAVE_RECORD_SIZE], int count, const int32_t *hidden,
			int hidden_count)
{
	const bool level_change = gamestate_current() == GS_STORE_AND_LOAD_LEVEL;
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (level_change && (e->flags & OF_PERSISTENT))
			continue;
		if (const uint8_t *r = entity_save_find(records, count, e->uid)) {
			entity_restore(e, r);
			// An end-game entity that was dying when saved ends the game again.
			if ((e->entity_flags & EF_ENDGAME) && ((e->entity_flags & EF_DYING) || (e->flags & OF_DELETE)))
				endgame_start(e->name.c_str());
			continue;
		}
		if (never_saved(e))
			continue;
		bool was_hidden = false;
		for (int k = 0; k < hidden_count && !was_hidden; k++)
			was_hidden = hidden[k] == e->uid;
		if (was_hidden)
			obj_hide(e);
		else
			obj_flag_for_deletion(e);
	}
	for (int i = 0; i < count; i++) {
		const uint8_t *r = records[i];
		const int uid = (int)get32(r);
		if (!(get32(r + 468) & EF2_MADE_AT_RUN_TIME) || uid == OBJ_UID_LOCAL_PLAYER || obj_find_by_uid(uid))
			continue;
		const int cls = get16(r + 62);
		if (cls < 0 || cls >= num_entity_classes)
			continue;
		Matrix3 orient;
		Vector3 pos;
		obj_save_read_pose(r, &orient, &pos);
		if (Entity *e = entity_new(cls, "", -1, pos, orient, 0, -1))
			entity_restore(e, r);
	}
}

namespace {

// The animation slot of a class definition on the entity's mesh.
EntityAnimSlot travel_slot(Entity *e, int weapon, int index, bool is_state)
{
	EntityAnimSlot slot;
	String file;
	const char *name = is_state ? entity_state_names[index] : entity_action_names[index];
	const int def = entity_class_find_anim(&file, e->class_index, weapon, name, is_state);
	if (def < 0)
		return slot;
	slot.def = def;
	slot.anim = e->mesh ? kmesh_add_anim_pub(e->mesh, file.c_str(), is_state) : -1;
	if (!is_state) {
		const EntityClass &cls = entity_classes[e->class_index];
		const EntityAnimList &list = weapon < 0 ? cls.actions : cls.weapon_actions[weapon];
		slot.sound = list.defs[def].sound;
	}
	return slot;
}

} // namespace

bool entity_set_mesh(Entity *e, const char *mesh_file)
{
	if (!e || !e->info || e->class_index < 0 || e->class_index >= num_entity_classes)
		return false;
	const EntityClass &cls = *e->info;
	const int kind = cls.mesh_kind;
	if (!e->mesh && !(mesh_file && mesh_file[0] && obj_load_mesh(e, mesh_file, kind))) {
		obj_flag_for_deletion(e);
		return false;
	}
	if (cls.cockpit_fx.length() && !e->cockpit_mesh) {
		e->cockpit_mesh = kmesh_create_effect(cls.cockpit_fx.c_str());
		if (e->cockpit_mesh)
			kmesh_set_anim_weight_pub(e->cockpit_mesh, 0, 1.0f);
	}
	// The old mesh's animations went with it: every slot is found again on the new one.
	for (EntityAnimSlot &s : e->states)
		s = EntityAnimSlot{};
	for (EntityAnimSlot &s : e->actions)
		s = EntityAnimSlot{};
	for (int w = 0; w < ENTITY_WEAPON_TYPES; w++) {
		if (e->weapon_states[w])
			for (int i = 0; i < ENTITY_NUM_STATES; i++)
				e->weapon_states[w][i] = travel_slot(e, w, i, true);
		if (e->weapon_actions[w])
			for (int i = 0; i < ENTITY_NUM_ACTIONS; i++)
				e->weapon_actions[w][i] = travel_slot(e, w, i, false);
	}
	if (kind != OBJ_MESH_CHARACTER)
		return true;
	for (int i = 0; i < ENTITY_NUM_STATES; i++)
		e->default_states[i] = e->states[i] = travel_slot(e, -1, i, true);
	for (int i = 0; i < ENTITY_NUM_ACTIONS; i++)
		e->default_actions[i] = e->actions[i] = travel_slot(e, -1, i, false);
	if (e->entity_flags & EF_DYING) {
		// A body still falling lies down at the arrival point and falls again
		// there; without that point it stays where it is, in whatever room
		// holds it now.
		const Event *point = level_globals.start_marker.length() > 0
					     ? event_find_by_name(level_globals.start_marker.c_str())
					     : nullptr;
		if (point) {
			obj_set_position(e, &point->pos);
			e->transition_pos = {0.0f, 0.0f, 0.0f};
		}
		obj_set_room(e, nullptr);
		obj_update_room(e);
		const int action = e->death_action;
		if (action >= 0 && action < ENTITY_NUM_ACTIONS && e->actions[action].anim >= 0)
			entity_play_action(e, action, 1.0f, false, true);
		return true;
	}
	if (e->current_weapon >= 0 && e->current_weapon != cls.default_primary)
		entity_apply_weapon_animations(e, e->current_weapon);
	entity_animate_states(e);
	kmesh_process_pub(e->mesh, 0.0f, 0, &e->pos, &e->orient, 0);
	return true;
}
