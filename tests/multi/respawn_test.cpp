// Respawning in a multiplayer game: the choice of respawn point, the
// scoreboard's copy and text fitting, the update rate with its console word
// and packet, respawn requests, the multiplayer characters with their team
// skins, and the entity_create, suicide, fall_damage and pregame_glass
// packets with their malformed payloads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_settings.h"
#include "tests/entity/entity_fixture.h"
#include "tests/gr/font_fixture.h"
#include "tests/support/os_test_support.h"
#include "tests/support/solid_builder.h"

namespace respawn_test {

using entity_tbl::Class;

const Matrix3 IDENTITY = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Adds up the refusals of all packet types, so a case need not know under which type its packet
// was booked.
int refused_count(const Player *p)
{
	int n = 0;
	for (int32_t v : p->net->stats.refused_by_type)
		n += v;
	return n;
}

// Low byte first: 0x00050001 becomes 01 00 05 00. Negative numbers are cast by the caller, so -1
// travels as FF FF FF FF.
std::string u32s(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// Takes the bits as they are, which lets the tests send NaN and infinity.
std::string f32s(float v)
{
	uint32_t u;
	memcpy(&u, &v, 4);
	return u32s(u);
}

// A "pc_multi.tbl" character record.
std::string character(const std::string &name, const std::string &cls, const std::string &skin,
		      const std::string &extra = "")
{
	// The lines end in carriage return and line feed. One class name serves for both the entity
	// type and the animation type, and extra is appended behind the skin line, where optional
	// entries belong.
	return "$Name: \"" + name + "\"\r\n$ScreenName: En: \"" + name + "\" Gr: \"g\" Fr: \"f\"\r\n" +
	       "$ImageName: \"none.tga\"\r\n$EntityType: \"" + cls + "\"\r\n$EntityAnimType: \"" + cls + "\"\r\n" +
	       "$SkinName: \"" + skin + "\"\r\n" + extra;
}

// Fixture for respawning on server and client. Respawn points, characters, players and the console
// are globals, which characters(), add_point() and player_with() fill and the init calls empty.
// Tests put bodies where they need them, send packets through handle(), move time with ms(), and
// read the result from the player, his body or the console text.
class RespawnTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		FakeClock::install();
		timer_init();
		// The settings go to a file in the test's own folder, so the update rates written by the
		// tests start from nothing. TearDown moves them back to the parked file before the
		// folder's owner, the base class, is torn down.
		plat_settings_open(dir.file("settings.ini"));
		reg_set_root("Kestrine", "Bramblecort");
		// The root already lists ".tbl"; the skins live in a folder of their own.
		mkdir(dir.file("skins").c_str(), 0755);
		// miner1 has one skin with three textures, which the team skin test derives its red and
		// blue variants from. soldier is the class body() uses, and multi_female the one a suicide
		// is told of as "herself".
		read({Class("miner1")
			      .set("$Num Skins:", "1")
			      .add("$Num Skins:", "$Skin: \"warden\" (\"skin_mipa.tga\" \"miner1a.tga\" \"gone1a.tga\")"),
		      Class("soldier"), Class("multi_female")});
		multi_replication_level_init();
		multi_respawn_level_init();
		multi_reset_refused();
		console_init(false);
	}
	// Players go before the base class, and player_local is reset because it may point at one of
	// them. Reading an empty character table drops the characters of the test, since each reading
	// replaces the table.
	void TearDown() override
	{
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		characters("");
		timer_set_clock(nullptr);
		plat_settings_open(parked_settings_path());
		EntityTest::TearDown();
	}
	// Wraps the records in the section marks the reader expects. Each call replaces the whole
	// table, so indices start again at 0.
	static void characters(const std::string &records)
	{
		TableParser tp;
		const std::string text = "#Characters\r\n" + records + "#End\r\n";
		parse_open_text(tp, text.c_str());
		multi_read_characters(tp);
		parse_close(tp);
	}
	// A soldier standing upright at the position. The distance tests put it exactly on a point or
	// a little off it.
	Entity *body(const Vector3 &pos)
	{
		Entity *e = entity_new(entity_class_by_name("soldier"), "", -1, pos, IDENTITY, 0, -1);
		EXPECT_NE(e, nullptr);
		return e;
	}
	// Makes a player in the game under the given id, with or without a body. Unlike a player who
	// has just respawned, he gets no controller and no time of protection.
	Player *player_with(int id, Entity *e, bool local = false)
	{
		Player *p = player_create(local);
		p->net->id = (uint8_t)id;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		// Set to run out at once, so that the damage tests are not held up by spawn protection.
		p->spawn_protection_timer.set(0);
		if (local)
			player_local = p;
		if (e) {
			p->entity_handle = e->handle;
			e->flags |= OF_PLAYER;
		}
		return p;
	}
	// Clock and timestamps move together. Pacing and protection can then be tested to the
	// millisecond without waiting.
	static void ms(int n)
	{
		FakeClock::advance_ms(n);
		timer_get(1000);
		timestamp_advance(n);
	}
	static void be_server()
	{
		multi_state.active = true;
		multi_state.server = true;
	}
	static void be_client()
	{
		multi_state.active = true;
		multi_state.server = false;
	}
	// Feeds the payload to the handler of the type, past the packet header and the sender lookup.
	// A null sender stands for a packet that reaches a client.
	static void handle(int type, const std::string &payload, Player *sender)
	{
		NetReader in((const uint8_t *)payload.data(), (int)payload.size());
		multi_packet_info(type).handler(in, NetAddress{}, sender);
	}
	// Searches the finished lines since the last console_init; the line still being written is not
	// looked at.
	static bool console_has(const std::string &text)
	{
		for (int i = 0; i < console_current_line(); i++)
			if (std::string(console_line(i).text).find(text) != std::string::npos)
				return true;
		return false;
	}
	// Counts lines and not occurrences: a line that holds the text twice counts once.
	static int console_count(const std::string &text)
	{
		int n = 0;
		for (int i = 0; i < console_current_line(); i++)
			n += std::string(console_line(i).text).find(text) != std::string::npos;
		return n;
	}
	// The points lie on the x axis, so a test can tell by pos.x alone which one was chosen. The
	// ASSERT leaves this helper, not the test that called it.
	static void add_point(float x, bool red = true, bool blue = true)
	{
		ASSERT_EQ(multi_respawn_point_add("p", 0, Vector3{x, 0, 0}, IDENTITY, red, blue, false), 0);
	}
};

