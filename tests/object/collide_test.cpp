// The collision queries over the physics test level: rays against the door
// brush and the level, sphere sweeps, the piercing exit, the body sweep's
// brush contacts and the server's shot test.
#include <gtest/gtest.h>

#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "tests/object/physics_level.h"

namespace {

using Collide = PhysicsLevel;

TEST_F(Collide, RaysMeetTheDoorAndTheLevel)
{
	ASSERT_NE(door, nullptr);
	struct Case {
		const char *what;
		Vector3 start, end;
		int flags;
		bool hit;
		float fraction;
		bool on_door;
	} cases[] = {
		{"the door across room B", {22, 2, 7}, {28, 2, 7}, 0, true, 2.75f / 6.0f, true},
		{"a wall before the door: over the whole segment", {15, 2, 7}, {28, 2, 7}, 0, true, 5.0f / 13.0f, false},
		{"first hit: the door answers though the wall is nearer", {15, 2, 7}, {28, 2, 7}, RAY_FIRST_HIT, true,
		 9.75f / 13.0f, true},
		{"above the door to B's far wall", {22, 6, 7}, {32, 6, 7}, 0, true, 0.8f, false},
		{"short of everything", {22, 2, 7}, {24, 2, 7}, 0, false, 1.0f, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		CollideHit hit;
		ASSERT_EQ(collide_ray(c.start, c.end, c.flags, &hit), c.hit);
		EXPECT_EQ(collide_ray(c.start, c.end, c.flags, nullptr), c.hit) << "no out record";
		if (!c.hit)
			continue;
		EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f);
		EXPECT_EQ(hit.mover_handle, c.on_door ? door->handle : -1);
		const Vector3 at = c.start + (c.end - c.start) * hit.fraction;
		EXPECT_NEAR(hit.point.x, at.x, 1e-4f);
		EXPECT_NE(hit.face, nullptr);
		if (c.on_door) {
			EXPECT_NEAR(hit.normal.x, -1.0f, 1e-5f);
		}
	}
}

TEST_F(Collide, SphereSweepsMeetTheDoorWithItsVelocity)
{
	door->physics.vel = {0, -1, 0};
	PhysicsInfo p;
	p.spheres.push({{0, 0, 0}, 0.5f, -1.0f, 0.0f});
	physics_update_radius(&p);
	CollideHit hit;
	ASSERT_TRUE(collide_spheres({22, 2, 7}, {28, 2, 7}, &p, &hit));
	EXPECT_NEAR(hit.fraction, 2.25f / 6.0f, 1e-5f);
	EXPECT_EQ(hit.mover_handle, door->handle);
	EXPECT_EQ(hit.mover_velocity.y, -1.0f);
	EXPECT_NEAR(hit.point.x, 24.75f, 1e-4f);
	// Only contacts nearer than the fraction given are reported.
	CollideHit nearer;
	nearer.fraction = 0.3f;
	EXPECT_FALSE(collide_spheres({22, 2, 7}, {28, 2, 7}, &p, &nearer));
	// A wall beyond the door is not reported over it.
	CollideHit whole;
	ASSERT_TRUE(collide_spheres({22, 2, 7}, {34, 2, 7}, &p, &whole));
	EXPECT_EQ(whole.mover_handle, door->handle);
	// Nothing without spheres.
	PhysicsInfo none;
	CollideHit empty;
	EXPECT_FALSE(collide_spheres({22, 2, 7}, {28, 2, 7}, &none, &empty));
}

TEST_F(Collide, PiercingExitsAddTwoHundredths)
{
	struct Case {
		const char *what;
		Vector3 start;
		float power, out;
		bool on_door;
	} cases[] = {
		{"through the door's 0.5", {25, 2, 7}, 5.0f, 0.25f + 0.02f, true},
		{"rock thicker than the power", {30, 5, 5}, 5.0f, 5.0f + 0.02f, false},
		{"through 10 units of rock", {30, 5, 5}, 25.0f, 10.0f + 0.02f, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		CollideHit hit;
		hit.fraction = c.power;
		EXPECT_NEAR(collide_ray_pierce(c.start, {1, 0, 0}, &hit), c.out, 1e-4f);
		EXPECT_NEAR(hit.point.x, c.start.x + c.out, 1e-4f);
		if (c.out < c.power) {
			EXPECT_EQ(hit.mover_handle, c.on_door ? door->handle : -1);
		}
	}
}

TEST_F(Collide, BodySweepMeetsTheDoorBrush)
{
	Object *o = make(OBJ_TYPE_DEBRIS, {22, 2, 7});
	PhysicsInfo &p = o->physics;
	p.spheres.set_size(0);
	p.spheres.push({{0, 0, 0}, 0.5f, -1.0f, 0.0f});
	physics_update_radius(&p);
	door->physics.vel = {0, 2, 0};
	physics_prestep(o);
	p.pos = {22, 2, 7};
	p.next_pos = {28, 2, 7};
	p.box_min = {21.5f, 1.5f, 6.5f};
	p.box_max = {28.5f, 2.5f, 7.5f};
	ASSERT_TRUE(collide_obj_geometry(o));
	EXPECT_NEAR(p.contact.fraction, 2.25f / 6.0f, 1e-5f);
	EXPECT_EQ(p.contact.mover_handle, door->handle);
	EXPECT_EQ(p.contact.mover_velocity.y, 2.0f);
	EXPECT_NEAR(p.contact.normal.x, -1.0f, 1e-5f);
	// A brush for weapons only lets bodies pass to the wall behind it.
	door->flags |= OF_WEAPONS_ONLY;
	physics_prestep(o);
	p.next_pos = {31, 2, 7};
	p.box_max = {31.5f, 2.5f, 7.5f};
	ASSERT_TRUE(collide_obj_geometry(o));
	EXPECT_EQ(p.contact.mover_handle, -1);
	EXPECT_NEAR(p.contact.point.x, 30.0f, 1e-4f);
}

TEST_F(Collide, ShotsAreCutByTheLevelBeforeEntities)
{
	Object *behind = make(OBJ_TYPE_ENTITY, {23, 1, 7});
	behind->physics.pos = {23, 1, 7};
	Object *front = make(OBJ_TYPE_ENTITY, {18, 1, 7});
	front->physics.pos = {18, 1, 7};
	CollideShotResult r;
	Vector3 end = {28, 1, 7};
	ASSERT_TRUE(collide_shot({15, 1, 7}, &end, nullptr, nullptr, &r, 0.0f, false, 1.0f));
	EXPECT_NEAR(end.x, 20.0f, 1e-4f) << "the end moves to the wall";
	EXPECT_EQ(r.handle, front->handle);
	EXPECT_NEAR(r.point.x, 17.75f, 1e-4f);
	EXPECT_NEAR(r.distance, 2.75f, 1e-4f);
	EXPECT_EQ(r.face, nullptr);

	// Skipping the one in front, only the wall is left: the entity behind it
	// is never hit.
	end = {28, 1, 7};
	ASSERT_TRUE(collide_shot({15, 1, 7}, &end, front, nullptr, &r, 0.0f, false, 1.0f));
	EXPECT_EQ(r.handle, -1);
	EXPECT_NE(r.face, nullptr);

	// A crouching entity's box is lower: a shot at chest height passes over.
	end = {19.5f, 1.6f, 7};
	ASSERT_TRUE(collide_shot({15, 1.6f, 7}, &end, nullptr, nullptr, &r, 0.0f, false, 1.0f));
	static_cast<Entity *>(front)->entity_flags |= EF_CROUCHING;
	end = {19.5f, 1.6f, 7};
	EXPECT_FALSE(collide_shot({15, 1.6f, 7}, &end, nullptr, nullptr, &r, 0.0f, false, 1.0f));
	// So does a wide box scale widen the box.
	static_cast<Entity *>(front)->entity_flags &= ~EF_CROUCHING;
	end = {19.5f, 1, 7.4f};
	EXPECT_FALSE(collide_shot({15, 1, 7.4f}, &end, nullptr, nullptr, &r, 0.0f, false, 1.0f));
	end = {19.5f, 1, 7.4f};
	EXPECT_TRUE(collide_shot({15, 1, 7.4f}, &end, nullptr, nullptr, &r, 0.0f, false, 2.0f));
	EXPECT_EQ(r.handle, front->handle);
}

TEST_F(Collide, LineOfSightWithoutMeshesIsTheRay)
{
	// Entities without meshes never block; the level's answer is the ray's.
	make(OBJ_TYPE_ENTITY, {18, 1, 7});
	CollideHit hit;
	EXPECT_TRUE(collide_ray_objects({15, 1, 7}, {28, 1, 7}, 0.0f, 0, nullptr, nullptr, &hit));
	EXPECT_NEAR(hit.fraction, 5.0f / 13.0f, 1e-5f);
	EXPECT_FALSE(collide_ray_objects({15, 1, 7}, {19, 1, 7}, 0.0f, 0, nullptr, nullptr, &hit));
}

} // namespace

namespace {

using Springs = PhysicsLevel;

TEST_F(Springs, SuspensionPushesUpByHowFarEachSpringIsPressed)
{
	Entity *e = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {5, 1, 7}));
	PhysicsInfo &p = e->physics;
	p.spheres.set_size(0);
	// Two springs of constant 10 reaching 1 below spheres of radius 0.5.
	p.spheres.push({{-1, 0, 0}, 0.5f, 10.0f, 1.0f});
	p.spheres.push({{1, 0, 0}, 0.5f, 10.0f, 1.0f});
	p.mass = 2.0f;
	p.pos = {5, 1, 7};
	struct Case {
		const char *what;
		Vector3 pos, up;
		float force_y, torque_z;
		int material;
	} cases[] = {
		// Each probe (radius 0.25) starts at 0.75 and meets the floor half way.
		{"level over the floor", {5, 1, 7}, {0, 1, 0}, 2 * 0.5f * 10 * 2, 0.0f, 0},
		{"one spring beyond the floor's reach", {5, 1.5f, 7}, {0, 1, 0}, 0.0f, 0.0f, 0},
		{"tilted past 0.85", {5, 1, 7}, Vector3{0.6f, 0.8f, 0}, 0.0f, 0.0f, 0},
		{"upside down", {5, 1, 7}, {0, -1, 0}, 0.0f, 0.0f, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		p.pos = c.pos;
		p.orient.uvec = c.up;
		p.orient.rvec = c.up.y < 0 ? Vector3{-1, 0, 0} : Vector3{1, 0, 0};
		if (c.up.x != 0.0f)
			p.orient.rvec = {0.8f, -0.6f, 0};
		p.force = p.torque = {0, 0, 0};
		e->land_material = 0;
		physics_apply_springs(e);
		EXPECT_NEAR(p.force.y, c.force_y, 1e-4f);
		EXPECT_NEAR(p.torque.z, c.torque_z, 1e-4f);
		EXPECT_EQ(e->land_material, c.material);
	}
	// Pressed unevenly (the body lower on one side) it turns back level.
	p.pos = {5, 1, 7};
	p.orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	p.spheres.data[0].centre = {-1, -0.2f, 0};
	p.force = p.torque = {0, 0, 0};
	physics_apply_springs(e);
	EXPECT_LT(p.torque.z, 0.0f) << "the harder push under the low left side lifts it";
	EXPECT_NEAR(p.contact.normal.y, 1.0f, 1e-5f);

	// A spring over the door brush: the brush is the ground stood on.
	p.spheres.data[0].centre = {-1, 0, 0};
	p.pos = {24, 5, 7};
	p.force = {0, 0, 0};
	physics_apply_springs(e);
	EXPECT_EQ(e->ground_handle, door->handle);
	EXPECT_TRUE(p.flags & PF_ON_OBJECT);
}

} // namespace

