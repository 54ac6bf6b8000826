// Sweeps and rays against static meshes and posed characters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace k3m;

// A triangle in the plane y = h facing up (normal +y), covering x, z in -2 .. 4.
Batch floor_at(float h, int flags = 0)
{
	// The corner order sets the facing: the first edge runs along +z and the second along +x, and
	// their cross product points to +y. The slanted side is the line x + z = 2, so (0, 0) is
	// inside and (3, 3) is outside although both coordinates are below 4.
	return triangle({-2, h, -2}, {-2, h, 4}, {4, h, -2}, flags);
}

K3mWriter mesh_of(std::vector<Level> levels)
{
	K3mWriter w = simple_mesh();
	w.submeshes[0].levels = levels;
	// Levels are listed from finest to coarsest, and the second one takes over at distance 10.
	w.submeshes[0].switch_distances = {0, 10};
	// The box leaves room around the floors used here, which lie at y = -1 and y = 0.
	w.submeshes[0].box_min = {-2, -3, -2};
	w.submeshes[0].box_max = {4, 1, 4};
	return w;
}

Level level_of(std::vector<Batch> batches, uint32_t flags = MESH_LEVEL_PLANES)
{
	// With MESH_LEVEL_PLANES the file stores the triangle planes; passing 0 leaves the collision
	// code to work them out.
	Level l;
	l.flags = flags;
	l.batches = batches;
	l.textures = {{0, "t.tga"}};
	return l;
}

// Fixture for the collision tests. Static meshes go through load(), which writes and mounts in one
// step; the character test writes its files with put() and calls mount() itself. TearDown() then
// releases characters before meshes, and the exit handlers run last.
class Collide : public ::testing::Test {
protected:
	TempDir dir;
	int files = 0;

	void TearDown() override
	{
		character_system_shutdown();
		mesh_unload_all();
		plat_run_exit_handlers();
	}
	void put(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }
	void mount()
	{
		if (file_system_initialized())
			plat_run_exit_handlers();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .k3c .bca", 0);
		bm_init(true);
	}
	StaticMesh *load(const K3mWriter &w)
	{
		// A fresh number for each file keeps a second load() in the same test from getting the
		// mesh already loaded under the first name.
		const std::string name = "m" + std::to_string(files++) + ".k3m";
		put(name, w.bytes());
		// Mounting again restarts the file system while earlier meshes stay loaded; tests that
		// hold two meshes at once rely on that.
		mount();
		return mesh_load(name.c_str());
	}
	// Position and orientation keep their defaults, so world space and mesh space are the same
	// unless a test sets them.
	static MeshCollideQuery query(Vector3 start, Vector3 disp, float radius = 0.0f, uint32_t flags = 0)
	{
		MeshCollideQuery q;
		q.start = start;
		q.displacement = disp;
		q.radius = radius;
		q.flags = flags;
		return q;
	}
};

TEST_F(Collide, StaticRaysAndSpheres)
{
	StaticMesh *one = load(mesh_of({level_of({floor_at(0)})}));
	StaticMesh *two = load(mesh_of({level_of({floor_at(0, MESH_TRIANGLE_TWO_SIDED)})}));
	struct Case {
		const char *what;
		StaticMesh **mesh;
		Vector3 start, disp;
		float radius;
		bool hit;
		float fraction;
		Vector3 point, normal;
	};
	// The plain sphere stops with its centre 0.5 above the floor: (2 - 0.5) / 4 = 0.375. The one
	// at x = -2.3 is 0.3 outside the edge, so it touches at height sqrt(0.25 - 0.09) = 0.4, and (2
	// - 0.4) / 4 = 0.4. Its normal points from the touched point to the start of the sweep, not to
	// the centre at contact. A two-sided hit from below turns its normal towards the ray, and a
	// sphere that moves along the plane does not hit.
	const Case cases[] = {
		{"a ray down hits", &one, {0, 1, 0}, {0, -2, 0}, 0, true, 0.5f, {0, 0, 0}, {0, 1, 0}},
		{"a ray up misses the one-sided", &one, {0, -1, 0}, {0, 2, 0}, 0, false, 1, {}, {}},
		{"a ray up hits the two-sided", &two, {0, -1, 0}, {0, 2, 0}, 0, true, 0.5f, {0, 0, 0}, {0, -1, 0}},
		{"a ray beside the triangle", &one, {3, 1, 3}, {0, -2, 0}, 0, false, 1, {}, {}},
		{"a ray that stops short", &one, {0, 1, 0}, {0, -0.5f, 0}, 0, false, 1, {}, {}},
		{"a sphere down", &one, {0, 2, 0}, {0, -4, 0}, 0.5f, true, 0.375f, {0, 0, 0}, {0, 1, 0}},
		{"a sphere onto an edge", &one, {-2.3f, 2, 0}, {0, -4, 0}, 0.5f, true, 0.4f, {-2, 0, 0},
		 Vector3{-0.3f, 2, 0} / std::sqrt(4.09f)},
		{"a sphere sliding along the plane", &one, {0, 0.5f, 0}, {1, 0, 0}, 0.5f, false, 1, {}, {}},
	};
	for (const Case &c : cases) {
		MeshCollideQuery q = query(c.start, c.disp, c.radius);
		MeshCollideResult r;
		r.fraction = 0.25f;
		EXPECT_EQ(mesh_collide_static(*c.mesh, &q, &r, true), c.hit) << c.what;
		EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.what;
		if (c.hit) {
			EXPECT_NEAR((r.point - c.point).length(), 0.0f, 1e-5f) << c.what;
			EXPECT_NEAR((r.normal - c.normal).length(), 0.0f, 1e-5f) << c.what;
			// The face points into the loaded mesh, so it is valid only as long as that mesh is.
			EXPECT_EQ(r.face, (*c.mesh)->submeshes[0].detail->levels[0]->batches[0].triangles) << c.what;
		} else {
			EXPECT_EQ(r.face, nullptr) << c.what;
		}
	}
}

