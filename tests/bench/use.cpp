// The usable-object search (obj_find_usable) once, for a player standing among
// 300 clutter (32 of them switches the use indicators list, 100 sounding
// props), 64 entities (characters that answer the use key and vehicles), 30
// corpses and 50 use-key triggers, all within a few metres.
#include <benchmark/benchmark.h>

#include <string>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

// Measures one obj_find_usable call in a crowded scene. read_tables parses small class tables once
// per process, then the benchmark rebuilds the object world, places everything on rings from
// around() and times only the search. Classes are addressed by their position in the written
// tables, so the table order and the indices used below must change together.
const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void read_tables()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	TableParser tp;
	const std::string clutter = clutter_tbl::write({clutter_tbl::Clutter("crate"), clutter_tbl::Clutter("switch"),
							clutter_tbl::Clutter("bell")});
	parse_open_text(tp, clutter.c_str());
	clutter_read_table(tp);
	// Set directly on the parsed classes, so this has to follow clutter_read_table: 1 is the
	// switch, 2 the bell, and crate 0 stays as read.
	clutter_classes[1].use_type = 2;
	clutter_classes[1].use_radius = 2.0f;
	clutter_classes[2].use_type = 10;
	clutter_classes[2].use_radius = 2.0f;
	clutter_classes[2].use_sound = 0;
	TableParser te;
	const std::string entities = entity_tbl::write(
		{entity_tbl::Class("user"), entity_tbl::Class("answerer").add("$Use:", "$Use: \"ai response\" +radius: 2"),
		 entity_tbl::Class("car").add("$Use:", "$Use: \"vehicle\" +radius: 3")});
	parse_open_text(te, entities.c_str());
	entity_read_classes(te);
}

// Points on a ring of radius 1 to 6 around (0, 1, 0), turning by a fixed step.
Vector3 around(int n)
{
	// For n = 5 the angle is about 12 radians and the radius 3.5; the radius starts again at 1
	// when n reaches 11.
	const float a = float(n) * 2.39996f;
	const float r = 1.0f + float(n % 11) * 0.5f;
	return {r * std::cos(a), 1.0f, r * std::sin(a)};
}

void BM_FindUsable300Clutter64Entities30Corpses50Triggers(benchmark::State &state)
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	corpse_init();
	trigger_init();
	hud_use_indicators_reset();
	read_tables();
	int n = 0;
	Entity *user = entity_new(0, "", -1, {0, 1, 0}, kIdentity, 0, -1);
	for (int i = 0; i < 30; i++) {
		Entity *e = entity_new(1, "", -1, around(n++), kIdentity, 0, -1);
		if (e)
			corpse_create(e, "death_generic", e->pos, e->orient, 1, 0);
		// This pass removes the entity whose body the corpse took over, before the next one is
		// made.
		obj_move_all();
	}
	for (int i = 0; i < 64; i++)
		entity_new(i % 2 ? 1 : 2, "", -1, around(n++) * 1.5f, kIdentity, 0, -1);
	for (int i = 0; i < 300; i++) {
		// 32 switches, then 100 bells, then 168 crates.
		const int cls = i < 32 ? 1 : i < 132 ? 2 : 0;
		Clutter *c = clutter_create(cls, "", -1, around(n++), kIdentity, true);
		if (c && cls == 1)
			hud_use_indicator_add(c->handle, -1);
	}
	for (int i = 0; i < 50; i++) {
		TriggerCreateInfo t;
		t.pos = around(n++);
		t.flags = TF_USE_KEY;
		t.resets = -1;
		trigger_create(t);
	}
	// Done after the passes above, which may have moved the user.
	user->eye_pos = user->pos;
	for (auto _ : state) {
		int point = -1;
		benchmark::DoNotOptimize(obj_find_usable(user, &point));
	}
	state.counters["objects"] = obj_live_count();
	// The indicator list holds clutter handles, so it is emptied before the objects go.
	hud_use_indicators_reset();
	obj_system_shutdown();
}
BENCHMARK(BM_FindUsable300Clutter64Entities30Corpses50Triggers)->Unit(benchmark::kMicrosecond);

} // namespace
