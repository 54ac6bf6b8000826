// Mesh instances: the pool, the three kinds made from generated files, node and
// prop point lookups, bounding volumes, release and which bases survive a level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/kfx_writer.h"
#include "tests/support/test_support.h"

namespace {

// Fixture for tests that load real files. A test writes its files into dir, calls mount() to bring
// up the file, bitmap and character systems, then wraps the instances it makes in keep() so that
// TearDown() can free them. A test that frees a kept instance itself must also take it out of
// made, or it would be freed twice.
class KMeshTest : public ::testing::Test {
protected:
	TempDir dir;
	std::vector<KMesh *> made;

	void SetUp() override { effect_particles_reset(); }
	// The order matters: instances go back to the pool first, then the mesh system shuts down, and
	// the exit handlers run last, because the earlier steps still need what those handlers take
	// down.
	void TearDown() override
	{
		for (KMesh *k : made)
			kmesh_free(k);
		kmesh_shutdown();
		plat_run_exit_handlers();
	}
	void mount()
	{
		// A file system that is still up is taken down through the exit handlers first, so that
		// the new one starts on this test's own directory.
		if (file_system_initialized())
			plat_run_exit_handlers();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .k3c .bca .kfx .tga", 0);
		bm_init(true);
		character_system_init(-1);
	}
	// Null passes straight through and is not recorded, so a creation that may fail can be wrapped
	// directly and checked by the caller.
	KMesh *keep(KMesh *k)
	{
		if (k)
			made.push_back(k);
		return k;
	}
	// A static mesh with dummies muzzle_1 at (1, 0, 0) and muzzle_2, and prop
	// points "gun_hand" and "gun" .
	static k3m::K3mWriter props_mesh()
	{
		// The sphere and the box are set to unrelated sizes, and the box differs on each axis, so
		// a lookup that mixed up the two or swapped axes would give a wrong number.
		k3m::K3mWriter w = k3m::simple_mesh();
		w.submeshes[0].levels[0].dummies = {{"muzzle_1", {0, 0, 0, 1}, {1, 0, 0}}, {"muzzle_2", {0, 0, 0, 1}, {2, 0, 0}}};
		w.submeshes[0].sphere_centre = {0, 1, 0};
		w.submeshes[0].sphere_radius = 3.0f;
		w.submeshes[0].box_min = {-1, -2, -3};
		w.submeshes[0].box_max = {1, 2, 3};
		// "gun_hand" stands before "gun" on purpose: a search for "gun" by prefix then ends at
		// index 0, although index 1 is the exact match.
		w.prop_points = {{"gun_hand", -1, {0, 0, 4}, 0.5f}, {"gun", -1, {0, 0, 6}, 0.25f}};
		return w;
	}
};

TEST_F(KMeshTest, PoolHoldsAThousand)
{
	dir.write("box.k3m", k3m::simple_mesh().bytes());
	mount();
	// Subtracting the records already in use lets the loop fill the pool exactly, whatever the
	// count was before.
	const int before = kmesh_pool_count();
	std::vector<KMesh *> all;
	for (int i = 0; i < KMESH_POOL_SIZE - before; i++) {
		KMesh *k = kmesh_create_static("box.k3m");
		ASSERT_NE(k, nullptr) << i;
		all.push_back(keep(k));
	}
	// A full pool answers with null; it does not grow or take over a record in use.
	EXPECT_EQ(kmesh_create_static("box.k3m"), nullptr) << "the 1001st";
	EXPECT_EQ(kmesh_pool_peak(), KMESH_POOL_SIZE);
	kmesh_free(all[10]);
	// The instances in all are the last all.size() entries of made, so entry 10 of all sits at
	// made.size() - all.size() + 10. It has to leave the list because the same pointer is about to
	// be kept again below, and TearDown() would free it twice.
	made.erase(made.begin() + long(made.size() - all.size() + 10));
	KMesh *again = keep(kmesh_create_static("box.k3m"));
	// Just one record is free at this point, so the new instance has to land in it.
	EXPECT_EQ(again, all[10]) << "a freed record is reused";
	EXPECT_EQ(mesh_pool_count(), 1) << "every instance shares one loaded mesh";
}

TEST_F(KMeshTest, CreationRefusals)
{
	dir.write("box.k3m", k3m::simple_mesh().bytes());
	mount();
	const int before = kmesh_pool_count();
	// 68 characters, one more than the longest name accepted.
	const std::string long_name(68, 'a');
	struct Case {
		const char *what;
		const char *name;
	} cases[] = {
		{"a missing file", "nothing.k3m"},
		{"a name over 67 characters", long_name.c_str()},
		{"no name", nullptr},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(kmesh_create_static(c.name), nullptr) << c.what;
		// A failed creation must not leak its record: the count is compared after each case, so a
		// leak shows up at the case that caused it.
		EXPECT_EQ(kmesh_pool_count(), before) << c.what << ": the record goes back";
	}
	// A character or effect file that is not there gives none too.
	EXPECT_EQ(kmesh_create_character("ghost"), nullptr);
	EXPECT_EQ(kmesh_create_effect("ghost.kfx"), nullptr);
	EXPECT_EQ(kmesh_pool_count(), before);
	// Freeing null must be harmless; the test passes if the call returns.
	kmesh_free(nullptr);
}

TEST_F(KMeshTest, EachKindFromItsFile)
{
	dir.write("box.k3m", props_mesh().bytes());
	// The list gives the parent of each bone: bone 0 is the root, bone 1 hangs from 0 and bone 2
	// from 1.
	dir.write("miner.k3c", k3m::character({-1, 0, 1}).bytes());
	kfx::KfxWriter fx;
	fx.objects.resize(2);
	fx.objects[0].name = "Core";
	fx.objects[1].name = "Halo";
	fx.objects[1].parent = "Core";
	dir.write("spark.kfx", fx.bytes());
	dir.write("empty.kfx", kfx::KfxWriter{}.bytes());
	mount();

	KMesh *s = keep(kmesh_create_static("box.k3m"));
	KMesh *c = keep(kmesh_create_character("miner"));
	KMesh *e = keep(kmesh_create_effect("spark.kfx"));
	ASSERT_TRUE(s && c && e);
	// What counts as an object depends on the kind: submeshes for a static mesh (1 here, though it
	// has two dummies), bones for a character and effect objects for an effect. A character has
	// both a static mesh, which holds its skin, and a character instance. Its name is given and
	// returned without an extension, while the other two keep theirs.
	struct Case {
		KMesh *mesh;
		int kind;
		const char *name;
		int objects, root, props;
		bool has_static, has_charinst;
	} cases[] = {
		{s, KMESH_STATIC, "box.k3m", 1, -1, 2, true, false},
		{c, KMESH_CHARACTER, "miner", 3, 0, 0, true, true},
		{e, KMESH_EFFECT, "spark.kfx", 2, -1, 0, false, false},
	};
	for (const Case &x : cases) {
		EXPECT_EQ(kmesh_get_kind(x.mesh), x.kind) << x.name;
		EXPECT_STREQ(kmesh_get_name(x.mesh), x.name);
		EXPECT_EQ(kmesh_get_num_objects(x.mesh), x.objects) << x.name;
		EXPECT_EQ(kmesh_get_root_bone(x.mesh), x.root) << x.name;
		EXPECT_EQ(kmesh_get_num_prop_points_pub(x.mesh), x.props) << x.name;
		EXPECT_EQ(kmesh_get_static_mesh(x.mesh) != nullptr, x.has_static) << x.name;
		EXPECT_EQ(kmesh_get_character_instance(x.mesh) != nullptr, x.has_charinst) << x.name;
	}
	EXPECT_EQ(kmesh_get_kind(nullptr), KMESH_NONE);

	// Bones of the character.
	EXPECT_EQ(kmesh_find_bone_containing(c, "bone", -1), 0);
	// The last argument is the bone after which the search goes on, so -1 starts at bone 0 and
	// passing the previous result walks through the matches.
	EXPECT_EQ(kmesh_find_bone_containing(c, "bone", 0), 1);
	// Bone 2 is the last one, so nothing is left to search and the answer is -1.
	EXPECT_EQ(kmesh_find_bone_containing(c, "bone", 2), -1);
	EXPECT_EQ(kmesh_get_bone_parent(c, 2), 1);
	// A static mesh has no bones, and the answer is the same -1 that marks a root.
	EXPECT_EQ(kmesh_get_bone_parent(s, 0), -1);

	// Effect nodes by name in any case, with their parents.
	EXPECT_EQ(kmesh_find_node_pub(e, "halo"), 1);
	// Effect nodes need the whole name, unlike the dummies of a static mesh, which are found by
	// prefix.
	EXPECT_EQ(kmesh_find_node_pub(e, "Hal"), -1);
	EXPECT_STREQ(kmesh_get_parent_name_pub(e, 1), "Core");
	EXPECT_STREQ(kmesh_get_parent_name_pub(s, 0), "Scene Root");
	// Bone 1 does have a parent, but parent names are kept for effects; a character gives the same
	// fixed text as a static mesh.
	EXPECT_STREQ(kmesh_get_parent_name_pub(c, 1), "Scene Root");

	// An effect without objects: a sphere of 25 at the origin.
	KMesh *none = keep(kmesh_create_effect("empty.kfx"));
	// The centre starts at (9, 9, 9) so that the zero length checked below proves the call wrote
	// it.
	Vector3 centre{9, 9, 9}, lo, hi;
	float radius = 0.0f;
	kmesh_get_bounding_sphere_pub(none, &centre, &radius);
	EXPECT_FLOAT_EQ(radius, 25.0f);
	EXPECT_FLOAT_EQ(centre.length(), 0.0f);
	// The box is the cube around that sphere, from -25 to 25 on each axis.
	kmesh_get_bounding_box_pub(none, &lo, &hi);
	EXPECT_FLOAT_EQ(lo.x, -25.0f);
	EXPECT_FLOAT_EQ(hi.z, 25.0f);
}

TEST_F(KMeshTest, StaticNodesPropPointsAndVolumes)
{
	dir.write("gun.k3m", props_mesh().bytes());
	mount();
	KMesh *k = keep(kmesh_create_static("gun.k3m"));
	ASSERT_NE(k, nullptr);

	// Each text is tried against both lists, which shows that dummies and prop points are searched
	// separately: a text that matches one gives -1 in the other.
	struct Find {
		const char *text;
		int node, prop;
	} finds[] = {
		{"muzzle", 0, -1},   // the first whose name begins with the text
		{"muzzle_2", 1, -1}, //
		{"gun", -1, 0},      // prop points by prefix too
		{"gun_", -1, 0},     //
		{"barrel", -1, -1},  //
	};
	for (const Find &f : finds) {
		EXPECT_EQ(kmesh_find_node_pub(k, f.text), f.node) << f.text;
		EXPECT_EQ(kmesh_find_prop_point_pub(k, f.text), f.prop) << f.text;
	}

	Vector3 pos;
	float radius = 0.0f;
	kmesh_get_prop_point_pub(k, 1, &pos, &radius);
	EXPECT_FLOAT_EQ(pos.z, 6.0f);
	EXPECT_FLOAT_EQ(radius, 0.25f);
	// The mesh has prop points 0 and 1. For index 2 the radius is set to 0, so the 0.25 left from
	// the call before does not survive.
	kmesh_get_prop_point_pub(k, 2, &pos, &radius);
	EXPECT_FLOAT_EQ(radius, 0.0f) << "beyond the list: nothing";

	// The dummy at (1, 0, 0) carried by an object turned a quarter about y at (0, 0, 5).
	Matrix3 turn;
	// The up vector stays (0, 1, 0) from the identity. With the two vectors set below, local +x
	// points along world -z and local +z along world +x.
	turn.set_identity();
	turn.rvec = {0, 0, -1};
	turn.fvec = {1, 0, 0};
	const Vector3 at{0, 0, 5};
	Matrix3 out_orient;
	Vector3 out_pos;
	kmesh_get_node_world_transform(k, 0, &turn, &at, &out_orient, &out_pos);
	// The dummy's (1, 0, 0) turns into (0, 0, -1), and adding the object's (0, 0, 5) gives (0, 0,
	// 4).
	EXPECT_NEAR((out_pos - Vector3{0, 0, 4}).length(), 0.0f, 1e-5f);
	// The dummy has no rotation of its own, so its world orientation is that of the object.
	EXPECT_NEAR((out_orient.rvec - turn.rvec).length(), 0.0f, 1e-5f);

	Vector3 world;
	// Position comes before orientation here, the reverse of kmesh_get_node_world_transform(). The
	// point (0, 0, 6) turns into (6, 0, 0), and the object's position makes it (6, 0, 5).
	ASSERT_TRUE(kmesh_get_prop_point_world(k, 1, &world, &at, &turn));
	EXPECT_NEAR((world - Vector3{6, 0, 5}).length(), 0.0f, 1e-5f) << "(0, 0, 6) turned onto +x";
	EXPECT_FALSE(kmesh_get_prop_point_world(k, 2, &world, &at, &turn));
	EXPECT_EQ(kmesh_get_num_lods(k), 1);

	Vector3 centre, lo, hi;
	kmesh_get_sub_bounding_sphere_pub(k, 0, &centre, &radius);
	EXPECT_FLOAT_EQ(radius, 3.0f);
	// With a single submesh the sphere of the whole mesh is that submesh's sphere, centre (0, 1,
	// 0) included.
	kmesh_get_bounding_sphere_pub(k, &centre, &radius);
	EXPECT_FLOAT_EQ(centre.y, 1.0f);
	EXPECT_FLOAT_EQ(radius, 3.0f);
	kmesh_get_bounding_box_pub(k, &lo, &hi);
	EXPECT_FLOAT_EQ(lo.z, -3.0f);
	EXPECT_FLOAT_EQ(hi.y, 2.0f);
}

TEST_F(KMeshTest, CharacterPropPointFollowsItsBone)
{
	k3m::K3mWriter w = k3m::character({-1, 0});
	w.prop_points = {{"hand", 0, {0, 1, 0}, 0.5f}};
	dir.write("miner.k3c", w.bytes());
	bca::BcaWriter lift; // bone 0 raised by 2
	// One track for each of the two bones; only the first has a key, so bone 1 moves just with its
	// parent.
	lift.tracks.resize(2);
	lift.tracks[0].translations = {{0, {0, 2, 0}, {}, {}}};
	dir.write("lift.bca", lift.bytes());
	mount();
	KMesh *k = keep(kmesh_create_character("miner"));
	ASSERT_NE(k, nullptr);
	ASSERT_EQ(kmesh_get_num_prop_points_pub(k), 1);
	EXPECT_EQ(kmesh_find_prop_point_pub(k, "hand"), 0);
	const int anim = kmesh_add_anim_pub(k, "lift", true);
	ASSERT_GE(anim, 0);
	// The weight is set before processing so that the pose worked out by kmesh_process_pub()
	// includes the lift.
	kmesh_set_anim_weight_pub(k, anim, 1.0f);
	kmesh_process_pub(k, 0.1f, 0, &vec_zero, &mat_identity, 0);
	Vector3 pos;
	float radius = 0.0f;
	kmesh_get_prop_point_pub(k, 0, &pos, &radius);
	// The point sits at (0, 1, 0) on bone 0 and the animation adds 2, which gives y = 3.
	EXPECT_NEAR((pos - Vector3{0, 3, 0}).length(), 0.0f, 1e-4f) << "raised with its bone";
	EXPECT_FLOAT_EQ(radius, 0.5f);
}

TEST_F(KMeshTest, CollisionByKind)
{
	// A floor at y = 0 facing up, as a static mesh and as a character's skin.
	const k3m::Batch floor = k3m::triangle({-2, 0, -2}, {-2, 0, 4}, {4, 0, -2});
	k3m::K3mWriter st = k3m::simple_mesh();
	st.submeshes[0].levels[0].batches = {floor};
	st.submeshes[0].levels[0].flags = MESH_LEVEL_PLANES;
	dir.write("floor.k3m", st.bytes());
	k3m::K3mWriter ch = k3m::character({-1});
	k3m::Batch skin = floor;
	// The same eight numbers are repeated for each of the triangle's three vertices, so the skin
	// moves as one piece.
	skin.weights = {128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0};
	ch.submeshes[0].levels[0].batches = {skin};
	dir.write("floor.k3c", ch.bytes());
	kfx::KfxWriter fx;
	fx.objects.resize(1);
	dir.write("floor.kfx", fx.bytes());
	mount();
	KMesh *s = keep(kmesh_create_static("floor.k3m"));
	KMesh *c = keep(kmesh_create_character("floor"));
	KMesh *e = keep(kmesh_create_effect("floor.kfx"));
	ASSERT_TRUE(s && c && e);
	// A submesh of -1 asks for the whole mesh. Effects and null have nothing to hit, but the call
	// still has to reset the result for them.
	struct Case {
		const char *what;
		KMesh *mesh;
		int sub;
		bool hit;
	} cases[] = {
		{"static, whole", s, -1, true},
		{"static, its submesh", s, 0, true},
		{"character skin", c, -1, true},
		{"an effect never", e, -1, false},
		{"none", nullptr, -1, false},
	};
	for (const Case &x : cases) {
		MeshCollideQuery q;
		q.start = {0, 1, 0};
		q.displacement = {0, -2, 0};
		MeshCollideResult r;
		// The stale 0.25 is nearer than the real hit, so it would hide the hit if the last
		// argument, true, did not reset the result. The sweep runs from y = 1 to y = -1 and meets
		// the floor halfway, at 0.5; a miss leaves 1.
		r.fraction = 0.25f;
		EXPECT_EQ(kmesh_collide_sub(x.mesh, x.sub, &q, &r, true), x.hit) << x.what;
		EXPECT_NEAR(r.fraction, x.hit ? 0.5f : 1.0f, 1e-5f) << x.what;
	}
}

TEST_F(KMeshTest, EffectAnimationWords)
{
	kfx::KfxWriter fx; // 30 frames: two seconds
	fx.objects.resize(1);
	dir.write("burst.kfx", fx.bytes());
	mount();
	KMesh *e = keep(kmesh_create_effect("burst.kfx"));
	ASSERT_NE(e, nullptr);
	// 30 frames in two seconds means the effect plays 15 frames a second.
	EXPECT_FLOAT_EQ(kmesh_anim_length_pub(e, 0), 2.0f);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(e, 0), 0.0f) << "a new instance is done";
	kmesh_play_anim_pub(e, 0, 1.0f, true);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(e, 0), 2.0f);
	// Half a second passes, which leaves 2.0 - 0.5 = 1.5 of the two seconds.
	kmesh_process_pub(e, 0.5f, 0, &vec_zero, &mat_identity, 0);
	EXPECT_NEAR(kmesh_anim_time_left_pub(e, 0), 1.5f, 1e-4f);
	kmesh_stop_anim_pub(e, 0);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(e, 0), 0.0f);
	// An effect has no blending, so a weight acts as a switch: above zero it starts the effect
	// again from the beginning, and zero stops it.
	kmesh_set_anim_weight_pub(e, 0, 1.0f);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(e, 0), 2.0f) << "a weight restarts it looping";
	kmesh_set_anim_weight_pub(e, 0, 0.0f);
	EXPECT_FLOAT_EQ(kmesh_anim_time_left_pub(e, 0), 0.0f);
	// An effect has no animation triggers to report, so the answer is false even for a name that a
	// character might use.
	EXPECT_FALSE(kmesh_check_trigger_pub(e, "step"));
	kmesh_page_in(nullptr);
}

