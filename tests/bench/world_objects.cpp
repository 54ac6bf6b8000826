// The per-frame object pass (obj_move_all) over the world's lying-about
// things: items, corpses and clutter at rest, each made by its own creator
// from a class table. The object table has 1,024 slots, so 200 items, 30
// corpses and 1,000 clutter cannot all live at once: one benchmark fills the
// table with 200 items, 30 corpses and 794 clutter, the other passes over
// 1,000 clutter alone.
#include <benchmark/benchmark.h>

#include <string>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/items_tbl_writer.h"

namespace {

const Matrix3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void read_tables()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	TableParser tp;
	const std::string clutter = clutter_tbl::write({clutter_tbl::Clutter("crate")});
	parse_open_text(tp, clutter.c_str());
	clutter_read_table(tp);
	TableParser ti;
	const std::string items = items_tbl::write({items_tbl::Item("First Aid Kit")});
	parse_open_text(ti, items.c_str());
	item_read_table(ti);
	TableParser te;
	const std::string entities = entity_tbl::write({entity_tbl::Class("guard")});
	parse_open_text(te, entities.c_str());
	entity_read_classes(te);
}

// A fresh object system holding the things, spread on a grid of 1 m.
void fill(int items, int corpses, int clutter)
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	corpse_init();
	read_tables();
	int n = 0;
	auto next_pos = [&n]() {
		const Vector3 p{float(n % 40), 0.5f, float(n / 40)};
		n++;
		return p;
	};
	for (int i = 0; i < items; i++)
		item_spawn(0, "", 25, -1, next_pos(), kIdentity, -1, true, false);
	for (int i = 0; i < corpses; i++) {
		Entity *e = entity_new(0, "", -1, next_pos(), kIdentity, 0, -1);
		if (e)
			corpse_create(e, "death_generic", e->pos, e->orient, 1, 0);
		obj_move_all(); // the entity flagged by the hand-over goes
	}
	for (int i = 0; i < clutter; i++)
		clutter_create(0, "", -1, next_pos(), kIdentity, true);
	frame_time = 1.0f / 60.0f;
	obj_move_all();
}

void pass(benchmark::State &state, int items, int corpses, int clutter)
{
	fill(items, corpses, clutter);
	const int live = obj_live_count();
	for (auto _ : state) {
		timestamp_advance(16);
		obj_move_all();
	}
	state.counters["objects"] = live;
	state.SetItemsProcessed(state.iterations() * live);
	obj_system_shutdown();
}

void BM_WorldObjectPass200Items30Corpses794Clutter(benchmark::State &state)
{
	pass(state, 200, 30, 794);
}
BENCHMARK(BM_WorldObjectPass200Items30Corpses794Clutter)->Unit(benchmark::kMicrosecond);

void BM_WorldObjectPass1000RestingClutter(benchmark::State &state)
{
	pass(state, 0, 0, 1000);
}
BENCHMARK(BM_WorldObjectPass1000RestingClutter)->Unit(benchmark::kMicrosecond);

} // namespace
