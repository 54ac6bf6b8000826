// The split-screen game: its start on a level with respawn points, the
// divider between the halves, the time and kill limits, and the starts that
// cannot go on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_splitscreen.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/console.h"
#include "tests/entity/entity_fixture.h"
#include "tests/gr/gr_fixture.h"

namespace splitscreen_test {

// Sets up a split-screen game on a made-up level with two respawn points, then calls the start,
// tick and frame functions directly and reads the results from the globals they share:
// splitscreen_settings, splitscreen_game, the player list and the pending game state. Because
// those globals outlive a test, the start fixture resets them before each one and deletes the
// players after it. The drawing test instead records the rectangles of one frame. FACING is the
// identity, so the respawn points turn nobody.
const Matrix3 FACING = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class SplitscreenStart : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		console_init(false);
		read({entity_tbl::Class("miner1")});
		camera_init();
		multi_respawn_level_init();
		// Both adds expect 0, so the result is a status and not the index of the new point.
		ASSERT_EQ(multi_respawn_point_add("a", 0, Vector3{10, 0, 0}, FACING, true, true, false), 0);
		ASSERT_EQ(multi_respawn_point_add("b", 0, Vector3{50, 0, 0}, FACING, true, true, false), 0);
		// Both are globals: without the reset, limits set by one test would carry over to the
		// next.
		splitscreen_settings = SplitscreenSettings{};
		splitscreen_game = SplitscreenGame{};
		first = player_create(true);
		camera_create(first);
		gamestate_init();
	}
	void TearDown() override
	{
		// Takes the head until the list is empty, which ends only because player_delete unlinks
		// the player it is given.
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_respawn_level_init();
		EntityTest::TearDown();
	}
	// Substring search over the lines before the current one; the current line itself is not
	// looked at.
	static bool console_has(const std::string &text)
	{
		for (int i = 0; i < console_current_line(); i++)
			if (std::string(console_line(i).text).find(text) != std::string::npos)
				return true;
		return false;
	}

	Player *first = nullptr;
};

TEST_F(SplitscreenStart, TwoPlayersEnterAtRespawnPointsWithTheTopAndBottomHalves)
{
	multi_splitscreen_enter();
	EXPECT_TRUE(multi_splitscreen_pending());
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);

	// Entering only marks the game as pending and asks for a level load, so the test makes the
	// level-start call itself.
	multi_splitscreen_level_start();
	EXPECT_TRUE(multi_splitscreen_active());
	EXPECT_FALSE(multi_splitscreen_pending());
	ASSERT_EQ(player_local_count, 2);
	EXPECT_EQ(player_local_table[0], first);
	Player *second = player_local_table[1];
	EXPECT_EQ(first->view_layout, 2);
	EXPECT_EQ(second->view_layout, 3);
	EXPECT_EQ(first->view_y, 0);
	EXPECT_EQ(second->view_y, first->view_h) << "the second half starts where the first ends";
	EXPECT_TRUE(camera_slot_in_use(second->camera_slot));
	EXPECT_NE(second->camera_slot, first->camera_slot);
	for (Player *p : {first, second}) {
		const Entity *e = entity_from_handle(p->entity_handle);
		ASSERT_NE(e, nullptr);
		// Either respawn point will do for either player, so the test does not depend on which one
		// is picked.
		EXPECT_TRUE(e->pos.x == 10.0f || e->pos.x == 50.0f) << e->pos.x;
	}
	EXPECT_EQ(multi_splitscreen_current_entity(), entity_from_handle(first->entity_handle));
	// Default settings give 15 minutes, kept in seconds: 900.
	EXPECT_FLOAT_EQ(splitscreen_game.time_left, 15 * 60.0f);
	EXPECT_FALSE(multi_splitscreen_game_over());
	EXPECT_EQ(multi_splitscreen_value(), 0);

	// A dead player asks to come back.
	second->fade_time = 3.0f;
	multi_splitscreen_begin_respawn(second);
	EXPECT_TRUE(second->splitscreen_respawn_pending);
	EXPECT_EQ(second->fade_time, 0.0f);
}

