// Event types that move characters, put them on a path, take their weapons,
// play their animations and hand the player items: what each does to its
// links, and the links it leaves alone.
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event_character.h"
#include "tests/script/script_fixture.h"

namespace {

// Triggers single events by hand and reads back what they wrote into the characters, items and
// clutter they link to. Each test makes its objects, pushes their handles into an event's links
// and calls event_trigger, which acts at once since no delay is set. Events aimed at the player
// carry no links here; they reach the body through player_local and its entity_handle, so the
// set-up fills in both. The values put in beforehand differ from the expected ones, which makes an
// untouched field show up as a failure.
class CharacterMovesTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		player = player_create(true);
		player_local = player;
		body = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {0, 0, 0}, OF_PLAYER));
		player->entity_handle = body->handle;
	}
	void TearDown() override
	{
		// The global is cleared before the record it points to is deleted, so nothing run during
		// the rest of the tear-down can follow it to a dead player.
		player_local = nullptr;
		player_delete(player);
		ScriptTest::TearDown();
	}
	Event *event_at(int type, const Vector3 &pos, const Matrix3 &orient)
	{
		Event *e = make_event(type);
		e->pos = pos;
		e->orient = orient;
		return e;
	}

	Player *player = nullptr;
	Entity *body = nullptr;
	// A quarter turn about the vertical axis.
	const Matrix3 turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
};

TEST_F(CharacterMovesTest, TeleportPlacesEntitiesItemsAndClutterOnly)
{
	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {1, 0, 1}));
	// Any value but 2 would do here: the teleport has to put the character into mode 2, and 9
	// makes that write visible.
	guard->ai.mode = 9;
	Object *item = make(OBJ_TYPE_ITEM, {2, 0, 2});
	Object *crate = make(OBJ_TYPE_CLUTTER, {3, 0, 3});
	Event *other = make_event(EVENT_DELAY);
	other->pos = {4, 0, 4};
	Event *e = event_at(EVENT_TELEPORT, {10, 2, -5}, turned);
	// The casts give the braced list one element type, Object *. Without them the list has no
	// common type and the loop does not compile.
	for (Object *o : {(Object *)guard, item, crate, (Object *)other})
		e->links.push(o->handle);
	event_trigger(e, -1, -1, true);
	// Placement is held twice, in the object and in its physics, and both copies must move
	// together. The quarter turn shows in rvec.z as -1 and in fvec.x as 1, where an unturned
	// object has 0 in both.
	for (Object *o : {(Object *)guard, item, crate}) {
		EXPECT_FLOAT_EQ(o->pos.z, -5.0f) << o->type;
		EXPECT_FLOAT_EQ(o->physics.pos.x, 10.0f) << o->type;
		EXPECT_FLOAT_EQ(o->orient.rvec.z, -1.0f) << o->type;
		EXPECT_FLOAT_EQ(o->physics.orient.fvec.x, 1.0f) << o->type;
	}
	EXPECT_FLOAT_EQ(guard->eye_orient.fvec.x, 1.0f);
	EXPECT_EQ(guard->ai.mode, 2);
	EXPECT_FLOAT_EQ(other->pos.x, 4.0f) << "an event is no placed thing";

	Event *to_player = event_at(EVENT_TELEPORT_PLAYER, {-3, 1, 7}, turned);
	event_trigger(to_player, -1, -1, true);
	EXPECT_FLOAT_EQ(body->pos.x, -3.0f);
	EXPECT_FLOAT_EQ(body->pos.z, 7.0f);
	EXPECT_FLOAT_EQ(body->eye_orient.fvec.x, 1.0f);
}

TEST_F(CharacterMovesTest, GotoPlayerSendsTheAIAfterThePlayerAndAnUnknownListStartsNoFollowing)
{
	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY));
	// The event has to clear the two bits of 0x808 and keep the rest, for which 0x1 stands in:
	// 0x809 becomes 0x1.
	guard->ai.flags = 0x808u | 0x1u;
	auto *e = static_cast<EventGotoPlayer *>(make_event(EVENT_GOTO_PLAYER));
	e->links.push(guard->handle);
	event_trigger(e, -1, -1, true);
	EXPECT_EQ(guard->ai.flags, 0x1u);
	EXPECT_EQ(guard->ai.mode, 10);
	EXPECT_EQ(guard->ai.submode, 12);

	// A list the level does not have starts nothing; the flag byte still marks.
	auto *follow = static_cast<EventFollowWaypoints *>(make_event(EVENT_FOLLOW_WAYPOINTS));
	follow->list_name = "no such list";
	follow->flag2 = 1;
	follow->run = 1;
	follow->links.push(guard->handle);
	event_trigger(follow, -1, -1, true);
	// Mode 10 is left from the Goto_Player event above, so finding it again shows that the refused
	// list did not change the mode.
	EXPECT_EQ(guard->ai.mode, 10);
	EXPECT_FALSE(guard->ai.flags & 0x8u);
	EXPECT_TRUE(guard->entity_flags & 0x100000u);
}

