/*
 * Plays the received samples of network-driven entities back a little late, and tests a shot
 * against targets put where they stood at an earlier stamp. add_sample stores a sample, sets the
 * playback clock when it has to and rebuilds the position curve; advance_clock then runs that
 * clock, and the multi_history_apply functions write the pose found at it into the entity's
 * physics. For a shot, multi_rewind_reset comes first, multi_rewind_entity records each target,
 * and multi_rewind_hit_test moves the targets, traces the shot and puts them back. The rewind
 * table and its limit are shared by all shots, so one shot must be finished before the next
 * begins.
 */
#include "gamesrc/multi/net_history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
// A step of the playback clock beyond this is cut to it: a longer one could
// carry the 16-bit clock round the wrap and read as "behind" again.
constexpr int MAX_CLOCK_STEP_MS = 5000;
// Entities past this many are not recorded, so the hit test leaves them at their present pose.
constexpr int MAX_REWINDS = 32;
constexpr float SHOT_REACH = 2000.0f;
// The twelfth level hit ends the trace even when the projectile pierced that face.
constexpr int MAX_LEVEL_HITS = 12;
// Objects and level faces one shot may pass through before the test gives up
// whatever the projectile's piercing says.
constexpr int MAX_SHOT_STEPS = 64;

// What a prediction or a rewind changes in an entity and puts back after.
struct SavedPhysics {
	Vector3 box_min, box_max;
	Matrix3 body_inv_inertia, world_inv_inertia;
	Vector3 pos, next_pos;
	Matrix3 orient, next_orient;
	Vector3 vel, rot_vel, ang_momentum, force, torque;
	uint32_t flags, collide_flags;
	float time_left;
	CollideHit contact;
	Vector3 accel;
	// Filled for entities only; for other objects they stay unset, and restore_physics skips them
	// by the same type check.
	Vector3 angle_change, eye_change, move_input, rot_input;
};

// Must cover the same fields as restore_physics, or a prediction or rewind would leave its change
// behind. The object's own pos and orient, outside the physics block, are not saved here.
void save_physics(const Object *o, SavedPhysics *s)
{
	const PhysicsInfo &p = o->physics;
	s->box_min = p.box_min, s->box_max = p.box_max;
	s->body_inv_inertia = p.body_inv_inertia, s->world_inv_inertia = p.world_inv_inertia;
	s->pos = p.pos, s->next_pos = p.next_pos, s->orient = p.orient, s->next_orient = p.next_orient;
	s->vel = p.vel, s->rot_vel = p.rot_vel, s->ang_momentum = p.ang_momentum, s->force = p.force,
	s->torque = p.torque;
	s->flags = p.flags, s->collide_flags = p.collide_flags, s->time_left = p.time_left;
	s->contact = p.contact;
	s->accel = p.accel;
	if (o->type == OBJ_TYPE_ENTITY) {
		const Entity *e = static_cast<const Entity *>(o);
		s->angle_change = e->angle_change, s->eye_change = e->eye_change;
		s->move_input = e->ai.move_input, s->rot_input = e->ai.rot_input;
	}
}

void restore_physics(Object *o, const SavedPhysics &s)
{
	PhysicsInfo &p = o->physics;
	p.box_min = s.box_min, p.box_max = s.box_max;
	p.body_inv_inertia = s.body_inv_inertia, p.world_inv_inertia = s.world_inv_inertia;
	p.pos = s.pos, p.next_pos = s.next_pos, p.orient = s.orient, p.next_orient = s.next_orient;
	p.vel = s.vel, p.rot_vel = s.rot_vel, p.ang_momentum = s.ang_momentum, p.force = s.force,
	p.torque = s.torque;
	p.flags = s.flags, p.collide_flags = s.collide_flags, p.time_left = s.time_left;
	p.contact = s.contact;
	p.accel = s.accel;
	if (o->type == OBJ_TYPE_ENTITY) {
		Entity *e = static_cast<Entity *>(o);
		e->angle_change = s.angle_change, e->eye_change = s.eye_change;
		e->ai.move_input = s.move_input, e->ai.rot_input = s.rot_input;
	}
}

// Null for an entity without a player and for a player without a net connection, so callers test
// the result before they count anything.
NetStats *stats_of(const Entity *e)
{
	Player *p = e ? player_from_entity_handle(e->handle) : nullptr;
	return p && p->net ? &p->net->stats : nullptr;
}

