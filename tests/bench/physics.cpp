// The object pass with 200 rigid bodies on a generated level of four box rooms
// (tests/support/test_level.h, 8 x 8 quads a wall): 50 debris pieces, which
// bounce, and 150 clutter objects, which stop at their contacts, each a sphere
// of radius 0.25 dropped from heights of 1 to 7 units over the rooms' floors.
// Every room counts as seen, so every body takes part.
// Frame: one obj_move_all at 1/60 s (the bodies are dropped again every 120
//   frames, outside the timing, so they never all sleep).
// Counters: body steps per second (physics_step_body calls, counted in a
//   traced run of the same frames, over the measured frame time) and the
//   steps per frame.
// BM_Frame200BodiesWithPairs: the same frame with every body colliding with
//   objects: each debris piece pairs with each clutter object (7500 pairs),
//   so the frame also runs the pair pass and the sphere-set contacts.
// BM_Frame64WalkingEntities: one frame's physics of 64 walking entities (below).
// BM_GroundProbe64Walkers: the ground probe alone of those walkers (below).
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/physics.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/test_level.h"

namespace {

TestLevel &level()
{
	static std::unique_ptr<TestLevel> lv = make_test_level({.rooms = 4, .cells = 8});
	return *lv;
}

std::vector<Object *> bodies;
long steps = 0;

void count_steps(const char *step, Object *)
{
	if (step[0] == 'p' && std::string_view(step) == "physics_step_body")
		steps++;
}

void drop_all()
{
	for (size_t i = 0; i < bodies.size(); i++) {
		Object *o = bodies[i];
		PhysicsInfo &p = o->physics;
		const int room = int(i) % level().spec.rooms;
		const Vector3 at = {(float(room) + 0.1f + 0.8f * float((i * 37) % 101) / 101.0f) * level().spec.length,
				    1.0f + float(i % 7), 0.5f + 0.9f * float((i * 53) % 97) / 97.0f * level().spec.width};
		p.pos = p.next_pos = at;
		o->pos = at;
		p.vel = {0, 0, 0};
		p.flags |= PF_AWAKE;
		p.elasticity = 0.5f;
	}
}

void start(bool pairs = false)
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	level_globals.solid = level().solid();
	GSolid *s = level().solid();
	for (int i = 0; i < s->rooms.count; i++)
		static_cast<Room *>(s->rooms.data[i])->visited = true;
	bodies.clear();
	for (int i = 0; i < 200; i++) {
		ObjCreateInfo info;
		info.radius = 0.25f;
		info.pos = level().centre(i % level().spec.rooms);
		info.physics_flags = PF_AWAKE | PF_GRAVITY | PF_COLLIDE_LEVEL | (pairs ? PF_COLLIDE_OBJECTS : 0u);
		Object *o = obj_create(i < 50 ? OBJ_TYPE_DEBRIS : OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr);
		if (o)
			bodies.push_back(o);
	}
	if (pairs)
		for (Object *o : bodies)
			obj_add_pairs(o);
	drop_all();
	frame_time = 1.0f / 60.0f;
}

void frames(benchmark::State &state, bool pairs)
{
	start(pairs);
	// The steps of one round of 120 frames, traced once.
	obj_set_trace(count_steps);
	steps = 0;
	for (int f = 0; f < 120; f++)
		obj_move_all();
	obj_set_trace(nullptr);
	const double steps_per_frame = double(steps) / 120.0;
	drop_all();
	int frame = 0;
	for (auto _ : state) {
		obj_move_all();
		if (++frame == 120) {
			state.PauseTiming();
			drop_all();
			frame = 0;
			state.ResumeTiming();
		}
	}
	state.counters["bodies"] = double(bodies.size());
	state.counters["pairs"] = double(obj_pairs_active_count());
	state.counters["steps per frame"] = steps_per_frame;
	state.counters["body steps/s"] =
		benchmark::Counter(steps_per_frame * double(state.iterations()), benchmark::Counter::kIsRate);
	obj_system_shutdown();
	level_globals.solid = nullptr;
}

