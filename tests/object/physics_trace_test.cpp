// Rigid bodies over the physics test level, 120 frames at 1/60 s, checked
// frame by frame against recorded traces in tests/data/physics (position,
// orientation and velocity within 1e-4): a dropped sphere bounces lower each
// time and sleeps, a box on four corner spheres rests on one merged contact,
// a sphere slides down the ramp or is held by friction, a body sinks through
// the liquid surface. Every frame: nothing is NaN, the spin stays within 15
// and no sphere ends inside the level.
//
// PHYSICS_TRACE_WRITE=1 rewrites the traces (after a deliberate change).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamesrc/object/collide.h"
#include "tests/object/physics_level.h"
#include "tests/support/test_paths.h"

namespace {

class PhysicsTrace : public PhysicsLevel {
protected:
	Object *body(const Vector3 &pos, float radius, std::vector<CollisionSphere> spheres = {}, uint32_t collide_flags = 0)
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

	// The room that should hold the body (its spheres stay inside its box), and
	// for the ramp the plane they stay above.
	void check_frame(const Object *o, int frame, Room *room, bool over_ramp)
	{
		const PhysicsInfo &p = o->physics;
		SCOPED_TRACE(frame);
		for (float v : {p.pos.x, p.pos.y, p.pos.z, p.vel.x, p.vel.y, p.vel.z, p.orient.fvec.x, p.orient.uvec.y})
			ASSERT_TRUE(std::isfinite(v));
		EXPECT_LE(p.rot_vel.length(), 15.0f + 1e-3f);
		const Vector3 n = {-std::sin(slope), std::cos(slope), 0.0f};
		const Plane ramp(n, {ramp_x0, 0, 0});
		for (int i = 0; i < p.spheres.count; i++) {
			const float r = p.spheres.data[i].radius - 1e-3f;
			const Vector3 c = p.spheres.data[i].centre.unrotated(p.orient) + p.pos;
			for (int k = 0; k < 3; k++) {
				EXPECT_GE(c[k], room->box_min[k] + r) << "inside the level at axis " << k;
				EXPECT_LE(c[k], room->box_max[k] - r) << "inside the level at axis " << k;
			}
			if (over_ramp && c.x > ramp_x0 && c.x < ramp_x1) {
				EXPECT_GE(ramp.distance(c), r) << "inside the ramp";
			}
		}
	}

	static std::string line(int frame, const PhysicsInfo &p)
	{
		char buf[512];
		std::snprintf(buf, sizeof buf, "%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f",
			      frame, double(p.pos.x), double(p.pos.y), double(p.pos.z), double(p.orient.rvec.x),
			      double(p.orient.rvec.y), double(p.orient.rvec.z), double(p.orient.uvec.x),
			      double(p.orient.uvec.y), double(p.orient.uvec.z), double(p.orient.fvec.x),
			      double(p.orient.fvec.y), double(p.orient.fvec.z), double(p.vel.x), double(p.vel.y),
			      double(p.vel.z));
		return buf;
	}

