// Entities in the physics step. They share the rigid bodies' record but follow
// what they want: their turn and move approach the wished rates through
// exponential curves, their move mode picks the integrator, and after the
// move they answer their contact, find their ground and take falls.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "g_solid/lightmap.h"
#include "ksdk/os/timer.h"

namespace {

// A multiplayer entity whose pose comes from the network history.
constexpr uint32_t PF_MULTI_REMOTE = 0x00008000u;
// Share of the walking acceleration a falling entity keeps.
constexpr float AIR_CONTROL = 0.5f;
// Past this many radians a heading has lost its precision.
constexpr float HEADING_RESET = 6283.1855f;
constexpr float TWO_PI = 6.2831855f;
constexpr float HALF_PI = 1.5707964f;
// A push region with this flag spares falls of their damage.
// Material of flesh: landing on a body hurts half as much.
constexpr int MATERIAL_FLESH = 3;

// The factor by which a value closes its gap in dt when 95% of it closes in t.
float approach(float dt, float t)
{
	return t > 0.0f ? 1.0f - std::pow(0.05f, dt / t) : 1.0f;
}

Vector3 capped(const Vector3 &v, float len)
{
	const float l = v.length();
	return l > len && l > 0.0f ? v * (len / l) : v;
}

float clampf(float v, float lo, float hi)
{
	return v < lo ? lo : (v > hi ? hi : v);
}

int mode_kind(const Entity *e)
{
	return e->movemode ? e->movemode->kind : MM_NONE;
}

bool drives_local(const Entity *e)
{
	if (obj_is_local_player_or_vehicle(e))
		return true;
	return multi_is_active() && obj_is_player_or_vehicle(e);
}

bool ground_vehicle(const Entity *e)
{
	return entity_is_apc(e) || entity_is_jeep(e) || entity_is_driller(e);
}

void box_of_step(PhysicsInfo &p)
{
	const Vector3 r = {p.radius, p.radius, p.radius};
	p.box_min = {std::min(p.pos.x, p.next_pos.x), std::min(p.pos.y, p.next_pos.y), std::min(p.pos.z, p.next_pos.z)};
	p.box_max = {std::max(p.pos.x, p.next_pos.x), std::max(p.pos.y, p.next_pos.y), std::max(p.pos.z, p.next_pos.z)};
	p.box_min -= r;
	p.box_max += r;
}

// The eye matrix of body angles plus eye angles.
void eye_from_angles(Entity *e)
{
	Vector3 eye;
	physics_add_angles(&eye, e->wanted_angles, e->eye_angles, false);
	physics_matrix_from_angles(&e->eye_orient, eye);
}

void step_direct(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	Vector3 turn = e->ai.rot_input * (c.rot_acceleration * dt);
	turn.x += e->ai.pending_turn_x;
	turn.y += e->ai.pending_turn_y;
	e->ai.pending_turn_x = e->ai.pending_turn_y = 0.0f;
	e->ai.rot_input = {0, 0, 0};
	p.rot_vel = dt > 0.0f ? Vector3{turn.x / dt, turn.y / dt, 0.0f} : Vector3{0, 0, 0};
	float heading = e->wanted_angles.y + turn.y;
	if (heading > HEADING_RESET || heading < -HEADING_RESET)
		heading = 0.0f;
	heading = std::remainder(heading, TWO_PI);
	e->wanted_angles = {0.0f, heading, 0.0f};
	e->eye_angles = {clampf(e->eye_angles.x + turn.x, -HALF_PI, HALF_PI), 0.0f, 0.0f};
	physics_matrix_from_angles(&p.orient, e->wanted_angles);
	p.next_orient = p.orient;
	e->orient = p.orient;
	eye_from_angles(e);
	p.torque = {0, 0, 0};
	// The turn is taken: the steps that accept the move add none of it again.
	e->angle_change = e->eye_change = {0, 0, 0};
}

void step_free(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	Vector3 turn = e->ai.rot_input * (e->info->rot_acceleration * dt);
	turn.x += e->ai.pending_turn_x;
	turn.y += e->ai.pending_turn_y;
	e->ai.pending_turn_x = e->ai.pending_turn_y = 0.0f;
	p.rot_vel = dt > 0.0f ? turn * (1.0f / dt) : Vector3{0, 0, 0};
	const Matrix3 r(turn.x, turn.z, turn.y);
	// Turned about its own axes.
	mat_multiply(p.orient, &p.orient, r);
	p.orient.orthonormalize();
	p.next_orient = p.orient;
	float pitch, bank, heading;
	p.orient.get_angles(&pitch, &bank, &heading);
	e->wanted_angles = {pitch, heading, bank};
}

void step_vehicle_turn(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	const bool local = obj_is_local_player_or_vehicle(e);
	const int mode = ai_get_mode(&e->ai);
	if (local || mode == 3 || mode == 4 || (mode == 2 && e->ai.submode == 1)) {
		float s = e->ai.rot_input.y;
		if (local && entity_is_jeep(e)) {
			// A jeep steers only as fast as its wheels roll.
			const float speed = std::fabs(p.vel.dot(p.orient.fvec));
			if (speed < 0.5f)
				s = 0.0f;
			else if (speed <= 2.0f)
				s *= speed * 0.5f;
		}
		const float yy = p.body_inv_inertia.uvec.y;
		const float target = yy > 0.0f ? s * c.max_rot_vel / yy : 0.0f;
		const float t = c.rot_acceleration > 0.0f ? c.max_rot_vel / c.rot_acceleration : 0.0f;
		const Vector3 up = p.orient.uvec;
		const float now = p.ang_momentum.dot(up);
		p.ang_momentum += up * ((target - now) * approach(dt, t));
		e->eye_change.x = c.rot_acceleration * e->ai.rot_input.x * dt;
	}
	p.ang_momentum += p.torque * dt;
	p.rot_vel = p.ang_momentum.rotated(p.world_inv_inertia);
	p.next_orient = physics_turned(p.orient, p.rot_vel * dt);
}

// The turn of a step of dt at the present turn rate: the body's and the eye's
// share, and the orientation at the step's end.
void turn_for(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const Vector3 turn = p.rot_vel * dt;
	e->angle_change = movemode_body_rotation_axes(e, turn);
	e->eye_change = movemode_eye_rotation_axes(e, turn);
	physics_matrix_from_angles(&p.orient, e->wanted_angles);
	Vector3 next;
	physics_add_angles(&next, e->wanted_angles, e->angle_change, false);
	physics_matrix_from_angles(&p.next_orient, next);
}

void step_turn(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	if (drives_local(e)) {
		const Vector3 target = e->ai.rot_input * c.max_rot_vel;
		const float t = c.rot_acceleration > 0.0f ? c.max_rot_vel / c.rot_acceleration : 0.0f;
		p.rot_vel += (target - p.rot_vel) * approach(dt, t);
	} else {
		p.rot_vel *= 1.0f - 0.9f * dt;
	}
	p.rot_vel += p.torque * (1.0f / p.mass);
	turn_for(e, dt);
}

void step_ground(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	const int kind = mode_kind(e);
	const bool ground_mode = kind == MM_RUN || kind == MM_APC;
	float accel = c.acceleration;
	if (multi_is_active() && ground_mode && game_constants.multi_player_acceleration > 0.0f)
		accel = game_constants.multi_player_acceleration;
	float t = accel > 0.0f ? e->max_speed / accel : 0.0f;
	if (ground_mode && e->land_material >= 0) {
		const float traction = material_get_traction(e->land_material);
		if (traction > 0.0f)
			t /= traction;
	}
	Vector3 wish = movemode_move_to_world(e, e->ai.move_input);
	// The ground the probe found last (a fresh record's normal is straight up).
	const Vector3 &n = p.contact.normal;
	if (ground_mode && n.y != 0.0f) {
		const Vector3 m = wish - n * n.dot(wish);
		const float u = m.y / n.y;
		// Uphill walks slow down with the slope; downhill keeps the pace.
		wish = u >= 0.0f ? m * (1.0f - u * u) : m * (1.0f / n.y);
	}
	wish = capped(wish, 1.0f) * e->max_speed;
	const Vector3 dv = (wish - p.vel) * approach(dt, t) + p.force * (dt / p.mass);
	p.vel += dv;
	p.next_pos = p.pos + (p.vel + e->ride_vel) * dt - dv * (dt * dt * 0.5f);
}

void step_air(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	const Vector3 control =
		capped(movemode_move_to_world(e, e->ai.move_input) * c.acceleration, c.acceleration) * (AIR_CONTROL * dt);
	p.vel.x += control.x;
	p.vel.z += control.z;
	const float cap = (p.flags & PF_LAUNCHED) ? e->fall_max_speed : c.max_vel;
	const float horizontal = std::sqrt(p.vel.x * p.vel.x + p.vel.z * p.vel.z);
	if (horizontal > cap && horizontal > 0.0f) {
		p.vel.x *= cap / horizontal;
		p.vel.z *= cap / horizontal;
	}
	Vector3 a = p.force * (1.0f / p.mass);
	a.y -= physics_get_gravity();
	p.vel += a * dt;
	p.next_pos = p.pos + (p.vel + e->ride_vel) * dt - a * (dt * dt * 0.5f);
}

// A vehicle's drive, gravity and drag act once a frame, as its springs do.
// A later step of the frame (after a contact) goes on with the velocity the
// contact left and the acceleration already taken: integrating the frame's
// thrust and gravity again at every step, while the springs pushed only once,
// sank a jeep that pressed against a wall onto its collision spheres, where
// the wall and the floor met at its front sphere pitched it up the wall.
void step_vehicle_drive(Entity *e, float dt, bool integrated)
{
	PhysicsInfo &p = e->physics;
	if (integrated) {
		p.next_pos = p.pos + (p.vel + e->ride_vel) * dt - p.accel * (dt * dt * 0.5f);
		return;
	}
	const EntityClass &c = *e->info;
	const bool on_ground = e->land_material != -1;
	const float traction = on_ground ? material_get_traction(e->land_material) : 1.0f;
	Vector3 thrust = {0, 0, 0};
	if (on_ground) {
		// Wheels grip: the sideways slide dies away.
		const Vector3 right = p.orient.rvec;
		p.vel -= right * (p.vel.dot(right) * traction * dt * 0.5f);
		const Vector3 up = p.orient.uvec;
		if (up.y > 0.85f) {
			thrust = Vector3{0, 0, e->ai.move_input.z}.unrotated(p.orient) * (up.y * c.acceleration * traction);
			// Against the thrust it brakes, down to a stop and never past
			// it: the brake grows with the speed against the thrust, and
			// unbounded, S held at 9.7 m/s forward sent the jeep back at
			// 18.8 m/s in one frame (out of a hollow, over onto its roof).
			const float along = p.vel.dot(thrust);
			if (along <= 0.0f)
				p.vel *= std::fmax(0.0f, 1.0f - (2.0f - along) * dt);
		} else {
			p.vel *= 1.0f - 3.0f * dt;
		}
	}
	if (e->flags & OF_IN_LIQUID)
		thrust -= p.vel * (2.0f * p.drag / p.mass);
	else if (on_ground)
		thrust -= p.vel * (p.drag / p.mass);
	thrust.y -= physics_get_gravity();
	thrust += p.force * (1.0f / p.mass);
	p.vel += thrust * dt;
	p.accel = thrust;
	p.next_pos = p.pos + (p.vel + e->ride_vel) * dt - thrust * (dt * dt * 0.5f);
}

// How far a body climbing out of a hollow looks back from the face it climbs
// for room to rise.
constexpr float CLIMB_PULLS[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f};

// The body swept from `from` by `move`, sliding on along the surfaces it
// meets (three at most): where it gets, the contact gap short of them.
Vector3 slide_sweep(const PhysicsInfo &p, const Vector3 &from, Vector3 move)
{
	Vector3 at = from;
	for (int k = 0; k < 3; k++) {
		const float length = move.length();
		if (length < 1e-4f)
			break;
		CollideHit hit;
		hit.fraction = 1.0f;
		if (!collide_spheres(at, at + move, &p, &hit)) {
			at += move;
			break;
		}
		const float f = std::fmax(0.0f, (length * hit.fraction - PHYSICS_CONTACT_GAP) / length);
		at += move * f;
		move *= 1.0f - f;
		const float into = move.dot(hit.normal);
		if (into < 0.0f)
			move -= hit.normal * into;
	}
	return at;
}

// Whether a climb under way goes on: the body still walks into the face it
// climbs, still walks or falls, and stands where its climb began (a body put
// elsewhere drops it).
bool climb_goes_on(Entity *e)
{
	const PhysicsInfo &p = e->physics;
	Vector3 wish = movemode_move_to_world(e, e->ai.move_input);
	wish.y = 0.0f;
	Vector3 off = e->climb_back - p.pos;
	off.y = 0.0f;
	e->climbing = (entity_is_run_or_climb(e) || entity_is_falling(e)) && wish.length() >= 0.1f &&
		      wish.dot(e->climb_face) < 0.0f && off.length() < CLIMB_PULLS[std::size(CLIMB_PULLS) - 1] + 0.25f &&
		      p.pos.y < e->climb_top;
	return e->climbing;
}

// A walking step of a climb under way: back from the face to where the climb
// rises, then up. A step straight for the top from under a lip ran into the
// lip. False when the body could not move.
bool climb_on(Entity *e, float dt)
{
	PhysicsInfo &p = e->physics;
	float step = e->max_speed * dt;
	Vector3 at = p.pos;
	Vector3 off = e->climb_back - at;
	off.y = 0.0f;
	const float back = off.length();
	if (back > 0.01f) {
		const Vector3 to = slide_sweep(p, at, off * (std::fmin(step, back) / back));
		step -= (to - at).length();
		at = to;
	}
	if (step > 0.0f && at.y < e->climb_top)
		at = slide_sweep(p, at, Vector3{0.0f, std::fmin(step, e->climb_top - at.y), 0.0f});
	if ((at - p.pos).length_squared() < 1e-8f) {
		e->climbing = false;
		return false;
	}
	p.pos = at;
	p.next_pos = at;
	p.vel = {0, 0, 0};
	e->climbed = true;
	if (at.y >= e->climb_top - 1e-3f)
		e->climbing = false; // up: the walk takes it on over the edge
	return true;
}

// A body walking into a level face too steep to stand on in a hollow a carve
// opened (a crater's wall, its rim seen from below) climbs it when there is
// room above it and, within a body's width ahead, floor to stand on no higher
// than the hollow is deep: it rises at its walking speed until it stands level
// with that floor, and its walk takes it on over the edge. Under a lip that
// hangs over it, it first steps back (sliding along the ground it stands on)
// to where there is room to rise: straight back from the face, or, in a
// pocket where craters dug over one another overhang it on more sides, back
// the way it came. The climb goes on from frame
// to frame while the walk still leads into the face, so the steps back are
// not undone by the walk of the next frame. A body in a crater could
// otherwise never leave it: the walls are steeper than any ground and meet
// the floor at a sharp rim. Elsewhere walls stop a walker as before.
bool climb_steep_face(Entity *e, float dt, const Vector3 &normal)
{
	PhysicsInfo &p = e->physics;
	if (!entity_is_run_or_climb(e) && !entity_is_falling(e))
		return false;
	if (normal.y >= 0.5f)
		return false;
	Vector3 wish = movemode_move_to_world(e, e->ai.move_input);
	wish.y = 0.0f;
	Vector3 face = normal;
	face.y = 0.0f;
	if (wish.length() < 0.1f || wish.dot(face) >= 0.0f)
		return false;
	wish = wish.normalized_safe();
	const float width = physics_largest_sphere(p);
	const float hollow = delvex_hollow_size_at(p.pos, width);
	if (hollow <= 0.0f)
		return false;
	const float climb = hollow + width;
	const float step = e->max_speed * dt;
	face = face.normalized_safe();
	// Straight up, or up from a way back: straight back from the face, or,
	// in a pocket under overhanging faces, back the way the body came.
	const Vector3 away[2] = {face, wish * -1.0f};
	const int ways = face.dot(away[1]) < 0.95f ? 2 : 1;
	for (int way = 0; way < ways; way++) {
		for (float pull : CLIMB_PULLS) {
			if (pull == 0.0f && way > 0)
				continue;
			const Vector3 back = pull > 0.0f ? slide_sweep(p, p.pos, away[way] * pull) : p.pos;
			const float went = std::hypot(back.x - p.pos.x, back.z - p.pos.z);
			if (pull > 0.0f && went <= PHYSICS_CONTACT_GAP)
				break;
			// Room above.
			CollideHit hit;
			hit.fraction = 1.0f;
			collide_spheres(back, back + Vector3{0.0f, climb, 0.0f}, &p, &hit);
			const float rise = climb * hit.fraction - PHYSICS_CONTACT_GAP;
			if (rise <= PHYSICS_CONTACT_GAP)
				continue;
			// Room ahead at that height, past the face by a body's width and a step.
			const Vector3 raised = back + Vector3{0.0f, rise, 0.0f};
			const Vector3 ahead = raised + wish * (went + width + step);
			hit.fraction = 1.0f;
			if (collide_spheres(raised, ahead, &p, &hit))
				continue;
			// Floor to stand on there, higher than where the body is.
			hit.fraction = 1.0f;
			const Vector3 low = ahead - Vector3{0.0f, rise + PHYSICS_CONTACT_GAP, 0.0f};
			if (!collide_spheres(ahead, low, &p, &hit) || hit.normal.y < 0.5f || hit.mover_handle != -1)
				continue;
			const float floor_y = ahead.y + (low.y - ahead.y) * hit.fraction + PHYSICS_CONTACT_GAP;
			if (floor_y <= p.pos.y + PHYSICS_CONTACT_GAP)
				continue;
			e->climbing = true;
			e->climb_face = face;
			e->climb_back = back;
			e->climb_top = floor_y;
			if (climb_on(e, dt))
				return true;
		}
	}
	e->climbing = false;
	return false;
}

// After contacts with the level, the body's motion keeps off the surfaces met: what the walk, the air control or gravity
// would add into them is taken out, and the body goes on along them (along the
// crease where two meet). Without this a body that brushes a wall at a slant,
// stands in a corner or rests on a face too steep to stand on is driven back
// into it at every step, each step meets the surface at once and stops the
// contact gap short of it along its path: it stands there, neither sliding
// along nor falling.
void keep_off(const Entity *e, Vector3 *v)
{
	for (int pass = 0; pass < 2; pass++)
		for (int i = 0; i < e->touched_count; i++) {
			const Vector3 &n = e->touched[i];
			const float into = v->dot(n);
			if (into < 0.0f)
				*v -= n * into;
		}
	for (int i = 0; i < e->touched_count; i++)
		if (v->dot(e->touched[i]) < -1e-4f * v->length()) {
			// Faces that close in on each other: it goes nowhere into them.
			*v = {0, 0, 0};
			return;
		}
}

// A vehicle's motion kept off the surfaces it met: the motion nearest to it
// that moves into none of them (its slide along one, along the crease where
// two meet, or none at all). Taken as the nearest, it does not depend on the
// order they were met in and never adds speed: clipped against one normal and
// then another, a push into a steep face was turned into a rise up it that a
// level normal after it then left, and the vehicle crept up the face.
void keep_off_nearest(const Entity *e, Vector3 *v)
{
	const int n = e->touched_count;
	const Vector3 *normals = e->touched;
	const float slack = -1e-4f * v->length();
	auto clear = [&](const Vector3 &u) {
		for (int i = 0; i < n; i++)
			if (u.dot(normals[i]) < slack)
				return false;
		return true;
	};
	if (clear(*v))
		return;
	// Each slide is the motion's projection onto a plane or a line, so the
	// one that keeps off all of them and is longest is the nearest.
	Vector3 best = {0, 0, 0};
	float best_len = 0.0f;
	auto consider = [&](const Vector3 &u) {
		const float len = u.length_squared();
		if (len > best_len && clear(u)) {
			best = u;
			best_len = len;
		}
	};
	for (int i = 0; i < n; i++) {
		const float into = v->dot(normals[i]);
		if (into < 0.0f)
			consider(*v - normals[i] * into);
	}
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++) {
			const Vector3 crease = normals[i].cross(normals[j]);
			if (crease.length_squared() < 1e-6f)
				continue;
			const Vector3 along = crease.normalized_safe();
			consider(along * v->dot(along));
		}
	*v = best;
}

