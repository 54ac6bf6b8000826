#include "gamesrc/object/physics.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_piece.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_move.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/timer.h"

namespace {

float gravity = 9.8f;

// Tensor rows times a vector.
Vector3 mat_times(const Matrix3 &m, const Vector3 &v)
{
	return v.rotated(m);
}

} // namespace

Matrix3 physics_turned(const Matrix3 &m, const Vector3 &w)
{
	const float angle = w.length();
	if (angle == 0.0f)
		return m;
	const Vector3 k = w / angle;
	const float c = std::cos(angle), s = std::sin(angle);
	auto turn = [&](const Vector3 &r) { return r * c + k.cross(r) * s + k * (k.dot(r) * (1.0f - c)); };
	Matrix3 out(turn(m.rvec), turn(m.uvec), turn(m.fvec));
	out.orthonormalize();
	return out;
}

namespace {

// Liquid drag of the velocity: v |v| drag 2, with flag 0x02 while in liquid.
Vector3 liquid_drag(const Object *obj, const Vector3 &v)
{
	const PhysicsInfo &p = obj->physics;
	if (!(p.flags & PF_LIQUID_DRAG) || !(obj->flags & OF_IN_LIQUID))
		return {0, 0, 0};
	return v * (v.length() * p.drag * 2.0f);
}

Vector3 acceleration(const Object *obj, const Vector3 &v)
{
	const PhysicsInfo &p = obj->physics;
	Vector3 a = (p.force - liquid_drag(obj, v)) / p.mass;
	if (p.flags & PF_GRAVITY)
		a.y -= gravity;
	return a;
}

void box_of_step(PhysicsInfo *p)
{
	for (int k = 0; k < 3; k++) {
		p->box_min[k] = std::fmin(p->pos[k], p->next_pos[k]) - p->radius;
		p->box_max[k] = std::fmax(p->pos[k], p->next_pos[k]) + p->radius;
	}
}

} // namespace

void physics_set_gravity(float g)
{
	gravity = g;
}

float physics_get_gravity()
{
	return gravity;
}

namespace {

// A piece of level geometry weighs what its matter does: mass, centre of mass
// (the body's position moves onto it) and inverse inertia from the solid, and
// one sphere for each cell of its 4 x 4 x 4 mass grid that is over a quarter
// full, as wide as the cell is full.
void solid_mass_properties(ObjCreateInfo *info, float density)
{
	GSolid *solid = info->solid;
	Vector3 com;
	Matrix3 inverse_inertia;
	info->mass = gsolid_calc_mass_properties(solid, &com, &inverse_inertia, density);
	info->inertia = inverse_inertia;
	const Matrix3 &m = info->orient;
	info->pos += m.rvec * com.x + m.uvec * com.y + m.fvec * com.z;
	const float cell = solid->mass_cell_size;
	float reach2 = 0.0f;
	for (int x = 0; x < 4; x++)
		for (int y = 0; y < 4; y++)
			for (int z = 0; z < 4; z++) {
				const int quarters = std::popcount(unsigned(solid->mass_grid[(x * 4 + y) * 4 + z] & 15u));
				const float fill = float(quarters) / 4.0f;
				if (!(fill > 0.25f))
					continue;
				CollisionSphere s;
				s.centre = solid->mass_origin + Vector3{float(x), float(y), float(z)} * cell;
				s.radius = fill * cell / 2.0f;
				s.spring_constant = -1.0f;
				s.spring_length = 0.0f;
				info->spheres.push(s);
				reach2 = std::max(reach2, s.centre.length_squared() + s.radius * s.radius);
			}
	if (info->spheres.count > 0)
		info->radius = std::sqrt(reach2);
}

} // namespace

