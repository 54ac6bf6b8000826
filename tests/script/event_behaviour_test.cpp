// What the event types aimed at characters and the world do: killing by
// object kind, looking and attacking, invulnerability, the black-out, firing
// without an animation, the Message rules, model switches and UnHide's rounds
// (through a line-of-sight test the test decides).
#include <cmath>
#include <string>

#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/level/event_character.h"
#include "gamesrc/level/event_world.h"
#include "gamesrc/level/level_text.h"
#include "tests/script/script_fixture.h"

namespace {

// The tests switch events on and off and check what happens to the objects they are linked to.
// Each one makes an event, fills in its fields, pushes object handles onto its links and calls
// event_trigger, whose last argument is true for on and false for off; effects that take time are
// stepped with frame(). The fixture supplies a local player with an entity at the origin, since
// several events act on the player as well as on their links. The HUD messages and the sight test
// are shared state, reset between tests.
class EventBehaviourTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		level_globals.level_filename = "demo01.bcl";
		player = player_create(true);
		player_local = player;
		body = make_player_entity({0, 0, 0});
		player->entity_handle = body->handle;
		hud_msg_reset();
	}
	void TearDown() override
	{
		// Takes out the test's own sight function, so a later test does not inherit its answer.
		event_set_sight_test(nullptr);
		hud_personas_free();
		hud_msg_reset();
		// The global goes first, so it never points to a deleted player.
		player_local = nullptr;
		player_delete(player);
		level_globals.level_filename = "";
		ScriptTest::TearDown();
	}
	static Entity *make_entity(const Vector3 &pos = {0, 0, 0})
	{
		return static_cast<Entity *>(make(OBJ_TYPE_ENTITY, pos));
	}
	// No message reads as an empty string, so the callers can compare without a null check.
	static std::string shown()
	{
		const HudMessage *m = hud_msg_shown();
		return m ? m->text : "";
	}

	Player *player = nullptr;
	Entity *body = nullptr;
};

TEST_F(EventBehaviourTest, SlayObjectDamagesWhatCanDieAndDeletesTheRest)
{
	Entity *guard = make_entity();
	// Set beforehand so the test can see the event clear it; with the flag left on, the damage
	// could not count.
	guard->flags |= OF_INVULNERABLE;
	Object *item = make(OBJ_TYPE_ITEM);
	Object *crate = make(OBJ_TYPE_CLUTTER);
	Mover *mover = make_mover(50);
	Event *other = make_event(EVENT_DELAY);
	auto *slay = static_cast<EventSlayObject *>(make_event(EVENT_SLAY_OBJECT));
	slay->death_action = 3;
	for (Object *o : {(Object *)guard, item, crate, (Object *)mover, (Object *)other})
		slay->links.push(o->handle);
	event_trigger(slay, -1, -1, true);
	EXPECT_FALSE(guard->flags & OF_INVULNERABLE) << "the no-damage flag goes first";
	EXPECT_EQ(guard->death_action, 3);
	// These three are damaged instead, and the damage does not mark them for deletion within the
	// same call.
	for (Object *o : {(Object *)guard, item, crate})
		EXPECT_FALSE(o->flags & OF_DELETE) << o->type;
	EXPECT_TRUE(mover->flags & OF_DELETE);
	EXPECT_TRUE(other->flags & OF_DELETE);
}

TEST_F(EventBehaviourTest, LookAtUidZeroLooksAtTheEventAndAttackNeedsItsAttacker)
{
	Entity *guard = make_entity();
	// Mode 1 lets the look event take over and becomes 8; the other entity's mode 7 is one it must
	// not interrupt.
	guard->ai.mode = 1;
	Entity *busy = make_entity();
	busy->ai.mode = 7;
	auto *look = static_cast<EventLookAt *>(make_event(EVENT_LOOK_AT));
	look->target_uid = 0;
	look->links.push(guard->handle);
	look->links.push(busy->handle);
	event_trigger(look, -1, -1, true);
	// Uid 0 names no object to look at, so the event's own handle becomes the target.
	EXPECT_EQ(guard->ai.look_target, look->handle);
	EXPECT_EQ(guard->ai.mode, 8);
	EXPECT_EQ(busy->ai.look_target, -1) << "an attacking entity keeps its aim";
	event_trigger(look, -1, -1, false);
	EXPECT_EQ(guard->ai.look_target, -1);

	auto *attack = static_cast<EventAttack *>(make_event(EVENT_ATTACK));
	// No object has this uid. Without an attacker nothing may change, although the link and the
	// name both offer a target.
	attack->target_uid = 424242;
	attack->name = "player";
	attack->links.push(guard->handle);
	event_trigger(attack, -1, -1, true);
	EXPECT_EQ(guard->ai.target, -1);
	EXPECT_EQ(busy->ai.target, -1);
	// The uid names the attacker, not the victim. The linked guard is one target, but the name
	// "player" is applied after the links and wins.
	attack->target_uid = busy->uid;
	event_trigger(attack, -1, -1, true);
	EXPECT_EQ(busy->ai.target, body->handle) << "named \"player\": the player last";
}