namespace {

TEST_F(Collide, ContactsWithinTheToleranceMergeExceptForShots)
{
	// Two spheres heading down into the corner of room A: the lower one meets
	// the floor at 0.57 of the move, the other the wall at 0.575.
	struct Case {
		const char *what;
		int type;
		Vector3 normal;
		float fraction;
	} cases[] = {
		{"a body merges both", OBJ_TYPE_DEBRIS, Vector3{1, 1, 0} / std::sqrt(2.0f), 0.57f},
		{"a shot keeps the nearer face", OBJ_TYPE_WEAPON, {0, 1, 0}, 0.57f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Object *o = make(c.type, {2, 2, 5});
		PhysicsInfo &p = o->physics;
		p.spheres.set_size(0);
		p.spheres.push({{-0.6f, 0, 0}, 0.25f, -1.0f, 0.0f});
		p.spheres.push({{0, -0.61f, 0}, 0.25f, -1.0f, 0.0f});
		physics_update_radius(&p);
		physics_prestep(o);
		p.pos = {2, 2, 5};
		p.next_pos = {0, 0, 5};
		p.box_min = {-1, -1, 4};
		p.box_max = {3, 3, 6};
		ASSERT_TRUE(collide_obj_geometry(o));
		EXPECT_NEAR(p.contact.fraction, c.fraction, 1e-4f);
		EXPECT_NEAR(p.contact.normal.x, c.normal.x, 1e-4f);
		EXPECT_NEAR(p.contact.normal.y, c.normal.y, 1e-4f);
		obj_delete(o);
	}
}

} // namespace
