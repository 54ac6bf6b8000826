/*
 * Moves groups of brushes and objects along a path of keyframes, or turns them about the up axis
 * of keyframe 0. mover_create and mover_brush_create put each object on a list, and
 * mover_level_start later turns uids into handles, so the objects must exist by then.
 * mover_activate picks a target keyframe, mover_move or mover_rotate advances the mover itself,
 * mover_move_members works out the pose of what rides on it, and mover_post_move commits the
 * positions. That last call clears the moved flags that mover_move_members reads, so it has to
 * come after it. A target keyframe of -1 means the mover is at rest.
 */
#include "gamesrc/object/mover.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"

namespace {

// Both lists are doubly linked in creation order; the head and tail of an empty list are both
// null.
MoverBrush *brush_head = nullptr;
MoverBrush *brush_tail = nullptr;
Mover *mover_head = nullptr;
Mover *mover_tail = nullptr;
// Source of a mover's index, which keeps only the low 8 bits.
int creation_count = 0;
// Set by a restore, read by the next level start.
bool restored = false;

constexpr float TWO_PI = 6.2831855f;

int round_ms(float seconds)
{
	return (int)(seconds * 1000.0f + 0.5f);
}

// This is -1 for an empty keyframe list, which makes valid_keyframe refuse every index.
int last_index(const Mover *m)
{
	return (int)m->desc.keyframes.size() - 1;
}

bool valid_keyframe(const Mover *m, int k)
{
	return k >= 0 && k <= last_index(m);
}

// The pause timer runs: set and not yet elapsed. (A timer that is not set
// holds nothing back.)
bool pause_running(const Mover *m)
{
	return m->pause_timer.valid() && !m->pause_timer.elapsed();
}

bool forward(const Mover *m)
{
	return (m->mover_flags & MF_FORWARD) != 0;
}

// Turning backward sets no bit of its own. A mover with both bits clear therefore began forward
// and was turned round in play, which mover_level_start relies on.
void set_direction(Mover *m, bool fwd)
{
	if (fwd)
		m->mover_flags = (m->mover_flags | MF_FORWARD) & ~MF_START_BACKWARD;
	else
		m->mover_flags &= ~MF_FORWARD;
}

// A negative sound index is an empty slot: nothing plays and the old handle stays.
void play_sound(Mover *m, int which)
{
	if (m->sounds[which] < 0)
		return;
	m->sound_handles[which] = snd_play_3d(m->sounds[which], m->pos, 1.0f, vec_zero, 0);
}

// A leg starts: the close sound for a rotating mover going backward or a door
// leaving keyframe 0, else the start sound; then the loop.
void start_leg_sounds(Mover *m)
{
	const bool close = (m->mover_flags & MF_ROTATING) ? !forward(m)
							   : (m->mover_flags & MF_DOOR) && m->current_keyframe == 0;
	play_sound(m, close ? MOVER_SND_CLOSE : MOVER_SND_START);
	// A loop left over from the last leg is stopped first; once its handle was overwritten nothing
	// here could stop it.
	if (m->sounds[MOVER_SND_LOOP] >= 0) {
		if (m->sound_handles[MOVER_SND_LOOP] >= 0)
			snd_stop(m->sound_handles[MOVER_SND_LOOP]);
		m->sound_handles[MOVER_SND_LOOP] = snd_play_3d_looping(m->sounds[MOVER_SND_LOOP], m->pos, 1.0f, 0);
	}
}

void end_leg_sounds(Mover *m)
{
	if (m->sound_handles[MOVER_SND_LOOP] >= 0) {
		snd_stop(m->sound_handles[MOVER_SND_LOOP]);
		// The -1 keeps follow_loop_sound and mover_delete from using a stopped sound.
		m->sound_handles[MOVER_SND_LOOP] = -1;
	}
	play_sound(m, MOVER_SND_STOP);
}

void follow_loop_sound(Mover *m)
{
	if (m->sound_handles[MOVER_SND_LOOP] >= 0)
		snd_update_3d(m->sound_handles[MOVER_SND_LOOP], m->pos, vec_zero, 1.0f);
}

void set_item_pickable(int uid, bool pickable)
{
	if (uid == -1)
		return;
	Object *o = obj_find_by_uid(uid);
	if (!o || o->type != OBJ_TYPE_ITEM)
		return;
	Item *it = static_cast<Item *>(o);
	if (pickable)
		it->item_flags &= ~ITEM_FLAG_NO_PICKUP;
	else
		it->item_flags |= ITEM_FLAG_NO_PICKUP;
}

// Keyframe 0's linked items may be picked up only while the mover runs forward.
void linked_items_follow(Mover *m)
{
	// Both move functions call this on arrival before they turn the direction, so it sees the
	// direction of the leg just finished.
	const MoverKeyframe *k = m->desc.keyframes[0];
	set_item_pickable(k->uid_2, forward(m));
	set_item_pickable(k->uid_3, forward(m));
}

void fire_arrival_event(Mover *m, const MoverKeyframe *k)
{
	if (k->uid_1 == -1)
		return;
	if (Object *e = obj_find_by_uid(k->uid_1))
		event_activate(e->handle, m->handle, m->handle);
}

// Shape 0 is a sphere, any other a box. For a box the offset is turned into the trigger's own axes
// and compared with half the size, faces included: a box_size.x of 4 accepts -2 to 2.
bool point_in_trigger(const Trigger *t, const Vector3 &p)
{
	if (t->shape == 0)
		return (p - t->pos).length_approx() < t->radius;
	const Vector3 local = (p - t->pos).rotated(t->orient);
	return std::fabs(local.x) <= t->box_size.x * 0.5f && std::fabs(local.y) <= t->box_size.y * 0.5f &&
	       std::fabs(local.z) <= t->box_size.z * 0.5f;
}

// Someone stands in the door's activating trigger's area; corpses there
// start fading (and hold the door this frame).
bool door_blocked(Mover *m)
{
	// activator holds the trigger that mover_activate was given, not the entity that set it off. A
	// mover started without a trigger is never blocked.
	Object *o = obj_from_handle(m->activator);
	if (!o || o->type != OBJ_TYPE_TRIGGER)
		return false;
	const Trigger *t = static_cast<const Trigger *>(o);
	bool blocked = false;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (!(e->flags & OF_HIDDEN) && point_in_trigger(t, e->pos))
			blocked = true;
	// There is no early exit, because all corpses in the area must start to fade, not just the
	// first one found.
	for (Object *c = obj_first(); c; c = obj_next(c))
		if (c->type == OBJ_TYPE_CORPSE && !(c->flags & OF_DELETE) && point_in_trigger(t, c->pos)) {
			corpse_start_fade(static_cast<Corpse *>(c));
			blocked = true;
		}
	return blocked;
}

// The values of the leg from C (current) to N (target).
struct Leg {
	// v is the raw keyframe value, a time or a speed depending on MF_SPEED_VALUES; top is the
	// resulting full speed in units per second.
	float v = 0, distance = 0, top = 0;
};

// Both keyframes must be valid, which the callers check first. The leg between keyframes 1 and 2
// takes both of its values from keyframe 1: travel_time_1 going forward, travel_time_2 coming
// back. With times, 12 units in 4 s give a top speed of 3.
Leg leg_of(const Mover *m)
{
	Leg l;
	const MoverKeyframe *c = m->desc.keyframes[m->current_keyframe];
	const MoverKeyframe *n = m->desc.keyframes[m->target_keyframe];
	l.v = forward(m) ? c->travel_time_1 : n->travel_time_2;
	l.distance = (n->pos - c->pos).length();
	// A leg of no time (or no speed) arrives at once, below.
	if (m->mover_flags & MF_SPEED_VALUES)
		l.top = l.v;
	else
		l.top = l.v > 0.0f ? l.distance / l.v : 0.0f;
	return l;
}

bool mover_moved(const Mover *m)
{
	return (m->mover_flags & (MF_MUST_PLACE | MF_MOVED)) != 0;
}

bool finite3(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

MoverBrush *mover_brush_first()
{
	return brush_head;
}

MoverBrush *mover_brush_next(const MoverBrush *b)
{
	return b->next_brush;
}

Mover *mover_first()
{
	return mover_head;
}

Mover *mover_next(const Mover *m)
{
	return m->next_mover;
}

// Only forgets the lists; nothing on them is freed.
void mover_init()
{
	brush_head = brush_tail = nullptr;
	mover_head = mover_tail = nullptr;
	creation_count = 0;
	restored = false;
}

// Restarts the numbering and leaves both lists alone.
void mover_level_reset()
{
	creation_count = 0;
}

// On success the mover takes over the description and its keyframes, which mover_delete frees. On
// a null result the description is untouched and the keyframes still belong to the caller.
Mover *mover_create(MovingGroupDesc *desc)
{
	if (!desc || desc->keyframes.empty())
		return nullptr;
	const MoverKeyframe *first = desc->keyframes[0];
	ObjCreateInfo info;
	info.pos = first->pos;
	info.orient = first->orient;
	info.mass = 1.0f;
	info.radius = 1.0f;
	Object *obj = obj_create(OBJ_TYPE_MOVER, -1, -1, &info, OF_NO_ROOM_RENDER, nullptr);
	if (!obj)
		return nullptr;
	Mover *m = static_cast<Mover *>(obj);
	// Keyframes are held by pointer, so first stays usable after the move. Clearing the source
	// list leaves the caller with no pointers to keyframes the mover now owns.
	m->desc = std::move(*desc);
	desc->keyframes.clear();
	// MF_MUST_PLACE makes the first mover_post_move place the mover and its riders even when
	// nothing has moved.
	m->mover_flags = MF_MUST_PLACE | (m->desc.flags[2] ? MF_START_BACKWARD : MF_FORWARD);
	// A movement type outside 1 to 5 counts as 1, a single run that ends at rest.
	m->loop_type = m->desc.movement_type >= 1 && m->desc.movement_type <= 5 ? m->desc.movement_type : 1;
	m->stop_keyframe = -1;
	const float min_distance =
		cstr_equal_nocase(level_globals.level_filename.c_str(), "L14S2.bcl") ? 10.0f : 5.0f;
	for (int i = 0; i < MOVER_SOUNDS; i++) {
		m->sound_handles[i] = -1;
		// A slot without a file name keeps -1, which play_sound takes as silence.
		m->sounds[i] = -1;
		if (m->desc.sounds[i].length() == 0)
			continue;
		m->sounds[i] = snd_load(m->desc.sounds[i].c_str(), min_distance, m->desc.volumes[i], 1.0f);
		if (m->sounds[i] >= 0)
			snd_page_in(m->sounds[i]);
	}
	if (m->desc.flags[0])
		m->mover_flags |= MF_DOOR;
	if (m->desc.flags[1]) {
		m->mover_flags |= MF_ROTATING;
		// The two times of keyframe 0 are spin-up and spin-down times here; if both are zero the
		// mover turns at full rate at once.
		if (first->time_3 != 0.0f || first->time_4 != 0.0f)
			m->mover_flags |= MF_SPIN_TIMES;
	}
	if (m->desc.flags[3])
		m->mover_flags |= MF_SPEED_VALUES;
	if (m->desc.flags[4])
		m->mover_flags |= MF_FACE_TRAVEL;
	if (m->desc.flags[5])
		m->mover_flags |= MF_WEAPONS_ONLY;
	m->speed = m->elapsed = m->travelled = m->spin_timer = 0.0f;
	m->pause_timer.set(0);
	// The first keyframe's uid also names a room, if there is one, whose portals are closed while
	// the mover rests in its closed position.
	m->closed_room = level_globals.solid ? level_find_room_by_uid(first->uid) : nullptr;
	m->activator = -1;
	m->angle = 0.0f;
	m->uid = first->uid;
	m->current_keyframe = 0;
	m->target_keyframe = -1;
	// Only a path mover can begin at another keyframe; a rotating one uses keyframe 0 alone. A
	// start keyframe outside the list falls back to 0.
	if (!(m->mover_flags & MF_ROTATING)) {
		const int start = valid_keyframe(m, m->desc.start_keyframe) ? m->desc.start_keyframe : 0;
		const Vector3 p = m->desc.keyframes[start]->pos;
		obj_set_position(m, &p);
		m->physics.vel = vec_zero;
		m->current_keyframe = start;
	}
	m->index = (uint8_t)creation_count++;
	m->prev_mover = mover_tail;
	m->next_mover = nullptr;
	if (mover_tail)
		mover_tail->next_mover = m;
	else
		mover_head = m;
	mover_tail = m;
	return m;
}

// On success the brush owns the solid, and mover_brush_delete frees it. When this returns null the
// solid has not been freed here.
MoverBrush *mover_brush_create(int uid, GSolid *solid, const Vector3 &pos, const Matrix3 &orient)
{
	if (!solid)
		return nullptr;
	gsolid_calc_bbox(solid);
	ObjCreateInfo info;
	info.solid = solid;
	info.pos = pos;
	info.orient = orient;
	info.mass = 1.0f;
	// The bounding sphere need not be centred on the origin, so the distance to its centre is
	// added: a centre 3 away with radius 2 needs a radius of 5.
	info.radius = solid->bsphere_centre.length() + solid->bsphere_radius;
	info.physics_flags = 0x70;
	Object *obj = obj_create(OBJ_TYPE_MOVER_BRUSH, -1, -1, &info, 0, nullptr);
	if (!obj)
		return nullptr;
	MoverBrush *b = static_cast<MoverBrush *>(obj);
	b->uid = uid;
	b->solid = solid;
	// mover_post_move places brushes at next_pos, so it has to hold a real position from the
	// start.
	b->physics.next_pos = pos;
	obj_set_position(b, &pos);
	b->prev_brush = brush_tail;
	b->next_brush = nullptr;
	if (brush_tail)
		brush_tail->next_brush = b;
	else
		brush_head = b;
	brush_tail = b;
	return b;
}

Mover *mover_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_MOVER ? static_cast<Mover *>(obj) : nullptr;
}

MoverBrush *mover_brush_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_MOVER_BRUSH ? static_cast<MoverBrush *>(obj) : nullptr;
}