// An angle into (-pi, pi].
float wrap_angle(float a)
{
	// fmod of an infinity gives NaN, which would spread into the pose; such an angle becomes 0.
	if (!std::isfinite(a))
		return 0.0f;
	// fmod leaves a value between -2 pi and 2 pi with the sign of a, so one correction is enough:
	// 4.0 becomes 4.0 - 6.283 = -2.283.
	a = std::fmod(a, TWO_PI);
	if (a > PI)
		a -= TWO_PI;
	else if (a <= -PI)
		a += TWO_PI;
	return a;
}

// Heading and bank go the short way round; pitch stays within its limits
// and is interpolated straight.
Vector3 lerp_angles(const Vector3 &a, const Vector3 &b, float f)
{
	Vector3 r;
	r.x = a.x + (b.x - a.x) * f;
	// The difference is wrapped before it is scaled. From 3.0 to -3.0 it is -6.0, wrapped to
	// 0.283, so a quarter of the way gives 3.071; unwrapped, the body would swing back through 0.
	r.y = wrap_angle(a.y + wrap_angle(b.y - a.y) * f);
	r.z = wrap_angle(a.z + wrap_angle(b.z - a.z) * f);
	return r;
}

// Keeps a handle, not a pointer, so that an object removed since the recording is simply not
// found. The saved physics mean something only while multi_rewind_hit_test runs.
struct RewindRecord {
	int handle = -1;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient;
	SavedPhysics saved;
};
RewindRecord rewinds[MAX_REWINDS];
int rewind_records = 0;
int rewind_limit_ms = 0;

} // namespace

int multi_stamp_diff(uint16_t a, uint16_t b)
{
	const int d = (int)a - (int)b;
	// With a = 100 and b = 65500, d is -65400 and the result 135, so a counts as the later stamp.
	// Outside these two windows the plain difference stands, so stamps compared across the wrap
	// must lie within a few seconds of it.
	if (a > 60535 && b < 5000)
		return d - 65535;
	if (b > 60535 && a < 5000)
		return d + 65535;
	return d;
}

// The sample arrays and playback_clock keep their old values; a count of 0 keeps the samples from
// being read, and the stopped flag makes add_sample set the clock before it runs.
void NetHistory::reset()
{
	last_arrival = -1;
	count = 0;
	average_interval = 0.0f;
	shot_count = 0;
	flags = 0;
	// The playback restarts: its clock waits for the second sample.
	count = 0;
	flags |= NET_HISTORY_CLOCK_STOPPED;
	// With no earlier time the first advance_clock takes a step of 0, not the whole time since the
	// last update.
	last_clock_update = -1;
}

