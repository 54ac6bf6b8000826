// Bots: eight AI guards of a multiplayer server deciding over the demo
// level's navigation graph with its item waypoint lists, against a player
// standing in the hall: weapon choice by row, item seeking, spots, the target
// tick while moving, jumps. Each run walks 600 frames of 17 ms; the time
// reported is the slowest single frame of the eight bots' decisions (a
// frame's cost is what a server's frame rate feels, not the mean); the
// counters add the slowest frame in processor time and the mean frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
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

void BM_EightBotsWorstFrameOf600(benchmark::State &state)
{
	TableParser mm;
	parse_open_text(mm, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
	movemode_read_table(mm);
	// Sixteen weapon types (every row's), each of its own ammunition; the
	// shots fired are deleted after each frame, outside the timing.
	num_weapon_types = 16;
	for (int i = 0; i < 16; i++) {
		weapon_info[i].name = "w";
		weapon_info[i].clip_size = 10;
		weapon_info[i].max_ammo = 100;
		weapon_info[i].ammo_type = i;
		weapon_info[i].ai_attack_range = 30.0f;
		weapon_info[i].range = 300.0f;
		weapon_info[i].velocity = 300.0f;
		weapon_info[i].fire_wait = 0.35f;
	}
	entity_shutdown();
	TableParser tp;
	const std::string classes =
		entity_tbl::write({entity_tbl::Class("guard")
					   .set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
					   .set("$Default Primary:", "\"w\"")});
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
	multi_state = MultiState{};
	multi_state.active = multi_state.server = true;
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
	waypoint_list_reset();
	for (const dl::ItemListPlan &l : dl::ITEM_LISTS)
		waypoint_list_add(l.name, l.points, l.count);
	const Matrix3 ahead({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	Entity *player = entity_new(entity_class_by_name("guard"), "", -1, {4, 0.55f, 32}, ahead, 0, -1);
	if (!player) {
		state.SkipWithError("no player");
		return;
	}
	player->eye_pos = player->pos + Vector3{0, 0.6f, 0};
	player->flags |= OF_PLAYER;
	obj_set_friendliness(player, 2);
	std::vector<Entity *> bots;
	for (int i = 0; i < 8; i++) {
		const dl::NavPlan &at = dl::nav_points[(size_t)i % std::size(dl::nav_points)];
		Entity *b = entity_new(entity_class_by_name("guard"), "", -1, {at.pos[0], 0.55f, at.pos[2]}, ahead, 0, -1);
		if (!b) {
			state.SkipWithError("no bot");
			return;
		}
		obj_set_friendliness(b, 0);
		b->ai.bot_row = i * 2;
		// Each has a few of its row's weapons, some short of rounds.
		for (int w : {5, 7, 14}) {
			b->ai.has_weapon[w] = 1;
			b->ai.clip[w] = (i + w) % 4;
		}
		b->ai.weapon = b->current_weapon = 3;
		bots.push_back(b);
	}
	os_srand(5);
	double worst_us = 0.0, total_us = 0.0, worst_cpu_us = 0.0;
	long frames = 0;
	int seeking = 0, to_spot = 0;
	for (auto _ : state) {
		double worst = 0.0;
		for (int f = 0; f < 600; f++) {
			timestamp_advance(17);
			game_time += 0.017f;
			level_globals.level_time += 0.017f;
			// The processor-time reads (system calls, dear on a virtual
			// machine) lie outside the timed span: it holds the decisions only.
			const std::clock_t c0 = std::clock();
			const auto t0 = std::chrono::steady_clock::now();
			for (Entity *b : bots)
				ai_frame(&b->ai);
			const double us =
				std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
			// The processor time of the frame: what a loaded machine's
			// preemption does not add.
			worst_cpu_us = std::max(worst_cpu_us, double(std::clock() - c0) * 1e6 / double(CLOCKS_PER_SEC));
			worst = std::max(worst, us);
			total_us += us;
			// The move the physics would make, and no shot flies on.
			for (Entity *b : bots) {
				b->pos += b->ai.wish_move * (4.5f / 60.0f);
				b->eye_pos = b->pos + Vector3{0, 0.6f, 0};
				seeking += (b->ai.flags & AIF_BOT_BUSY) != 0;
				to_spot += (b->ai.flags & AIF_BOT_TO_SPOT) != 0;
			}
			for (Weapon *w = weapon_first(); w;) {
				Weapon *next = weapon_next(w);
				obj_delete(w);
				w = next;
			}
			frames++;
		}
		state.SetIterationTime(worst / 1e6);
		worst_us = std::max(worst_us, worst);
	}
	state.counters["worst_frame_us"] = worst_us;
	state.counters["worst_frame_cpu_us"] = worst_cpu_us;
	state.counters["mean_frame_us"] = frames > 0 ? total_us / double(frames) : 0.0;
	state.counters["bot_frames_seeking_items"] = frames > 0 ? double(seeking) / double(frames * 8) : 0.0;
	state.counters["bot_frames_to_a_spot"] = frames > 0 ? double(to_spot) / double(frames * 8) : 0.0;
	multi_state = MultiState{};
	waypoint_list_reset();
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
	for (WeaponInfo &w : weapon_info)
		w = WeaponInfo{};
	num_weapon_types = 0;
}
BENCHMARK(BM_EightBotsWorstFrameOf600)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
