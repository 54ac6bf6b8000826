// Static mesh files: the block layout, chunks, refusals of malformed files,
// materials, the pool and its level-change protocol, dummies and prop points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace k3m;

// The fixture behind these tests: a mesh is described with a K3mWriter, fields are changed to suit
// the case, and the resulting bytes go into a temporary folder. That folder becomes the file
// system, and mesh_load builds a StaticMesh from the file, whose fields are then compared with
// what was written. The order is put, mount, load. A test that mounts more than once must unload
// the meshes and run the exit handlers in between, as the mesh pool and the file system are shared
// by the whole process.
class MeshFiles : public ::testing::Test {
protected:
	TempDir dir;

	// Meshes are unloaded before the exit handlers run. Tests that loop over cases repeat this
	// pair themselves, so that the next mount() starts over.
	void TearDown() override
	{
		mesh_unload_all();
		plat_run_exit_handlers();
	}

	// Files are put before mounting: folders are scanned when registered.
	void put(const std::string &name, const Bytes &bytes) { dir.write(name, bytes); }
	// The folder root is registered for .k3m and .tga, the mesh files and the kind of picture
	// their materials name.
	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
	}
	// Mounts as part of the load, so a second call in one test needs the meshes unloaded and the
	// exit handlers run first.
	StaticMesh *load_one(const Bytes &bytes)
	{
		put("one.k3m", bytes);
		mount();
		return mesh_load("one.k3m");
	}
	// Needs a mesh that loaded and whose first submesh has a level. The pointer belongs to the
	// mesh, so it goes stale on unloading unless the level carries MESH_LEVEL_KEEP.
	const MeshDetailLevel *level0(const StaticMesh *m) { return m->submeshes[0].detail->levels[0]; }
};

