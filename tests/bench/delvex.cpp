// Carve events and debris:
// DebrisFrame80Chunks: one delvex_debris_do_frame with 80 chunks flying in a
//   generated two-room level (each chunk's face gather, sweep and clear; the
//   chunks are put back where they were between frames, untimed).
// ReplayCraters128: delvex_replay_craters of 128 crater records on a generated
//   level of about 20,000 faces in ten rooms (level building untimed), five
//   times over in one process, a new level each time (its drawn faces lit, as
//   below).
// CraterSteps128: the same 128 craters opened one step a frame as the game
//   does, each step timed: the worst and the total processor time per stage
//   (the carve's begin, its eight steps, the piece search, the finish), and
//   per stage the largest of the craters' medians over the runs. The
//   level's drawn faces carry a lightmap surface, as a loaded level's do.
// CraterStepsCarvedGround: 100 craters overlapping on the floors of the same
//   level's ten rooms (untimed), then 200 more overlapping on those carved
//   floors, one step a frame, each step timed: the worst step of all, the
//   worst per stage; then the same craters over and over (untimed) until the
//   carve refuses them (its pools ran short): the cost of a refused crater,
//   all its steps together.
//
// Every level starts as the game starts one: the level resets, then, once the
// solid is there, what the loader does for the carve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "g_solid/delvex.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "tests/support/delvex_writer.h"
#include "tests/support/test_level.h"

namespace {

void start_level(TestLevel *lv)
{
	if (delvex_shape_count() == 0)
		delvex_shapes_init();
	decal_free_list_init();
	delvex_applied_list_reset();
	delvex_level_init();
	delvex_crater_init();
	delvex_debris_level_init();
	level_globals.solid = lv->solid();
	level_globals.default_hardness = 0;
	delvex_level_loaded();
	os_srand(5);
}

// The level writer bakes a lightmap for every face that is drawn; portals and
// invisible faces have none.
void give_lightmaps(TestLevel *lv)
{
	const int surface = lv->sb.add_lightmap(-1);
	for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
		if (!face_is_portal(&f->attributes) && !(f->attributes.flags & FACE_INVISIBLE))
			f->attributes.lightmap_surface = int16_t(surface);
}

void end_level(std::unique_ptr<TestLevel> &lv)
{
	delvex_level_init();
	delvex_debris_level_init();
	level_globals.solid = nullptr;
	lv.reset();
	decal_free_list_init();
	lightmap_free_all();
	// As the level loader does between levels.
	solid_pools_order_free();
}

void BM_DebrisFrame80Chunks(benchmark::State &state)
{
	auto lv = make_test_level({.liquid = false});
	start_level(lv.get());
	physics_set_gravity(9.8f);
	frame_time = 1.0f / 60.0f;
	// Craters' worth of chunks from points near the walls, until the pool is full.
	const Vector3 from[] = {{1, 1, 1}, {15, 1, 11}, {17, 7, 1}, {31, 1, 11}, {8, 7, 6}, {24, 1, 6}};
	for (int i = 0; delvex_debris_active_count() < DELVEX_CHUNKS && i < 60; i++)
		delvex_debris_create(from[i % 6], 2.0f, {0, 1, 0}, -1, lv->rooms[from[i % 6].x < 16 ? 0 : 1]);
	std::vector<DelvexDebrisChunk *> chunks;
	for (DelvexDebrisChunk *c = delvex_debris_next(nullptr); c; c = delvex_debris_next(c))
		chunks.push_back(c);
	std::vector<DelvexDebrisChunk> saved;
	for (DelvexDebrisChunk *c : chunks)
		saved.push_back(*c);
	int flying = 0;
	for (auto _ : state) {
		delvex_debris_do_frame();
		state.PauseTiming();
		flying = 0;
		for (size_t i = 0; i < chunks.size(); i++) {
			flying += chunks[i]->bounces_left > 0;
			*chunks[i] = saved[i];
		}
		state.ResumeTiming();
	}
	state.counters["chunks"] = double(chunks.size());
	state.counters["flying_after"] = flying;
	frame_time = 0.0f;
	end_level(lv);
}
BENCHMARK(BM_DebrisFrame80Chunks)->Unit(benchmark::kMicrosecond);

// 128 craters on the floors and the far walls of the ten rooms.
std::string crater_block(const GSolid *level, float radius)
{
	std::vector<delvex_writer::Record> records;
	for (int room = 0; room < 10 && records.size() < 128; room++) {
		std::vector<Vector3> points;
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				points.push_back({16.0f * float(room) + 3.0f + 5.0f * float(i), 0.0f, 2.5f + 3.5f * float(j)});
		for (int i = 0; i < 4; i++)
			points.push_back({16.0f * float(room) + 2.0f + 4.0f * float(i), 4.0f, 12.0f});
		for (const Vector3 &p : points) {
			if (records.size() >= 128)
				break;
			uint16_t packed[3];
			sr_pack_pos(level->box_min, level->box_max, p, packed);
			records.push_back({.shape = 0,
					   .flags = 1,
					   .room = room,
					   .point = {packed[0], packed[1], packed[2]},
					   .direction = {0, 32767, 0},
					   .scale = 1.8f / radius});
		}
	}
	return delvex_writer::save_block(int(records.size()), records);
}

// Ten rooms of 14 x 30 cells, every drawn face lit, ready for craters.
std::unique_ptr<TestLevel> ten_lit_rooms()
{
	auto lv = make_test_level({.rooms = 10, .cells = 14, .cells_x = 30, .liquid = false});
	give_lightmaps(lv.get());
	start_level(lv.get());
	return lv;
}

void BM_ReplayCraters128(benchmark::State &state)
{
	int faces_before = 0, faces_after = 0, replayed = 0;
	double first_ms = -1, last_ms = -1;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = ten_lit_rooms();
		const std::string block = crater_block(lv->solid(), delvex_shape_get(0)->bsphere_radius);
		delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data()));
		faces_before = lv->face_count();
		state.ResumeTiming();
		const std::clock_t c0 = std::clock();
		delvex_replay_craters();
		const double ms = double(std::clock() - c0) * 1e3 / double(CLOCKS_PER_SEC);
		(first_ms < 0 ? first_ms : last_ms) = ms;
		state.PauseTiming();
		replayed = delvex_crater_count();
		faces_after = lv->face_count();
		end_level(lv);
		state.ResumeTiming();
	}
	state.counters["records"] = replayed;
	// The first and the last of the identical replays in processor time: a
	// replay must not grow dearer with the process's age.
	state.counters["first_replay_cpu_ms"] = first_ms;
	state.counters["last_replay_cpu_ms"] = last_ms;
	state.counters["faces_before"] = faces_before;
	state.counters["faces_after"] = faces_after;
}
BENCHMARK(BM_ReplayCraters128)->Unit(benchmark::kMillisecond)->Iterations(5);