// A mover carries the uid of its keyframe 0, so the uid of a later keyframe is not found here;
// mover_find_by_keyframe_uid looks through them all.
Mover *mover_find_by_uid(int uid)
{
	for (Mover *m = mover_head; m; m = m->next_mover)
		if (m->uid == uid)
			return m;
	return nullptr;
}

Mover *mover_find_by_keyframe_uid(int uid)
{
	for (Object *obj = obj_first(); obj; obj = obj_next(obj)) {
		if (obj->type != OBJ_TYPE_MOVER)
			continue;
		for (const MoverKeyframe *k : static_cast<Mover *>(obj)->desc.keyframes)
			if (k->uid == uid)
				return static_cast<Mover *>(obj);
	}
	return nullptr;
}

// Looks at member objects only; a brush of the mover gives null.
Mover *mover_find_by_member(const Object *obj)
{
	if (!obj)
		return nullptr;
	for (Mover *m = mover_head; m; m = m->next_mover)
		for (int h : m->member_handles)
			if (h == obj->handle)
				return m;
	return nullptr;
}

// A pause at a keyframe counts as idle even though the target is still set.
bool mover_is_idle(const Mover *m)
{
	return (m->mover_flags & MF_WAITING) || m->target_keyframe < 0;
}

bool mover_is_rotating(const Mover *m)
{
	return (m->mover_flags & MF_ROTATING) != 0;
}