TEST_F(MeshFiles, BlockLayoutAlignsEveryArrayAndThePointersFollowIt)
{
	K3mWriter w = simple_mesh();
	Level &l = w.submeshes[0].levels[0];
	// Two vertices take 24 bytes of positions, which is not a multiple of 16, so a loader that
	// forgot the padding would miss the next array. The texture index -1 stands for a batch
	// without a texture.
	l.batches = {strip(2, 0), strip(2, 1), strip(3, -1)};
	l.flags = MESH_LEVEL_PLANES | MESH_LEVEL_MORPH_MAP;
	l.morph_vertex_count = 3;
	// One entry for each of the three morph vertices. In the two-vertex batches 1 is the highest
	// index allowed, and -1 has to pass as an entry that names no vertex.
	for (Batch &b : l.batches)
		b.morph_map = {0, -1, 1};
	// Only the last batch gets weights, so both the null pointer and a placed one are checked
	// below.
	l.batches[2].weights = std::vector<uint8_t>(24, 1);
	l.batches[2].triangles[0][3] = MESH_TRIANGLE_TWO_SIDED;
	// A duplicate is stored as a distance back from its own vertex, so 0, 1, 2 all lead to vertex
	// 0.
	l.batches[2].duplicates = {0, 1, 2};
	l.dummies = {{"muzzle_1", {0, 0, 0, 1}, {1, 2, 3}, 4}};
	std::vector<BatchOffsets> at;
	// The writer reports where it put every array. The loader works out its pointers separately,
	// so the two can be compared.
	block(l, &at);
	// Three 56-byte records take 168 bytes; the arrays start at the next 16.
	ASSERT_EQ(at[0].positions, 176u);
	// Two 12-byte vectors are 24 bytes, padded to 32; the normals take as much again, which puts
	// the uvs at 64.
	EXPECT_EQ(at[0].normals, 176u + 32);
	EXPECT_EQ(at[0].uvs, 176u + 64);

	StaticMesh *m = load_one(w.bytes());
	ASSERT_NE(m, nullptr);
	const MeshDetailLevel *lv = level0(m);
	ASSERT_EQ(lv->batch_count, 3);
	for (int i = 0; i < 3; i++) {
		const MeshBatch &b = lv->batches[i];
		// Turns a pointer back into an offset from the start of the level's block, the form in
		// which the writer gave its positions.
		auto off = [&](const void *p) { return size_t(static_cast<const uint8_t *>(p) - lv->data); };
		EXPECT_EQ(off(b.positions), at[i].positions) << i;
		EXPECT_EQ(off(b.normals), at[i].normals) << i;
		EXPECT_EQ(off(b.uvs), at[i].uvs) << i;
		EXPECT_EQ(off(b.triangles), at[i].triangles) << i;
		EXPECT_EQ(off(b.planes), at[i].planes) << i;
		EXPECT_EQ(off(b.duplicates), at[i].duplicates) << i;
		EXPECT_EQ(off(b.morph_map), at[i].morph_map) << i;
		EXPECT_EQ(b.morph_map[1], -1);
	}
	EXPECT_EQ(lv->batches[1].texture, 1);
	EXPECT_EQ(lv->batches[2].texture, -1);
	EXPECT_EQ(lv->batches[0].weights, nullptr);
	ASSERT_NE(lv->batches[2].weights, nullptr);
	EXPECT_EQ(size_t(reinterpret_cast<uint8_t *>(lv->batches[2].weights) - lv->data), at[2].weights);
	EXPECT_EQ(lv->batches[2].triangles[0].flags, MESH_TRIANGLE_TWO_SIDED);
	EXPECT_EQ(lv->batches[2].positions[2].x, 2.0f);
	EXPECT_EQ(lv->batches[2].duplicates[2], 2);
	EXPECT_EQ(lv->batches[2].vertex_count, 3);
	EXPECT_EQ(lv->batches[2].triangle_count, 1);
	// The dummies follow the last array at a 16-byte boundary.
	ASSERT_EQ(lv->dummy_count, 1);
	EXPECT_EQ(size_t(reinterpret_cast<uint8_t *>(lv->dummies) - lv->data) % 16, 0u);
	// The mesh-wide search ignores case and accepts the start of a name, so MUZZLE finds muzzle_1.
	// The search within a level also ignores case but wants the whole name, hence -1 for plain
	// muzzle.
	EXPECT_EQ(mesh_find_dummy(m, "MUZZLE"), 0);
	EXPECT_EQ(mesh_find_dummy(m, "muzzle_2"), -1);
	EXPECT_EQ(mesh_detail_find_dummy(lv, "muzzle"), -1);
	EXPECT_EQ(mesh_detail_find_dummy(lv, "Muzzle_1"), 0);
	Vector3 pos;
	Matrix3 orient;
	ASSERT_TRUE(mesh_get_dummy(m, 0, &pos, &orient));
	EXPECT_EQ(pos, (Vector3{1, 2, 3}));
	// The dummy was written with the rotation 0, 0, 0, 1, which is no turn at all, so forward
	// remains +z.
	EXPECT_EQ(orient.fvec, (Vector3{0, 0, 1}));
	EXPECT_FALSE(mesh_get_dummy(m, 1, &pos, &orient));
}

TEST_F(MeshFiles, AnyExtensionReadsTheK3mAndSharesIt)
{
	put("jeep_gun.k3m", simple_mesh().bytes());
	mount();
	// Whatever extension is asked for, the name is turned into .k3m before the pool is searched,
	// so the later calls return the same mesh and the pool still holds one.
	StaticMesh *a = mesh_load("jeep_gun.k3d");
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->name, "jeep_gun.k3m");
	EXPECT_EQ(mesh_load("JEEP_GUN.k3m"), a);
	EXPECT_EQ(mesh_load("jeep_gun"), a);
	EXPECT_EQ(mesh_pool_count(), 1);
	// Unlike mesh_load, this query does not swap the extension, so the .k3d name is not found
	// although the mesh is there.
	EXPECT_EQ(mesh_is_loaded("jeep_gun.k3d"), 0);
	EXPECT_EQ(mesh_is_loaded("jeep_gun.k3m"), 1);
	EXPECT_EQ(mesh_load("missing.k3m"), nullptr);
}

