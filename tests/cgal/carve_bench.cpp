// A standard crater (the lump, and the game's "Holey01.k3d", at size 3) carved
// into a generated level of about
// 20,000 faces in 10 rooms: the time of each carve step (one step runs per
// frame, so the worst step is the figure that matters) and of the whole carve;
// and, in the same run, the exact mesh-boolean library's corefinement union of
// the same local meshes (the carve room's surface and the placed shape).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "g_solid/delvex.h"
#include "g_solid/face.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/cgal/carve_shapes.h"
#include "tests/support/test_level.h"

namespace {

TestLevelSpec big_level()
{
	TestLevelSpec spec;
	spec.rooms = 10;
	spec.cells = 14;
	spec.cells_x = 30;
	return spec;
}

// The crater: on the far wall (z = width) of room 4, at size 3.
struct Crater {
	Vector3 pos;
	float scale = 3.0f;
};

Crater standard_crater(const TestLevel &lv)
{
	Vector3 p = lv.centre(4);
	p.z = lv.spec.width;
	return {p, 3.0f};
}

// Every face of the room (portal faces included, so the surface is closed),
// facing outwards.
TriSoup room_soup(const Room *room)
{
	TriSoup s;
	std::map<const GVertex *, int> index;
	for (const GFace *f = room->faces.head; f; f = f->room_next) {
		if (f->attributes.flags & FACE_LIQUID)
			continue;
		std::vector<int> poly;
		const GFaceVertex *fv = f->vertices;
		do {
			auto it = index.find(fv->vertex);
			if (it == index.end()) {
				it = index.emplace(fv->vertex, int(s.points.size())).first;
				s.points.push_back({fv->vertex->pos.x, fv->vertex->pos.y, fv->vertex->pos.z});
			}
			poly.push_back(it->second);
			fv = fv->prev;
		} while (fv != f->vertices);
		s.polygons.push_back(poly);
	}
	return s;
}

// This thread's processor time: on a loaded machine the wall time of a step
// also counts the time other processes held the processor.
double thread_seconds()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The carving shape by the benchmark's argument: 0 the test's lump, 1 the
// game's standard crater shape.
struct CraterShape {
	SolidBuilder lump;
	std::unique_ptr<GSolid> builtin;
	GSolid *solid = nullptr;
	explicit CraterShape(int64_t which)
	{
		if (which == 1) {
			builtin.reset(gsolid_make_shape("Holey01.k3d"));
			solid = builtin.get();
		} else {
			carve_lump_shape(lump);
			solid = &lump.solid;
		}
	}
};

std::unique_ptr<TestLevel> fresh_level()
{
	std::unique_ptr<TestLevel> lv = make_test_level(big_level());
	// A loaded level's faces all have lightmaps; only the carve's new faces get one.
	const int surface = lv->sb.add_lightmap(-1);
	for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
		f->attributes.lightmap_surface = int16_t(surface);
	return lv;
}

// The worst step of the carves timed so far (wall and this thread's processor
// time) and their whole time.
struct CarveTimes {
	double worst = 0.0, worst_cpu = 0.0, whole = 0.0;
	int worst_step = -1, worst_cpu_step = -1;
	int carves = 0;

	// One carve of the crater, a step at a time as the game runs it.
	void carve(TestLevel *lv, GSolid *carver, const Crater &c)
	{
		const auto t0 = std::chrono::steady_clock::now();
		gbool_begin(lv->solid(), carver, 3, &c.pos, nullptr, nullptr, 0, c.scale, nullptr, nullptr, nullptr);
		for (;;) {
			const auto s0 = std::chrono::steady_clock::now();
			const double c0 = thread_seconds();
			const int step = gbool_step_index();
			const bool more = gbool_do_step();
			const double cpu = thread_seconds() - c0;
			const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
			if (t > worst) {
				worst = t;
				worst_step = step;
			}
			if (cpu > worst_cpu) {
				worst_cpu = cpu;
				worst_cpu_step = step;
			}
			if (!more)
				break;
		}
		whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		carves++;
	}

	void report(benchmark::State &state, const TestLevel *lv) const
	{
		state.counters["faces"] = double(lv ? lv->face_count() : 0);
		state.counters["worst_step_ms"] = worst * 1e3;
		state.counters["worst_step"] = worst_step;
		state.counters["worst_step_cpu_ms"] = worst_cpu * 1e3;
		state.counters["worst_cpu_step"] = worst_cpu_step;
		state.counters["carve_ms"] = carves ? whole / carves * 1e3 : 0.0;
	}
};

void BM_CarveStandardCrater(benchmark::State &state)
{
	CraterShape shape(state.range(0));
	GSolid *carver = shape.solid;
	// A running game has its bitmap manager up and has carved before: one
	// untimed carve first, so that start-up work is not counted as a step.
	bm_init();
	std::unique_ptr<TestLevel> lv = fresh_level();
	Crater c = standard_crater(*lv);
	gbool_run(lv->solid(), carver, 3, &c.pos, nullptr, nullptr, 0, c.scale, nullptr, nullptr, nullptr);
	CarveTimes times;
	for (auto _ : state) {
		state.PauseTiming();
		lv.reset();
		lv = fresh_level();
		c = standard_crater(*lv);
		state.ResumeTiming();
		times.carve(lv.get(), carver, c);
	}
	times.report(state, lv.get());
	lv.reset();
}
BENCHMARK(BM_CarveStandardCrater)->ArgName("holey01")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first crater on a level just loaded, with no carve before it on any
// level: whatever the carve makes on first use (lightmap pages, the room's
// tree grown, pools first touched) counts in its steps.
void BM_CarveFirstCraterOnAFreshLevel(benchmark::State &state)
{
	CraterShape shape(state.range(0));
	bm_init(); // up before any level, as in the game
	std::unique_ptr<TestLevel> lv;
	CarveTimes times;
	for (auto _ : state) {
		state.PauseTiming();
		lv.reset();
		lightmap_free_all();
		lv = fresh_level();
		const Crater c = standard_crater(*lv);
		state.ResumeTiming();
		times.carve(lv.get(), shape.solid, c);
	}
	times.report(state, lv.get());
	lv.reset();
	lightmap_free_all();
}
BENCHMARK(BM_CarveFirstCraterOnAFreshLevel)->ArgName("holey01")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CgalCorefineSameLocalMeshes(benchmark::State &state)
{
	CraterShape carver(state.range(0));
	std::unique_ptr<TestLevel> lv = make_test_level(big_level());
	const Crater c = standard_crater(*lv);
	const TriSoup room = room_soup(lv->rooms[4]);
	const TriSoup shape = placed_soup(carver.solid, &c.pos, nullptr, c.scale);
	state.counters["room_polygons"] = double(room.polygons.size());
	for (auto _ : state)
		state.SetIterationTime(cgal_union_seconds(room, shape));
	lv.reset();
}
BENCHMARK(BM_CgalCorefineSameLocalMeshes)->ArgName("holey01")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