// A vehicle resting on a face it could stand on (the floor under a sphere
// that touched it) is held there as the face's push at the point met would
// hold it: what closes into the face there is taken out, spin included.
// Taken out of its speed alone, gravity into the floor was gone but the
// floor's push had no lever: a jeep backed over a hollow's rim onto one back
// sphere with its nose in the air stayed reared up (35 degrees), gliding on,
// for as long as it touched. A steeper face keeps the vehicle off it by its
// speed alone: its push along the face's normal would lift the vehicle up a
// side its springs cannot climb.
void hold_on_floors_met(Entity *e)
{
	PhysicsInfo &p = e->physics;
	for (int i = 0; i < e->touched_count; i++) {
		const Vector3 &n = e->touched[i];
		if (n.y < 0.5f)
			continue;
		const Vector3 r = e->touched_point[i] - p.pos;
		const float closing = physics_point_velocity(&p, r).dot(n);
		if (closing < 0.0f)
			physics_stop_closing(&p, r, n, closing);
	}
}

void keep_off_touched_level(Entity *e)
{
	PhysicsInfo &p = e->physics;
	if (e->touched_count == 0)
		return;
	keep_off(e, &p.vel);
	Vector3 ahead = p.next_pos - p.pos;
	const bool moving = ahead.length_squared() > 0.0f;
	keep_off(e, &ahead);
	p.next_pos = p.pos + ahead;
	// Held where faces close in on it, a walker in a hollow climbs the
	// steep one it walks into.
	if (moving && ahead.length_squared() == 0.0f)
		for (int i = 0; i < e->touched_count; i++)
			if (climb_steep_face(e, p.time_left, e->touched[i]))
				return;
}