TEST_F(MeshFiles, ChunkLists)
{
	const PropPoint p{"hand_l", 2, {1, 0, 0}, 0.5f};
	struct Case {
		const char *what;
		std::vector<Bytes> chunks;
		// Here end says whether the closing chunk is written, and props is the prop point count
		// put in the header, which need not match the chunks.
		bool end, loads;
		int props;
	};
	const Bytes subm = chunk(ID_SUBM, submesh(simple_mesh().submeshes[0]));
	// The third argument of chunk() is a size to claim in place of the real one. The DUMB header
	// claims 52 bytes but nothing follows it, so skipping by that size would jump over the CSPH
	// chunk. A negative size would send the reader backwards, and 4000 would send it beyond the
	// end.
	const Case cases[] = {
		{"the chunk after a DUMB header is read", {chunk(ID_DUMB, {}, 52), chunk(ID_CSPH, prop_point(p)), subm},
		 true, true, 1},
		{"an unknown chunk of 16 is skipped", {chunk(0x51515151, Bytes(16, 'x')), subm}, true, true, 0},
		{"a chunk list that runs off the end", {subm}, false, false, 0},
		{"a negative chunk size", {chunk(0x51515151, {}, -8), subm}, true, false, 0},
		{"a chunk past the end of the file", {chunk(0x51515151, {}, 4000), subm}, true, false, 0},
		{"more SUBM chunks than the header counts", {subm, subm}, true, false, 0},
		{"more CSPH chunks than the header counts", {chunk(ID_CSPH, prop_point(p)), chunk(ID_CSPH, prop_point(p)), subm},
		 true, false, 1},
	};
	for (const Case &c : cases) {
		K3mWriter w = simple_mesh();
		w.prop_point_count = c.props;
		w.chunks = c.chunks;
		w.end_chunk = c.end;
		put("one.k3m", w.bytes());
		mount();
		StaticMesh *m = mesh_load("one.k3m");
		EXPECT_EQ(m != nullptr, c.loads) << c.what;
		if (m && c.props) {
			ASSERT_EQ(m->prop_point_count, 1) << c.what;
			EXPECT_STREQ(m->prop_points[0].name, "hand_l");
			EXPECT_EQ(m->prop_points[0].parent, 2);
			EXPECT_EQ(m->prop_points[0].radius, 0.5f);
			// Prop points are also found by the start of the name, ignoring case.
			EXPECT_EQ(mesh_find_prop_point(m, "HAND"), 0);
			EXPECT_EQ(mesh_find_prop_point(m, "foot"), -1);
		}
		mesh_unload_all();
		plat_run_exit_handlers();
	}
}

