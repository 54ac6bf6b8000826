// Events: the events section by version, damaged sections, delays and the
// last pending activation, relays and what on and off do to each kind of
// link, goals, the deleted-event record and link resolution.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/script/script_fixture.h"

namespace {

// Covers how events get from level data into the game and how a signal then passes through them.
// Section tests build records with LevelWriter, read them with level_read_events and look the
// results up by uid. Signal tests make events directly, trigger them and step time with frame in
// milliseconds, telling activations apart by their source and activator numbers. The event list,
// the goals and the record of deleted events are shared by all events, so tests that read several
// sections run TearDown and SetUp between cases to start empty.
class EventTest : public ScriptTest {};

// Gives the versioned fields values other than their defaults, so a field the reader skips for an
// old version shows up as 0 or false.
LevelWriter::Event goto_record()
{
	LevelWriter::Event e;
	e.uid = 10;
	e.class_name = "Goto";
	e.script_name = "walker";
	e.pos[0] = 3;
	e.delay = 0.5f;
	e.bool1 = true;
	e.bool2 = true;
	e.int1 = 1;
	e.int2 = 1;
	e.links = {7, 8};
	return e;
}

TEST_F(EventTest, SectionReadsEachFieldFromItsVersion)
{
	// Each limit is tested on both sides: the delay is read from version 53, int2 from 58 and
	// bool2 from 100. The rows just below, 52, 57 and 99, must leave the default.
	struct Case {
		uint32_t version;
		float delay;
		bool restore_move_mode; // bool2
		bool option2;           // int2 == 1
	} cases[] = {
		{200, 0.5f, true, true}, {100, 0.5f, true, true}, {99, 0.5f, false, true},
		{58, 0.5f, false, true}, {57, 0.5f, false, false}, {53, 0.5f, false, false},
		{52, 0.0f, false, false}, {45, 0.0f, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		LevelWriter w;
		w.version = c.version;
		LevelWriter::Event after;
		after.uid = 11;
		after.script_name = "after";
		w.events({goto_record(), after});
		ASSERT_TRUE(read_last(w, level_read_events));
		ASSERT_EQ(event_list().count, 2);
		auto *g = static_cast<EventGoto *>(event_find_by_uid(10));
		ASSERT_NE(g, nullptr);
		EXPECT_EQ(g->event_type, EVENT_GOTO);
		EXPECT_STREQ(g->name.c_str(), "walker");
		EXPECT_EQ(g->pos.x, 3.0f);
		EXPECT_EQ(g->delay, c.delay);
		EXPECT_EQ(g->restore_move_mode, c.restore_move_mode);
		EXPECT_EQ(g->option2, c.option2);
		EXPECT_EQ(g->option1, 1);
		ASSERT_EQ(g->links.count, 2);
		// Reading keeps the links as the uids found in the record. Turning them into handles is a
		// separate step, event_resolve_links.
		EXPECT_EQ(g->links.data[0], 7);
		EXPECT_EQ(g->links.data[1], 8);
		// The record after it starts where this one ends.
		Event *a = event_find_by_uid(11);
		ASSERT_NE(a, nullptr);
		EXPECT_STREQ(a->name.c_str(), "after");
		// Empties the event list by hand, since the next case reads records with the same uids 10
		// and 11 and expects a count of 2.
		TearDown();
		SetUp();
	}
}

TEST_F(EventTest, OrientationOnlyForTheTypesThatStoreIt)
{
	struct Case {
		const char *type;
		uint32_t version;
		bool stored;
	} cases[] = {
		{"Teleport", 145, true},   {"Teleport", 144, false}, {"Teleport_Player", 200, true},
		{"Play_Kclip", 145, true}, {"Alarm", 152, true},     {"Alarm", 151, false},
		{"Delay", 200, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.version));
		LevelWriter w;
		w.version = c.version;
		LevelWriter::Event e, next;
		e.class_name = c.type;
		e.uid = 1;
		// A quarter turn with forward along x. If it is read, fvec.x is 1 and fvec.z is 0; an
		// event left at the identity has them the other way round.
		const float r[3] = {0, 0, -1}, u[3] = {0, 1, 0}, f[3] = {1, 0, 0};
		std::copy(r, r + 3, e.right);
		std::copy(u, u + 3, e.up);
		std::copy(f, f + 3, e.forward);
		next.uid = 2;
		w.events({e, next});
		ASSERT_TRUE(read_last(w, level_read_events));
		Event *got = event_find_by_uid(1);
		ASSERT_NE(got, nullptr);
		// Types that read none keep the identity.
		EXPECT_EQ(got->orient.fvec.x, c.stored ? 1.0f : 0.0f);
		EXPECT_EQ(got->orient.fvec.z, c.stored ? 0.0f : 1.0f);
		// The second record can only be found if the reader took exactly the bytes of the first,
		// with or without the orientation.
		EXPECT_NE(event_find_by_uid(2), nullptr);
		TearDown();
		SetUp();
	}
}

TEST_F(EventTest, PlayAnimationWithAFileBecomesCustomAndRefusedRecordsAreSkipped)
{
	LevelWriter w;
	LevelWriter::Event anim, unknown, custom, named, last;
	anim.uid = 1;
	anim.class_name = "Play_Animation";
	// The name matches no animation, but the file name in str2 saves the record: it becomes a
	// custom animation, looped because of bool2. The record named below has no file either and is
	// refused.
	anim.str1 = "no such animation";
	anim.str2 = "wave.bca";
	anim.bool2 = true;
	unknown.uid = 2;
	unknown.class_name = "Dance";
	custom.uid = 3;
	custom.class_name = "play_custom_animation";
	custom.str2 = "ignored.bca";
	named.uid = 4;
	named.class_name = "Play_Animation";
	named.str1 = "not a state or action";
	last.uid = 5;
	w.events({anim, unknown, custom, named, last});
	ASSERT_TRUE(read_last(w, level_read_events));
	auto *a = static_cast<EventPlayCustomAnimation *>(event_find_by_uid(1));
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->event_type, EVENT_PLAY_CUSTOM_ANIMATION);
	EXPECT_STREQ(a->anim_file.c_str(), "wave.bca");
	EXPECT_EQ(a->loop, 1);
	EXPECT_EQ(a->anim, -1);
	EXPECT_EQ(event_find_by_uid(2), nullptr);
	auto *c = static_cast<EventPlayCustomAnimation *>(event_find_by_uid(3));
	ASSERT_NE(c, nullptr);
	EXPECT_STREQ(c->anim_file.c_str(), "");
	EXPECT_EQ(event_find_by_uid(4), nullptr);
	EXPECT_NE(event_find_by_uid(5), nullptr);
	// Five records less the unknown class and the unnamed animation. Refusing one does not stop
	// the reader, as the last record is still found.
	EXPECT_EQ(event_list().count, 3);
	// A refused record is not a deleted event of the level.
	EXPECT_EQ(event_deleted_count(), 0);

