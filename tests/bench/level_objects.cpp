// Placed level records: the navigation-point chunk of a generated level of
// 10,000 points with 4 links each, and the light chunk of 5,000 lights, read
// into the level (parse: records, lists and links, with lighting off so no
// engine light is made), and the engine lights made from 1,000 read records
// (creation; the lighting pool holds 1,100 lights). Clutter and items the
// same way: 5,000 records of each parsed (their classes unknown, so nothing
// is made), and the objects made from 1,000 clutter and 200 item records (the
// handle table holds 1,024 objects and the item pool 200), timed with their
// parse.
#include <benchmark/benchmark.h>

#include <string>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_mover.h"
#include "ksdk/kfile/fileio.h"
#include "tests/support/level_writer.h"

namespace {

constexpr int NAV_POINTS = 10000;
constexpr int LIGHTS = 5000;
constexpr int CREATED_LIGHTS = 1000;
constexpr int CREATED_CLUTTER = 1000;
constexpr int CREATED_ITEMS = 200;

// Lays the points on a 100 x 100 grid, one unit apart: point 250 is at x = 50, z = 2. Only the
// chunk's payload is returned, since the benchmarks call the reader directly.
std::string nav_payload()
{
	LevelWriter w;
	std::vector<LevelWriter::NavPoint> points(NAV_POINTS);
	for (int i = 0; i < NAV_POINTS; i++) {
		points[i].uid = i;
		points[i].pos[0] = (float)(i % 100);
		points[i].pos[2] = (float)(i / 100);
		// Links go to the neighbours along x (1 apart) and z (100 apart). Adding NAV_POINTS before
		// the remainder keeps the index from going negative: point 0 links to 1, 9999, 100 and
		// 9900.
		for (int d : {1, -1, 100, -100})
			points[i].links.push_back((i + d + NAV_POINTS) % NAV_POINTS);
	}
	w.nav_points(points);
	return w.chunks.back().payload;
}

std::string light_payload(int count)
{
	LevelWriter w;
	std::vector<LevelWriter::Light> lights(count);
	for (int i = 0; i < count; i++) {
		lights[i].uid = i;
		// Types cycle through 1 to 3 and modes through 1 to 4, so every pairing turns up within 12
		// lights; light 5 has type 3 and mode 2.
		lights[i].type = 1 + i % 3;
		lights[i].mode = 1 + i % 4;
		lights[i].pos[0] = (float)i;
	}
	w.lights(lights);
	return w.chunks.back().payload;
}

// The stream is given a pointer into the payload, so callers keep the string alive while they
// read.
void open(DataStream &s, const std::string &payload)
{
	s.open_memory(payload.data(), (int)payload.size(), "bench");
	s.set_version(200);
}

void BM_ParseNavPoints(benchmark::State &state)
{
	const std::string payload = nav_payload();
	for (auto _ : state) {
		// Every pass parses into a new solid, so points from earlier passes don't pile up.
		// Replacing it is not timed.
		state.PauseTiming();
		delete level_globals.solid;
		level_globals.solid = new GSolid;
		state.ResumeTiming();
		DataStream s;
		open(s, payload);
		if (!level_read_nav_points(&s))
			state.SkipWithError("nav chunk refused");
	}
	delete level_globals.solid;
	// Cleared so that the delete at the start of a later run acts on null, which does nothing, and
	// not on a freed solid.
	level_globals.solid = nullptr;
	state.counters["points"] = NAV_POINTS;
	state.SetItemsProcessed(state.iterations() * NAV_POINTS);
}
BENCHMARK(BM_ParseNavPoints)->Unit(benchmark::kMillisecond);

void BM_ParseLights(benchmark::State &state)
{
	const std::string payload = light_payload(LIGHTS);
	light_disable();
	for (auto _ : state) {
		DataStream s;
		open(s, payload);
		if (!level_read_lights(&s, 0))
			state.SkipWithError("light chunk refused");
		// Empties the light list off the clock, so each pass starts from the same state.
		state.PauseTiming();
		level_lights_free_all();
		state.ResumeTiming();
	}
	light_enable();
	state.SetItemsProcessed(state.iterations() * LIGHTS);
}
BENCHMARK(BM_ParseLights)->Unit(benchmark::kMillisecond);

// Reads the records once with lighting off, which leaves them without engine lights, then turns it
// on and times only the making of those lights.
void BM_CreateEngineLights(benchmark::State &state)
{
	const std::string payload = light_payload(CREATED_LIGHTS);
	light_disable();
	DataStream s;
	open(s, payload);
	level_read_lights(&s, 0);
	light_enable();
	for (auto _ : state) {
		// Each pass starts over with light_init and every record marked as having no engine light
		// (-1). Two batches of 1,000 would not fit the pool together.
		state.PauseTiming();
		light_init();
		for (int i = 0; i < level_globals.lights.count; i++)
			static_cast<LevelLight *>(level_globals.lights.at(i))->engine_light = -1;
		state.ResumeTiming();
		for (int i = 0; i < level_globals.lights.count; i++)
			level_light_make_engine_light(static_cast<LevelLight *>(level_globals.lights.at(i)));
	}
	level_lights_free_all();
	state.SetItemsProcessed(state.iterations() * CREATED_LIGHTS);
}
BENCHMARK(BM_CreateEngineLights)->Unit(benchmark::kMicrosecond);

// The class name decides what the reader does with these records: "crate" matches the table filled
// by set_classes, "unknown" does not. Each record also names a skin and two light uids.
std::string clutter_payload(int count, const char *cls)
{
	LevelWriter w;
	std::vector<LevelWriter::Clutter> records(count);
	for (int i = 0; i < count; i++) {
		records[i].p.uid = i;
		records[i].p.class_name = cls;
		records[i].p.script_name = "crate";
		records[i].p.pos[0] = (float)i;
		records[i].skin = "lit";
		records[i].light_uids = {i, i + 1};
	}
	w.clutter(records);
	return w.chunks.back().payload;
}

std::string item_payload(int count, const char *cls)
{
	LevelWriter w;
	std::vector<LevelWriter::Item> records(count);
	for (int i = 0; i < count; i++) {
		records[i].p.uid = i;
		records[i].p.class_name = cls;
		records[i].p.pos[0] = (float)i;
	}
	w.items(records);
	return w.chunks.back().payload;
}

// Clears both tables before filling them, so every benchmark can call it whatever ran before.
// "lit" is the second skin, so finding it takes a step past the first.
void set_classes()
{
	item_classes_clear();
	clutter_classes_clear();
	item_classes[0].name = "medkit";
	num_item_classes = 1;
	clutter_classes[0].name = "crate";
	clutter_classes[0].skins[0].name = "plain";
	clutter_classes[0].skins[1].name = "lit";
	clutter_classes[0].num_skins = 2;
	num_clutter_classes = 1;
}

// Shared loop for clutter and items. The records argument only scales the reported rate; what is
// read depends on the payload.
void run_reader(benchmark::State &state, const std::string &payload, bool (*reader)(DataStream *), int records)
{
	obj_system_init();
	for (auto _ : state) {
		DataStream s;
		open(s, payload);
		if (!reader(&s))
			state.SkipWithError("chunk refused");
		// Objects made by this pass are deleted untimed. Without that, 200 items would already
		// fill the item pool and the next pass could make none.
		state.PauseTiming();
		obj_delete_all_but_persistent();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * records);
}

void BM_ParseClutter(benchmark::State &state)
{
	set_classes();
	// The payload is built as an argument, before the loop starts, and lives until the call
	// returns. LIGHTS serves here simply as the record count, 5,000.
	run_reader(state, clutter_payload(LIGHTS, "unknown"), level_read_clutter, LIGHTS);
}
BENCHMARK(BM_ParseClutter)->Unit(benchmark::kMillisecond);

void BM_ParseAndCreateClutter(benchmark::State &state)
{
	set_classes();
	run_reader(state, clutter_payload(CREATED_CLUTTER, "crate"), level_read_clutter, CREATED_CLUTTER);
}
BENCHMARK(BM_ParseAndCreateClutter)->Unit(benchmark::kMicrosecond);

void BM_ParseItems(benchmark::State &state)
{
	set_classes();
	run_reader(state, item_payload(LIGHTS, "unknown"), level_read_items, LIGHTS);
}
BENCHMARK(BM_ParseItems)->Unit(benchmark::kMillisecond);

void BM_ParseAndCreateItems(benchmark::State &state)
{
	set_classes();
	// Same reader as BM_ParseItems, but "medkit" is a known class, so the time includes making the
	// objects.
	run_reader(state, item_payload(CREATED_ITEMS, "medkit"), level_read_items, CREATED_ITEMS);
}
BENCHMARK(BM_ParseAndCreateItems)->Unit(benchmark::kMicrosecond);

} // namespace
