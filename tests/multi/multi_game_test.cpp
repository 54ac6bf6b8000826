// The multiplayer game's state: start and stop, network ids, the level
// rotation, the limits that end a level, the server-not-responding check and
// the start-up table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Each test runs on a fake clock with an idle multi_state and one player made by
// player_create(true), kept in local. The tests set the game's global tables and multi_state by
// hand, call one multi_ function at a time and read the same globals back. Since those globals
// outlive a test, TearDown stops the game and empties the players, the weapon table and
// multi_state before the next one starts.
class MultiGameTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FakeClock::install();
		timer_init();
		multi_state = Netgame{};
		local = player_create(true);
	}
	void TearDown() override
	{
		// The stop comes before the weapon table is cleared, because it writes the single-player
		// speeds back into that table.
		multi_stop();
		// player_list is a ring, so the loop deletes its head until the pointer itself is null
		// rather than walking to an end.
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		for (int i = 0; i < num_weapon_types; i++)
			weapon_info[i] = WeaponInfo{};
		num_weapon_types = 0;
		multi_state = Netgame{};
		timer_set_clock(nullptr);
		plat_run_exit_handlers();
	}
	// Sets the id by hand instead of taking it from multi_alloc_player_id(), so that a test
	// decides which ids are in use. next_id does not move.
	Player *with_id(int id)
	{
		Player *p = player_create(false);
		p->net->id = (uint8_t)id;
		return p;
	}
	Player *local = nullptr;
};

TEST_F(MultiGameTest, StartingTwiceDoesTheWorkOnceAndTheStopRestoresWeaponSpeeds)
{
	num_weapon_types = 2;
	// All three speeds start equal, so the 370 seen later can only come from the start's factor of
	// 100 on the flagged weapon.
	weapon_info[0].velocity = weapon_info[0].velocity_single = weapon_info[0].velocity_multi = 3.7f;
	weapon_info[0].flags = 1u << 11; // fast in multiplayer
	weapon_info[1].velocity = weapon_info[1].velocity_single = weapon_info[1].velocity_multi = 9.1f;
	multi_state.server = true;
	multi_start(false, nullptr);
	const uint8_t first_id = local->net->id;
	EXPECT_FLOAT_EQ(weapon_info[0].velocity, 370.0f);
	// A second start has to see that the game is already started. Without that check the speed
	// would go from 370 to 37000 and the local player would take another id.
	multi_start(false, nullptr);
	EXPECT_FLOAT_EQ(weapon_info[0].velocity, 370.0f) << "sped up again";
	EXPECT_EQ(local->net->id, first_id) << "a second id was handed out";
	// The counter stands one past the only id handed out; a second allocation would have moved it
	// further.
	EXPECT_EQ(multi_state.next_id, first_id + 1);
	EXPECT_TRUE(multi_state.started && multi_state.active);

	multi_stop();
	EXPECT_FALSE(multi_state.started || multi_state.active || multi_state.server);
	// Exactly the old speeds, not a product with 0.01.
	EXPECT_EQ(weapon_info[0].velocity, 3.7f);
	EXPECT_EQ(weapon_info[1].velocity, 9.1f);
	multi_stop();
	// The second stop has nothing to undo. Scaling down once more would leave 0.037 here.
	EXPECT_EQ(weapon_info[0].velocity, 3.7f);
}

// Items placed while a game runs count by their multiplayer amounts; the stop
// gives back the single-player ones.
TEST_F(MultiGameTest, ItemsCountTheirMultiplayerAmountsWhileAGameRuns)
{
	// count_in_effect is the amount that changes: 20 before the start, 50 from count_multi while
	// the game runs, and 20 from count after the stop.
	num_item_classes = 1;
	item_classes[0].count = item_classes[0].count_in_effect = 20;
	item_classes[0].count_multi = 50;
	multi_state.server = true;
	multi_start(false, nullptr);
	EXPECT_EQ(item_classes[0].count_in_effect, 50);
	multi_stop();
	EXPECT_EQ(item_classes[0].count_in_effect, 20);
	// TearDown does not touch the item table, so the test clears its own entry.
	item_classes[0] = ItemClass{};
	num_item_classes = 0;
}

TEST_F(MultiGameTest, StoppingDeletesEveryPlayerButTheLocalOne)
{
	multi_state.server = true;
	multi_start(false, nullptr);
	with_id(7);
	with_id(8);
	multi_stop();
	EXPECT_EQ(player_list, local);
	// A ring of one: the remaining player's next is itself, so both deleted players were unlinked
	// properly.
	EXPECT_EQ(local->next, local);
}

