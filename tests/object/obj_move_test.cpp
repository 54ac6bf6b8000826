/*
 * Runs the frame's object pass and the drawing of a room over small scenes, and checks them
 * through a trace of named steps. The fixture installs record as the trace callback, so each step
 * is added to the shared list before it happens, and a test can use on_step to change objects in
 * the middle of a pass. Tests then compare the list and the final state of the objects, clearing
 * the list between passes they want to tell apart. The hook is dropped at teardown because its
 * lambdas hold references to locals of the finished test.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/game_reset.h"

namespace {

// The object is kept as a bare address and is null for steps that concern the whole pass. It may
// already be deleted when a test looks at the list, so it is only compared, never read through.
struct Step {
	std::string name;
	Object *obj;
	bool operator==(const Step &o) const { return name == o.name && obj == o.obj; }
};

std::vector<Step> steps;
// Runs at each step before it happens (a type's move that acts, a physics
// step that leaves time over).
std::function<void(const std::string &, Object *)> on_step;

// The step is stored first and the hook runs second, still inside the pass, so what the hook
// changes is seen by the step about to run.
void record(const char *step, Object *obj)
{
	steps.push_back({step, obj});
	if (on_step)
		on_step(step, obj);
}

class ObjPass : public ObjTest {
protected:
	void SetUp() override
	{
		ObjTest::SetUp();
		steps.clear();
		on_step = nullptr;
		// The trace goes in after the base class has restarted the object system, and the base
		// class takes it out again in its own teardown.
		obj_set_trace(record);
	}
	void TearDown() override
	{
		on_step = nullptr;
		ObjTest::TearDown();
	}

	// An object that takes part in the physics, gliding at vel.
	static Object *body(int type, const Vector3 &pos, const Vector3 &vel = {0, 0, 0})
	{
		ObjCreateInfo info;
		info.pos = pos;
		info.velocity = vel;
		info.physics_flags = PF_AWAKE;
		return obj_create(type, -1, -1, &info, 0, nullptr);
	}

	// Matches by address alone, which lets a test ask for the history of an object that the pass
	// has deleted.
	std::vector<std::string> names_for(const Object *obj) const
	{
		std::vector<std::string> out;
		for (const Step &s : steps)
			if (s.obj == obj)
				out.push_back(s.name);
		return out;
	}
	// Gives the first match, or -1 when the step never happened. A null object matches the step
	// for whatever object it ran.
	int index_of(const std::string &name, const Object *obj = nullptr) const
	{
		for (size_t i = 0; i < steps.size(); i++)
			if (steps[i].name == name && (!obj || steps[i].obj == obj))
				return int(i);
		return -1;
	}
};

TEST_F(ObjPass, StepsInOrder)
{
	// The mover and the trigger are made without the awake flag, so they get no physics steps, yet
	// both still get a room update.
	Object *mover = make(OBJ_TYPE_MOVER);
	Object *debris = body(OBJ_TYPE_DEBRIS, {0, 0, 0}, {1, 0, 0});
	Object *entity = body(OBJ_TYPE_ENTITY, {1, 0, 0});
	Object *trigger = make(OBJ_TYPE_TRIGGER);
	obj_move_all();
	// Work goes phase by phase, not object by object: all bodies are stepped, then pairs are
	// processed, and only then is each body moved. Pairs therefore see every body's planned move
	// before any is committed.
	const std::vector<Step> want = {
		{"mover_move", mover},
		{"debris_move", debris},
		{"entity_frame", entity},
		{"mover_move_members", nullptr},
		{"entity_ride_moving_ground", nullptr},
		{"physics_step_body", debris},
		{"physics_step_entity", entity},
		{"obj_process_pairs", nullptr},
		{"physics_move_body", debris},
		{"physics_move_entity", entity},
		{"glass_remove_broken_rooms", nullptr},
		{"mover_post_move", mover},
		{"debris_frame", debris},
		{"entity_move", entity},
		{"weapon_process_effects", nullptr},
		// Every object is new, so every room is looked for.
		{"obj_update_room", mover},
		{"obj_update_room", debris},
		{"obj_update_room", entity},
		{"obj_update_room", trigger},
	};
	EXPECT_EQ(steps, want);
	// A speed of 1 over the fixture's frame time of 0.1 gives 0.1.
	EXPECT_EQ(debris->pos, (Vector3{0.1f, 0, 0})) << "committed where the physics left it";
	EXPECT_EQ(debris->last_pos, (Vector3{0, 0, 0}));
	EXPECT_EQ(entity->flags & OF_NEW, 0u) << "a new entity is now only moved";
	for (Object *o : {mover, debris, entity, trigger})
		EXPECT_EQ(o->flags & OF_MOVED, 0u) << "cleared by the room update";
}

TEST_F(ObjPass, WorkAfterThePhysicsGoesKindByKind)
{
	// Made in the opposite order to the one the work runs in.
	Object *item_awake = body(OBJ_TYPE_ITEM, {0, 0, 0});
	Object *clutter_awake = body(OBJ_TYPE_CLUTTER, {0, 0, 0});
	Object *clutter_asleep = make(OBJ_TYPE_CLUTTER);
	Object *debris_asleep = make(OBJ_TYPE_DEBRIS);
	Object *debris_untouched = make(OBJ_TYPE_DEBRIS);
	Object *mover = make(OBJ_TYPE_MOVER);
	// Contacts as the physics of this frame leaves them (the start of each
	// object's frame clears the last one).
	on_step = [&](const std::string &step, Object *) {
		// The first step after the physics is the place to plant contacts. A fraction below 1
		// means something was touched; debris_untouched is left out so that it shows the case
		// without a contact.
		if (step == "mover_post_move")
			for (Object *o : {item_awake, clutter_awake, clutter_asleep, debris_asleep})
				o->physics.contact.fraction = 0.5f;
	};
	obj_move_all();
	std::vector<Step> after;
	// Keeps only what follows the physics and drops the room updates, which have a test of their
	// own.
	for (size_t i = size_t(index_of("glass_remove_broken_rooms")) + 1; i < steps.size(); i++)
		if (steps[i].name != "obj_update_room")
			after.push_back(steps[i]);
	// Debris comes before clutter and clutter before items, although the item was made first.
	// Untouched debris still gets its frame but no collision step, and the awake clutter gets
	// nothing in spite of its contact.
	const std::vector<Step> want = {
		{"mover_post_move", mover},
		{"debris_frame", debris_asleep},
		{"debris_on_collide", debris_asleep},
		{"debris_frame", debris_untouched},
		{"clutter_on_collide", clutter_asleep},
		// Items touch what they touched even while awake; clutter does not.
		{"item_on_collide", item_awake},
		{"weapon_process_effects", nullptr},
	};
	EXPECT_EQ(after, want);
}

TEST_F(ObjPass, DeletedInItsOwnMoveGetsNoPhysicsAndNoRender)
{
	build_level();
	Object *doomed = body(OBJ_TYPE_WEAPON, {5, 5, 5}, {1, 0, 0});
	Object *late = body(OBJ_TYPE_ITEM, {6, 5, 5});
	// The handle is copied now because the object is gone once the pass returns.
	const int doomed_handle = doomed->handle;
	// One object is marked just before its own move acts, the other at a step that comes after all
	// moves and physics. The two marks show the earliest and the latest fate of a deleted object.
	on_step = [&](const std::string &step, Object *obj) {
		if (step == "weapon_move")
			obj_flag_for_deletion(obj);
		if (step == "weapon_process_effects")
			obj_flag_for_deletion(late);
	};
	obj_move_all();
	EXPECT_EQ(obj_from_handle(doomed_handle), nullptr);
	EXPECT_EQ(names_for(doomed), (std::vector<std::string>{"weapon_move", "obj_delete"}));

	// Marked after its move: it lives until the next pass, but is not drawn.
	ASSERT_EQ(obj_from_handle(late->handle), late);
	steps.clear();
	on_step = nullptr;
	obj_render_room(room_a, false);
	// The room still submits the marked object, but it is never flagged as rendered, which is how
	// the test knows it was not drawn.
	EXPECT_EQ(names_for(late), (std::vector<std::string>{"submit"}));
	EXPECT_EQ(late->flags & OF_RENDERED, 0u);
	obj_move_all();
	EXPECT_EQ(obj_live_count(), 0);
}

TEST_F(ObjPass, RiderListedFirstIsPlacedAfterItsTurnedHost)
{
	// The host faces +x (turned 90 degrees), the rider sits 2 units to its
	// world +z side, that is on the host's left.
	Object *rider = body(OBJ_TYPE_CLUTTER, {10, 0, 2});
	Object *host = body(OBJ_TYPE_CLUTTER, {10, 0, 0}, {0, 0, 0});
	// The rows are the right, up and forward vectors, so forward is +x and right is -z.
	const Matrix3 turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
	// The object's orientation and both physics copies are set together, so that the next physics
	// commit does not bring the old one back.
	host->orient = host->physics.orient = host->physics.next_orient = turned;
	obj_attach(rider, host);
	EXPECT_EQ(rider->host_handle, host->handle);
	// The world offset (0, 0, 2) measured along the host's right vector (0, 0, -1) is -2, and it
	// is 0 along up and forward.
	EXPECT_EQ(rider->attach_pos, (Vector3{-2, 0, 0})) << "kept in the host's frame";

	obj_move_all();
	EXPECT_EQ(rider->pos, (Vector3{10, 0, 2})) << "a host that did not move leaves it in place";
	EXPECT_LT(index_of("obj_attach_update", rider), index_of("obj_update_room", host));

	// The host drives forward 3 and turns another 90 degrees: the rider stays
	// on its left.
	host->physics.vel = {3, 0, 0};
	// With a frame of one second, the speed of 3 moves the host exactly 3 units, from 10 to 13.
	frame_time = 1.0f;
	steps.clear();
	on_step = [&](const std::string &step, Object *obj) {
		// The turn is made just before the host's move is committed, so the rider, placed later in
		// the pass, must use the new orientation.
		if (step == "physics_move_body" && obj == host) {
			const Matrix3 back = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
			host->orient = host->physics.orient = host->physics.next_orient = back;
		}
	};
	obj_move_all();
	EXPECT_NEAR(host->pos.x, 13.0f, 1e-5f);
	// The host's right vector is now (-1, 0, 0), so the kept offset of -2 lands at 13 + 2 = 15.
	EXPECT_NEAR(rider->pos.x, 15.0f, 1e-5f);
	EXPECT_NEAR(rider->pos.z, 0.0f, 1e-5f);
	EXPECT_NEAR(rider->orient.fvec.x, 1.0f, 1e-5f) << "it turned with the host (still facing its left)";
	EXPECT_EQ(names_for(rider), (std::vector<std::string>{"clutter_move", "obj_attach_update", "obj_update_room"}))
		<< "no physics of its own";
	EXPECT_EQ(rider->flags & OF_MARKED, OF_MARKED);

	// A chain that loops back on itself ends.
	obj_attach(host, rider);
	// Host and rider now name each other as host. Returning from this call is the whole check:
	// following the chain must not run forever.
	obj_move_all();
}

TEST_F(ObjPass, RoomsFollowMovesButNotIntoRock)
{
	build_level();
	// The frame lasts 0.1, so a speed of 100 covers 10 units, from x 5 to x 15.
	Object *walker = body(OBJ_TYPE_DEBRIS, {5, 5, 5}, {100, 0, 0}); // into B
	Object *digger = body(OBJ_TYPE_DEBRIS, {5, 5, 5}, {0, -100, 0}); // under the floor
	// Falls 5 units, from y 8 to y 3, which is below the liquid surface at y 5.
	Object *swimmer = body(OBJ_TYPE_CLUTTER, {45, 8, 5}, {0, -50, 0});
	for (Room *r : {room_a, room_b, room_liquid})
		r->visited = true;
	// The rooms were marked as drawn above because resting or gliding clutter in an undrawn room
	// can be left out of the physics, and the swimmer would then never sink.
	obj_move_all();
	EXPECT_EQ(walker->room, room_b);
	EXPECT_EQ(walker->room_pos, walker->pos);
	EXPECT_EQ(digger->room, room_a) << "outside every room it keeps its old room";
	EXPECT_EQ(digger->pos.y, -5.0f);
	EXPECT_EQ(swimmer->room, room_liquid);
	EXPECT_EQ(swimmer->flags & OF_IN_LIQUID, OF_IN_LIQUID);
	EXPECT_EQ(walker->flags & OF_IN_LIQUID, 0u);
}

TEST_F(ObjPass, WhoTakesPartInThePhysics)
{
	build_level();
	Player player;
	Object *me = body(OBJ_TYPE_ENTITY, {1, 1, 1});
	player.entity_handle = me->handle;
	me->flags |= OF_PLAYER;
	// The distance is to the nearest player of the players list.
	player.next = player.prev = &player;
	const PlayerListBack list_back;
	player_list = &player;

	// Each setup changes a freshly made awake object in room A, and needed is the answer expected
	// for it.
	struct Case {
		const char *what;
		int type;
		std::function<void(Object *)> setup;
		bool needed;
	};
	// The two distance cases lie on either side of 30: z 30.9 and 31.1 less the player's z of 1
	// give 29.9 and 30.1. Multiplayer and the keep-awake bit both lift that limit.
	const Case cases[] = {
		{"asleep", OBJ_TYPE_CLUTTER, [](Object *o) { o->physics.flags = 0; }, false},
		{"hidden", OBJ_TYPE_CLUTTER, [](Object *o) { o->flags |= OF_HIDDEN; }, false},
		{"attached", OBJ_TYPE_CLUTTER, [](Object *o) { o->host_handle = 5; }, false},
		{"attached, own orientation", OBJ_TYPE_CLUTTER,
		 [](Object *o) {
			 o->host_handle = 5;
			 o->flags |= OF_FREE_ORIENT;
		 },
		 false},
		{"attached, own orientation, drawn room", OBJ_TYPE_CLUTTER,
		 [this](Object *o) {
			 // Being attached normally rules an object out. It takes part here because it has its
			 // own orientation and its room is drawn; the case before shows that the orientation
			 // alone is not enough.
			 o->host_handle = 5;
			 o->flags |= OF_FREE_ORIENT;
			 room_a->visited = true;
		 },
		 true},
		{"no physics bit", OBJ_TYPE_ENTITY, [](Object *o) { static_cast<Entity *>(o)->entity_flags2 = 0x40; },
		 false},
		{"no room", OBJ_TYPE_CLUTTER, [](Object *o) { o->room = nullptr; }, true},
		{"drawn room", OBJ_TYPE_CLUTTER, [this](Object *) { room_a->visited = true; }, true},
		{"skip once, drawn room", OBJ_TYPE_CLUTTER,
		 [this](Object *o) {
			 // The drawn room would let this object in, so the refusal can only come from the skip
			 // flag.
			 o->physics.flags |= PF_SKIP_ONCE;
			 room_a->visited = true;
		 },
		 false},
		{"weapon", OBJ_TYPE_WEAPON, [](Object *) {}, true},
		{"dead", OBJ_TYPE_CORPSE, [](Object *o) { o->life = 0.0f; }, true},
		{"clutter out of sight", OBJ_TYPE_CLUTTER, [](Object *) {}, false},
		{"entity 29.9 from the player", OBJ_TYPE_ENTITY, [](Object *o) { o->pos = {1, 1, 30.9f}; }, true},
		{"entity 30.1 from the player", OBJ_TYPE_ENTITY, [](Object *o) { o->pos = {1, 1, 31.1f}; }, false},
		{"far entity in multiplayer", OBJ_TYPE_ENTITY,
		 [](Object *o) {
			 o->pos = {1, 1, 50};
			 multi_state.active = true;
		 },
		 true},
		{"far entity kept awake", OBJ_TYPE_ENTITY,
		 [](Object *o) {
			 o->pos = {1, 1, 50};
			 static_cast<Entity *>(o)->entity_flags2 = 0x80000000u;
		 },
		 true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		player_local = &player;
		Object *o = body(c.type, {5, 5, 5});
		ASSERT_NE(o, nullptr);
		c.setup(o);
		// Cleared first so that the flag checked below is the one this call leaves.
		o->flags &= ~OF_SKIP_PHYSICS;
		EXPECT_EQ(obj_physics_needed(o), c.needed);
		EXPECT_EQ((o->flags & OF_SKIP_PHYSICS) != 0, !c.needed);
		// The skip lasts for one query: the call uses the flag up, whatever its answer.
		EXPECT_EQ(o->physics.flags & PF_SKIP_ONCE, 0u);
		obj_delete(o);
		// Some setups change the room or the multiplayer state, which would leak into the next
		// case if not put back.
		room_a->visited = false;
		multi_state.active = false;
	}
	// The player's own entity, and what carries it, always take part.
	Object *car = body(OBJ_TYPE_ENTITY, {1, 1, 1});
	me->host_handle = car->handle;
	me->flags |= OF_FREE_ORIENT;
	// Attached with its own orientation in an undrawn room, this entity would be refused by the
	// table above. Belonging to the player overrides that.
	EXPECT_TRUE(obj_physics_needed(me));
	EXPECT_TRUE(obj_physics_needed(car));
}

TEST_F(ObjPass, PhysicsIterationsAreCapped)
{
	// Without commit a step never uses its time: at most ten iterations.
	frame_time = 0.25f;
	// A quarter second is not below the limit for an early commit, so this body keeps its whole
	// time and runs into the cap.
	Object *o = body(OBJ_TYPE_DEBRIS, {0, 0, 0}, {1, 0, 0});
	physics_prestep(o);
	ObjPhysicsList list;
	list.add(o);
	obj_physics_iterate(&list, false);
	int n = 0;
	for (const Step &s : steps)
		n += s.name == "physics_step_body";
	EXPECT_EQ(n, OBJ_PHYSICS_MAX_ITERATIONS);
	// The list is emptied even though the body never used its time, which lets the second half add
	// the same body again.
	EXPECT_EQ(list.count, 0);
	EXPECT_EQ(o->pos, (Vector3{0, 0, 0})) << "nothing committed";

	// Less than a quarter second left after the fourth iteration: committed.
	steps.clear();
	frame_time = 0.1f;
	physics_prestep(o);
	list.add(o);
	obj_physics_iterate(&list, false);
	n = 0;
	for (const Step &s : steps)
		n += s.name == "physics_step_body";
	// With only 0.1 left the early commit applies, so one step follows the full iterations instead
	// of running on to the cap.
	EXPECT_EQ(n, OBJ_PHYSICS_MIN_FULL_ITERATIONS + 1);

	ObjPhysicsList full;
	for (int i = 0; i < ObjPhysicsList::capacity; i++)
		EXPECT_EQ(full.add(o), i);
	// A full list refuses the object with -1 and does not grow.
	EXPECT_EQ(full.add(o), -1);
}

TEST_F(ObjPass, TooFastEntityIsCrushed)
{
	// The falling speeds of 101 and 99 lie on either side of the limit of 100.
	Object *e = body(OBJ_TYPE_ENTITY, {0, 0, 0}, {0, -101, 0});
	Object *slow = body(OBJ_TYPE_ENTITY, {0, 0, 0}, {0, -99, 0});
	e->flags |= OF_INVULNERABLE;
	obj_move_all();
	EXPECT_GE(index_of("obj_apply_damage", e), 0);
	EXPECT_EQ(index_of("obj_apply_damage", slow), -1);
	EXPECT_EQ(e->flags & OF_DAMAGED, OF_DAMAGED) << "the rules do not protect it";
}

TEST_F(ObjPass, RoomSubmitsItsObjectsInAFixedOrder)
{
	build_level();
	Player player;
	player_local = &player;
	// The objects are made in an order unlike the one they are drawn in. The hidden entity, the
	// weapon kept out of room drawing, the item at x 15 in room B and the event must not be
	// submitted at all.
	Object *entity = make(OBJ_TYPE_ENTITY, {1, 1, 1});
	Object *hidden = make(OBJ_TYPE_ENTITY, {1, 1, 1}, OF_HIDDEN);
	Object *glare = make(OBJ_TYPE_GLARE, {1, 1, 1});
	Object *plain_glare = make(OBJ_TYPE_GLARE, {1, 1, 1});
	Object *brush = make(OBJ_TYPE_MOVER_BRUSH, {1, 1, 1});
	Object *corpse = make(OBJ_TYPE_CORPSE, {1, 1, 1});
	Object *debris = make(OBJ_TYPE_DEBRIS, {1, 1, 1});
	Object *clutter = make(OBJ_TYPE_CLUTTER, {1, 1, 1});
	Object *quiet_weapon = make(OBJ_TYPE_WEAPON, {1, 1, 1}, OF_NO_ROOM_RENDER);
	Object *weapon = make(OBJ_TYPE_WEAPON, {1, 1, 1});
	Object *item = make(OBJ_TYPE_ITEM, {1, 1, 1});
	Object *elsewhere = make(OBJ_TYPE_ITEM, {15, 1, 1});
	Object *event = make(OBJ_TYPE_EVENT, {1, 1, 1});
	(void)hidden, (void)quiet_weapon, (void)elsewhere, (void)event;

	obj_render_room(room_a, false);
	std::vector<Step> submitted;
	for (const Step &s : steps)
		if (s.name == "submit")
			submitted.push_back(s);
	// The order is by kind. The two glares keep the order in which they were made.
	const std::vector<Step> want = {
		{"submit", item},   {"submit", weapon}, {"submit", clutter},     {"submit", debris},
		{"submit", corpse}, {"submit", brush},  {"submit", glare},       {"submit", plain_glare},
		{"submit", entity},
	};
	EXPECT_EQ(submitted, want);
	EXPECT_EQ(index_of("obj_render", plain_glare), -1) << "only tested for visibility";
	// Submitting a glare only sets this flag, which the separate glare pass reads later.
	EXPECT_TRUE(static_cast<Glare *>(plain_glare)->glare_flags & GLARE_IN_VIEW);
	EXPECT_EQ(item->flags & OF_RENDERED, OF_RENDERED);

	// A brush already drawn this frame is not drawn again from another room.
	steps.clear();
	// Only the room pointer changes. The brush keeps its rendered flag from room A, and that flag
	// is what stops the second drawing.
	brush->room = room_b;
	obj_render_room(room_b, false);
	EXPECT_EQ(index_of("submit", brush), -1);
	// Clearing the flags starts a new frame as far as drawing is concerned, so the brush may be
	// drawn once more.
	obj_clear_render_flags();
	EXPECT_EQ(item->flags & OF_RENDERED, 0u);
	obj_render_room(room_b, false);
	EXPECT_GE(index_of("submit", brush), 0);

	// With include-attached, the vehicle the local player rides is drawn from
	// whatever room is drawn.
	steps.clear();
	Object *me = make(OBJ_TYPE_ENTITY, {1, 1, 1});
	player.entity_handle = me->handle;
	me->host_handle = entity->handle;
	// The ridden entity is in room A while room B is drawn, so it can only be submitted through
	// the rider's host handle.
	obj_render_room(room_b, true);
	EXPECT_GE(index_of("submit", entity), 0);
}

TEST_F(ObjPass, MuzzleFlashRingWraps)
{
	const Vector3 at = {1, 2, 3};
	MuzzleFlash *first = obj_muzzle_flash_queue(1, &at, &mat_identity, 0);
	// Starting at 1, the loop fills the slots left after the first flash, so the next request is
	// the one that wraps.
	for (int i = 1; i < OBJ_MUZZLE_FLASHES; i++)
		EXPECT_NE(obj_muzzle_flash_queue(2, &at, &mat_identity, 0), first);
	// The oldest slot is handed out again and its contents are overwritten, even if that flash is
	// still waiting.
	EXPECT_EQ(obj_muzzle_flash_queue(3, &at, &mat_identity, 1), first);
	EXPECT_EQ(first->glare_type, 3);
	EXPECT_EQ(first->flags, 1);
}

} // namespace
