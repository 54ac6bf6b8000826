// The AI: one frame of the machine for 32 idle guards scanning on their
// reaction ticks and 8 guards walking paths over the demo level's navigation
// graph; and one path request (goal classification, start link and search)
// across a generated graph of 1,000 nodes.
#include <benchmark/benchmark.h>

#include <memory>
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

// Entity classes (an armed guard), weapons and a fresh object system over a
// solid of one box room large enough for the demo level's plan (objects are
// only made inside a room) and its navigation nodes.
struct AiWorld {
	SolidBuilder level;
	GSolid &solid = level.solid;

	explicit AiWorld(const Vector3 &room_min = {-40, -2, -10}, const Vector3 &room_max = {140, 10, 90})
	{
		TableParser mm;
		parse_open_text(mm, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(mm);
		num_weapon_types = 1;
		weapon_info[0].name = "Pistol";
		weapon_info[0].clip_size = 12;
		weapon_info[0].ai_attack_range = 30.0f;
		entity_shutdown();
		TableParser tp;
		const std::string classes = entity_tbl::write(
			{entity_tbl::Class("guard")
				 .set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
				 .set("$Default Primary:", "\"Pistol\"")});
		parse_open_text(tp, classes.c_str());
		entity_read_classes(tp);
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		level.add_box_room(room_min, room_max);
		level.finish();
		for (int i = 0; i < solid.rooms.count; i++) {
			Room *r = static_cast<Room *>(solid.rooms.data[i]);
			room_rebuild_tree(r);
			r->visited = true;
		}
		level_globals.solid = &solid;
		ai_init();
		ai_level_reset();
		os_srand(5);
	}
	~AiWorld()
	{
		obj_system_shutdown();
		entity_shutdown();
		level_globals.solid = nullptr;
	}
	NavNode *node(const Vector3 &pos, float radius, float height)
	{
		auto *n = new NavNode;
		n->pos = n->target = pos;
		n->radius = n->radius_copy = radius;
		n->height = height;
		solid.nav_nodes.add(n);
		return n;
	}
	static void link(NavNode *a, NavNode *b)
	{
		a->links.add(b);
		b->links.add(a);
	}
	static Entity *guard(const Vector3 &pos, int friendliness)
	{
		Entity *e = entity_new(entity_class_by_name("guard"), "", -1, pos, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				       0, -1);
		if (e)
			obj_set_friendliness(e, friendliness);
		return e;
	}
};

// Walks the entity by its wish for one frame (no physics: the AI's own cost).
void step(Entity *e)
{
	e->pos += e->ai.wish_move * (4.5f / 60.0f);
	e->eye_pos = e->pos + Vector3{0, 0.6f, 0};
}

void BM_AiFrame32Idle8Walking(benchmark::State &state)
{
	AiWorld w;
	namespace dl = demo_level;
	std::vector<NavNode *> nodes;
	for (const dl::NavPlan &p : dl::nav_points)
		nodes.push_back(w.node({p.pos[0], p.pos[1], p.pos[2]}, 1.0f, 2.0f));
	for (size_t i = 0; i < nodes.size(); i++)
		for (int l : dl::nav_points[i].links)
			if (l > (int)i)
				AiWorld::link(nodes[i], nodes[(size_t)l]);
	std::vector<Entity *> idle, walking;
	// The player far down the hall, unseen behind every guard.
	Entity *player = AiWorld::guard({4, 0.55f, 2}, 2);
	for (int i = 0; i < 32; i++)
		idle.push_back(AiWorld::guard({-6.0f + 0.6f * float(i % 16), 0.55f, 30.0f + 3.0f * float(i / 16)}, 0));
	// Walkers go back and forth between the start room and the back room.
	const Vector3 ends[2] = {{4, 0.55f, 4}, {4, 0.55f, 57}};
	for (int i = 0; i < 8; i++)
		walking.push_back(AiWorld::guard(ends[i % 2], 0));
	for (Entity *e : idle)
		if (!e)
			state.SkipWithError("no guard");
	int frame = 0;
	for (auto _ : state) {
		timestamp_advance(17);
		game_time += 0.017f;
		for (Entity *e : walking) {
			if (e->ai.mode != AI_MODE_INVESTIGATE) {
				e->ai.path.goal = vec_dist(e->pos, ends[0]) < vec_dist(e->pos, ends[1]) ? ends[1] : ends[0];
				ai_set_mode(&e->ai, AI_MODE_INVESTIGATE);
				ai_set_submode(&e->ai, AI_SUB_REPATH);
				e->ai.repath_time.set(0);
			}
		}
		for (Entity *e : idle)
			ai_frame(&e->ai);
		for (Entity *e : walking) {
			ai_frame(&e->ai);
			step(e);
		}
		frame++;
	}
	int following = 0;
	for (Entity *e : walking)
		following += e->ai.path.count > 0;
	state.counters["walking with a path"] = following;
	state.counters["player seen"] = player && idle[0]->ai.target == player->handle;
	state.SetItemsProcessed(int64_t(state.iterations()) * 40);
}
BENCHMARK(BM_AiFrame32Idle8Walking)->Unit(benchmark::kMicrosecond);

// A grid of 40 x 25 nodes 3 apart, each linked to its four neighbours; a
// guard in one corner plans to the far corner (the search keeps the path's
// first four points).
void BM_AiPathSearch1000Nodes(benchmark::State &state)
{
	AiWorld w;
	constexpr int NX = 40, NZ = 25;
	std::vector<NavNode *> grid;
	for (int z = 0; z < NZ; z++)
		for (int x = 0; x < NX; x++)
			grid.push_back(w.node({3.0f * float(x), 1.0f, 3.0f * float(z)}, 1.5f, 2.0f));
	for (int z = 0; z < NZ; z++)
		for (int x = 0; x < NX; x++) {
			if (x + 1 < NX)
				AiWorld::link(grid[size_t(z * NX + x)], grid[size_t(z * NX + x + 1)]);
			if (z + 1 < NZ)
				AiWorld::link(grid[size_t(z * NX + x)], grid[size_t((z + 1) * NX + x)]);
		}
	Entity *g = AiWorld::guard({0, 0.55f, 0}, 0);
	g->ai.mode = AI_MODE_IDLE;
	const Vector3 far = {3.0f * (NX - 1), 1.0f, 3.0f * (NZ - 1)};
	int found = 0;
	for (auto _ : state) {
		ai_path_reset(&g->ai.path);
		g->ai.path.from_node = nullptr;
		found += ai_path_to(g->handle, far);
		benchmark::DoNotOptimize(g->ai.path.count);
	}
	state.counters["nodes"] = double(grid.size());
	state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_AiPathSearch1000Nodes)->Unit(benchmark::kMicrosecond);

} // namespace