// ---- the choice of respawn point ----

// Another player stands on point A: exactly on it, or as a body put on a
// point stands, its centre a metre up and a little aside (pins a changed
// behaviour: only a body exactly on the point kept it out, and a joiner was
// put inside the body of a player standing there in about one respawn in a
// hundred).
TEST_F(RespawnTest, FarPointIsChosenThreeTimesInFourAndTheOccupiedOneNever)
{
	add_point(0);  // A: another player stands on it
	add_point(10); // B
	add_point(30); // C, the farthest
	// Someone on A leaves B and C free. Of these C is the farthest from him and should get three
	// draws in four, B the remaining one.
	Entity *other = body({0, 0, 0});
	player_with(2, other);
	Player *me = player_with(1, nullptr);
	// The second position is 0.3, 1.0 and 0.2 off the point, about 1.06 m in a straight line, and
	// still has to count as standing on it.
	for (const Vector3 &stands : {Vector3{0, 0, 0}, Vector3{0.3f, 1.0f, -0.2f}})
		for (uint32_t seed : {1u, 77u, 4242u}) {
			other->pos = stands;
			os_srand(seed);
			int far = 0, near = 0;
			// With 4000 draws at three in four the share scatters by about 0.007, so the 0.03
			// allowed below is more than four times that. The fixed seeds make the runs
			// repeatable.
			constexpr int DRAWS = 4000;
			for (int i = 0; i < DRAWS; i++) {
				Vector3 pos;
				Matrix3 orient;
				ASSERT_EQ(multi_respawn_point_choose(&pos, &orient, me), 1);
				ASSERT_NE(pos.x, 0.0f) << "the point someone stands on, he at " << stands.y;
				far += pos.x == 30.0f;
				near += pos.x == 10.0f;
			}
			EXPECT_EQ(far + near, DRAWS);
			EXPECT_NEAR(far / double(DRAWS), 0.75, 0.03) << "seed " << seed;
		}
}

// Bodies stand a metre above the points they were put on. With someone on
// every point there is no free one, and any point of all may be chosen; a
// point whose nearest body is 2.5 m off is free again, and the only choice.
TEST_F(RespawnTest, WithEveryPointTakenAnyPointMayBeChosen)
{
	add_point(0);
	add_point(10);
	player_with(2, body({0.3f, 1, 0}));
	Entity *second = body({10, 1, -0.2f});
	player_with(3, second);
	Player *me = player_with(1, nullptr);
	// One row for the place of the second body and the points that may then come up. In the second
	// row it is 1 m above and 2.3 m beside point 10: 1 + 5.29 = 6.29, the root of which is about
	// 2.5 m. The first body keeps its point taken in both rows.
	struct Row {
		Vector3 second_at;
		std::vector<float> chosen;
	} rows[] = {{{10, 1, -0.2f}, {0, 10}}, {{10, 1, 2.3f}, {10}}};
	for (const Row &row : rows) {
		second->pos = row.second_at;
		std::vector<float> seen;
		// Two hundred draws give every permitted point ample chance to turn up. The distinct
		// positions are collected and sorted, so the comparison does not depend on the order of
		// the draws.
		for (int i = 0; i < 200; i++) {
			Vector3 pos;
			Matrix3 orient;
			ASSERT_EQ(multi_respawn_point_choose(&pos, &orient, me), 1);
			if (std::find(seen.begin(), seen.end(), pos.x) == seen.end())
				seen.push_back(pos.x);
		}
		std::sort(seen.begin(), seen.end());
		EXPECT_EQ(seen, row.chosen) << "the second body at z " << row.second_at.z;
	}
}