void physics_init(PhysicsInfo *p, ObjCreateInfo *info)
{
	if (info->physics_flags & PF_SHAPE_MASK) {
		if (!(info->mass > 0.0f)) {
			const float density = material_get_density(info->material);
			if (info->spheres.count > 0) {
				// Each sphere a point mass at its centre.
				Matrix3 &t = info->inertia;
				info->mass = 0.0f;
				for (int i = 0; i < info->spheres.count; i++) {
					const CollisionSphere &s = info->spheres.data[i];
					const float m = density * s.radius * s.radius * s.radius * 4.18879f;
					const Vector3 &c = s.centre;
					t.rvec.x += m * (c.y * c.y + c.z * c.z);
					t.uvec.y += m * (c.x * c.x + c.z * c.z);
					t.fvec.z += m * (c.x * c.x + c.y * c.y);
					t.rvec.y -= m * c.x * c.y;
					t.uvec.x -= m * c.x * c.y;
					t.rvec.z -= m * c.x * c.z;
					t.fvec.x -= m * c.x * c.z;
					t.uvec.z -= m * c.y * c.z;
					t.fvec.y -= m * c.y * c.z;
					info->mass += m;
				}
				// A singular tensor (one sphere at the origin) stays as it is.
				t.invert();
			} else if (info->solid) {
				solid_mass_properties(info, density);
			} else {
				info->mass = density * info->radius * info->radius;
			}
		}
		if (info->spheres.count == 0) {
			CollisionSphere s;
			s.centre = {0, 0, 0};
			s.radius = info->radius;
			s.spring_constant = -1.0f;
			s.spring_length = 0.0f;
			info->spheres.push(s);
			info->inertia = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		}
	}
	physics_reset(p, info, false);
}

void physics_reset(PhysicsInfo *p, ObjCreateInfo *info, bool keep_collide_flags)
{
	p->drag = info->drag;
	p->friction = material_get_friction(info->material);
	p->elasticity = material_get_elasticity(info->material);
	// A body without mass would divide by zero at its first step.
	p->mass = info->mass > 0.0f ? info->mass : 1.0f;
	p->body_inv_inertia = info->inertia;
	p->pos = p->next_pos = info->pos;
	p->orient = p->next_orient = info->orient;
	p->vel = info->velocity;
	p->rot_vel = info->rot_velocity;
	p->ang_momentum = info->rot_velocity * p->mass;
	p->force = p->torque = p->accel = {0, 0, 0};
	if (!keep_collide_flags)
		p->collide_flags = 0;
	if (info->physics_flags & PF_SHAPE_MASK) {
		p->radius = info->radius;
		// The record takes the create info's spheres (a restore resets a record
		// that already has them: they are replaced, not doubled).
		p->spheres.set_size(info->spheres.count);
		for (int i = 0; i < info->spheres.count; i++) {
			p->spheres.data[i] = info->spheres.data[i];
			if (info->spheres.data[i].spring_constant > 0.0f)
				info->physics_flags |= PF_SPRINGS;
		}
	}
	p->flags = info->physics_flags;
	physics_update_world_inertia(p);
	p->contact = CollideHit();
	p->contact.fraction = 1.0f;
	p->time_left = 0.0f;
	physics_update_radius(p);
}

void physics_free(PhysicsInfo *p)
{
	p->spheres.set_size(0);
	p->spheres.grow(0);
}

void physics_update_world_inertia(PhysicsInfo *p)
{
	// W = R^T B R, column by column (W is symmetric).
	const Matrix3 &r = p->orient;
	auto w = [&](const Vector3 &v) { return mat_times(p->body_inv_inertia, v.rotated(r)).unrotated(r); };
	p->world_inv_inertia = Matrix3(w({1, 0, 0}), w({0, 1, 0}), w({0, 0, 1})).transposed();
}

void physics_update_radius(PhysicsInfo *p)
{
	float r = 0.0f;
	for (int i = 0; i < p->spheres.count; i++) {
		const CollisionSphere &s = p->spheres.data[i];
		r = std::fmax(r, s.centre.length() + s.radius);
	}
	p->radius = r;
	const Vector3 g = {r, r, r};
	p->box_min = p->pos - g;
	p->box_max = p->pos + g;
}