TEST_F(KMeshTest, MaterialCopiesForTextureSwaps)
{
	k3m::K3mWriter one = k3m::simple_mesh();
	one.submeshes[0].materials[0].self_illum = 0.5f;
	dir.write("one.k3m", one.bytes());
	k3m::K3mWriter two = k3m::simple_mesh();
	two.submeshes.push_back(two.submeshes[0]);
	two.submeshes[1].name = "lid";
	dir.write("two.k3m", two.bytes());
	dir.write("miner.k3c", k3m::character({-1}).bytes());
	kfx::KfxWriter fx;
	fx.objects.resize(1);
	dir.write("glow.kfx", fx.bytes());
	mount();
	// Copies are made when there is a single set of materials to copy. A static mesh of two
	// submeshes gets none, and callers must be ready for null with a count of 0.
	struct Case {
		const char *what;
		KMesh *mesh;
		int count;
	} cases[] = {
		{"a static mesh of one submesh", keep(kmesh_create_static("one.k3m")), 1},
		{"a static mesh of two submeshes", keep(kmesh_create_static("two.k3m")), 0},
		{"a character's skin", keep(kmesh_create_character("miner")), 1},
		{"an effect", keep(kmesh_create_effect("glow.kfx")), 1},
	};
	for (const Case &c : cases) {
		ASSERT_NE(c.mesh, nullptr) << c.what;
		// Starting at -1 shows that the count is written even when no copies are made.
		int n = -1;
		MeshMaterial *copies = kmesh_get_materials(c.mesh, &n);
		EXPECT_EQ(n, c.count) << c.what;
		EXPECT_EQ(copies != nullptr, c.count > 0) << c.what;
		EXPECT_EQ(c.mesh->copies_active, c.count > 0) << c.what;
		if (!copies)
			continue;
		EXPECT_TRUE(copies[0].flags & MESH_MATERIAL_OWNS_KEYS) << c.what;
		int again = 0;
		// A second call has to return the same array, or changes already made to the copies would
		// be lost.
		EXPECT_EQ(kmesh_get_materials(c.mesh, &again), copies) << c.what << ": made once";
	}

	// A swap on the copy leaves the shared mesh as it was.
	int n = 0;
	MeshMaterial *copy = kmesh_get_materials(cases[0].mesh, &n);
	const MeshMaterial &original = kmesh_get_static_mesh(cases[0].mesh)->submeshes[0].materials[0];
	// The writer's plain 0.5 is loaded as a list with one key.
	ASSERT_EQ(copy[0].self_illum.count, 1);
	EXPECT_FLOAT_EQ(copy[0].self_illum.keys[0], 0.5f);
	// The copy has its own key array, not a second pointer to the shared one, so the instance can
	// release its keys without touching the mesh.
	EXPECT_NE(copy[0].self_illum.keys, original.self_illum.keys);
	const int before = original.layers[0].bitmap;
	// Any handle different from the original will do, since it is compared and never drawn.
	copy[0].layers[0].bitmap = before + 7;
	EXPECT_EQ(original.layers[0].bitmap, before);
}

