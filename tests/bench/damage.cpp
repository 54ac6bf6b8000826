// Damage: one explosion with 64 guards in its blast box on the generated test
// level, each with its line-of-sight ray through the level, its share of the
// blast and the entity damage (armour, pain, the AI's reaction).
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

void BM_ExplosionWith64EntitiesInTheBlast(benchmark::State &state)
{
	TestLevelSpec spec;
	spec.rooms = 3;
	spec.liquid = false;
	auto level = make_test_level(spec);
	level_globals.solid = level->solid();
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	entity_shutdown();
	TableParser tp;
	const std::string text =
		entity_tbl::write({entity_tbl::Class("guard").set("$Flags:", "(\"walk\" \"humanoid\")")});
	parse_open_text(tp, text.c_str());
	entity_read_classes(tp);

	// An 8 x 8 grid around the blast in the middle room, some behind the wall
	// of the next room so that their rays hit it.
	const Matrix3 m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	std::vector<Entity *> guards;
	for (int i = 0; i < 8; i++)
		for (int k = 0; k < 8; k++) {
			const Vector3 pos = {26.0f + float(i) * 1.0f, 1.0f, 2.5f + float(k) * 1.0f};
			guards.push_back(entity_new(0, "", -1, pos, m, 0, -1));
		}
	const Vector3 centre = {29.0f, 1.5f, 6.0f};
	const float radius = 6.0f;
	for (auto _ : state) {
		for (Entity *g : guards)
			g->life = 1000.0f;
		obj_apply_radius_damage(&centre, 10.0f, radius, -1, DAMAGE_TYPE_EXPLOSIVE);
	}
	state.SetItemsProcessed(state.iterations() * int64_t(guards.size()));
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
}
BENCHMARK(BM_ExplosionWith64EntitiesInTheBlast)->Unit(benchmark::kMicrosecond);

} // namespace
