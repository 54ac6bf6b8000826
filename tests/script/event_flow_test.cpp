// The flow events: Invert, Cyclic_Timer, Switch, the goals, the conditions
// watched every frame, the countdown and the change to another level.
#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event_flow.h"
#include "ksdk/kfile/kfile.h"
#include "tests/script/script_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Drives the events that steer a level's logic, through event_trigger for direct signals and
// frame(ms) for those that watch a condition. Results are read through two probes linked to the
// event: a goal counter, which adds one for each on and takes one away for each off, and a
// trigger, whose disabled bit shows the last signal it got. The countdown, the level flags and the
// requested game state are globals, so they are reset on both sides of a test. A derived fixture
// adds a player, rooms and a small file system for the change of level.
class EventFlowTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		gamestate_init();
		level_countdown = 0.0f;
		level_flags = 0;
	}
	void TearDown() override
	{
		// A request for another game state outlives the event that made it, so it is withdrawn
		// here and cannot be taken for one made by the next test.
		gamestate_cancel_request();
		level_countdown = 0.0f;
		level_flags = 0;
		ScriptTest::TearDown();
	}
	// A counter: a Goal_Create named name whose value each Goal_Set linked
	// from an event raises; the Goal_Set is what a test links to.
	struct Counter {
		EventGoalCreate *value;
		Event *set;
		int count() const { return value->value; }
	};
	// The two events find each other by name alone, so counters used in the same test need
	// different names. The count starts at 0 and may go below it: a single off gives -1.
	static Counter counter(const char *name)
	{
		auto *c = static_cast<EventGoalCreate *>(make_event(EVENT_GOAL_CREATE));
		c->name = name;
		auto *s = static_cast<EventGoalSet *>(make_event(EVENT_GOAL_SET));
		s->goal_name = name;
		return {c, s};
	}
	// Starts disabled so that an on arriving through a link is visible as a change.
	static Trigger *disabled_trigger()
	{
		Trigger *t = make_trigger(TriggerCreateInfo());
		trigger_disable(t);
		return t;
	}
	static bool enabled(const Trigger *t) { return !(t->trigger_flags & TF_DISABLED); }
};

TEST_F(EventFlowTest, InvertTurnsItsLinksOffWhenOnAndOnWhenOff)
{
	Event *inv = make_event(EVENT_INVERT);
	Counter n = counter("n");
	Trigger *t = make_trigger(TriggerCreateInfo());
	inv->links.push(n.set->handle);
	inv->links.push(t->handle);
	// On reaches the links as off: the counter falls from 0 to -1 and the trigger is disabled. The
	// off that follows reaches them as on and undoes both, -1 back to 0.
	event_trigger(inv, -1, -1, true);
	EXPECT_EQ(n.count(), -1) << "the linked Goal_Set was turned off";
	EXPECT_FALSE(enabled(t));
	event_trigger(inv, -1, -1, false);
	EXPECT_EQ(n.count(), 0);
	EXPECT_TRUE(enabled(t));
}

TEST_F(EventFlowTest, CyclicTimerFiresItsMaximumAndKeepsTheCountAcrossOffAndOn)
{
	auto *timer = static_cast<EventCyclicTimer *>(make_event(EVENT_CYCLIC_TIMER));
	timer->interval = 1.0f;
	timer->max_count = 3;
	// A timer set to 0 ms is already due, which is why the first frame after the event is turned
	// on fires without waiting for the interval.
	timer->fire_timer.set(0);
	Counter n = counter("n");
	// Linked through a second event that does not relay back.
	timer->links.push(n.set->handle);
	event_trigger(timer, -1, -1, true);
	const int relayed = n.count();
	EXPECT_EQ(relayed, 1) << "turning it on relays once";
	frame(16);
	EXPECT_EQ(timer->count, 1) << "the first firing comes in the first frame";
	// 500 ms after the first firing is only half of the 1 s interval. The next 500 ms complete it
	// and bring the second firing.
	frame(500);
	EXPECT_EQ(timer->count, 1);
	frame(500);
	EXPECT_EQ(timer->count, 2);
	event_trigger(timer, -1, -1, false);
	frame(2000);
	EXPECT_EQ(timer->count, 2) << "off: no firing";
	event_trigger(timer, -1, -1, true);
	// Ten seconds would be enough for ten firings, but with 2 already counted and a maximum of 3
	// only one is left.
	for (int i = 0; i < 10; i++)
		frame(1000);
	EXPECT_EQ(timer->count, 3) << "the count is kept across off and on";
	// Three firings, and the relays: on, off (a Goal_Set off lowers), on.
	EXPECT_EQ(n.count(), relayed + 3 - 1 + 1);
}

