// Rigid bodies in the object pass over a level of box rooms: a dropped sphere
// bounces lower each time and sleeps, a box on four corner spheres rests with
// one merged contact, a body sinks through a liquid surface; the move to a
// contact, the angle helpers, the level ray and the piercing exit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/room.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/level/material.h"
#include "tests/object/obj_fixture.h"

namespace {

class Physics : public ObjTest {
protected:
	void SetUp() override
	{
		ObjTest::SetUp();
		build_level();
		room_make_liquid(room_liquid, &level->solid);
		// Every room seen, so that its bodies take part in physics.
		for (int i = 0; i < level->solid.rooms.count; i++) {
			Room *r = static_cast<Room *>(level->solid.rooms.data[i]);
			room_rebuild_tree(r);
			r->visited = true;
		}
		frame_time = 1.0f / 60.0f;
		physics_set_gravity(9.8f);
	}

	// A debris body (it bounces at every contact) with the spheres given, or one
	// sphere of the radius at its origin.
	Object *drop(const Vector3 &pos, float radius, std::vector<CollisionSphere> spheres = {},
		     uint32_t collide_flags = 0)
	{
		ObjCreateInfo info;
		info.pos = pos;
		info.radius = radius;
		for (const CollisionSphere &s : spheres)
			info.spheres.push(s);
		info.physics_flags = PF_AWAKE | PF_GRAVITY | PF_COLLIDE_LEVEL;
		Object *o = obj_create(OBJ_TYPE_DEBRIS, -1, -1, &info, 0, nullptr);
		if (o)
			o->physics.collide_flags = collide_flags;
		return o;
	}

