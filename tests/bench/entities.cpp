// Entity classes and creation: reading a full 75-class "entity.tbl" text,
// entity_new plus deletion for a walking humanoid class with weapons, and the
// entity physics step (integration only, no level sweep) of 64 walkers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

// 75 classes, each with states, actions, triggers, spheres and skins.
std::string big_table()
{
	std::vector<entity_tbl::Class> classes;
	for (int i = 0; i < MAX_ENTITY_CLASSES; i++) {
		entity_tbl::Class c("class " + std::to_string(i));
		c.set("$K3D Filename:", "\"c.kcm\"").set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")");
		c.add("$Damage Type Factor:", "$Damage Type Factor: \"fire\" 0.5");
		c.add("$Min Relative Eye PHB:", "$Min Relative Eye PHB: <-60, 0, 0>");
		c.add("$Min Relative Eye PHB:", "$Max Relative Eye PHB: <60, 0, 0>");
		for (int s = 0; s < 12; s++) {
			c.add("+State:", "+State: \"state" + std::to_string(s) + "\" \"anim" + std::to_string(s) + ".kaf\"");
			c.add("+State:", "+Footstep Trigger: 0.1 0.5");
		}
		for (int a = 0; a < 20; a++)
			c.add("+Action:", "+Action: \"act" + std::to_string(a) + "\" \"act.kaf\" \"\"");
		for (int s = 0; s < 4; s++)
			c.add("$Collision Sphere:", "$Collision Sphere: \"p" + std::to_string(s) + "\" 1 2 +radius: 0.3");
		c.set("$Num Skins:", "2");
		c.add("$Num Skins:", "$Skin: \"a\" (\"a1.tga\" \"a2.tga\")");
		c.add("$Num Skins:", "$Skin: \"b\" (\"b1.tga\" \"b2.tga\")");
		classes.push_back(c);
	}
	return entity_tbl::write(classes);
}

void BM_ReadEntityTable75Classes(benchmark::State &state)
{
	const std::string text = big_table();
	for (auto _ : state) {
		entity_shutdown();
		TableParser tp;
		parse_open_text(tp, text.c_str());
		entity_read_classes(tp);
		benchmark::DoNotOptimize(num_entity_classes);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
	entity_shutdown();
}
BENCHMARK(BM_ReadEntityTable75Classes)->Unit(benchmark::kMillisecond);

// One entity_new and one obj_delete per iteration (no mesh: the mesh library
// has no instances yet).
void BM_EntityNewHumanoid(benchmark::State &state)
{
	num_weapon_types = 2;
	weapon_info[0].name = "Pistol";
	weapon_info[0].clip_size = 12;
	weapon_info[1].name = "Rifle";
	weapon_info[1].clip_size = 30;
	entity_tbl::Class c("soldier");
	c.set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
		.set("$Default Primary:", "\"Rifle\"")
		.set("$Default Secondary:", "\"Pistol\"");
	const std::string text = entity_tbl::write({c});
	entity_shutdown();
	TableParser tp;
	parse_open_text(tp, text.c_str());
	entity_read_classes(tp);
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	const Matrix3 orient({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	for (auto _ : state) {
		Entity *e = entity_new(0, "", -1, {0, 0, 0}, orient, 0, -1);
		benchmark::DoNotOptimize(e);
		obj_delete(e);
	}
	state.SetItemsProcessed(state.iterations());
	obj_system_shutdown();
	entity_shutdown();
}
BENCHMARK(BM_EntityNewHumanoid);

// One frame's integration of 64 walking entities with wishes to move and turn.
void BM_EntityStep64Walkers(benchmark::State &state)
{
	{
		TableParser tp;
		parse_open_text(tp, "#movement modes\n$name: \"run\"\n$move x ref: \"body\"\n$move y ref: \"none\"\n"
				    "$move z ref: \"body\"\n$rot x ref: \"eye-obj\"\n$rot y ref: \"body-world\"\n"
				    "$rot z ref: \"none\"\n#end\n");
		movemode_read_table(tp);
	}
	entity_shutdown();
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({entity_tbl::Class("walker")}).c_str());
	entity_read_classes(tp);
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	std::vector<Entity *> walkers;
	for (int i = 0; i < 64; i++) {
		const Matrix3 orient(0.0f, 0.0f, 0.1f * float(i));
		Entity *e = entity_new(0, "", -1, {float(i), 0, 0}, orient, 0, -1);
		e->ai.move_input = {0.3f, 0, 1};
		e->ai.rot_input = {0, 0.5f, 0};
		walkers.push_back(e);
	}
	for (auto _ : state) {
		for (Entity *e : walkers) {
			e->physics.time_left = 1.0f / 60.0f;
			e->physics.flags &= ~PF_INTEGRATED;
			physics_step_entity(e);
			e->physics.pos = e->physics.next_pos;
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * 64);
	obj_system_shutdown();
	entity_shutdown();
}
BENCHMARK(BM_EntityStep64Walkers)->Unit(benchmark::kMicrosecond);

} // namespace
