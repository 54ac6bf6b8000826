// Event types that switch the level's own services: screens and their
// cameras, bolt emitters, the alarm and its siren, fog, item pickups, and
// Remove_Object on links that name level records rather than objects.
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/disguise.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/script/script_fixture.h"

namespace {

// Triggers events that act on level-wide services and checks the records they reach. What a link
// means depends on the event type: an object handle, the uid of a level record or an index into
// the navigation points. The set-up adds monitors and a small clutter class table to the script
// fixture, and the tear-down stops the alarm and empties the lists before the base fixture closes
// the object system. Several tests register records that live on their own stack, so the level
// lists must not outlast the test with those pointers in them.
class WorldServicesTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		bm_init(true);
		monitor_init();
		monitor_free_all();
		clutter_classes_clear();
		clutter_classes[0].name = "screen";
		// Class 0 alone is a screen. Class 1 stays plain, so that tests can show what happens to
		// clutter that is linked but is no screen.
		clutter_classes[0].flags = CCF_IS_SCREEN;
		clutter_classes[1].name = "crate";
		num_clutter_classes = 2;
	}
	void TearDown() override
	{
		alarm_stop();
		monitor_free_all();
		clutter_classes_clear();
		// These lists may still point at locals of the finished test body, so they are emptied
		// before anything else can walk them.
		level_globals.bolts.clear();
		level_globals.emitters.clear();
		level_globals.lights.clear();
		ScriptTest::TearDown();
	}
	static Clutter *clutter(int cls)
	{
		return clutter_create(cls, "", -1, {0, 0, 0}, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), false);
	}
};

TEST_F(WorldServicesTest, MonitorStateSetsEveryLinkedScreenAndGivesEachTheCameras)
{
	Clutter *screens[2] = {clutter(0), clutter(0)};
	Clutter *crate = clutter(1);
	Object *camera = make(OBJ_TYPE_ENTITY);
	for (Clutter *c : {screens[0], screens[1], crate}) {
		ASSERT_NE(c, nullptr);
		// The crate gets a monitor as well, so its unchanged state later on is due to its class
		// and not to a missing monitor.
		ASSERT_TRUE(monitor_create(c->handle, -1, 0, 0, true));
	}
	auto *e = static_cast<EventMonitorState *>(make_event(EVENT_MONITOR_STATE));
	e->state = MONITOR_STATIC;
	e->one_shot = 1;
	e->cycle_seconds = 3.0f;
	// The camera sits between the screens: every screen gets it all the same.
	for (Object *o : {(Object *)screens[0], camera, (Object *)crate, (Object *)screens[1]})
		e->links.push(o->handle);
	event_trigger(e, -1, -1, true);
	for (Clutter *s : screens) {
		const Monitor *m = monitor_find(s->handle);
		EXPECT_EQ(m->state, MONITOR_STATIC);
		EXPECT_FLOAT_EQ(m->cycle_seconds, 3.0f);
		// Exactly one camera: the other screen and the crate are linked too but must not be taken
		// for cameras. The assertion also guards the index below.
		ASSERT_EQ(m->cameras.size(), 1u);
		EXPECT_EQ(m->cameras[0], camera->handle);
	}
	const Monitor *plain = monitor_find(crate->handle);
	EXPECT_EQ(plain->state, MONITOR_VIEW) << "a clutter whose class is no screen";
	EXPECT_TRUE(plain->cameras.empty());

	for (Clutter *c : {screens[0], screens[1], crate})
		monitor_find(c->handle)->flags |= MONITOR_HAS_PICTURE;
	// Forcing an update clears the has-picture flag, so the flag was first set on all three
	// monitors to make a change visible.
	Event *update = make_event(EVENT_FORCE_MONITOR_UPDATE);
	update->links.push(screens[1]->handle);
	update->links.push(crate->handle);
	event_trigger(update, -1, -1, true);
	EXPECT_TRUE(monitor_find(screens[0]->handle)->flags & MONITOR_HAS_PICTURE) << "not linked";
	EXPECT_FALSE(monitor_find(screens[1]->handle)->flags & MONITOR_HAS_PICTURE);
	// Linked, yet untouched, because its class is no screen.
	EXPECT_TRUE(plain->flags & MONITOR_HAS_PICTURE);
}