	// Every frame: nothing is NaN, the spin stays within 15 and no sphere ends
	// inside the floor.
	static void check_frame(const Object *o, int frame)
	{
		const PhysicsInfo &p = o->physics;
		SCOPED_TRACE(frame);
		ASSERT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
		ASSERT_TRUE(std::isfinite(p.vel.y));
		EXPECT_LE(p.rot_vel.length(), 15.0f + 1e-3f);
		for (int i = 0; i < p.spheres.count; i++) {
			const Vector3 c = p.spheres.data[i].centre.unrotated(p.orient) + p.pos;
			EXPECT_GE(c.y, p.spheres.data[i].radius - 1e-3f);
		}
	}
};

TEST_F(Physics, DroppedSphereBouncesLowerEachTimeAndSleeps)
{
	Object *o = drop({5, 5.5f, 5}, 0.5f);
	ASSERT_NE(o, nullptr);
	EXPECT_FLOAT_EQ(o->physics.radius, 0.5f);
	EXPECT_FLOAT_EQ(o->physics.elasticity, 0.5f);
	std::vector<float> elasticity_at_bounce;
	std::vector<float> apex;
	float last_vy = 0.0f, last_e = o->physics.elasticity;
	for (int frame = 0; frame < 120; frame++) {
		obj_move_all();
		const PhysicsInfo &p = o->physics;
		check_frame(o, frame);
		std::printf("frame %3d y %.4f vy %+.4f e %.4f%s\n", frame, double(p.pos.y), double(p.vel.y),
			    double(p.elasticity), (p.flags & PF_AWAKE) ? "" : " asleep");
		if (p.elasticity != last_e) {
			elasticity_at_bounce.push_back(p.elasticity);
			last_e = p.elasticity;
		}
		if (last_vy > 0.0f && p.vel.y <= 0.0f)
			apex.push_back(p.pos.y);
		last_vy = p.vel.y;
	}
	ASSERT_GE(elasticity_at_bounce.size(), 2u);
	// 20% of its own elasticity goes at every bounce.
	float e = 0.5f;
	for (float got : elasticity_at_bounce) {
		e *= 0.8f;
		EXPECT_NEAR(got, e, 1e-5f);
	}
	for (size_t i = 1; i < apex.size(); i++)
		EXPECT_LT(apex[i], apex[i - 1]);
	ASSERT_FALSE(apex.empty());
	EXPECT_LT(apex[0], 5.5f);
	EXPECT_FALSE(o->physics.flags & PF_AWAKE) << "asleep on the floor";
	EXPECT_NEAR(o->physics.pos.y, 0.5f + PHYSICS_CONTACT_GAP, 0.06f);
	EXPECT_EQ(o->physics.vel.length(), 0.0f);
}

TEST_F(Physics, BoxOnFourCornerSpheresGetsOneContactAtTheMeanPoint)
{
	std::vector<CollisionSphere> corners;
	for (float x : {-0.5f, 0.5f})
		for (float z : {-0.5f, 0.5f})
			corners.push_back({{x, 0, z}, 0.25f, -1.0f, 0.0f});
	Object *o = drop({5, 1, 5}, 0.0f, corners);
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(o->physics.spheres.count, 4);
	EXPECT_GT(o->physics.mass, 0.0f);
	// Point masses at the corners: the inverse inertia is finite.
	EXPECT_TRUE(std::isfinite(o->physics.body_inv_inertia.rvec.x));
	// One sub-step by hand: integrate, sweep, read the merged contact.
	physics_prestep(o);
	o->physics.vel = {0, -60, 0};
	physics_step_body(o);
	ASSERT_TRUE(collide_obj_geometry(o));
	const CollideHit &c = o->physics.contact;
	EXPECT_NEAR(c.point.x, 5.0f, 1e-4f);
	EXPECT_NEAR(c.point.z, 5.0f, 1e-4f);
	EXPECT_NEAR(c.point.y, 0.0f, 1e-4f);
	EXPECT_NEAR(c.normal.y, 1.0f, 1e-5f);
	EXPECT_LT(c.fraction, 1.0f);
	// Left to the pass, it comes to rest on its corners without tipping.
	for (int frame = 0; frame < 120; frame++) {
		obj_move_all();
		check_frame(o, frame);
	}
	EXPECT_NEAR(o->physics.orient.uvec.y, 1.0f, 1e-3f);
}

TEST_F(Physics, BodySinksThroughTheLiquidSurface)
{
	// The liquid room spans x 40..50 with its surface at y 5: the sweep stops at
	// the surface, the bounce turns liquid contacts off, the body goes on down.
	Object *o = drop({45, 7, 5}, 0.25f, {}, COLLIDE_LIQUID);
	ASSERT_NE(o, nullptr);
	bool stopped_at_surface = false;
	for (int frame = 0; frame < 120; frame++) {
		obj_move_all();
		check_frame(o, frame);
		if (o->physics.contact.liquid || !(o->physics.collide_flags & COLLIDE_LIQUID))
			stopped_at_surface = true;
	}
	EXPECT_TRUE(stopped_at_surface);
	EXPECT_FALSE(o->physics.collide_flags & COLLIDE_LIQUID);
	EXPECT_LT(o->physics.pos.y, 4.0f) << "below the surface";
}

TEST_F(Physics, MoveToAContact)
{
	Object *o = drop({5, 5, 5}, 0.5f);
	ASSERT_NE(o, nullptr);
	PhysicsInfo &p = o->physics;
	// No bounce: it stops 0.05 short of the contact and keeps its velocity.
	p.flags |= PF_NO_BOUNCE;
	p.time_left = 0.5f;
	p.next_pos = {5, 3, 5};
	p.vel = {0, -4, 0};
	p.contact.fraction = 0.5f;
	physics_move_body(o);
	EXPECT_NEAR(p.pos.y, 5.0f - (2.0f * 0.5f - 0.05f), 1e-5f);
	EXPECT_NEAR(p.contact.fraction, 0.475f, 1e-6f);
	EXPECT_EQ(p.vel.y, -4.0f);
	EXPECT_NEAR(p.time_left, 0.25f, 1e-6f);
	EXPECT_TRUE(p.flags & PF_TOUCHED);
	// A move of no length with a contact stays put: fraction 0, no NaN.
	p.next_pos = p.pos;
	p.contact.fraction = 0.0f;
	physics_move_body(o);
	EXPECT_EQ(p.contact.fraction, 0.0f);
	EXPECT_TRUE(std::isfinite(p.pos.y));
	// A contact closer than the gap: no move backwards.
	p.next_pos = p.pos + Vector3{0, -1, 0};
	p.contact.fraction = 0.01f;
	const float y = p.pos.y;
	physics_move_body(o);
	EXPECT_EQ(p.pos.y, y);
}

TEST_F(Physics, EachBodyKeepsItsOwnAcceleration)
{
	// Two bodies integrated in one frame, the second under a force: a later
	// sub-step of the first must not use the second's acceleration.
	Object *a = drop({2, 5, 5}, 0.25f), *b = drop({8, 5, 5}, 0.25f);
	ASSERT_TRUE(a && b);
	physics_prestep(a);
	physics_prestep(b);
	physics_step_body(a);
	b->physics.force = {100, 0, 0};
	physics_step_body(b);
	a->physics.time_left = 0.01f;
	physics_step_body(a);
	EXPECT_EQ(a->physics.next_pos.x, 2.0f);
	EXPECT_LT(a->physics.next_pos.y, 5.0f);
}

TEST_F(Physics, SpinIsCappedAt15)
{
	Object *o = drop({5, 5, 5}, 0.5f, {{{0.5f, 0, 0}, 0.25f, -1, 0}, {{-0.5f, 0, 0}, 0.25f, -1, 0}});
	ASSERT_NE(o, nullptr);
	physics_prestep(o);
	o->physics.torque = {0, 1e6f, 0};
	physics_step_body(o);
	EXPECT_NEAR(o->physics.rot_vel.length(), 15.0f, 1e-3f);
	EXPECT_NEAR(o->physics.next_orient.rvec.length(), 1.0f, 1e-5f);
}

TEST(PhysicsAngles, AddAnglesClampsOrWrapsPitch)
{
	struct {
		Vector3 a, b;
		bool wrap;
		Vector3 want;
	} rows[] = {
		{{1.5f, 0, 0}, {0.2f, 0, 0}, false, {1.5707964f, 0, 0}},
		{{-1.5f, 0, 0}, {-0.2f, 0, 0}, false, {-1.5707964f, 0, 0}},
		{{6.0f, 6.0f, -6.0f}, {0.5f, 0.5f, -0.5f}, true, {6.5f - 6.2831855f, 6.5f - 6.2831855f, -6.5f + 6.2831855f}},
		{{0.1f, 1, 2}, {0.2f, 1, 2}, false, {0.3f, 2, 4}},
	};
	for (const auto &r : rows) {
		Vector3 out;
		physics_add_angles(&out, r.a, r.b, r.wrap);
		EXPECT_NEAR(out.x, r.want.x, 1e-5f);
		EXPECT_NEAR(out.y, r.want.y, 1e-5f);
		EXPECT_NEAR(out.z, r.want.z, 1e-5f);
	}
	Matrix3 m;
	physics_matrix_from_angles(&m, {0, 1.5707964f, 0});
	EXPECT_NEAR(m.fvec.x, 1.0f, 1e-5f);
	EXPECT_NEAR(m.uvec.y, 1.0f, 1e-5f);
	physics_matrix_from_angles(&m, {1.5707964f, 0, 0});
	EXPECT_NEAR(m.fvec.y, 1.0f, 1e-5f);
}

TEST_F(Physics, RaysAndPiercing)
{
	CollideHit hit;
	// Room A is x 0..10: its floor answers, with the face and no mover.
	ASSERT_TRUE(collide_ray({5, 5, 5}, {5, -5, 5}, 0, &hit));
	EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
	EXPECT_EQ(hit.mover_handle, -1);
	ASSERT_NE(hit.face, nullptr);
	EXPECT_TRUE(collide_ray({5, 5, 5}, {5, -5, 5}, RAY_FIRST_HIT, nullptr));
	EXPECT_FALSE(collide_ray({5, 5, 5}, {6, 6, 6}, 0, nullptr));

	// From the rock west of room A into it: the wall at x = 0 is the exit.
	hit = CollideHit();
	hit.fraction = 3.0f;
	EXPECT_NEAR(collide_ray_pierce({-1, 5, 5}, {1, 0, 0}, &hit), 1.02f, 1e-5f);
	EXPECT_NEAR(hit.point.x, 0.02f, 1e-5f);
	EXPECT_NEAR(hit.normal.x, 1.0f, 1e-6f);
	// A wall thicker than the power: power + 0.02.
	hit = CollideHit();
	hit.fraction = 0.5f;
	EXPECT_NEAR(collide_ray_pierce({-1, 5, 5}, {1, 0, 0}, &hit), 0.52f, 1e-5f);

	// A tree whose walk holds more than 1024 pending nodes: each level keeps an
	// upper leaf pending while the lower chain goes on; the exit face sits in
	// the first leaf, which comes out last.
	SolidBuilder deep;
	Room *r = deep.add_room();
	GFace *wall = deep.add_quad(r, 0, 0, -10, 10, -10, 10, {1, 0, 0}, 1);
	const Vector3 lo = {-20, -20, -20}, hi = {20, 20, 20};
	GBBoxNode *root = deep.add_node(lo, hi), *n = root;
	r->face_tree = root;
	for (int i = 0; i < 1100; i++) {
		n->upper = deep.add_node(lo, hi);
		n->lower = deep.add_node(lo, hi);
		if (i == 0)
			SolidBuilder::node_add_face(n->upper, wall);
		n = n->lower;
	}
	deep.finish();
	level_globals.solid = &deep.solid;
	hit = CollideHit();
	hit.fraction = 3.0f;
	EXPECT_NEAR(collide_ray_pierce({-1, 5, 5}, {1, 0, 0}, &hit), 1.02f, 1e-5f);
	EXPECT_EQ(hit.face, wall);
	level_globals.solid = &level->solid;
}

} // namespace