TEST_F(Collide, NearestFirstHitAndEarlierResults)
{
	// The far floor is tested first.
	StaticMesh *m = load(mesh_of({level_of({floor_at(-1), floor_at(0)})}));
	// From y = 1 down by 3, the floor at 0 is met at 1/3 and the one at -1 at 2/3.
	MeshCollideQuery q = query({0, 1, 0}, {0, -3, 0});
	MeshCollideResult r;
	ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
	EXPECT_NEAR(r.fraction, 1.0f / 3, 1e-6f);
	// Stopping at the first hit gives the far floor, since its batch comes first. The flag answers
	// whether something is hit, not what is nearest.
	q.flags |= MESH_COLLIDE_FIRST_HIT;
	ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
	EXPECT_NEAR(r.fraction, 2.0f / 3, 1e-6f);
	// An earlier, nearer result stands.
	MeshCollideQuery near = query({0, 1, 0}, {0, -2, 0});
	MeshCollideResult kept;
	kept.fraction = 0.3f;
	// With false the 0.3 already in the result is the limit. The floor at 0.5 is farther, so the
	// call returns false and leaves the result alone.
	EXPECT_FALSE(mesh_collide_static(m, &near, &kept, false));
	EXPECT_EQ(kept.fraction, 0.3f);
	EXPECT_TRUE(mesh_collide_static(m, &near, &kept, true));
	EXPECT_NEAR(kept.fraction, 0.5f, 1e-6f);
}

