/*
 * Exercises the object system's bookkeeping from creation to deletion: slots, signatures, uids,
 * pool records, rooms, level unload and handle moves. The tests make objects through the fixture's
 * make() or obj_create(), then read global counters, the free slot list and the live list to see
 * what each step consumed or gave back. A handle holds the slot in its low 16 bits and a signature
 * above them, so a reused slot does not answer to an old handle. Freed slots queue up and come
 * back oldest first, while pool records come back last freed first.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/game_reset.h"

namespace {

using ObjCreate = ObjTest;

// Returns the free slots in the order they will be handed out. The buffer starts at the largest
// possible size because the call fills a raw array, and is then cut to the count it returns.
std::vector<int> free_slots()
{
	std::vector<int> out(OBJ_MAX_SLOTS);
	out.resize(size_t(obj_free_slot_order(out.data(), OBJ_MAX_SLOTS)));
	return out;
}

// Counts by walking the links, so it can disagree with obj_live_count() if an object is counted
// but not linked, or the reverse.
int list_length()
{
	int n = 0;
	for (Object *o = obj_first(); o; o = obj_next(o))
		n++;
	return n;
}

TEST_F(ObjCreate, HandlesSlotsAndStaleHandles)
{
	std::vector<Object *> objs;
	for (int i = 0; i < OBJ_MAX_SLOTS; i++) {
		Object *o = make(OBJ_TYPE_CLUTTER);
		ASSERT_NE(o, nullptr) << i;
		// Slot 0 gets signature 1 and slot 5 gets signature 6, so the handle of slot 5 is 5 + 6 *
		// 65536 = 393221.
		EXPECT_EQ(o->handle, i + (i + 1) * 65536) << "slots in order, one signature each";
		objs.push_back(o);
	}
	EXPECT_EQ(make(OBJ_TYPE_CLUTTER), nullptr) << "every slot taken";
	const int sig = obj_current_signature();
	// The current signature is the one the next object will get: after N creations from 1 it
	// stands at N + 1.
	EXPECT_EQ(sig, OBJ_MAX_SLOTS + 1) << "a refusal for want of a slot takes no signature";

	// Freed slots are handed out in the order they were freed, after those
	// that were already free.
	const int old5 = objs[5]->handle, old3 = objs[3]->handle;
	// Freed as 5 then 3 so that the expected order differs both from ascending slot order and from
	// last freed first.
	obj_delete(objs[5]);
	obj_delete(objs[3]);
	EXPECT_EQ(free_slots(), (std::vector<int>{5, 3}));
	Object *a = make(OBJ_TYPE_CLUTTER);
	Object *b = make(OBJ_TYPE_CLUTTER);
	EXPECT_EQ(a->handle & 0xFFFF, 5);
	EXPECT_EQ(b->handle & 0xFFFF, 3);
	// Slot 5 is in use again here, so only the signature in the upper bits can tell the old handle
	// from the new one.
	EXPECT_EQ(obj_from_handle(old5), nullptr) << "the slot now holds another signature";
	EXPECT_EQ(obj_from_handle(a->handle), a);
	EXPECT_EQ(obj_handle_to_uid(old3), -1);
	EXPECT_EQ(obj_handle_to_uid(-1), -1);
	EXPECT_EQ(obj_handle_to_uid(b->handle), b->uid);
	EXPECT_EQ(obj_live_count(), OBJ_MAX_SLOTS);
	EXPECT_EQ(list_length(), OBJ_MAX_SLOTS);
}

TEST_F(ObjCreate, SignatureRunsOneTo29998)
{
	// Each object is deleted at once, so the slots never run out while the signatures advance. The
	// loop uses up 1 to OBJ_MAX_SIGNATURE - 1, which leaves the highest one for the next object.
	for (int i = 1; i < OBJ_MAX_SIGNATURE; i++)
		obj_delete(make(OBJ_TYPE_TRIGGER));
	Object *last = make(OBJ_TYPE_TRIGGER);
	EXPECT_EQ(last->handle >> 16, 29998);
	Object *wrapped = make(OBJ_TYPE_TRIGGER);
	// The wrap goes to 1, not 0, so no object made here has a zero signature.
	EXPECT_EQ(wrapped->handle >> 16, 1);
}

TEST_F(ObjCreate, UidsCountDownAndRestartAtLevelReset)
{
	Object *a = make(OBJ_TYPE_ITEM);
	Object *b = make(OBJ_TYPE_ENTITY, {}, OF_PERSISTENT);
	EXPECT_EQ(a->uid, 2147483647);
	EXPECT_EQ(b->uid, 2147483646);
	// The call itself uses up a uid: each call returns the counter and moves it down by one. Later
	// tests allow for this when they compare uids.
	EXPECT_EQ(obj_next_uid(), 2147483645);
	EXPECT_EQ(obj_peak_count(), 2);

	obj_delete_all_but_persistent();
	EXPECT_EQ(obj_from_handle(b->handle), b) << "persistent objects survive";
	EXPECT_EQ(obj_live_count(), 1);
	// The peak goes back to 0 and is not recounted from the survivors, although one object is
	// still live.
	EXPECT_EQ(obj_peak_count(), 0);
	EXPECT_EQ(make(OBJ_TYPE_ITEM)->uid, 2147483647);
}

TEST_F(ObjCreate, FindByUidAndName)
{
	Object *marked_player = make(OBJ_TYPE_ENTITY);
	Object *player = make(OBJ_TYPE_ENTITY);
	Object *marked = make(OBJ_TYPE_CLUTTER);
	// Two objects share one uid, so the lookup has to choose between them by the deletion mark.
	marked_player->uid = player->uid = OBJ_UID_LOCAL_PLAYER;
	obj_flag_for_deletion(marked_player);
	marked->uid = 77;
	obj_flag_for_deletion(marked);
	marked->name = "Crate_One";

	EXPECT_EQ(obj_find_by_uid(OBJ_UID_LOCAL_PLAYER), player) << "-999 skips one marked for deletion";
	EXPECT_EQ(obj_find_by_uid(77), marked) << "other uids do not";
	EXPECT_EQ(obj_find_by_uid(-1), nullptr);
	EXPECT_EQ(obj_find_by_uid(12345), nullptr);
	// Names match whatever the case of the letters, but only as a whole: the leading part "crate"
	// finds nothing.
	EXPECT_EQ(obj_find_by_name("crate_one"), marked);
	EXPECT_EQ(obj_find_by_name("crate"), nullptr);
}

TEST_F(ObjCreate, RecordAtCreation)
{
	Object *parent = make(OBJ_TYPE_ENTITY);
	// Values other than the defaults of 0 and 1 that the orphan below gets, so a child that shows
	// them must have copied them from its parent.
	parent->team = 2;
	parent->friendliness = 3;
	struct Case {
		int type;
		uint32_t flags;
		bool physics;
	};
	// No row asks for any flags, so the physics column shows what creation decides from the type
	// alone.
	const Case cases[] = {
		{OBJ_TYPE_ENTITY, 0, true},	 {OBJ_TYPE_ITEM, 0, true},     {OBJ_TYPE_WEAPON, 0, true},
		{OBJ_TYPE_DEBRIS, 0, true},	 {OBJ_TYPE_CLUTTER, 0, true},  {OBJ_TYPE_TRIGGER, 0, false},
		{OBJ_TYPE_EVENT, 0, false},	 {OBJ_TYPE_CORPSE, 0, true},   {OBJ_TYPE_MOVER, 0, false},
		{OBJ_TYPE_MOVER_BRUSH, 0, false}, {OBJ_TYPE_GLARE, 0, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		Object *o = make(c.type, {1, 2, 3}, c.flags, parent->handle);
		ASSERT_NE(o, nullptr);
		EXPECT_EQ(o->type, uint32_t(c.type));
		EXPECT_EQ((o->flags & OF_PHYSICS) != 0, c.physics);
		EXPECT_EQ(o->flags & (OF_NEW | OF_MOVED), OF_NEW | OF_MOVED);
		EXPECT_EQ(o->team, 2);
		EXPECT_EQ(o->friendliness, 3);
		EXPECT_EQ(o->parent_handle, parent->handle);
		EXPECT_EQ(o->life, 100.0f);
		EXPECT_EQ(o->armor, 0.0f);
		EXPECT_EQ(o->killer_id, 255);
		EXPECT_EQ(o->host_handle, -1);
		EXPECT_EQ(o->create_pos, (Vector3{1, 2, 3}));
		EXPECT_EQ(o->last_pos, (Vector3{1, 2, 3}));
		EXPECT_EQ(o->radius, 1.0f) << "no mesh and no radius: 1";
		EXPECT_EQ(o->name.length(), 0);
	}
	// This handle means slot 0 with signature 32767, above the 29998 where creation wraps, so no
	// parent is found and the defaults stay.
	Object *orphan = make(OBJ_TYPE_CLUTTER, {}, 0, 0x7FFF0000);
	EXPECT_EQ(orphan->team, 0);
	EXPECT_EQ(orphan->friendliness, 1);

	// Hidden objects make their pairs later; no-object-collide clears the
	// physics flag; a given radius is kept.
	ObjCreateInfo info;
	info.radius = 2.5f;
	info.physics_flags = PF_COLLIDE_OBJECTS | PF_COLLIDE_LEVEL;
	Object *hidden = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, OF_HIDDEN | OF_NO_OBJECT_COLLIDE, nullptr);
	EXPECT_EQ(hidden->flags & OF_PAIRS_DEFERRED, OF_PAIRS_DEFERRED);
	EXPECT_EQ(hidden->radius, 2.5f);
	EXPECT_EQ(hidden->physics.flags, PF_COLLIDE_LEVEL);
	EXPECT_EQ(obj_create(11, -1, -1, &info, 0, nullptr), nullptr) << "no such type";
	EXPECT_EQ(obj_create(OBJ_TYPE_EVENT, -1, -1, &info, 0, nullptr), nullptr) << "the event factory refuses";
}

TEST_F(ObjCreate, ThousandsOfEveryTypeKeepCountsAndPools)
{
	std::vector<Object *> live;
	int expected[OBJ_NUM_TYPES] = {};
	// A fixed seed gives the same run of creations and deletions every time, so a failure can be
	// repeated.
	uint32_t seed = 12345;
	// The upper 16 bits are used because the low bits of such a generator repeat after very short
	// cycles. The unsigned arithmetic wraps by design.
	auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
	for (int step = 0; step < 6000; step++) {
		// About one step in three deletes, and above 600 live objects every step does, so there
		// are never more than 601. Without the cap the slots could run out and break the assertion
		// that a type whose pool has room can be made.
		if (!live.empty() && (next() % 3 == 0 || live.size() > 600)) {
			const size_t i = next() % live.size();
			expected[live[i]->type]--;
			obj_delete(live[i]);
			// The last entry fills the gap, which keeps removal cheap; the order of the list does
			// not matter because victims are picked at random.
			live[i] = live.back();
			live.pop_back();
			continue;
		}
		const int type = int(next() % OBJ_NUM_TYPES);
		ObjPoolStats pool;
		// Must be read before make(), which changes the counts. A type without a pool returns
		// false, and then the unset stats are not looked at.
		const bool full = obj_pool_stats(type, &pool) && pool.in_use_count == pool.capacity;
		Object *o = make(type);
		if (full) {
			EXPECT_EQ(o, nullptr);
			continue;
		}
		ASSERT_NE(o, nullptr) << type;
		expected[type]++;
		live.push_back(o);
	}
	int counted[OBJ_NUM_TYPES] = {};
	for (Object *o = obj_first(); o; o = obj_next(o))
		counted[o->type]++;
	// Compares three separate tallies for each type: the test's own, the walk of the live list and
	// the system's counter, with the pool's figures as a fourth where there is one.
	for (int t = 0; t < OBJ_NUM_TYPES; t++) {
		EXPECT_EQ(counted[t], expected[t]) << t;
		EXPECT_EQ(obj_type_count(t), expected[t]) << t;
		ObjPoolStats pool;
		if (obj_pool_stats(t, &pool)) {
			EXPECT_EQ(pool.in_use_count, expected[t]) << pool.name;
			EXPECT_EQ(pool.free_count, pool.capacity - expected[t]) << pool.name;
		}
	}
	EXPECT_EQ(obj_live_count(), int(live.size()));
	// From here on the pointers in live are dead, so only counts are read.
	obj_system_shutdown();
	EXPECT_EQ(obj_live_count(), 0);
	for (int t : {OBJ_TYPE_ITEM, OBJ_TYPE_WEAPON, OBJ_TYPE_DEBRIS, OBJ_TYPE_CORPSE}) {
		ObjPoolStats pool;
		obj_pool_stats(t, &pool);
		EXPECT_EQ(pool.in_use_count, 0) << pool.name;
	}
}

TEST_F(ObjCreate, FullPoolRefusesWithoutTakingASlotOrSignature)
{
	struct Case {
		int type;
		int capacity;
		const char *name;
	};
	// The capacities are written out here, so a change to the size of a pool has to be made in
	// this table too.
	const Case cases[] = {
		{OBJ_TYPE_WEAPON, 50, "Weapon pool"},
		{OBJ_TYPE_DEBRIS, 50, "Debris pool"},
		{OBJ_TYPE_CORPSE, 30, "Corpse pool"},
		{OBJ_TYPE_ITEM, 200, "Item pool"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<Object *> made;
		for (int i = 0; i < c.capacity; i++)
			made.push_back(make(c.type));
		// Checking the last one is enough: nothing is freed during the loop, so a pool that ran
		// out early would still be refusing at the end.
		ASSERT_NE(made.back(), nullptr);
		ObjPoolStats before;
		obj_pool_stats(c.type, &before);
		EXPECT_STREQ(before.name, c.name);
		const int sig = obj_current_signature();
		// The uid the next call should return. If this call returns 1000 the counter is left at
		// 999, and a refused creation must leave it there.
		const int uid = obj_next_uid() - 1;
		const std::vector<int> slots = free_slots();
		const int live = obj_live_count();

		EXPECT_EQ(make(c.type), nullptr);
		ObjPoolStats after;
		obj_pool_stats(c.type, &after);
		EXPECT_EQ(after.in_use_count, before.in_use_count);
		EXPECT_EQ(after.free_count, 0);
		EXPECT_EQ(obj_current_signature(), sig);
		EXPECT_EQ(obj_next_uid(), uid);
		EXPECT_EQ(free_slots(), slots);
		EXPECT_EQ(obj_live_count(), live);

		// The record of the last one deleted is the next one handed out.
		Object *gone = made[c.capacity / 2];
		obj_delete(gone);
		EXPECT_EQ(make(c.type), gone);
		// Every pointer in made is valid and appears once, because the record deleted above was
		// handed out again at the same address.
		for (Object *o : made)
			obj_delete(o);
		obj_pool_stats(c.type, &after);
		EXPECT_EQ(after.in_use_peak, c.capacity);
		EXPECT_EQ(after.heap_count, 0);
	}
}

TEST_F(ObjCreate, PoolRecordsComeBackEmpty)
{
	// A pool record is reused without construction: deletion must empty its
	// heap members (the sanitizer build catches a leak).
	ObjCreateInfo info;
	info.physics_flags = PF_COLLIDE_LEVEL;
	for (int i = 0; i < 3; i++)
		info.spheres.push({{float(i), 0, 0}, 0.5f, -1.0f, 0.0f});
	Object *w = obj_create(OBJ_TYPE_WEAPON, -1, -1, &info, 0, nullptr);
	ASSERT_EQ(w->physics.spheres.count, 3);
	w->name = "a projectile with a name long enough to live on the heap";
	obj_delete(w);
	ObjCreateInfo plain;
	Object *again = obj_create(OBJ_TYPE_WEAPON, -1, -1, &plain, 0, nullptr);
	// An assertion, because the checks below mean something only if this is the very record that
	// held the name and the spheres.
	ASSERT_EQ(again, w);
	EXPECT_EQ(again->name.length(), 0);
	EXPECT_EQ(again->physics.spheres.count, 0);
}

TEST_F(ObjCreate, FailedMeshLoadPutsItsSlotLast)
{
	// One live object, so that the checks on the count and the list after a failure do not run on
	// an empty system.
	make(OBJ_TYPE_CLUTTER);
	const int sig = obj_current_signature();
	const int live = obj_live_count();
	const std::string long_name = std::string(300, 'm') + ".k3m";
	for (const char *name : {"missing.k3m", long_name.c_str(), "no_extension"}) {
		SCOPED_TRACE(name);
		const std::vector<int> before = free_slots();
		const int uid = obj_next_uid() - 1;
		ObjCreateInfo info;
		info.mesh_name = name;
		info.mesh_kind = OBJ_MESH_CHARACTER;
		EXPECT_EQ(obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, nullptr), nullptr);
		EXPECT_EQ(obj_live_count(), live);
		EXPECT_EQ(list_length(), live);
		// The expected order is the old one turned by one place: free slots 4, 7, 9 become 7, 9,
		// 4.
		std::vector<int> want(before.begin() + 1, before.end());
		want.push_back(before.front());
		EXPECT_EQ(free_slots(), want) << "the slot that was taken is now last";
		EXPECT_EQ(obj_next_uid(), uid - 1) << "the uid counter moved on";
	}
	// One signature is spent for each of the three names. A full pool refuses before anything is
	// taken, but a mesh fails after the slot, the signature and the uid have been used.
	EXPECT_EQ(obj_current_signature(), sig + 3) << "so did the signature";
}

TEST_F(ObjCreate, RoomsDecideWhereObjectsMayBe)
{
	build_level();
	struct Case {
		int type;
		bool multiplayer;
		bool made;
	};
	// The point at x 30 lies in no room. Events and movers may exist there, an entity only in
	// multiplayer, and clutter not even then.
	const Case outside[] = {
		{OBJ_TYPE_ENTITY, false, false}, {OBJ_TYPE_ENTITY, true, true},	  {OBJ_TYPE_EVENT, false, true},
		{OBJ_TYPE_MOVER, false, true},   {OBJ_TYPE_CLUTTER, true, false}, {OBJ_TYPE_ITEM, false, false},
	};
	for (const Case &c : outside) {
		// Puts both columns in one number: type 3 in multiplayer would show as 31.
		SCOPED_TRACE(c.type * 10 + c.multiplayer);
		multi_state.active = c.multiplayer;
		Object *o = make(c.type, {30, 5, 5});
		EXPECT_EQ(o != nullptr, c.made);
		if (o) {
			EXPECT_EQ(o->room, nullptr);
		}
	}
	multi_state.active = false;
	EXPECT_EQ(make(OBJ_TYPE_ENTITY, {5, 5, 5})->room, room_a);
	EXPECT_EQ(make(OBJ_TYPE_ITEM, {15, 5, 5})->room, room_b);
	Object *given = nullptr;
	ObjCreateInfo info;
	info.pos = {30, 5, 5};
	given = obj_create(OBJ_TYPE_CLUTTER, -1, -1, &info, 0, room_b);
	ASSERT_NE(given, nullptr) << "a room given by the caller is taken as it is";
	// The same position that belongs to no room in the table above, so the room can only have come
	// from the argument.
	EXPECT_EQ(given->room, room_b);
	EXPECT_EQ(given->room_pos, info.pos);
}

TEST_F(ObjCreate, LevelUnloadKeepsPersistentAndMarkedUnlessLeavingForTheMenu)
{
	static const GameStateHandlers quiet = {
		[](int, int) {}, [](int, int, bool) {}, [](int) { return true; }, [](int) { return true; },
		[](int, bool) {},
	};
	for (int state : {int(GS_IN_GAME), int(GS_END_LEVEL)}) {
		SCOPED_TRACE(state);
		gamestate_set_handlers(&quiet);
		gamestate_init();
		gamestate_set(state, true);
		gamestate_process();
		ASSERT_EQ(gamestate_current(), state);
		Object *persistent = make(OBJ_TYPE_ENTITY, {}, OF_PERSISTENT);
		// Any non-null pointer will do, as the test only looks at whether the unload clears it.
		// The flag below marks it as not owned, so that deleting the object does not free it as a
		// mesh.
		persistent->mesh = reinterpret_cast<KMesh *>(persistent);
		persistent->flags |= OF_MESH_NOT_OWNED;
		Object *marked = obj_flag_for_deletion(make(OBJ_TYPE_CLUTTER));
		Object *plain = make(OBJ_TYPE_ITEM);
		// Taken before the unload, because the objects may be gone afterwards and a handle can
		// still be looked up when a pointer must not be followed.
		const int h_persistent = persistent->handle, h_marked = marked->handle, h_plain = plain->handle;
		obj_level_unload();
		const bool keep = state != GS_END_LEVEL;
		EXPECT_EQ(obj_from_handle(h_persistent) != nullptr, keep);
		EXPECT_EQ(obj_from_handle(h_marked) != nullptr, keep);
		EXPECT_EQ(obj_from_handle(h_plain), nullptr);
		if (keep) {
			EXPECT_EQ(persistent->mesh, nullptr) << "the next level gives it its mesh again";
		}
		// The first state leaves objects alive, so the system is restarted to give the second an
		// empty start.
		obj_system_shutdown();
		obj_system_init();
	}
	gamestate_init();
	gamestate_set_handlers(nullptr);
}

TEST_F(ObjCreate, UseTypesNamesAndHandleMoves)
{
	EntityClass turret;
	turret.use = 4;
	Object *e = make(OBJ_TYPE_ENTITY);
	// An entity's use type comes from its class record. The record is a local, and e is deleted
	// before the function ends.
	static_cast<Entity *>(e)->info = &turret;
	const std::pair<Object *, int> uses[] = {
		{e, 4}, {make(OBJ_TYPE_WEAPON), 8}, {make(OBJ_TYPE_TRIGGER), 7}, {make(OBJ_TYPE_ITEM), 0}, {nullptr, 0},
	};
	for (const auto &[obj, use] : uses)
		EXPECT_EQ(obj_get_use_type(obj), use);

	String text;
	e->name = "Guard";
	e->uid = 42;
	obj_debug_name(e, &text);
	EXPECT_STREQ(text.c_str(), "Guard (42)");

	// Moving to another handle: the old slot goes to the end of the free
	// list, the new one leaves it; a slot held by another object refuses.
	// Its emitters follow it to the new handle.
	Object *other = make(OBJ_TYPE_CLUTTER);
	const int from = e->handle & 0xFFFF;
	ParticleEmitter smoke, sparks;
	smoke.host_handle = sparks.host_handle = e->handle;
	smoke.next = &sparks;
	e->emitters = &smoke;
	// A refused move must change nothing, so the emitter is checked against the old handle next.
	EXPECT_FALSE(obj_set_handle(e, other->handle));
	EXPECT_EQ(smoke.host_handle, e->handle);
	// Signature 9 in slot 0x200 (512): the caller picks both parts, so the slot may be taken from
	// anywhere in the free list, not just its front.
	EXPECT_TRUE(obj_set_handle(e, 0x00090200));
	EXPECT_EQ(obj_from_handle(0x00090200), e);
	EXPECT_EQ(smoke.host_handle, 0x00090200);
	EXPECT_EQ(sparks.host_handle, 0x00090200);
	// The emitters live on the stack, so they are unhooked before the object is deleted.
	e->emitters = nullptr;
	const std::vector<int> order = free_slots();
	EXPECT_EQ(order.back(), from);
	EXPECT_EQ(std::count(order.begin(), order.end(), 0x200), 0);
	obj_delete(e);
	EXPECT_EQ(free_slots().back(), 0x200);
}

// A vehicle counts as a player's while any player of the list rides it: on a
// server that includes a remote player. (Pins a changed behaviour: only the
// local player's body was asked.)
TEST_F(ObjCreate, AVehicleRiddenByAnyListedPlayerIsAPlayers)
{
	Object *car = make(OBJ_TYPE_ENTITY);
	Object *mine = make(OBJ_TYPE_ENTITY, {}, OF_PLAYER);
	Object *theirs = make(OBJ_TYPE_ENTITY, {}, OF_PLAYER);
	Player local, remote;
	local.entity_handle = mine->handle;
	remote.entity_handle = theirs->handle;
	// A ring of two: each player is both the next and the previous of the other.
	local.next = local.prev = &remote;
	remote.next = remote.prev = &local;
	const PlayerListBack list_back;
	player_list = &local;
	player_local = &local;
	EXPECT_FALSE(obj_is_player_or_vehicle(car));
	theirs->host_handle = car->handle;
	EXPECT_TRUE(obj_is_player_or_vehicle(car)) << "the remote player rides it";
	// The remote player gets off first, so the next result can come only from the local one.
	theirs->host_handle = -1;
	mine->host_handle = car->handle;
	EXPECT_TRUE(obj_is_player_or_vehicle(car));
	// The player it points to is a local variable that ends with this test.
	player_local = nullptr;
}

TEST_F(ObjCreate, MeshKindsByName)
{
	// Case is ignored but the whole word has to match, so "anim2" gives 0 although it starts with
	// a known word.
	const std::pair<const char *, int> cases[] = {
		{"static", 1}, {"Character", 2}, {"ANIM", 3}, {"anim2", 0}, {"", 0},
	};
	for (const auto &[word, kind] : cases)
		EXPECT_EQ(obj_mesh_kind_by_name(word), kind) << word;
}

TEST_F(ObjCreate, PoolHandsOutLastFreedFirst)
{
	// The pool on its own: records 0, 1, ... at first, then LIFO.
	static ObjPool<Object, 3> pool("test pool");
	Object *a = pool.alloc(), *b = pool.alloc(), *c = pool.alloc();
	EXPECT_EQ(a, &pool.records[0]);
	EXPECT_EQ(b, &pool.records[1]);
	EXPECT_EQ(c, &pool.records[2]);
	EXPECT_EQ(pool.alloc(), nullptr);
	EXPECT_EQ(pool.in_use_count, 3);
	EXPECT_EQ(pool.free_count, 0);
	pool.free(a);
	pool.free(c);
	EXPECT_EQ(pool.alloc(), c);
	EXPECT_EQ(pool.alloc(), a);
	EXPECT_EQ(pool.in_use_peak, 3);
	pool.free(a);
	// At this point b and c are in use and only a is free. Shrinking gives up the free record, so
	// the next alloc fails although just two of the three are in use.
	pool.shrink();
	EXPECT_EQ(pool.free_count, 0);
	EXPECT_EQ(pool.alloc(), nullptr);
}

} // namespace