double thread_cpu_ms()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

DelvexEvent crater_event(int room, const Vector3 &p, float radius)
{
	DelvexEvent ev;
	ev.shape = 0;
	ev.flags = 1;
	ev.room = room;
	ev.position = p;
	ev.direction = {0, 1, 0};
	ev.scale = 1.8f / radius;
	return ev;
}

// Per stage (0 begin, 1 .. 8 the carve's steps, 9 pieces, 10 finish) the
// worst and the total processor time of the timed craters' steps, and each
// crater's time per stage in every run: the same crater's median over the
// runs is its own cost, where one run's worst may be another process's.
struct StepTimes {
	static constexpr int stages = GBOOL_NUM_STEPS + 3;
	double worst[stages] = {}, total[stages] = {};
	std::vector<std::vector<double>> per_crater[stages];
	int worst_at[stages] = {};
	int craters = 0;
	// Opens the crater one step at a time, as the game does a frame, timing
	// each step when `at` (the crater's number) is not negative. Returns the
	// processor time of all its steps, negative when the carve stopped (its
	// pools ran short: the level is kept as it was).
	double open(DelvexEvent &ev, int at)
	{
		level_classify_geo_regions(ev.position, &ev, false);
		delvex_start_event(ev);
		double crater_ms = 0;
		bool carved = false;
		for (;;) {
			const int stage = delvex_stage();
			const int index = stage == 0 ? 0 : stage == 1 ? 1 + gbool_step_index() : stage == 2 ? stages - 2 : stages - 1;
			const double t0 = thread_cpu_ms();
			const bool more = delvex_do_carve();
			const double ms = thread_cpu_ms() - t0;
			if (stage == 1 && !gbool_in_progress())
				carved = gbool_first_new_vertex(level_globals.solid) >= 0;
			crater_ms += ms;
			if (at >= 0 && index >= 0 && index < stages) {
				if (ms > worst[index])
					worst_at[index] = at;
				worst[index] = std::max(worst[index], ms);
				total[index] += ms;
				auto &runs = per_crater[index];
				if (runs.size() <= size_t(at))
					runs.resize(size_t(at) + 1);
				runs[size_t(at)].push_back(ms);
			}
			if (!more)
				break;
		}
		if (at >= 0)
			craters++;
		return carved ? crater_ms : -crater_ms;
	}

