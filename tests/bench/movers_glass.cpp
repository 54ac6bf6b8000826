// The two per-frame costs of moving level pieces, at 1/60 s:
// Shards384: glass_update_shards with all 384 shards of the pool falling and
//   spinning through a tall box room (20 x 200 x 20, its faces in a tree);
//   every 240 frames, untimed, the shards are put back near the top with fresh
//   velocities so that every timed frame moves all of them.
// Movers20x4: the movers' part of the object pass for 20 movers of 4 brushes
//   each, all travelling (loop type 3, back and forth over 4 m in 2 s): every
//   mover's move, carrying the brushes along, and every mover's post-move.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/room.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "tests/support/solid_builder.h"

namespace {

std::unique_ptr<SolidBuilder> level;
Room *tall = nullptr;

void make_level()
{
	if (level)
		return;
	obj_system_init();
	level = std::make_unique<SolidBuilder>();
	tall = level->add_box_room({0, 0, 0}, {20, 200, 20});
	// Two 4 x 4 panes: 450 shards asked of a pool of 384.
	for (float z : {6.0f, 14.0f}) {
		Room *pane = level->add_room(true);
		pane->life = 10.0f;
		pane->unbreakable = false;
		const uint32_t flags = 0x100 | FACE_DETAIL | FACE_SEE_THROUGH;
		level->add_quad(pane, 2, z, 8, 12, 190, 194, {10, 192, z - 1}, 0, -1, 0.25f, flags);
		level->add_quad(pane, 2, z, 8, 12, 190, 194, {10, 192, z + 1}, 0, -1, 0.25f, flags);
		level->add_detail(tall, pane);
	}
	level->finish();
	for (int i = 0; i < level->solid.rooms.count; i++)
		room_rebuild_tree(static_cast<Room *>(level->solid.rooms.data[i]));
	level_globals.solid = &level->solid;
	frame_time = 1.0f / 60.0f;
	physics_set_gravity(9.8f);
}

// Every shard high in the room, moving, with bounces to spare.
void relaunch()
{
	GlassShard *head = glass_room_ring(tall);
	for (GlassShard *s = head; s; s = s->next == head ? nullptr : s->next) {
		s->pos = {math_rand_range(2, 18), math_rand_range(170, 195), math_rand_range(2, 18)};
		s->vel = {math_rand_range(-2, 2), math_rand_range(-1, 1), math_rand_range(-2, 2)};
		s->bounces_left = 5;
		s->hang_timer.invalidate();
	}
}

void Shards384(benchmark::State &state)
{
	make_level();
	// Once: the benchmark runs this function more than once, and a pane
	// breaks only once.
	static bool shattered = false;
	if (!shattered) {
		os_srand(5);
		glass_init();
		for (GFace *f = level->solid.faces.head; f; f = f->solid_next)
			if (f->room && f->room->detail)
				glass_shatter_face(f, (f->box_min + f->box_max) * 0.5f, false);
		glass_remove_broken_rooms();
		shattered = true;
	}
	relaunch();
	int frame = 0;
	for (auto _ : state) {
		if (++frame % 240 == 0) {
			state.PauseTiming();
			relaunch();
			state.ResumeTiming();
		}
		timestamp_advance(16);
		glass_update_shards();
	}
	state.counters["shards"] = glass_live_shards();
}
BENCHMARK(Shards384)->Unit(benchmark::kMicrosecond);

void Movers20x4(benchmark::State &state)
{
	make_level();
	static std::vector<std::unique_ptr<SolidBuilder>> solids;
	static std::vector<Mover *> movers;
	if (movers.empty()) {
		mover_init();
		int uid = 1000;
		for (int m = 0; m < 20; m++) {
			const Vector3 at = {1.0f + (float)(m % 5) * 4.0f, 10.0f, 2.0f + (float)(m / 5) * 4.0f};
			MovingGroupDesc d;
			for (int k = 0; k < 2; k++) {
				MoverKeyframe *f = new MoverKeyframe;
				f->uid = uid++;
				f->pos = at + Vector3{0, 4.0f * (float)k, 0};
				f->orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
				f->travel_time_1 = f->travel_time_2 = 2.0f;
				d.keyframes.push_back(f);
			}
			for (int b = 0; b < 4; b++) {
				solids.push_back(std::make_unique<SolidBuilder>());
				solids.back()->add_lump(nullptr, {-0.4f, 0, -0.4f}, {0.4f, 0.2f, 0.4f}, 0);
				const int brush_uid = uid++;
				mover_brush_create(brush_uid, &solids.back()->solid,
						   at + Vector3{0, 0.5f * (float)b, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
				d.brush_uids.push_back(brush_uid);
			}
			d.movement_type = 3;
			movers.push_back(mover_create(&d));
		}
		mover_level_start();
		for (Mover *m : movers)
			mover_activate(m->handle, -1, -1);
	}
	for (auto _ : state) {
		timestamp_advance(16);
		for (Mover *m : movers)
			mover_move(m);
		mover_move_members(0);
		for (Mover *m : movers)
			mover_post_move(m);
	}
	state.counters["brushes"] = 80;
}
BENCHMARK(Movers20x4)->Unit(benchmark::kMicrosecond);

} // namespace
