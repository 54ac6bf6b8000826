// Bots in a multiplayer game: the weapon choice by preference row, the item
// waypoint lists they roam ("health_1", "ammo_1", "weapon_1" over the
// five-node graph), and the scripted waypoint order.
#include <string>
#include <utility>
#include <vector>

#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/weapon/weapon.h"
#include "gamesrc/entity/entity_fire.h"
#include "tests/ai/ai_fixture.h"

namespace ai_bot_test {

class Bots : public AiTest {
protected:
	void SetUp() override
	{
		AiTest::SetUp();
		// Sixteen weapon types, each of its own ammunition with a clip of 10,
		// reaching 30 (a bot plans its paths within that).
		num_weapon_types = 16;
		for (int i = 0; i < 16; i++) {
			weapon_info[i].name = ("w" + std::to_string(i)).c_str();
			weapon_info[i].clip_size = 10;
			weapon_info[i].max_ammo = 100;
			weapon_info[i].ammo_type = i;
			weapon_info[i].ai_attack_range = 30.0f;
		}
		waypoint_list_reset();
		server(true);
	}
	void TearDown() override
	{
		waypoint_list_reset();
		multi_state = MultiState{};
		AiTest::TearDown();
	}
	static void server(bool on)
	{
		multi_state = MultiState{};
		multi_state.active = on;
		multi_state.server = on;
	}
	// The graph's nodes a, b, c, d, air are nav points 0..4.
	static void lists(std::initializer_list<const char *> names)
	{
		const int health[] = {1, 2}, ammo[] = {3}, weapon[] = {2, 3};
		for (const char *n : names) {
			const std::string s = n;
			const int *nodes = s.rfind("health", 0) == 0 ? health : s.rfind("ammo", 0) == 0 ? ammo : weapon;
			const int count = nodes == ammo ? 1 : 2;
			ASSERT_GE(waypoint_list_add(n, nodes, count), 0);
		}
	}
	// A bot with the weapons (rounds in the clip) and the current weapon.
	Entity *bot(const std::vector<std::pair<int, int>> &owned, int current, int row = 0)
	{
		Entity *e = guard({5, 1, 6});
		EXPECT_NE(e, nullptr);
		AiInfo &ai = e->ai;
		for (int w = 0; w < AI_WEAPON_SLOTS; w++)
			ai.has_weapon[w] = 0;
		for (int &a : ai.ammo)
			a = 0;
		for (auto [w, rounds] : owned) {
			ai.has_weapon[w] = 1;
			ai.clip[w] = rounds;
		}
		ai.weapon = e->current_weapon = current;
		ai.bot_row = row;
		return e;
	}
};

// The first owned weapon of the row with rounds becomes current; the
// fallback ends every row; rows are read clamped to 0..15.
TEST_F(Bots, TheRowPicksTheWeapon)
{
	struct Case {
		const char *name;
		std::vector<std::pair<int, int>> owned;
		int current, row;
		int want;
		bool changed;
	} cases[] = {
		{"row 0 prefers 5", {{5, 10}, {3, 10}, {9, 10}}, 3, 0, 5, true},
		{"an empty weapon is passed over", {{5, 0}, {9, 0}, {6, 4}}, 0, 0, 6, true},
		{"row 2 prefers 6", {{5, 10}, {6, 10}}, 5, 2, 6, true},
		{"row 99 reads as row 15", {{14, 10}, {7, 10}}, 14, 99, 7, true},
		{"only the fallback is left", {{5, 0}, {3, 10}}, 0, 0, 3, true},
		{"no usable row weapon: the current stays", {{5, 0}, {0, 10}}, 0, 0, 0, false},
		{"the best is already in hand", {{5, 10}, {6, 10}}, 5, 0, 5, false},
	};
	for (const Case &c : cases) {
		Entity *e = bot(c.owned, c.current, c.row);
		EXPECT_EQ(ai_bot_choose_weapon(&e->ai, true), c.changed) << c.name;
		EXPECT_EQ(e->ai.weapon, c.want) << c.name;
		EXPECT_EQ(e->current_weapon, c.want) << c.name;
		obj_delete(e);
	}
	// Without a weapon the fallback comes with a full clip.
	Entity *e = bot({}, -1);
	EXPECT_EQ(ai_bot_pref_index(&e->ai), 7);
	EXPECT_EQ(e->ai.weapon, 3);
	EXPECT_EQ(e->ai.clip[3], 10);
}

// A bot that fires an empty weapon takes up another with rounds at once; in
// single player the same AI would fall back on its class's weapon. (Pins a
// changed behaviour: the firing code left the bot with its empty weapon.)
TEST_F(Bots, ABotFiringAnEmptyWeaponTakesAnother)
{
	Entity *e = bot({{5, 0}, {9, 0}, {6, 4}}, 5);
	ASSERT_TRUE(e);
	entity_fire_primary(e, false, false, nullptr, nullptr, nullptr);
	EXPECT_EQ(e->current_weapon, 6);
	EXPECT_EQ(e->ai.weapon, 6);
}

// Unforced, the choice runs about one time in eight.
TEST_F(Bots, UnforcedChoiceRunsOneTimeInEight)
{
	int runs = 0;
	Entity *e = bot({{5, 10}, {6, 10}}, 6);
	for (int i = 0; i < 800; i++) {
		e->ai.weapon = e->current_weapon = 6;
		runs += ai_bot_choose_weapon(&e->ai, false) ? 1 : 0;
	}
	EXPECT_GT(runs, 60);
	EXPECT_LT(runs, 140);
}

// Outside a multiplayer game nobody is a bot: nothing changes.
TEST_F(Bots, ANonBotIsUnaffected)
{
	Entity *e = bot({{5, 10}, {6, 10}}, 6);
	server(false);
	EXPECT_FALSE(ai_bot_choose_weapon(&e->ai, true));
	EXPECT_EQ(e->ai.weapon, 6);
	EXPECT_EQ(ai_bot_pref_index(&e->ai), -1);
	Entity *p = player({10, 1, 10});
	server(true);
	EXPECT_FALSE(ai_is_bot(&p->ai)) << "a player's body";
}

// A hurt bot that would flee goes along a "health" list instead; with none it
// keeps fighting.
TEST_F(Bots, AHurtBotWalksTheHealthListOrFightsOn)
{
	lists({"ammo_1", "weapon_1"});
	Entity *target = player({20, 1, 20});
	Entity *e = bot({{5, 10}}, 5);
	ai_set_target(&e->ai, target->handle);
	ai_set_mode(&e->ai, AI_MODE_ATTACK);
	ai_flee_from_target(&e->ai, target->handle, 5.0f);
	EXPECT_EQ(e->ai.mode, AI_MODE_ATTACK) << "no health list";
	EXPECT_FALSE(e->ai.flags & AIF_BOT_BUSY);

	lists({"Health_1"});
	ai_flee_from_target(&e->ai, target->handle, 5.0f);
	EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
	EXPECT_EQ(e->ai.path.list, waypoint_list_find("health_1"));
	EXPECT_TRUE(e->ai.flags & AIF_BOT_BUSY);
	EXPECT_TRUE(e->ai.flags & AIF_RUN);
	// Busy, it seeks nothing else.
	for (int i = 0; i < 200; i++)
		ai_bot_seek_items(&e->ai);
	EXPECT_EQ(e->ai.path.list, waypoint_list_find("health_1"));
}

// A bot short of rounds sooner or later goes along an "ammo" list; one whose
// weapon is outside its row along a "weapon" list.
TEST_F(Bots, ItemSeekingFindsTheLists)
{
	lists({"ammo_1", "weapon_1", "health_1"});
	Entity *e = bot({{5, 1}}, 5);
	int tries = 0;
	while (!(e->ai.flags & AIF_BOT_BUSY) && tries++ < 5000)
		ai_bot_seek_items(&e->ai);
	ASSERT_TRUE(e->ai.flags & AIF_BOT_BUSY);
	const char *name = waypoint_list_name(e->ai.path.list);
	EXPECT_TRUE(std::string(name) == "ammo_1" || std::string(name) == "weapon_1" || std::string(name) == "health_1")
		<< name;
}

// The scripted order: the list by name, the loop flag dropped in multiplayer.
TEST_F(Bots, FollowWaypointListOrder)
{
	lists({"health_1"});
	Entity *e = guard({5, 1, 6});
	EXPECT_EQ(ai_follow_waypoint_list(e->handle, "no such list", 1), -1);
	EXPECT_EQ(ai_follow_waypoint_list(12345, "health_1", 1), -1);
	EXPECT_EQ(ai_follow_waypoint_list(e->handle, "HEALTH_1", 1), 0);
	EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
	EXPECT_EQ(e->ai.submode, AI_SUB_PATH);
	EXPECT_EQ(e->ai.path.list_flags & AI_LIST_LOOP, 0) << "dropped in multiplayer";
	server(false);
	EXPECT_EQ(ai_follow_waypoint_list(e->handle, "health_1", 1), 0);
	EXPECT_EQ(e->ai.path.list_flags & AI_LIST_LOOP, AI_LIST_LOOP);
}

// The spots around a bot: its node and the neighbours, each 2 above the floor
// within the node's radius less 0.5.
TEST_F(Bots, SpotsAroundTheBot)
{
	Entity *e = bot({{5, 10}}, 5);
	EXPECT_EQ(ai_collect_spots(e->handle, 0), 3) << "a and its neighbours b and air";
	EXPECT_NEAR(ai_spot(0).y, 2.0f, 1e-4f) << "node a's floor is at 0";
	EXPECT_LE((ai_spot(0) - Vector3{5, 2, 5}).length(), 1.0f + 1e-4f);
	EXPECT_EQ(ai_collect_spots(e->handle, 5), 5) << "breadth first over the graph";
}

// A bot that fires with its target within 3 units ends its frame: the fire
// routine says so, the path is not walked that frame, and at the frame's end
// the flag goes and it runs to a spot. Farther off it walks on.
TEST_F(Bots, ACloseShotStopsThePathAndSendsTheBotToASpot)
{
	struct Case {
		float distance;
		bool close;
	} cases[] = {{2.0f, true}, {10.0f, false}};
	for (const Case &c : cases) {
		weapon_info[5].range = 100.0f;
		Entity *e = bot({{5, 10}}, 5);
		Entity *target = player({5, 1, 6 + c.distance});
		AiInfo &ai = e->ai;
		ASSERT_TRUE(ai_path_to(e->handle, c.close ? Vector3{20, 1, 20} : Vector3{5, 1, 20}));
		ai_set_target(&ai, target->handle);
		ai.target_visible = 1;
		ai.flags |= AIF_READY;
		ai.speech_hold.set(0);
		ai.scan_time.set(10000);
		ai.wish_move = {0, 0, 0};
		ai_path_follow(&ai.path);
		EXPECT_EQ((ai.flags & AIF_BOT_CLOSE) != 0, c.close) << c.distance;
		EXPECT_EQ(ai.wish_move.length_squared() == 0.0f, c.close) << "walked " << c.distance;
		ai_bot_frame_end(&ai);
		EXPECT_FALSE(ai.flags & AIF_BOT_CLOSE);
		obj_delete(target);
		obj_delete(e);
	}
}

// At the end of a path to a spot a bot picks another spot about half the
// time; otherwise the spot flags go and it fights on.
TEST_F(Bots, ASpotPathEndPicksAnotherSpotHalfTheTime)
{
	Entity *target = player({30, 1, 30});
	Entity *e = bot({{5, 10}}, 5);
	AiInfo &ai = e->ai;
	ai_set_target(&ai, target->handle);
	ai_set_mode(&ai, AI_MODE_ATTACK);
	int again = 0, ended = 0;
	for (int i = 0; i < 64; i++) {
		ASSERT_TRUE(ai_bot_go_to_spot(&ai, true));
		ASSERT_TRUE(ai.flags & AIF_BOT_TO_SPOT);
		ai_path_end(&ai);
		if (ai.flags & AIF_BOT_TO_SPOT)
			again++;
		else
			ended++;
	}
	EXPECT_GT(again, 12);
	EXPECT_GT(ended, 12);
	EXPECT_EQ(ai.mode, AI_MODE_ATTACK);
}

// A killer that is a bot goes for the weapon its victim dropped when it lies
// within 20 units and a path leads there; the pending pickup is then gone.
TEST_F(Bots, AKillerBotGoesForTheDroppedWeapon)
{
	struct Case {
		Vector3 drop;
		bool goes;
	} cases[] = {{{5, 1, 19}, true}, {{38, 1, 38}, false}};
	for (const Case &c : cases) {
		Entity *e = bot({{5, 10}}, 5);
		AiInfo &ai = e->ai;
		ai_path_reset(&ai.path);
		ai_bot_drop_pickup(e->handle, 0, c.drop);
		ai_bot_frame_end(&ai);
		EXPECT_EQ(ai.path.count > 0, c.goes);
		if (c.goes) {
			EXPECT_NEAR(ai.path.goal_point.pos.x, c.drop.x, 1e-4f);
			EXPECT_NEAR(ai.path.goal_point.pos.z, c.drop.z, 1e-4f);
		}
		ai_path_reset(&ai.path);
		ai_bot_frame_end(&ai);
		EXPECT_EQ(ai.path.count, 0) << "the pickup is forgotten";
		obj_delete(e);
	}
}

// A jump asked for waits while the AI is paused (a cutscene's pause stops
// every AI frame), and is made in the first frame after. (Before, it was made
// at the end of each AI frame, paused or not.)
TEST_F(Bots, AJumpAskedForWaitsWhileTheAiIsPaused)
{
	Entity *e = bot({{5, 10}}, 5);
	AiInfo &ai = e->ai;
	ai.flags |= AIF_BOT_JUMP;
	ai_pause_all();
	ai_frame(&ai);
	EXPECT_TRUE(ai.flags & AIF_BOT_JUMP) << "jumped while paused";
	ai_unpause();
	ai_frame(&ai);
	EXPECT_FALSE(ai.flags & AIF_BOT_JUMP);
	obj_delete(e);
}

} // namespace ai_bot_test