TEST_F(CharacterMovesTest, DropWeaponEmptiesTheHandsAndActivateShieldSwitchesItsBit)
{
	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY));
	Object *held = make(OBJ_TYPE_CLUTTER);
	guard->attached_clutter[1] = held->handle;
	guard->ai.has_weapon[2] = 1;
	guard->ai.clip[2] = 7;
	// Bit 0x20 is the one the shield event switches. Bit 0x1 belongs to neither event and must
	// come through both unchanged.
	guard->entity_flags2 = 0x20 | 0x1;
	Event *drop = make_event(EVENT_DROP_WEAPON);
	drop->links.push(guard->handle);
	event_trigger(drop, -1, -1, true);
	EXPECT_EQ(guard->current_weapon, -1);
	// The held object is only marked for deletion and can still be read here, while the slot that
	// named it is already back to -1.
	EXPECT_TRUE(held->flags & OF_DELETE);
	EXPECT_EQ(guard->attached_clutter[1], -1);
	EXPECT_EQ(guard->ai.has_weapon[2], 0);
	EXPECT_EQ(guard->ai.clip[2], 0);

	Event *shield = make_event(EVENT_ACTIVATE_LEMKE_SHIELD);
	shield->links.push(guard->handle);
	event_trigger(shield, -1, -1, true);
	// The bit works in reverse: turning the event on clears 0x20 (0x21 to 0x1), turning it off
	// sets it again (0x1 to 0x21).
	EXPECT_EQ(guard->entity_flags2, 0x1u);
	event_trigger(shield, -1, -1, false);
	EXPECT_EQ(guard->entity_flags2, 0x21u);
}

// Animation slots and item classes come from level data: any outside the
// tables is refused without a read past them.
TEST_F(CharacterMovesTest, AnimationSlotsAndItemClassesFromLevelDataAreChecked)
{
	auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY));
	for (uint8_t is_action : {0, 1})
		for (int slot : {-1, 3, 1000000}) {
			auto *e = static_cast<EventPlayAnimation *>(make_event(EVENT_PLAY_ANIMATION));
			e->anim = slot;
			e->is_action = is_action;
			// With blocking set, an animation that did start would raise flag 0x8, so the clear
			// flag below proves the slot was refused.
			e->blocking = 1;
			e->links.push(guard->handle);
			event_trigger(e, -1, -1, true);
			EXPECT_FALSE(guard->entity_flags & 0x8u) << "slot " << slot << " holds no animation";
		}
	// Counted after the character and the animation events exist, so only what the next loop makes
	// can raise it: one event for each of the two classes.
	const int before = obj_live_count();
	for (int cls : {-1, 1000000}) {
		auto *give = static_cast<EventGiveItemToPlayer *>(make_event(EVENT_GIVE_ITEM_TO_PLAYER));
		give->item_class = cls;
		event_trigger(give, -1, -1, true);
	}
	EXPECT_EQ(obj_live_count(), before + 2) << "the two events and no item";
}

TEST_F(CharacterMovesTest, CustomAnimationPlaysLoopedAtOnceOrWaitsForTheEntity)
{
	// A looped animation becomes current at once, and blocking adds flag 0x8. Unlooped, 4 goes to
	// pending with flag 0x2000000 and current stays -1. The last two rows are refused, one for the
	// character's mode 7 and one for the animation index -1, and leave both fields at -1.
	struct Case {
		int anim;
		uint8_t loop, blocking;
		int ai_mode;
		int current, pending;
		uint32_t flags;
	} cases[] = {
		{4, 1, 1, 1, 4, -1, 0x8u},
		{4, 1, 0, 1, 4, -1, 0},
		{4, 0, 1, 1, -1, 4, 0x2000000u},
		{4, 1, 1, 7, -1, -1, 0},
		{-1, 1, 1, 1, -1, -1, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "anim " << c.anim << " loop " << int(c.loop) << " mode " << c.ai_mode);
		// Each case gets a fresh character, as a current or pending animation left by the case
		// before would blur the result.
		auto *guard = static_cast<Entity *>(make(OBJ_TYPE_ENTITY));
		guard->ai.mode = c.ai_mode;
		auto *e = static_cast<EventPlayCustomAnimation *>(make_event(EVENT_PLAY_CUSTOM_ANIMATION));
		e->anim = c.anim;
		e->loop = c.loop;
		e->blocking = c.blocking;
		e->links.push(guard->handle);
		event_trigger(e, -1, -1, true);
		EXPECT_EQ(guard->custom_anim, c.current);
		EXPECT_EQ(guard->pending_custom_anim, c.pending);
		EXPECT_EQ(guard->entity_flags & (0x8u | 0x2000000u), c.flags);
	}
}

} // namespace