TEST_F(MultiGameTest, NetworkIdsSkipUsedOnesAndNeverAre255)
{
	// next is the counter before the call and next_after the counter behind the id found. The
	// counter may rest on an id that is in use or on 255, since the search checks when it hands
	// out, not when it stores: with 0, 1 and 3 used it gives 2 and stores 3.
	struct Case {
		int next;
		std::vector<int> used;
		int expect;
		int next_after;
	};
	const Case cases[] = {
		{0, {}, 0, 1},
		{0, {0, 1, 3}, 2, 3},
		{250, {250, 251}, 252, 253},
		{254, {}, 254, 255},
		{255, {}, 0, 1},          // 255 is skipped, and the search wraps
		{254, {254, 0}, 1, 2},    // past 255 and a used 0
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.next);
		// The fixture's own player goes too, so that only the ids listed in the case count as
		// used.
		while (player_list)
			player_delete(player_list);
		for (int id : c.used)
			with_id(id);
		multi_state.next_id = (uint8_t)c.next;
		EXPECT_EQ(multi_alloc_player_id(), c.expect);
		EXPECT_EQ(multi_state.next_id, (uint8_t)c.next_after);
	}
	// With every other id taken, none is left: 0xFF says so.
	while (player_list)
		player_delete(player_list);
	for (int id = 0; id < 255; id++)
		with_id(id);
	// The search has to give up after one full round. As 255 is skipped as an id, the same value
	// can stand for failure.
	EXPECT_EQ(multi_alloc_player_id(), 0xFF);
	// The fixture's player was deleted above, so the pointer must not be kept.
	local = nullptr;
}

TEST_F(MultiGameTest, RotationWrapsToItsFirstLevel)
{
	multi_state.rotation = {String("a.bcl"), String("b.bcl"), String("c.bcl")};
	const char *expect[] = {"a.bcl", "b.bcl", "c.bcl", "a.bcl"};
	for (const char *e : expect) {
		multi_next_level();
		EXPECT_STREQ(level_queued_name(), e);
	}
	// The index names the level just queued, not the one to come: the fourth call wrapped from 2
	// to 0 and queued a.bcl.
	EXPECT_EQ(multi_state.rotation_index, 0);
	// An empty rotation queues nothing.
	level_queue_load("kept.bcl", "");
	// The name queued just before is a marker: it survives only if the call leaves the queue
	// alone.
	multi_state.rotation.clear();
	multi_next_level();
	EXPECT_STREQ(level_queued_name(), "kept.bcl");
}