// Samples are appended in the order they arrive and are not sorted by stamp, while find_segment
// expects rising stamps. The first sample after a reset is only stored: clock and curve need two.
void NetHistory::add_sample(Entity *entity, const Vector3 &pos, const Vector3 &body, const Vector3 &aim,
			    const Vector3 &vel, const Vector3 &control, uint16_t stamp, float scalar)
{
	const int now = timer_get(1000);
	// The first sample has no predecessor and gets interval 0, which counts in the mean until it
	// drops out: a second sample 50 ms later gives a mean of 25 ms.
	const int interval = last_arrival < 0 ? 0 : std::max(0, now - last_arrival);
	last_arrival = now;
	NetStats *stats = stats_of(entity);
	// A repeated stamp is counted but the sample is still stored; find_segment copes with the zero
	// span this makes.
	if (count > 0 && stamps[count - 1] == stamp && stats)
		stats->duplicate_samples++;
	if (count > 0) {
		// A sample farther from the one before than the body could have
		// moved between their stamps (placed by the server, sent through a
		// level's teleport) puts the whole history at the new place: the
		// curve through the jump swung the body metres on past where it
		// landed before it turned back. The body snaps there (the rule
		// below) and plays on from it.
		const Vector3 &last = positions[count - 1];
		const float span = std::max(0, multi_stamp_diff(stamp, stamps[count - 1])) * 0.001f;
		const float speed = std::max(vel.length(), velocities[count - 1].length());
		// The allowed distance grows with speed and time: at speed 10 over 100 ms it is 2.5 + 10 *
		// 0.1 * 1.5 = 4.0. A stamp that runs backwards gives span 0, leaving only the fixed 2.5.
		if (vec_dist(last, pos) > NET_HISTORY_SNAP_DISTANCE + speed * span * 1.5f)
			for (int i = 0; i < count; i++) {
				// Angles and stamps stay as they were, so turning is still interpolated across the
				// jump.
				positions[i] = pos;
				velocities[i] = vel;
			}
	}
	// Every per-sample array has to shift together, since one index addresses them all. The ranges
	// overlap, hence memmove. The new sample then goes into the last slot.
	if (count >= NET_HISTORY_SAMPLES) {
		const int n = NET_HISTORY_SAMPLES - 1;
		memmove(positions, positions + 1, sizeof(Vector3) * n);
		memmove(body_angles, body_angles + 1, sizeof(Vector3) * n);
		memmove(aim_angles, aim_angles + 1, sizeof(Vector3) * n);
		memmove(velocities, velocities + 1, sizeof(Vector3) * n);
		memmove(control_inputs, control_inputs + 1, sizeof(Vector3) * n);
		memmove(scalars, scalars + 1, sizeof(float) * n);
		memmove(stamps, stamps + 1, sizeof(uint16_t) * n);
		memmove(arrival_intervals, arrival_intervals + 1, sizeof(int32_t) * n);
		count = n;
	}
	positions[count] = pos;
	body_angles[count] = body;
	aim_angles[count] = aim;
	velocities[count] = vel;
	control_inputs[count] = control;
	scalars[count] = scalar;
	stamps[count] = stamp;
	arrival_intervals[count] = interval;
	count++;
	double sum = 0.0;
	for (int i = 0; i < count; i++)
		sum += arrival_intervals[i];
	average_interval = (float)(sum / count);
	if (count < 2)
		return;

	const float delay = NET_HISTORY_DELAY_INTERVALS * average_interval;
	// Restarts the clock when it has not run yet or lies further behind than the wanted delay.
	// With a mean interval of 50 ms the delay is 110 ms, so a sample stamped 5000 sets the clock
	// to 4890.
	if ((float)multi_stamp_diff(stamp, playback_clock) > delay || (flags & NET_HISTORY_CLOCK_STOPPED)) {
		// The cast carries the clock back across the wrap: stamp 50 with a delay of 110 gives
		// 65476.
		playback_clock = (uint16_t)(stamp - (int)delay);
		flags &= ~NET_HISTORY_CLOCK_STOPPED;
		// The clock has jumped, so the body is placed at the new point instead of being moved
		// through the gap.
		flags |= NET_HISTORY_SNAP;
		if (stats)
			stats->history_resyncs++;
	}
	if (entity && vec_dist(entity->pos, pos) >= NET_HISTORY_SNAP_DISTANCE)
		flags |= NET_HISTORY_SNAP;

	// The curve runs through the samples and one point beyond the newest,
	// where the entity's own physics would carry it in one mean interval.
	Vector3 points[NET_HISTORY_SAMPLES + 1];
	memcpy(points, positions, sizeof(Vector3) * (size_t)count);
	const float dt = average_interval * 0.001f;
	// Straight-line guess, kept when there is no entity, when it has no info, or when the physics
	// step yields a position that is not finite.
	Vector3 predicted = pos + vel * dt;
	if (entity && entity->info) {
		SavedPhysics saved;
		// The prediction runs on the live entity, so everything it disturbs is saved here and put
		// back by restore_physics below.
		save_physics(entity, &saved);
		PhysicsInfo &p = entity->physics;
		p.pos = pos;
		// A sent velocity can reach 127; the step's own speed check would
		// take anything above its limit for a crash and hurt the entity.
		const float speed = vel.length();
		p.vel = speed > OBJ_MAX_ENTITY_SPEED ? vel * (OBJ_MAX_ENTITY_SPEED / speed) : vel;
		// This flag marks an entity whose pose comes from its history; it is off for the step so
		// that velocity and input move the entity. The restore brings it back.
		p.flags &= ~NET_HISTORY_PHYSICS_FLAG;
		p.time_left = dt;
		entity->ai.move_input = control;
		physics_step_entity(entity);
		if (std::isfinite(p.next_pos.x) && std::isfinite(p.next_pos.y) && std::isfinite(p.next_pos.z))
			predicted = p.next_pos;
		restore_physics(entity, saved);
	}
	points[count] = predicted;
	// Point i of the curve is sample i, so the curve parameter is a sample index plus a fraction.
	// The predicted point sits at index count, and multi_history_position reads no further than
	// count - 1.
	position_curve.set_points(count + 1, points);
}