bool mover_is_door(const Mover *m)
{
	return (m->mover_flags & MF_DOOR) != 0;
}

// A door is finished when it rests at keyframe 1 or pauses there: during a pause the target stays
// on the keyframe just reached. Null and movers that are no doors count as finished, so nobody
// waits for them.
bool mover_is_finished(const Mover *m)
{
	if (!m || !mover_is_door(m))
		return true;
	if (m->current_keyframe == 1 && m->target_keyframe == -1)
		return true;
	return (m->mover_flags & MF_WAITING) && m->target_keyframe == 1;
}

void mover_release_member(Mover *m, Object *obj)
{
	if (!m || !obj)
		return;
	for (size_t i = 0; i < m->member_handles.size(); i++)
		if (m->member_handles[i] == obj->handle) {
			// The slot is blanked rather than erased, so later entries keep their places.
			m->member_handles[i] = -1;
			if (i < m->desc.object_uids.size())
				m->desc.object_uids[i] = -1;
		}
	// Setting next_pos to the present position drops the step still pending, so the object stays
	// where it was let go.
	obj->physics.next_pos = obj->pos;
	obj_set_position(obj, &obj->pos);
	obj->physics.vel = vec_zero;
}

// Binds each mover to its objects and brushes. Uids that find nothing are dropped from the
// description, and the handle lists are built afresh.
void mover_level_start()
{
	for (Mover *m = mover_head; m; m = m->next_mover) {
		// 1.
		const MoverKeyframe *k0 = m->desc.keyframes[0];
		// Linked items begin locked; step 4 below or a later arrival unlocks them.
		set_item_pickable(k0->uid_2, false);
		set_item_pickable(k0->uid_3, false);
		// 2.
		m->member_handles.clear();
		std::vector<int> kept;
		for (int uid : m->desc.object_uids) {
			Object *o = uid == -1 ? nullptr : obj_find_by_uid(uid);
			if (!o)
				continue;
			kept.push_back(uid);
			// Such an object keeps its uid in the list but is not attached; mover_move_members
			// passes over it too.
			if (o->flags & OF_PHYSICS_AWAKE_SAVED)
				continue;
			m->member_handles.push_back(o->handle);
			o->parent_handle = m->handle;
			// The object's pose now comes from mover_move_members, so it is no longer marked awake
			// for physics.
			o->physics.flags &= ~PF_AWAKE;
		}
		m->desc.object_uids = kept;
		// 3.
		m->brush_handles.clear();
		kept.clear();
		for (int uid : m->desc.brush_uids) {
			Object *o = uid == -1 ? nullptr : obj_find_by_uid(uid);
			if (!o || o->type != OBJ_TYPE_MOVER_BRUSH)
				continue;
			kept.push_back(uid);
			m->brush_handles.push_back(o->handle);
			o->parent_handle = m->handle;
			if (m->mover_flags & MF_WEAPONS_ONLY)
				o->flags |= OF_WEAPONS_ONLY;
		}
		m->desc.brush_uids = kept;
		// 4.
		if (restored && m->elapsed == 0.0f) {
			if (m->mover_flags & MF_ROTATING) {
				m->current_keyframe = 0;
				// A direction of backward means the next turn closes, so the mover must now stand
				// fully open: with a rotation of 1.57 the angle becomes 1.57, not 0.
				m->angle = forward(m) ? 0.0f : k0->rotation;
				if (!forward(m)) {
					set_item_pickable(k0->uid_2, true);
					set_item_pickable(k0->uid_3, true);
				}
			} else if (!(m->mover_flags & (MF_START_BACKWARD | MF_FORWARD))) {
				// Both bits clear means the mover went forward and was turned round, so it stands
				// at the far end and its items are within reach.
				set_item_pickable(k0->uid_2, true);
				set_item_pickable(k0->uid_3, true);
			}
		}
	}
	// Cleared so that a later level start without a restore skips step 4.
	restored = false;
	// 5.
	mover_move_members(1);
}