float physics_largest_sphere(const PhysicsInfo &p)
{
	float r = 0.0f;
	for (int i = 0; i < p.spheres.count; i++)
		r = std::fmax(r, p.spheres.data[i].radius);
	return r;
}

bool physics_is_awake(const PhysicsInfo *p)
{
	return (p->flags & PF_AWAKE) != 0;
}

Vector3 physics_point_velocity(const PhysicsInfo *p, const Vector3 &offset)
{
	return p->vel + mat_times(p->world_inv_inertia, p->ang_momentum).cross(offset);
}

void physics_stop_closing(PhysicsInfo *p, const Vector3 &r, const Vector3 &n, float closing)
{
	const Vector3 impulse =
		n * (-closing / (1.0f / p->mass + n.dot(mat_times(p->world_inv_inertia, r.cross(n)).cross(r))));
	p->vel += impulse / p->mass;
	p->ang_momentum += r.cross(impulse);
	p->rot_vel = mat_times(p->world_inv_inertia, p->ang_momentum);
}

void physics_prestep(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	p.contact.fraction = 1.0f;
	p.time_left = frame_time;
	p.contact.face = nullptr;
	p.flags = (p.flags & ~PF_TOUCHED_PREV) | ((p.flags & PF_TOUCHED) ? PF_TOUCHED_PREV : 0u);
	p.flags &= ~(PF_INTEGRATED | 0x04000000u | PF_TOUCHED | PF_IN_PHYSICS);
}

void physics_apply_springs(Entity *entity)
{
	PhysicsInfo &p = entity->physics;
	const Vector3 &u = p.orient.uvec;
	entity->spring_lift = 0.0f;
	entity->spring_step_top = -INFINITY;
	if (u.y < 0.0f) {
		// Upside down: off the ground.
		entity->land_material = -1;
		return;
	}
	if (u.y < 0.85f)
		return;
	if (entity->land_material != -1 || (p.flags & PF_STOPPED_MASK)) {
		p.flags &= ~PF_ON_OBJECT;
		entity->ground_handle = -1;
	}
	// Each spring probes straight down from its sphere with a sphere of half
	// its radius, at the body's orientation.
	PhysicsInfo probe;
	probe.orient = p.orient;
	for (int i = 0; i < p.spheres.count; i++) {
		const CollisionSphere &s = p.spheres.data[i];
		if (!(s.spring_constant > 0.0f))
			continue;
		const float r = s.radius * 0.5f;
		probe.spheres.set_size(0);
		probe.spheres.push({{0, 0, 0}, r, -1.0f, 0.0f});
		probe.radius = r;
		Vector3 start = s.centre.unrotated(p.orient) + p.pos;
		start.y -= r;
		const Vector3 end = start + Vector3{0, -s.spring_length, 0};
		CollideHit hit;
		hit.fraction = 1.0f;
		if (!collide_spheres(start, end, &probe, &hit))
			continue;
		const float t = hit.fraction;
		const float x = (1.0f - t) * s.spring_constant * p.mass;
		p.force.y += x;
		entity->spring_lift += x;
		entity->spring_step_top = std::fmax(entity->spring_step_top, hit.point.y + s.spring_length);
		p.torque += ((start + (end - start) * t) - p.pos).cross(u) * x;
		p.contact = hit;
		if (Object *under = obj_from_handle(hit.mover_handle); under && under->type == OBJ_TYPE_MOVER_BRUSH) {
			p.flags |= PF_ON_OBJECT;
			entity->ground_handle = under->handle;
		}
		entity->land_material = hit.material;
	}
}