// Bolt_State switches its bolt emitters; Remove_Object deletes an object and
// otherwise switches off the first kind of level record that has the uid.
TEST_F(WorldServicesTest, BoltStateAndRemoveObjectSwitchLevelRecordsByUid)
{
	BoltEmitter bolt;
	bolt.info.uid = 300;
	level_globals.bolts.add(&bolt);
	Event *state = make_event(EVENT_BOLT_STATE);
	state->links.push(300);
	// No emitter has uid 301; such a link is passed over.
	state->links.push(301);
	event_trigger(state, -1, -1, true);
	EXPECT_TRUE(bolt.on);
	event_trigger(state, -1, -1, false);
	EXPECT_FALSE(bolt.on);
	// Switched on again so that Remove_Object has something to switch off.
	event_trigger(state, -1, -1, true);

	light_enable();
	light_init();
	ParticleEmitter emitter;
	emitter.uid = 310;
	emitter.on = true;
	level_globals.emitters.add(&emitter);
	LevelLight light;
	light.uid = 320;
	light.radius = 5.0f;
	light.on = true;
	level_light_make_engine_light(&light);
	level_globals.lights.add(&light);
	Object *crate = make(OBJ_TYPE_CLUTTER);
	Event *remove = make_event(EVENT_REMOVE_OBJECT);
	// The links mix a uid that names nothing, one record of each kind and an object handle, out of
	// order, so neither a miss nor an object may end the walk early.
	for (int link : {999, 320, crate->handle, 300, 310})
		remove->links.push(link);
	event_trigger(remove, -1, -1, true);
	// Deletion only marks the object here, which is why the pointer can still be read.
	EXPECT_TRUE(crate->flags & OF_DELETE);
	EXPECT_FALSE(emitter.on);
	EXPECT_FALSE(bolt.on);
	EXPECT_FALSE(light.on);
	EXPECT_EQ(light_is_on(light.engine_light), 0);
	light_release(light.engine_light);
}

TEST_F(WorldServicesTest, AlarmSirenRelaysTwiceOnceAndAlarmRaisesTheAlarm)
{
	// The goal works as a counter: each relay that reaches the linked Goal_Set adds 1.
	goal_create("heard", 0, 0);
	auto *count = static_cast<EventGoalSet *>(make_event(EVENT_GOAL_SET));
	count->goal_name = "heard";
	auto *siren = static_cast<EventAlarmSiren *>(make_event(EVENT_ALARM_SIREN));
	siren->links.push(count->handle);
	event_trigger(siren, -1, -1, true);
	EXPECT_EQ(goal_find("heard")->value, 2) << "its own relay, then the generic one";
	EXPECT_TRUE(siren->on);
	event_trigger(siren, -1, -1, true);
	// The count goes from 2 to 3, where a siren starting afresh would have made it 4.
	EXPECT_EQ(goal_find("heard")->value, 3) << "already on: only the generic relay";
	event_trigger(siren, -1, -1, false);
	EXPECT_FALSE(siren->on);
	EXPECT_EQ(siren->siren, -1);

	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY));
	// Hidden first, so that the alarm bringing the guard into view can be seen.
	obj_hide(guard);
	Event *alarm = make_event(EVENT_ALARM);
	alarm->links.push(guard->handle);
	event_trigger(alarm, -1, -1, true);
	EXPECT_FALSE(guard->flags & OF_HIDDEN);
	EXPECT_EQ(guard->ai.mode, 10);
	EXPECT_EQ(guard->ai.submode, 12);
	EXPECT_TRUE(alarm_is_active());
	event_trigger(alarm, -1, -1, false);
	EXPECT_FALSE(alarm_is_active());
}

TEST_F(WorldServicesTest, FogStateStoresTheDistanceOnceAndPutsItBack)
{
	level_globals.fog_far = 80.0f;
	level_globals.fog_far2 = 80.0f;
	Event *fog = make_event(EVENT_FOG_STATE);
	struct Step {
		bool on;
		// The expected fog_far and fog_far2 after the step. Off puts -1 in fog_far and keeps the
		// old distance in fog_far2. A second off must not store again, or -1 would overwrite the
		// 80 that on has to restore.
		float far, stored;
	} steps[] = {{false, -1.0f, 80.0f}, {false, -1.0f, 80.0f}, {true, 80.0f, 80.0f}, {true, 80.0f, 80.0f}};
	for (const Step &s : steps) {
		event_trigger(fog, -1, -1, s.on);
		EXPECT_EQ(level_globals.fog_far, s.far) << s.on;
		EXPECT_EQ(level_globals.fog_far2, s.stored) << s.on;
	}
	// Neither fixture resets the fog, so the test puts it back itself.
	level_globals.fog_far = level_globals.fog_far2 = 0.0f;
}

