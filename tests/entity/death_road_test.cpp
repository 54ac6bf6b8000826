// The road of a death on the generated test level, with a character mesh: a
// blast kills a guard, which plays its death action to the end, drops its item
// and its weapon, and leaves a corpse in its death pose.
#include <string>
#include <vector>

#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj_damage.h"
#include "tests/entity/walk_fixture.h"
#include "tests/support/test_level.h"

namespace death_road_test {

// Takes one guard through a whole death by stepping frames and checking the objects that remain.
// The fixture writes the death animation, reads a guard class that uses it, and builds a
// three-room level without liquid. The test then hurts the guard with radius damage, runs frames
// until its handle no longer resolves, and walks the object list. The base set-up must run first,
// because everything after it builds on its folder and tables.
std::vector<std::string> calls;
void record(const char *step, const char *detail)
{
	calls.push_back(detail ? std::string(step) + " " + detail : std::string(step));
}

class DeathRoad : public WalkTest {
protected:
	// A member, so the level outlives TearDown: it is freed only when the fixture itself is
	// destroyed.
	std::unique_ptr<TestLevel> test_level;

	void SetUp() override
	{
		WalkTest::SetUp();
		// Written before the character registers the folder's files.
		bca::BcaWriter death;
		death.tracks.resize(2);
		dir.write("gdie.bca", death.bytes());
		entity_tbl::Class guard = character("guard", {"stand"});
		guard.set("$Flags:", "(\"walk\" \"humanoid\" \"holds_weapons\")");
		// The table says gdie.kaf while the file written above is gdie.bca. The test insists on a
		// non-negative anim for this action before it hurts the guard.
		guard.add("+Action:", "+Action: \"death_generic\" \"gdie.kaf\" \"\"");
		read({guard});
		TestLevelSpec spec;
		spec.rooms = 3;
		spec.liquid = false;
		test_level = make_test_level(spec);
		level_globals.solid = test_level->solid();
		use_item_classes();
		calls.clear();
		gameplay_set_trace(record);
	}
	void TearDown() override
	{
		// Unhooked first, so nothing the rest of the teardown does is recorded.
		gameplay_set_trace(nullptr);
		item_classes_clear();
		WalkTest::TearDown();
	}
};

TEST_F(DeathRoad, BlastKillsGuardWhichPlaysItsDeathDropsAndLeavesCorpse)
{
	Entity *guard = spawn("guard", {24, 0.55f, 6});
	ASSERT_TRUE(guard && guard->mesh);
	ASSERT_GE(guard->actions[EACTION_DEATH_GENERIC].anim, 0);
	guard->drop_item_class = 0;
	guard->ai.height = 1.8f;
	guard->ai.has_weapon[1] = 1;
	guard->current_weapon = 1;
	// Copied now because the guard is deleted during the test and its fields can't be read
	// afterwards.
	const int handle = guard->handle, uid = guard->uid;

	// The blast is 1 unit along z and 0.45 above the guard's spawn point, about 1.1 away.
	const Vector3 centre = {24, 1, 7};
	obj_apply_radius_damage(&centre, 400.0f, 5.0f, -1, DAMAGE_TYPE_EXPLOSIVE);
	ASSERT_LE(guard->life, 0.0f);

	frame(guard, {0, 0, 0});
	ASSERT_TRUE(guard->entity_flags & EF_DYING);
	EXPECT_EQ(guard->death_action, EACTION_DEATH_GENERIC);
	EXPECT_TRUE(guard->entity_flags & EF_DEATH_ACTION);
	EXPECT_TRUE(entity_action_is_playing(guard, EACTION_DEATH_GENERIC));
	EXPECT_EQ(obj_type_count(OBJ_TYPE_ITEM), 1) << "the drop item";
	EXPECT_EQ(guard->current_weapon, 1) << "an empty weapon is neither dropped nor taken";
	EXPECT_EQ(obj_type_count(OBJ_TYPE_CORPSE), 0) << "the death plays first";

	// Starts at 1 to count the frame already run above. The cap of 300 turns a guard that never
	// goes away into a failed check instead of an endless loop.
	int frames = 1;
	// The handle is looked up before every frame, since the guard pointer dangles once the entity
	// is deleted.
	while (entity_from_handle(handle) && frames < 300) {
		frame(guard, {0, 0, 0});
		frames++;
	}
	EXPECT_EQ(entity_from_handle(handle), nullptr) << "the guard is gone";
	EXPECT_GT(frames, 30) << "its death played for a while";
	ASSERT_EQ(obj_type_count(OBJ_TYPE_ITEM), 1);
	ASSERT_EQ(obj_type_count(OBJ_TYPE_CORPSE), 1);
	// With exactly one item and one corpse asserted above, each branch runs once.
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		if (o->type == OBJ_TYPE_ITEM) {
			EXPECT_NEAR(o->pos.y, 0.0f, 1e-3f) << "the item lies on the floor";
			EXPECT_TRUE(static_cast<Item *>(o)->item_flags & ITEM_FLAG_DROPPED);
			EXPECT_EQ(static_cast<Item *>(o)->class_index, 0);
			EXPECT_EQ(static_cast<Item *>(o)->count, 12) << "the class's count";
		}
		if (o->type == OBJ_TYPE_CORPSE) {
			EXPECT_EQ(o->uid, uid) << "the corpse takes the guard's uid";
			EXPECT_STREQ(static_cast<Corpse *>(o)->pose.c_str(), "death_generic");
		}
	}
}

} // namespace death_road_test
