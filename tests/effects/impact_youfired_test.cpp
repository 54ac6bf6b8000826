// Impact effects (a short list, the oldest giving way) and the muzzle
// emitter ring (sixteen slots, the oldest reused).
#include "gamesrc/effects/impact.h"
#include "gamesrc/effects/youfired.h"
#include "tests/effects/effects_fixture.h"
#include "tests/support/test_level.h"

namespace {

class ImpactRing : public EffectsTest {
protected:
	void SetUp() override
	{
		EffectsTest::SetUp();
		std::vector<effects_tbl::Emitter> types;
		for (const char *name : {"steam", "youfired", "youfiredtoo", "youfired_multi", "youfiredtoo_multi"}) {
			effects_tbl::Emitter e;
			e.name = name;
			types.push_back(e);
		}
		read_emitters(types);
		impact_fx_list_init(&list);
		youfired_init();
	}
	void TearDown() override
	{
		impact_fx_list_clear(&list);
		youfired_reset_all();
		EffectsTest::TearDown();
	}
	ImpactFxList list;

	std::vector<float> positions()
	{
		std::vector<float> xs;
		for (ImpactFx *n = list.sentinel.next; n != &list.sentinel; n = n->next)
			xs.push_back(n->pos.x);
		return xs;
	}
};

// A fifth effect removes the oldest with its emitter; an unknown emitter type
// adds nothing and removes nothing.
TEST_F(ImpactRing, AFifthImpactReplacesTheOldest)
{
	for (int i = 1; i <= 4; i++)
		ASSERT_TRUE(impact_fx_add(&list, &room, {(float)i, 0, 0}, {0, 1, 0}, "Steam", "no such group"));
	EXPECT_EQ(emitter_live_count(), 4);
	EXPECT_FALSE(impact_fx_add(&list, &room, {9, 0, 0}, {0, 1, 0}, "no such type", ""));
	EXPECT_EQ(positions(), (std::vector<float>{1, 2, 3, 4}));
	EXPECT_EQ(emitter_live_count(), 4);
	EXPECT_TRUE(impact_fx_add(&list, &room, {5, 0, 0}, {0, 1, 0}, "steam", ""));
	EXPECT_EQ(positions(), (std::vector<float>{2, 3, 4, 5}));
	EXPECT_EQ(emitter_live_count(), 4) << "the oldest effect's emitter is deleted";
	ASSERT_NE(list.sentinel.prev->emitter, nullptr);
	EXPECT_EQ(list.sentinel.prev->emitter->pos.x, 5.0f);
	impact_fx_list_clear(&list);
	EXPECT_TRUE(positions().empty());
	EXPECT_EQ(emitter_live_count(), 0);
}

// The ring hands out slots 0..15 and then slot 0 again, deleting what it held
// first; a freed slot neither switches nor moves.
TEST_F(ImpactRing, TheSeventeenthMuzzleSlotReusesTheFirst)
{
	for (int i = 0; i < YOUFIRED_SLOTS; i++)
		EXPECT_EQ(youfired_create(-1, {(float)i, 0, 0}, {0, 0, 1}), i);
	EXPECT_EQ(emitter_live_count(), 4 * YOUFIRED_SLOTS);
	EXPECT_EQ(youfired_create(-1, {0, 0, 0}, {0, 0, 1}), 0);
	EXPECT_EQ(emitter_live_count(), 4 * YOUFIRED_SLOTS);
	EXPECT_EQ(youfired_create(-1, {0, 0, 0}, {0, 0, 1}), 1);
	youfired_free(1);
	EXPECT_EQ(emitter_live_count(), 4 * YOUFIRED_SLOTS - 4);
	youfired_set_on(1, true);
	youfired_set_pos(1, {1, 2, 3}, {0, 0, 2});
	youfired_update_all();
	EXPECT_EQ(emitter_live_count(), 4 * YOUFIRED_SLOTS - 4);
}

// The jets are drawn with their room's particles, so creating and moving
// them finds the room they stand in (they came with none before).
TEST_F(ImpactRing, MuzzleJetsKeepTheRoomTheyStandIn)
{
	TestLevelSpec spec;
	spec.detail = spec.see_through = spec.sky = spec.liquid = false;
	std::unique_ptr<TestLevel> level = make_test_level(spec);
	particle_level_init(level->solid());
	const int slot = youfired_create(-1, {4, 2, 6}, {1, 0, 0});
	youfired_set_on(slot, true);
	for (int i = 0; i < 4; i++) {
		ASSERT_NE(youfired_emitter(slot, i), nullptr);
		EXPECT_EQ(youfired_emitter(slot, i)->room, level->rooms[0]) << i;
	}
	youfired_set_pos(slot, {20, 2, 6}, {1, 0, 0});
	youfired_update_all();
	int moved = 0;
	for (int i = 0; i < 4; i++)
		moved += youfired_emitter(slot, i)->room == level->rooms[1];
	EXPECT_EQ(moved, 2) << "the pair in use follows the muzzle into the next room";
	youfired_reset_all();
	particle_init();
	particle_level_init(nullptr);
}

} // namespace