// ---- Motion ----

void mover_activate(int mover_handle, int trigger, int activator)
{
	Mover *m = mover_from_handle(mover_handle);
	Object *act = obj_from_handle(activator);
	if (!m || (act && (act->flags & OF_HIDDEN)) || m->desc.keyframes.empty())
		return;
	const bool rotating = mover_is_rotating(m);
	if (!rotating && m->desc.keyframes.size() < 2)
		return;
	// This comes before the test for a running mover, so that an entity reaching a door already on
	// its way still waits for it.
	if (act && act->type == OBJ_TYPE_ENTITY && !obj_is_player(act) && mover_is_door(m) && !mover_is_finished(m))
		static_cast<Entity *>(act)->ai.path.wait_mover = m->handle;
	// A set target means the mover is moving or pausing, and a second activation is ignored.
	if (m->target_keyframe != -1)
		return;
	const int last = last_index(m);
	if (rotating) {
		// For a rotating mover the target 0 only says that it turns; there is no other keyframe to
		// head for.
		m->target_keyframe = 0;
		if (m->mover_flags & MF_SPIN_TIMES) {
			m->elapsed = 0.0f;
			m->mover_flags = (m->mover_flags | MF_SPIN_UP) & ~MF_SPIN_DOWN;
		}
	} else if (forward(m)) {
		// The target wraps at the end of the list. With four keyframes, loop type 1 and the mover
		// at 0, the target is 1 and the stop is 3. The other types get a stop of -1, which matches
		// no keyframe, so they run on.
		m->target_keyframe = m->current_keyframe + 1 > last ? 0 : m->current_keyframe + 1;
		m->stop_keyframe = m->loop_type == 1 ? last : -1;
	} else {
		m->target_keyframe = m->current_keyframe - 1 < 0 ? last : m->current_keyframe - 1;
		m->stop_keyframe = m->loop_type == 1 ? 0 : -1;
	}
	m->mover_flags |= MF_MOVED;
	if (m->loop_type == 1)
		m->mover_flags &= ~MF_WAITING;
	start_leg_sounds(m);
	if (act && act->type == OBJ_TYPE_ENTITY && obj_is_player(act)) {
		bool quiet = false;
		// A player makes no noise only when undercover, with no alarm running and the weapon
		// holstered; a missing player entity also counts as quiet.
		if (player_local && player_is_undercover() && !alarm_is_active()) {
			const Entity *pe = entity_from_handle(player_local->entity_handle);
			quiet = !pe || entity_weapon_is_holstered(pe);
		}
		if (!quiet)
			ai_alert_by_noise(activator, m->pos, 10.0f, false);
	}
	// door_blocked later tests the area of this trigger.
	m->activator = trigger;
	// Wake what the brushes may push.
	Vector3 mins[32], maxs[32];
	// Up to 32 brush boxes are gathered. mover_move_members last set them, so they cover the
	// brushes' latest step.
	int boxes = 0;
	for (int h : m->brush_handles) {
		if (boxes == 32)
			break;
		if (Object *b = obj_from_handle(h)) {
			mins[boxes] = b->physics.box_min;
			maxs[boxes] = b->physics.box_max;
			boxes++;
		}
	}
	// Touching counts as overlap, so something resting exactly on a brush face is included.
	auto overlaps = [&](const Object *o) {
		for (int i = 0; i < boxes; i++)
			if (o->physics.box_min.x <= maxs[i].x && o->physics.box_max.x >= mins[i].x &&
			    o->physics.box_min.y <= maxs[i].y && o->physics.box_max.y >= mins[i].y &&
			    o->physics.box_min.z <= maxs[i].z && o->physics.box_max.z >= mins[i].z)
				return true;
		return false;
	};
	for (Object *o = obj_first(); o && boxes; o = obj_next(o)) {
		if (o->type == OBJ_TYPE_ENTITY) {
			const Entity *e = static_cast<const Entity *>(o);
			// Members are left out because the mover carries them itself.
			if ((o->flags & OF_HIDDEN) || std::find(m->member_handles.begin(), m->member_handles.end(),
								 o->handle) != m->member_handles.end())
				continue;
			if (mover_from_handle(o->parent_handle) || (e->info && (e->info->flags & ECF_SUB)))
				continue;
			if (overlaps(o))
				obj_mark_moved(o);
		} else if (o->type == OBJ_TYPE_WEAPON && overlaps(o)) {
			obj_mark_moved(o);
		}
	}
}

// With spin times the target stays set and mover_rotate slows the turn until it ends there.
// Otherwise the mover halts where it is at once.
void mover_stop(int mover_handle)
{
	Mover *m = mover_from_handle(mover_handle);
	if (!m)
		return;
	if (m->mover_flags & MF_SPIN_TIMES) {
		m->spin_timer = 0.0f;
		m->mover_flags = (m->mover_flags | MF_SPIN_DOWN) & ~MF_SPIN_UP;
	} else {
		m->target_keyframe = -1;
	}
	m->speed = 0.0f;
}

// A path mover keeps its target and its progress while paused, so mover_resume carries on in the
// middle of the leg.
void mover_pause(Mover *m)
{
	m->mover_flags |= MF_SCRIPT_PAUSED;
}

void mover_resume(Mover *m)
{
	m->mover_flags &= ~MF_SCRIPT_PAUSED;
}

void mover_reverse(Mover *m)
{
	if (!valid_keyframe(m, m->current_keyframe) || !valid_keyframe(m, m->target_keyframe))
		return;
	const Leg l = leg_of(m);
	// What has been covered becomes what is left: 3 units into a leg of 10 the value becomes 7,
	// leaving 3 to go back.
	m->travelled = std::clamp(l.distance - m->travelled, 0.0f, l.distance);
	m->elapsed = std::clamp(0.0f, 0.0f, std::max(0.0f, l.v));
	set_direction(m, !forward(m));
	// The ends of the leg trade places together with the direction; mover_move measures travelled
	// from current_keyframe.
	std::swap(m->current_keyframe, m->target_keyframe);
	m->speed = 0.0f;
	m->physics.vel = vec_zero;
}

