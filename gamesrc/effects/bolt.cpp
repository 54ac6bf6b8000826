/*
 * Runs emitters that throw short-lived curved arcs from a source to a target. A timer starts an
 * arc in a free slot, the frame step moves its ends and bends with the host and target objects,
 * and drawing samples the curve into jittered points. A slot is free when its life is not above
 * zero. bolt_resolve_target supplies the target handle and the room, and the room pass queues only
 * emitters whose room matches. Saving keeps just the uid and the on state.
 */
#include "gamesrc/effects/bolt.h"

#include <algorithm>
#include <cmath>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"

namespace {

Vector3 random_dir()
{
	Vector3 v;
	v.set_random_dir();
	return v;
}

// A level's delays are finite but of any size; the timer holds half its wrap.
void set_spawn_delay(BoltEmitter *b)
{
	const float ms = math_rand_range(b->info.min_delay, b->info.max_delay) * 1000.0f;
	// Clamped while still a float, because converting a float that does not fit into an int is
	// undefined.
	b->spawn_timer.set((int)std::clamp(ms, 0.0f, (float)TIMESTAMP_HALF));
}

void kill_slots(BoltEmitter *b)
{
	for (BoltSlot &s : b->slots)
		s.life = 0.0f;
}

// A bend: the fixed tangent, or a random one of random length drifting at a
// random speed.
void start_bend(bool fixed, const Vector3 &tangent, float len, Vector3 *bend, Vector3 *vel)
{
	if (fixed) {
		*bend = tangent;
		*vel = vec_zero;
		return;
	}
	*bend = random_dir() * math_rand_range(0.0f, len);
	*vel = random_dir() * (math_rand_range(0.5f, 1.0f) * len);
}

// Fills at most one free slot. With all slots busy no arc starts, yet a new delay is still drawn.
void start_arc(BoltEmitter *b)
{
	// A target that is named but gone holds back new arcs; the timer stays
	// elapsed so the next frame tries again.
	if (b->target_uid != -1 && !obj_find_by_uid(b->target_uid))
		return;
	for (BoltSlot &s : b->slots) {
		if (s.life > 0.0f)
			continue;
		start_bend((b->info.flags & BOLT_FIXED_SOURCE_BEND) != 0, b->info.source_dir, b->source_len,
			   &s.start_bend, &s.start_bend_vel);
		start_bend((b->info.flags & BOLT_FIXED_TARGET_BEND) != 0, b->info.target_dir, b->target_len,
			   &s.end_bend, &s.end_bend_vel);
		// Ends 0 and 3 are the arc's endpoints, 1 and 2 the same points shifted by their bends.
		// bolt_process_all replaces them when host or target objects are found.
		s.ends[0] = b->info.source_pos;
		s.ends[3] = b->info.target_offset;
		s.ends[1] = s.ends[0] + s.start_bend;
		s.ends[2] = s.ends[3] + s.end_bend;
		s.curve.set_points(s.ends[0], s.ends[1], s.ends[2], s.ends[3]);
		s.life = math_rand_range(b->info.min_life, b->info.max_life);
		break;
	}
	set_spawn_delay(b);
}

void draw_bolt(intptr_t owner, GSolid *)
{
	Vector3 eye;
	Matrix3 orient;
	gr_get_view(&eye, &orient);
	bolt_render(reinterpret_cast<BoltEmitter *>(owner), eye, game_is_paused());
}

bool any_live(const BoltEmitter *b)
{
	for (const BoltSlot &s : b->slots)
		if (s.life > 0.0f)
			return true;
	return false;
}

} // namespace

void bolt_init() {}