TEST_F(MultiGameTest, GameTypesByNameAndLevelPrefix)
{
	EXPECT_EQ(multi_game_type_from_name("dm"), MULTI_GAME_DEATHMATCH);
	EXPECT_EQ(multi_game_type_from_name("Ctf"), MULTI_GAME_CTF);
	EXPECT_EQ(multi_game_type_from_name("TEAMDM"), MULTI_GAME_TEAM_DEATHMATCH);
	// Case is ignored, but the whole name has to match, so a space inside it is enough to fail.
	// Empty and null names give -1 as well.
	EXPECT_EQ(multi_game_type_from_name("team dm"), -1);
	EXPECT_EQ(multi_game_type_from_name(""), -1);
	EXPECT_EQ(multi_game_type_from_name(nullptr), -1);

	struct Case {
		const char *level;
		int type;
		bool matches;
	};
	// Both deathmatch types share the prefix dm, in either case and with no underscore needed. A
	// name shorter than the prefix fails, and so does a type outside the three known ones,
	// whatever the name.
	const Case cases[] = {
		{"dm_bramble.bcl", MULTI_GAME_DEATHMATCH, true},
		{"DM01.bcl", MULTI_GAME_TEAM_DEATHMATCH, true},
		{"ctf_keep.bcl", MULTI_GAME_CTF, true},
		{"dm_bramble.bcl", MULTI_GAME_CTF, false},
		{"ctf_keep.bcl", MULTI_GAME_DEATHMATCH, false},
		{"demo01.bcl", MULTI_GAME_DEATHMATCH, false},
		{"d", MULTI_GAME_DEATHMATCH, false},
		{"dm_bramble.bcl", 3, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(multi_level_matches_game_type(c.level, c.type), c.matches) << c.level << " " << c.type;
}

TEST_F(MultiGameTest, LimitsEndTheLevel)
{
	// The flags' capture counts, set as a client's flag packets set them.
	auto set_captures = [](int red, int blue) {
		// The type is saved because the setters are called as a client in capture the flag.
		// Afterwards the type is put back and server is left true, which the end check below
		// relies on.
		const int type = multi_state.game_type;
		multi_state.server = false;
		multi_state.game_type = MULTI_GAME_CTF;
		multi_ctf_set_red_captures(red);
		multi_ctf_set_blue_captures(blue);
		multi_state.server = true;
		multi_state.game_type = type;
	};
	// red and blue are captures in capture the flag and team scores otherwise. A kill limit of -1
	// and a time limit of 0 or -1 switch that limit off.
	struct Case {
		const char *label;
		int type;
		int kill_limit, capture_limit;
		float time_limit, elapsed;
		int red, blue, player_score;
		bool ends;
	};
	// Limits are reached at equality: 10 kills of 10, or 300 seconds of 300. Each type looks only
	// at its own count, so a player's 12 does not end team deathmatch at limit 10, and 50 does not
	// end capture the flag at kill limit 1.
	const Case cases[] = {
		{"team deathmatch at the kill limit, time left", MULTI_GAME_TEAM_DEATHMATCH, 10, 0, 600, 5, 3, 10, 0, true},
		{"team deathmatch below it", MULTI_GAME_TEAM_DEATHMATCH, 10, 0, 600, 5, 9, 9, 12, false},
		{"deathmatch: a player's score", MULTI_GAME_DEATHMATCH, 10, 0, -1, 5, 0, 0, 10, true},
		{"deathmatch without a kill limit", MULTI_GAME_DEATHMATCH, -1, 0, -1, 5, 0, 0, 99, false},
		{"capture the flag at the capture limit", MULTI_GAME_CTF, 10, 3, -1, 5, 3, 0, 0, true},
		{"capture the flag: blue at the capture limit", MULTI_GAME_CTF, 10, 1, -1, 5, 0, 1, 0, true},
		{"capture the flag below it", MULTI_GAME_CTF, 1, 3, -1, 5, 2, 2, 50, false},
		{"time up", MULTI_GAME_DEATHMATCH, 10, 0, 300, 300, 0, 0, 0, true},
		{"no time limit", MULTI_GAME_DEATHMATCH, 10, 0, 0, 9999, 0, 0, 0, false},
	};
	multi_state.active = multi_state.server = true;
	for (const Case &c : cases) {
		multi_state.game_type = c.type;
		multi_state.kill_limit = c.kill_limit;
		multi_state.capture_limit = c.capture_limit;
		multi_state.time_limit = c.time_limit;
		multi_state.level_time = c.elapsed;
		// Capture the flag counts captures on the flags; the team scores are
		// team deathmatch's and stay at 0 there (this pins the changed
		// behaviour: the check once read the team scores in both games).
		const bool ctf = c.type == MULTI_GAME_CTF;
		set_captures(ctf ? c.red : 0, ctf ? c.blue : 0);
		multi_state.team_score[0] = ctf ? 0 : c.red;
		multi_state.team_score[1] = ctf ? 0 : c.blue;
		local->score->score = (int16_t)c.player_score;
		EXPECT_EQ(multi_level_end_check(), c.ends) << c.label;
	}
	// Team scores never end a capture-the-flag level.
	multi_state.game_type = MULTI_GAME_CTF;
	multi_state.capture_limit = 3;
	multi_state.time_limit = -1;
	set_captures(0, 0);
	// Both scores are well past the capture limit of 3 while the captures are 0, so a check that
	// read the scores would end the level.
	multi_state.team_score[0] = multi_state.team_score[1] = 9;
	EXPECT_FALSE(multi_level_end_check());
	multi_state.team_score[0] = multi_state.team_score[1] = 0;
	multi_ctf_level_init();
	// Not again while a level change runs.
	multi_state.netgame_flags = NETGAME_LEVEL_CHANGING;
	EXPECT_FALSE(multi_level_end_check());
}

// Each server frame, the round trip that pings measured (the mean of the
// pong samples) is the player's ping and the reliable connection's estimate
// until the connection has its own samples (this pins the changed
// behaviour: the frame fed the connection its own estimate back).
TEST_F(MultiGameTest, ThePongMeasuredPingIsThePlayersAndItsConnectionsEstimate)
{
	multi_state.active = multi_state.server = multi_state.frame_active = true;
	Player *p = player_create(false);
	p->net->state = NETPLAYER_STATE_IN_GAME;
	p->net->reliable_socket = 5;
	ReliableSocket *s = nw_socket(5);
	ASSERT_NE(s, nullptr);
	*s = ReliableSocket{};
	s->status = NW_CONNECTED;
	// An old estimate far from the samples, so that the test can tell whether the frame replaced
	// it.
	s->ping = 750;
	p->net->stats.ping_samples[0] = 40;
	p->net->stats.ping_samples[1] = 60;
	p->net->stats.ping_count = 2;
	multi_do_frame();
	// The mean of the two samples: (40 + 60) / 2 = 50.
	EXPECT_EQ(p->net->ping, 50);
	EXPECT_EQ(nw_get_ping(5), 50);
	*s = ReliableSocket{};
}

TEST_F(MultiGameTest, SilentServerShowsTheIconThenAsksOncePerSilence)
{
	int asked = 0;
	// Counts the question among the console's lines. Nothing clears them between silences, so
	// asked grows along with it.
	auto questions = [&] {
		int n = 0;
		for (int i = 0; i < console_current_line(); i++)
			if (std::string(console_line(i).text).find("The server has stopped responding.") != std::string::npos)
				n++;
		return n;
	};
	console_init(false);
	// Moves the game clock and then runs the check once, so a threshold is noticed only at the end
	// of a step.
	auto step = [](int ms) {
		game_clock += ms;
		multi_check_server_alive();
	};
	// Before the first update nothing is armed.
	step(5000);
	EXPECT_FALSE(multi_server_updates_stalled());

	multi_server_alive();
	step(449);
	EXPECT_FALSE(multi_server_updates_stalled());
	step(1);
	EXPECT_TRUE(multi_server_updates_stalled());
	// The icon came at 450 ms of silence. This step ends at 20449 ms, and the next one, at 20450,
	// brings the question.
	step(19999);
	EXPECT_EQ(questions(), asked);
	step(1);
	EXPECT_EQ(questions(), ++asked);
	step(60000);
	EXPECT_EQ(questions(), asked) << "asked twice in one silence";

	// Updates come back: the icon goes; a new silence asks again.
	multi_server_alive();
	step(100);
	EXPECT_FALSE(multi_server_updates_stalled());
	// The silence is counted from the latest update, so 100 + 400 = 500 ms is past the 450 again.
	step(400);
	EXPECT_TRUE(multi_server_updates_stalled());
	step(20000);
	EXPECT_EQ(questions(), ++asked);
	console_shutdown();
}

TEST_F(MultiGameTest, StartUpNeedsItsCharacterTable)
{
	TempDir dir;
	// The file system is pointed at an empty directory, so the table cannot be found. The path
	// type is registered again after each init.
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tbl .kbm", 0);
	EXPECT_EXIT_CODE(multi_init(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open pc_multi.tbl"), std::string::npos);

	TempDir with;
	std::string table = "#Characters\r\n";
	for (const char *name : {"A", "B"})
		table += std::string("$Name: \"") + name + "\"\r\n$ScreenName: En: \"" + name +
			 "\" Gr: \"g\" Fr: \"f\"\r\n$ImageName: \"p.tga\"\r\n$EntityType: \"x\"\r\n"
			 "$EntityAnimType: \"x\"\r\n$SkinName: \"a\"\r\n";
	// The entry behind #End must not be read, or the count below would be 3.
	with.write("pc_multi.tbl", table + "#End\r\n$Name: \"not a character\"\r\n");
	file_system_shutdown();
	file_system_init(with.path().c_str(), false);
	file_register_path_type("", ".tbl .kbm", 0);
	multi_init();
	EXPECT_EQ(multi_character_count(), 2);
	// With -1 the first step through the rotation lands on index 0, its first level.
	EXPECT_EQ(multi_state.rotation_index, -1);
	EXPECT_EQ(multi_state.kill_limit, -1);
	EXPECT_FLOAT_EQ(multi_state.time_limit, -1.0f);
	String red, blue;
	ASSERT_TRUE(multi_team_name(&red, 0));
	ASSERT_TRUE(multi_team_name(&blue, 1));
	// The table written above holds no team names, so these come from elsewhere than that file.
	EXPECT_STREQ(red.c_str(), "Red Team");
	EXPECT_STREQ(blue.c_str(), "Blue Team");
}

} // namespace
