// Object contacts and queries against object meshes, over the physics test
// level: spheres landing on a prop's mesh, a line of sight blocked by an
// entity's mesh, and the server's precise shot test.
#include <gtest/gtest.h>

#include "gamesrc/object/collide.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/object/physics_level.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

class MeshContacts : public PhysicsLevel {
protected:
	TempDir dir;
	KMesh *plate = nullptr;

	void SetUp() override
	{
		PhysicsLevel::SetUp();
		// A plate facing up in its own y = 0, covering the triangle of x, z
		// (-2, -2), (-2, 4), (4, -2).
		k3m::K3mWriter w = k3m::simple_mesh();
		k3m::Level l;
		l.flags = MESH_LEVEL_PLANES;
		l.batches = {k3m::triangle({-2, 0, -2}, {-2, 0, 4}, {4, 0, -2})};
		l.textures = {{0, "t.tga"}};
		w.submeshes[0].levels = {l};
		w.submeshes[0].switch_distances = {0};
		w.submeshes[0].box_min = {-2, -1, -2};
		w.submeshes[0].box_max = {4, 1, 4};
		dir.write("plate.k3m", w.bytes());
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		plate = kmesh_create_static("plate.k3m");
		ASSERT_NE(plate, nullptr);
	}

	void TearDown() override
	{
		PhysicsLevel::TearDown();
		kmesh_free(plate);
		kmesh_shutdown();
		plat_run_exit_handlers();
	}

	// An object of the type carrying the plate (the mesh stays the test's),
	// with one sphere of the radius.
	Object *with_plate(int type, const Vector3 &pos, float radius)
	{
		Object *o = make(type, pos, OF_MESH_NOT_OWNED);
		o->mesh = plate;
		PhysicsInfo &p = o->physics;
		p.spheres.set_size(0);
		p.spheres.push({{0, 0, 0}, radius, -1.0f, 0.0f});
		p.pos = p.next_pos = pos;
		physics_update_radius(&p);
		return o;
	}

	static void move(Object *o, const Vector3 &from, const Vector3 &to)
	{
		PhysicsInfo &p = o->physics;
		p.pos = from;
		p.next_pos = to;
		p.contact = CollideHit();
		p.flags |= PF_IN_PHYSICS;
		for (int k = 0; k < 3; k++) {
			p.box_min[k] = std::fmin(from[k], to[k]) - p.radius;
			p.box_max[k] = std::fmax(from[k], to[k]) + p.radius;
		}
	}
};

TEST_F(MeshContacts, SpheresLandOnAPropsMesh)
{
	Object *prop = with_plate(OBJ_TYPE_CLUTTER, {5, 3, 7}, 3.0f);
	Object *ball = make(OBJ_TYPE_DEBRIS, {5.5f, 5, 7.5f});
	ball->physics.spheres.set_size(0);
	ball->physics.spheres.push({{0, 0, 0}, 0.5f, -1.0f, 0.0f});
	physics_update_radius(&ball->physics);
	move(ball, {5.5f, 5, 7.5f}, {5.5f, 2, 7.5f});
	move(prop, {5, 3, 7}, {5, 3, 7});
	ASSERT_TRUE(collide_obj_mesh(ball, prop));
	const CollideHit &c = ball->physics.contact;
	// Its underside reaches the plate after 1.5 of the 3 units.
	EXPECT_NEAR(c.fraction, 0.5f, 1e-4f);
	EXPECT_NEAR(c.normal.y, 1.0f, 1e-4f);
	EXPECT_NEAR(c.point.y, 3.0f, 1e-3f);
	EXPECT_EQ(c.mover_handle, prop->handle);
	EXPECT_NE(c.mesh_part, nullptr);
	EXPECT_EQ(prop->physics.contact.mover_handle, ball->handle) << "as heavy: it feels the ball";
	// A prop more than twice as heavy takes no mirror.
	prop->physics.mass = 3.0f;
	move(ball, {5.5f, 5, 7.5f}, {5.5f, 2, 7.5f});
	move(prop, {5, 3, 7}, {5, 3, 7});
	ASSERT_TRUE(collide_obj_mesh(ball, prop));
	EXPECT_EQ(prop->physics.contact.fraction, 1.0f);
	// Beside the plate: nothing.
	move(ball, {9.5f, 5, 7.5f}, {9.5f, 2, 7.5f});
	move(prop, {5, 3, 7}, {5, 3, 7});
	EXPECT_FALSE(collide_obj_mesh(ball, prop));
}

TEST_F(MeshContacts, LineOfSightBlockedByAnEntityMeshLeavesTheHitAlone)
{
	Object *e = with_plate(OBJ_TYPE_ENTITY, {5, 3, 7}, 3.0f);
	CollideHit hit;
	hit.fraction = 0.77f;
	// Down through the plate, stopping above the floor.
	EXPECT_TRUE(collide_ray_objects({5.5f, 5, 7.5f}, {5.5f, 1, 7.5f}, 0.0f, 0, nullptr, nullptr, &hit));
	EXPECT_EQ(hit.fraction, 0.77f) << "only the level's answer is written";
	EXPECT_TRUE(collide_ray_objects({5.5f, 5, 7.5f}, {5.5f, 1, 7.5f}, 0.0f, RAY_FIRST_HIT, nullptr, nullptr, &hit));
	EXPECT_FALSE(collide_ray_objects({5.5f, 5, 7.5f}, {5.5f, 1, 7.5f}, 0.0f, 0, e, nullptr, &hit)) << "skipped";
	EXPECT_FALSE(collide_ray_objects({5.5f, 5, 7.5f}, {5.5f, 1, 7.5f}, 4.0f, 0, nullptr, nullptr, &hit))
		<< "smaller than the minimum radius";
	e->flags |= OF_HIDDEN;
	EXPECT_FALSE(collide_ray_objects({5.5f, 5, 7.5f}, {5.5f, 1, 7.5f}, 0.0f, 0, nullptr, nullptr, &hit));
}

TEST_F(MeshContacts, PreciseShotsTestTheMeshBoxShotsTheBox)
{
	Object *e = with_plate(OBJ_TYPE_ENTITY, {5, 3, 7}, 3.0f);
	CollideShotResult r;
	Vector3 end = {5.5f, 1, 7.5f};
	// Half a unit off the body's axis: outside the narrow box, on the mesh.
	EXPECT_FALSE(collide_shot({5.5f, 5, 7.5f}, &end, nullptr, nullptr, &r, 0.0f, false, 1.0f));
	end = {5.5f, 1, 7.5f};
	ASSERT_TRUE(collide_shot({5.5f, 5, 7.5f}, &end, nullptr, nullptr, &r, 0.0f, true, 1.0f));
	EXPECT_EQ(r.handle, e->handle);
	EXPECT_NEAR(r.distance, 2.0f, 1e-3f);
	EXPECT_NEAR(r.point.y, 3.0f, 1e-3f);
}

} // namespace