void NetHistory::advance_clock(Entity *entity)
{
	if (flags & NET_HISTORY_CLOCK_STOPPED)
		return;
	const int64_t now = timer_get_us();
	int64_t step = 0;
	// Part milliseconds round up: 16100 us counts as 17 ms. The clock may therefore gain slightly
	// on real time, and the check against the newest stamp below holds it.
	if (last_clock_update >= 0 && now > last_clock_update)
		step = (now - last_clock_update + 999) / 1000;
	last_clock_update = now;
	step = std::min<int64_t>(step, MAX_CLOCK_STEP_MS);
	const uint16_t newest = newest_stamp();
	if (multi_stamp_diff(newest, playback_clock) >= 0)
		playback_clock = (uint16_t)(playback_clock + step);
	// Playback has used up the samples; the clock waits at the newest one until another arrives.
	if (multi_stamp_diff(newest, playback_clock) < 0) {
		playback_clock = newest;
		if (NetStats *stats = stats_of(entity))
			stats->history_overruns++;
	}
}

// For stamps 1000, 1050 and 1100, t = 1075 gives index 1, fraction 0.5 and parameter 1.5. A stamp
// past the newest gives the last index with fraction 0, so playback holds there.
bool NetHistory::find_segment(uint16_t t, int *index, float *fraction, float *parameter) const
{
	if (count <= 0 || multi_stamp_diff(t, stamps[0]) < 0)
		return false;
	int i = 0;
	const int last = count - 1;
	while (i != last) {
		if (multi_stamp_diff(t, stamps[i]) >= 0 && multi_stamp_diff(t, stamps[i + 1]) <= 0)
			break;
		i++;
	}
	float f = 0.0f;
	if (i != last) {
		const int span = multi_stamp_diff(stamps[i + 1], stamps[i]);
		// Two samples with the same stamp have span 0; the fraction is then 0 instead of a
		// division by zero.
		f = span != 0 ? (float)multi_stamp_diff(t, stamps[i]) / (float)span : 0.0f;
	}
	*index = i;
	*fraction = f;
	*parameter = (float)i + f;
	return true;
}

void multi_history_position(Entity *e, uint16_t t, Vector3 *pos, Vector3 *vel)
{
	const NetHistory *h = e ? e->net_history : nullptr;
	// One sample makes no segment, so the entity's present position is given, with no velocity. A
	// stamp before the oldest sample, below, gives the present position and the physics velocity.
	if (!h || h->count < 2) {
		*pos = e ? e->pos : Vector3{0, 0, 0};
		*vel = {0, 0, 0};
		return;
	}
	int i;
	float f, s;
	if (!h->find_segment(t, &i, &f, &s)) {
		*pos = e->pos;
		*vel = e->physics.vel;
		return;
	}
	if (s >= 0.0f && s <= (float)(h->count - 1)) {
		h->position_curve.evaluate(pos, s);
		*vel = i + 1 < h->count ? h->velocities[i] + (h->velocities[i + 1] - h->velocities[i]) * f
					: h->velocities[i];
		// Samples far apart (a hostile or broken sender's) can overflow the
		// curve; the nearer sample stands in rather than an infinite position.
		if (!std::isfinite(pos->x) || !std::isfinite(pos->y) || !std::isfinite(pos->z))
			*pos = h->positions[i + 1 < h->count && f >= 0.5f ? i + 1 : i];
		return;
	}
	*pos = h->positions[h->count - 1];
	*vel = h->velocities[h->count - 1];
}