TEST_F(EventFlowTest, SwitchUsesDirectionsAndItsUseLimit)
{
	// State 0 is on and state 1 is off for the links. Direction 0 goes either way, direction 1 is
	// refused at state 0 and direction 2 at state 1. A refused press changes no state and uses up
	// nothing: with a limit of one, three presses give state 1 and a use count of 1. Unlimited,
	// three presses run 1, 0, 1 and count 3.
	struct Case {
		const char *label;
		int state, direction, max_uses;
		bool unlimited;
		int presses;
		int final_state, uses;
		bool trigger_enabled;
	};
	const Case cases[] = {
		{"one use", 0, 0, 1, false, 3, 1, 1, false},
		{"unlimited toggles", 0, 0, 0, true, 3, 1, 3, false},
		{"unlimited back to on", 0, 0, 0, true, 2, 0, 2, true},
		{"direction 1 from state 0 refuses", 0, 1, 5, false, 1, 0, 0, true},
		{"direction 1 from state 1 turns on", 1, 1, 5, false, 1, 0, 1, true},
		{"direction 2 from state 1 refuses", 1, 2, 5, false, 1, 1, 0, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		auto *sw = static_cast<EventSwitch *>(make_event(EVENT_SWITCH));
		sw->state = c.state;
		sw->direction = c.direction;
		sw->max_uses = c.max_uses;
		sw->unlimited = c.unlimited;
		Trigger *t = make_trigger(TriggerCreateInfo());
		// Writing state directly sends nothing to the links, so the trigger is brought in line by
		// hand. In the last row the press is refused and the trigger must still be disabled from
		// here.
		if (c.state != 0)
			trigger_disable(t);
		sw->links.push(t->handle);
		for (int i = 0; i < c.presses; i++)
			event_trigger(sw, -1, -1, true);
		EXPECT_EQ(sw->state, c.final_state);
		EXPECT_EQ(sw->use_count, c.uses);
		EXPECT_EQ(enabled(t), c.trigger_enabled);
		obj_delete(sw);
		obj_delete(t);
	}
}

TEST_F(EventFlowTest, SwitchDrivesLinkedEventsObjectsAndContinuousDamage)
{
	auto *sw = static_cast<EventSwitch *>(make_event(EVENT_SWITCH));
	// Without a use limit the second press below is accepted as well.
	sw->unlimited = 1;
	Counter n = counter("n");
	Event *damage = make_event(EVENT_CONTINUOUS_DAMAGE);
	Object *thing = make(OBJ_TYPE_CLUTTER);
	// Only an object with a mesh is hidden and shown.
	for (int link : {n.set->handle, damage->handle, thing->handle})
		sw->links.push(link);
	event_trigger(sw, -1, -1, true); // to state 1
	// Going to state 1 sends off: the Goal_Set lowers its goal to -1, while the continuous damage
	// is stopped through its disabled flag. The clutter has no mesh and stays visible.
	EXPECT_EQ(n.count(), -1);
	EXPECT_TRUE(damage->event_flags & EVENT_FLAG_DISABLED);
	EXPECT_FALSE(obj_is_hidden(thing));
	event_trigger(sw, -1, -1, true); // back to 0
	EXPECT_EQ(n.count(), 0);
	EXPECT_FALSE(damage->event_flags & EVENT_FLAG_DISABLED);
	// The initialisation applies the state to all but events.
	sw->state = 1;
	sw->ops->initialize(sw);
	// The Goal_Set gets no signal from the initialisation, or the count would be -1. The
	// continuous damage does take its disabled flag, although it is an event too.
	EXPECT_EQ(n.count(), 0);
	EXPECT_TRUE(damage->event_flags & EVENT_FLAG_DISABLED);
}

TEST_F(EventFlowTest, GoalCheckRelaysAtItsThreshold)
{
	struct Case {
		const char *label;
		bool table_goal; // the goal is in the level-wide table, else only an event's value
		int sets_on, sets_off;
		bool relays;
	};
	const Case cases[] = {
		{"three sets, table", true, 3, 0, true},
		{"three sets, event value", false, 3, 0, true},
		{"two sets", true, 2, 0, false},
		{"three sets and one off", true, 3, 1, false},
		{"four sets and one off", false, 4, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		// Empties the level-wide goal table. A goal "keys" left from a table case would otherwise
		// still be there in a case meant to rely on the event's value alone.
		event_goal_reset_flag();
		if (c.table_goal)
			goal_create("keys", 0, 0);
		auto *create = static_cast<EventGoalCreate *>(make_event(EVENT_GOAL_CREATE));
		create->name = "keys";
		auto *set = static_cast<EventGoalSet *>(make_event(EVENT_GOAL_SET));
		set->goal_name = "keys";
		auto *check = static_cast<EventGoalCheck *>(make_event(EVENT_GOAL_CHECK));
		check->goal_name = "keys";
		check->threshold = 3;
		Trigger *t = disabled_trigger();
		check->links.push(t->handle);
		for (int i = 0; i < c.sets_on; i++)
			event_trigger(set, -1, -1, true);
		for (int i = 0; i < c.sets_off; i++)
			event_trigger(set, -1, -1, false);
		if (c.table_goal)
			EXPECT_EQ(goal_find("keys")->value, c.sets_on - c.sets_off);
		// The value in the event follows the sets in both kinds of case; a goal in the table is
		// raised beside it, not in its place.
		EXPECT_EQ(create->value, c.sets_on - c.sets_off);
		// The threshold of 3 is inclusive: three sets relay, three sets and one off leave 2 and do
		// not, four sets and one off are back at 3 and do.
		event_trigger(check, -1, -1, true);
		EXPECT_EQ(enabled(t), c.relays);
		// The next case looks up the same name "keys", so this case's events must be gone before
		// it makes its own.
		for (Object *o : {(Object *)create, (Object *)set, (Object *)check, (Object *)t})
			obj_delete(o);
	}
	// A Goal_Check without goal or event of the name does nothing.
	auto *check = static_cast<EventGoalCheck *>(make_event(EVENT_GOAL_CHECK));
	check->goal_name = "none";
	// Below zero on purpose: if an unknown name were read as a goal of value 0, the check would
	// pass and enable the trigger.
	check->threshold = -5;
	Trigger *t = disabled_trigger();
	check->links.push(t->handle);
	event_trigger(check, -1, -1, true);
	EXPECT_FALSE(enabled(t));
}

TEST_F(EventFlowTest, WhenDeadWithAndWithoutTheAnyOneByte)
{
	for (bool any_one : {false, true}) {
		SCOPED_TRACE(any_one ? "any one" : "all");
		Object *a = make(OBJ_TYPE_CLUTTER, {0, 0, 0}, OF_PHYSICS);
		Object *b = make(OBJ_TYPE_CLUTTER, {0, 0, 0}, OF_PHYSICS);
		auto *dead = static_cast<EventWhenDead *>(make_event(EVENT_WHEN_DEAD));
		dead->any_one = any_one;
		Trigger *t = disabled_trigger();
		for (Object *o : {a, b})
			dead->links.push(o->handle);
		dead->links.push(t->handle);
		// The trigger link is no object with physics: it counts as a dead link.
		frame(16);
		// Both modes hold still here. In the all mode a and b are alive; in the any-one mode the
		// trigger does not count, since its link still names an object.
		EXPECT_FALSE(enabled(t));
		obj_delete(a);
		frame(16);
		EXPECT_EQ(enabled(t), any_one) << "one link no longer names an object";
		// In the all mode an object that still exists but has lost its physics counts as dead, so
		// b need not be deleted for the event to fire.
		b->flags &= ~OF_PHYSICS;
		frame(16);
		EXPECT_TRUE(enabled(t));
		EXPECT_TRUE(dead->fired);
		// Disabled again by hand, so that a second firing would show.
		trigger_disable(t);
		frame(16);
		EXPECT_FALSE(enabled(t)) << "it fires once";
		obj_delete(b);
		obj_delete(dead);
		obj_delete(t);
	}
	// Without links it fires in its first frame.
	auto *lone = static_cast<EventWhenDead *>(make_event(EVENT_WHEN_DEAD));
	frame(16);
	EXPECT_TRUE(lone->fired);
}

TEST_F(EventFlowTest, OnlyTheFirstWhenCountdownOverFires)
{
	Event *first = make_event(EVENT_WHEN_COUNTDOWN_OVER);
	Event *second = make_event(EVENT_WHEN_COUNTDOWN_OVER);
	Counter a = counter("a"), b = counter("b");
	first->links.push(a.set->handle);
	second->links.push(b.set->handle);
	auto *begin = static_cast<EventCountdownBegin *>(make_event(EVENT_COUNTDOWN_BEGIN));
	begin->seconds = 1;
	event_trigger(begin, -1, -1, true);
	EXPECT_EQ(level_countdown, 1.0f);
	frame(16);
	EXPECT_EQ(a.count(), 0);
	// The world step counts the countdown down and flags its end.
	level_countdown = 0.0f;
	level_flags |= LEVEL_FLAG_COUNTDOWN_EXPIRED;
	// The first frame fires one event, which clears the expiry flag before the other looks at it.
	// The second frame shows that neither fires later.
	frame(16);
	frame(16);
	EXPECT_EQ(a.count(), 1);
	EXPECT_EQ(b.count(), 0);
	EXPECT_FALSE(level_flags & LEVEL_FLAG_COUNTDOWN_EXPIRED);
}

TEST_F(EventFlowTest, CountdownBeginEndAndTheNamedCountdown)
{
	auto *begin = static_cast<EventCountdownBegin *>(make_event(EVENT_COUNTDOWN_BEGIN));
	begin->seconds = 30;
	event_trigger(begin, -1, -1, true);
	EXPECT_EQ(level_countdown, 30.0f);
	event_trigger(make_event(EVENT_COUNTDOWN_END), -1, -1, true);
	EXPECT_EQ(level_countdown, 0.0f);
	const int before = game_get_difficulty();
	// Under this name the event ignores its own 30 seconds and takes the time from the difficulty,
	// from 90 s at 0 down to 35 s at 3.
	begin->name = "station_blowup";
	const float expected[4] = {90, 55, 45, 35};
	for (int d = 0; d < 4; d++) {
		game_set_difficulty(d);
		event_trigger(begin, -1, -1, true);
		EXPECT_EQ(level_countdown, expected[d]) << "difficulty " << d;
	}
	// The difficulty is global and outlives the test. The EXPECT checks above do not leave the
	// function when they fail, so this line is still reached.
	game_set_difficulty(before);
}

TEST_F(EventFlowTest, WhenCountdownReachesFiresOnceBelowItsThreshold)
{
	auto *reach = static_cast<EventWhenCountdownReaches *>(make_event(EVENT_WHEN_COUNTDOWN_REACHES));
	reach->seconds = 10;
	Trigger *t = disabled_trigger();
	reach->links.push(t->handle);
	// Starts above the threshold of 10: this frame arms the event without firing it. At 9.5 it
	// fires, and at 5 it stays quiet because it has already fired.
	level_countdown = 30.0f;
	frame(16);
	EXPECT_TRUE(reach->armed);
	EXPECT_FALSE(enabled(t));
	level_countdown = 9.5f;
	frame(16);
	EXPECT_TRUE(enabled(t));
	EXPECT_TRUE(reach->fired);
	trigger_disable(t);
	level_countdown = 5.0f;
	frame(16);
	EXPECT_FALSE(enabled(t));
}

TEST_F(EventFlowTest, WhenLifeAndArmorReachFireAtOrBelowTheirThreshold)
{
	Entity *e = make_player_entity();
	e->life = 80.0f;
	e->armor = 50.0f;
	auto *life = static_cast<EventWhenLifeReaches *>(make_event(EVENT_WHEN_LIFE_REACHES));
	life->life = 40;
	auto *armor = static_cast<EventWhenArmorReaches *>(make_event(EVENT_WHEN_ARMOR_REACHES));
	armor->armor = 50;
	Trigger *tl = disabled_trigger(), *ta = disabled_trigger();
	// One list serves two ends: the character in it is what the event watches, the trigger is what
	// it turns on when the value is reached.
	life->links.push(e->handle);
	life->links.push(tl->handle);
	armor->links.push(e->handle);
	armor->links.push(ta->handle);
	frame(16);
	EXPECT_FALSE(enabled(tl));
	EXPECT_TRUE(enabled(ta)) << "at the threshold";
	// Exactly the threshold, down from 80. The armour event was at its own threshold of 50 from
	// the start and fired a frame earlier.
	e->life = 40.0f;
	frame(16);
	EXPECT_TRUE(enabled(tl));
}

TEST_F(EventFlowTest, ConditionsOnTheLocalPlayerConsumeTheirFlag)
{
	Player *p = player_create(true);
	player_local = p;
	Event *enter1 = make_event(EVENT_WHEN_ENTER_VEHICLE);
	Event *enter2 = make_event(EVENT_WHEN_ENTER_VEHICLE);
	Event *exit = make_event(EVENT_WHEN_TRY_EXIT_VEHICLE);
	Counter a = counter("a"), b = counter("b"), c = counter("c");
	enter1->links.push(a.set->handle);
	enter2->links.push(b.set->handle);
	exit->links.push(c.set->handle);
	// The first event to see the flag clears it, so a second event of the same type finds nothing
	// in that frame: a counts 1 and b stays 0.
	p->flags |= 0x400;
	frame(16);
	EXPECT_EQ(a.count(), 1);
	EXPECT_EQ(b.count(), 0);
	EXPECT_EQ(c.count(), 0);
	p->flags |= 0x800;
	frame(16);
	EXPECT_EQ(c.count(), 1);
	EXPECT_EQ(p->flags & 0xC00, 0u);
	// When_Hit fires in every frame a linked object is damaged.
	Object *target = make(OBJ_TYPE_CLUTTER);
	Event *hit = make_event(EVENT_WHEN_HIT);
	Counter h = counter("h");
	hit->links.push(target->handle);
	hit->links.push(h.set->handle);
	frame(16);
	EXPECT_EQ(h.count(), 0);
	// Unlike the player's flags this one is not consumed by the event. It stays set over both
	// frames and the counter reaches 2.
	target->flags |= OF_DAMAGED;
	frame(16);
	frame(16);
	EXPECT_EQ(h.count(), 2);
	player_local = nullptr;
	player_delete(p);
}

// Sets up a level change in miniature: demo01.bcl counts as the loaded level, and demo02.bcl in a
// temporary directory is the one level file that can be found. The player's body stands at x = 10
// in a room of its own, which decides what travels with it.
class LoadLevelTest : public EventFlowTest {
protected:
	void SetUp() override
	{
		EventFlowTest::SetUp();
		file_system_init(dir.path().c_str(), false);
		dir.write("demo02.bcl", "level");
		file_register_path_type("", ".bcl", 0);
		level_set_file_name("demo01.bcl");
		player = player_create(true);
		player_local = player;
		body = make_player_entity({10, 0, 0});
		player->entity_handle = body->handle;
		body->room = &room;
	}
	void TearDown() override
	{
		player_local = nullptr;
		player_delete(player);
		// The queued level name and the start marker are globals that a successful load event
		// fills in, so both are emptied for the next test.
		level_queue_load("", "");
		level_globals.start_marker = "";
		EventFlowTest::TearDown();
		file_system_shutdown();
	}
	EventLoadLevel *load_event(const char *file)
	{
		auto *e = static_cast<EventLoadLevel *>(make_event(EVENT_LOAD_LEVEL));
		e->level_file = file;
		e->name = "arrive";
		// Positions are carried over relative to the event: a body at x = 10 travels with 10 - 4 =
		// 6, an item at 11 with 7.
		e->pos = {4, 0, 0};
		return e;
	}
	TempDir dir;
	// Objects point straight at these rooms. As members of the fixture they live on until after
	// TearDown, so the pointers hold during clean-up.
	Room room, elsewhere;
	Player *player = nullptr;
	Entity *body = nullptr;
};

TEST_F(LoadLevelTest, ToTheLoadedLevelNothingToAMissingFileTheEndOfTheLevel)
{
	const int none = gamestate_pending();
	// The same level under another case and extension: the comparison with the loaded demo01.bcl
	// ignores both, and nothing is requested.
	event_trigger(load_event("DEMO01.xyz"), -1, -1, true);
	EXPECT_EQ(gamestate_pending(), none);
	EXPECT_STREQ(level_queued_name(), "");
	event_trigger(load_event("absent.bcl"), -1, -1, true);
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL);
	EXPECT_STREQ(level_queued_name(), "");
	// Withdrawn so that the end of level expected below has to come from a new request.
	gamestate_cancel_request();
	// A name that is not a bare level file name never reaches the file system.
	event_trigger(load_event("../demo02.bcl\x01"), -1, -1, true);
	EXPECT_EQ(gamestate_pending(), GS_END_LEVEL);
	EXPECT_STREQ(level_queued_name(), "");
}

TEST_F(LoadLevelTest, ThePlayerAndWhatIsInItsRoomTravel)
{
	Object *near_item = make(OBJ_TYPE_ITEM, {11, 0, 0});
	// Sharing the player's room is what makes an object travel. The other item is in a different
	// room and gets no mark.
	near_item->room = &room;
	Object *far_item = make(OBJ_TYPE_ITEM, {50, 0, 0});
	far_item->room = &elsewhere;
	event_trigger(load_event("demo02.bcl"), -1, -1, true);
	EXPECT_STREQ(level_queued_name(), "demo02.bcl");
	EXPECT_EQ(level_globals.start_marker, String("arrive"));
	EXPECT_EQ(gamestate_pending(), GS_STORE_AND_LOAD_LEVEL);
	EXPECT_TRUE(body->flags & OF_PERSISTENT);
	EXPECT_EQ(body->transition_pos.x, 6.0f);
	EXPECT_TRUE(near_item->flags & OF_PERSISTENT);
	EXPECT_EQ(near_item->transition_pos.x, 7.0f);
	EXPECT_FALSE(far_item->flags & OF_PERSISTENT);
	// The marks are taken off by hand so that the tear-down meets ordinary objects again.
	near_item->flags &= ~OF_PERSISTENT;
	body->flags &= ~OF_PERSISTENT;
}

// What goes along is prepared for the trip by its kind: a character forgets
// its path and is marked travelling (not crouching), a corpse is drawn at low
// detail until seen, a riot shield goes and other clutter stays, and the
// corpse on the player's shoulder is left behind: deleted when the room
// travels, kept where it is when only the player does.
TEST_F(LoadLevelTest, EachKindIsPreparedForTheTrip)
{
	clutter_classes_clear();
	// Which clutter travels is decided by the name of its class, so the table is filled by hand,
	// and num_clutter_classes has to cover both entries.
	clutter_classes[0].name = "riot_shield";
	clutter_classes[1].name = "crate";
	num_clutter_classes = 2;
	for (bool keep : {false, true}) {
		SCOPED_TRACE(keep ? "keep with player" : "the room travels");
		auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {12, 0, 0}));
		guard->room = &room;
		guard->ai.path.count = 3;
		guard->ai.path.current = 1;
		auto *shield = static_cast<Clutter *>(make(OBJ_TYPE_CLUTTER, {10, 1, 0}));
		shield->class_index = 0;
		shield->room = &room;
		auto *crate = static_cast<Clutter *>(make(OBJ_TYPE_CLUTTER, {13, 0, 0}));
		crate->class_index = 1;
		crate->room = &room;
		auto *corpse = static_cast<Corpse *>(make(OBJ_TYPE_CORPSE, {11, 0, 1}));
		corpse->room = &room;
		Object *carried = make(OBJ_TYPE_CORPSE, {10, 1, 0});
		// Placed in another room, so what happens to this corpse can only come from the link in
		// carried_corpse and not from the search of the player's room.
		carried->room = &elsewhere;
		body->ai.carried_corpse = carried->handle;
		EventLoadLevel *e = load_event("demo02.bcl");
		e->keep_with_player = keep ? 1 : 0;
		event_trigger(e, -1, -1, true);
		// The link is cleared in both modes. The mode only decides whether the corpse itself is
		// marked for deletion.
		EXPECT_EQ(body->ai.carried_corpse, -1);
		EXPECT_EQ((carried->flags & OF_DELETE) != 0, !keep) << "the carried corpse";
		EXPECT_EQ((guard->flags & OF_PERSISTENT) != 0, !keep);
		EXPECT_EQ((guard->entity_flags2 & EF2_TRAVELLING) != 0, !keep);
		EXPECT_FALSE(guard->entity_flags & EF_CROUCHING);
		// The path of 3 points is dropped only by a character that travels; one that stays behind
		// keeps it.
		EXPECT_EQ(guard->ai.path.count, keep ? 3 : 0);
		EXPECT_EQ((shield->flags & OF_PERSISTENT) != 0, !keep);
		EXPECT_FALSE(crate->flags & OF_PERSISTENT);
		EXPECT_EQ((corpse->corpse_flags & CORPSE_UNSEEN) != 0, !keep);
		EXPECT_EQ((corpse->flags & OF_PERSISTENT) != 0, !keep);
		// The second pass needs the state the first one began with: no request, no queued level,
		// and the body unmarked in its room.
		gamestate_cancel_request();
		level_queue_load("", "");
		for (Object *o : {(Object *)guard, (Object *)shield, (Object *)crate, (Object *)corpse, carried})
			obj_delete(o);
		body->flags &= ~OF_PERSISTENT;
		body->room = &room;
	}
	clutter_classes_clear();
}

} // namespace