void physics_step_body(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	const float dt = p.time_left;
	const bool integrated = (p.flags & PF_INTEGRATED) != 0;
	if (!integrated) {
		Vector3 a = acceleration(obj, p.vel);
		const Vector3 vh = p.vel + a * (dt * 0.5f);
		a = acceleration(obj, vh);
		p.vel += a * dt;
		p.accel = a;
	}
	p.next_pos = p.pos + p.vel * dt - p.accel * (dt * dt * 0.5f);
	if (!integrated) {
		Vector3 rot_drag = {0, 0, 0};
		if (p.flags & PF_LIQUID_DRAG)
			rot_drag = p.rot_vel * (p.rot_vel.length() * p.drag);
		p.ang_momentum += (p.torque - rot_drag) * dt;
	}
	p.rot_vel = mat_times(p.world_inv_inertia, p.ang_momentum);
	const float speed = p.rot_vel.length();
	if (speed > PHYSICS_MAX_ROT_SPEED) {
		const float k = PHYSICS_MAX_ROT_SPEED / speed;
		p.rot_vel = p.rot_vel * k;
		p.ang_momentum = p.ang_momentum * k;
	}
	p.next_orient = physics_turned(p.orient, p.rot_vel * dt);
	box_of_step(&p);
	p.contact.fraction = 1.0f;
	p.contact.mover_handle = -1;
	p.force = p.torque = {0, 0, 0};
	p.flags |= PF_INTEGRATED;
}

void physics_accept_step(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	p.pos = p.next_pos;
	p.orient = p.next_orient;
	obj->orient = p.orient;
	physics_update_world_inertia(&p);
	p.contact.fraction = 1.0f;
	const Vector3 g = {p.radius, p.radius, p.radius};
	p.box_min = p.pos - g;
	p.box_max = p.pos + g;
}

void physics_move_body(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	const float dt = p.time_left;
	const float entry = p.contact.fraction;
	if (entry >= 1.0f) {
		physics_accept_step(obj);
		p.time_left = 0.0f;
		return;
	}
	const Vector3 d = p.next_pos - p.pos;
	const float len = d.length();
	// A move of no length stays where it is (fraction 0), without dividing by it.
	const float f = len > 0.0f ? std::fmax(0.0f, (len * entry - PHYSICS_CONTACT_GAP) / len) : 0.0f;
	p.contact.fraction = f;
	p.pos += d * f;
	// A vehicle turns by the share of the step it moved, as far as the sweep
	// looked: turned by the whole step at a contact near its start, it turned
	// its spheres into the faces it met unchecked, and held there at every
	// later step of the frame, each turning it again, it tipped over on the
	// spot against a carved wall.
	const float turn = (p.flags & PF_VEHICLE) ? dt * f : dt;
	p.orient = physics_turned(p.orient, p.rot_vel * turn);
	physics_update_world_inertia(&p);
	// A vehicle's turn of the step is its angle change, as an entity's own
	// step would have kept it.
	if ((p.flags & PF_VEHICLE) && obj->type == OBJ_TYPE_ENTITY) {
		Entity *e = static_cast<Entity *>(obj);
		e->angle_change = movemode_body_rotation_axes(e, p.rot_vel * turn);
	}
	if (p.flags & PF_NO_HOOK_ONCE) {
		p.flags &= ~PF_NO_HOOK_ONCE;
		p.time_left -= dt * entry;
		return;
	}
	switch (obj_on_collide(obj)) {
	case 0:
		p.time_left = 0.0f;
		break;
	case 2: {
		// A prop (a barrel, a crate) holds a vehicle as a face does: the
		// vehicle bounces off it rather than push it.
		const Object *met = obj_from_handle(p.contact.mover_handle);
		const bool prop = met && met->type == OBJ_TYPE_CLUTTER;
		const bool solid = !p.contact.liquid && !(p.flags & PF_NO_BOUNCE) && (p.contact.inv_mass == 0.0f || prop);
		physics_bounce(obj);
		if (solid && (p.flags & PF_VEHICLE)) {
			// What the bounce left of a vehicle's speed into the level
			// face, the mover brush or the prop it met is taken out (a
			// body it met is pushed or run over instead). An upright vehicle bounces
			// level off what it meets, and its speed down onto a ledge's
			// edge (a lift's platform under one of its spheres) was left:
			// each step met the edge again at once, and the vehicle stood
			// there building up speed along it without moving.
			const Vector3 &n = p.contact.normal;
			// Its spin into the face goes too: a bounce taken level off a
			// leaning face left the face's own normal untouched at the
			// point met, and a vehicle held there spun up at every step.
			const Vector3 r = p.contact.point - p.pos;
			const float closing = (physics_point_velocity(&p, r) - p.contact.mover_velocity).dot(n);
			if (closing < 0.0f)
				physics_stop_closing(&p, r, n, closing);
			const float into = (p.vel - p.contact.mover_velocity).dot(n);
			if (into < 0.0f)
				p.vel -= n * into;
		}
		p.time_left -= dt * entry;
		break;
	}
	default:
		p.time_left -= dt * entry;
		break;
	}
	p.flags |= PF_TOUCHED;
}

