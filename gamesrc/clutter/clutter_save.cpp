/*
 * Turns the live clutter into fixed-size little-endian records and applies such records back to
 * the clutter list. Records are matched by uid, so restoring creates nothing: it needs the level's
 * clutter to exist already, and flags for deletion whatever has no record. Positions are packed
 * relative to the level's box, so saving and restoring must see the same box.
 */
#include "gamesrc/clutter/clutter_save.h"

#include <algorithm>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/sr.h"
#include "g_solid/gsolid.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"

namespace {

using le::get32;
using le::getu16;
using le::put16;
using le::put32;

// The longest timer a record may set: a day.
constexpr int32_t MAX_TIMER_MS = 24 * 3600 * 1000;

void level_box(Vector3 *lo, Vector3 *hi)
{
	if (level_globals.solid) {
		*lo = level_globals.solid->box_min;
		*hi = level_globals.solid->box_max;
	} else {
		*lo = *hi = {0, 0, 0};
	}
}

// Negative times become -1 and long ones are cut to a day, so a damaged record cannot set an
// absurd timer.
int32_t timer_ms(const uint8_t *at)
{
	const int32_t ms = (int32_t)get32(at);
	return ms < 0 ? -1 : std::min(ms, MAX_TIMER_MS);
}

// Linear scan; the first record wins if a uid occurs twice.
const uint8_t *find(const uint8_t records[][CLUTTER_SAVE_RECORD_SIZE], int count, int uid)
{
	for (int i = 0; i < count; i++)
		if ((int)get32(records[i]) == uid)
			return records[i];
	return nullptr;
}

} // namespace

int clutter_save_all(uint8_t records[][CLUTTER_SAVE_RECORD_SIZE], int max)
{
	Vector3 lo, hi;
	level_box(&lo, &hi);
	int n = 0, total = 0;
	for (Clutter *c = clutter_first(); c; c = clutter_next(c)) {
		if (c->flags & OF_PERSISTENT)
			continue;
		// Counting goes on past max so the message can give the full number, while n stops at max.
		if (++total > max)
			continue;
		uint8_t *r = records[n++];
		std::memset(r, 0, CLUTTER_SAVE_RECORD_SIZE);
		put32(r, (uint32_t)c->uid);
		// Stored as a signed byte: -1 becomes 255 and reads back as -1.
		r[4] = (uint8_t)(int8_t)std::clamp(c->skin, -1, 127);
		r[5] = (c->flags & OF_HIDDEN) ? 1 : 0;
		uint16_t packed[3];
		sr_pack_pos(lo, hi, c->pos, packed);
		for (int k = 0; k < 3; k++)
			put16(r + 6 + 2 * k, packed[k]);
		put32(r + 12, (uint32_t)sr_pack_timestamp(c->timer));
		put32(r + 16, (uint32_t)c->timer_sound);
		put32(r + 20, (uint32_t)sr_pack_timestamp(c->emitter_timer));
	}
	if (total > max)
		console_printf("Save: %d clutter objects do not fit; the first %d are kept\n", total, max);
	return n;
}

void clutter_restore_all(const uint8_t records[][CLUTTER_SAVE_RECORD_SIZE], int count)
{
	count = std::clamp(count, 0, CLUTTER_SAVE_MAX);
	const bool level_change = gamestate_current() == GS_STORE_AND_LOAD_LEVEL;
	Vector3 lo, hi;
	level_box(&lo, &hi);
	for (Clutter *c = clutter_first(); c; c = clutter_next(c)) {
		// Persistent clutter is never saved, so without this skip the missing record would get it
		// deleted.
		if (level_change && (c->flags & OF_PERSISTENT))
			continue;
		const uint8_t *r = find(records, count, c->uid);
		if (!r) {
			// It was gone when the level was saved.
			obj_flag_for_deletion(c);
			continue;
		}
		const uint16_t packed[3] = {getu16(r + 6), getu16(r + 8), getu16(r + 10)};
		Vector3 pos;
		sr_unpack_pos(lo, hi, packed, &pos);
		// A clutter that did not move keeps its exact place (the packing rounds).
		if ((pos - c->pos).length_squared() >= 0.0001f) {
			// The squared length 0.0001 means a move of 0.01 units.
			c->pos = c->last_pos = c->physics.pos = c->physics.next_pos = pos;
			obj_set_room(c, nullptr);
		}
		sr_unpack_timestamp(&c->timer, timer_ms(r + 12));
		const int sound = (int)get32(r + 16);
		c->timer_sound = sound >= 0 ? sound : -1;
		sr_unpack_timestamp(&c->emitter_timer, timer_ms(r + 20));
		const ClutterClass *cls = clutter_class_get(c->class_index);
		const int skin = (int8_t)r[4];
		// An index the class lacks falls back to -1: with 3 skins, 2 is kept and 3 is not.
		c->skin = cls && skin >= 0 && skin < std::min(cls->num_skins, CLUTTER_MAX_SKINS) ? skin : -1;
		// The mesh shows the restored skin's textures again.
		if (c->skin >= 0)
			clutter_set_skin(c, cls->skins[c->skin].name.c_str());
		if (r[5])
			obj_hide(c);
	}
}