void multi_history_orientation(Entity *e, uint16_t t, Matrix3 *orient, Vector3 *body, Vector3 *aim)
{
	const NetHistory *h = e ? e->net_history : nullptr;
	// The entity's present angles are the answer whenever the history has no segment for the
	// stamp.
	Vector3 b = e ? e->wanted_angles : Vector3{0, 0, 0};
	Vector3 a = e ? e->eye_angles : Vector3{0, 0, 0};
	int i;
	float f, s;
	if (h && h->count >= 2 && h->find_segment(t, &i, &f, &s)) {
		if (i + 1 < h->count) {
			b = lerp_angles(h->body_angles[i], h->body_angles[i + 1], f);
			a = lerp_angles(h->aim_angles[i], h->aim_angles[i + 1], f);
		} else {
			b = h->body_angles[i];
			a = h->aim_angles[i];
		}
	}
	*body = b;
	*aim = a;
	// The angles go in as x, z, y, as in the other set_from_angles calls here; a changed order
	// would swap two of the rotations.
	orient->set_from_angles(b.x, b.z, b.y);
}

float multi_history_scalar(Entity *e, uint16_t t)
{
	const NetHistory *h = e ? e->net_history : nullptr;
	int i;
	float f, s;
	// Without a segment the result is 0, not the nearest sample's value.
	if (!h || h->count < 2 || !h->find_segment(t, &i, &f, &s))
		return 0.0f;
	return i + 1 < h->count ? h->scalars[i] + (h->scalars[i + 1] - h->scalars[i]) * f : h->scalars[i];
}

// A history with fewer than two samples leaves the entity as it is.
void multi_history_apply_orient(Entity *e)
{
	if (!e || !e->net_history || e->net_history->count < 2)
		return;
	Matrix3 m;
	Vector3 body, aim;
	multi_history_orientation(e, e->net_history->playback_clock, &m, &body, &aim);
	e->wanted_angles = body;
	e->eye_angles = aim;
	e->physics.orient = m;
	e->physics.next_orient = m;
	e->orient = m;
	// Spin, turn and move inputs are cleared so that nothing left over turns or pushes the body on
	// top of the sampled pose.
	e->physics.rot_vel = {0, 0, 0};
	e->physics.ang_momentum = {0, 0, 0};
	e->ai.move_input = {0, 0, 0};
	e->ai.rot_input = {0, 0, 0};
	e->ai.pending_turn_x = e->ai.pending_turn_y = 0.0f;
	e->angle_change = {0, 0, 0};
	e->eye_change = {0, 0, 0};
}

void multi_history_apply_position(Entity *e)
{
	if (!e || !e->net_history || e->net_history->count < 2)
		return;
	Vector3 pos, vel;
	multi_history_position(e, e->net_history->playback_clock, &pos, &vel);
	e->physics.vel = vel;
	e->physics.next_pos = pos;
	e->physics.time_left = 0.0f;
	// Normally only next_pos is set and the body moves there from its present pos. After a snap
	// pos is set too, so there is no path between the two places.
	if (e->net_history->flags & NET_HISTORY_SNAP)
		e->physics.pos = pos;
}

void multi_interpolate_all()
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if ((e->physics.flags & NET_HISTORY_PHYSICS_FLAG) && e->net_history)
			e->net_history->advance_clock(e);
	// (Movers are never given a history.)
}

// Moves no clock: it drops the snap requests. It must run after multi_history_apply_position has
// seen them, or a body would be moved through a jump instead of placed.
void multi_history_advance_all()
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if ((e->physics.flags & NET_HISTORY_PHYSICS_FLAG) && e->net_history)
			e->net_history->flags &= ~NET_HISTORY_SNAP;
}

// ---- the rewound hit test ----

void multi_rewind_set_limit(int ms)
{
	rewind_limit_ms = ms;
}

int multi_rewind_count()
{
	return rewind_records;
}

bool multi_rewind_record(int i, int *handle, Vector3 *pos)
{
	if (i < 0 || i >= rewind_records)
		return false;
	if (handle)
		*handle = rewinds[i].handle;
	if (pos)
		*pos = rewinds[i].pos;
	return true;
}

void multi_rewind_reset()
{
	gameplay_trace("multi_rewind_reset");
	// Only the count is cleared; the limit stays as last set. Without this call a shot would also
	// move the targets of the one before.
	rewind_records = 0;
}

