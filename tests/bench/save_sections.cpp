// The entity and clutter sections of a saved level: entity_save_all and
// entity_restore_all over 64 armed guards walking paths on a 100-node graph,
// clutter_save_all and clutter_restore_all over 512 clutter objects, and both
// sections saved and restored together.
#include <benchmark/benchmark.h>

#include <memory>

#include "g_solid/bbox_tree.h"
#include "g_solid/gsolid.h"
#include "g_solid/nav.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/clutter_save.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/solid_builder.h"

namespace {

// Times the saving and restoring of entity and clutter records in memory, with no file involved.
// One World is built on first use and shared: its constructor sets up the global tables, the
// level, the node graph and the objects, and its arrays carry the records from a save to the next
// restore. A restore therefore needs a save before it, which the restore benchmarks do once
// outside their timed loops.
constexpr int GUARDS = 64, CLUTTER = 512;

// Owns the level that level_globals.solid points to, together with the record buffers and their
// counts. The setup goes through global state, so two of these cannot be used side by side.
struct World {
	SolidBuilder level;
	uint8_t entities[ENTITY_SAVE_MAX][ENTITY_SAVE_RECORD_SIZE] = {};
	uint8_t clutter[CLUTTER_SAVE_MAX][CLUTTER_SAVE_RECORD_SIZE] = {};
	// The entity counts are single bytes, so GUARDS has to stay below 256 as well as within
	// ENTITY_SAVE_MAX.
	uint8_t n_entities = 0, n_hidden = 0;
	int32_t hidden[ENTITY_SAVE_MAX] = {};
	int n_clutter = 0;

	World()
	{
		TableParser mm;
		parse_open_text(mm, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(mm);
		// The weapon is put in its table before the classes are read, because the guard class
		// names it as its primary.
		num_weapon_types = 1;
		weapon_info[0].name = "Pistol";
		weapon_info[0].clip_size = 12;
		entity_shutdown();
		TableParser tp;
		const std::string classes = entity_tbl::write(
			{entity_tbl::Class("guard")
				 .set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
				 .set("$Default Primary:", "\"Pistol\"")});
		parse_open_text(tp, classes.c_str());
		entity_read_classes(tp);
		clutter_classes_clear();
		clutter_classes[0].name = "crate";
		num_clutter_classes = 1;
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		level.add_box_room({-10, -2, -10}, {110, 10, 110});
		level.finish();
		for (int i = 0; i < level.solid.rooms.count; i++)
			room_rebuild_tree(static_cast<Room *>(level.solid.rooms.data[i]));
		level_globals.solid = &level.solid;
		ai_init();
		ai_level_reset();
		// A 10 x 10 grid of nodes 10 apart.
		NavNode *grid[10][10];
		// Each node links only to neighbours made before it, and link adds both directions, so no
		// pair is linked twice. The node at x = 3, z = 4 stands at (30, 1, 40) and links back to
		// (2, 4) and (3, 3).
		for (int x = 0; x < 10; x++)
			for (int z = 0; z < 10; z++) {
				auto *n = new NavNode;
				n->pos = n->target = {float(10 * x), 1, float(10 * z)};
				n->radius = n->radius_copy = 2.0f;
				n->height = 2.0f;
				level.solid.nav_nodes.add(n);
				grid[x][z] = n;
				if (x > 0)
					link(n, grid[x - 1][z]);
				if (z > 0)
					link(n, grid[x][z - 1]);
			}
		const Matrix3 identity({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		for (int i = 0; i < GUARDS; i++) {
			// The guards start on graph nodes: guard 10 gets 10 % 8 = 2 and 10 / 8 = 1, so it
			// stands at (20, 1, 10).
			Entity *e = entity_new(0, "", -1, {float(i % 8) * 10.0f, 1, float(i / 8) * 10.0f}, identity, 0, -1);
			e->uid = 1000 + i;
			e->ai.mode = AI_MODE_ATTACK;
			// The goal is the last corner of the grid. The guards start no further out than (70,
			// 1, 70), so none is there already.
			ai_path_to(e->handle, {90, 1, 90});
		}
		for (int i = 0; i < CLUTTER; i++) {
			// Rows of 32, which end at (93, 1, 90), inside the box room. The uids run from 5000 to
			// 5511, clear of the guards' 1000 to 1063.
			Clutter *c = clutter_create(0, "", -1, {float(i % 32) * 3.0f, 1, float(i / 32) * 6.0f}, identity, true);
			c->uid = 5000 + i;
			c->timer.set(10000);
		}
	}
	// The level member is destroyed after this body has run, so the objects are shut down and the
	// global pointer is cleared while the level still exists.
	~World()
	{
		sr_clear_uid_fixups();
		obj_system_shutdown();
		entity_shutdown();
		clutter_classes_clear();
		level_globals.solid = nullptr;
	}
	static void link(NavNode *a, NavNode *b)
	{
		a->links.add(b);
		b->links.add(a);
	}
	void save_entities() { entity_save_all(entities, &n_entities, hidden, &n_hidden); }
	void restore_entities()
	{
		// Fixups left from an earlier pass are dropped first. The new ones are resolved only after
		// all the records have been restored, when the entities they may refer to are back.
		sr_clear_uid_fixups();
		entity_restore_all(entities, n_entities, hidden, n_hidden);
		sr_resolve_uid_fixups();
	}
	void save_clutter() { n_clutter = clutter_save_all(clutter, CLUTTER_SAVE_MAX); }
	void restore_clutter() { clutter_restore_all(clutter, n_clutter); }
};

World &world()
{
	static std::unique_ptr<World> w = std::make_unique<World>();
	return *w;
}

void BM_EntitySaveAll64(benchmark::State &state)
{
	World &w = world();
	for (auto _ : state) {
		w.save_entities();
		benchmark::DoNotOptimize(w.entities[0][0]);
	}
	// Checked once after the loop, outside the timing: a smaller count would make the save look
	// faster than it is.
	if (w.n_entities != GUARDS)
		state.SkipWithError("not every guard was saved");
}
BENCHMARK(BM_EntitySaveAll64)->Unit(benchmark::kMicrosecond);

void BM_EntityRestoreAll64(benchmark::State &state)
{
	World &w = world();
	w.save_entities();
	for (auto _ : state)
		w.restore_entities();
}
BENCHMARK(BM_EntityRestoreAll64)->Unit(benchmark::kMicrosecond);

void BM_ClutterSaveAll512(benchmark::State &state)
{
	World &w = world();
	for (auto _ : state) {
		w.save_clutter();
		benchmark::DoNotOptimize(w.clutter[0][0]);
	}
	if (w.n_clutter != CLUTTER)
		state.SkipWithError("not every clutter was saved");
}
BENCHMARK(BM_ClutterSaveAll512)->Unit(benchmark::kMicrosecond);

void BM_ClutterRestoreAll512(benchmark::State &state)
{
	World &w = world();
	w.save_clutter();
	for (auto _ : state)
		w.restore_clutter();
}
BENCHMARK(BM_ClutterRestoreAll512)->Unit(benchmark::kMicrosecond);

void BM_EntityAndClutterSaveThenRestore(benchmark::State &state)
{
	World &w = world();
	for (auto _ : state) {
		// Each pass restores what it has just saved, so from the second pass on the saves work on
		// restored objects.
		w.save_entities();
		w.save_clutter();
		w.restore_entities();
		w.restore_clutter();
	}
}
BENCHMARK(BM_EntityAndClutterSaveThenRestore)->Unit(benchmark::kMicrosecond);

} // namespace
