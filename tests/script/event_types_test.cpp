// Event types and classes: the name table, the classes and their own
// operations, and what each creator takes from a file record.
#include <functional>
#include <set>
#include <string>

#include "g_solid/light.h"
#include "gamesrc/level/level_light.h"
#include "tests/script/script_fixture.h"

namespace {

// Checks how event types are named, mapped to classes and built from level records, by running the
// real creation calls and reading the objects they return. The create helper fills a record,
// resolves the type name to a number and passes both to the record creator, so a test sees the
// very event or null that the creator gives. The table-driven tests send many records down that
// one path; the others make events straight from type numbers and, where behaviour matters,
// trigger them. Tests that make many events delete each one before the next, so leftovers cannot
// disturb later counts or frames.
class EventTypesTest : public ScriptTest {
protected:
	// The event a record of the type makes, or null when refused.
	static Event *create(const char *type, const std::function<void(EventFileRecord &)> &fill)
	{
		EventFileRecord r;
		// Set before fill runs, so a case may replace it. The Goal_Create case depends on it: its
		// goal is looked up under this name.
		r.script_name = "scripted";
		fill(r);
		// A name that matches no type arrives here as -1, the lookup's answer for a miss.
		return event_create_from_record(event_type_by_name(type), r);
	}
};

TEST_F(EventTypesTest, NamesLookUpWithoutRegardToCase)
{
	EXPECT_EQ(event_type_by_name("play_sound"), 0);
	EXPECT_EQ(event_type_by_name("PLAY_SOUND"), 0);
	// Only case is ignored: a space does not stand in for the underscore.
	EXPECT_EQ(event_type_by_name("play sound"), -1);
	EXPECT_EQ(event_type_by_name(""), -1);
	EXPECT_EQ(event_type_by_name("Reverse_Mover"), 89);
	EXPECT_EQ(event_type_by_name("Delay"), EVENT_DELAY);
	std::set<std::string> names;
	for (int t = 0; t < EVENT_NUM_TYPES; t++) {
		// Number to name and back must land on the same number. Two types sharing a name would
		// fail, since the lookup can return only one number for it.
		EXPECT_EQ(event_type_by_name(event_type_name(t)), t);
		names.insert(event_type_name(t));
	}
	EXPECT_EQ(names.size(), 90u);
	// Types run from 0 to 89, so 90 is the first number out of range. It gives an empty string,
	// not null, as EXPECT_STREQ would fail on a null pointer here.
	EXPECT_STREQ(event_type_name(90), "");
}

TEST_F(EventTypesTest, FiftySixClassesWithThirtyFiveTypesOnTheBase)
{
	std::set<int> classes;
	int on_base = 0;
	for (int t = 0; t < EVENT_NUM_TYPES; t++) {
		const int c = event_class_of_type(t);
		classes.insert(c);
		// The comparison adds 1 for a type of class 0, the base class, and 0 otherwise.
		on_base += c == 0;
		Event *e = event_create_at({0, 0, 0}, t);
		ASSERT_NE(e, nullptr) << t;
		// Creation must attach the operations of the class that the type maps to, so the two
		// tables cannot drift apart unnoticed.
		EXPECT_EQ(e->ops, event_class_info(c).ops) << t;
		obj_delete(e);
	}
	// The set holds each class once, so a class that no type uses would make it too small.
	EXPECT_EQ(classes.size(), (size_t)EVENT_NUM_CLASSES);
	EXPECT_EQ(on_base, 35);
	EXPECT_EQ(event_create_at({0, 0, 0}, 90), nullptr);
	EXPECT_EQ(event_create_at({0, 0, 0}, -1), nullptr);
	EXPECT_STREQ(event_class_info(event_class_of_type(EVENT_SWITCH)).name, "EventSwitch");
	// The mask is compared whole: an extra operation of its own on this class fails the test just
	// as a missing one does.
	EXPECT_EQ(event_class_info(event_class_of_type(EVENT_SWITCH)).own, EVENT_OWN_INITIALIZE | EVENT_OWN_TURN_ON);
}

// A delay set on a type whose own process does not run the base process never
// completes; on every other type it does.
TEST_F(EventTypesTest, DelaysCompleteOnlyWhereTheBaseProcessRuns)
{
	for (int type : {EVENT_DELAY, EVENT_WHEN_DEAD, EVENT_CYCLIC_TIMER, EVENT_MAKE_INVULNERABLE, EVENT_UNHIDE,
			 EVENT_WHEN_LIFE_REACHES}) {
		SCOPED_TRACE(type);
		const uint32_t own = event_class_info(event_class_of_type(type)).own;
		Event *e = make_event(type, 0.5f);
		// The trigger serves as the probe. It starts disabled, and the event's relay enables it,
		// so a cleared flag shows that the delay ran out and the links were acted on.
		Trigger *t = make_trigger(TriggerCreateInfo());
		trigger_disable(t);
		e->links.push(t->handle);
		event_trigger(e, -1, -1, true);
		// The delay of 0.5 s is 500 ms, so this single frame lands exactly on its end.
		frame(500);
		// The negations turn both flag tests into plain bools. The left is true when the relay
		// arrived, the right when the class's process includes the base process.
		EXPECT_EQ(!(t->trigger_flags & TF_DISABLED), !(own & EVENT_PROCESS_WITHOUT_BASE));
		obj_delete(e);
		obj_delete(t);
	}
}

TEST_F(EventTypesTest, CreatorsTakeTheirFieldsFromTheRecord)
{
	// One row of the table: fill writes the record, check reads the event made from it. Fields
	// that fill leaves alone keep their defaults, which some checks rely on.
	struct Case {
		const char *type;
		std::function<void(EventFileRecord &)> fill;
		std::function<void(Event *)> check;
	} cases[] = {
		{"Play_Sound",
		 [](EventFileRecord &r) {
			 r.str1 = "on.wav";
			 r.str2 = "off.wav";
			 r.float1 = 4.0f;
			 r.float2 = 3.0f;
			 r.int1 = 77;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventPlaySound *>(e);
			 EXPECT_STREQ(c->sound_file.c_str(), "on.wav");
			 EXPECT_STREQ(c->off_sound_file.c_str(), "off.wav");
			 EXPECT_EQ(c->min_distance, 4.0f);
			 EXPECT_EQ(c->duration, 3.0f);
			 EXPECT_EQ(c->speaker_uid, 77);
			 // Naming sound files starts nothing: a new event holds no playing sound.
			 EXPECT_EQ(c->playing_handle, -1);
			 EXPECT_EQ(c->playing, 0);
		 }},
		{"Goto",
		 [](EventFileRecord &r) {
			 r.bool1 = false;
			 r.bool2 = true;
			 r.int1 = 1;
			 r.int2 = 2;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventGoto *>(e);
			 EXPECT_EQ(c->run, 0);
			 EXPECT_EQ(c->restore_move_mode, 1);
			 EXPECT_EQ(c->option1, 1);
			 // The integers are not read as plain truth values: int1 of 1 sets option1, but int2
			 // of 2 leaves option2 at 0.
			 EXPECT_EQ(c->option2, 0);
		 }},
		{"Explode",
		 [](EventFileRecord &r) {
			 r.str1 = "no clip";
			 r.float1 = 6.0f;
			 r.float2 = 0.5f;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventExplode *>(e);
			 // Nothing in fill asks for a crater, so the 1 is what a record gets by default.
			 EXPECT_EQ(c->crater, 1);
			 // An unknown clip name gives -1 and the event is still made, unlike an unknown
			 // animation name, which refuses the whole event.
			 EXPECT_EQ(c->clip, -1);
			 EXPECT_EQ(c->radius, 6.0f);
			 EXPECT_EQ(c->damage_factor, 0.5f);
		 }},
		{"Play_Animation", [](EventFileRecord &r) { r.str1 = "stand"; },
		 [](Event *e) {
			 auto *c = static_cast<EventPlayAnimation *>(e);
			 EXPECT_EQ(c->anim, entity_state_by_name("stand"));
			 EXPECT_EQ(c->is_action, 0);
		 }},
		{"Message",
		 [](EventFileRecord &r) {
			 r.int1 = 12;
			 r.int2 = 34;
			 r.float1 = 2.9f;
			 r.bool1 = true;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventMessage *>(e);
			 EXPECT_EQ(c->text_index, 12);
			 EXPECT_EQ(c->speaker_uid, 34);
			 // The float is cut, not rounded: 2.9 becomes 2.
			 EXPECT_EQ(c->persona, 2);
			 EXPECT_EQ(c->persona_message, 1);
			 EXPECT_EQ(c->voice, -1);
		 }},
		{"Cyclic_Timer",
		 [](EventFileRecord &r) {
			 r.float1 = 1.5f;
			 r.bool1 = false;
			 r.int1 = 3;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventCyclicTimer *>(e);
			 EXPECT_EQ(c->interval, 1.5f);
			 EXPECT_EQ(c->endless, 0);
			 EXPECT_EQ(c->max_count, 3);
			 // Creation stores the interval without starting the timer, so it reads as elapsed
			 // even though 1.5 s was given.
			 EXPECT_TRUE(c->fire_timer.elapsed());
			 EXPECT_EQ(c->running, 0);
		 }},
		{"Load_Level", [](EventFileRecord &r) { r.str1 = "l5s2.lvl"; },
		 [](Event *e) { EXPECT_STREQ(static_cast<EventLoadLevel *>(e)->level_file.c_str(), "l5s2.bcl"); }},
		{"Load_Level", [](EventFileRecord &r) { r.str1 = "l5s3"; },
		 [](Event *e) { EXPECT_STREQ(static_cast<EventLoadLevel *>(e)->level_file.c_str(), "l5s3.bcl"); }},
		{"Spawn_Object",
		 [](EventFileRecord &r) {
			 r.str1 = "Item";
			 r.str2 = "no such item";
			 r.float1 = 2.0f;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventSpawnObject *>(e);
			 EXPECT_EQ(c->kind, OBJ_TYPE_ITEM);
			 // An unknown class name is kept as -1 and does not refuse the event; an unsupported
			 // kind in str1 does.
			 EXPECT_EQ(c->class_index, -1);
			 EXPECT_EQ(c->flag, 1);
			 EXPECT_EQ(c->timer, 2.0f);
		 }},
		{"Follow_Waypoints",
		 [](EventFileRecord &r) {
			 r.str1 = "patrol";
			 r.str2 = "ping pong";
			 r.bool2 = true;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventFollowWaypoints *>(e);
			 EXPECT_EQ(c->follow_mode, 2);
			 EXPECT_STREQ(c->list_name.c_str(), "patrol");
			 EXPECT_EQ(c->flag2, 1);
		 }},
		{"Switch",
		 [](EventFileRecord &r) {
			 r.int1 = 1;
			 r.int2 = 4;
			 r.bool1 = false;
			 r.float1 = 2.7f;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventSwitch *>(e);
			 EXPECT_EQ(c->state, 1);
			 EXPECT_EQ(c->max_uses, 4);
			 EXPECT_EQ(c->unlimited, 0);
			 // Taken from float1 and cut to a whole number, so 2.7 gives 2.
			 EXPECT_EQ(c->direction, 2);
			 EXPECT_EQ(c->use_count, 0);
		 }},
		{"Set_AI_Mode", [](EventFileRecord &r) { r.int1 = 2; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventSetAIMode *>(e)->ai_mode, 4); }},
		{"Set_AI_Mode", [](EventFileRecord &r) { r.int1 = 4; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventSetAIMode *>(e)->ai_mode, 11); }},
		// Outside the five modes of the level data: read as the first.
		{"Set_AI_Mode", [](EventFileRecord &r) { r.int1 = 5; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventSetAIMode *>(e)->ai_mode, 1); }},
		{"Set_AI_Mode", [](EventFileRecord &r) { r.int1 = -3; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventSetAIMode *>(e)->ai_mode, 1); }},
		{"Goal_Create",
		 [](EventFileRecord &r) {
			 r.int2 = 5;
			 r.bool1 = true;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventGoalCreate *>(e);
			 EXPECT_EQ(c->initial, 5);
			 EXPECT_EQ(c->value, 5);
			 // Making the event also registers its goal, found here under either case. The
			 // assertion guards the dereference on the next line.
			 ASSERT_NE(goal_find("SCRIPTED"), nullptr);
			 EXPECT_EQ(goal_find("scripted")->value, 5);
		 }},
		{"Skybox_State",
		 [](EventFileRecord &r) {
			 r.str1 = "yaw";
			 r.float1 = 30.0f;
		 },
		 [](Event *e) {
			 EXPECT_EQ(static_cast<EventSkyboxState *>(e)->axis, 'y');
			 EXPECT_EQ(static_cast<EventSkyboxState *>(e)->angle, 30.0f);
		 }},
		{"Modify_Rotating_Mover",
		 [](EventFileRecord &r) {
			 // Unlike type names, this word is matched with its case: the lower-case spelling in
			 // the next row gives 0.
			 r.str1 = "Increase";
			 r.float1 = 20.0f;
		 },
		 [](Event *e) { EXPECT_EQ(static_cast<EventModifyRotatingMover *>(e)->increase, 1); }},
		{"Modify_Rotating_Mover", [](EventFileRecord &r) { r.str1 = "increase"; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventModifyRotatingMover *>(e)->increase, 0); }},
		{"Reverse_Mover", [](EventFileRecord &r) { r.int1 = 0; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventReverseMover *>(e)->when_moving_forward, 1); }},
		{"Reverse_Mover", [](EventFileRecord &r) { r.int1 = 1; },
		 [](Event *e) { EXPECT_EQ(static_cast<EventReverseMover *>(e)->when_moving_forward, 0); }},
		{"Black_Out_Player",
		 [](EventFileRecord &r) {
			 r.bool1 = false;
			 r.bool2 = true;
			 r.float1 = 0.0f;
		 },
		 [](Event *e) {
			 auto *c = static_cast<EventBlackOutPlayer *>(e);
			 EXPECT_EQ(c->flag1, 0);
			 EXPECT_EQ(c->flag2, 1);
			 // An explicit zero is kept and not replaced by a default length.
			 EXPECT_EQ(c->seconds, 0.0f);
		 }},
		{"When_Countdown_Reaches", [](EventFileRecord &r) { r.int1 = 10; },
		 [](Event *e) {
			 auto *c = static_cast<EventWhenCountdownReaches *>(e);
			 EXPECT_EQ(c->seconds, 10);
			 EXPECT_EQ(c->armed, 0);
			 EXPECT_EQ(c->fired, 0);
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		Event *e = create(c.type, c.fill);
		// Stops before check, which casts and dereferences the event without testing it.
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e->event_type, event_type_by_name(c.type));
		c.check(e);
		obj_delete(e);
	}
}