TEST_F(KMeshTest, ReleaseAndLevelChange)
{
	for (const char *name : {"startup.k3m", "level.k3m", "weapon.k3m", "gone.k3m"})
		dir.write(name, k3m::simple_mesh().bytes());
	kfx::KfxWriter fx;
	fx.objects.resize(1);
	dir.write("startup.kfx", fx.bytes());
	dir.write("level.kfx", fx.bytes());
	mount();

	kmesh_preload_static("startup.k3m");
	kmesh_preload_effect("startup.kfx");
	EXPECT_EQ(kmesh_pool_count(), 0) << "preloading makes no instance";
	// What is loaded by now counts as start-up data and survives kmesh_free_unused(); what comes
	// later goes unless it is marked resident.
	kmesh_level_mark_unused(); // end of start-up

	KMesh *level = keep(kmesh_create_static("level.k3m"));
	KMesh *weapon = keep(kmesh_create_static("weapon.k3m"));
	KMesh *fx_level = keep(kmesh_create_effect("level.kfx"));
	ASSERT_TRUE(level && weapon && fx_level);
	// The mark is made through an instance but belongs to the base: the instance is freed just
	// below and the base still stays.
	kmesh_mark_resident(weapon);
	for (KMesh *k : made)
		kmesh_free(k);
	// The records are already back in the pool, so TearDown() must not see these pointers again.
	made.clear();
	EXPECT_EQ(kmesh_pool_count(), 0);
	EXPECT_EQ(mesh_is_loaded("level.k3m"), 1) << "freeing an instance keeps its base";

	// This one is not passed to keep(), because kmesh_delete_and_unload() frees the instance as
	// well as its base.
	KMesh *gone = kmesh_create_static("gone.k3m");
	ASSERT_NE(gone, nullptr);
	kmesh_delete_and_unload(gone);
	EXPECT_EQ(mesh_is_loaded("gone.k3m"), 0);

	kmesh_free_unused(); // the next level loads
	struct Case {
		const char *name;
		int loaded;
	} cases[] = {{"startup.k3m", 1}, {"weapon.k3m", 1}, {"level.k3m", 0}};
	// The first survives because it was there before the mark, the second because it is resident;
	// the third has neither reason to stay.
	for (const Case &c : cases)
		EXPECT_EQ(mesh_is_loaded(c.name), c.loaded) << c.name;
	EXPECT_EQ(effect_loaded_count(), 1) << "only the start-up effect stays";
}

} // namespace