// Changes both values of keyframe 0 and of no other. For 20 percent faster, a speed of 5 becomes
// 6, while a time of 5 becomes 4.
void mover_scale_speed(Mover *m, bool increase, float percent)
{
	if (!m || m->desc.keyframes.empty())
		return;
	MoverKeyframe *k = m->desc.keyframes[0];
	// With speed values a faster mover has larger values; with times, smaller.
	const bool grow = (m->mover_flags & MF_SPEED_VALUES) ? increase : !increase;
	for (float *t : {&k->travel_time_1, &k->travel_time_2}) {
		if (grow)
			*t = *t * (1.0f + percent / 100.0f);
		else
			*t -= *t * percent / 100.0f;
	}
}

// Advances a path mover by one frame. It sets only physics.next_pos; mover_post_move makes that
// the real position. The target may stay set over many frames, through travel, arrival and pause.
void mover_move(Mover *m)
{
	if (m->desc.keyframes.empty())
		return;
	if (m->mover_flags & MF_ROTATING) {
		mover_rotate(m);
		return;
	}
	// 1.
	m->physics.vel = vec_zero;
	// The portals are shut only at rest at keyframe 0, so the room opens in the first frame of the
	// way out and shuts again once the mover is back.
	if (m->closed_room)
		m->closed_room->portals_closed = m->current_keyframe == 0 && m->target_keyframe == -1;
	// 2.
	if ((m->mover_flags & MF_SCRIPT_PAUSED) || m->target_keyframe == -1)
		return;
	// A bad index puts the mover to rest, because the lines below index the list without a test.
	if (!valid_keyframe(m, m->current_keyframe) || !valid_keyframe(m, m->target_keyframe)) {
		m->target_keyframe = -1;
		return;
	}
	// 3.
	m->mover_flags |= MF_HAS_MOVED | MF_MOVED;
	m->flags |= OF_MOVED;
	follow_loop_sound(m);
	// 4.
	const float dt = frame_time;
	const MoverKeyframe *c = m->desc.keyframes[m->current_keyframe];
	const MoverKeyframe *n = m->desc.keyframes[m->target_keyframe];
	const Leg l = leg_of(m);
	float a = 0.0f;
	// Full speed is reached after time_3 seconds: a top of 3 with time_3 of 1.5 speeds up by 2 per
	// second.
	if (c->time_3 > 0.0f && m->elapsed <= c->time_3)
		a = l.top / c->time_3;
	if (c->time_4 > 0.0f) {
		const float r = l.top / c->time_4;
		// Braking from full speed to zero in time_4 seconds covers top x time_4 / 2. With distance
		// 10, top 4 and time_4 of 1 it begins at 8. Going forward, a leg too short for that does
		// not brake; near the end braking replaces the speeding up.
		const float slow_point = l.distance - c->time_4 * c->time_4 * r * 0.5f;
		if (m->travelled >= slow_point && (!forward(m) || slow_point > 0.0f))
			a = -r;
	}
	// 5. The lower clamp never lifts a slow leg above its own top speed.
	if (a != 0.0f || m->elapsed != 0.0f)
		m->speed = std::clamp(m->speed + a * dt, std::min(0.4f, l.top), l.top);
	else
		m->speed = l.top;
	// Arrival is judged by the distance before this step. With a leg of 10, going from 9.8 to 10.2
	// puts the mover exactly on the keyframe in this frame, and the next frame handles the
	// arrival.
	const float travelled_before = m->travelled;
	m->elapsed += dt;
	m->travelled += dt * m->speed;
	// 6.
	if (pause_running(m))
		return;
	// 7.
	const bool waiting = (m->mover_flags & MF_WAITING) != 0;
	if (mover_is_door(m) && waiting && forward(m) && m->loop_type != 1 && door_blocked(m)) {
		// Someone is in the doorway as the pause runs out, so the full pause starts again and the
		// door stays open.
		m->pause_timer.set(round_ms(n->pause_time));
		return;
	}
	// 8. A leg of no time or speed arrives at once.
	if (l.v > 0.0f && l.top > 0.0f && !waiting && travelled_before < l.distance) {
		// A door on its way back to keyframe 0 turns round when someone is in the way.
		if (mover_is_door(m) && m->target_keyframe == 0 && m->loop_type != 1 && door_blocked(m)) {
			mover_reverse(m);
			return;
		}
		if (m->travelled >= l.distance) {
			// The last step is cut to the keyframe itself, so overshoot does not carry into the
			// next leg.
			m->physics.next_pos = n->pos;
		} else {
			Vector3 dir = n->pos - c->pos;
			dir.normalize_safe();
			m->physics.next_pos = m->physics.pos + dir * (m->speed * dt);
		}
		return;
	}
	// 9. Arrival.
	m->physics.next_pos = n->pos;
	// A keyframe with a pause comes through here twice: on reaching it, which ends in step 10, and
	// after the pause with waiting set, which goes on to steps 11 and 12.
	m->speed = 0.0f;
	m->travelled = 0.0f;
	m->current_keyframe = m->target_keyframe;
	fire_arrival_event(m, n);
	linked_items_follow(m);
	// 10.
	if (!waiting && n->pause_time > 0.0f) {
		m->pause_timer.set(round_ms(n->pause_time));
		// The target is left on the keyframe just reached; mover_is_finished depends on that
		// during the pause.
		m->mover_flags |= MF_WAITING;
		end_leg_sounds(m);
		return;
	}
	// 11.
	const int last = last_index(m);
	// The mover comes to rest here. At either end of the path it is turned round, so the next
	// activation runs it back. After a pause the stop sound has already played.
	if (m->target_keyframe == m->stop_keyframe) {
		m->target_keyframe = -1;
		m->elapsed = 0.0f;
		if (!waiting)
			end_leg_sounds(m);
		if (m->current_keyframe == last)
			set_direction(m, false);
		else if (m->current_keyframe == 0)
			set_direction(m, true);
		return;
	}
	// 12.
	const int next = m->current_keyframe + (forward(m) ? 1 : -1);
	if (forward(m) && next > last) {
		// With last = 3, types 2 and 3 turn back towards 2, and types 4 and 5 go on to 0. Types 2
		// and 4 also set keyframe 0 as the stop, so they rest there; 3 and 5 keep running. Index
		// last - 1 exists because mover_activate demands two keyframes.
		switch (m->loop_type) {
		case 1:
			m->target_keyframe = -1;
			m->current_keyframe = last;
			set_direction(m, false);
			break;
		case 2:
			set_direction(m, false);
			m->stop_keyframe = 0;
			m->current_keyframe = last;
			m->target_keyframe = last - 1;
			break;
		case 3:
			set_direction(m, false);
			m->current_keyframe = last;
			m->target_keyframe = last - 1;
			break;
		case 4:
			m->current_keyframe = last;
			m->target_keyframe = 0;
			m->stop_keyframe = 0;
			break;
		default:
			m->current_keyframe = last;
			m->target_keyframe = 0;
			m->stop_keyframe = -1;
			break;
		}
	} else if (!forward(m) && next < 0) {
		// The same choice at the other end: type 1 rests at 0, while types 2 and 3 head for
		// keyframe 1, type 2 with the last keyframe as its stop.
		set_direction(m, true);
		switch (m->loop_type) {
		case 1:
			m->current_keyframe = 0;
			m->target_keyframe = -1;
			break;
		case 2:
			m->current_keyframe = 0;
			m->target_keyframe = 1;
			m->stop_keyframe = last;
			break;
		case 3:
			m->current_keyframe = 0;
			m->target_keyframe = 1;
			break;
		case 4:
			m->current_keyframe = 0;
			m->target_keyframe = last;
			m->stop_keyframe = last;
			break;
		default:
			m->current_keyframe = 0;
			m->target_keyframe = last;
			m->stop_keyframe = -1;
			break;
		}
	} else {
		m->target_keyframe = next;
	}
	// The pause ended the leg's sounds, so they start again here. Passing a keyframe without a
	// pause leaves the loop playing.
	if (waiting) {
		if (m->target_keyframe != -1)
			start_leg_sounds(m);
		m->mover_flags &= ~MF_WAITING;
	}
	m->elapsed = 0.0f;
}