// Fills storage supplied by the caller and returns it. bolt_destroy uses delete, so an emitter
// passed there must come from new.
BoltEmitter *bolt_create(BoltEmitter *bolt, int host_handle, int target_uid, const BoltInfo &info, bool on)
{
	bolt->info = info;
	// At least one segment keeps the inner point count, segments - 1, from going below zero; 8
	// segments have 7 inner points.
	bolt->info.segments = std::clamp(info.segments, 1, BOLT_MAX_SEGMENTS);
	bolt->host_handle = host_handle;
	bolt->target_uid = target_uid;
	bolt->target_handle = -1;
	bolt->on = on;
	bolt->room = nullptr;
	bolt->source_len = info.source_dir.length();
	bolt->target_len = info.target_dir.length();
	for (BoltSlot &s : bolt->slots) {
		s = BoltSlot{};
		s.points.assign(bolt->info.segments - 1, vec_zero);
	}
	if (info.flags & BOLT_START_AT_ONCE) {
		// Due now: when the target is not there yet the next frames try again.
		bolt->spawn_timer.set(0);
		start_arc(bolt);
	}
	else
		set_spawn_delay(bolt);
	return bolt;
}

bool bolt_room_visible(const BoltEmitter *bolt)
{
	// The renderer's mark stays until the next frame is drawn.
	return bolt->room && bolt->room->visited_this_render;
}

void bolt_turn_on(BoltEmitter *bolt)
{
	bolt->on = true;
	bolt->spawn_timer.set(0);
}

void bolt_turn_off(BoltEmitter *bolt)
{
	bolt->on = false;
	kill_slots(bolt);
}

// Steps one emitter. Turning it off stops new arcs here, while bolt_turn_off has already ended the
// live ones.
void bolt_process_all(BoltEmitter *b)
{
	if (b->on && b->spawn_timer.elapsed())
		start_arc(b);
	const float dt = frame_time;
	const Object *host = b->host_handle != -1 ? obj_from_handle(b->host_handle) : nullptr;
	const Object *target = b->target_handle != -1 ? obj_from_handle(b->target_handle) : nullptr;
	for (BoltSlot &s : b->slots) {
		if (!(s.life > 0.0f))
			continue;
		s.start_bend += s.start_bend_vel * dt;
		s.end_bend += s.end_bend_vel * dt;
		// Fixed bends are rotated in copies, so the stored bend stays in the object's own frame
		// and the rotation does not build up over frames.
		Vector3 start_bend = s.start_bend, end_bend = s.end_bend;
		if (host) {
			s.ends[0] = b->info.source_pos.unrotated(host->orient) + host->pos;
			if (b->info.flags & BOLT_FIXED_SOURCE_BEND)
				start_bend = start_bend.unrotated(host->orient);
		}
		if (target) {
			s.ends[3] = b->info.target_offset.unrotated(target->orient) + target->pos;
			if (b->info.flags & BOLT_FIXED_TARGET_BEND)
				end_bend = end_bend.unrotated(target->orient);
		}
		s.ends[1] = s.ends[0] + start_bend;
		s.ends[2] = s.ends[3] + end_bend;
		s.curve.set_points(s.ends[0], s.ends[1], s.ends[2], s.ends[3]);
		s.life -= dt;
	}
}

void bolt_render(BoltEmitter *b, const Vector3 &eye, bool steady)
{
	GrBolt g;
	g.bitmap = b->info.bitmap;
	g.colour = b->info.color;
	g.width = b->info.thickness;
	if (b->info.flags & BOLT_FADE_OUT)
		g.flags |= GR_BOLT_FADE_OUT;
	if (b->info.flags & BOLT_ADDITIVE)
		g.flags |= GR_BOLT_ADDITIVE;
	for (int k = 0; k < BOLT_SLOTS; k++) {
		BoltSlot &s = b->slots[k];
		GrBoltSlot &out = g.slots[k];
		out.life = s.life;
		if (!(s.life > 0.0f))
			continue;
		const int n = (int)s.points.size();
		// A steady draw reuses the points of the last one, so a paused bolt holds still instead of
		// jittering.
		if (!steady) {
			// The inner points sit at 1/(n+2) .. n/(n+2) of the curve, so the
			// last segment is the longest.
			for (int i = 0; i < n; i++) {
				// With n = 3 the points sit at 0.2, 0.4 and 0.6, leaving 0.4 of the curve for the
				// last segment.
				s.curve.evaluate(&s.points[i], (float)(i + 1) / (float)(n + 2));
				s.points[i] += random_dir() * b->info.jitter;
			}
		}
		out.start = s.ends[0];
		out.end = s.ends[3];
		// Borrowed from the slot, not copied, so the vector must not be resized before gr_3d_bolt
		// returns.
		out.points = s.points.data();
		out.point_count = n;
	}
	gr_3d_bolt(g, eye, steady);
}