// Each case breaks one thing a file could hold; none gives a mesh.
TEST_F(MeshFiles, MalformedFilesGiveNoMesh)
{
	struct Case {
		const char *what;
		void (*spoil)(K3mWriter &);
	};
	// The base mesh has four vertices, so index 4 is the first bad one and 36 bytes of positions
	// cover only three. A duplicate offset of 2 on vertex 1 would point at vertex -1.
	const Case cases[] = {
		{"character magic", [](K3mWriter &w) { w.magic = 0x4243434D; }},
		{"submesh format 6", [](K3mWriter &w) { w.submeshes[0].format = 6; }},
		{"four levels", [](K3mWriter &w) { w.submeshes[0].level_count = 4; }},
		{"eight textures", [](K3mWriter &w) { w.submeshes[0].levels[0].textures.resize(8, {0, "t.tga"}); }},
		{"three switch names", [](K3mWriter &w) { w.submeshes[0].switches = {{"a", 1}, {"b", 2}, {"c", 3}}; }},
		{"a triangle index at the vertex count",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].triangles[0][2] = 4; }},
		{"a duplicate offset beyond its vertex",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].duplicates[1] = 2; }},
		{"a negative duplicate offset",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].duplicates[1] = -1; }},
		{"positions smaller than the vertex count",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].position_size = 36; }},
		{"uvs smaller than the vertex count", [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].uv_size = 8; }},
		{"triangles smaller than their count",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].triangle_count = 3; }},
		{"weights smaller than the vertex count",
		 [](K3mWriter &w) { w.submeshes[0].levels[0].batches[0].weight_size = 8; }},
		{"arrays past the block",
		 [](K3mWriter &w) {
			 Level &l = w.submeshes[0].levels[0];
			 // The header claims 16 bytes fewer than the arrays need.
			 l.data_size = int(block(l).size()) - 16;
		 }},
		{"dummies past the block", [](K3mWriter &w) { w.submeshes[0].levels[0].dummy_count = 1; }},
		{"a block larger than the file", [](K3mWriter &w) { w.submeshes[0].levels[0].data_size = 1 << 30; }},
		{"batch records larger than the block",
		 [](K3mWriter &w) {
			 Level &l = w.submeshes[0].levels[0];
			 l.batches.resize(3);
			 // Three records of 56 bytes need 168, so even the record table does not fit in 100.
			 l.data_size = 100;
		 }},
		{"a morph map entry at the vertex count",
		 [](K3mWriter &w) {
			 Level &l = w.submeshes[0].levels[0];
			 l.flags = MESH_LEVEL_MORPH_MAP;
			 l.morph_vertex_count = 1;
			 l.batches[0].morph_map = {4};
		 }},
		{"more materials than the header has", [](K3mWriter &w) { w.material_count = 0; }},
		{"a negative level count", [](K3mWriter &w) { w.submeshes[0].level_count = -1; }},
		{"more submeshes than the file could hold", [](K3mWriter &w) { w.submesh_count = 100000; }},
		{"a batch over the drawing buffers", [](K3mWriter &w) { w = simple_mesh(MESH_MAX_BATCH_VERTICES + 1); }},
	};
	for (const Case &c : cases) {
		// Every case starts from a fresh mesh, so one fault cannot hide another.
		K3mWriter w = simple_mesh();
		c.spoil(w);
		put("one.k3m", w.bytes());
		mount();
		EXPECT_EQ(mesh_load("one.k3m"), nullptr) << c.what;
		// A refusal must also leave no half-built mesh in the pool.
		EXPECT_EQ(mesh_pool_count(), 0) << c.what;
		mesh_unload_all();
		plat_run_exit_handlers();
	}
	// The unspoilt mesh loads, and so does a batch just inside the buffers.
	EXPECT_NE(load_one(simple_mesh().bytes()), nullptr);
	mesh_unload_all();
	plat_run_exit_handlers();
	// A strip has two fewer triangles than vertices, so this many vertices bring the index count
	// up to the buffer size without passing it.
	EXPECT_NE(load_one(simple_mesh(MESH_MAX_BATCH_INDICES / 3 + 2).bytes()), nullptr);
}

TEST_F(MeshFiles, BatchSizesAbove32767BytesAreSizes)
{
	K3mWriter w = simple_mesh();
	// 3,000 vertices: 36,000 bytes of positions, a negative 16-bit word.
	w.submeshes[0].levels[0].batches = {strip(3000)};
	StaticMesh *m = load_one(w.bytes());
	ASSERT_NE(m, nullptr);
	const MeshBatch &b = level0(m)->batches[0];
	EXPECT_EQ(b.vertex_count, 3000);
	// Read as a signed 16-bit number, 36,000 would be -29,536, and a plain comparison would then
	// refuse the batch as too small.
	EXPECT_EQ(b.position_size, 36000);
	EXPECT_EQ(b.positions[2999].x, 2999.0f);
}