// A vehicle standing upright on its springs.
bool physics_upright_on_springs(const Object *obj)
{
	if (!(obj->physics.flags & PF_VEHICLE) || !(obj->physics.flags & PF_SPRINGS) || obj->type != OBJ_TYPE_ENTITY)
		return false;
	return static_cast<const Entity *>(obj)->land_material != -1 && obj->physics.orient.uvec.y > 0.85f;
}

namespace {

// The sphere nearest to a point relative to the body's position, or null
// when it has none.
const CollisionSphere *nearest_sphere(const PhysicsInfo &p, const Vector3 &at)
{
	const CollisionSphere *best = nullptr;
	float best_d = INFINITY;
	for (int i = 0; i < p.spheres.count; i++) {
		const float d = (p.spheres.data[i].centre.unrotated(p.orient) - at).length_squared();
		if (d < best_d) {
			best_d = d;
			best = &p.spheres.data[i];
		}
	}
	return best;
}

} // namespace

bool physics_within_spring_reach(const Entity *e, const Vector3 &point)
{
	if (point.y <= e->spring_step_top)
		return true;
	// The sphere that met it rides over what is no higher above its own
	// lowest point than its spring is long. The ground its spring probes
	// lies below that point, and with a sphere sunk in a hollow narrower
	// than itself the probe reaches the hollow's floor while the sphere
	// rests on the rim: measured from that floor, the rim at the level of
	// the ground around was a wall on every side.
	const PhysicsInfo &p = e->physics;
	const CollisionSphere *s = nearest_sphere(p, point - p.pos);
	if (!s || !(s->spring_constant > 0.0f))
		return false;
	const float lowest = p.pos.y + s->centre.unrotated(p.orient).y - s->radius;
	return point.y <= lowest + s->spring_length;
}

bool physics_meets_as_wall(const Object *obj, const CollideHit &c)
{
	if (!physics_upright_on_springs(obj) || std::fabs(c.normal.y) >= 0.95f)
		return false;
	// A level face that the vehicle could stand on, met no higher than its
	// wheels ride over (the floor of a fresh hollow that one of its spheres
	// sank into, the hollow's rim), holds it up as the floor does. Met
	// higher, at the bumpers (a crater's lower face in a wall), it is a
	// wall: taken as a floor, a fast jeep was thrown up and over by it.
	const bool floor = c.inv_mass == 0.0f && c.normal.y >= 0.5f &&
			   physics_within_spring_reach(static_cast<const Entity *>(obj), c.point);
	return !floor;
}