// Turns a mover about keyframe 0. The angle is measured from that keyframe's orientation: 0 is
// closed and k->rotation is open. The direction tells which way the next turn goes, so at rest
// with forward set means closed.
void mover_rotate(Mover *m)
{
	MoverKeyframe *k = m->desc.keyframes[0];
	// 1.
	if (m->closed_room)
		m->closed_room->portals_closed = forward(m) && m->target_keyframe == -1;
	if (m->target_keyframe != -1)
		follow_loop_sound(m);
	// 2.
	if (m->target_keyframe == -1 || pause_running(m))
		return;
	m->mover_flags |= MF_HAS_MOVED | MF_MOVED;
	m->flags |= OF_MOVED;
	// 3.
	const float dt = frame_time;
	const float turn = forward(m) ? k->travel_time_1 : k->travel_time_2;
	m->elapsed += dt;
	// A mover of type 5 keeps turning: past the turn time only the excess is kept, so 4.02 s of a
	// 4 s turn become 0.02.
	if (m->loop_type == 5 && m->elapsed > turn)
		m->elapsed -= turn;
	m->spin_timer += dt;
	// 4.
	float h = 1.0f;
	// h is the share of full turning speed. With time_3 of 2 and 0.5 s gone it is 0.25 spinning
	// up; with time_4 of 2 it is 0.75 spinning down. A time of zero counts as already over and
	// avoids the division.
	if (m->mover_flags & MF_SPIN_UP) {
		h = k->time_3 > 0.0f ? m->spin_timer / k->time_3 : 1.0f;
		if (h >= 1.0f) {
			h = 1.0f;
			m->mover_flags &= ~MF_SPIN_UP;
		}
	} else if (m->mover_flags & MF_SPIN_DOWN) {
		h = k->time_4 > 0.0f ? 1.0f - m->spin_timer / k->time_4 : 0.0f;
		if (h <= 0.0f) {
			// This is where a mover_stop with spin times finally brings the mover to rest.
			m->target_keyframe = -1;
			m->mover_flags &= ~MF_SPIN_DOWN;
			m->spin_timer = 0.0f;
			h = 0.0f;
		}
	}
	// 5.
	if (m->elapsed < turn) {
		// A rotation of 1.57 over 2 s at full speed with a frame of 0.1 s turns it by 0.0785.
		const float step = turn > 0.0f ? h * k->rotation / turn * dt : 0.0f;
		if (forward(m)) {
			m->angle += step;
			// Whole turns are taken off so that the angle stays small however long the mover
			// spins.
			if (m->angle >= TWO_PI)
				m->angle -= TWO_PI;
		} else {
			m->angle -= step;
			if (m->angle <= -TWO_PI)
				m->angle += TWO_PI;
		}
		// The orientation is built from the keyframe and the total angle, not from the last
		// frame's result, so rounding errors do not pile up in the matrix.
		Matrix3 o = k->orient;
		const Vector3 axis = k->orient.uvec;
		for (Vector3 *row : {&o.rvec, &o.uvec, &o.fvec})
			vec_rotate_about_axis(row, *row, m->angle, vec_zero, axis);
		m->orient = m->physics.orient = m->physics.next_orient = o;
		return;
	}
	// 6.
	end_leg_sounds(m);
	// The frame steps rarely add up to the exact rotation, so the end angle is set outright.
	m->angle = forward(m) ? k->rotation : 0.0f;
	if (valid_keyframe(m, m->target_keyframe))
		m->current_keyframe = m->target_keyframe;
	fire_arrival_event(m, k);
	linked_items_follow(m);
	// 7.
	const bool waiting = (m->mover_flags & MF_WAITING) != 0;
	// Only the open end pauses. elapsed is not reset, so once the pause is over the code comes
	// straight back here with waiting set.
	if (!waiting && forward(m) && k->pause_time > 0.0f) {
		m->pause_timer.set(round_ms(k->pause_time));
		m->mover_flags |= MF_WAITING;
		return;
	}
	// A stop of 0 equals the target and ends the motion. Type 2 shows both ways through: after
	// opening, the stop is still -1, so it turns backward and sets the stop to 0; after closing,
	// the two match and it rests, facing forward again.
	if (m->target_keyframe != m->stop_keyframe) {
		set_direction(m, !forward(m));
		m->current_keyframe = 0;
		switch (m->loop_type) {
		case 1:
			m->target_keyframe = -1;
			break;
		case 2:
			set_direction(m, false);
			m->target_keyframe = 0;
			m->stop_keyframe = 0;
			break;
		case 3:
			set_direction(m, false);
			m->target_keyframe = 0;
			break;
		case 4:
			m->target_keyframe = 0;
			m->stop_keyframe = 0;
			break;
		default:
			m->target_keyframe = 0;
			m->stop_keyframe = -1;
			break;
		}
		if (waiting && m->target_keyframe != -1) {
			start_leg_sounds(m);
			m->mover_flags &= ~MF_WAITING;
		}
		m->elapsed = m->spin_timer = 0.0f;
	} else {
		m->target_keyframe = -1;
		m->elapsed = m->spin_timer = 0.0f;
		m->stop_keyframe = -1;
		set_direction(m, !forward(m));
	}
}

