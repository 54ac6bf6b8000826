// The AI in a fight: one frame of the machine for 16 guards attacking the
// player over the demo level's navigation graph (sight checks, the fire
// decisions with their shots, evades and paths to close in).
#include <benchmark/benchmark.h>

#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/solid_builder.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

void BM_AiCombatFrame16Guards(benchmark::State &state)
{
	TableParser mm;
	parse_open_text(mm, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
	movemode_read_table(mm);
	num_weapon_types = 1;
	weapon_info[0].name = "Pistol";
	weapon_info[0].clip_size = 12;
	weapon_info[0].max_ammo = 120;
	weapon_info[0].ai_attack_range = 30.0f;
	weapon_info[0].range = 300.0f;
	weapon_info[0].velocity = 300.0f;
	weapon_info[0].fire_wait = 0.35f;
	entity_shutdown();
	TableParser tp;
	const std::string classes =
		entity_tbl::write({entity_tbl::Class("guard")
					   .set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
					   .set("$Default Primary:", "\"Pistol\"")
					   .set("$Blind Pursuit Time:", "1000")});
	parse_open_text(tp, classes.c_str());
	entity_read_classes(tp);
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	SolidBuilder level;
	level.add_box_room({-40, -2, -10}, {140, 10, 90});
	level.finish();
	for (int i = 0; i < level.solid.rooms.count; i++) {
		Room *r = static_cast<Room *>(level.solid.rooms.data[i]);
		room_rebuild_tree(r);
		r->visited = true;
	}
	level_globals.solid = &level.solid;
	ai_init();
	ai_level_reset();
	os_srand(5);
	std::vector<NavNode *> nodes;
	for (const dl::NavPlan &p : dl::nav_points) {
		auto *n = new NavNode;
		n->pos = n->target = {p.pos[0], p.pos[1], p.pos[2]};
		n->radius = n->radius_copy = 1.0f;
		n->height = 2.0f;
		level.solid.nav_nodes.add(n);
		nodes.push_back(n);
	}
	for (size_t i = 0; i < nodes.size(); i++)
		for (int l : dl::nav_points[i].links)
			if (l > (int)i) {
				nodes[i]->links.add(nodes[(size_t)l]);
				nodes[(size_t)l]->links.add(nodes[i]);
			}
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	// The player in the hall's middle; the guards around the hall and in the
	// passages, some beyond the pistol's range so that they close in.
	Entity *player = entity_new(entity_class_by_name("guard"), "", -1, {4, 0.55f, 32}, ahead, 0, -1);
	if (!player) {
		state.SkipWithError("no player");
		return;
	}
	player->eye_pos = player->pos + Vector3{0, 0.6f, 0};
	obj_set_friendliness(player, 2);
	std::vector<Entity *> guards;
	for (int i = 0; i < 16; i++) {
		const dl::NavPlan &at = dl::nav_points[(size_t)i % std::size(dl::nav_points)];
		Entity *g = entity_new(entity_class_by_name("guard"), "", -1,
				       {at.pos[0] + 0.3f * float(i / 11), 0.55f, at.pos[2]}, ahead, 0, -1);
		if (!g) {
			state.SkipWithError("no guard");
			return;
		}
		obj_set_friendliness(g, 0);
		ai_set_target(&g->ai, player->handle);
		ai_start_attack(&g->ai);
		guards.push_back(g);
	}
	long shots = 0, frames = 0;
	for (auto _ : state) {
		frames++;
		timestamp_advance(17);
		game_time += 0.017f;
		level_globals.level_time += 0.017f;
		for (Entity *g : guards) {
			ai_frame(&g->ai);
			// The guard's own move, without the physics: the AI's cost alone.
			g->pos += g->ai.wish_move * (4.5f / 60.0f);
			g->eye_pos = g->pos + Vector3{0, 0.6f, 0};
			// The turn the physics would make: the guard faces the player.
			Vector3 to = player->eye_pos - g->eye_pos;
			if (to.length_squared() > 0.0f) {
				g->eye_orient.set_from_forward_up(to.normalized(), Vector3{0, 1, 0});
				g->orient = g->eye_orient;
			}
		}
		// Shots in flight would be moved and spent by the object pass.
		state.PauseTiming();
		for (Weapon *w = weapon_first(); w;) {
			Weapon *next = weapon_next(w);
			shots++;
			obj_delete(w);
			w = next;
		}
		state.ResumeTiming();
	}
	int attacking = 0;
	for (Entity *g : guards)
		attacking += g->ai.mode == AI_MODE_ATTACK;
	state.counters["attacking"] = attacking;
	state.counters["shots_per_frame"] = frames > 0 ? double(shots) / double(frames) : 0.0;
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
	for (WeaponInfo &w : weapon_info)
		w = WeaponInfo{};
	num_weapon_types = 0;
}
BENCHMARK(BM_AiCombatFrame16Guards)->Unit(benchmark::kMicrosecond);

} // namespace