namespace {

// The centre of the sphere nearest to a point (both relative to the body's
// position).
Vector3 nearest_sphere_centre(const PhysicsInfo &p, const Vector3 &at)
{
	const CollisionSphere *s = nearest_sphere(p, at);
	return s ? s->centre.unrotated(p.orient) : at;
}

// An upright vehicle on springs running into a face it could stand on (the
// far side of a hollow its wheel dropped into, at speed often with its
// springs off the ground), at `r` from its position: head on (moving into it
// along the level at least twice as fast as up or down) and closing along the
// face's normal faster than the spring of the sphere that met it can take in
// (its push rises to k times the mass over its length L, which stops at most
// sqrt(k L)): met faster, it is the bumper that hits, and the face is met as
// a wall. Bounced as a floor at the point met, the blow of a wheel against
// the far side of a rocket's hollow at 10 m/s lifted the nose at 4 m/s,
// spinning it at 3 rad/s, and threw the vehicle over; so did a grenade
// hollow's far side, leaning only 17 degrees, met at 10.6 m/s (3.2 m/s along
// its normal). A gentler face closes that fast only at a speed the vehicle
// never reaches, and level ground never: driving over it is the springs'
// work.
bool runs_into_a_lip(const Object *obj, const CollideHit &c, const Vector3 &r)
{
	const PhysicsInfo &p = obj->physics;
	if (!(p.flags & PF_VEHICLE) || !(p.flags & PF_SPRINGS) || obj->type != OBJ_TYPE_ENTITY ||
	    p.orient.uvec.y <= 0.85f || c.inv_mass != 0.0f || c.normal.y < 0.5f)
		return false;
	const Vector3 v = physics_point_velocity(&p, r);
	// Head on: along the level toward the face. What closes into it along
	// its normal is what that level motion drives into it: a landing's fall
	// is the springs' work, and level ground has no lean for it to run into.
	const Vector3 lean = {c.normal.x, 0.0f, c.normal.z};
	const float level_into = -lean.normalized_safe().dot(v);
	const float into = -lean.dot(v);
	const CollisionSphere *s = nearest_sphere(p, r);
	const float takes_in = s && s->spring_constant > 0.0f ? std::sqrt(s->spring_constant * s->spring_length) : 0.0f;
	return level_into > 2.0f * std::fabs(v.y) && into > takes_in;
}

} // namespace

void physics_bounce(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	CollideHit &c = p.contact;
	if (c.liquid) {
		// Into the liquid: liquid surfaces stop this object no more.
		c.liquid = 0;
		p.collide_flags &= ~COLLIDE_LIQUID;
		return;
	}
	if (p.flags & PF_NO_BOUNCE)
		return;
	Vector3 n = c.normal;
	Vector3 r = c.point - p.pos;
	if (physics_meets_as_wall(obj, c) || runs_into_a_lip(obj, c, r)) {
		// A vehicle its springs carry meets walls and props with its
		// spheres, its bumpers: a wall pushes it back level, as a flat wall
		// does, met at the spheres' middle. The spheres reach down near the
		// floor, and the faces of a carved wall lean every way (a crater's
		// lower rim, a wall and the floor met together): pushed along them,
		// low down, the vehicle was lifted and tipped up the wall. A prop
		// is met the same way: a barrel's rounded side, met below the
		// spheres' middle, threw the jeep up onto the barrel. Standing,
		// pitching and banking are the springs' work.
		n.y = 0.0f;
		n = n.normalized_safe();
		const Vector3 up = p.orient.uvec;
		// Met at the middle of the sphere that met it: a sphere is pushed
		// through its centre, and a push off it rolled the vehicle about
		// the line of its spheres, which nothing then held back.
		r = nearest_sphere_centre(p, r);
		r -= up * r.dot(up);
	}
	const Vector3 vp = physics_point_velocity(&p, r);
	const float vn = n.dot(vp);
	if (vn > 0.0f)
		return;
	const Vector3 vt = vp - n * vn;
	const float gn = Vector3{0, -gravity, 0}.dot(n);
	const float mu = (material_get_friction(c.material) + p.friction) * 0.5f;
	float e = material_get_elasticity(c.material) * p.elasticity;
	const bool vehicle = (p.flags & PF_VEHICLE) != 0;
	if (vehicle) {
		if (obj->type == OBJ_TYPE_ENTITY) {
			// A vehicle that comes down from the air feels its landing.
			Entity *entity = static_cast<Entity *>(obj);
			if (entity->land_material == -1)
				physics_fall_damage(entity, -vn);
			e = p.elasticity;
		}
	} else {
		p.elasticity *= 0.8f;
		if (p.elasticity < 0.05f ||
		    (p.vel.length_squared() < 0.25f && p.rot_vel.length_squared() < 0.5f)) {
			physics_stop_motion(&p);
			return;
		}
	}
	const float j = -(e + 1.0f) * vn /
			(1.0f / p.mass + n.dot(mat_times(p.world_inv_inertia, r.cross(n)).cross(r)));
	Vector3 impulse = n * j;
	if (p.flags & PF_SCATTER) {
		Vector3 dir;
		vec_random_dir_cone(&dir, n, 0.9f);
		impulse = dir * j;
	}
	const float limit = -mu * p.mass * gn;
	const Vector3 vl = p.vel - n * n.dot(p.vel);
	const float vl_len = vl.length();
	if (vl_len > 0.0f && !vehicle)
		p.vel += (impulse - vl / vl_len * std::fmin(limit, vl_len * p.mass)) / p.mass;
	else
		p.vel += impulse / p.mass;
	const float vt_len = vt.length();
	if (vt_len > 0.0f && !vehicle)
		p.ang_momentum += r.cross(impulse - vt / vt_len * std::fmin(limit, vt_len * p.mass));
	else
		p.ang_momentum += r.cross(impulse);
	p.rot_vel = mat_times(p.world_inv_inertia, p.ang_momentum);
}