TEST_F(Collide, MeshSpaceAndTheWriteBack)
{
	StaticMesh *m = load(mesh_of({level_of({floor_at(0)})}));
	// A quarter turn: the mesh's up is the world's -z.
	MeshCollideQuery q = query({10, 0, -1}, {0, 0, 2});
	// Relative to this position the start is (0, 0, -1). Measured along the mesh's axes, whose up
	// is world -z, that is (0, 1, 0), and the displacement becomes (0, -2, 0).
	q.position = {10, 0, 0};
	q.orientation = Matrix3({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
	MeshCollideResult r;
	ASSERT_TRUE(mesh_collide_submesh(m, 0, &q, &r, true));
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	// The submesh call puts the mesh-space values into separate fields and leaves the caller's
	// start and flags as they were.
	EXPECT_EQ(q.start, (Vector3{10, 0, -1}));
	EXPECT_EQ(q.local_start, (Vector3{0, 1, 0}));
	EXPECT_EQ(q.flags, 0u);
	ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	// The whole-mesh call converts the query in place and marks it as local. To use it again for
	// another mesh, start, displacement and flags must be set anew.
	EXPECT_EQ(q.flags, MESH_COLLIDE_LOCAL);
	EXPECT_EQ(q.start, (Vector3{0, 1, 0}));
	EXPECT_EQ(q.displacement, (Vector3{0, -2, 0}));
	// Once in mesh space, it stays there.
	ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
	// A second conversion would subtract the position again and move the start to x = -10, far
	// from the floor.
	EXPECT_EQ(q.start, (Vector3{0, 1, 0}));
}

TEST_F(Collide, HitsAreInTheFrameTheDrawingUses)
{
	K3mWriter w = mesh_of({level_of({floor_at(0)})});
	// A bounding sphere away from the origin moves nothing.
	w.submeshes[0].sphere_centre = {0, 5, 0};
	StaticMesh *m = load(w);
	// If the sphere centre were added to the vertices, the floor would lie at y = 5, above the
	// start, and the ray would miss. The point x = z = 1 is right on the slanted side, which
	// counts as inside.
	MeshCollideQuery q = query({1, 1, 1}, {0, -2, 0});
	MeshCollideResult r;
	ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
	EXPECT_FLOAT_EQ(r.fraction, 0.5f);
	EXPECT_EQ(r.point, (Vector3{1, 0, 1}));
}

TEST_F(Collide, TheCoarsestLevelUnlessItAsksForTheFinest)
{
	for (uint32_t coarse_flags : {uint32_t(MESH_LEVEL_PLANES), uint32_t(MESH_LEVEL_PLANES | MESH_LEVEL_COLLIDE_FINE)}) {
		// The floors differ in height so that the fraction tells which level was tested: from y =
		// 1 down by 4, the fine one gives 1/4 and the coarse one 2/4. The flag that asks for the
		// finest level is read from the coarsest.
		StaticMesh *m = load(mesh_of({level_of({floor_at(0)}), level_of({floor_at(-1)}, coarse_flags)}));
		MeshCollideQuery q = query({0, 1, 0}, {0, -4, 0});
		MeshCollideResult r;
		ASSERT_TRUE(mesh_collide_static(m, &q, &r, true));
		EXPECT_FLOAT_EQ(r.fraction, (coarse_flags & MESH_LEVEL_COLLIDE_FINE) ? 0.25f : 0.5f);
	}
	// Levels without stored planes work them out.
	StaticMesh *m = load(mesh_of({level_of({floor_at(0)}, 0)}));
	MeshCollideQuery q = query({0, 1, 0}, {0, -2, 0});
	MeshCollideResult r;
	EXPECT_TRUE(mesh_collide_static(m, &q, &r, true));
	EXPECT_EQ(r.normal, (Vector3{0, 1, 0}));
}

TEST_F(Collide, PosedCharacters)
{
	// Bone 0 lifts the skin by 2 while the state plays.
	K3mWriter w = character({-1, 0});
	Batch skin = floor_at(0);
	skin.weights = {128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0};
	w.submeshes[0].levels[0].batches = {skin};
	// No stored planes: the skin moves with the bones, so its planes have to come from the posed
	// vertices.
	w.submeshes[0].levels[0].flags = 0;
	put("miner.k3c", w.bytes());
	bca::BcaWriter lift;
	lift.tracks.resize(2);
	lift.tracks[0].translations = {{0, {0, 2, 0}, {}, {}}};
	put("lift.bca", lift.bytes());
	mount();
	// Has to come before character_load(), and after mount(), which brings up the file system it
	// reads from.
	character_system_init(-1);
	BaseCharacter *c = character_load("miner");
	ASSERT_NE(c, nullptr);
	const int anim = character_add_animation(c, "lift", CHARACTER_ANIM_STATE);
	CharacterInstance *inst = charinst_create(c);
	charinst_set_weight(inst, anim, 1.0f);
	// This applies the weight set above and poses the bones; the sweeps below test against that
	// pose.
	charinst_update(inst, 0.1f);
	const MeshDetailList *detail = c->skin_submesh->detail;
	struct Case {
		const char *what;
		Vector3 start, disp;
		float radius;
		bool hit;
		float fraction;
	};
	// The lifted skin is at y = 2, so a ray from 5 down by 10 meets it at 3/10. A radius of 0.03
	// stops that much earlier, at 2.97/10 = 0.297. At 0.025 the radius is ignored altogether,
	// otherwise the fraction would be 0.2975. The last ray ends at y = -1 and crosses y = 0, where
	// the skin would be without the pose.
	const Case cases[] = {
		{"a ray down onto the lifted skin", {0, 5, 0}, {0, -10, 0}, 0.0f, true, 0.3f},
		{"radius 0.025 is still a ray", {0, 5, 0}, {0, -10, 0}, 0.025f, true, 0.3f},
		{"radius 0.03 is a sphere", {0, 5, 0}, {0, -10, 0}, 0.03f, true, 0.297f},
		{"from below: one-sided", {0, -5, 0}, {0, 10, 0}, 0.0f, false, 1.0f},
		{"beside it", {5, 5, 5}, {0, -10, 0}, 0.0f, false, 1.0f},
		{"where the unposed skin lies, short of the lifted one", {0, 1, 0}, {0, -2, 0}, 0.0f, false, 1.0f},
	};
	for (const Case &k : cases) {
		MeshCollideQuery q = query(k.start, k.disp, k.radius);
		MeshCollideResult r;
		EXPECT_EQ(mesh_collide_character(detail, inst, &q, &r, true), k.hit) << k.what;
		EXPECT_NEAR(r.fraction, k.fraction, 1e-5f) << k.what;
		if (k.hit) {
			EXPECT_EQ(r.normal, (Vector3{0, 1, 0})) << k.what;
			// Unlike a static mesh, a character gives no face even for a hit, so callers must
			// check it before use.
			EXPECT_EQ(r.face, nullptr) << k.what;
		}
	}
	// An earlier nearer result stands.
	MeshCollideQuery q = query({0, 5, 0}, {0, -10, 0});
	MeshCollideResult r;
	r.fraction = 0.2f;
	// The skin is at 0.3, behind the 0.2 already found, so nothing is reported and the fraction
	// stays exactly as it was.
	EXPECT_FALSE(mesh_collide_character(detail, inst, &q, &r, false));
	EXPECT_EQ(r.fraction, 0.2f);
}

} // namespace