void forget_touched(Entity *e, int i)
{
	for (int k = i + 1; k < e->touched_count; k++) {
		e->touched[k - 1] = e->touched[k];
		e->touched_point[k - 1] = e->touched_point[k];
		e->touched_off[k - 1] = e->touched_off[k];
	}
	e->touched_count--;
}

// A body moved off a surface (or put elsewhere) no longer keeps off it.
void forget_left_surfaces(Entity *e)
{
	constexpr float MARGIN = 0.1f;
	for (int i = 0; i < e->touched_count;) {
		if ((e->physics.pos - e->touched_point[i]).dot(e->touched[i]) > e->touched_off[i] + MARGIN)
			forget_touched(e, i);
		else
			i++;
	}
}

// A body standing still (a parked vehicle, a person standing) is kept off as
// a wall is: walked into at a slant, the body goes on along it. Anything
// else that was touched (a moving body, a mover, a crate the body pushes) is
// met afresh at every step.
bool is_standing_body(const CollideHit &c)
{
	const Object *o = c.inv_mass > 0.0f ? obj_from_handle(c.mover_handle) : nullptr;
	return o && o->type == OBJ_TYPE_ENTITY && c.mover_velocity.length_squared() < 0.01f;
}

// A wall of a mover brush that does not move along its normal (a shut door,
// the side of a door sliding past, a lift's side) is kept off as a level
// wall is. Met afresh at every step instead, a falling body that the air
// control drove into it met it within the contact gap at every step of the
// frame and made no move at all, not even down along it, and hung there in
// the air. A brush's floor is left out (a lift that starts down must take
// its rider along), and so is a face that comes on or draws back; a vehicle
// bounces off brushes and keeps off the level only.
bool is_still_brush_wall(const Entity *e, const CollideHit &c)
{
	return !(e->physics.flags & PF_VEHICLE) && c.inv_mass == 0.0f && c.mover_handle != -1 &&
	       std::fabs(c.normal.y) < 0.5f && std::fabs(c.mover_velocity.dot(c.normal)) < 0.01f;
}

