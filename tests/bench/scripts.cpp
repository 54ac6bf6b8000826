// Level scripts per frame and at load: the event pass over 1,000 events (Delay
// events, 300 with a delayed activation pending, the others idle, each with
// three links), the trigger pass over 300 triggers (a third of them bound to
// an airlock room, a third attached to an object), and the resolution of
// those links from uids to handles (events: 3,000 links naming events and
// mover keyframes; triggers: 600 links plus their attached and key uids).
//
// The handle table holds 1,024 objects, so the 1,000 events and the 300
// triggers cannot live at once: each pass runs in its own world, and a frame
// of both is the sum of BM_EventPass and BM_TriggerPass.
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/math/timestamp.h"

namespace {

constexpr int EVENTS = 1000;
constexpr int PENDING = 300;
constexpr int TRIGGERS = 300;
constexpr int MOVERS = 20;

void fresh_world()
{
	obj_system_shutdown();
	obj_system_init();
	obj_delete_all_but_persistent();
	event_system_init();
	trigger_init();
	level_globals.solid = nullptr;
}

Mover *make_mover(int uid)
{
	MovingGroupDesc d;
	for (int i = 0; i < 2; i++) {
		auto *k = new MoverKeyframe;
		k->uid = uid + i;
		d.keyframes.push_back(k);
	}
	return mover_create(&d);
}

// Events 1000..1999 each linking the next two events and a mover keyframe,
// as a level file stores them (uids).
std::vector<Event *> make_events()
{
	for (int m = 0; m < MOVERS; m++)
		make_mover(5000 + m * 2);
	std::vector<Event *> events;
	for (int i = 0; i < EVENTS; i++) {
		Event *e = event_create_at({(float)i, 0, 0}, EVENT_DELAY);
		e->uid = 1000 + i;
		events.push_back(e);
	}
	return events;
}

void link_events_by_uid(const std::vector<Event *> &events)
{
	for (int i = 0; i < EVENTS; i++) {
		Array<int> &l = events[i]->links;
		l.clear();
		l.push(1000 + (i + 1) % EVENTS);
		l.push(1000 + (i + 2) % EVENTS);
		l.push(5001 + (i % MOVERS) * 2);
	}
}

void BM_EventPass(benchmark::State &state)
{
	fresh_world();
	std::vector<Event *> events = make_events();
	link_events_by_uid(events);
	event_resolve_links();
	// The pending ones wait far longer than the run.
	for (int i = 0; i < PENDING; i++) {
		events[i * 3]->delay = 10000.0f;
		event_trigger(events[i * 3], -1, -1, true);
	}
	for (auto _ : state) {
		timestamp_advance(16);
		event_process_all();
	}
	int pending = 0;
	for (Event *e : events)
		pending += e->delay_timer.valid();
	state.counters["pending"] = pending;
	fresh_world();
}
BENCHMARK(BM_EventPass)->Unit(benchmark::kMicrosecond);

std::vector<Trigger *> make_triggers()
{
	std::vector<Object *> anchors;
	for (int i = 0; i < 100; i++) {
		ObjCreateInfo info;
		info.pos = {(float)i, 0, 0};
		Object *o = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr);
		o->uid = 3000 + i;
	}
	std::vector<Trigger *> triggers;
	for (int i = 0; i < TRIGGERS; i++) {
		TriggerCreateInfo info;
		info.pos = {(float)i, 0, 0};
		info.resets = -1;
		info.room_uid = i % 3 == 0 ? 77 : -1;
		info.attached_uid = i % 3 == 1 ? 3000 + i % 100 : -1;
		info.key_uid = i % 3 == 2 ? 3000 + i % 100 : -1;
		Trigger *t = trigger_create(info);
		t->uid = 2000 + i;
		triggers.push_back(t);
	}
	return triggers;
}

void link_triggers_by_uid(const std::vector<Trigger *> &triggers)
{
	for (int i = 0; i < TRIGGERS; i++) {
		Trigger *t = triggers[i];
		t->links.clear();
		t->links.push(2000 + (i + 1) % TRIGGERS);
		t->links.push(3000 + i % 100);
		t->attached = i % 3 == 1 ? 3000 + i % 100 : -1;
		t->key = i % 3 == 2 ? 3000 + i % 100 : -1;
	}
}

void BM_TriggerPass(benchmark::State &state)
{
	fresh_world();
	std::vector<Trigger *> triggers = make_triggers();
	link_triggers_by_uid(triggers);
	trigger_resolve_links();
	for (auto _ : state) {
		timestamp_advance(16);
		trigger_process_all();
	}
	fresh_world();
}
BENCHMARK(BM_TriggerPass)->Unit(benchmark::kMicrosecond);

void BM_ResolveEventLinks(benchmark::State &state)
{
	fresh_world();
	std::vector<Event *> events = make_events();
	for (auto _ : state) {
		state.PauseTiming();
		link_events_by_uid(events);
		state.ResumeTiming();
		event_resolve_links();
	}
	fresh_world();
}
BENCHMARK(BM_ResolveEventLinks)->Unit(benchmark::kMicrosecond);

void BM_ResolveTriggerLinks(benchmark::State &state)
{
	fresh_world();
	std::vector<Trigger *> triggers = make_triggers();
	for (auto _ : state) {
		state.PauseTiming();
		link_triggers_by_uid(triggers);
		state.ResumeTiming();
		trigger_resolve_links();
	}
	fresh_world();
}
BENCHMARK(BM_ResolveTriggerLinks)->Unit(benchmark::kMicrosecond);

} // namespace