	LevelWriter empty;
	empty.events({});
	TearDown();
	SetUp();
	EXPECT_TRUE(read_last(empty, level_read_events));
	EXPECT_EQ(event_list().count, 0);
}

TEST_F(EventTest, DamagedSectionsFailAndLongDelaysAreClamped)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case {
		const char *what;
		// A function for each case, so the payload is built only when its turn comes, inside the
		// trace that names it.
		std::function<std::string()> payload;
		bool ok;
	} cases[] = {
		{"a delay that is not a number",
		 [&] {
			 LevelWriter w;
			 LevelWriter::Event e;
			 e.delay = nan;
			 return w.events({e}).chunks.back().payload;
		 },
		 false},
		{"a count beyond the payload", [] { return LevelBytes().i32(1000).b; }, false},
		{"a negative count", [] { return LevelBytes().i32(-5).b; }, true},
		{"a link count beyond the payload",
		 [] {
			 LevelWriter w;
			 LevelWriter::Event e;
			 std::string p = w.events({e}).chunks.back().payload;
			 // The link count is the record's last int before the colour.
			 p.replace(p.size() - 8, 4, LevelBytes().i32(0x10000000).b);
			 return p;
		 },
		 false},
		{"a cut record",
		 [] {
			 LevelWriter w;
			 LevelWriter::Event e;
			 std::string p = w.events({e}).chunks.back().payload;
			 // Six bytes off the end take the colour's four and half of the link count before it.
			 return p.substr(0, p.size() - 6);
		 },
		 false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string p = c.payload();
		DataStream s;
		// The stream is given a pointer into p, so p is a named variable declared before it and
		// outlives it.
		s.open_memory(p.data(), (int)p.size(), "events");
		// A bare payload carries no version of its own, and the reader needs one to know which
		// fields to expect.
		s.set_version(200);
		// Damage may be reported by the return value or by the stream's error, so a good section
		// has to pass both.
		EXPECT_EQ(level_read_events(&s) && s.error() == 0, c.ok);
	}

	LevelWriter w;
	LevelWriter::Event e;
	e.uid = 3;
	// In milliseconds this is far beyond the range of an int. The delay is held at TIMESTAMP_HALF,
	// both when computed and in the running timer.
	e.delay = 1e30f;
	w.events({e});
	ASSERT_TRUE(read_last(w, level_read_events));
	Event *got = event_find_by_uid(3);
	ASSERT_NE(got, nullptr);
	EXPECT_EQ(event_delay_ms(got), TIMESTAMP_HALF);
	event_trigger(got, -1, -1, true);
	EXPECT_EQ(got->delay_timer.time_left(), TIMESTAMP_HALF);
}