namespace {

TEST_F(KMeshTest, LightBlockSectionsAndSelfIlluminationFloor)
{
	k3m::K3mWriter two = k3m::simple_mesh();
	// Half of 255 is 127.5, which is stored as 127; that is the lowest byte accepted for this
	// submesh below.
	two.submeshes[0].materials[0].self_illum = 0.5f;
	// Six vertices here against four in the first submesh, so the two sections need different
	// amounts of colour data.
	two.submeshes.push_back(k3m::simple_mesh(6).submeshes[0]);
	two.submeshes[1].name = "lid";
	dir.write("two.k3m", two.bytes());
	kfx::KfxWriter fx;
	dir.write("glow.kfx", fx.bytes());
	mount();
	KMesh *k = keep(kmesh_create_static("two.k3m"));
	ASSERT_NE(k, nullptr);
	// Objects of a static mesh are its submeshes, given as pointers into the shared mesh; an index
	// outside the range gives null.
	EXPECT_EQ(kmesh_get_object(k, 1), &kmesh_get_static_mesh(k)->submeshes[1]);
	EXPECT_EQ(kmesh_get_object(k, 2), nullptr);
	EXPECT_EQ(kmesh_get_object(k, -1), nullptr);

	const int size = kmesh_light_buffer_size(k);
	std::vector<uint8_t> block(size_t(size) + 16, 0xEE);
	// Moves up to the next multiple of 16: an address with remainder 8 moves by 8, and one with
	// remainder 0 stays because of the outer % 16. The move is at most 15 bytes, which the 16
	// extra bytes cover.
	uint8_t *b = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
	const Vector3 pos{0, 0, 0};
	ASSERT_EQ(kmesh_light(k, nullptr, &pos, &mat_identity, b), size);
	// Two sections, each 16-byte aligned, holding 3 bytes per vertex of the finest level.
	const auto *first = reinterpret_cast<const KMeshLightSection *>(b);
	// The second section starts right where the first ends, so it is aligned only if this size is
	// a multiple of 16.
	ASSERT_EQ(first->size % 16, 0);
	const auto *second = reinterpret_cast<const KMeshLightSection *>(b + first->size);
	EXPECT_EQ(first->size + second->size, size);
	ASSERT_NE(first->levels[0], nullptr);
	// The submesh has one detail level, and the slots after it are null.
	EXPECT_EQ(second->levels[1], nullptr);
	// The level pointers lead into the block itself. From the colours to the end of the section
	// there must be room for 6 vertices of 3 bytes, 18 in all.
	EXPECT_GE(second->size - (second->levels[0] - reinterpret_cast<const uint8_t *>(second)), 6 * 3);
	// The first submesh's self-illuminated material keeps every vertex at least half bright.
	for (int i = 0; i < 4 * 3; i++)
		EXPECT_GE(first->levels[0][i], 127) << i;

	KMesh *e = keep(kmesh_create_effect("glow.kfx"));
	ASSERT_NE(e, nullptr);
	// Effects and null need no light block, so callers can ask for the size of whatever they hold
	// and skip lighting when it is 0.
	EXPECT_EQ(kmesh_light_buffer_size(e), 0);
	EXPECT_EQ(kmesh_light(e, nullptr, &pos, &mat_identity, b), 0);
	EXPECT_EQ(kmesh_light_buffer_size(nullptr), 0);
}

} // namespace
