#include "gamesrc/entity/entity_save.h"

#include <algorithm>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

// Entities made at run time (not by the level file) carry this bit in their
// second flag word: a restore makes them again.
constexpr uint32_t EF2_MADE_AT_RUN_TIME = 1u << 10;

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

void write_record(Entity *e, uint8_t *r)
{
	std::memset(r, 0, ENTITY_SAVE_RECORD_SIZE);
	obj_save_common(e, r);
	r[60] = (uint8_t)(int8_t)std::clamp(e->current_weapon, -1, 127);
	r[61] = (uint8_t)(int8_t)std::clamp(e->ai.secondary_weapon, -1, 127);
	put16(r + 62, e->class_index);
	for (int i = 0; i < AI_AMMO_TYPES; i++)
		put16(r + 64 + 2 * i, std::clamp(e->ai.ammo[i], 0, 65535));
	uint32_t owned = 0;
	for (int w = 0; w < AI_WEAPON_SLOTS; w++) {
		put16(r + 128 + 2 * w, std::clamp(e->ai.clip[w], 0, 65535));
		if (e->ai.has_weapon[w])
			owned |= 1u << (w % 32);
	}
	put32(r + 256, owned);
	r[293] = (uint8_t)e->ai.mode;
	r[294] = (uint8_t)e->ai.submode;
	r[295] = 1;
	put32(r + 304, (uint32_t)obj_handle_to_uid(e->ai.target));
	put32(r + 308, (uint32_t)obj_handle_to_uid(e->ai.look_target));
	put32(r + 312, (uint32_t)obj_handle_to_uid(e->ai.shoot_target));
	// No path is kept: its nodes read as none.
	for (int k = 0; k < 4; k++)
		put16(r + 316 + 2 * k, -1);
	put16(r + 334, -1);
	put16(r + 336, -1);
	put16(r + 338, -1);
	r[351] = (uint8_t)e->drill_carves;
	put32(r + 392, (uint32_t)obj_handle_to_uid(e->ai.carried_corpse));
	putf(r + 396, e->ai.heal_pool);
	put32(r + 412, e->ai.flags);
	putv(r + 416, e->eye_pos);
	putv(r + 428, e->eye_orient.rvec);
	putv(r + 440, e->eye_orient.uvec);
	putv(r + 452, e->eye_orient.fvec);
	put32(r + 464, e->entity_flags & ~EF_RELOADING);
	put32(r + 468, e->entity_flags2);
	putv(r + 484, e->eye_angles);
	putv(r + 496, e->ride_vel);
	put16(r + 508, e->current_state);
	put16(r + 510, e->next_state);
	put16(r + 512, -1);
	put16(r + 514, -1);
	putf(r + 516, e->fade_time);
	putf(r + 520, e->fade_elapsed);
	putf(r + 524, e->drill_spin_angle);
	putf(r + 528, e->drill_spin_speed);
	r[533] = (uint8_t)(e->silencer_mask & 0xff);
	r[534] = (uint8_t)(std::clamp(e->speed_mode, 0, 2) | (e->burn ? 0x80 : 0));
	r[535] = 255;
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
	// Weapon types a swapped file names must exist.
	const int weapon = (int8_t)r[60], secondary = (int8_t)r[61];
	e->current_weapon = e->ai.weapon = weapon < num_weapon_types ? weapon : -1;
	e->ai.secondary_weapon = secondary < num_weapon_types ? secondary : -1;
	// The class of a swapped file must name one that exists.
	const int cls = get16(r + 62);
	if (cls >= 0 && cls < num_entity_classes && cls != e->class_index) {
		e->class_index = cls;
		e->info = &entity_classes[cls];
	}
	for (int i = 0; i < AI_AMMO_TYPES; i++)
		e->ai.ammo[i] = getu16(r + 64 + 2 * i);
	const uint32_t owned = get32(r + 256);
	for (int w = 0; w < AI_WEAPON_SLOTS; w++) {
		e->ai.clip[w] = getu16(r + 128 + 2 * w);
		e->ai.has_weapon[w] = (owned >> (w % 32)) & 1;
	}
	e->ai.mode = r[293];
	e->ai.submode = r[294];
	sr_add_uid_fixup((int)get32(r + 304), &e->ai.target);
	sr_add_uid_fixup((int)get32(r + 308), &e->ai.look_target);
	sr_add_uid_fixup((int)get32(r + 312), &e->ai.shoot_target);
	sr_add_uid_fixup((int)get32(r + 392), &e->ai.carried_corpse);
	e->ai.heal_pool = getf_finite(r + 396);
	e->ai.flags = get32(r + 412);
	e->ai.hold_fire_time.set(0);
	e->eye_pos = getv(r + 416);
	e->eye_orient = Matrix3{getv(r + 428), getv(r + 440), getv(r + 452)};
	e->entity_flags = get32(r + 464);
	e->entity_flags2 = get32(r + 468);
	e->drill_carves = r[351];
	e->eye_angles = getv(r + 484);
	e->ride_vel = getv(r + 496);
	const int state = get16(r + 508), next = get16(r + 510);
	e->current_state = state >= 0 && state < ENTITY_NUM_STATES ? state : 0;
	e->next_state = next >= 0 && next < ENTITY_NUM_STATES ? next : -1;
	e->fade_time = getf_finite(r + 516);
	e->fade_elapsed = getf_finite(r + 520);
	e->drill_spin_angle = getf_finite(r + 524);
	e->drill_spin_speed = getf_finite(r + 528);
	e->silencer_mask = (e->silencer_mask & ~0xffu) | r[533];
	e->speed_mode = std::min(r[534] & 0x7f, 2);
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