namespace {

// A block of level geometry made a body: its mass from its matter, its place
// moved onto its centre of mass (along its own axes), one sphere for each full
// cell of its mass grid (a 4 x 4 x 4 grid of unit cells about its origin; the
// block fills three of the four columns along x).
TEST_F(Physics, BodyFromLevelGeometryWeighsItsMatter)
{
	SolidBuilder block;
	block.add_lump(block.add_room(), {-2, -2, -2}, {1, 2, 2});
	block.finish();
	ObjCreateInfo info;
	info.solid = &block.solid;
	info.pos = {10, 5, 10};
	// Turned a quarter about the vertical: its own x runs along the world's -z.
	info.orient = Matrix3({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	info.physics_flags = PF_AWAKE | PF_GRAVITY | PF_COLLIDE_LEVEL;
	PhysicsInfo p;
	physics_init(&p, &info);
	EXPECT_NEAR(info.mass, 48.0f * material_get_density(info.material), 0.5f);
	EXPECT_NEAR(info.pos.x, 10.0f, 0.05f);
	EXPECT_NEAR(info.pos.z, 10.0f + 0.5f, 0.05f) << "the centre of mass is -0.5 along the block's x";
	ASSERT_EQ(info.spheres.count, 48) << "every cell the block fills";
	for (int i = 0; i < info.spheres.count; i++)
		EXPECT_NEAR(info.spheres.data[i].radius, block.solid.mass_cell_size / 2.0f, 1e-4f);
	// Kept inverted: the block, widest across y and z, turns hardest about x.
	EXPECT_LT(info.inertia.rvec.x, info.inertia.uvec.y);
	EXPECT_NEAR(info.inertia.uvec.y, info.inertia.fvec.z, 1e-3f * info.inertia.uvec.y);
	// The spheres sit about the centre of mass (x -1, 0, 1); the radius is the
	// largest |centre|^2 + radius^2 of them, rooted.
	EXPECT_NEAR(info.radius, std::sqrt(1.0f + 1.5f * 1.5f * 2.0f + 0.5f * 0.5f), 0.01f);
}

} // namespace