// A surface met at a point, kept off along a normal by the later steps.
void note_normal(Entity *e, const Vector3 &normal, const Vector3 &point)
{
	for (int i = 0; i < e->touched_count; i++)
		if (e->touched[i].dot(normal) > 0.999f)
			forget_touched(e, i);
	if (e->touched_count == Entity::MAX_TOUCHED)
		forget_touched(e, 0); // the oldest gives way
	const int i = e->touched_count++;
	e->touched[i] = normal;
	e->touched_point[i] = point;
	e->touched_off[i] = (e->physics.pos - point).dot(normal);
}

// A level surface (or a standing body) the step met, for the later steps.
void note_touched(Entity *e)
{
	const CollideHit &c = e->physics.contact;
	if (c.liquid || c.normal.length_squared() == 0.0f)
		return;
	if ((c.inv_mass > 0.0f || c.mover_handle != -1) && !is_standing_body(c) && !is_still_brush_wall(e, c))
		return;
	// A vehicle keeps off the level only: a body in its way it runs over or
	// pushes.
	if ((e->physics.flags & PF_VEHICLE) && c.inv_mass > 0.0f)
		return;
	Vector3 normal = c.normal;
	if (c.inv_mass == 0.0f && physics_meets_as_wall(e, c)) {
		// A vehicle on its springs keeps off a wall level, as the wall's
		// bounce pushes it: kept off a carved wall's leaning face, it
		// would be sent up it.
		normal.y = 0.0f;
		normal = normal.normalized_safe();
		// A face under the sphere, too steep to stand on and met within
		// the springs' reach (a fresh hollow's side), is kept off along its
		// own normal as well: kept off level only, the sphere's fall into
		// it was left, gravity drove it into the face at every step, and
		// each met it at once and moved nowhere. Both together take out
		// the fall and the drive into the face and leave the slide down
		// and away from it, never up it.
		if (c.normal.y > 0.0f && physics_within_spring_reach(e, c.point))
			note_normal(e, c.normal, c.point);
		if (normal.length_squared() == 0.0f)
			return;
	}
	note_normal(e, normal, c.point);
}