TEST_F(EventBehaviourTest, ShootAtAndSetAIModeSetTheModesOfTheirLinks)
{
	Entity *guard = make_entity();
	Event *shoot = make_event(EVENT_SHOOT_AT);
	shoot->links.push(guard->handle);
	event_trigger(shoot, -1, -1, true);
	EXPECT_EQ(guard->ai.mode, 9);
	// The event itself is the thing shot at, so its position in the level sets the aim.
	EXPECT_EQ(guard->ai.shoot_target, shoot->handle);
	event_trigger(shoot, -1, -1, false);
	EXPECT_EQ(guard->ai.shoot_target, -1);
	auto *mode = static_cast<EventSetAIMode *>(make_event(EVENT_SET_AI_MODE));
	mode->ai_mode = 4;
	mode->links.push(guard->handle);
	event_trigger(mode, -1, -1, true);
	EXPECT_EQ(guard->ai.mode, 4);
}

TEST_F(EventBehaviourTest, MakeInvulnerableNamedPlayerKeepsAFlagThePlayerAlreadyHad)
{
	Entity *guard = make_entity();
	auto *inv = static_cast<EventMakeInvulnerable *>(make_event(EVENT_MAKE_INVULNERABLE));
	inv->name = "player";
	inv->duration = 2.0f;
	inv->links.push(guard->handle);
	// The player has the flag before the event runs, so no end timer is started and the guard
	// keeps its flag past the 2 s as well. Switching the event off still clears both, the player's
	// earlier flag included.
	body->flags |= OF_INVULNERABLE;
	event_trigger(inv, -1, -1, true);
	EXPECT_FALSE(inv->end_timer.valid());
	frame(3000);
	EXPECT_TRUE(body->flags & OF_INVULNERABLE);
	EXPECT_TRUE(guard->flags & OF_INVULNERABLE);
	event_trigger(inv, -1, -1, false);
	EXPECT_FALSE(body->flags & OF_INVULNERABLE);
	EXPECT_FALSE(guard->flags & OF_INVULNERABLE);

	// Without the flag the end timer takes it away again after 2 s.
	event_trigger(inv, -1, -1, true);
	// 1990 + 10 ms reaches exactly the 2.0 s duration, so the flags must hold until the last step.
	frame(1990);
	EXPECT_TRUE(body->flags & OF_INVULNERABLE);
	frame(10);
	EXPECT_FALSE(body->flags & OF_INVULNERABLE);
	EXPECT_FALSE(guard->flags & OF_INVULNERABLE);
}

TEST_F(EventBehaviourTest, BlackOutOfZeroSecondsFadesOutAndInOverOneAndAHalf)
{
	auto *b = static_cast<EventBlackOutPlayer *>(make_event(EVENT_BLACK_OUT_PLAYER));
	b->flag2 = 1;
	event_trigger(b, -1, -1, true);
	// The default is written back into the event's own field, so the later off call finds 1.5
	// there and not zero.
	EXPECT_FLOAT_EQ(b->seconds, 1.5f);
	EXPECT_FLOAT_EQ(player->fade_duration, 1.5f);
	EXPECT_GT(player->fade_time, 0.0f);
	// The mask covers three bits, so this also requires 0x200 to be clear.
	EXPECT_EQ(player->flags & (0x80 | 0x200 | 0x1000), 0x80u | 0x1000u);
	event_trigger(b, -1, -1, false);
	EXPECT_FLOAT_EQ(player->fade_time, 249.9f);
	EXPECT_FLOAT_EQ(player->fade_duration, 1.5f) << "the field now holds 1.5";
	EXPECT_TRUE(player->flags & 0x100);
}

TEST_F(EventBehaviourTest, FireWeaponNoAnimWithoutAWeaponFiresNothing)
{
	Entity *gunner = make_entity({0, 1, 0});
	gunner->current_weapon = -1;
	Event *fire = make_event(EVENT_FIRE_WEAPON_NO_ANIM);
	fire->links.push(gunner->handle);
	// Counted before and after, so weapons that already exist do not matter.
	const int before = obj_type_count(OBJ_TYPE_WEAPON);
	event_trigger(fire, -1, -1, true);
	EXPECT_EQ(obj_type_count(OBJ_TYPE_WEAPON), before);
}

TEST_F(EventBehaviourTest, MessagePersonasFromLevelDataAreCheckedBeforeUse)
{
	// The value comes from the level as a float. A fraction is cut off, 3.9 to 3, while negatives,
	// NaN, infinities and values too large for an int must give -1; C++ leaves converting such
	// out-of-range floats undefined, so the check has to come before the cast.
	struct Case {
		float value;
		int persona;
	} cases[] = {{0.0f, 0}, {3.9f, 3}, {-1.0f, -1}, {NAN, -1}, {1e20f, -1}, {-1e20f, -1}, {INFINITY, -1}};
	for (const Case &c : cases)
		EXPECT_EQ(event_message_persona_of(c.value), c.persona) << c.value;
	String text;
	int sound = 7;
	EXPECT_FALSE(level_text_get(64, &text, &sound));
	EXPECT_TRUE(text.is_empty());
	EXPECT_FALSE(level_text_get(-1, &text, &sound));
}