	void report(benchmark::State &state)
	{
		const char *names[stages] = {"begin", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "pieces", "finish"};
		for (int i = 0; i < stages; i++) {
			state.counters[std::string("worst_ms_") + names[i]] = worst[i];
			double worst_median = 0;
			for (std::vector<double> &runs : per_crater[i]) {
				if (runs.empty())
					continue;
				std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
				worst_median = std::max(worst_median, runs[runs.size() / 2]);
			}
			state.counters[std::string("worst_median_ms_") + names[i]] = worst_median;
			state.counters[std::string("worst_crater_") + names[i]] = worst_at[i];
			state.counters[std::string("total_ms_") + names[i]] = total[i] / double(state.iterations());
		}
		state.counters["craters"] = double(craters) / double(state.iterations());
	}
};

void BM_CraterSteps128(benchmark::State &state)
{
	StepTimes times;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = ten_lit_rooms();
		const float radius = delvex_shape_get(0)->bsphere_radius;
		std::vector<DelvexEvent> events;
		for (int room = 0; room < 10 && events.size() < 128; room++) {
			std::vector<Vector3> points;
			for (int i = 0; i < 3; i++)
				for (int j = 0; j < 3; j++)
					points.push_back({16.0f * float(room) + 3.0f + 5.0f * float(i), 0.0f, 2.5f + 3.5f * float(j)});
			for (int i = 0; i < 4; i++)
				points.push_back({16.0f * float(room) + 2.0f + 4.0f * float(i), 4.0f, 12.0f});
			for (const Vector3 &p : points) {
				if (events.size() >= 128)
					break;
				events.push_back(crater_event(room, p, radius));
			}
		}
		state.ResumeTiming();
		for (DelvexEvent &ev : events)
			times.open(ev, int(&ev - events.data()));
		state.PauseTiming();
		end_level(lv);
		state.ResumeTiming();
	}
	times.report(state);
}
BENCHMARK(BM_CraterSteps128)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CraterStepsCarvedGround(benchmark::State &state)
{
	constexpr int CARVED_FIRST = 100, TIMED = 200, REFILL_MAX = 3000, REFUSED_WANTED = 20;
	StepTimes times;
	std::vector<double> refused;
	for (auto _ : state) {
		state.PauseTiming();
		auto lv = ten_lit_rooms();
		const float radius = delvex_shape_get(0)->bsphere_radius;
		// Craters 1.8 across, 1.5 apart on each room's floor (ten a room in
		// two rows): every one overlaps its neighbours.
		std::vector<DelvexEvent> first, timed;
		for (int k = 0; k < CARVED_FIRST + TIMED; k++) {
			const bool later = k >= CARVED_FIRST;
			const int n = later ? k - CARVED_FIRST : k;
			// The timed ones fall on the cells of the first ones, half a step
			// off them (to one side of the row, then to the other).
			const int room = n % 10, cell = n / 10 % 10;
			const float dx = later ? 0.75f : 0.0f, dz = !later ? 0.0f : n / 100 ? -0.75f : 0.75f;
			const Vector3 p{16.0f * float(room) + 3.0f + 1.5f * float(cell % 5) + dx, 0.0f,
					3.0f + 1.5f * float(cell / 5) + dz};
			(later ? timed : first).push_back(crater_event(room, p, radius));
		}
		for (DelvexEvent &ev : first)
			times.open(ev, -1);
		state.ResumeTiming();
		for (DelvexEvent &ev : timed) {
			const double ms = times.open(ev, int(&ev - timed.data()));
			if (ms < 0)
				refused.push_back(-ms);
		}
		state.PauseTiming();
		// Then craters a step apart over the whole of every floor until the
		// pools run short: what a crater the carve refuses costs.
		for (int k = 0, refusals = 0; k < REFILL_MAX && refusals < REFUSED_WANTED; k++) {
			const int room = k % 10, cell = k / 10 % 140;
			DelvexEvent ev = crater_event(
				room, {16.0f * float(room) + 1.5f + float(cell % 14), 0.0f, 1.5f + float(cell / 14)}, radius);
			const double ms = times.open(ev, -1);
			if (ms < 0) {
				refused.push_back(-ms);
				refusals++;
			}
		}
		end_level(lv);
		state.ResumeTiming();
	}
	times.report(state);
	double worst = 0;
	for (double w : times.worst)
		worst = std::max(worst, w);
	state.counters["worst_step_ms"] = worst;
	std::vector<double> &r = refused;
	state.counters["refused_craters"] = double(r.size()) / double(state.iterations());
	if (!r.empty()) {
		std::sort(r.begin(), r.end());
		state.counters["refused_crater_median_ms"] = r[r.size() / 2];
		state.counters["refused_crater_worst_ms"] = r.back();
	}
}
BENCHMARK(BM_CraterStepsCarvedGround)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
