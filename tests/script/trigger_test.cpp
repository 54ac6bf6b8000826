// Triggers: the triggers section by version and its damaged forms, the
// can-fire rules, the sphere, box and one-way tests, hold time, resets, shot
// and use-key triggers, airlocks, attached objects, required items and the
// auto triggers of level start.
#include <functional>
#include <limits>

#include "tests/script/script_fixture.h"
#include "tests/support/game_reset.h"
#include "tests/support/solid_builder.h"

namespace {

// Tests take a description from sphere() or box(), adjust it, pass it to make_trigger and then
// drive the trigger with touches, shots, direct fire calls or frame(), whose argument is in
// milliseconds. Both descriptions set resets to -1, so the use limit stays out of the way unless a
// test sets its own.
class TriggerTest : public ScriptTest {
protected:
	void TearDown() override
	{
		// The airlock tests point this at a SolidBuilder local to the test body, which is already
		// destroyed when TearDown runs. It is cleared before the base teardown so that nothing
		// there can follow the stale pointer.
		level_globals.solid = nullptr;
		ScriptTest::TearDown();
	}
	// A sphere trigger of radius 2 at the origin for the player, firing without
	// limit.
	static TriggerCreateInfo sphere()
	{
		TriggerCreateInfo i;
		i.radius = 2.0f;
		i.resets = -1;
		return i;
	}
	// A box 4 wide, 2 high, 6 deep at the origin.
	static TriggerCreateInfo box()
	{
		TriggerCreateInfo i;
		i.shape = TRIGGER_SHAPE_BOX;
		// Width, height and depth in x, y, z. The box is centred on pos, so it reaches 2, 1 and 3
		// units from there, the limits that the box cases probe.
		i.box_size = {4, 2, 6};
		i.resets = -1;
		return i;
	}
	// Moves the object along from -> to in this frame's physics.
	static void moving(Object *obj, const Vector3 &from, const Vector3 &to)
	{
		// Both copies of the position take the start point so that they agree. Only next_pos
		// differs, and no physics step runs, so the path tested is exactly from -> to.
		obj->pos = obj->physics.pos = from;
		obj->physics.next_pos = to;
	}
	// Returns null when the load fails, otherwise the first trigger in the list, so callers must
	// assert the result before using it.
	static Trigger *read_one(LevelWriter &w)
	{
		if (!read_last(w, level_read_triggers))
			return nullptr;
		return trigger_first();
	}
};

// Writes one fully filled trigger at each listed version and checks what comes back. A field that
// the version does not store must take its default although the writer was given a value for it.
TEST_F(TriggerTest, SectionReadsEachFieldFromItsVersion)
{
	LevelWriter::Trigger full;
	full.uid = 40;
	full.script_name = "door";
	full.shape = 1;
	// Seconds in the newer files and milliseconds in the trigger: 1.25 is read back as 1250.
	full.reset_delay = 1.25f;
	full.resets = 3;
	full.use_key = true;
	full.weapon_only = true;
	full.activation_kind = 4;
	full.use_linked = full.is_auto = full.needs_vehicle = true;
	full.pos[1] = 5;
	full.width = 4;
	full.height = 2;
	full.depth = 6;
	full.one_way = true;
	full.room_uid = 7;
	full.attached_uid = 8;
	full.key_uid = 9;
	full.starts_disabled = true;
	full.switch_reset_time = 3.0f;
	full.hold_time = 2.0f;
	full.team = 1;
	// These stay plain uids after the read, since nothing here calls trigger_resolve_links. That
	// is why the check can expect 101 unchanged.
	full.links = {100, 101};

	// The versions run from newest to oldest, and each check looks mainly at the fields that its
	// version no longer has, plus some that it must still have.
	struct Case {
		uint32_t version;
		std::function<void(const Trigger *)> check;
	} cases[] = {
		{200,
		 [](const Trigger *t) {
			 EXPECT_EQ(t->uid, 40);
			 EXPECT_STREQ(t->name.c_str(), "door");
			 EXPECT_EQ(t->shape, TRIGGER_SHAPE_BOX);
			 EXPECT_EQ(t->reset_delay, 1250);
			 EXPECT_EQ(t->resets, 3);
			 // Compared for equality rather than bit by bit, so an unexpected extra flag fails as
			 // well as a missing one.
			 EXPECT_EQ(t->trigger_flags, TF_USE_KEY | TF_WEAPON_ONLY | TF_USE_LINKED | TF_AUTO |
							     TF_NEEDS_VEHICLE | TF_ONE_WAY | TF_DISABLED);
			 EXPECT_EQ(t->activation_kind, 4);
			 EXPECT_EQ(t->pos.y, 5.0f);
			 // The file holds height, width, depth.
			 EXPECT_EQ(t->box_size.x, 4.0f);
			 EXPECT_EQ(t->box_size.y, 2.0f);
			 EXPECT_EQ(t->box_size.z, 6.0f);
			 EXPECT_EQ(t->room_uid, 7);
			 EXPECT_EQ(t->attached, 8);
			 EXPECT_EQ(t->key, 9);
			 EXPECT_EQ(t->switch_reset_time, 3.0f);
			 EXPECT_EQ(t->hold_time, 2.0f);
			 EXPECT_EQ(t->team, 1);
			 ASSERT_EQ(t->links.count, 2);
			 EXPECT_EQ(t->links.data[1], 101);
		 }},
		{176,
		 [](const Trigger *t) {
			 // Without a stored team the trigger gets 255, not the 1 given to the writer.
			 EXPECT_EQ(t->team, 255);
			 EXPECT_EQ(t->key, 9);
		 }},
		{161,
		 [](const Trigger *t) {
			 EXPECT_FALSE(t->trigger_flags & TF_NEEDS_VEHICLE);
			 // -1 stands for no attached object and no key, the same value that a failed lookup of
			 // the attached object leaves behind.
			 EXPECT_EQ(t->attached, -1);
			 EXPECT_EQ(t->key, -1);
		 }},
		// Before 134 the reset delay is whole milliseconds.
		{133, [](const Trigger *t) { EXPECT_EQ(t->reset_delay, 1250); }},
		{125, [](const Trigger *t) { EXPECT_EQ(t->hold_time, 0.0f); }},
		{115,
		 [](const Trigger *t) {
			 EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
			 EXPECT_EQ(t->switch_reset_time, 0.0f);
		 }},
		{108,
		 [](const Trigger *t) {
			 // One-way is already missing at this version while the room uid is still read, so the
			 // two fields must not share one version test.
			 EXPECT_FALSE(t->trigger_flags & TF_ONE_WAY);
			 EXPECT_EQ(t->room_uid, 7);
		 }},
		{58,
		 [](const Trigger *t) {
			 EXPECT_FALSE(t->trigger_flags & TF_AUTO);
			 EXPECT_TRUE(t->trigger_flags & TF_USE_LINKED);
			 EXPECT_EQ(t->room_uid, -1);
		 }},
		{43,
		 [](const Trigger *t) {
			 EXPECT_EQ(t->activation_kind, 0);
			 // Of all the flags set in the record only these two survive at the oldest version
			 // tested.
			 EXPECT_EQ(t->trigger_flags, TF_USE_KEY | TF_WEAPON_ONLY);
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		LevelWriter w;
		w.version = c.version;
		// A second, different trigger follows the first. If the reader took too many or too few
		// bytes for the first record at some version, this one's uid or radius would come out
		// wrong.
		LevelWriter::Trigger after;
		after.uid = 41;
		after.radius = 3.0f;
		w.triggers({full, after});
		Trigger *t = read_one(w);
		ASSERT_NE(t, nullptr);
		c.check(t);
		// The sphere after it starts where the box ends.
		Trigger *s = trigger_find_by_uid(41);
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(s->radius, 3.0f);
		EXPECT_EQ(trigger_count(), 2);
		// Each version needs an empty world, or the triggers of the previous pass would upset
		// trigger_count() and the lookup of uid 41. The closing SetUp pairs with the TearDown that
		// the test framework runs after the body.
		TearDown();
		SetUp();
	}
}

TEST_F(TriggerTest, DamagedSectionsFailTheLoad)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Each change damages one field of an otherwise default trigger, so a failed load can be put
	// down to that field.
	struct Case {
		const char *what;
		std::function<void(LevelWriter::Trigger &)> change;
	} cases[] = {
		{"a shape that is neither sphere nor box", [](LevelWriter::Trigger &t) { t.shape = 2; }},
		{"a hold time that is not a number", [&](LevelWriter::Trigger &t) { t.hold_time = nan; }},
		{"a reset delay that is not a number", [&](LevelWriter::Trigger &t) { t.reset_delay = nan; }},
		{"a switch reset time that is not a number", [&](LevelWriter::Trigger &t) { t.switch_reset_time = nan; }},
		{"a link count beyond the payload", [](LevelWriter::Trigger &t) { t.links = {1}; }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LevelWriter w;
		LevelWriter::Trigger t, after;
		c.change(t);
		w.triggers({t, after});
		// This case is recognised by the words "link count" in its description, so rewording that
		// text in the table would silently turn the cut off. The cut has to follow w.triggers(),
		// which builds the payload, and takes its last four bytes.
		if (std::string(c.what).find("link count") != std::string::npos) {
			std::string &p = w.chunks.back().payload;
			p.resize(p.size() - 4);
		}
		EXPECT_FALSE(read_last(w, level_read_triggers));
	}
	LevelWriter counted;
	// The payload is a count of 50000 with no records behind it, so the reader has to fail instead
	// of making triggers from data that is not there.
	counted.chunk(0x60000, LevelBytes().i32(50000).b);
	EXPECT_FALSE(read_last(counted, level_read_triggers));

	// A hold time beyond what a timer holds waits as long as it can.
	LevelWriter w;
	LevelWriter::Trigger t;
	t.uid = 5;
	// Huge but finite, so unlike a NaN it does not fail the load. It is limited to TIMESTAMP_HALF
	// milliseconds, which the check divides by 1000 to get seconds.
	t.hold_time = 1e30f;
	w.triggers({t});
	ASSERT_TRUE(read_last(w, level_read_triggers));
	Trigger *got = trigger_find_by_uid(5);
	ASSERT_NE(got, nullptr);
	EXPECT_EQ(got->hold_time, TIMESTAMP_HALF / 1000.0f);
}

// Each case changes one thing on a fresh sphere trigger and asks trigger_can_fire directly, with
// no touch or hold time involved. The first case shows that the unchanged trigger accepts a
// player, so a later refusal comes from the change.
TEST_F(TriggerTest, CanFireRulesInOrder)
{
	Entity *player = make_player_entity();
	Object *thing = make(OBJ_TYPE_CLUTTER);
	// The last argument ties this shot to the player, while stray has no such tie. The weapon-only
	// cases differ in nothing else: the player's shot fires the trigger and the stray one does
	// not.
	Object *shot = make(OBJ_TYPE_WEAPON, {0, 0, 0}, 0, player->handle);
	Object *stray = make(OBJ_TYPE_WEAPON);
	// A key field with this object's handle lets the trigger fire. The value -2 in the last case
	// names no object and blocks it, unlike -1, which asks for no key at all.
	Object *key = make(OBJ_TYPE_CLUTTER);
	struct Case {
		const char *what;
		std::function<void(Trigger *)> set;
		Object *obj;
		// Passed on as the use argument. It matters for triggers with TF_USE_KEY, which refuse the
		// same player when it is false.
		bool use;
		bool fires;
	} cases[] = {
		{"a player", [](Trigger *) {}, player, false, true},
		{"not a player", [](Trigger *) {}, thing, false, false},
		{"disabled", [](Trigger *t) { trigger_disable(t); }, player, false, false},
		{"fired this frame", [](Trigger *t) { t->trigger_flags |= TF_FIRED_THIS_FRAME; }, player, false, false},
		{"used up",
		 [](Trigger *t) {
			 // Two uses out of two allowed, so the limit is reached. With resets at -1 even 50
			 // uses do not count against the trigger.
			 t->resets = 2;
			 t->use_count = 2;
		 },
		 player, false, false},
		{"resets without limit",
		 [](Trigger *t) {
			 t->resets = -1;
			 t->use_count = 50;
		 },
		 player, false, true},
		{"auto", [](Trigger *t) { t->trigger_flags |= TF_AUTO; }, player, false, false},
		{"reset delay running", [](Trigger *t) { t->reset_timer.set(100); }, player, false, false},
		{"any object", [](Trigger *t) { t->activation_kind = TRIGGER_BY_ANY; }, thing, false, true},
		{"anything but a player", [](Trigger *t) { t->activation_kind = TRIGGER_BY_NON_PLAYER; }, player, false,
		 false},
		{"anything but a player, a thing", [](Trigger *t) { t->activation_kind = TRIGGER_BY_NON_PLAYER; }, thing,
		 false, true},
		{"a player's vehicle, the player", [](Trigger *t) { t->activation_kind = TRIGGER_BY_VEHICLE; }, player,
		 false, false},
		{"a linked object", [=](Trigger *t) {
			 t->activation_kind = TRIGGER_BY_LINKED;
			 // The handle is pushed rather than a uid, because the links are compared with the
			 // object as already resolved.
			 t->links.push(thing->handle);
		 },
		 thing, false, true},
		{"an object not linked", [](Trigger *t) { t->activation_kind = TRIGGER_BY_LINKED; }, thing, false, false},
		{"use key without use", [](Trigger *t) { t->trigger_flags |= TF_USE_KEY; }, player, false, false},
		{"use key used", [](Trigger *t) { t->trigger_flags |= TF_USE_KEY; }, player, true, true},
		{"weapon only, the player", [](Trigger *t) { t->trigger_flags |= TF_WEAPON_ONLY; }, player, false, false},
		{"weapon only, the player's shot", [](Trigger *t) { t->trigger_flags |= TF_WEAPON_ONLY; }, shot, false,
		 true},
		{"weapon only, a shot of nobody", [](Trigger *t) { t->trigger_flags |= TF_WEAPON_ONLY; }, stray, false,
		 false},
		{"needs a vehicle", [](Trigger *t) { t->trigger_flags |= TF_NEEDS_VEHICLE; }, player, false, false},
		{"key object present", [=](Trigger *t) { t->key = key->handle; }, player, false, true},
		{"key object gone", [](Trigger *t) { t->key = -2; }, player, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Trigger *t = make_trigger(sphere());
		c.set(t);
		EXPECT_EQ(trigger_can_fire(t, c.obj, c.use), c.fires);
		// Deleting the trigger keeps its flags, timers and links out of the next case.
		obj_delete(t);
	}
}

TEST_F(TriggerTest, SphereBoxAndOneWayTests)
{
	Entity *player = make_player_entity();
	Trigger *s = make_trigger(sphere());
	// The radius is 2, so 1.9 from the centre is inside and 2.1 is outside.
	player->pos = {0, 0, 1.9f};
	EXPECT_TRUE(trigger_in_sphere(s, player));
	player->pos = {0, 0, 2.1f};
	EXPECT_FALSE(trigger_in_sphere(s, player));

	Trigger *b = make_trigger(box());
	// The box spans -2 to 2 in x, -1 to 1 in y and -3 to 3 in z. A path ending at z -3.5 stops
	// half a unit short, and one along x 3 passes outside. One-way triggers want the face at z 3
	// crossed inwards: 5 to 1 counts, 1 to 5 does not, and x 2.5 misses the face.
	struct Case {
		const char *what;
		Vector3 from, to;
		bool one_way;
		bool inside;
	} cases[] = {
		{"through the box", {0, 0, -10}, {0, 0, 10}, false, true},
		{"ending inside", {0, 5, 0}, {1.5f, 0.5f, 2.5f}, false, true},
		{"passing beside", {3, 0, -10}, {3, 0, 10}, false, false},
		{"stopping short", {0, 0, -10}, {0, 0, -3.5f}, false, false},
		{"one way from the front", {0, 0, 5}, {0, 0, 1}, true, true},
		{"one way from behind", {0, 0, 1}, {0, 0, 5}, true, false},
		{"one way beside the face", {2.5f, 0, 5}, {2.5f, 0, 1}, true, false},
		{"one way not moving", {0, 0, 3}, {0, 0, 3}, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Assigns the whole flag word, so the one-way bit of an earlier case cannot linger on the
		// shared box.
		b->trigger_flags = c.one_way ? TF_ONE_WAY : 0;
		moving(player, c.from, c.to);
		EXPECT_EQ(trigger_box_test(b, player), c.inside);
	}
}

// The wait is started and checked by the touches themselves, so the test alternates frame() to
// pass time with trigger_check_touch to look at the result.
TEST_F(TriggerTest, HoldTimeNeedsTheActivatorInsideTheWholeTime)
{
	Entity *player = make_player_entity();
	TriggerCreateInfo i = sphere();
	i.hold_time = 2.0f;
	Trigger *t = make_trigger(i);
	Trigger *target = make_trigger(sphere());
	// Firing enables a linked trigger, so starting with the target disabled makes the moment of
	// firing visible in its flag.
	trigger_disable(target);
	t->links.push(target->handle);

	// The first touch only starts the wait of 2000 ms, so it reports false.
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	frame(1500);
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	// Stepping out resets the wait.
	player->pos = {0, 0, 5};
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	player->pos = {0, 0, 0};
	frame(1000);
	// This touch starts a new wait; the earlier return to the centre did not. Since the first
	// touch 2500 ms have passed, so a wait that had not been reset would fire here. From now on
	// 1999 ms is one too few and 2000 is enough.
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	frame(1999);
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	EXPECT_TRUE(target->trigger_flags & TF_DISABLED);
	frame(1);
	EXPECT_TRUE(trigger_check_touch(t, player, false));
	EXPECT_FALSE(target->trigger_flags & TF_DISABLED);
}

TEST_F(TriggerTest, ResetsDeleteTheTriggerButNotAnAutoOne)
{
	Entity *player = make_player_entity();
	TriggerCreateInfo once = sphere();
	once.resets = 1;
	// In milliseconds here, unlike hold_time, which is in seconds.
	once.reset_delay = 500;
	Trigger *t = make_trigger(once);
	// A recognisable value, so that last_fire_time can be seen to be taken from the level clock.
	level_globals.level_time = 12.5f;
	EXPECT_TRUE(trigger_check_touch(t, player, false));
	EXPECT_EQ(t->use_count, 1);
	// The trigger is only flagged for deletion, so its fields can still be read below.
	EXPECT_TRUE(t->flags & OF_DELETE);
	EXPECT_EQ(t->last_fire_time, 12.5f);
	EXPECT_EQ(t->reset_timer.time_left(), 500);
	// Fired this frame, then used up.
	EXPECT_FALSE(trigger_check_touch(t, player, false));
	frame(1000);
	// The 500 ms delay has run out and the mark of the earlier frame is gone, so the refusal no
	// longer depends on either: the one allowed use is spent.
	EXPECT_FALSE(trigger_check_touch(t, player, false));

	TriggerCreateInfo automatic = once;
	automatic.flags = TF_AUTO;
	Trigger *a = make_trigger(automatic);
	// The auto trigger also reaches its limit, one use of one, yet it must not be flagged for
	// deletion as the touched one was.
	trigger_fire_auto();
	EXPECT_EQ(a->use_count, 1);
	EXPECT_FALSE(a->flags & OF_DELETE);
	// Never by touch.
	frame(1000);
	EXPECT_FALSE(trigger_check_touch(a, player, false));
}

TEST_F(TriggerTest, AShotTriggerFiresOnce)
{
	TriggerCreateInfo i = sphere();
	i.activation_kind = TRIGGER_BY_WEAPON;
	Trigger *t = make_trigger(i);
	TriggerCreateInfo bi = box();
	bi.pos = {10, 0, 0};
	bi.activation_kind = TRIGGER_BY_WEAPON;
	Trigger *b = make_trigger(bi);
	// Has the same sphere as t but the default activation kind. Its count staying at 0 shows that
	// a shot goes only to triggers meant for weapons.
	Trigger *player_kind = make_trigger(sphere());

	EXPECT_FALSE(trigger_check_shot_all({0, 0, 2.5f}));
	EXPECT_TRUE(trigger_check_shot_all({0, 0, 1.5f}));
	EXPECT_EQ(t->use_count, 1);
	// Resets are unlimited here, so it is this flag and not the use count that stops a second
	// shot.
	EXPECT_TRUE(t->trigger_flags & TF_DISABLED);
	EXPECT_EQ(player_kind->use_count, 0);
	frame(100);
	// The new frame has cleared the fired mark, which leaves the disabled state as the reason for
	// refusing a point at the very centre.
	EXPECT_FALSE(trigger_check_shot(t, {0, 0, 0}));
	EXPECT_EQ(t->use_count, 1);
	EXPECT_FALSE(trigger_check_shot(b, {10, 0, 3.5f}));
	// Just inside all three limits of the box around x 10: 1.9 of 2, 0.9 of 1 and 2.9 of 3. The
	// shot before it was outside in z alone, 3.5 against 3.
	EXPECT_TRUE(trigger_check_shot(b, {11.9f, 0.9f, 2.9f}));
}

TEST_F(TriggerTest, UseLinkedTriggerFiresWhenThePlayerFacesALinkedCharacter)
{
	Entity *player = make_player_entity();
	Entity *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {0, 0, 2}));
	// Only a living, thinking character that is not hostile is talked to.
	static EntityClass thinking;
	thinking.flags = ECF_SENTIENT;
	guard->info = &thinking;
	guard->life = 100.0f;
	TriggerCreateInfo i = sphere();
	i.flags = TF_USE_LINKED;
	// Far from both characters, so the trigger's own position cannot be what makes it fire. The
	// linked guard's position decides.
	i.pos = {50, 0, 0};
	Trigger *t = make_trigger(i);
	t->links.push(guard->handle);

	// Touches never fire it, wherever the player stands.
	EXPECT_FALSE(trigger_check_touch_all(player, true));

	// The player stays at the origin. The guard is reached at distance 2 and at (1, 0, 2), about
	// 2.24 away, but not at 4, and he must also face the player.
	struct Case {
		const char *what;
		Vector3 guard_forward;
		Vector3 guard_pos;
		bool fires;
	} cases[] = {
		{"facing each other", {0, 0, -1}, {0, 0, 2}, true},
		{"the guard turned away", {0, 0, 1}, {0, 0, 2}, false},
		{"out of reach", {0, 0, -1}, {0, 0, 4}, false},
		{"at an angle within reach", {0, 0, -1}, {1, 0, 2}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		guard->orient.fvec = c.guard_forward;
		guard->pos = c.guard_pos;
		// One trigger serves all cases and its count keeps growing, so each case looks at the
		// difference.
		const int before = t->use_count;
		EXPECT_EQ(trigger_use_key(player), c.fires);
		EXPECT_EQ(t->use_count - before, c.fires ? 1 : 0);
		// Ends the frame, since a trigger that has fired refuses to fire again within the same
		// one.
		frame(10);
	}
}

TEST_F(TriggerTest, TwoAirlockTriggersCycleOneAtATime)
{
	Entity *player = make_player_entity({0, 0, 0});
	Mover *door_a = make_mover(300);
	Mover *door_b = make_mover(310);
	TriggerCreateInfo i = sphere();
	// Both triggers name room 77, and this shared uid is what makes them exclude each other.
	i.room_uid = 77;
	Trigger *a = make_trigger(i);
	Trigger *b = make_trigger(i);
	a->links.push(door_a->handle);
	b->links.push(door_b->handle);

	SolidBuilder level;
	Room *q = level.add_room();
	q->uid = 77;
	q->breathable = true;
	Room *outside = level.add_room();
	outside->uid = 78;
	outside->airless = true;
	level_globals.solid = &level.solid;
	player->room = outside;
	Player me;
	me.entity_handle = player->handle;
	// The cycle is decided from the local player's entity and its room. The record lives on the
	// stack, so the pointer is cleared at the end.
	player_local = &me;

	// Vacuum outside, air inside: the first touch starts a cycle.
	EXPECT_TRUE(trigger_check_touch(a, player, false));
	// The touch reports true although only the timer has started. The activator is kept in
	// pending_activator because the firing comes later, from frame(), and the door must stay idle
	// until then.
	EXPECT_TRUE(a->airlock_timer.valid());
	EXPECT_EQ(a->pending_activator, player->handle);
	EXPECT_TRUE(mover_is_idle(door_a));
	// The other trigger of the room refuses while it cycles.
	EXPECT_FALSE(trigger_check_touch(b, player, false));
	EXPECT_FALSE(b->airlock_timer.valid());
	// As does the cycling one itself.
	frame(10);
	EXPECT_FALSE(trigger_check_touch(a, player, false));

	// After a second the air goes, a step later the trigger fires.
	frame(990);
	// 10 + 990 ms completes the second. This only starts the step timer, so the room still has its
	// air; the next 50 ms remove it and fire the trigger.
	EXPECT_TRUE(a->airlock_step_timer.valid());
	EXPECT_TRUE(q->breathable);
	frame(50);
	EXPECT_FALSE(q->breathable);
	EXPECT_FALSE(a->airlock_timer.valid());
	EXPECT_EQ(a->use_count, 1);
	EXPECT_FALSE(mover_is_idle(door_a));
	// While its door travels the other still refuses.
	EXPECT_FALSE(trigger_check_touch(b, player, false));
	// The moving door alone was holding the other trigger back, so stopping it lets b through.
	mover_stop(door_a->handle);
	// Now both sides are airless: no cycle, it fires at once.
	EXPECT_TRUE(trigger_check_touch(b, player, false));
	EXPECT_FALSE(b->airlock_timer.valid());
	EXPECT_EQ(b->use_count, 1);
	EXPECT_FALSE(mover_is_idle(door_b));
	// The rooms belong to the local SolidBuilder, while the player object lives on until teardown,
	// so it must not keep a pointer to one.
	player->room = nullptr;
	player_local = nullptr;
}

// Without a player's entity there is no one to cycle the air for: an airlock
// trigger touched by something else fires at once.
TEST_F(TriggerTest, AirlockTouchWithoutAPlayerEntityFiresAtOnce)
{
	Object *crate = make(OBJ_TYPE_CLUTTER);
	TriggerCreateInfo i = sphere();
	i.room_uid = 77;
	i.activation_kind = TRIGGER_BY_ANY;
	Trigger *t = make_trigger(i);
	SolidBuilder level;
	Room *q = level.add_room();
	q->uid = 77;
	level_globals.solid = &level.solid;
	// A player record exists but is given no entity handle, which is the condition under test;
	// player_local itself is not null.
	Player me;
	player_local = &me;
	EXPECT_TRUE(trigger_check_touch(t, crate, false));
	EXPECT_EQ(t->use_count, 1);
	EXPECT_FALSE(t->airlock_timer.valid());
	player_local = nullptr;
}

TEST_F(TriggerTest, AttachedTriggerFollowsItsObjectAndItsVisibility)
{
	Object *lift = make(OBJ_TYPE_CLUTTER, {5, 1, 0});
	TriggerCreateInfo i = sphere();
	// Holds a uid until trigger_resolve_links replaces it with the handle of the object that
	// carries that uid.
	i.attached_uid = 900;
	lift->uid = 900;
	Trigger *t = make_trigger(i);
	trigger_resolve_links();
	EXPECT_EQ(t->attached, lift->handle);
	frame(10);
	EXPECT_EQ(t->pos.x, 5.0f);
	lift->flags |= OF_HIDDEN;
	frame(10);
	EXPECT_TRUE(t->trigger_flags & TF_DISABLED);
	lift->flags &= ~OF_HIDDEN;
	lift->pos = {6, 1, 0};
	frame(10);
	// Showing the object again enables the trigger, so hiding it is not a lasting disable.
	EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
	EXPECT_EQ(t->pos.x, 6.0f);
	obj_flag_for_deletion(lift);
	frame(10);
	EXPECT_TRUE(t->flags & OF_DELETE);

	// Links, attached and key uids that name nothing.
	TriggerCreateInfo j = sphere();
	j.attached_uid = 901;
	j.key_uid = 902;
	Trigger *u = make_trigger(j);
	u->links.push(903);
	trigger_resolve_links();
	// Each unmatched uid ends differently. The attachment becomes -1, the key is left in a state
	// that blocks firing even for a player, and the link keeps its number.
	EXPECT_EQ(u->attached, -1);
	EXPECT_FALSE(trigger_can_fire(u, make_player_entity(), false));
	EXPECT_EQ(u->links.data[0], 903);
}

TEST_F(TriggerTest, RequiredItemAndSuspension)
{
	Entity *player = make_player_entity();
	Object *crate = make(OBJ_TYPE_CLUTTER);
	Player me;
	// A circular list with one member, so walking the players from me comes straight back to it.
	me.next = me.prev = &me;
	me.entity_handle = player->handle;
	const PlayerListBack list_back;
	player_list = &me;
	Trigger *t = make_trigger(sphere());
	t->required_item = 3;
	EXPECT_FALSE(trigger_fire(t, player->handle, false));
	EXPECT_EQ(t->use_count, 0);
	// Objects that are not players pass.
	EXPECT_TRUE(trigger_fire(t, crate->handle, false));
	me.items[3] = 1;
	// Fires again with no frame() in between: trigger_fire does not apply the once-per-frame rule
	// that trigger_can_fire does. The count of 2 is the crate and this one, as the refused attempt
	// added nothing.
	EXPECT_TRUE(trigger_fire(t, player->handle, false));
	EXPECT_EQ(t->use_count, 2);
	// An item class the player record cannot hold is never held.
	t->required_item = 40;
	EXPECT_FALSE(trigger_fire(t, player->handle, false));

	t->required_item = -1;
	trigger_suspend_all();
	EXPECT_FALSE(trigger_fire(t, player->handle, false));
	trigger_resume_all();
	EXPECT_TRUE(trigger_fire(t, player->handle, false));
}

TEST_F(TriggerTest, AutoTriggersAtLevelStartAndAfterARestore)
{
	Event *gravity = make_event(EVENT_SET_GRAVITY, 0.0f, 60);
	Event *sound = make_event(EVENT_PLAY_SOUND, 0.0f, 61);
	Mover *spinner = make_mover(62);
	spinner->mover_flags |= MF_ROTATING;
	Mover *lift = make_mover(64);
	(void)gravity;
	(void)sound;
	(void)lift;
	// The link is a uid given to make_event or make_mover above, and 999 names nothing. A gravity
	// event and a rotating mover keep their trigger; a sound, a plain mover and a missing target
	// do not.
	struct Case {
		int link;
		bool stays;
	} cases[] = {{60, true}, {61, false}, {62, true}, {64, false}, {999, false}};
	std::vector<Trigger *> made;
	for (const Case &c : cases) {
		TriggerCreateInfo i = sphere();
		i.flags = TF_AUTO;
		Trigger *t = make_trigger(i);
		t->links.push(c.link);
		made.push_back(t);
	}
	TriggerCreateInfo plain = sphere();
	Trigger *not_auto = make_trigger(plain);
	trigger_suspend_all();
	// With triggers suspended this pass fires nothing. It only disables the auto triggers that are
	// not to stay, which the counts of 0 and the flags below confirm.
	trigger_fire_auto();
	trigger_resume_all();
	for (size_t k = 0; k < made.size(); k++) {
		SCOPED_TRACE(cases[k].link);
		EXPECT_EQ(!(made[k]->trigger_flags & TF_DISABLED), cases[k].stays);
		EXPECT_EQ(made[k]->use_count, 0);
	}
	EXPECT_FALSE(not_auto->trigger_flags & TF_DISABLED);
	// Now that triggers run again, the ones left enabled fire once each and the disabled ones are
	// passed over.
	trigger_fire_auto();
	for (size_t k = 0; k < made.size(); k++)
		EXPECT_EQ(made[k]->use_count, cases[k].stays ? 1 : 0);
	EXPECT_EQ(not_auto->use_count, 0);
}

// What firing does to each kind of link, on a single-player machine, a
// multiplayer server and a client.
TEST_F(TriggerTest, FiringActsOnEachKindOfLink)
{
	Entity *player = make_player_entity();
	// The first two flags set the network role and the last three say which links must react. A
	// server leaves the delay event alone but applies the damage, and a client moves only the
	// mover. The linked trigger is enabled in every role.
	struct Case {
		const char *what;
		bool active, server;
		bool skip_movers;
		bool event_on, damage_on, mover_on;
	} cases[] = {
		{"single player", false, false, false, true, true, true},
		{"single player, movers skipped", false, false, true, true, true, false},
		{"multiplayer server", true, true, false, false, true, true},
		{"multiplayer client", true, false, false, false, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		multi_state.active = c.active;
		multi_state.server = c.server;
		Event *relay = make_event(EVENT_DELAY);
		Event *damage = make_event(EVENT_CONTINUOUS_DAMAGE);
		Trigger *other = make_trigger(sphere());
		trigger_disable(other);
		Mover *m = make_mover(700);
		Object *lever = make(OBJ_TYPE_CLUTTER);
		TriggerCreateInfo i = sphere();
		i.switch_reset_time = 1.5f;
		Trigger *t = make_trigger(i);
		// 424242 names no object, so firing has to step over it and still report success.
		for (int link : {relay->handle, damage->handle, other->handle, m->handle, lever->handle, 424242})
			t->links.push(link);
		EXPECT_TRUE(trigger_fire(t, player->handle, c.skip_movers));
		EXPECT_EQ(relay->activator == player->handle && relay->source == t->handle, c.event_on);
		EXPECT_EQ(damage->activator == player->handle, c.damage_on);
		EXPECT_FALSE(other->trigger_flags & TF_DISABLED);
		EXPECT_EQ(!mover_is_idle(m), c.mover_on);
		// The switch flips back after its reset time.
		EXPECT_EQ(t->switch_back_timer.time_left(), 1500);
		EXPECT_TRUE(t->trigger_flags & TF_FIRED_THIS_FRAME);
		frame(1500);
		EXPECT_FALSE(t->switch_back_timer.valid());
		EXPECT_FALSE(t->trigger_flags & TF_FIRED_THIS_FRAME);
		// The casts give the list one element type. Everything goes, so that the next case can
		// make a mover with uid 700 again.
		for (Object *o : {(Object *)relay, (Object *)damage, (Object *)other, (Object *)m, lever, (Object *)t})
			obj_delete(o);
	}
	// A global that later tests would inherit. The checks above are EXPECT and not ASSERT, so a
	// failing case still gets here.
	multi_state = MultiState{};
}

// A multiplayer client runs only the triggers that move level geometry
// (every link a mover with brushes); the server tells it of the others.
TEST_F(TriggerTest, AClientFiresOnlyTriggersThatMoveGeometry)
{
	multi_state.active = true;
	multi_state.server = false;
	Entity *player = make_player_entity();
	Mover *door = make_mover(800);
	// One brush uid is enough to make this mover count as level geometry; the other mover is left
	// without.
	door->desc.brush_uids = {1};
	Mover *empty = make_mover(810);
	Event *e = make_event(EVENT_DELAY);
	// A single link that does not qualify makes the client refuse, as with the door and the event.
	// A trigger with no links has nothing to disqualify it and fires.
	struct Case {
		const char *what;
		std::vector<int> links;
		bool fires;
	} cases[] = {
		{"a door", {door->handle}, true},
		{"a door and an event", {door->handle, e->handle}, false},
		{"a mover without brushes", {empty->handle}, false},
		{"no links", {}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Trigger *t = make_trigger(sphere());
		for (int l : c.links)
			t->links.push(l);
		EXPECT_EQ(trigger_check_touch(t, player, false), c.fires);
		obj_delete(t);
	}
	multi_state = MultiState{};
}

} // namespace