void step_other(Entity *e, float dt, bool integrated)
{
	PhysicsInfo &p = e->physics;
	const EntityClass &c = *e->info;
	Vector3 a = integrated ? Vector3{0, 0, 0}
			       : capped(movemode_move_to_world(e, e->ai.move_input) * c.acceleration, c.acceleration);
	float k;
	if (entity_is_swimming(e)) {
		k = 2.0f * p.drag / p.mass;
		if (obj_is_player(e) && dt > 0.0f && 1.0f / dt < k)
			k = 1.0f / dt;
	} else {
		k = p.drag / p.mass > 0.5f ? p.drag / p.mass : 0.5f;
	}
	a -= p.vel * k;
	a += p.force * (1.0f / p.mass);
	p.vel += a * dt;
	p.next_pos = p.pos + (p.vel + e->ride_vel) * dt + a * (dt * dt * 0.5f);
}

} // namespace

void physics_step_entity(Entity *entity)
{
	// A record that never had a class moves as a plain body.
	if (!entity->info) {
		physics_step_body(entity);
		return;
	}
	PhysicsInfo &p = entity->physics;
	const float dt = p.time_left;
	const bool integrated = p.flags & PF_INTEGRATED;
	const bool remote = (p.flags & PF_MULTI_REMOTE) && !obj_is_local_player_entity(entity);
	const int kind = mode_kind(entity);

	// Turning.
	if (remote) {
		multi_history_apply_orient(entity);
	} else if (p.flags & PF_VEHICLE) {
		step_vehicle_turn(entity, dt);
	} else if (kind == MM_FREE_FLY) {
		step_free(entity, dt);
	} else if (entity->ai.direct_turn || (p.flags & PF_DIRECT_TURN)) {
		if (!integrated)
			step_direct(entity, dt);
	} else if (!integrated) {
		step_turn(entity, dt);
	} else {
		// A later step of the frame, after a contact: the contact step took
		// the frame's whole turn.
		turn_for(entity, 0.0f);
	}

	// Moving. A climb under way moves the body itself, below.
	const bool climbing =
		entity->climbing && !remote && !integrated && !(p.flags & PF_VEHICLE) && climb_goes_on(entity);
	if (climbing) {
		p.next_pos = p.pos;
	} else if (remote) {
		p.next_pos = p.pos;
		multi_history_apply_position(entity);
	} else if (p.flags & PF_VEHICLE) {
		step_vehicle_drive(entity, dt, integrated);
	} else if (kind == MM_RUN || kind == MM_CLIMB || kind == MM_FREE_FLY || kind == MM_ROBOT_FLY) {
		step_ground(entity, dt);
	} else if (entity_is_falling(entity)) {
		step_air(entity, dt);
	} else if (p.flags & PF_NO_WALKING) {
		p.next_pos = p.pos;
	} else {
		step_other(entity, dt, integrated);
	}

	// The surfaces stay noted while the body goes on touching something from
	// frame to frame (leaning on a wall, standing in a corner; keeping off
	// them, it may touch them only every other frame).
	if (!integrated) {
		if (p.flags & PF_VEHICLE) {
			entity->frame_from_pos = p.pos;
			entity->frame_from_fvec = p.orient.fvec;
			entity->frame_from_uvec = p.orient.uvec;
		}
		entity->climbed = false;
		entity->touched_idle = (p.flags & PF_TOUCHED_PREV) ? 0 : entity->touched_idle + 1;
		if (entity->touched_idle > 2)
			entity->touched_count = 0;
		forget_left_surfaces(entity);
	}
	if (climbing) {
		climb_on(entity, dt);
	} else if (!remote && (p.flags & PF_VEHICLE)) {
		// A vehicle keeps off what it met as a walker does: its thrust and
		// gravity into a wall, a corner or the floor under a vehicle lying
		// on its side are taken out. Only the met face that came first in a
		// step bounced it; held at it, it built up speed into the others
		// without moving, and let loose at once, reared up the wall.
		if (entity->touched_count > 0) {
			const Vector3 was = p.vel;
			hold_on_floors_met(entity);
			p.next_pos += (p.vel - was) * dt;
			keep_off_nearest(entity, &p.vel);
			Vector3 ahead = p.next_pos - p.pos;
			keep_off_nearest(entity, &ahead);
			p.next_pos = p.pos + ahead;
		}
	} else if (!remote) {
		keep_off_touched_level(entity);
	}
	box_of_step(p);
	// The contact's normal stays: the walking step of the next frame slopes
	// along the ground the probe found.
	p.contact.fraction = 1.0f;
	p.contact.mover_handle = -1;
	p.force = p.torque = {0, 0, 0};
	p.flags |= PF_INTEGRATED;
}