TEST_F(RespawnTest, ResultsWithoutPointsWithoutPlayerAndPastThirtyTwo)
{
	// Filled with values that are neither zero nor the identity, to show that the call with no
	// points at all still writes both results.
	Vector3 pos = {5, 5, 5};
	Matrix3 orient = Matrix3{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
	Player *me = player_with(1, nullptr);
	EXPECT_EQ(multi_respawn_point_choose(&pos, &orient, me), -1);
	EXPECT_EQ(pos.x, 0.0f);
	EXPECT_EQ(orient.rvec.x, 1.0f);
	for (int i = 0; i < MULTI_MAX_RESPAWN_POINTS; i++)
		add_point((float)i + 1);
	EXPECT_EQ(multi_respawn_point_add("extra", 0, Vector3{99, 0, 0}, IDENTITY, true, true, false), -1);
	EXPECT_EQ(multi_respawn_point_count(), MULTI_MAX_RESPAWN_POINTS);
	// Without a player the result is 0 and not 1, yet a point is handed out all the same: its x is
	// at least 1, as the points lie at 1, 2, 3 and so on.
	EXPECT_EQ(multi_respawn_point_choose(&pos, &orient, nullptr), 0);
	EXPECT_GE(pos.x, 1.0f);
	// Nobody else in the game: every point is 1000000 away and usable.
	EXPECT_EQ(multi_respawn_point_choose(&pos, &orient, me), 1);
	EXPECT_FLOAT_EQ(multi_respawn_point_get(0)->distance, MULTI_NO_PLAYER_DISTANCE);
	// The points belong to a level, so starting a new one empties the table.
	multi_respawn_level_init();
	EXPECT_EQ(multi_respawn_point_count(), 0);
}

// A team may use a point flagged for it, and a point with both flags serves either team. Outside
// capture the flag the flags play no part. When no point fits the team, all of them are open
// again, as the last case shows: better a point of the other team than none.
TEST_F(RespawnTest, CaptureTheFlagKeepsEachTeamToItsPoints)
{
	struct Case {
		const char *label;
		int game_type;
		int team;
		std::vector<std::pair<bool, bool>> points; // red, blue flags at x = 10, 20, ...
		std::vector<float> allowed;
	};
	const Case cases[] = {
		{"red in ctf", MULTI_GAME_CTF, 0, {{true, false}, {false, true}, {true, true}}, {10, 30}},
		{"blue in ctf", MULTI_GAME_CTF, 1, {{true, false}, {false, true}, {true, true}}, {20, 30}},
		{"red in deathmatch", MULTI_GAME_DEATHMATCH, 0, {{true, false}, {false, true}}, {10, 20}},
		{"red with only blue points", MULTI_GAME_CTF, 0, {{false, true}, {false, true}}, {10, 20}},
	};
	for (const Case &c : cases) {
		multi_respawn_level_init();
		multi_state.game_type = c.game_type;
		for (size_t i = 0; i < c.points.size(); i++)
			add_point(10.0f * float(i + 1), c.points[i].first, c.points[i].second);
		Player *me = player_with(1, nullptr);
		me->team = (uint8_t)c.team;
		std::vector<float> seen;
		for (int i = 0; i < 200; i++) {
			Vector3 pos;
			Matrix3 orient;
			EXPECT_EQ(multi_respawn_point_choose(&pos, &orient, me), 1) << c.label;
			if (std::find(seen.begin(), seen.end(), pos.x) == seen.end())
				seen.push_back(pos.x);
		}
		std::sort(seen.begin(), seen.end());
		EXPECT_EQ(seen, c.allowed) << c.label;
		// The next case makes its own player with the same id.
		player_delete(me);
	}
}

TEST_F(RespawnTest, NearestPlayerDistanceSkipsThePlayerAsked)
{
	Player *me = player_with(1, body({0, 0, 0}));
	player_with(2, body({3, 0, 0}));
	player_with(3, body({0, 0, 5}));
	Vector3 at;
	// The result is a squared distance: 3 * 3 = 9, while the other body is at 5 * 5 = 25. The
	// asker's own body, at distance 0, is left out.
	EXPECT_FLOAT_EQ(multi_nearest_player_distance(me, Vector3{0, 0, 0}, &at), 9.0f);
	EXPECT_EQ(at.x, 3.0f);
	// With nobody to leave out, the body at the origin counts and the distance is 0. The position
	// is optional and may be null.
	EXPECT_FLOAT_EQ(multi_nearest_player_distance(nullptr, Vector3{0, 0, 0}, nullptr), 0.0f);
}

// ---- the scoreboard's copy and text fitting ----

TEST_F(RespawnTest, ScoreCopyOrdersEqualScoresLaterFirstAndHoldsThirtyTwo)
{
	// Three players with 5, 9 and 9 points. The two equal ones swap places, C before B, and A
	// comes last.
	Player *a = player_with(1, nullptr, true);
	Player *b = player_with(2, nullptr);
	Player *c = player_with(3, nullptr);
	a->name = "A", b->name = "B", c->name = "C";
	a->score->score = 5, b->score->score = 9, c->score->score = 9;
	// One element more than a game has players, because copies[0] is the head of a circular list
	// and no player. A walk starts at its next and ends on coming back to it.
	Player copies[NETGAME_MAX_PLAYERS + 1];
	Player *local = multi_players_by_score(copies, player_list, 3);
	ASSERT_NE(local, nullptr);
	EXPECT_EQ(local->name, String("A"));
	// Copying is shallow here: the copy's score pointer leads to the record of the real player, so
	// a change through one is seen by the other.
	EXPECT_EQ(local->score, a->score) << "the score record is shared";
	std::string order;
	for (Player *p = copies[0].next; p != &copies[0]; p = p->next)
		order += p->name.c_str();
	EXPECT_EQ(order, "CBA");
	EXPECT_EQ(multi_players_by_score(copies, player_list, 0), nullptr);

	// A list longer than a game holds: 32 copies, the array is not overrun.
	for (int i = 0; i < 40; i++)
		player_with(10 + i, nullptr)->score->score = (int16_t)i;
	multi_players_by_score(copies, player_list, 43);
	int n = 0;
	for (Player *p = copies[0].next; p != &copies[0]; p = p->next)
		n++;
	EXPECT_EQ(n, NETGAME_MAX_PLAYERS);
}

// The width is measured first and then used as the limit, so the test does not depend on the
// spacing the font code adds between letters.
TEST_F(RespawnTest, FitTextKeepsAnExactFitAndCutsOnePixelOver)
{
	constexpr int ADV = 7;
	dir.write("mono.kf", build_font(mono_source(32, 126, ADV, 10)));
	file_register_path_type("", ".kf", 0);
	// Set before the font is loaded and taken away after the fonts are freed, so that the font
	// code has its graphics for as long as it holds a font.
	font_set_graphics(&recording_graphics);
	ASSERT_GE(font_load_default("mono.kf"), 0);
	int w = 0, h = 0;
	font_get_string_size(&w, &h, "Hawthorn", -1, -1);
	ASSERT_GT(w, 0);
	EXPECT_EQ(multi_fit_text_to_width("Hawthorn", w), String("Hawthorn"));
	const String cut = multi_fit_text_to_width("Hawthorn", w - 1);
	EXPECT_EQ(cut, String("Hawthor...")) << "one character goes, three dots come";
	// The limit applies to the text that is kept, not to the dots. "Hawthor" fits, while
	// "Hawthor..." with its ten characters is wider than the eight of the full word. A negative
	// width keeps no text at all and leaves the dots.
	int cw = 0;
	font_get_string_size(&cw, &h, "Hawthor", -1, -1);
	EXPECT_LE(cw, w - 1);
	EXPECT_EQ(multi_fit_text_to_width("Hawthorn", -5), String("..."));
	font_free_all();
	font_set_graphics(nullptr);
}

// ---- the update rate ----

TEST_F(RespawnTest, RateWordsSetPrintAndStore)
{
	// Every line starts from a rate of 5000, so a line that changes nothing must leave 5000 in all
	// three places.
	struct Case {
		const char *line;
		int rate;          // after the word (from 5000)
		const char *print; // a text the console shows
	};
	// A number below 1000 is raised to 1000, though the message repeats the 500 that was typed.
	// Zero, negative numbers and unknown words are turned down, and the words are matched without
	// regard to case, as LAN shows.
	const Case cases[] = {
		{"rate 500", 1000, "Setting custom update rate (500 bytes/sec)"},
		{"rate 20000", 20000, "Setting custom update rate (20000 bytes/sec)"},
		{"rate 0", 5000, "Unrecognized rate setting"},
		{"rate -3", 5000, "Unrecognized rate setting"},
		{"rate dialup", 5000, "Unrecognized rate setting"},
		{"rate LAN", 200000, "Setting update rate to 200000 bytes/sec"},
		{"rate cable", 15000, "Setting update rate to 15000 bytes/sec"},
		{"rate ?", 5000, "Current rate: 5000"},
		{"rate", 5000, "     rate <n>"},
	};
	Player *me = player_with(1, nullptr, true);
	for (const Case &c : cases) {
		multi_rate_set(5000);
		console_init(false);
		EXPECT_EQ(console_execute(c.line), 0) << c.line;
		EXPECT_EQ(multi_rate_get(), c.rate) << c.line;
		// A new rate has to arrive in three places: the rate itself, the local player's limit and
		// the stored setting. Reading the setting with a default of 0 would show up a value that
		// was never written.
		EXPECT_EQ(me->net->max_update_rate, c.rate) << c.line;
		int stored = 0;
		reg_read_int(nullptr, "UpdateRate", &stored, 0);
		EXPECT_EQ(stored, c.rate) << c.line;
		EXPECT_TRUE(console_has(c.print)) << c.line;
	}
}

TEST_F(RespawnTest, StoredRateBelowTheFloorReadsAsTheFloor)
{
	// The console accepts rates down to 1000, but a stored value of 1500 is already raised when it
	// is read. The two lower limits are different ones.
	reg_write_int(nullptr, "UpdateRate", 1500);
	multi_rate_init();
	EXPECT_EQ(multi_rate_get(), MULTI_RATE_FLOOR);
	reg_write_int(nullptr, "UpdateRate", 15000);
	multi_rate_init();
	EXPECT_EQ(multi_rate_get(), 15000);
	EXPECT_EQ(player_create(false)->net->max_update_rate, 15000) << "new players start with it";
}

TEST_F(RespawnTest, RateChangeCarriesSixteenBitsWithTheTopMeaningUnlimited)
{
	// Rates that fit into 16 bits go as they are, and the top value is kept for unlimited. Sent
	// plainly, 200000 would lose its upper part: 200000 - 3 * 65536 = 3392, the number tried two
	// lines on.
	EXPECT_EQ(multi_rate_to_wire(15000), 15000);
	EXPECT_EQ(multi_rate_to_wire(200000), MULTI_RATE_WIRE_UNLIMITED);
	EXPECT_EQ(multi_rate_from_wire(MULTI_RATE_WIRE_UNLIMITED), (int)MULTI_RATE_MAX);
	EXPECT_EQ(multi_rate_from_wire(3392), 3392) << "what 200000 became in 16 bits is taken as it comes";

	be_server();
	Player *ash = player_with(4, nullptr);
	const int interval_before = ash->net->obj_update_interval;
	// The payload is the player's id and then the rate, low byte first: FF FF is the unlimited
	// value, and 98 3A below is 0x3A98, or 15000.
	handle(MULTI_PACKET_RATE_CHANGE, std::string("\x04\xFF\xFF", 3), ash);
	EXPECT_EQ(ash->net->max_update_rate, (int)MULTI_RATE_MAX);
	(void)interval_before;
	handle(MULTI_PACKET_RATE_CHANGE, std::string("\x05\x98\x3A", 3), ash);
	EXPECT_EQ(ash->net->max_update_rate, (int)MULTI_RATE_MAX) << "another player's id is not taken";
	handle(MULTI_PACKET_RATE_CHANGE, std::string("\x04\x98\x3A", 3), ash);
	EXPECT_EQ(ash->net->max_update_rate, 15000);

	be_client();
	Player *birch = player_with(6, nullptr);
	// On the client there is no sender to compare with, so the player is found by the id in the
	// packet. 88 13 is 0x1388, or 5000.
	handle(MULTI_PACKET_RATE_CHANGE, std::string("\x06\x88\x13", 3), nullptr);
	EXPECT_EQ(birch->net->max_update_rate, 5000);
}

// ---- respawning ----

TEST_F(RespawnTest, RespawnRequestWhileAliveChangesNothing)
{
	be_server();
	// Two characters, so that the request for index 1 differs from the 0 the player has. That
	// makes it visible whether a turned down request still changed the character.
	characters(character("Warden", "miner1", "warden") + character("Hollis", "miner1", "warden"));
	add_point(10);
	Entity *alive = body({0, 0, 0});
	alive->life = 50.0f;
	Player *ash = player_with(4, alive);
	ash->multi_character = 0;
	// The request holds the wanted character in four bytes and then the sender's own id.
	handle(MULTI_PACKET_RESPAWN_REQUEST, u32s(1) + std::string(1, '\x04'), ash);
	EXPECT_EQ(ash->entity_handle, alive->handle);
	EXPECT_EQ(ash->multi_character, 0) << "not even the character";

	// Dead now: a new entity at the point, protected, at once: the refused
	// request does not count towards the pace. (Pins a changed behaviour:
	// within 500 ms of a refused request the first one after the death was
	// dropped.)
	alive->life = -1.0f;
	// Dead means both here: no life left and the dying flag set.
	alive->entity_flags |= EF_DYING;
	ms(100);
	handle(MULTI_PACKET_RESPAWN_REQUEST, u32s(1) + std::string(1, '\x04'), ash);
	Entity *e = entity_from_handle(ash->entity_handle);
	ASSERT_NE(e, nullptr);
	EXPECT_NE(e, alive);
	EXPECT_EQ(e->pos.x, 10.0f);
	EXPECT_EQ(ash->multi_character, 1);
	// The new body is protected at first, and 1600 ms later the protection has run out.
	EXPECT_FALSE(ash->spawn_protection_timer.elapsed());
	ms(1600);
	EXPECT_TRUE(ash->spawn_protection_timer.elapsed());
}

// Respawns are paced: dead again at once after one, a player waits out the
// 500 ms before the next.
TEST_F(RespawnTest, RespawnsArePacedToOneInHalfASecond)
{
	be_server();
	characters(character("Warden", "miner1", "warden"));
	add_point(10);
	Entity *first = body({0, 0, 0});
	Player *ash = player_with(4, first);
	// Character 0, asked for by player 4. The same request is sent three times, and just the time
	// since the last respawn decides what becomes of it.
	const std::string ask = u32s(0) + std::string(1, '\x04');
	auto die = [](Entity *e) {
		e->life = -1.0f;
		e->entity_flags |= EF_DYING;
	};
	die(first);
	handle(MULTI_PACKET_RESPAWN_REQUEST, ask, ash);
	Entity *second = entity_from_handle(ash->entity_handle);
	ASSERT_NE(second, nullptr);
	ASSERT_NE(second, first);
	// The new body dies in the same instant it was made, so being alive cannot be the reason why
	// the next request is dropped.
	die(second);
	ms(100);
	handle(MULTI_PACKET_RESPAWN_REQUEST, ask, ash);
	EXPECT_EQ(ash->entity_handle, second->handle) << "100 ms after the respawn";
	// 100 + 450 = 550 ms since the respawn. The request dropped in between does not start the wait
	// again.
	ms(450);
	handle(MULTI_PACKET_RESPAWN_REQUEST, ask, ash);
	EXPECT_NE(ash->entity_handle, second->handle) << "550 ms after the respawn";
}

TEST_F(RespawnTest, ServersOwnPlayerRespawnsWithATeamNotice)
{
	be_server();
	multi_state.game_type = MULTI_GAME_TEAM_DEATHMATCH;
	characters(character("Warden", "miner1", "warden"));
	add_point(10);
	Player *me = player_with(0, nullptr, true);
	me->team = 1;
	// The server's own player needs no request packet; the call makes his body directly. Team 1 is
	// the one the notice calls BLUE.
	multi_respawn_player(me);
	Entity *e = entity_from_handle(me->entity_handle);
	ASSERT_NE(e, nullptr);
	// A short wait keeps the new body from firing at once. It is over by 260 ms.
	EXPECT_FALSE(e->ai.fire_wait.elapsed());
	ms(260);
	EXPECT_TRUE(e->ai.fire_wait.elapsed());
	EXPECT_TRUE(console_has("You are on team BLUE"));
}

// ---- characters ----

// The server tells of a suicide in the form of the victim's character.
TEST_F(RespawnTest, ASuicideIsToldInTheFormOfTheCharacter)
{
	be_server();
	characters(character("Warden", "miner1", "warden") + character("Willow", "multi_female", "warden"));
	struct Case {
		// The second character has the class multi_female, which turns "himself" into "herself".
		int id, character;
		const char *name, *told;
	} cases[] = {{40, 0, "Ash", "Ash killed himself"}, {41, 1, "Birch", "Birch killed herself"}};
	for (const Case &c : cases) {
		Entity *e = body({(float)c.id, 0, 0});
		e->name = c.name;
		e->life = 100.0f;
		Player *p = player_with(c.id, e);
		p->multi_character = c.character;
		// The packet just takes the life. The message comes with the death itself, which is why
		// entity_die is called by hand below.
		handle(MULTI_PACKET_SUICIDE, "", p);
		ASSERT_LE(e->life, 0.0f) << c.name;
		entity_die(e); // as the body's next move does
		EXPECT_TRUE(entity_is_dying(e)) << c.name;
		EXPECT_TRUE(console_has(c.told)) << c.told;
	}
	EXPECT_FALSE(console_has("themselves"));
}

// A kill is told in the form of who sees it: the victim and the killer are
// told the killer's weapon, anyone else only who killed whom; a death with no
// killer names the victim. The texts come from the string table, where a
// stray conversion shows nothing.
TEST_F(RespawnTest, AKillIsToldInTheFormOfWhoSeesItNamingTheWeaponToTheTwoInvolved)
{
	be_server();
	characters(character("Warden", "miner1", "warden"));
	// The weapon count and the names are globals shared with other tests; they are saved here and
	// put back at the end.
	const int saved_types = num_weapon_types;
	const String saved_names[2] = {weapon_info[0].display_name, weapon_info[1].display_name};
	num_weapon_types = 2;
	weapon_info[0].display_name = "Rail Gun";
	weapon_info[1].display_name = "Riot Stick";
	// Whose machine it is: the player with this part is created as the local one, since the
	// wording is chosen by the local player.
	enum Seer { VICTIM, KILLER, OTHER };
	struct Case {
		Seer seer;
		bool killer;
		int weapon; // in the killer's hand; -1 none
		const char *told;
	} cases[] = {
		{VICTIM, true, 0, "You were killed by Ash with the Rail Gun"},
		{VICTIM, true, 1, "You were killed by Ash with the Riot Stick"},
		{VICTIM, true, -1, "You were killed by Ash"},
		{KILLER, true, 0, "You killed Birch with the Rail Gun"},
		{KILLER, true, 1, "You killed Birch with the Riot Stick"},
		{KILLER, true, -1, "You killed Birch"},
		{OTHER, true, 0, "Birch was killed by Ash"},
		{VICTIM, false, -1, "You died"},
		{OTHER, false, -1, "Birch died"},
	};
	int id = 10;
	// Every case with players of its own; what it told, from its first line on.
	int from = 0;
	// Remembers where the console stands, then removes the players of the last case. Without the
	// mark, told() would find lines of earlier cases, several of which share their beginning: "You
	// were killed by Ash" is also the start of the forms that name a weapon.
	auto afresh = [&from] {
		from = console_current_line();
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
	};
	auto told = [&from](const std::string &text) {
		for (int i = from; i < console_current_line(); i++)
			if (std::string(console_line(i).text).find(text) != std::string::npos)
				return true;
		return false;
	};
	for (const Case &c : cases) {
		afresh();
		// The running id doubles as the x position, so that the bodies of all cases stand apart.
		Entity *victim = body({(float)id, 0, 0});
		victim->name = "Birch";
		Player *vp = player_with(id++, victim, c.seer == VICTIM);
		Entity *killer = body({(float)id, 0, 0});
		killer->name = "Ash";
		killer->current_weapon = c.weapon;
		player_with(id++, killer, c.seer == KILLER);
		if (c.seer == OTHER)
			player_with(id++, nullptr, true);
		// -1 stands for no killer. Ash's body is there in every case, so it is the handle that
		// decides and not who stands nearby.
		victim->killer_handle = c.killer ? killer->handle : -1;
		victim->life = -1.0f;
		entity_die(victim);
		EXPECT_TRUE(told(c.told)) << c.told;
		// The weapon only in the form that names it.
		if (c.weapon < 0 || c.seer == OTHER)
			EXPECT_FALSE(told(" with the ")) << c.told;
		// Dying does not part the player from his body; that happens with the next respawn.
		EXPECT_EQ(vp->entity_handle, victim->handle);
	}
	// The table's own wording, and one with conversions it has no argument for.
	struct Table {
		// Text 947 is the one shown to a player who is not involved, so the local player here is a
		// third one. In the second wording the %d gets no argument of its kind and prints nothing,
		// which leaves the empty brackets.
		const char *text, *told;
	} tables[] = {{"%s fiel durch %s", "Birch fiel durch Ash"}, {"%s (%d) %s%s%s%f", "Birch () "}};
	for (const Table &t : tables) {
		afresh();
		ASSERT_NE(xstr_store(t.text, 947), nullptr);
		Entity *victim = body({(float)id, 0, 0});
		victim->name = "Birch";
		player_with(id++, victim);
		Entity *killer = body({(float)id, 0, 0});
		killer->name = "Ash";
		player_with(id++, killer);
		player_with(id++, nullptr, true);
		victim->killer_handle = killer->handle;
		victim->life = -1.0f;
		entity_die(victim);
		EXPECT_TRUE(told(t.told)) << t.text;
	}
	xstr_store("", 947);
	// Later tests share these globals and must find them as they were.
	num_weapon_types = saved_types;
	weapon_info[0].display_name = saved_names[0];
	weapon_info[1].display_name = saved_names[1];
}

TEST_F(RespawnTest, CharactersAddTeamSkinsByTheTextureRule)
{
	// The three textures each take another way. skin_mipa has files with r and b in place of its
	// last letter, miner1a has one ending in _red but none for blue, and gone1a has neither. Where
	// no team file is found, the original texture stays.
	for (const char *f : {"skin_mipr.tga", "skin_mipb.tga", "miner1_red.tga"})
		dir.write(std::string("skins/") + f, "x");
	// The folder is listed when it is registered.
	file_register_path_type("skins", ".tga", 0);
	const int miner = entity_class_by_name("miner1");
	// The skin is matched without regard to case, but the new skins take the spelling of the
	// character's record, hence WARDEN_red. The second character names a skin that miner1 does not
	// have and adds nothing.
	characters(character("Warden", "miner1", "WARDEN") + character("Stray", "miner1", "nobody"));
	ASSERT_EQ(multi_character_count(), 2);
	EXPECT_EQ(multi_character_find("warden"), 0);
	EXPECT_EQ(multi_character_find("hollis"), -1);
	EXPECT_EQ(multi_character_class(0, false), miner);
	const EntityClass &c = entity_classes[miner];
	// The class's own skin at 0, then red at 1 and blue at 2.
	ASSERT_EQ(c.num_skins, 3) << "one pair for Warden, none for a skin the class lacks";
	EXPECT_EQ(c.skins[1].name, String("WARDEN_red"));
	EXPECT_EQ(c.skins[2].name, String("WARDEN_blue"));
	ASSERT_EQ(c.skins[1].num_textures, 3);
	const char *red[] = {"skin_mipr.tga", "miner1_red.tga", "gone1a.tga"};
	const char *blue[] = {"skin_mipb.tga", "miner1a.tga", "gone1a.tga"};
	for (int i = 0; i < 3; i++) {
		EXPECT_STREQ(c.skins[1].textures[i].c_str(), red[i]) << i;
		EXPECT_STREQ(c.skins[2].textures[i].c_str(), blue[i]) << i;
		// Held from the reading on, before any body wears them: a game
		// holds as many bitmaps whichever team it plays for.
		EXPECT_GE(bm_find(red[i]), 0) << red[i];
		EXPECT_GE(bm_find(blue[i]), 0) << blue[i];
	}
}

TEST_F(RespawnTest, CharacterTableKeepsThirtyOneAndCutsNamesToTheirFields)
{
	std::string records;
	// 33 records and the long one behind them make 34, three more than fit. The console tells of
	// it once, not for each record left out.
	for (int i = 0; i < 33; i++)
		records += character("c" + std::to_string(i), "soldier", "s");
	records += character(std::string(40, 'n'), "soldier", std::string(20, 's'));
	characters(records);
	EXPECT_EQ(multi_character_count(), MULTI_MAX_CHARACTERS);
	EXPECT_EQ(console_count("the first 31 are kept"), 1);
	// The table is read again with the long record alone, now at index 0. Its name is cut from 40
	// to 30 characters and its skin from 20 to 16.
	characters(character(std::string(40, 'n'), "soldier", std::string(20, 's')));
	EXPECT_EQ(std::string(multi_character_get(0)->name), std::string(30, 'n'));
	EXPECT_EQ(std::string(multi_character_get(0)->skin), std::string(16, 's'));
	// An index past the end gives -1 instead of reading beyond the table.
	EXPECT_EQ(multi_character_class(5, false), -1);
}

TEST_F(RespawnTest, UnknownCustomGunWeaponIsFatal)
{
	// The extra line asks for a weapon called Bow that the weapon table does not hold. Reading the
	// characters then ends the program with code 1, and the message names the table to look in.
	EXPECT_EXIT_CODE(characters(character("W", "soldier", "s", "+Custom Fpgun: \"Bow\" \"bow_fp\"\r\n")), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("could not be found in weapons.tbl"), std::string::npos);
}

// ---- packets ----

std::string entity_create(uint8_t cls, uint8_t id, int character, float x = 1.0f, int weapon = -1)
{
	// Layout: name, an empty second string, class byte, handle, a field of all ones, position, the
	// nine floats of the orientation, player id, character, weapon and another field of all ones,
	// 75 bytes in all. A negative character or weapon travels as its 32-bit pattern.
	std::string s = std::string("guy\0", 4) + std::string(1, '\0') + std::string(1, (char)cls) + u32s(0x00050001) +
			u32s(0xFFFFFFFF) + f32s(x) + f32s(0) + f32s(0);
	for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
		s += f32s(v);
	return s + std::string(1, (char)id) + u32s((uint32_t)character) + u32s((uint32_t)weapon) + u32s(0xFFFFFFFF);
}

TEST_F(RespawnTest, EntityCreateFallsBackToHollisThenToTheFirstCharacter)
{
	be_client();
	Player *me = player_with(1, nullptr, true);
	me->net->state = NETPLAYER_STATE_IN_GAME;
	Player *ash = player_with(4, nullptr);
	const uint8_t miner = (uint8_t)entity_class_by_name("miner1");
	// Hollis stands at index 1, behind Warden, so falling back to him can be told from falling
	// back to the first entry. Without him the result is 0.
	struct Case {
		const char *label;
		bool with_hollis;
		int character;
		int expected;
	};
	const Case cases[] = {
		{"in the table", true, 0, 0},
		{"equal to the count", true, 2, 1},
		{"negative", true, -7, 1},
		{"no hollis", false, 9, 0},
	};
	for (const Case &c : cases) {
		characters(character("Warden", "miner1", "warden") +
			   (c.with_hollis ? character("Hollis", "miner1", "warden") : character("Reed", "miner1", "w")));
		// The same handle and player come in every case, and each time the player must end up with
		// a body. An unknown character is replaced and does not count as a malformed packet.
		handle(MULTI_PACKET_ENTITY_CREATE, entity_create(miner, 4, c.character), nullptr);
		EXPECT_EQ(multi_refused_from_unknown(), 0) << c.label;
		EXPECT_EQ(ash->multi_character, c.expected) << c.label;
		EXPECT_NE(entity_from_handle(ash->entity_handle), nullptr) << c.label;
	}
}

TEST_F(RespawnTest, FallDamageHurtsTheSenderUpToItsLifeAndRefusesNegativeAndNaN)
{
	be_server();
	multi_state.netgame_flags = NETGAME_FULL_FALL_DAMAGE;
	Entity *e = body({0, 0, 0});
	e->life = 100.0f;
	Player *ash = player_with(4, e);
	// The three bad values are refused one by one and leave the life at 100. Infinity is turned
	// down, while the finite 1e30 further on is accepted and limited.
	handle(MULTI_PACKET_FALL_DAMAGE, f32s(-40.0f), ash);
	handle(MULTI_PACKET_FALL_DAMAGE, f32s(std::nanf("")), ash);
	handle(MULTI_PACKET_FALL_DAMAGE, f32s(INFINITY), ash);
	EXPECT_EQ(e->life, 100.0f);
	EXPECT_EQ(refused_count(ash), 3);
	handle(MULTI_PACKET_FALL_DAMAGE, f32s(30.0f), ash);
	// The entity is its own cause: the self-damage factor 0.75 applies.
	EXPECT_FLOAT_EQ(e->life, 77.5f);
	handle(MULTI_PACKET_FALL_DAMAGE, f32s(1e30f), ash);
	// The 1e30 is first cut to 100 and then multiplied: 100 * 0.75 = 75, and 77.5 - 75 = 2.5.
	EXPECT_FLOAT_EQ(e->life, 2.5f) << "no more than the class's life of 100";
}

TEST_F(RespawnTest, SuicideIsPacedAndOnlyForTheSender)
{
	be_server();
	Entity *ae = body({0, 0, 0});
	Entity *be = body({5, 0, 0});
	ae->life = be->life = 100.0f;
	Player *ash = player_with(4, ae);
	player_with(5, be);
	// The payload is empty, so the packet cannot name anyone else. The one who dies is the sender,
	// and he is entered as his own killer.
	handle(MULTI_PACKET_SUICIDE, "", ash);
	EXPECT_EQ(ae->life, -1000.0f);
	EXPECT_EQ(ae->killer_id, 4);
	EXPECT_EQ(be->life, 100.0f);
	// A new body at once: the next suicide waits out the pace.
	Entity *again = body({0, 0, 0});
	again->life = 100.0f;
	// Swaps the body by hand instead of respawning. That leaves the pace of the suicides as the
	// only thing between this request and the new body.
	ash->entity_handle = again->handle;
	handle(MULTI_PACKET_SUICIDE, "", ash);
	EXPECT_EQ(again->life, 100.0f);
	ms(600);
	handle(MULTI_PACKET_SUICIDE, "", ash);
	EXPECT_EQ(again->life, -1000.0f);
}

TEST_F(RespawnTest, PregameGlassRemovesTheBrokenRoomsFaces)
{
	SolidBuilder b;
	Room *rooms[10];
	for (Room *&r : rooms) {
		r = b.add_room(true);
		// The glass table is meant to take in all ten rooms, which the count below confirms. Two
		// faces in each make 20.
		r->unbreakable = false;
		b.add_face(r, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}}, Vector3{0, 0, 1}, 0);
		b.add_face(r, {{{0, 0, 1}}, {{1, 0, 1}}, {{1, 1, 1}}}, Vector3{0, 0, 0}, 0);
	}
	// The level points at an object on this function's stack, so the pointer is cleared before the
	// function ends.
	level_globals.solid = &b.solid;
	multi_glass_table_build(&b.solid, false);
	ASSERT_EQ(multi_glass_room_count(), 10);
	be_client();
	// Rooms 1 and 9 broke on the server.
	handle(MULTI_PACKET_PREGAME_GLASS, std::string("\xFD\x01", 2), nullptr);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(rooms[i]->faces.count, i == 1 || i == 9 ? 0 : 2) << i;
	// Two rooms with two faces each are gone: 20 - 4 = 16.
	EXPECT_EQ(b.solid.faces.count, 16);
	level_globals.solid = nullptr;
}

