// Reading the geometry block of a level: a generated level of about 20,000
// faces (ten rooms of box walls in 14 x 30 quads, detail rooms, liquid and a
// sky room) written at version 200, read into a new solid and deleted. Bytes
// per second count the block's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "g_solid/decal.h"
#include "g_solid/gsolid_read.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/test_level.h"

namespace {

void GeomRead20k(benchmark::State &state)
{
	// An empty game folder: every texture is the bitmap manager's placeholder.
	static char dir[] = "/tmp/bench_geometry_XXXXXX";
	static const bool made = mkdtemp(dir) != nullptr;
	(void)made;
	file_system_init(dir, false);
	file_register_path_type("", ".tga", 0);
	bm_init();
	TestLevelSpec spec;
	spec.rooms = 10;
	spec.cells = 14;
	spec.cells_x = 30;
	std::vector<uint8_t> block;
	int faces = 0;
	{
		auto lv = make_test_level(spec);
		faces = lv->face_count();
		block = geom_block_of_solid(lv->solid(), 200);
	}
	for (auto _ : state) {
		DataStream s;
		s.open_memory(block.data(), int(block.size()), "geometry");
		s.set_version(200);
		GSolid *solid = gsolid_read(&s);
		if (!solid)
			state.SkipWithError(gsolid_read_error());
		delete solid;
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
	state.counters["faces"] = double(faces);
	state.counters["block_kb"] = double(block.size()) / 1024.0;
}
BENCHMARK(GeomRead20k)->Unit(benchmark::kMillisecond);

// decal_create of a 1 x 1 x 1 impact mark on the floor of one room of about
// 2,000 faces (walls of 18 x 18 quads), gathering through the room's tree,
// then freed again.
void DecalCreate2k(benchmark::State &state)
{
	TestLevelSpec spec;
	spec.rooms = 1;
	spec.cells = 18;
	spec.detail = spec.see_through = spec.liquid = spec.sky = false;
	auto lv = make_test_level(spec);
	decal_free_list_init();
	DecalInfo info;
	info.solid = lv->solid();
	info.room = lv->rooms[0];
	info.pos = Vector3{8.0f, 0.0f, 6.0f};
	info.orient.set_from_forward(Vector3{0, 1, 0});
	info.extents = Vector3{1, 1, 1};
	info.bitmap = 1;
	info.flags = DECAL_IMPACT;
	int polys = 0;
	for (auto _ : state) {
		Decal *d = decal_create(&info);
		polys = d ? d->poly_count : 0;
		decal_free(d);
	}
	state.counters["faces"] = double(lv->rooms[0]->faces.count);
	state.counters["polys"] = double(polys);
	decal_shutdown();
}
BENCHMARK(DecalCreate2k)->Unit(benchmark::kMicrosecond);

} // namespace