// Only records the pose; the entity is not moved until multi_rewind_hit_test. Record an entity
// once per shot: a second record would save the already rewound pose, and being restored last it
// would leave the entity there.
void multi_rewind_entity(Entity *entity, uint16_t stamp)
{
	char detail[32];
	snprintf(detail, sizeof detail, "%d %u", entity ? entity->handle : -1, unsigned(stamp));
	gameplay_trace("multi_rewind_entity", detail);
	if (!entity || rewind_records >= MAX_REWINDS)
		return;
	const NetHistory *h = entity->net_history;
	if (h && h->count > 0 && rewind_limit_ms > 0) {
		const uint16_t newest = h->newest_stamp();
		// With newest stamp 10000 and limit 300, a shot stamped 9500 is 500 ms back and is raised
		// to 9700.
		if (multi_stamp_diff(newest, stamp) > rewind_limit_ms)
			stamp = (uint16_t)(newest - rewind_limit_ms);
	}
	RewindRecord &r = rewinds[rewind_records++];
	r.handle = entity->handle;
	Vector3 vel, body, aim;
	multi_history_position(entity, stamp, &r.pos, &vel);
	multi_history_orientation(entity, stamp, &r.orient, &body, &aim);
}

namespace {

bool weapon_is_one_of(int w, std::initializer_list<int> types)
{
	for (int t : types)
		if (t >= 0 && w == t)
			return true;
	// A negative type was skipped above, so a weapon type that is not set cannot match a
	// projectile whose index is also negative.
	return false;
}

// Deals one rewound hit; true when the projectile went through the object.
bool apply_rewound_hit(Object *obj, Weapon *proj, const Vector3 &point)
{
	const int w = proj->info_index;
	float damage = weapon_obj_damage(proj, false);
	int sphere = 0;
	Entity *target = obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
	if (target)
		damage *= entity_hit_damage_factor(target, proj, &point, &sphere);
	const Vector3 pos = proj->pos, ppos = proj->physics.pos, pnext = proj->physics.next_pos;
	// A copy, so whatever piercing takes from it does not lower the damage dealt to this object.
	float pierce_damage = damage;
	bool stopped = false;
	const bool pierced = weapon_pierce_object(proj, point, obj, &pierce_damage, &stopped);
	// The projectile goes back to where it was before the pierce call, so the next trace starts
	// from the same point, with this object passed along as the last hit.
	proj->pos = pos;
	proj->physics.pos = ppos;
	proj->physics.next_pos = pnext;
	const int damage_type = proj->info ? proj->info->damage_type : -1;
	obj_apply_damage(obj->handle, damage, proj->parent_handle, w, damage_type, &point, -1, false);
	// Tested after the damage, so a target that this hit kills gets no hit reaction.
	if (target && !entity_is_dying(target)) {
		const Vector3 fwd = proj->orient.fvec;
		const Object *owner = obj_from_handle(proj->parent_handle);
		// A shotgun counts as heavy only when its owner still exists and stands within 10 units of
		// the target.
		const bool heavy = weapon_is_one_of(w, {rocket_launcher_weapon_type, shoulder_cannon_weapon_type,
							apc_rocket_weapon_type, fighter_rocket_weapon_type,
							heap_weapon_type, rail_gun_weapon_type}) ||
				   (w == shotgun_weapon_type && w >= 0 && owner &&
				    vec_dist(owner->pos, target->pos) < 10.0f);
		Vector3 local = point;
		// In the target's own frame the signs of z and x tell which side was hit, whichever way
		// the target faces.
		vec_world_to_local(&local, target->pos, target->orient);
		if (heavy) {
			entity_set_hit_reaction(target, fwd.dot(target->orient.fvec) >= 0.0f ? 6 : 7, -1);
		} else if (sphere == 2) {
			entity_set_hit_reaction(target, local.z > 0.0f ? 9 : 8, -1);
			if (entity_wears_helmet(target))
				entity_knock_off_helmet(target, proj);
		} else if (sphere == 1) {
			if (local.z > 0.0f)
				entity_set_hit_reaction(target, 12, 24);
			else
				entity_set_hit_reaction(target, 11, 25);
		} else {
			if (local.x > 0.0f)
				entity_set_hit_reaction(target, 15, 27);
			else
				entity_set_hit_reaction(target, 14, 26);
		}
	}
	if (target) {
		if (Player *p = player_from_entity_handle(target->handle)) {
			const int bits = player_damage_direction(p, proj->orient.fvec);
			p->damage_direction_flags = (uint32_t)bits;
			if (p == player_local)
				player_add_damage_direction(p, bits);
		}
	}
	return pierced && !stopped;
}

} // namespace