// A Delay of 2 s turned on, then off 1 s later, acts once: off, 2 s after the
// second activation. The chain ends in a Delay of 0 s whose source and
// activator show which activation arrived and when.
TEST_F(EventTest, OnlyTheLastPendingActivationTakesEffect)
{
	Event *first = make_event(EVENT_DELAY, 2.0f);
	Event *second = make_event(EVENT_DELAY, 0.0f);
	first->links.push(second->handle);
	event_trigger(first, 11, 21, true);
	frame(1000);
	event_trigger(first, 12, 22, false);
	// Now at 2999 ms. The first activation would have been due at 2000, so silence here shows it
	// was replaced; the second is due at 3000, one frame of 1 ms later.
	frame(1999);
	EXPECT_EQ(second->activator, -1);
	frame(1);
	EXPECT_EQ(second->activator, 22);
	EXPECT_EQ(second->source, 12);
	EXPECT_FALSE(first->delay_timer.valid());
	// Nothing more arrives.
	second->activator = -1;
	frame(5000);
	EXPECT_EQ(second->activator, -1);
}

TEST_F(EventTest, ADisabledEventKeepsSourceAndActivatorAndIgnoresTheActivation)
{
	Event *e = make_event(EVENT_DELAY, 1.0f);
	Event *next = make_event(EVENT_DELAY);
	e->links.push(next->handle);
	e->event_flags |= EVENT_FLAG_DISABLED;
	// Source and activator are stored before the disabled flag is looked at. The event stops
	// there, so no timer starts and nothing reaches the link.
	event_trigger(e, 5, 6, true);
	EXPECT_EQ(e->source, 5);
	EXPECT_EQ(e->activator, 6);
	EXPECT_FALSE(e->delay_timer.valid());
	frame(2000);
	EXPECT_EQ(next->activator, -1);
}

TEST_F(EventTest, DelayRoundsToTheMillisecondAndFireWeaponNoAnimIsShorter)
{
	// The delay is rounded to the nearest millisecond: 1.5 ms becomes 2 and 1.4 ms becomes 1.
	// Fire_Weapon_No_Anim comes out 17 ms short, 983 for one second, while other types keep the
	// full 1000.
	struct Case {
		int type;
		float delay;
		int ms;
	} cases[] = {
		{EVENT_FIRE_WEAPON_NO_ANIM, 1.0f, 983},
		{EVENT_DELAY, 1.0f, 1000},
		{EVENT_PLAY_SOUND, 1.0f, 1000},
		{EVENT_DELAY, 0.0015f, 2},
		{EVENT_DELAY, 0.0014f, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.delay));
		Event *e = make_event(c.type, c.delay);
		event_trigger(e, -1, -1, true);
		EXPECT_EQ(e->delay_timer.time_left(), c.ms);
		// The timer holds only the time; whether on or off is to be delivered when it ends is
		// remembered here.
		EXPECT_EQ(e->pending_on, 1);
		obj_delete(e);
	}
}

TEST_F(EventTest, OnAndOffByKindOfLink)
{
	Event *target = make_event(EVENT_DELAY);
	Trigger *t = make_trigger(TriggerCreateInfo());
	Mover *m = make_mover(500);

	// on: the event is switched, the trigger enabled, the mover started.
	trigger_disable(t);
	event_activate_object(target->handle, 1, 2);
	EXPECT_EQ(target->activator, 2);
	event_activate_object(t->handle, 1, 2);
	EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
	event_activate_object(m->handle, 1, 2);
	EXPECT_FALSE(mover_is_idle(m));

	// off: the trigger disabled; the mover stopped only when movers are not kept.
	event_deactivate_object(target->handle, 3, 4, true);
	EXPECT_EQ(target->activator, 4);
	event_deactivate_object(t->handle, 3, 4, true);
	EXPECT_TRUE(t->trigger_flags & TF_DISABLED);
	event_deactivate_object(m->handle, 3, 4, true);
	EXPECT_FALSE(mover_is_idle(m));
	event_deactivate_object(m->handle, 3, 4, false);
	EXPECT_TRUE(mover_is_idle(m));
	// A uid of nothing is left alone.
	event_activate_object(123456, 1, 2);
	event_deactivate_object(123456, 1, 2, false);

	// A relayed off never stops a mover.
	Event *relay = make_event(EVENT_DELAY);
	relay->links.push(m->handle);
	relay->links.push(t->handle);
	// The mover was stopped just above, so finding it busy shows that the relay started it. The
	// off that follows reaches the trigger but leaves the mover running.
	event_trigger(relay, -1, -1, true);
	EXPECT_FALSE(mover_is_idle(m));
	EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
	event_trigger(relay, -1, -1, false);
	EXPECT_FALSE(mover_is_idle(m));
	EXPECT_TRUE(t->trigger_flags & TF_DISABLED);
}