void physics_matrix_from_angles(Matrix3 *out, const Vector3 &angles)
{
	const float sp = std::sin(angles.x), sh = std::sin(angles.y), ch = std::cos(angles.y);
	const float k = 1.0f - std::fabs(sp);
	out->rvec = {ch, 0.0f, -sh};
	out->fvec = k > 0.0f ? Vector3{k * sh, sp, k * ch} : Vector3{0.0f, sp, 0.0f};
	out->uvec = out->fvec.cross(out->rvec);
	out->orthonormalize();
}

void physics_add_angles(Vector3 *out, const Vector3 &a, const Vector3 &b, bool wrap_pitch)
{
	constexpr float two_pi = 6.2831855f;
	auto wrap = [&](float v) {
		if (v > two_pi)
			return v - two_pi;
		if (v < -two_pi)
			return v + two_pi;
		return v;
	};
	Vector3 r = a + b;
	r.x = wrap_pitch ? wrap(r.x) : std::fmax(-1.5707964f, std::fmin(1.5707964f, r.x));
	r.y = wrap(r.y);
	r.z = wrap(r.z);
	*out = r;
}

namespace {

// Contacts met together (within the tolerance) merge into one.
constexpr int MAX_CONTACTS = 16;
CollideHit contacts[MAX_CONTACTS];
int contact_count = 0;

void note_contact(const CollideHit &h, float tolerance, float *nearest, Object *obj)
{
	if (h.fraction < *nearest - tolerance) {
		contacts[0] = h;
		contact_count = 1;
		*nearest = h.fraction;
	} else if (contact_count >= 1 && contact_count < MAX_CONTACTS) {
		contacts[contact_count++] = h;
	} else {
		return;
	}
	PhysicsInfo &p = obj->physics;
	const Vector3 end = p.pos + (p.next_pos - p.pos) * *nearest;
	for (int k = 0; k < 3; k++) {
		p.box_min[k] = std::fmin(p.pos[k], end[k]) - p.radius;
		p.box_max[k] = std::fmax(p.pos[k], end[k]) + p.radius;
	}
}

} // namespace