	// Runs the pass for 120 frames and compares with (or writes) the trace.
	std::vector<std::string> run(const char *name, Object *o, Room *room, bool over_ramp = false)
	{
		std::vector<std::string> got;
		for (int frame = 0; frame < 120; frame++) {
			obj_move_all();
			check_frame(o, frame, room, over_ramp);
			got.push_back(line(frame, o->physics));
		}
		const std::string path = std::string(BC_SOURCE_DIR) + "/tests/data/physics/" + name + ".txt";
		if (std::getenv("PHYSICS_TRACE_WRITE")) {
			std::ofstream out(path);
			for (const std::string &l : got)
				out << l << "\n";
			return got;
		}
		std::ifstream in(path);
		EXPECT_TRUE(in.good()) << path;
		std::string want;
		for (int frame = 0; frame < 120 && std::getline(in, want); frame++) {
			std::istringstream a(want), b(got[size_t(frame)]);
			float x, y;
			for (int k = 0; k < 16; k++) {
				a >> x;
				b >> y;
				if (std::fabs(x - y) > 1e-4f) {
					ADD_FAILURE() << name << " frame " << frame << " value " << k << ": " << y << ", recorded "
						      << x;
					return got;
				}
			}
		}
		return got;
	}
};

TEST_F(PhysicsTrace, DroppedSphereBouncesAndSleeps)
{
	// Its underside 5 units above the floor.
	Object *o = body({5, 5.5f, 7}, 0.5f);
	ASSERT_NE(o, nullptr);
	const std::vector<std::string> trace = run("sphere_drop", o, room_a);
	// Each bounce keeps 0.8 of the elasticity: three rises, each lower.
	std::vector<float> apex;
	float last_vy = 0.0f;
	for (const std::string &l : trace) {
		std::istringstream in(l);
		float v[16];
		for (float &x : v)
			in >> x;
		if (last_vy > 0.0f && v[14] <= 0.0f)
			apex.push_back(v[2]);
		last_vy = v[14];
	}
	ASSERT_GE(apex.size(), 2u);
	for (size_t i = 1; i < apex.size(); i++)
		EXPECT_LT(apex[i], apex[i - 1]);
	EXPECT_FALSE(o->physics.flags & PF_AWAKE) << "asleep on the floor";
	EXPECT_NEAR(o->physics.pos.y, 0.5f + PHYSICS_CONTACT_GAP, 0.06f);
	EXPECT_LT(o->physics.elasticity, 0.5f * 0.8f * 0.8f + 1e-6f);
}

TEST_F(PhysicsTrace, BoxOnFourCornersRestsOnOneContact)
{
	std::vector<CollisionSphere> corners;
	for (float x : {-0.5f, 0.5f})
		for (float z : {-0.5f, 0.5f})
			corners.push_back({{x, 0, z}, 0.25f, -1.0f, 0.0f});
	Object *o = body({5, 1, 7}, 0.0f, corners);
	ASSERT_NE(o, nullptr);
	run("box_corners", o, room_a);
	EXPECT_NEAR(o->physics.orient.uvec.y, 1.0f, 1e-3f) << "level, not tipped";
	EXPECT_NEAR(o->physics.pos.x, 5.0f, 1e-3f);
	EXPECT_NEAR(o->physics.pos.z, 7.0f, 1e-3f);
	EXPECT_LT(o->physics.pos.y, 0.25f + 0.1f);
	// Resting, one more sub-step finds all four corners at once, merged.
	physics_prestep(o);
	o->physics.vel = {0, -1, 0};
	physics_step_body(o);
	ASSERT_TRUE(collide_obj_geometry(o));
	EXPECT_NEAR(o->physics.contact.point.x, o->physics.pos.x, 1e-3f);
	EXPECT_NEAR(o->physics.contact.point.z, o->physics.pos.z, 1e-3f);
	EXPECT_NEAR(o->physics.contact.normal.y, 1.0f, 1e-5f);
}

TEST_F(PhysicsTrace, RampSlideOrStopByFriction)
{
	// A sphere launched down the ramp from x 16: friction takes a share of
	// its speed at every touch. A slippery one slides on down; a rough one is
	// stopped and sleeps on the slope.
	const Vector3 n = {-std::sin(slope), std::cos(slope), 0.0f};
	const Vector3 down = {-std::cos(slope), -std::sin(slope), 0.0f};
	const Vector3 on = {16.0f, 6.0f * std::tan(slope), 2.0f};
	struct Case {
		const char *name;
		float friction;
		bool slides;
	} cases[] = {
		// The pair's friction is the mean of the body's and the floor material's
		// (0.5): -0.5 makes the touch frictionless.
		{"ramp_slide", -0.5f, true},
		{"ramp_stop", 3.0f, false},
	};
	float moved_by[2] = {};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Object *o = body(on + n * 0.51f, 0.5f);
		ASSERT_NE(o, nullptr);
		o->physics.friction = c.friction;
		o->physics.vel = down * 8.0f;
		const Vector3 start = o->physics.pos;
		run(c.name, o, room_a, true);
		const float moved = (o->physics.pos - start).length();
		EXPECT_LT(o->physics.pos.x, start.x) << "down the slope";
		EXPECT_FALSE(o->physics.flags & PF_AWAKE) << "at rest in the end";
		moved_by[c.slides ? 0 : 1] = moved;
		obj_delete(o);
	}
	EXPECT_GT(moved_by[0], 2.0f);
	EXPECT_LT(moved_by[1], moved_by[0] * 0.5f);
}

TEST_F(PhysicsTrace, BodySinksThroughTheLiquidSurface)
{
	Object *o = body({45, 7, 5}, 0.25f, {}, COLLIDE_LIQUID);
	ASSERT_NE(o, nullptr);
	run("liquid_sink", o, room_liquid);
	EXPECT_FALSE(o->physics.collide_flags & COLLIDE_LIQUID) << "the surface stops it once";
	EXPECT_LT(o->physics.pos.y, 4.0f) << "below the surface";
}

} // namespace