TEST_F(EventTest, TypesThatDoNotPassTheRawSignalOn)
{
	const int silent[] = {EVENT_REMOVE_OBJECT, EVENT_INVERT,	  EVENT_SWITCH,	       EVENT_GOAL_CHECK,
			      EVENT_MODIFY_ROTATING_MOVER, EVENT_ENABLE_NAVPOINT, EVENT_REVERSE_MOVER};
	int relaying = 0;
	for (int type = 0; type < EVENT_NUM_TYPES; type++) {
		const bool relays = std::find(std::begin(silent), std::end(silent), type) == std::end(silent);
		EXPECT_EQ(event_type_relays(type), relays) << type;
		relaying += relays;
		Event *e = make_event(type);
		Trigger *t = make_trigger(TriggerCreateInfo());
		// Disabled first, because Invert and Switch do act on their links but answer this on with
		// an off. Only a signal passed on unchanged can enable the trigger.
		trigger_disable(t);
		e->links.push(t->handle);
		event_trigger(e, -1, -1, true);
		EXPECT_EQ(!(t->trigger_flags & TF_DISABLED), relays) << type;
		obj_delete(e);
		obj_delete(t);
	}
	// With the seven silent types this accounts for 90. A new event type that relays has to raise
	// the number, and one that does not belongs in the list above.
	EXPECT_EQ(relaying, 83);
}

TEST_F(EventTest, GoalsAreUniqueByNameAndTheSixtyFifthIsIgnored)
{
	for (int i = 0; i < GOAL_MAX; i++)
		goal_create(("goal" + std::to_string(i)).c_str(), i, i + 100);
	goal_create("one more", 1, 1);
	// The same name in another case. Were it to overwrite the existing goal, the values below
	// would read 9 instead of 3 and 103.
	goal_create("GOAL3", 9, 9);
	EXPECT_EQ(goal_count(), GOAL_MAX);
	EXPECT_EQ(goal_find("one more"), nullptr);
	Goal *g = goal_find("Goal3");
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(g->initial, 3);
	EXPECT_EQ(g->value, 103);
	event_goal_reset_flag();
	EXPECT_EQ(goal_count(), 0);
	EXPECT_EQ(goal_find("goal3"), nullptr);
}

TEST_F(EventTest, DeletedEventsAreRecordedUpToThirtyTwo)
{
	// Three more than the record holds. The first ones are kept, from uid 1000 on, and the surplus
	// is dropped without pushing out older entries.
	for (int i = 0; i < EVENT_DELETED_MAX + 3; i++)
		obj_delete(make_event(EVENT_DELAY, 0.0f, 1000 + i));
	ASSERT_EQ(event_deleted_count(), EVENT_DELETED_MAX);
	EXPECT_EQ(event_deleted_uids()[0], 1000);
	EXPECT_EQ(event_deleted_uids()[EVENT_DELETED_MAX - 1], 1000 + EVENT_DELETED_MAX - 1);
	EXPECT_EQ(event_list().count, 0);

	event_free_all();
	event_set_record_deleted(false);
	obj_delete(make_event(EVENT_DELAY, 0.0f, 7));
	// The switch is global, so recording is turned on again before anything else deletes events.
	event_set_record_deleted(true);
	EXPECT_EQ(event_deleted_count(), 0);
}

TEST_F(EventTest, LinksResolveToObjectsAndMoverKeyframes)
{
	Event *e = make_event(EVENT_DELAY, 0.0f, 1);
	Event *target = make_event(EVENT_DELAY, 0.0f, 2);
	Mover *m = make_mover(600);
	// The second keyframe's uid names the mover too; 999 names nothing and stays.
	for (int uid : {2, 601, 999, -1})
		e->links.push(uid);
	// Links are rewritten in place and none is dropped, so the list keeps its length and order
	// even where a uid finds nothing.
	event_resolve_links();
	ASSERT_EQ(e->links.count, 4);
	EXPECT_EQ(e->links.data[0], target->handle);
	EXPECT_EQ(e->links.data[1], m->handle);
	EXPECT_EQ(e->links.data[2], 999);
	EXPECT_EQ(e->links.data[3], -1);
}

} // namespace
