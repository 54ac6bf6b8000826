// Reading the geometry block of a level: a generated level of about 20,000
// faces (ten rooms of box walls in 14 x 30 quads, detail rooms, liquid and a
// sky room) written at version 200, read into a new solid and deleted. Bytes
// per second count the block's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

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

} // namespace