TEST_F(SplitscreenStart, TheTimeAndKillLimitsEndTheGame)
{
	struct Case {
		const char *what;
		int minutes, kills;
		float seconds;  // played before the check
		int score;      // the second player's
		bool over;
	};
	// A limit of 0 switches that limit off. One minute is 60 s, so 59.5 s falls short and 60.5 s
	// passes it; a kill limit of 3 ends the game at a score of 3, not 2.
	const Case cases[] = {
		{"a minute not yet up", 1, 15, 59.5f, 0, false},
		{"a minute up", 1, 15, 60.5f, 0, true},
		{"no time limit", 0, 15, 100000.0f, 0, false},
		{"the kill limit reached", 15, 3, 1.0f, 3, true},
		{"one kill short", 15, 3, 1.0f, 2, false},
		{"no kill limit", 15, 0, 1.0f, 500, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		while (player_list)
			player_delete(player_list);
		// Bodies from the case before would otherwise still stand in the level.
		obj_delete_all_but_persistent();
		first = player_create(true);
		splitscreen_settings.time_limit_minutes = c.minutes;
		splitscreen_settings.kill_limit = c.kills;
		splitscreen_game = SplitscreenGame{};
		multi_splitscreen_level_start();
		ASSERT_EQ(player_local_count, 2);
		player_local_table[1]->score->score = (int16_t)c.score;
		// Two halves, so that time has to add up over ticks: 60.5 s comes as 30.25 s twice, and
		// neither alone reaches the minute.
		multi_splitscreen_tick(c.seconds / 2);
		multi_splitscreen_tick(c.seconds / 2);
		EXPECT_EQ(multi_splitscreen_game_over(), c.over);
		EXPECT_EQ(splitscreen_game.announcer[SPLITSCREEN_ANNOUNCE_GAME_OVER].played, c.over);
		// Once over, it stays over and time stands.
		const float left = splitscreen_game.time_left;
		multi_splitscreen_tick(1.0f);
		if (c.over) {
			EXPECT_EQ(splitscreen_game.time_left, left);
		}
	}
}

TEST_F(SplitscreenStart, AStartThatCannotMakeABodyReturnsToTheMainMenu)
{
	// Set by hand because this test skips the enter call; the failed start must clear it again.
	multi_state.splitscreen_pending = true;
	// The fixture's table holds a single class, so this index names none and no body can be made.
	first->entity_class = 9999;
	multi_splitscreen_level_start();
	EXPECT_FALSE(multi_splitscreen_active());
	EXPECT_FALSE(multi_splitscreen_pending());
	EXPECT_TRUE(console_has("Failed creating player entity!"));
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
}

class SplitscreenDraw : public GrRecordTest {};

TEST_F(SplitscreenDraw, TheDividerIsABlackBandBetweenTwoLines)
{
	start();
	ASSERT_EQ(player_local_count, 0);
	splitscreen_game = SplitscreenGame{};
	splitscreen_game.time_left = 30.0f;
	log().clear();
	multi_splitscreen_frame(true);
	// Rectangles are batched; without the flush they may not have reached the log yet.
	gr_direct3d_flush();
	// Untextured rectangles are drawn on whole pixels: read their corners as they are.
	struct Rect {
		int x, y, w, h, a;
		uint32_t rgb;
	};
	std::vector<Rect> rects;
	for (const RecordedDraw &d : log().draws) {
		const std::vector<BatchVertex> v = vertices(d);
		// Four vertices make one rectangle, and the first and third are opposite corners, so their
		// difference is its width and height.
		for (size_t i = 0; i + 3 < v.size(); i += 4)
			rects.push_back({(int)std::lround(v[i].x), (int)std::lround(v[i].y),
					 (int)std::lround(v[i + 2].x - v[i].x), (int)std::lround(v[i + 2].y - v[i].y),
					 (int)(v[i].diffuse >> 24), v[i].diffuse & 0xFFFFFFu});
	}
	ASSERT_EQ(rects.size(), 3u);
	struct Want {
		int y, h, a;
	};
	// In drawing order: the band covers rows 216 to 231 and is partly see-through, then opaque
	// lines cover 214 to 216 and 231 to 233, each overlapping the band by one row.
	const Want want[] = {{216, 16, 192}, {214, 3, 255}, {231, 3, 255}};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(rects[i].x, 0);
		EXPECT_EQ(rects[i].w, 640);
		EXPECT_EQ(rects[i].y, want[i].y);
		EXPECT_EQ(rects[i].h, want[i].h);
		EXPECT_EQ(rects[i].a, want[i].a);
		EXPECT_EQ(rects[i].rgb, 0u) << "black";
	}
	EXPECT_EQ(splitscreen_game.time_left, 30.0f) << "no time passes for a background frame";
}

} // namespace splitscreen_test