// The side vector is perpendicular to both the segment and the line to the eye, which turns the
// beam's width towards the viewer. When those two are parallel there is no such direction, and
// both corners fall on the point.
void bolt_beam_corners(const Vector3 *eye, Vector3 *corner_a, Vector3 *corner_b, const Vector3 *segment_dir,
		       const Vector3 *point, float width)
{
	Vector3 to_eye = *eye - *point;
	Vector3 side = segment_dir->cross(to_eye);
	if (!(side.length() > 0.0f)) {
		*corner_a = *corner_b = *point;
		return;
	}
	side.normalize();
	side *= width * 0.5f;
	*corner_a = *point + side;
	*corner_b = *point - side;
}

// Without a target the handle and room stay as they were. The room is taken at the middle of the
// bolt, or at the source when the middle lies in none.
void bolt_resolve_target(BoltEmitter *b)
{
	Object *target = b->target_uid != -1 ? obj_find_by_uid(b->target_uid) : nullptr;
	if (!target)
		return;
	b->target_handle = target->handle;
	GSolid *solid = level_globals.solid;
	if (!solid)
		return;
	const Vector3 end = b->info.target_offset.unrotated(target->orient) + target->pos;
	const Vector3 mid = (b->info.source_pos + end) * 0.5f;
	Room *room = gsolid_find_room(solid, nullptr, mid, mid);
	if (!room)
		room = gsolid_find_room(solid, nullptr, b->info.source_pos, b->info.source_pos);
	b->room = room;
}

void bolt_destroy(BoltEmitter *bolt)
{
	delete bolt;
}

void bolt_render_room(Room *room, bool)
{
	PtrArray &bolts = level_globals.bolts;
	for (int i = 0; i < bolts.count; i++) {
		auto *b = static_cast<BoltEmitter *>(bolts.at(i));
		if (b->room != room || !any_live(b))
			continue;
		// The sphere around the source reaching the target end of any arc.
		float reach = 0.0f;
		for (const BoltSlot &s : b->slots)
			if (s.life > 0.0f)
				reach = std::max(reach, (s.ends[3] - b->info.source_pos).length());
		// With live arcs reaching 6 and 9, thickness 0.5 and jitter 0.3, the radius is 9.8.
		render_object_add(reinterpret_cast<intptr_t>(b), &b->info.source_pos, &b->info.source_pos,
				  reach + b->info.thickness + b->info.jitter, draw_bolt, true);
	}
}

// Each record holds the uid, lowest byte first, then the on flag and three zero bytes. Bolts
// beyond max are left out.
int bolt_save_all(uint8_t (*records)[8], int max)
{
	PtrArray &bolts = level_globals.bolts;
	int n = 0;
	for (int i = 0; i < bolts.count && n < max; i++) {
		const auto *b = static_cast<const BoltEmitter *>(bolts.at(i));
		uint8_t *r = records[n++];
		const uint32_t uid = (uint32_t)b->info.uid;
		for (int k = 0; k < 4; k++)
			r[k] = (uint8_t)(uid >> (8 * k));
		r[4] = b->on ? 1 : 0;
		r[5] = r[6] = r[7] = 0;
	}
	return n;
}

// Records are matched by uid, so their order does not matter and unknown uids are skipped. A bolt
// restored as on is due at once.
void bolt_restore_all(const uint8_t (*records)[8], int count)
{
	for (int i = 0; i < count; i++) {
		const uint8_t *r = records[i];
		const int uid = (int)((uint32_t)r[0] | (uint32_t)r[1] << 8 | (uint32_t)r[2] << 16 | (uint32_t)r[3] << 24);
		BoltEmitter *b = level_find_bolt_by_uid(uid);
		if (!b)
			continue;
		if (r[4])
			bolt_turn_on(b);
		else
			bolt_turn_off(b);
	}
}