TEST_F(MeshFiles, LevelCountZeroStillBoundsTheMesh)
{
	K3mWriter w = simple_mesh();
	k3m::Submesh empty;
	empty.name = "shell";
	empty.sphere_centre = {-4, -4, 0};
	empty.sphere_radius = 1;
	empty.box_min = {-5, -5, -3};
	empty.box_max = {-3, -2, -1};
	empty.materials.push_back({});
	w.submeshes[0].sphere_centre = {-2, -2, 0};
	w.submeshes[0].sphere_radius = 2;
	w.submeshes[0].box_min = {-3, -1, -2};
	w.submeshes[0].box_max = {-1, -0.5f, -1.5f};
	w.submeshes.push_back(empty);
	StaticMesh *m = load_one(w.bytes());
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->submesh_count, 2);
	EXPECT_EQ(m->submeshes[1].detail->level_count, 0);
	Vector3 c, lo, hi;
	float r;
	mesh_get_bounding_sphere(m, &c, &r);
	// The centre is the average of (-2, -2, 0) and (-4, -4, 0). Each submesh centre lies the
	// square root of 2 away from it, and the larger radius, 2, is added to that.
	EXPECT_EQ(c, (Vector3{-3, -3, 0}));
	EXPECT_NEAR(r, std::sqrt(2.0f) + 2, 1e-5f);
	mesh_get_bounding_box(m, &lo, &hi);
	EXPECT_EQ(lo, (Vector3{-5, -5, -3}));
	// Every box lies below zero: so does the maximum.
	EXPECT_EQ(hi, (Vector3{-1, -0.5f, -1}));
}

TEST_F(MeshFiles, MaterialsSwitchNamesAndRuns)
{
	K3mWriter w = simple_mesh();
	k3m::Submesh &s = w.submeshes[0];
	// The fields are texture, self-illumination, three values, second map and file flags. Flags 3
	// sets both bits, while the wheel's 1 sets just the lowest.
	s.materials = {{"a.tga", 0.25f, {1, 2, 3}, "", 0}, {"b.tga", 0.5f, {0, 0, 0}, "env.tga", 3}};
	s.switches = {{"body_lod1", 20.0f}, {"body_lod2", 40.0f}};
	k3m::Submesh second;
	second.name = "wheel";
	second.materials = {{"c.tga", 0, {0, 0, 0}, "", 1}};
	k3m::Submesh bare;
	bare.name = "bare";
	w.submeshes.push_back(second);
	w.submeshes.push_back(bare);
	StaticMesh *m = load_one(w.bytes());
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->material_count, 3);
	EXPECT_EQ(m->submeshes[0].materials, m->materials);
	// Materials of all submeshes lie in one array, and each submesh points at its own run: two for
	// the body, then the wheel's at index 2. The submesh without materials gets a null pointer,
	// not the end of the array.
	EXPECT_EQ(m->submeshes[1].materials, m->materials + 2);
	EXPECT_EQ(m->submeshes[2].material_count, 0);
	EXPECT_EQ(m->submeshes[2].materials, nullptr);

	const MeshMaterial &a = m->materials[0], &b = m->materials[1], &c = m->materials[2];
	EXPECT_EQ(a.type, MESH_MATERIAL_ONE_LAYER);
	EXPECT_STREQ(a.layers[0].name, "a.tga");
	EXPECT_GE(a.layers[0].bitmap, 0);
	EXPECT_EQ(a.flags, MESH_MATERIAL_OWNS_KEYS);
	EXPECT_EQ(a.option, 0);
	EXPECT_EQ(a.second_map, -1);
	ASSERT_EQ(a.self_illum.count, 1);
	EXPECT_EQ(mesh_material_self_illum(&a, 7.0f), 0.25f);
	EXPECT_EQ(a.values[2], 3.0f);
	// File flag 1 asks for alpha and sets the option; flag 0 is kept as bit 4.
	EXPECT_EQ(b.flags, MESH_MATERIAL_OWNS_KEYS | MESH_MATERIAL_ALPHA | MESH_MATERIAL_STATIC_FLAG0);
	EXPECT_EQ(b.option, 1);
	EXPECT_GE(b.second_map, 0);
	EXPECT_EQ(c.flags, MESH_MATERIAL_OWNS_KEYS | MESH_MATERIAL_STATIC_FLAG0);
	// No opacity keys in these files: fully opaque.
	EXPECT_EQ(mesh_material_opacity(&a, 3.0f), 1.0f);

	const SubmeshEntry &e = m->entries[0];
	EXPECT_EQ(e.submesh, &m->submeshes[0]);
	EXPECT_EQ(e.switch_count, 2);
	EXPECT_STREQ(e.names[0], "body");
	// Slot 0 is the submesh's own name and the switch names follow, so the second switch is at
	// index 2. Distances have no such shift, and the one after the last switch is MESH_FAR.
	EXPECT_STREQ(e.names[2], "body_lod2");
	EXPECT_EQ(e.switch_distances[0], 20.0f);
	EXPECT_EQ(e.switch_distances[1], 40.0f);
	EXPECT_EQ(e.switch_distances[2], MESH_FAR);
	EXPECT_EQ(m->entries[1].switch_distances[0], MESH_FAR);
}