// Commits the step for the mover and everything on it, then clears the flags so that a mover at
// rest costs nothing in later frames.
void mover_post_move(Mover *m)
{
	if (!mover_moved(m))
		return;
	obj_set_position(m, &m->physics.next_pos);
	auto place = [](int h) {
		if (Object *o = obj_from_handle(h))
			obj_set_position(o, &o->physics.next_pos);
	};
	for (int h : m->brush_handles)
		place(h);
	for (int h : m->member_handles)
		place(h);
	m->mover_flags &= ~(MF_MUST_PLACE | MF_MOVED);
}

void mover_clear_members_touched(Mover *m)
{
	for (const std::vector<int> *list : {&m->brush_handles, &m->member_handles})
		for (int h : *list)
			if (Object *o = obj_from_handle(h))
				o->physics.flags &= ~PF_TOUCHED;
}

// Each pose is worked out anew from the creation pose through all the movers an object rides, so
// nothing drifts and the motions of several movers combine. The list order matters, as turning and
// then shifting differs from the reverse. A nonzero force places everything at once, moved or not.
void mover_move_members(int force)
{
	// Each object with the movers it rides, in mover list order.
	struct Rider {
		Object *obj;
		std::vector<Mover *> movers;
		bool moved = false;
	};
	// Static only to keep their memory between calls; the pointers inside are good for one call.
	static std::vector<Rider> riders;
	static std::unordered_map<int, size_t> index;
	riders.clear();
	index.clear();
	for (Mover *m = mover_head; m; m = m->next_mover) {
		if (m->desc.keyframes.empty())
			continue;
		for (const std::vector<int> *list : {&m->brush_handles, &m->member_handles})
			for (int h : *list) {
				Object *o = obj_from_handle(h);
				if (!o || (o->flags & OF_PHYSICS_AWAKE_SAVED))
					continue;
				// An object already seen under another mover yields its existing entry, so it is
				// placed once, with all its movers.
				auto [it, fresh] = index.emplace(h, riders.size());
				if (fresh)
					riders.push_back(Rider{o, {}, false});
				Rider &r = riders[it->second];
				// Being listed twice under one mover must not apply that mover's motion twice.
				if (std::find(r.movers.begin(), r.movers.end(), m) == r.movers.end())
					r.movers.push_back(m);
				// One moving mover is enough, since the whole pose is rebuilt.
				r.moved |= mover_moved(m);
			}
	}
	const float dt = frame_time;
	for (Rider &r : riders) {
		if (!force && !r.moved)
			continue;
		Object *o = r.obj;
		PhysicsInfo &p = o->physics;
		o->flags |= OF_MOVED;
		Vector3 pos = o->create_pos;
		Matrix3 orient = o->create_orient;
		Vector3 vel = vec_zero;
		for (Mover *m : r.movers) {
			const MoverKeyframe *k = m->desc.keyframes[0];
			if (m->mover_flags & MF_ROTATING) {
				const Vector3 axis = k->orient.uvec;
				for (Vector3 *row : {&orient.rvec, &orient.uvec, &orient.fvec})
					vec_rotate_about_axis(row, *row, m->angle, vec_zero, axis);
				// The position swings about the keyframe's point, while the rows above turn only
				// as directions.
				vec_rotate_about_axis(&pos, pos, m->angle, k->pos, axis);
			} else {
				// The mover's shift from keyframe 0 is added: with the keyframe at x = 2, the
				// mover going to 5 and the object created at 10, it goes to 13.
				pos += m->physics.next_pos - k->pos;
				vel += m->physics.vel;
				if ((m->mover_flags & MF_FACE_TRAVEL) && valid_keyframe(m, m->current_keyframe) &&
				    valid_keyframe(m, m->target_keyframe)) {
					const Vector3 d = m->desc.keyframes[m->target_keyframe]->pos -
							  m->desc.keyframes[m->current_keyframe]->pos;
					// During a pause current and target are the same keyframe, so there is no
					// direction to face.
					if (d.length_squared() > 0.0f)
						orient.set_from_forward(d);
				}
			}
		}
		// A forced call or a frame of no length sets the pose directly, which also avoids dividing
		// by zero.
		if (force || dt <= 0.0f) {
			p.next_pos = pos;
			p.orient = p.next_orient = o->orient = orient;
			obj_set_position(o, &pos);
			p.vel = vec_zero;
		} else {
			// The velocity is the one that covers the gap in this frame: 0.5 units in 0.05 s give
			// 10 units per second.
			p.vel = (pos - p.pos) * (1.0f / dt);
			p.next_pos = p.pos + p.vel * dt;
			p.orient = p.next_orient = o->orient = orient;
		}
		// The box spans the start and the end of the step, widened by the radius, so overlap tests
		// see all the space passed through.
		const float rad = p.radius > 0.0f ? p.radius : 0.0f;
		for (int k = 0; k < 3; k++) {
			p.box_min[k] = std::min(p.pos[k], p.next_pos[k]) - rad;
			p.box_max[k] = std::max(p.pos[k], p.next_pos[k]) + rad;
		}
	}
}

// ---- Deletion ----

void mover_delete(Mover *m)
{
	for (int i = 0; i < MOVER_SOUNDS; i++)
		if (m->sound_handles[i] >= 0) {
			snd_stop(m->sound_handles[i]);
			m->sound_handles[i] = -1;
		}
	for (MoverKeyframe *k : m->desc.keyframes)
		delete k;
	m->desc.keyframes.clear();
	m->member_handles.clear();
	m->brush_handles.clear();
	// A mover that is not on the list has null links and is neither head nor tail, so the list
	// stays as it is.
	if (m->prev_mover)
		m->prev_mover->next_mover = m->next_mover;
	else if (mover_head == m)
		mover_head = m->next_mover;
	if (m->next_mover)
		m->next_mover->prev_mover = m->prev_mover;
	else if (mover_tail == m)
		mover_tail = m->prev_mover;
	m->next_mover = m->prev_mover = nullptr;
}

void mover_brush_delete(MoverBrush *b)
{
	if (b->prev_brush)
		b->prev_brush->next_brush = b->next_brush;
	else if (brush_head == b)
		brush_head = b->next_brush;
	if (b->next_brush)
		b->next_brush->prev_brush = b->prev_brush;
	else if (brush_tail == b)
		brush_tail = b->prev_brush;
	b->next_brush = b->prev_brush = nullptr;
	// The brush owns its solid from mover_brush_create on.
	delete b->solid;
	b->solid = nullptr;
}

