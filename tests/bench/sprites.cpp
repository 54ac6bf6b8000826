// The CPU side of drawing sprites and effect meshes: corners worked out in
// view space, clipped, projected and written into the batch buffers of a
// recording device (which keeps a copy of every batch it is asked to draw, as
// a driver uploading the buffer would). Items per second count sprites, or
// effect-mesh triangles.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/rand.h"
#include "platform/plat_record_device.h"

namespace {

float rnd(float range)
{
	return (float(os_rand()) / 32767.0f * 2.0f - 1.0f) * range;
}

struct Screen {
	RecordDriver *driver = nullptr;

	Screen()
	{
		auto d = std::make_unique<RecordDriver>();
		driver = d.get();
		gr_direct3d_use_driver(std::move(d));
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		gr_setup_3d({0, 0, 0}, mat_identity, 90.0f, 0, 1);
	}
	~Screen()
	{
		gr_close();
		gr_screen.mode = 0;
	}
	// Draws what is queued and forgets the log (outside the timing).
	void end_frame(benchmark::State &state)
	{
		gr_direct3d_flush();
		state.PauseTiming();
		driver->log->clear();
		state.ResumeTiming();
	}
};

// Sprites of one bitmap scattered ahead of the eye, a few of them across the
// screen's edges; the argument is 1 for turned sprites.
void BM_Sprites(benchmark::State &state)
{
	constexpr int COUNT = 1024;
	Screen screen;
	const int bitmap = bm_create(7, 32, 16);
	os_srand(1234);
	std::vector<Vector3> centres;
	std::vector<float> angles;
	for (int i = 0; i < COUNT; i++) {
		const float d = 5.0f + (rnd(1.0f) + 1.0f) * 40.0f;
		centres.push_back({rnd(0.95f) * d, rnd(0.7f) * d, d});
		angles.push_back(state.range(0) ? rnd(3.14159f) : 0.0f);
	}
	const GrMode mode = GrMode::make(2, 2, 3, 3, 1, 0);
	gr_set_color(255, 255, 255, 255);
	const uint64_t draws_before = gr_d3d_batch.draw_calls;
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			gr_set_bitmap(bitmap);
			gr_3d_bitmap(centres[size_t(i)], angles[size_t(i)], 0.5f, mode);
		}
		screen.end_frame(state);
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
	state.counters["draws"] =
		benchmark::Counter(double(gr_d3d_batch.draw_calls - draws_before) / double(state.iterations()));
	bm_release(bitmap);
}
BENCHMARK(BM_Sprites)->Arg(0)->Arg(1);

// A rippled grid of n x n quads (two triangles each) facing the eye, its
// inner vertices shared by the six triangles around them through corner
// records; two textured materials, lit by the level lights (none here) or
// fully lit (argument 2).
void BM_EffectMeshTriangles(benchmark::State &state)
{
	const int n = int(state.range(0));
	Screen screen;
	const int bitmap = bm_create(7, 32, 32);
	MeshMaterial materials[2];
	for (MeshMaterial &m : materials) {
		m.type = MESH_MATERIAL_ONE_LAYER;
		m.layers[0].bitmap = bitmap;
	}
	materials[1].option = 1;
	EffectMesh mesh;
	mesh.material_count = 2;
	mesh.materials = materials;
	const int list[2] = {0, 1};

	std::vector<Vector3> verts;
	for (int y = 0; y <= n; y++)
		for (int x = 0; x <= n; x++)
			verts.push_back({(float(x) / float(n) - 0.5f) * 8.0f, (float(y) / float(n) - 0.5f) * 6.0f,
					 0.3f * float((x + y) % 3)});
	std::vector<EffectFace> faces;
	std::vector<EffectCorner> corners(verts.size());
	std::vector<std::vector<EffectFace *>> sharing(verts.size());
	auto id = [&](int x, int y) { return y * (n + 1) + x; };
	for (int y = 0; y < n; y++)
		for (int x = 0; x < n; x++) {
			const int quad[2][3] = {{id(x, y), id(x, y + 1), id(x + 1, y + 1)},
						{id(x, y), id(x + 1, y + 1), id(x + 1, y)}};
			for (const auto &t : quad) {
				EffectFace f;
				for (int k = 0; k < 3; k++)
					f.vertices[k] = t[k];
				f.material = (x + y) & 1;
				faces.push_back(f);
			}
		}
	for (size_t i = 0; i < faces.size(); i++)
		for (int k = 0; k < 3; k++)
			sharing[size_t(faces[i].vertices[k])].push_back(&faces[i]);
	for (size_t i = 0; i < faces.size(); i++)
		for (int k = 0; k < 3; k++)
			faces[i].corners[k] = &corners[size_t(faces[i].vertices[k])];
	for (size_t v = 0; v < verts.size(); v++) {
		corners[v].vertex = int(v);
		corners[v].faces = sharing[v].data();
		corners[v].face_count = int(sharing[v].size());
	}
	std::vector<float> uvs(faces.size() * 6, 0.5f);

	EffectObject object;
	object.owner = &mesh;
	object.vertex_count = int(verts.size());
	object.face_count = int(faces.size());
	object.faces = faces.data();
	object.material_count = 2;
	object.material_list = list;
	object.corner_count = int(corners.size());
	object.corners = corners.data();
	object.flags = state.range(1) == 2 ? EFFECT_OBJECT_FULLY_LIT : 0;
	EffectObjectInstance inst;
	inst.object = &object;
	inst.vertices = verts.data();
	inst.uvs = uvs.data();
	inst.draw_position = {0, 0, 10};

	const uint64_t draws_before = gr_d3d_batch.draw_calls;
	for (auto _ : state) {
		gr_3d_effect_mesh_object(&inst, 1.0f);
		screen.end_frame(state);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(faces.size()));
	state.counters["draws"] =
		benchmark::Counter(double(gr_d3d_batch.draw_calls - draws_before) / double(state.iterations()));
	bm_release(bitmap);
}
BENCHMARK(BM_EffectMeshTriangles)->Args({1, 1})->Args({16, 1})->Args({64, 1})->Args({64, 2});

} // namespace