void physics_settle_held_vehicle(Entity *e)
{
	PhysicsInfo &p = e->physics;
	if (!(p.flags & PF_VEHICLE) || !(p.flags & PF_TOUCHED))
		return;
	constexpr float STILL = 1e-5f;
	if ((p.pos - e->frame_from_pos).length_squared() >= STILL * STILL ||
	    (p.orient.fvec - e->frame_from_fvec).length_squared() >= STILL * STILL ||
	    (p.orient.uvec - e->frame_from_uvec).length_squared() >= STILL * STILL)
		return;
	// Held where it is for the whole frame by what it touches, it has no
	// speed or spin: what the springs, the drive or gravity added was never
	// spent. Kept, it built up while the vehicle stood wedged in a hollow
	// (to 3.5 rad/s), and the key that let it loose threw it over with it.
	p.vel = p.ang_momentum = p.rot_vel = {0, 0, 0};
}

void physics_update_eye_angles(Entity *e)
{
	if (ground_vehicle(e)) {
		// The view sways with the body's turns and settles again.
		const float dt = e->physics.time_left;
		e->view_sway = e->view_sway * std::exp(-3.0f * dt) + e->angle_change;
		e->view_sway.y = 0.0f;
	}
	Vector3 &a = e->eye_angles;
	a += e->eye_change;
	for (int k = 0; k < 3; k++)
		a[k] = clampf(a[k], e->eye_min[k], e->eye_max[k]);
	if (a.x > TWO_PI)
		a.x -= TWO_PI;
	else if (a.x < -TWO_PI)
		a.x += TWO_PI;
}

void physics_accept_entity_step(Entity *e)
{
	PhysicsInfo &p = e->physics;
	p.pos = p.next_pos;
	physics_update_eye_angles(e);
	if (p.flags & PF_VEHICLE) {
		// The eye angles turn about the body's own axes.
		const Vector3 w = e->eye_angles.unrotated(p.orient);
		e->eye_orient = physics_turned(p.orient, w);
	} else {
		physics_add_angles(&e->wanted_angles, e->wanted_angles, e->angle_change, false);
		physics_matrix_from_angles(&p.orient, e->wanted_angles);
		eye_from_angles(e);
	}
	e->orient = p.orient;
	p.next_orient = p.orient;
	physics_update_world_inertia(&p);
	p.contact.fraction = 1.0f;
	const Vector3 r = {p.radius, p.radius, p.radius};
	p.box_min = p.pos - r;
	p.box_max = p.pos + r;
}

void physics_move_entity(Entity *e)
{
	PhysicsInfo &p = e->physics;
	const float dt = p.time_left;
	if (p.flags & PF_VEHICLE) {
		const bool met = p.contact.fraction < 1.0f;
		physics_move_body(e);
		if (met)
			note_touched(e);
		e->orient = p.orient;
		physics_update_eye_angles(e);
		Vector3 eye = {e->view_sway.x + e->eye_angles.x, 0.0f, e->view_sway.z + e->eye_angles.z};
		e->eye_orient = physics_turned(p.orient, p.orient.rvec * eye.x + p.orient.fvec * eye.z);
		if (p.time_left <= 0.0f && !(p.flags & PF_TOUCHED))
			e->land_material = -1;
		if (entity_first_rider(e) == -1) {
			const float mass = p.mass;
			// At rest means slow and held up: by springs that push at
			// least its weight, or lying on something. Slow alone also held
			// in the air, and a jeep that a long frame had bounced up on its
			// springs stopped as it rose, its springs barely reaching the
			// floor or clear of it, and hung there for good.
			const bool held = e->spring_lift >= mass * physics_get_gravity() ||
					  ((p.flags & PF_TOUCHED) && p.contact.normal.y > 0.5f);
			if (held && !(p.flags & PF_ON_OBJECT) && p.vel.length_squared() < 1.0f &&
			    p.ang_momentum.length_squared() < mass * mass) {
				physics_stop_motion(&p);
			} else {
				// An empty vehicle's spin about its up axis runs down.
				const Vector3 up = p.orient.uvec;
				p.ang_momentum += up * (clampf(-p.ang_momentum.dot(up), -mass, mass) * frame_time);
			}
		}
		return;
	}
	const float entry = p.contact.fraction;
	if (entry >= 1.0f) {
		physics_accept_entity_step(e);
		p.time_left = 0.0f;
		return;
	}
	const Vector3 d = p.next_pos - p.pos;
	float f = entry;
	if (!(p.flags & PF_ON_OBJECT)) {
		// Stop short of the contact; a move of no length stays where it is.
		const float len = d.length();
		f = len > 0.0f ? std::fmax(0.0f, (len * entry - PHYSICS_CONTACT_GAP) / len) : 0.0f;
	}
	p.pos += d * f;
	// The step's whole turn, whatever the contact left of its move: a body
	// that touches something at every step still turns where the player
	// looks (the later steps of the frame turn no more). A body that turns
	// directly has taken its turn already: turned again here, and its turn
	// kept for every later step, it went on turning with no input.
	if (!(p.flags & PF_DIRECT_TURN) && !e->ai.direct_turn) {
		e->angle_change = movemode_body_rotation_axes(e, p.rot_vel * dt);
		physics_add_angles(&e->wanted_angles, e->wanted_angles, e->angle_change, false);
		physics_matrix_from_angles(&p.orient, e->wanted_angles);
		e->eye_change = movemode_eye_rotation_axes(e, p.rot_vel * dt);
		physics_update_eye_angles(e);
		eye_from_angles(e);
	}
	note_touched(e);
	// The time the step used is the share of its move it made: the rest
	// goes to the next step, which slides along what was met.
	const float used = d.length() > 0.0f ? f : entry;
	if (p.flags & PF_NO_HOOK_ONCE) {
		p.flags &= ~PF_NO_HOOK_ONCE;
		p.time_left = dt * (1.0f - used);
	} else {
		switch (entity_on_collide(e)) {
		case 0:
			p.time_left = 0.0f;
			break;
		case 2:
			physics_entity_response(e);
			p.time_left = dt * (1.0f - used);
			break;
		default:
			p.time_left = dt * (1.0f - used);
			break;
		}
	}
	const CollideHit &c = p.contact;
	if (p.time_left > 0.0f && !(p.flags & PF_ON_OBJECT) && !c.liquid && c.inv_mass == 0.0f && c.mover_handle == -1 &&
	    climb_steep_face(e, dt, c.normal))
		p.time_left = 0.0f;
	p.flags |= PF_TOUCHED;
}