bool collide_obj_geometry(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	GSolid *solid = level_globals.solid;
	contact_count = 0;
	if (p.spheres.count == 0)
		return false;
	uint32_t flags = p.collide_flags | COLLIDE_LOCAL;
	if (p.radius < 0.05f)
		flags |= COLLIDE_ALPHA_BIT7;
	const float tolerance = obj->type == OBJ_TYPE_WEAPON ? 0.0f : 0.01f;
	float nearest = p.contact.fraction;
	// Mover brushes first, each where it stands at this object's point in the
	// frame; the level's gathered faces must not stand in for a brush's.
	for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b)) {
		if (!b->solid || ((b->flags & OF_WEAPONS_ONLY) && obj->type != OBJ_TYPE_WEAPON))
			continue;
		const PhysicsInfo &bp = b->physics;
		if (!math_boxes_overlap(p.box_min, p.box_max, bp.box_min, bp.box_max))
			continue;
		// A brush outside this frame's physics has no time of its own: it stands.
		const float along = bp.time_left > 0.0f ? 1.0f - p.time_left / bp.time_left : 0.0f;
		const Vector3 at = bp.pos + (bp.next_pos - bp.pos) * along;
		for (int i = 0; i < p.spheres.count; i++) {
			const CollisionSphere &s = p.spheres.data[i];
			CollideQuery q;
			q.start = (s.centre.unrotated(p.orient) + p.pos - at).rotated(bp.orient);
			q.displacement = (s.centre.unrotated(p.next_orient) + p.next_pos - bp.next_pos).rotated(bp.orient) - q.start;
			q.radius = s.radius;
			q.flags = flags;
			CollideResult r;
			r.fraction = std::fmin(nearest + tolerance, 1.0f);
			gsolid_collide(b->solid, &q, &r, false);
			if (r.hit_count == 0)
				continue;
			CollideHit h;
			h.fraction = r.fraction;
			h.point = r.point.unrotated(bp.orient) + at + (bp.next_pos - at) * r.fraction;
			h.normal = r.normal.unrotated(bp.orient);
			h.face = r.face;
			h.bitmap = r.face ? r.face->attributes.texture : -1;
			h.material = material_of_bitmap(h.bitmap);
			h.liquid = r.face && (r.face->attributes.flags & FACE_LIQUID) ? 1 : 0;
			h.mover_velocity = bp.vel;
			h.mover_handle = b->handle;
			note_contact(h, tolerance, &nearest, obj);
		}
	}
	if (solid && p.spheres.count > 1)
		gsolid_gather_faces(solid, p.box_min, p.box_max);
	for (int i = 0; solid && i < p.spheres.count; i++) {
		const CollisionSphere &s = p.spheres.data[i];
		CollideQuery q;
		q.start = s.centre.unrotated(p.orient) + p.pos;
		q.displacement = s.centre.unrotated(p.next_orient) + p.next_pos - q.start;
		q.radius = s.radius;
		q.flags = flags;
		CollideResult r;
		r.fraction = std::fmin(nearest + tolerance, 1.0f);
		gsolid_collide(solid, &q, &r, false);
		if (r.hit_count > 0) {
			CollideHit h;
			h.fraction = r.fraction;
			h.point = r.point;
			h.normal = r.normal;
			h.face = r.face;
			h.bitmap = r.face ? r.face->attributes.texture : -1;
			h.material = material_of_bitmap(h.bitmap);
			h.liquid = r.face && (r.face->attributes.flags & FACE_LIQUID) ? 1 : 0;
			note_contact(h, tolerance, &nearest, obj);
		}
	}
	gsolid_clear_gathered_faces();
	if (contact_count == 0)
		return false;
	CollideHit merged = contacts[0];
	Vector3 point = {0, 0, 0}, normal = {0, 0, 0};
	float least = contacts[0].fraction;
	for (int i = 0; i < contact_count; i++) {
		least = std::fmin(least, contacts[i].fraction);
		point += contacts[i].point;
		normal += contacts[i].normal;
	}
	merged.fraction = least;
	merged.point = point / float(contact_count);
	const float len = normal.length();
	merged.normal = len > 0.0f ? normal / len : contacts[0].normal;
	merged.inv_mass = 0.0f;
	merged.mesh_part = nullptr;
	p.contact = merged;
	return true;
}