// True only when an object stopped the projectile, and only then is stopped_at written. A miss or
// a stop in the level returns false, even if objects were pierced and damaged on the way.
bool multi_rewind_hit_test(Entity *shooter, Weapon *projectile, Vector3 *stopped_at)
{
	gameplay_trace("multi_rewind_hit_test");
	if (!projectile)
		return false;
	// All targets are moved before the first trace, so a shot that passes through several meets
	// them all at their recorded poses.
	for (int i = 0; i < rewind_records; i++) {
		RewindRecord &r = rewinds[i];
		Object *o = obj_from_handle(r.handle);
		if (!o)
			continue;
		save_physics(o, &r.saved);
		o->physics.pos = r.pos;
		o->physics.orient = r.orient;
		const Vector3 rad = {o->radius, o->radius, o->radius};
		// The box has to follow the rewound position; the old one would still surround the present
		// place.
		o->physics.box_min = r.pos - rad;
		o->physics.box_max = r.pos + rad;
	}
	const WeaponInfo *info = projectile->info;
	const float radius = info ? info->collision_radius : 0.0f;
	const bool precise = info && (info->flags2 & WEAPON_FLAG2_MULTI_MESH_COLLIDE);
	const float box_scale = info ? info->multi_bbox_factor : 1.0f;
	Object *last_hit = nullptr;
	int level_hits = 0;
	bool stopped_in_object = false;
	for (int step = 0; step < MAX_SHOT_STEPS; step++) {
		// Read again on each pass, so that any change piercing a level face makes to the
		// projectile is followed.
		const Vector3 start = projectile->pos;
		Vector3 end = start + projectile->orient.fvec * SHOT_REACH;
		CollideShotResult hit;
		if (!collide_shot(start, &end, shooter, last_hit, &hit, radius, precise, box_scale))
			break;
		if (hit.handle != -1) {
			Object *obj = obj_from_handle(hit.handle);
			if (!obj)
				break;
			if (!apply_rewound_hit(obj, projectile, hit.point)) {
				stopped_in_object = true;
				if (stopped_at)
					*stopped_at = hit.point;
				break;
			}
			last_hit = obj;
			continue;
		}
		// Neither an object nor a level face was hit, so nothing is left to pierce.
		if (!hit.face)
			break;
		level_hits++;
		bool stopped = false, ricocheted = false;
		CollideHit exit;
		const bool through = weapon_pierce_level(projectile, hit.point, &stopped, &ricocheted, &exit);
		if (!through || stopped || level_hits >= MAX_LEVEL_HITS)
			break;
	}
	// The loop above leaves only by break, so this always runs; a return in there would strand the
	// targets in the past. Handles are looked up again because the damage may have removed an
	// object.
	for (int i = 0; i < rewind_records; i++)
		if (Object *o = obj_from_handle(rewinds[i].handle))
			restore_physics(o, rewinds[i].saved);
	return stopped_in_object;
}

// Uses the newest sample, not the playback clock, and writes the entity's own pose instead of its
// physics.
void multi_entity_apply_history_pose(Entity *e)
{
	gameplay_trace("multi_entity_apply_history_pose");
	const NetHistory *h = e ? e->net_history : nullptr;
	if (!h || h->count <= 0)
		return;
	const uint16_t t = h->newest_stamp();
	Vector3 vel, body, aim;
	Matrix3 m;
	multi_history_position(e, t, &e->pos, &vel);
	// With a single sample multi_history_position returns the present place, so the sample is
	// taken directly; the angles below are treated the same way.
	if (h->count < 2)
		e->pos = h->positions[0];
	multi_history_orientation(e, t, &m, &body, &aim);
	if (h->count < 2) {
		body = h->body_angles[0];
		aim = h->aim_angles[0];
		m.set_from_angles(body.x, body.z, body.y);
	}
	e->orient = m;
	// Aim angles are relative to the body, so the sum gives the view direction.
	Vector3 eye = body + aim;
	e->eye_orient.set_from_angles(eye.x, eye.z, eye.y);
	// Comes last so that it sees the new position and both orientations.
	entity_update_eye_position(e);
}