void physics_entity_response(Entity *e)
{
	PhysicsInfo &p = e->physics;
	CollideHit &c = p.contact;
	Vector3 n = c.normal;
	const Vector3 vo = c.mover_velocity;
	const Vector3 vc = e->ride_vel;
	const bool run = mode_kind(e) == MM_RUN;
	float speed = 0.0f;
	Object *other = nullptr;

	if (c.liquid) {
		// Into the liquid: its surface stops the entity no more.
		c.liquid = 0;
		p.collide_flags &= ~uint32_t(COLLIDE_LIQUID);
		p.vel *= 0.85f;
		speed = p.vel.y;
	} else if (c.inv_mass > 0.0f) {
		other = obj_from_handle(c.mover_handle);
		// Nobody but a player pushes a player about.
		if (other && (!obj_is_player(other) || obj_is_player(e))) {
			if (run && n.y != 0.0f && std::fabs(n.y) < 0.95f) {
				n.y = 0.0f;
				n = n.normalized_safe();
			}
			speed = std::fmax(0.0f, (vo - vc).dot(n)) - std::fmin(0.0f, p.vel.dot(n));
			p.vel += n * (speed * 1.05f);
		}
	} else {
		const Object *brush = obj_from_handle(c.mover_handle);
		if (run && brush && brush->type == OBJ_TYPE_MOVER_BRUSH && brush->physics.radius > 1.0f && n.y < -0.5f &&
		    vo.y < 0.0f && (vo - vc).length_squared() > 0.1f) {
			// A brush coming down: duck under it, or be crushed when already down.
			if (!entity_can_crouch(e) || entity_is_crouching(e)) {
				obj_apply_damage(e->handle, 9999.0f, brush->handle, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
				p.vel = {0, 0, 0};
			} else {
				entity_crouch(e);
				entity_set_move_speed(e, 0);
				entity_play_state(e, ESTATE_ATTACK_CROUCH, 0.25f);
				if (e->controller)
					e->controller->crouched = 1;
			}
			return;
		}
		if (p.flags & PF_DIRECT_TURN) {
			const Vector3 v = p.vel + vc;
			const float h = v.dot(n);
			const Vector3 g = v - n * h;
			const float m = vo.dot(n);
			speed = m - h;
			if (m > 0.0f && vc == Vector3{0, 0, 0})
				p.vel = n * (m * 1.1f);
			else if (h > 0.0f)
				p.vel = n * h;
			else
				p.vel = {0, 0, 0};
			if (h < 0.0f)
				p.vel -= n * (h * (v.normalized_safe().dot(n) + 1.0f) * 1.5f);
			if (g != Vector3{0, 0, 0}) {
				if (entity_is_falling(e)) {
					p.vel += g;
				} else if (g.dot(movemode_move_to_world(e, e->ai.move_input)) >= 0.0f) {
					Vector3 slide = g;
					if (run && slide.y < 0.0f)
						slide.y = 0.0f;
					p.vel += slide;
				}
			}
		} else {
			Vector3 pv = p.vel;
			if (p.flags & PF_VEHICLE) {
				Vector3 w = p.rot_vel;
				w.x = -w.x;
				pv += w.cross(c.point - p.pos);
			}
			pv += vc;
			speed = (vo - pv).dot(n);
			if (speed > 0.0f)
				p.vel += n * (speed * 1.1f);
			// A wall stops a body's spin, but not the turn its controls
			// drive: a player leaning on a wall meets it again every few
			// frames, and his turn, restarted from rest each time, barely
			// got going.
			if (p.flags & PF_VEHICLE) {
				if (p.spheres.count > 1)
					p.rot_vel *= 0.5f;
			} else if (!drives_local(e)) {
				p.rot_vel = {0, 0, 0};
			}
		}
	}
	if (multi_is_active() && other && (other->type == OBJ_TYPE_ENTITY || other->type == OBJ_TYPE_WEAPON))
		return;
	physics_fall_damage(e, speed);
}

float physics_fall_damage(Entity *entity, float speed)
{
	float excess = speed - 7.0f > 0.0f ? speed - 7.0f : 0.0f;
	if (!entity_is_falling(entity) && entity->physics.contact.material == MATERIAL_FLESH)
		excess *= 0.5f;
	float damage = excess * excess;
	if (entity->info && entity->info->use == USE_TYPE_VEHICLE)
		damage *= 2.0f;
	if (damage < 10.0f || (entity->flags & OF_INVULNERABLE))
		return 0.0f;
	if (level_in_no_fall_damage_region(entity->pos))
		return 0.0f;
	if (multi_is_client()) {
		if (obj_is_local_player_entity(entity))
			multi_send_fall_damage(damage);
	} else {
		obj_apply_damage(entity->handle, damage, -1, 0, DAMAGE_TYPE_IMPACT, nullptr, -1, false);
	}
	if (entity->life > 0.0f) {
		if (obj_is_local_player_entity(entity) && player_local) {
			// The HUD shows the hit as coming from what was landed on: the
			// floor straight below lights every side.
			player_add_damage_direction(player_local,
						    player_damage_direction(player_local, entity->physics.contact.normal * -1.0f));
			camera_shake(player_local->camera_slot, 0.005f, 0.6f);
		}
	} else if (entity->info && entity->info->impact_death_sound >= 0) {
		foley_play_3d(entity->info->impact_death_sound, entity->pos);
	}
	return damage;
}

namespace {

// A face too steep to stand on may hold a body up together with another one
// it leans on: the bottom of a crater, where two steep faces meet in a V.
// From where the probe met the steep face, it slides down along that face by
// the probe's length; when it meets another face straight away and the two
// faces' joint normal points up as a floor's does, the body stands there, on
// that joint normal.
bool wedged_between_faces(const Vector3 &start, const Vector3 &end, const PhysicsInfo &probe, CollideHit *hit)
{
	const Vector3 at = start + (end - start) * hit->fraction;
	const Vector3 down = end - start;
	const Vector3 slide = down - hit->normal * hit->normal.dot(down);
	CollideHit other;
	other.fraction = 1.0f;
	if (!collide_spheres(at, at + slide, &probe, &other) || other.fraction > 0.5f || other.mover_handle != -1)
		return false;
	const Vector3 joint = (hit->normal + other.normal).normalized_safe();
	if (joint.y < 0.5f)
		return false;
	hit->normal = joint;
	return true;
}

} // namespace

void physics_find_ground(Entity *e)
{
	PhysicsInfo &p = e->physics;
	if (p.spheres.count == 0)
		return;
	if (e->climbed) {
		e->climbed = false;
		return;
	}
	// One probe for every entity: a sphere from the origin down to the bottom
	// of the lowest sphere.
	static PhysicsInfo probe;
	int lowest = 0;
	for (int i = 1; i < p.spheres.count; i++)
		if (p.spheres.data[i].centre.y < p.spheres.data[lowest].centre.y)
			lowest = i;
	const CollisionSphere &low = p.spheres.data[lowest];
	probe.spheres.set_size(1);
	probe.spheres.data[0] = {{0, 0, 0}, std::fabs(low.centre.y) + low.radius, -1.0f, 0.0f};
	probe.radius = probe.spheres.data[0].radius;
	probe.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	probe.collide_flags = p.collide_flags & ~uint32_t(COLLIDE_LIQUID);

	const bool falling = entity_is_falling(e);
	Vector3 start = p.next_pos + Vector3{0.0f, 0.05f, 0.0f};
	if (e->ride_vel.y > 0.0f)
		start.y += e->ride_vel.y * frame_time;
	const float drop = falling ? 0.1f : frame_time * (e->info ? e->info->max_vel : 0.0f) + 0.05f;
	const Vector3 end = p.next_pos - Vector3{0.0f, drop, 0.0f};

	CollideHit hit;
	hit.fraction = 1.0f;
	// Players stand on crates and debris: their own spheres against their pair partners.
	if (obj_is_player(e))
		collide_obj_pairs(e, start, end, &hit, nullptr);
	collide_spheres(start, end, &probe, &hit);

	bool found = hit.fraction < 1.0f && hit.normal.y >= 0.5f;
	if (!found && hit.fraction < 1.0f && hit.normal.y > 0.0f && hit.mover_handle == -1)
		found = wedged_between_faces(start, end, probe, &hit);
	// Any object under the probe counts, mover brushes too: a lift carries
	// whoever stands on it by the velocity of what they stand on.
	Object *other = found && hit.mover_handle != -1 ? obj_from_handle(hit.mover_handle) : nullptr;
	if (!found || (other && other->type == OBJ_TYPE_DEBRIS && physics_is_awake(&other->physics))) {
		// A tumbling piece of debris carries nobody.
		if (!falling)
			entity_start_falling(e);
		return;
	}
	float y = start.y + (end.y - start.y) * hit.fraction + PHYSICS_CONTACT_GAP;
	if (other) {
		e->ground_handle = other->handle;
		p.flags |= PF_ON_OBJECT;
		if (y > p.next_pos.y && other->physics.vel.y <= 0.0f)
			y = p.next_pos.y;
	} else {
		p.flags &= ~PF_ON_OBJECT;
		e->ground_handle = -1;
		if (y > p.next_pos.y)
			y = p.next_pos.y;
	}
	p.next_pos.y = y;
	p.contact = hit;
	p.pos = p.next_pos;
	e->pos = p.pos;
	const Vector3 r = {p.radius, p.radius, p.radius};
	p.box_min = p.pos - r;
	p.box_max = p.pos + r;
	e->land_material = hit.material;
	if (falling) {
		physics_fall_damage(e, -p.vel.dot(hit.normal));
		entity_on_landing(e);
	}
	// The floor's light shades the body when it is drawn; a dedicated server
	// draws nothing, and the shade goes into no save or packet.
	if (hit.face && hit.mover_handle == -1 && level_globals.solid && !game_settings.dedicated) {
		const Color light = lightmap_sample(level_globals.solid, hit.face, hit.point);
		e->ambient[0] = light.r;
		e->ambient[1] = light.g;
		e->ambient[2] = light.b;
	}
}