// ---- Saving ----

namespace {

// Copying bytes works at any alignment and keeps the machine's own byte order.
void put_f32(uint8_t *at, float v)
{
	std::memcpy(at, &v, 4);
}
void put_i32(uint8_t *at, int32_t v)
{
	std::memcpy(at, &v, 4);
}
float get_f32(const uint8_t *at)
{
	float v;
	std::memcpy(&v, at, 4);
	// An infinite or not-a-number value from a save becomes 0 instead of spreading through the
	// motion.
	return std::isfinite(v) ? v : 0.0f;
}
int32_t get_i32(const uint8_t *at)
{
	int32_t v;
	std::memcpy(&v, at, 4);
	return v;
}

} // namespace

// Returns the number of records written. Movers past max are still counted, for the message below.
int mover_save_all(uint8_t (*records)[MOVER_SAVE_RECORD_SIZE], int max)
{
	int n = 0, total = 0;
	for (Mover *m = mover_head; m; m = m->next_mover) {
		total++;
		if (n >= max)
			continue;
		uint8_t *r = records[n++];
		// Bytes that no field fills are then zero.
		std::memset(r, 0, MOVER_SAVE_RECORD_SIZE);
		obj_save_common(m, r);
		put_f32(r + 60, m->angle);
		// The keyframes are stored as signed bytes, so a target of -1 comes back as -1.
		r[64] = (uint8_t)(int8_t)m->current_keyframe;
		r[65] = (uint8_t)(int8_t)m->target_keyframe;
		// Only the low 16 flag bits are saved.
		const uint16_t flags = (uint16_t)m->mover_flags;
		std::memcpy(r + 66, &flags, 2);
		put_f32(r + 68, m->elapsed);
		put_f32(r + 72, m->spin_timer);
		put_i32(r + 76, sr_pack_timestamp(m->pause_timer));
		// A uid is stored because a handle need not be the same after loading.
		put_i32(r + 80, obj_handle_to_uid(m->activator));
		put_f32(r + 84, m->travelled);
		put_f32(r + 88, m->speed);
		put_i32(r + 92, m->stop_keyframe);
	}
	if (total > max)
		console_printf("Save: %d movers; only the first %d are kept\n", total, max);
	return n;
}

// Movers must already be created, since records are matched by uid and those without a match are
// skipped. Run it before mover_level_start, which acts on the restored mark.
void mover_restore_all(const uint8_t (*records)[MOVER_SAVE_RECORD_SIZE], int count)
{
	for (int i = 0; i < count; i++) {
		const uint8_t *r = records[i];
		int32_t uid;
		std::memcpy(&uid, r, 4);
		Mover *m = mover_find_by_uid(uid);
		if (!m || m->desc.keyframes.empty())
			continue;
		obj_restore_common(m, r);
		// A position that is not finite falls back to keyframe 0.
		if (!finite3(m->physics.pos))
			m->physics.pos = m->desc.keyframes[0]->pos;
		m->pos = m->physics.next_pos = m->physics.pos;
		m->angle = get_f32(r + 60);
		// A keyframe outside the list puts the mover at rest at keyframe 0.
		const int current = (int8_t)r[64];
		const int target = (int8_t)r[65];
		const int stop = get_i32(r + 92);
		const bool bad = !valid_keyframe(m, current) || (target != -1 && !valid_keyframe(m, target)) ||
				 (stop != -1 && !valid_keyframe(m, stop));
		m->current_keyframe = bad ? 0 : current;
		m->target_keyframe = bad ? -1 : target;
		m->stop_keyframe = bad ? -1 : stop;
		uint16_t flags;
		std::memcpy(&flags, r + 66, 2);
		// This replaces the flags from creation as well, among them door and rotating.
		m->mover_flags = flags;
		m->elapsed = get_f32(r + 68);
		m->spin_timer = get_f32(r + 72);
		sr_unpack_timestamp(&m->pause_timer, get_i32(r + 76));
		// The activator handle is filled in later, once the uid can be looked up.
		sr_add_uid_fixup(get_i32(r + 80), &m->activator);
		m->travelled = get_f32(r + 84);
		m->speed = get_f32(r + 88);
		// Leftover progress would belong to a leg that no longer exists, so all of it goes,
		// together with the pause.
		if (bad) {
			m->elapsed = m->travelled = m->speed = m->spin_timer = 0.0f;
			m->mover_flags &= ~MF_WAITING;
		}
	}
	restored = true;
}

// ---- Drawing ----

void mover_render(Mover *) {}

void mover_brush_render(MoverBrush *b)
{
	// The brush's solid is built about the brush's own origin: it is drawn
	// where the brush stands now.
	if (b->solid)
		gr_render_solid(b->solid, &b->pos, &b->orient, 0);
}

// Draws the paths and positions for inspection. The target is tested first, so a keyframe that is
// both current and target shows yellow.
void mover_render_all()
{
	for (Mover *m = mover_head; m; m = m->next_mover) {
		const auto &ks = m->desc.keyframes;
		for (size_t i = 0; i < ks.size(); i++) {
			const int k = (int)i;
			if (k == m->target_keyframe)
				gr_set_color(255, 255, 0, 255);
			else if (k == m->current_keyframe)
				gr_set_color(0, 0, 255, 255);
			else
				gr_set_color(0, 255, 0, 255);
			gr_3d_wire_sphere(ks[i]->pos, 0.1f, gr_mode_flat);
			if (i + 1 < ks.size())
				gr_3d_line_rgb(ks[i]->pos.x, ks[i]->pos.y, ks[i]->pos.z, ks[i + 1]->pos.x, ks[i + 1]->pos.y,
					       ks[i + 1]->pos.z, 255, 0, 255, gr_mode_flat);
		}
		gr_set_color(0, 255, 255, 255);
		gr_3d_wire_sphere(m->pos, 0.4f, gr_mode_flat);
		if (!ks.empty()) {
			// The short line shows the up direction of keyframe 0, the axis a rotating mover turns
			// about.
			const Vector3 a = ks[0]->pos, b = ks[0]->pos + ks[0]->orient.uvec;
			gr_3d_line_rgb(a.x, a.y, a.z, b.x, b.y, b.z, 0, 255, 255, gr_mode_flat);
		}
	}
}

// Returns the address of the list head, not the head, so the caller can change the list; it starts
// empty and lasts for the whole run.
LightReceiver **mover_brush_receivers()
{
	static LightReceiver *head = nullptr;
	return &head;
}
