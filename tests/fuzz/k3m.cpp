// Static mesh files: the load by name, then every array the loaded mesh points
// into is walked the way drawing and collision walk it (each triangle's
// vertices, each duplicate's source, each morph map entry, the dummies and prop
// points), so a pointer or index the reader let through outside the file's
// block shows up under the sanitizers.
//
// The input is the file's bytes.
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/k3m_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	using namespace k3m;
	K3mWriter plain = simple_mesh(5);
	K3mWriter rich = simple_mesh();
	Level &l = rich.submeshes[0].levels[0];
	l.flags = 1 | 32;
	l.morph_vertex_count = 2;
	l.batches = {strip(3, 0), strip(4, 1)};
	for (Batch &b : l.batches)
		b.morph_map = {1, -1};
	l.batches[1].weights = std::vector<uint8_t>(32, 2);
	l.batches[1].duplicates = {0, 1, 0, 3};
	l.dummies = {{"muzzle_1", {0, 0, 0, 1}, {1, 2, 3}, 0}};
	l.textures.push_back({0, "second.tga"});
	rich.submeshes[0].levels.push_back(l);
	rich.submeshes[0].switches = {{"lod", 10.0f}};
	rich.submeshes[0].materials.push_back({"b.tga", 0.5f, {0, 0, 0}, "env.tga", 3});
	rich.prop_points = {{"hand", 1, {0, 1, 0}, 0.25f}};
	K3mWriter chunks = simple_mesh();
	chunks.prop_points = {{"hand", 1, {0, 1, 0}, 0.25f}};
	chunks.chunks = {chunk(ID_DUMB, {}, 52), chunk(ID_CSPH, prop_point(chunks.prop_points[0])),
			 chunk(0x51515151, Bytes(16, 'x')), chunk(ID_SUBM, submesh(chunks.submeshes[0]))};
	return {{"plain", plain.bytes()}, {"rich", rich.bytes()}, {"chunks", chunks.bytes()}};
}

std::string file_path;
volatile float sink;

void walk_level(const MeshDetailLevel &l)
{
	FUZZ_CHECK(l.texture_count >= 0 && l.texture_count <= MESH_MAX_TEXTURES);
	float s = 0;
	for (int i = 0; i < l.batch_count; i++) {
		const MeshBatch &b = l.batches[i];
		for (int v = 0; v < b.vertex_count; v++) {
			s += b.positions[v].x + b.normals[v].y + b.uvs[2 * v + 1];
			const int d = b.duplicates[v];
			FUZZ_CHECK(d >= 0 && d <= v);
			s += b.positions[v - d].z;
			if (b.weights)
				s += b.weights[v].weight[3];
		}
		for (int t = 0; t < b.triangle_count; t++) {
			for (uint16_t v : b.triangles[t].v)
				s += b.positions[v].x;
			if (b.planes)
				s += b.planes[t].d;
		}
		if (b.morph_map)
			for (int k = 0; k < l.morph_vertex_count; k++)
				if (b.morph_map[k] >= 0)
					s += b.positions[b.morph_map[k]].y;
	}
	for (int i = 0; i < l.dummy_count; i++) {
		Vector3 pos;
		Matrix3 m;
		FUZZ_CHECK(mesh_detail_get_dummy(&l, i, &pos, &m));
		s += pos.x + float(mesh_detail_find_dummy(&l, l.dummies[i].name));
	}
	sink = s;
}

void walk(const StaticMesh &m)
{
	FUZZ_CHECK(m.submesh_count >= 0 && m.submesh_count <= m.submeshes_read);
	for (int i = 0; i < m.submesh_count; i++) {
		const Submesh &s = m.submeshes[i];
		FUZZ_CHECK(s.detail && s.detail->level_count >= 0 && s.detail->level_count <= MESH_MAX_DETAIL_LEVELS);
		FUZZ_CHECK(s.material_count == 0 ||
			   (s.materials >= m.materials && s.materials + s.material_count <= m.materials + m.material_count));
		for (int k = 0; k < s.material_count; k++)
			sink = mesh_material_self_illum(&s.materials[k], 3.0f);
		for (int k = 0; k < s.detail->level_count; k++)
			walk_level(*s.detail->levels[k]);
		const SubmeshEntry &e = m.entries[i];
		FUZZ_CHECK(e.submesh == &s && e.switch_count >= 0 && e.switch_count <= MESH_MAX_SWITCH_NAMES);
	}
	for (int i = 0; i < m.prop_point_count; i++)
		FUZZ_CHECK(mesh_find_prop_point(&m, m.prop_points[i].name) <= i);
	Vector3 a, b;
	float r;
	mesh_get_bounding_sphere(&m, &a, &r);
	mesh_get_bounding_box(&m, &a, &b);
	Vector3 pos;
	Matrix3 o;
	mesh_get_dummy(&m, mesh_find_dummy(&m, "m"), &pos, &o);
	// Rays and spheres through the mesh's box, across it and along each axis.
	for (float radius : {0.0f, 0.5f}) {
		for (const Vector3 &d : {Vector3{0, -20, 0}, Vector3{20, 0, 0}, Vector3{0, 0, 20}, Vector3{7, -9, 3}}) {
			MeshCollideQuery q;
			q.start = a - d * 0.5f;
			q.displacement = d;
			q.radius = radius;
			MeshCollideResult r;
			mesh_collide_static(&m, &q, &r, true);
			FUZZ_CHECK(!(r.fraction > 1.0f));
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fz.k3m";
	// There before its folder is registered, so the load by name finds it.
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".k3m", 0);
	// No image is ever read: every texture is an empty bitmap of its name.
	bm_init(true);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	// The textures the mesh names go again with it.
	bm_level_textures_begin();
	try {
		if (StaticMesh *m = mesh_load("fz.k3d"))
			walk(*m);
	} catch (const FuzzExit &) {
	}
	mesh_unload_all();
	bm_level_textures_end();
	return 0;
}