TEST_F(MeshFiles, MaterialWithoutTextureIsFatal)
{
	K3mWriter w = simple_mesh();
	w.submeshes[0].materials[0].texture = "";
	put("one.k3m", w.bytes());
	mount();
	EXPECT_EXIT_CODE(mesh_load("one.k3m"), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Material has no texture.  Mesh is body\n"), nullptr);
	EXPECT_EQ(mesh_pool_count(), 0);
}

TEST_F(MeshFiles, PoolRefusesThe501stAndKeepsResidentMeshesAcrossLevels)
{
	const Bytes one = simple_mesh().bytes();
	// Runs up to and including the limit, so there is one file more than the pool can hold.
	for (int i = 0; i <= MESH_MAX_MESHES; i++)
		put("m" + std::to_string(i) + ".k3m", one);
	mount();
	for (int i = 0; i < MESH_MAX_MESHES; i++)
		ASSERT_NE(mesh_load(("m" + std::to_string(i)).c_str()), nullptr) << i;
	EXPECT_EQ(mesh_load("m500"), nullptr);
	// One unloaded makes room; the later ones move down in order.
	mesh_unload(mesh_pool_get(0));
	EXPECT_STREQ(mesh_pool_get(0)->name, "m1.k3m");
	EXPECT_NE(mesh_load("m500"), nullptr);
	mesh_unload_all();

	StaticMesh *a = mesh_load("m1"), *b = mesh_load("m2");
	// Marks only what is loaded at this moment, m1 and m2. m3 comes later and stays unmarked,
	// while m4 is marked on its own, so m3 is the one mesh that is freed.
	mesh_mark_all_resident();
	StaticMesh *level = mesh_load("m3");
	StaticMesh *weapon = mesh_load("m4");
	mesh_mark_resident(weapon);
	ASSERT_NE(level, nullptr);
	mesh_free_nonresident();
	ASSERT_EQ(mesh_pool_count(), 3);
	EXPECT_EQ(mesh_pool_get(0), a);
	EXPECT_EQ(mesh_pool_get(1), b);
	EXPECT_EQ(mesh_pool_get(2), weapon);
	EXPECT_EQ(mesh_is_loaded("m3.k3m"), 0);
}

TEST_F(MeshFiles, KeptLevelsOutliveTheirMesh)
{
	K3mWriter w = simple_mesh();
	w.submeshes[0].levels[0].flags = MESH_LEVEL_KEEP;
	StaticMesh *m = load_one(w.bytes());
	ASSERT_NE(m, nullptr);
	const MeshDetailLevel *lv = level0(m);
	mesh_unload(m);
	// Still readable (the sanitizer build would catch a freed block).
	EXPECT_EQ(lv->batches[0].positions[1].y, 1.0f);
}

} // namespace