TEST_F(RespawnTest, MalformedPayloadsAreRefusedAndCounted)
{
	const uint8_t miner = (uint8_t)entity_class_by_name("miner1");
	struct Case {
		const char *label;
		bool server;
		int type;
		std::string payload;
	};
	// A valid packet, which the cases make one byte too short or one byte too long. This way the
	// length is the one thing wrong with them.
	const std::string ok = entity_create(miner, 4, 0);
	const Case cases[] = {
		{"respawn_request short", true, MULTI_PACKET_RESPAWN_REQUEST, u32s(0)},
		{"respawn_request long", true, MULTI_PACKET_RESPAWN_REQUEST, u32s(0) + std::string("\x04\x00", 2)},
		{"respawn_request other id", true, MULTI_PACKET_RESPAWN_REQUEST, u32s(0) + std::string(1, '\x05')},
		{"suicide with a byte", true, MULTI_PACKET_SUICIDE, "x"},
		{"rate_change short", true, MULTI_PACKET_RATE_CHANGE, std::string("\x04\x00", 2)},
		{"rate_change long", true, MULTI_PACKET_RATE_CHANGE, std::string("\x04\x00\x10\x00", 4)},
		{"fall_damage short", true, MULTI_PACKET_FALL_DAMAGE, std::string("\x00\x00", 2)},
		{"fall_damage negative", true, MULTI_PACKET_FALL_DAMAGE, f32s(-1.0f)},
		{"fall_damage NaN", true, MULTI_PACKET_FALL_DAMAGE, f32s(std::nanf(""))},
		{"entity_create short", false, MULTI_PACKET_ENTITY_CREATE, ok.substr(0, ok.size() - 1)},
		{"entity_create long", false, MULTI_PACKET_ENTITY_CREATE, ok + "x"},
		{"entity_create class past the table", false, MULTI_PACKET_ENTITY_CREATE, entity_create(200, 4, 0)},
		{"entity_create NaN position", false, MULTI_PACKET_ENTITY_CREATE, entity_create(miner, 4, 0, std::nanf(""))},
		{"entity_create weapon 64", false, MULTI_PACKET_ENTITY_CREATE, entity_create(miner, 4, 0, 1.0f, 64)},
		{"entity_create unterminated name", false, MULTI_PACKET_ENTITY_CREATE, std::string(300, 'n')},
		{"pregame_glass short", false, MULTI_PACKET_PREGAME_GLASS, std::string(1, '\xFF')},
	};
	SolidBuilder b;
	// Twelve rooms need two bytes of bits, so the single byte of the last case is too short.
	for (int i = 0; i < 12; i++) {
		Room *r = b.add_room(true);
		r->unbreakable = false;
		b.add_face(r, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}}, Vector3{0, 0, 1}, 0);
	}
	level_globals.solid = &b.solid;
	multi_glass_table_build(&b.solid, false);
	characters(character("Warden", "miner1", "warden"));
	for (const Case &c : cases) {
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_reset_refused();
		multi_state.active = true;
		multi_state.server = c.server;
		Player *me = player_with(c.server ? 0 : 1, nullptr, true);
		Entity *e = body({0, 0, 0});
		// The player is dead, so his respawn requests cannot be turned down for being alive. Had
		// one of the bad ones been accepted, he would have a new body.
		e->life = -1.0f;
		e->entity_flags |= EF_DYING;
		Player *ash = player_with(4, e);
		ash->multi_character = 0;
		const int faces = b.solid.faces.count;
		handle(c.type, c.payload, c.server ? ash : nullptr);
		// On the server the refusal is booked with the sender, on the client, where the sender is
		// null, with the unknown ones.
		const int refused = c.server ? refused_count(ash) : multi_refused_from_unknown();
		EXPECT_EQ(refused, 1) << c.label;
		EXPECT_EQ(ash->entity_handle, e->handle) << c.label;
		EXPECT_EQ(e->life, -1.0f) << c.label;
		// Both players started with the same rate, so the local one serves as the measure of
		// whether a bad rate packet changed the other.
		EXPECT_EQ(ash->net->max_update_rate, me->net->max_update_rate) << c.label;
		EXPECT_EQ(b.solid.faces.count, faces) << c.label;
	}
	// The solid dies with this function, so the level must stop pointing at it.
	level_globals.solid = nullptr;
}

} // namespace respawn_test