// The four rules: no persona shows the text; a persona message goes to the
// radio; a speaker speaks; otherwise only the training levels and two uids
// show the text.
TEST_F(EventBehaviourTest, MessageRules)
{
	// With a single persona in the table, index 0 is valid and the 4 used below lies outside it.
	hud_persona_count = 1;
	hud_personas[0].name = "ops";
	struct Case {
		const char *what;
		int persona;
		bool persona_message;
		int uid;
		const char *level;
		bool text_shown;
		int radio;
	} cases[] = {
		{"no persona", -1, false, 5, "demo01.bcl", true, -1},
		{"a persona outside the table is none", 4, true, 5, "demo01.bcl", true, -1},
		{"radio", 0, true, 5, "demo01.bcl", false, 0},
		{"plain, outside training", 0, false, 5, "demo01.bcl", false, -1},
		{"plain, in training", 0, false, 5, "train02.bcl", true, -1},
		{"plain, a listed uid", 0, false, 21068, "demo01.bcl", true, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Message and persona are both cleared, so a case expecting nothing cannot see what the
		// case before it left on screen.
		hud_msg_reset();
		hud_persona_reset();
		level_globals.level_filename = c.level;
		auto *m = static_cast<EventMessage *>(make_event(EVENT_MESSAGE));
		// Replaces the uid the event was made with, since the message rule looks at the uid
		// itself.
		m->uid = c.uid;
		m->text = "Hold the hall.";
		m->persona = c.persona;
		m->persona_message = c.persona_message;
		event_trigger(m, -1, -1, true);
		EXPECT_EQ(shown(), c.text_shown ? "Hold the hall." : "");
		EXPECT_EQ(hud_persona_shown(), c.radio);
		obj_delete(m);
	}
}

TEST_F(EventBehaviourTest, SwitchModelStopsAtALinkThatIsNeitherEntityNorClutter)
{
	Object *item = make(OBJ_TYPE_ITEM);
	Entity *guard = make_entity();
	auto *sw = static_cast<EventSwitchModel *>(make_event(EVENT_SWITCH_MODEL));
	sw->mesh_file = "other.kcm";
	// The order matters: the item comes first and ends the loop, so the guard behind it must never
	// be reached.
	sw->links.push(item->handle);
	sw->links.push(guard->handle);
	event_trigger(sw, -1, -1, true);
	EXPECT_EQ(guard->mesh, nullptr);
}

// A character in plain sight stays hidden until a round finds the line
// blocked; other objects show in the first round; off hides them all in a
// later round, at least 500 ms on.
bool sight_blocked_now = false;
// Ignores both points and returns the flag, where true means that something blocks the line.
bool test_sight(const Vector3 &, const Vector3 &)
{
	return sight_blocked_now;
}

TEST_F(EventBehaviourTest, UnHideRounds)
{
	event_set_sight_test(test_sight);
	sight_blocked_now = false;
	Entity *guard = make_entity({0, 0, 10});
	guard->friendliness = 0;
	Object *crate = make(OBJ_TYPE_CLUTTER);
	obj_hide(guard);
	obj_hide(crate);
	Event *un = make_event(EVENT_UNHIDE);
	un->links.push(guard->handle);
	un->links.push(crate->handle);
	event_trigger(un, -1, -1, true);
	// A frame of no length is enough for the first round, which shows the crate but not the guard
	// in plain sight.
	frame(0);
	EXPECT_FALSE(crate->flags & OF_HIDDEN);
	EXPECT_TRUE(guard->flags & OF_HIDDEN) << "seen by the player";
	sight_blocked_now = true;
	// Blocking the line is not enough by itself; the guard waits for the next round, due after 250
	// + 250 ms.
	frame(250);
	EXPECT_TRUE(guard->flags & OF_HIDDEN) << "the next round is 500 ms on";
	frame(250);
	EXPECT_FALSE(guard->flags & OF_HIDDEN);

	// Switched on and off with no frame between, the event still has a round of showing to finish
	// before it hides anything.
	event_trigger(un, -1, -1, true);
	event_trigger(un, -1, -1, false);
	frame(500);
	EXPECT_FALSE(crate->flags & OF_HIDDEN) << "shown in one round";
	// The hiding round comes 500 ms after the last one, so half of that changes nothing yet.
	frame(250);
	EXPECT_FALSE(crate->flags & OF_HIDDEN);
	frame(250);
	EXPECT_TRUE(crate->flags & OF_HIDDEN) << "hidden in a later round";
	EXPECT_TRUE(guard->flags & OF_HIDDEN);
}

} // namespace
