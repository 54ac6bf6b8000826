// Entity classes and creation: reading a full 75-class "entity.tbl" text,
// entity_new plus deletion for a walking humanoid class with weapons, and the
// entity physics step (integration only, no level sweep) of 64 walkers, and
// entity_frame + entity_move of 64 animated characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/timer.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/test_level.h"
#include "gamesrc/level/level.h"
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


// The entities' own two routines of a frame for 64 animated characters:
// entity_frame (the skeleton advanced by the frame time) and entity_move (the
// state machine choosing by motion, the cross-fade weights, the eye and the
// sounds), at 1/60 s, half of them wishing to run so that their states keep
// fading between "stand" and "run". The character is a two-bone mesh with a
// body sphere and an eye, written to a temporary folder with its three
// animations.
void BM_EntityFrameAndMove64Animated(benchmark::State &state)
{
	char dir_template[] = "/tmp/bench_entities_XXXXXX";
	const std::string dir = mkdtemp(dir_template);
	auto put = [&](const std::string &name, const std::string &bytes) {
		std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
	};
	k3m::K3mWriter mesh = k3m::character({-1, 0});
	mesh.prop_points = {{"body", 0, {0, 0, 0}, 0.5f}, {"eye", 0, {0, 0.6f, 0}, 0.05f}};
	put("walkman.k3c", mesh.bytes());
	entity_tbl::Class c("animated");
	c.set("$K3D Filename:", "\"walkman.kcm\"").set("$Flags:", "(\"walk\" \"humanoid\")");
	for (const char *s : {"stand", "walk", "run"}) {
		bca::BcaWriter anim;
		anim.tracks.resize(2);
		anim.tracks[1].translations = {{0, {1, 0, 0}, {}, {}}, {4800, {1, 0.2f, 0}, {}, {}}};
		put(std::string(s) + ".bca", anim.bytes());
		c.add("+State:", std::string("+State: \"") + s + "\" \"" + s + ".kaf\"");
	}
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".k3c .bca .tga", 0);
	bm_init(true);
	character_system_init(-1);
	{
		TableParser tp;
		parse_open_text(tp, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(tp);
	}
	entity_shutdown();
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({c}).c_str());
	entity_read_classes(tp);
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	// In seen rooms, so that every skeleton animates.
	std::unique_ptr<TestLevel> level = make_test_level({.rooms = 4, .cells = 8});
	level_globals.solid = level->solid();
	for (int i = 0; i < level->solid()->rooms.count; i++)
		static_cast<Room *>(level->solid()->rooms.data[i])->visited = true;
	std::vector<Entity *> list;
	for (int i = 0; i < 64; i++) {
		const Vector3 at = {(float(i % 4) + 0.2f + 0.6f * float(i / 4) / 16.0f) * level->spec.length, 1.0f,
				    0.5f * level->spec.width};
		Entity *e = entity_new(0, "", -1, at, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0, -1);
		if (e)
			list.push_back(e);
	}
	frame_time = 1.0f / 60.0f;
	long frame = 0;
	for (auto _ : state) {
		for (Entity *e : list)
			entity_frame(e);
		// Between the two: the wish the AI would have left, changing every half second.
		const bool run = (frame / 30) % 2 == 0;
		for (size_t i = 0; i < list.size(); i++)
			list[i]->ai.move_input = run && i % 2 == 0 ? Vector3{0, 0, 1} : Vector3{0, 0, 0};
		for (Entity *e : list)
			entity_move(e);
		frame++;
	}
	state.counters["entities"] = double(list.size());
	state.counters["in a room with a mesh"] =
		double(std::count_if(list.begin(), list.end(), [](Entity *e) { return e->mesh && e->room; }));
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
	obj_system_shutdown();
	entity_shutdown();
	kmesh_shutdown();
	level_globals.solid = nullptr;
	file_system_shutdown();
	std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EntityFrameAndMove64Animated)->Unit(benchmark::kMicrosecond);

} // namespace