TEST_F(WorldServicesTest, ItemPickupStateSwitchesOnlyItems)
{
	auto *item = static_cast<Item *>(make(OBJ_TYPE_ITEM));
	// The second flag is there to show that only the pickup bit changes.
	item->item_flags = ITEM_FLAG_NO_PICKUP | ITEM_FLAG_FADING;
	Object *crate = make(OBJ_TYPE_CLUTTER);
	const uint32_t crate_flags = crate->flags;
	Event *e = make_event(EVENT_ITEM_PICKUP_STATE);
	// The crate comes first, so a link to something other than an item must not stop the walk
	// before the item.
	e->links.push(crate->handle);
	e->links.push(item->handle);
	event_trigger(e, -1, -1, true);
	EXPECT_EQ(item->item_flags, ITEM_FLAG_FADING);
	event_trigger(e, -1, -1, false);
	EXPECT_EQ(item->item_flags, ITEM_FLAG_NO_PICKUP | ITEM_FLAG_FADING);
	EXPECT_EQ(crate->flags, crate_flags);
}

// A spawned clutter with the flag set does not stay: it is turned into a loose
// piece at once.
TEST_F(WorldServicesTest, SpawnObjectClutterWithTheFlagGoesAtOnce)
{
	for (int flag : {0, 1}) {
		auto *e = static_cast<EventSpawnObject *>(make_event(EVENT_SPAWN_OBJECT));
		e->kind = OBJ_TYPE_CLUTTER;
		e->class_index = 1;
		e->flag = flag;
		e->timer = 2.0f;
		event_trigger(e, -1, -1, true);
		int live = 0, going = 0;
		// Stops at the first clutter found, since stepping on from an object just deleted would
		// not be sound. live is therefore 0 or 1.
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == OBJ_TYPE_CLUTTER) {
				live++;
				going += (o->flags & OF_DELETE) != 0;
				obj_delete(o);
				break;
			}
		// The clutter is made in both rounds; only with the flag set is it already marked for
		// deletion.
		EXPECT_EQ(live, 1) << flag;
		EXPECT_EQ(going, flag) << flag;
	}
}

// The links are indexes into the navigation point list: off closes a point
// (radius 0 fits no one), on gives it the level's radius back.
TEST_F(WorldServicesTest, EnableNavpointClosesAndReopensItsPointsByIndex)
{
	NavNode points[3];
	for (NavNode &n : points) {
		// radius_copy holds the level's own radius, from which a closed point is reopened.
		n.radius_copy = n.radius = 1.5f;
		level_nav_points().add(&n);
	}
	Event *e = make_event(EVENT_ENABLE_NAVPOINT);
	// With three points only 0 to 2 are valid; -1, 3 and 1000000 must be skipped without ending
	// the walk, as 0 comes last.
	for (int index : {2, -1, 3, 1000000, 0})
		e->links.push(index);
	event_trigger(e, -1, -1, false);
	EXPECT_EQ(points[0].radius, 0.0f);
	EXPECT_EQ(points[1].radius, 1.5f) << "not linked";
	EXPECT_EQ(points[2].radius, 0.0f);
	event_trigger(e, -1, -1, true);
	for (const NavNode &n : points)
		EXPECT_EQ(n.radius, 1.5f);
	// The list points at locals and no fixture clears it.
	level_nav_points().clear();
}

// Without a clip the blast's power is radius x damage factor (a clip's damage
// value would multiply it), falling off linearly from the centre.
TEST_F(WorldServicesTest, ExplodeWithoutAClipStillDamagesAroundItsCentre)
{
	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {1, 0, 0}));
	guard->life = 100.0f;
	guard->physics.pos = guard->pos;
	// The box reaches from 0.5 to 1.5 in x, centred on the guard's position 1 away from the blast.
	guard->physics.box_min = {0.5f, -0.5f, -0.5f};
	guard->physics.box_max = {1.5f, 0.5f, 0.5f};
	auto *e = static_cast<EventExplode *>(make_event(EVENT_EXPLODE));
	e->clip = -1;
	e->radius = 4.0f;
	e->damage_factor = 10.0f;
	event_trigger(e, -1, -1, true);
	// Power is 4 x 10 = 40. At distance 1 of radius 4 three quarters remain, so the guard loses 30
	// and keeps 70.
	EXPECT_FLOAT_EQ(guard->life, 100.0f - 4.0f * 10.0f * (1.0f - 1.0f / 4.0f));
}

} // namespace