TEST_F(EventTypesTest, CreatorsRefuseWhatTheyCannotMake)
{
	struct Case {
		const char *type;
		std::function<void(EventFileRecord &)> fill;
	} cases[] = {
		{"Spawn_Object", [](EventFileRecord &r) { r.str1 = "weapon"; }},
		{"Spawn_Object", [](EventFileRecord &r) { r.str1 = ""; }},
		{"Play_Animation", [](EventFileRecord &r) { r.str1 = "not an animation"; }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		EXPECT_EQ(create(c.type, c.fill), nullptr);
	}
	// A refusal must leave nothing behind, neither a half-made event in the list nor a live
	// object.
	EXPECT_EQ(event_list().count, 0);
	EXPECT_EQ(obj_live_count(), 0);
}

// Set_Light_State switches its linked level lights, engine light and on byte
// alike: state 0 on, state 1 off, any other state leaves them as they are.
TEST_F(EventTypesTest, SetLightStateSwitchesTheLinkedLights)
{
	light_enable();
	light_init();
	struct Case {
		int state;
		bool was_on, now_on;
	} cases[] = {{0, false, true}, {0, true, true}, {1, true, false}, {2, true, true}, {2, false, false}, {-1, false, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "state " << c.state << (c.was_on ? " on" : " off"));
		// The level list will hold pointers to these locals, so it has to be cleared before the
		// loop body ends.
		LevelLight lights[2];
		for (int i = 0; i < 2; i++) {
			lights[i].uid = 70 + i;
			lights[i].radius = 5.0f;
			// Set before the engine light is made, which takes its starting state from it: the row
			// with state 2 and a light that was off expects the engine light off too.
			lights[i].on = c.was_on;
			level_light_make_engine_light(&lights[i]);
			level_globals.lights.add(&lights[i]);
		}
		Event *e = create("Set_Light_State", [&](EventFileRecord &r) { r.int1 = c.state; });
		ASSERT_NE(e, nullptr);
		// A uid that names no light is passed over.
		for (int uid : {71, 99, 70})
			e->links.push(uid);
		event_trigger(e, -1, -1, true);
		for (LevelLight &l : lights) {
			EXPECT_EQ(l.on, c.now_on);
			EXPECT_EQ(light_is_on(l.engine_light), c.now_on ? 1 : 0);
			light_release(l.engine_light);
		}
		// Turning it off does nothing of its own.
		event_trigger(e, -1, -1, false);
		EXPECT_EQ(lights[0].on, c.now_on);
		// Drops the pointers before the lights go out of scope and the next row adds its own pair.
		level_globals.lights.clear();
		obj_delete(e);
	}
}

} // namespace