void BM_Frame200Bodies(benchmark::State &state)
{
	frames(state, false);
}
BENCHMARK(BM_Frame200Bodies)->Unit(benchmark::kMillisecond);

void BM_Frame200BodiesWithPairs(benchmark::State &state)
{
	frames(state, true);
}
BENCHMARK(BM_Frame200BodiesWithPairs)->Unit(benchmark::kMillisecond);


// One frame's physics of 64 walking entities on the same level: every walker
// wishes to move forward and to the side while turning, so it crosses its room,
// meets walls and slides along them. Frame: the physics step of the object
// pass (prestep, the sub-steps with level sweeps, the moves and responses)
// and the ground probe after it, at 1/60 s; the entities' own moves before
// and after are not part of it.
std::vector<Entity *> walkers;

void start_walkers()
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	level_globals.solid = level().solid();
	GSolid *s = level().solid();
	for (int i = 0; i < s->rooms.count; i++)
		static_cast<Room *>(s->rooms.data[i])->visited = true;
	{
		TableParser tp;
		parse_open_text(tp, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(tp);
	}
	entity_shutdown();
	TableParser tp;
	parse_open_text(tp, entity_tbl::write({entity_tbl::Class("walker")}).c_str());
	entity_read_classes(tp);
	walkers.clear();
	for (int i = 0; i < 64; i++) {
		const int room = i % level().spec.rooms;
		const Vector3 at = {(float(room) + 0.2f + 0.6f * float(i % 8) / 8.0f) * level().spec.length, 1.0f,
				    (0.2f + 0.6f * float(i / 8) / 8.0f) * level().spec.width};
		const Matrix3 orient(0.0f, 0.0f, 0.7f * float(i));
		if (Entity *e = entity_new(0, "", -1, at, orient, 0, -1))
			walkers.push_back(e);
	}
	frame_time = 1.0f / 60.0f;
}

// One physics step of every walker: forward and turning, as an AI asks.
void step_walkers(ObjPhysicsList *list)
{
	list->count = 0;
	for (Entity *e : walkers) {
		physics_prestep(e);
		e->ai.move_input = {0.3f, 0, 1};
		e->ai.rot_input = {0, 0.5f, 0};
		e->physics.flags |= PF_IN_PHYSICS;
		list->add(e);
	}
	obj_physics_iterate(list, true);
}

void stop_walkers(ObjPhysicsList *list)
{
	delete list;
	obj_system_shutdown();
	entity_shutdown();
	level_globals.solid = nullptr;
}

void BM_Frame64WalkingEntities(benchmark::State &state)
{
	start_walkers();
	ObjPhysicsList *list = new ObjPhysicsList;
	long frames = 0;
	for (auto _ : state) {
		step_walkers(list);
		for (Entity *e : walkers)
			physics_find_ground(e);
		frames++;
	}
	int running = 0;
	for (Entity *e : walkers)
		running += entity_is_running(e) && e->pos.y < 0.6f;
	state.counters["walkers"] = double(walkers.size());
	state.counters["on the floor"] = double(running);
	state.counters["frames"] = double(frames);
	stop_walkers(list);
}
BENCHMARK(BM_Frame64WalkingEntities)->Unit(benchmark::kMicrosecond);

// The ground probe of the same 64 walkers, per pass over all of them: each
// has taken one physics step and stands on the floor, near walls for some;
// the probe sweeps its sphere down the frame's drop and keeps it there, so
// every pass probes the same poses.
void BM_GroundProbe64Walkers(benchmark::State &state)
{
	start_walkers();
	ObjPhysicsList *list = new ObjPhysicsList;
	step_walkers(list);
	for (auto _ : state)
		for (Entity *e : walkers)
			physics_find_ground(e);
	int grounded = 0;
	for (Entity *e : walkers)
		grounded += e->physics.contact.fraction < 1.0f;
	state.counters["walkers"] = double(walkers.size());
	state.counters["on ground"] = double(grounded);
	stop_walkers(list);
}
BENCHMARK(BM_GroundProbe64Walkers)->Unit(benchmark::kMicrosecond);

} // namespace
