// Capture the flag, the sound, team score and glass packets, power-ups, chat
// and the multiplayer message list, countdown and scoreboard, with the
// malformed payloads of their packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_powerup.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/entity/entity_fixture.h"
#include "tests/gr/font_fixture.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/solid_builder.h"

namespace {

using entity_tbl::Class;

const Matrix3 IDENTITY = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

std::vector<int> sounds;
void record(const char *step, const char *detail)
{
	if (!strcmp(step, "multi_sound") && detail)
		sounds.push_back(atoi(detail));
}

bool heard(int sound)
{
	for (int s : sounds)
		if (s == sound)
			return true;
	return false;
}

std::string u32s(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

std::string f32s(float v)
{
	uint32_t u;
	memcpy(&u, &v, 4);
	return u32s(u);
}

std::string bytes(std::initializer_list<int> b)
{
	std::string s;
	for (int v : b)
		s += (char)v;
	return s;
}

struct Sent {
	int type;
	std::string payload;
};

// The packets waiting in a player's batch.
std::vector<Sent> sent(const Player *p, bool reliable = true)
{
	std::vector<Sent> out;
	const uint8_t *b = reliable ? p->net->reliable_batch : p->net->unreliable_batch;
	const int fill = reliable ? p->net->reliable_fill : p->net->unreliable_fill;
	for (int o = 0; o + 3 <= fill;) {
		const int n = b[o + 1] | b[o + 2] << 8;
		out.push_back({b[o], std::string((const char *)b + o + 3, (size_t)n)});
		o += 3 + n;
	}
	return out;
}

int count_of(const Player *p, int type, bool reliable = true)
{
	int n = 0;
	for (const Sent &s : sent(p, reliable))
		n += s.type == type;
	return n;
}

void clear_batches()
{
	for (Player *p : player_list_snapshot())
		p->net->reliable_fill = p->net->unreliable_fill = 0;
}

int refused_count(const Player *p)
{
	int n = 0;
	for (int32_t v : p->net->stats.refused_by_type)
		n += v;
	return n;
}

class CtfChatTest : public EntityTest {
protected:
	void SetUp() override
	{
		EntityTest::SetUp();
		FakeClock::install();
		timer_init();
		console_init(false);
		read({Class("miner1")});
		item_classes_clear();
		items_tbl::Item red("flag_red"), blue("flag_blue"), red_base("base_red"), blue_base("base_blue"),
			invuln("Multi Invulnerability"), amp("Multi Damage Amplifier"), health("Multi Super Health");
		TableParser tp;
		const std::string text = items_tbl::write({red, blue, red_base, blue_base, invuln, amp, health});
		parse_open_text(tp, text.c_str());
		item_read_table(tp);
		parse_close(tp);
		sounds.clear();
		gameplay_set_trace(record);
		multi_reset_refused();
		multi_ctf_level_init();
		multi_powerup_free_all();
		multi_hud_clear_messages();
		multi_scoreboard_reset();
		multi_chat_reset();
		// The teams' names as multiplayer start-up gives them.
		multi_set_team_name(0, "Red Team");
		multi_set_team_name(1, "Blue Team");
		game_settings.dedicated = false;
		// A monospaced font of 10-pixel characters; a message line is
		// 640 - 320 = 320 pixels: 32 characters.
		dir.write("mono.kf", build_font(mono_source(32, 126, 10, 10)));
		file_register_path_type("", ".kf", 0);
		font_set_graphics(&recording_graphics);
		ASSERT_GE(font_load_default("mono.kf"), 0);
		saved_w = gr_screen.max_w;
		gr_screen.max_w = 640;
	}
	void TearDown() override
	{
		gr_screen.max_w = saved_w;
		font_free_all();
		font_set_graphics(nullptr);
		gameplay_set_trace(nullptr);
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_ctf_level_init();
		multi_powerup_free_all();
		item_classes_clear();
		level_globals.solid = nullptr;
		game_settings.dedicated = false;
		timer_set_clock(nullptr);
		EntityTest::TearDown();
	}
	static void ms(int n)
	{
		FakeClock::advance_ms(n);
		timer_get(1000);
		timestamp_advance(n);
	}
	static void game(bool server, int type)
	{
		multi_state.active = true;
		multi_state.server = server;
		multi_state.game_type = type;
	}
	Entity *body(const Vector3 &pos)
	{
		Entity *e = entity_new(entity_class_by_name("miner1"), "", -1, pos, IDENTITY, 0, -1);
		EXPECT_NE(e, nullptr);
		return e;
	}
	// A player in the game with a sending socket (its batches fill, nothing flushes).
	Player *player(int id, int team, const char *name, Entity *e = nullptr, bool local = false)
	{
		Player *p = player_create(local);
		p->net->id = (uint8_t)id;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		p->net->reliable_socket = 1;
		p->net->addr = NetAddress{0x7F000000u + (uint32_t)id, 7755};
		p->team = (uint8_t)team;
		p->name = name;
		if (local)
			player_local = p;
		if (e) {
			p->entity_handle = e->handle;
			e->flags |= OF_PLAYER;
		}
		return p;
	}
	static ::Item *place(const char *cls, const Vector3 &pos)
	{
		const int c = item_info_by_name(cls);
		::Item *i = item_spawn(c, "", 1, -1, pos, IDENTITY, 0, true, true);
		EXPECT_NE(i, nullptr) << cls;
		return i;
	}
	static void handle(int type, const std::string &payload, Player *sender)
	{
		NetReader in((const uint8_t *)payload.data(), (int)payload.size());
		multi_packet_info(type).handler(in, NetAddress{}, sender);
	}
	static int score(const Player *p) { return p->score->score; }
	int saved_w = 0;
};

// ---- capture the flag ----

TEST_F(CtfChatTest, FlagTouchRules)
{
	game(true, MULTI_GAME_CTF);
	Player *server = player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	Player *blue = player(2, 1, "Bryony", body({4, 0, 0}));
	Player *blue2 = player(3, 1, "Burdock", body({8, 0, 0}));
	::Item *red_flag = place("flag_red", {1, 0, 0});
	place("flag_blue", {9, 0, 0});
	ASSERT_TRUE(multi_ctf_flags_registered());
	(void)server;

	// Own flag at home: nothing.
	multi_ctf_touch_flag(red, red_flag);
	EXPECT_EQ(multi_ctf_red_carrier(), nullptr);
	EXPECT_TRUE(multi_ctf_red_flag_home());
	EXPECT_EQ(score(red), 0);

	// Enemy flag: taken, sound 64, assist marker, the packet to everyone.
	multi_ctf_touch_flag(blue, red_flag);
	EXPECT_EQ(multi_ctf_red_carrier(), blue);
	EXPECT_FALSE(multi_ctf_red_flag_home());
	EXPECT_TRUE(heard(MULTI_SOUND_FLAG_TAKEN));
	EXPECT_EQ(blue->score->carries_flag, 1);
	EXPECT_EQ(count_of(red, MULTI_PACKET_CTF_FLAG_PICKED_UP), 1);

	// Carried: nobody else can touch it.
	multi_ctf_touch_flag(blue2, red_flag);
	multi_ctf_touch_flag(red, red_flag);
	EXPECT_EQ(multi_ctf_red_carrier(), blue);

	// Dropped away from home, then returned by its own team for a point.
	red_flag->pos = Vector3{5, 0, 5};
	multi_ctf_drop_flags(blue);
	EXPECT_EQ(multi_ctf_red_carrier(), nullptr);
	EXPECT_EQ(count_of(red, MULTI_PACKET_CTF_FLAG_DROPPED), 1);
	sounds.clear();
	multi_ctf_touch_flag(red, red_flag);
	EXPECT_TRUE(multi_ctf_red_flag_home());
	EXPECT_EQ(red_flag->pos, (Vector3{1, 0, 0}));
	EXPECT_EQ(score(red), 1);
	EXPECT_TRUE(heard(MULTI_SOUND_FLAG_RETURNED));
	EXPECT_TRUE(heard(MULTI_SOUND_FLAG_HOME));
	EXPECT_EQ(blue->score->carries_flag, 0) << "the run of the team that carried it ends";
	EXPECT_EQ(count_of(blue, MULTI_PACKET_CTF_FLAG_RETURNED), 1);

	// Within 500 ms after a flag went home no touch counts.
	multi_ctf_touch_flag(blue, red_flag);
	EXPECT_EQ(multi_ctf_red_carrier(), nullptr);
	ms(500);
	multi_ctf_touch_flag(blue, red_flag);
	EXPECT_EQ(multi_ctf_red_carrier(), blue);
}

TEST_F(CtfChatTest, CaptureNeedsTheOwnFlagHomeAndPaysTheRun)
{
	game(true, MULTI_GAME_CTF);
	player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	Player *red2 = player(2, 0, "Rue", body({1, 0, 0}));
	Player *red3 = player(4, 0, "Reed", body({1, 0, 0}));
	Player *blue = player(3, 1, "Bryony", body({4, 0, 0}));
	::Item *red_flag = place("flag_red", {1, 0, 0});
	::Item *blue_flag = place("flag_blue", {9, 0, 0});
	::Item *red_base = place("base_red", {0, 0, 2});

	// Rue carried the blue flag first and dropped it; Rowan takes it over.
	multi_ctf_touch_flag(red2, blue_flag);
	multi_ctf_drop_flags(red2);
	ms(600);
	multi_ctf_touch_flag(red, blue_flag);
	ASSERT_EQ(multi_ctf_blue_carrier(), red);

	// Own flag carried by the enemy: no capture.
	multi_ctf_touch_flag(blue, red_flag);
	multi_ctf_touch_base(red, red_base);
	EXPECT_EQ(multi_ctf_red_captures(), 0);
	// Own flag dropped away from home: no capture.
	red_flag->pos = Vector3{3, 0, 3};
	multi_ctf_drop_flags(blue);
	multi_ctf_touch_base(red, red_base);
	EXPECT_EQ(multi_ctf_red_captures(), 0);
	// Returned home: the capture counts.
	multi_ctf_return_flag(true, false);
	ms(600);
	clear_batches();
	sounds.clear();
	multi_ctf_touch_base(red, red_base);
	EXPECT_EQ(multi_ctf_red_captures(), 1);
	EXPECT_EQ(score(red), 5) << "1 for the run and 4 for the capture";
	EXPECT_EQ(red->score->captures, 1);
	EXPECT_EQ(score(red2), 1) << "carried the enemy flag during the run";
	EXPECT_EQ(score(red3), 0);
	EXPECT_EQ(multi_ctf_blue_carrier(), nullptr);
	EXPECT_TRUE(multi_ctf_blue_flag_home());
	EXPECT_EQ(blue_flag->pos, (Vector3{9, 0, 0}));
	EXPECT_TRUE(heard(MULTI_SOUND_CAPTURE));
	const std::vector<Sent> to_blue = sent(blue);
	ASSERT_EQ(to_blue.size(), 1u);
	EXPECT_EQ(to_blue[0].type, MULTI_PACKET_CTF_FLAG_CAPTURED);
	EXPECT_EQ(to_blue[0].payload, bytes({0, 1, 1, 0})) << "blue flag, by Rowan, red 1 : blue 0";
}

TEST_F(CtfChatTest, DroppedFlagsGoHomeOnTheirOwnTimers)
{
	game(true, MULTI_GAME_CTF);
	player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	Player *blue = player(2, 1, "Bryony", body({4, 0, 0}));
	::Item *red_flag = place("flag_red", {1, 0, 0});
	::Item *blue_flag = place("flag_blue", {9, 0, 0});
	multi_ctf_touch_flag(blue, red_flag);
	multi_ctf_drop_flags(blue);
	ms(10000);
	multi_ctf_touch_flag(red, blue_flag);
	multi_ctf_drop_flags(red);
	ms(14999);
	multi_ctf_frame();
	EXPECT_FALSE(multi_ctf_red_flag_home());
	ms(1);
	multi_ctf_frame();
	EXPECT_TRUE(multi_ctf_red_flag_home()) << "25 s after its drop";
	EXPECT_FALSE(multi_ctf_blue_flag_home());
	ms(9999);
	multi_ctf_frame();
	EXPECT_FALSE(multi_ctf_blue_flag_home());
	ms(1);
	multi_ctf_frame();
	EXPECT_TRUE(multi_ctf_blue_flag_home());
	bool returned_alone = false;
	for (const MultiMessageLine *l = &multi_hud_message(0); !l->text.is_empty(); l = nullptr) {
		returned_alone = std::string(l->text.c_str()) == "The blue flag has returned";
		break;
	}
	EXPECT_TRUE(returned_alone);
}

TEST_F(CtfChatTest, ClientFollowsTheFlagPackets)
{
	game(false, MULTI_GAME_CTF);
	Player *me = player(2, 1, "Bryony", body({4, 0, 0}), true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	::Item *red_flag = place("flag_red", {1, 0, 0});
	::Item *blue_flag = place("flag_blue", {9, 0, 0});
	(void)me;
	// Rowan takes the blue flag: the local blue player hears the alarm next frame.
	handle(MULTI_PACKET_CTF_FLAG_PICKED_UP, bytes({1, 0, 0}), nullptr);
	EXPECT_EQ(multi_ctf_blue_carrier(), red);
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "The enemy has stolen your flag!");
	multi_ctf_frame();
	EXPECT_TRUE(heard(MULTI_SOUND_FLAG_ALARM));
	// The world state: red flag dropped at a pose, blue carried by Rowan.
	std::string update = bytes({0xFF, 0}) + f32s(5) + f32s(0) + f32s(5);
	for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
		update += f32s(v);
	update += bytes({1});
	handle(MULTI_PACKET_CTF_FLAG_UPDATE, update, nullptr);
	EXPECT_EQ(red_flag->pos, (Vector3{5, 0, 5}));
	EXPECT_FALSE(multi_ctf_red_flag_home());
	handle(MULTI_PACKET_CTF_FLAG_CAPTURED, bytes({0, 1, 1, 0}), nullptr);
	EXPECT_EQ(multi_ctf_red_captures(), 1);
	EXPECT_EQ(multi_ctf_blue_carrier(), nullptr);
	EXPECT_EQ(blue_flag->pos, (Vector3{9, 0, 0}));
	// team_score sets the counts in capture the flag, and nothing in deathmatch.
	handle(MULTI_PACKET_TEAM_SCORE, bytes({3, 0, 2, 0}), nullptr);
	EXPECT_EQ(multi_ctf_red_captures(), 3);
	EXPECT_EQ(multi_ctf_blue_captures(), 2);
	multi_state.game_type = MULTI_GAME_DEATHMATCH;
	handle(MULTI_PACKET_TEAM_SCORE, bytes({9, 0, 9, 0}), nullptr);
	EXPECT_EQ(multi_ctf_red_captures(), 3);
	EXPECT_EQ(multi_state.team_score[0], 0);
}

// ---- sound, team score and glass ----

TEST_F(CtfChatTest, PickupSoundReachesNearbyPlayersButTheTakerAndTheServer)
{
	game(true, MULTI_GAME_DEATHMATCH);
	const float d = 10.5f / std::sqrt(3.0f);
	Player *host = player(0, 0, "Host", body({0, 0, 0}), true);
	Player *taker = player(1, 0, "Taker", body({0, 0, 0}));
	Player *diagonal = player(2, 0, "Diag", body({d, d, d}));
	Player *axis = player(3, 0, "Axis", body({10.5f, 0, 0}));
	Player *no_body = player(4, 0, "Ghost");
	EXPECT_NEAR((Vector3{d, d, d}).length_approx(), 9.47f, 0.01f);
	multi_send_sound(taker, 7, Vector3{0, 0, 0}, 10.0f);
	EXPECT_EQ(count_of(diagonal, MULTI_PACKET_SOUND, false), 1);
	EXPECT_EQ(sent(diagonal, false)[0].payload, bytes({7, 0}) + f32s(0) + f32s(0) + f32s(0));
	EXPECT_EQ(count_of(axis, MULTI_PACKET_SOUND, false), 0);
	EXPECT_EQ(count_of(taker, MULTI_PACKET_SOUND, false), 0);
	EXPECT_EQ(count_of(host, MULTI_PACKET_SOUND, false), 0);
	EXPECT_EQ(count_of(no_body, MULTI_PACKET_SOUND, false), 0);
	// Only sound indices of the table go out.
	clear_batches();
	multi_send_sound(taker, 2600, Vector3{0, 0, 0}, 10.0f);
	multi_send_sound(taker, -1, Vector3{0, 0, 0}, 10.0f);
	EXPECT_EQ(count_of(diagonal, MULTI_PACKET_SOUND, false), 0);
	// No team totals in deathmatch.
	multi_send_team_score(nullptr);
	EXPECT_EQ(count_of(diagonal, MULTI_PACKET_TEAM_SCORE), 0);
	multi_state.game_type = MULTI_GAME_TEAM_DEATHMATCH;
	multi_state.team_score[0] = 3;
	multi_send_team_score(nullptr);
	EXPECT_EQ(sent(diagonal)[0].payload, bytes({3, 0, 0, 0}));
}

TEST_F(CtfChatTest, GlassKillBreaksTheNamedRoomOnly)
{
	SolidBuilder b;
	Room *glass = b.add_room(true);
	glass->unbreakable = false;
	b.add_face(glass, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}}, Vector3{0, 0, 1}, 0);
	level_globals.solid = &b.solid;
	game(false, MULTI_GAME_DEATHMATCH);
	player(1, 0, "Me", nullptr, true);
	const std::string tail = f32s(0.5f) + f32s(0.5f) + f32s(0) + f32s(0) + f32s(0) + f32s(0);
	handle(MULTI_PACKET_GLASS_KILL, u32s((uint32_t)glass->uid + 1000) + bytes({1}) + tail, nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
	handle(MULTI_PACKET_GLASS_KILL, u32s((uint32_t)glass->uid) + bytes({0}) + tail, nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0) << "a zero direction is taken, not normalised to NaN";
	level_globals.solid = nullptr;
}

TEST_F(CtfChatTest, MalformedPayloadsAreRefusedAndCounted)
{
	const std::string pos = f32s(1) + f32s(2) + f32s(3);
	std::string update_ok = bytes({0xFF, 1, 0xFF, 1});
	struct Case {
		const char *label;
		int type;
		std::string payload;
	};
	const Case cases[] = {
		{"picked_up short", 31, bytes({1, 0})},
		{"picked_up long", 31, bytes({1, 0, 0, 0})},
		{"captured flag 2", 32, bytes({2, 1, 0, 0})},
		{"captured short", 32, bytes({1, 1, 0})},
		{"update short", 33, bytes({0xFF, 1, 0xFF})},
		{"update long", 33, update_ok + "x"},
		{"update at-home 2", 33, bytes({0xFF, 2, 0xFF, 1})},
		{"update NaN pose", 33, bytes({0xFF, 0}) + f32s(std::nanf("")) + std::string(44, '\0') + bytes({0xFF, 1})},
		{"update pose cut", 33, bytes({0xFF, 0}) + f32s(1)},
		{"returned flag 7", 34, bytes({7, 0xFF, 0, 0})},
		{"dropped short", 35, bytes({1, 0, 0}) + f32s(1)},
		{"dropped infinite", 35, bytes({1, 0, 0}) + f32s(INFINITY) + f32s(0) + f32s(0)},
		{"sound index 2600", 52, bytes({0x28, 0x0A}) + pos},
		{"sound negative", 52, bytes({0xFF, 0xFF}) + pos},
		{"sound short", 52, bytes({1, 0}) + f32s(1)},
		{"team_score short", 53, bytes({1, 0, 1})},
		{"glass at-point 2", 54, u32s(1) + bytes({2}) + pos + pos},
		{"glass NaN direction", 54, u32s(1) + bytes({0}) + pos + f32s(std::nanf("")) + f32s(0) + f32s(0)},
		{"glass short", 54, u32s(1) + bytes({0}) + pos},
		{"chat unterminated", 12, bytes({1, 0}) + "hello"},
		{"chat mode 2", 12, bytes({1, 2}) + std::string("hi\0", 3)},
		{"chat empty", 12, bytes({1})},
	};
	for (const Case &c : cases) {
		while (player_list)
			player_delete(player_list);
		player_local = nullptr;
		multi_reset_refused();
		multi_ctf_level_init();
		game(false, MULTI_GAME_CTF);
		player(2, 1, "Me", nullptr, true);
		player(1, 0, "Rowan");
		::Item *red_flag = place("flag_red", {1, 0, 0});
		place("flag_blue", {9, 0, 0});
		handle(c.type, c.payload, nullptr);
		EXPECT_EQ(multi_refused_from_unknown(), 1) << c.label;
		EXPECT_EQ(red_flag->pos, (Vector3{1, 0, 0})) << c.label;
		EXPECT_TRUE(multi_ctf_red_flag_home()) << c.label;
		EXPECT_TRUE(multi_hud_message(0).text.is_empty()) << c.label;
	}
	// The well-formed update is taken.
	multi_reset_refused();
	handle(33, update_ok, nullptr);
	EXPECT_EQ(multi_refused_from_unknown(), 0);
}

// ---- power-ups ----

TEST_F(CtfChatTest, PowerupsRestartEndOnDeathAndGoAtLevelStart)
{
	game(true, MULTI_GAME_DEATHMATCH);
	Entity *e = body({0, 0, 0});
	Player *p = player(1, 0, "Rowan", e);
	multi_powerup_apply(p, MULTI_POWERUP_INVULNERABILITY, 30000);
	EXPECT_TRUE(e->entity_flags2 & EF2_INVULNERABLE);
	ms(25000);
	EXPECT_EQ(multi_powerup_time_left(p, MULTI_POWERUP_INVULNERABILITY), 5000);
	multi_powerup_apply(p, MULTI_POWERUP_INVULNERABILITY, 30000);
	EXPECT_EQ(multi_powerup_time_left(p, MULTI_POWERUP_INVULNERABILITY), 30000) << "restarted, not added to";
	EXPECT_EQ(multi_powerup_count(), 1);
	ms(29999);
	multi_powerup_expire();
	EXPECT_TRUE(multi_powerup_has(p, MULTI_POWERUP_INVULNERABILITY));
	ms(1);
	multi_powerup_expire();
	EXPECT_FALSE(multi_powerup_has(p, MULTI_POWERUP_INVULNERABILITY));
	EXPECT_FALSE(e->entity_flags2 & EF2_INVULNERABLE);

	// Death ends every power-up and its entity bit.
	multi_powerup_apply(p, MULTI_POWERUP_DAMAGE_AMP, 30000);
	multi_powerup_apply(p, MULTI_POWERUP_INVULNERABILITY, 30000);
	multi_powerup_clear(p);
	EXPECT_EQ(multi_powerup_count(), 0);
	EXPECT_FALSE(e->entity_flags2 & (EF2_INVULNERABLE | EF2_DAMAGE_AMP));

	// A level start forgets the list without touching entities.
	multi_powerup_apply(p, MULTI_POWERUP_DAMAGE_AMP, 30000);
	multi_powerup_free_all();
	EXPECT_EQ(multi_powerup_count(), 0);

	// Super health acts on the server only.
	e->life = 50;
	multi_state.server = false;
	multi_powerup_apply(p, MULTI_POWERUP_SUPER_HEALTH, 1000);
	EXPECT_EQ(e->life, 50.0f);
	multi_state.server = true;
	multi_powerup_apply(p, MULTI_POWERUP_SUPER_HEALTH, 1000);
	EXPECT_EQ(e->life, 200.0f);
	// The nanoshield is recognised and does nothing.
	multi_powerup_apply(p, MULTI_POWERUP_NANOSHIELD, 1000);
	EXPECT_FALSE(e->entity_flags2 & EF2_NANO_POWERUP);
	EXPECT_EQ(multi_powerup_index("multi nanoshield"), MULTI_POWERUP_NANOSHIELD);
}

// A client joining while the blue flag is carried learns it with the world
// state: on the reliable road the flag states, then the scores, then the
// glass of the level's glass room and last the end of the state; the
// netgame table goes with it on the unreliable road (it is sent there every
// 2.5 s to everyone as well).
TEST_F(CtfChatTest, AJoinerOfACaptureTheFlagGameIsToldWhereTheFlagsAre)
{
	SolidBuilder b;
	Room *glass = b.add_room(true);
	glass->unbreakable = false;
	b.add_face(glass, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}}, Vector3{0, 0, 1}, 0);
	multi_glass_table_build(&b.solid, true);
	ASSERT_EQ(multi_glass_room_count(), 1);
	game(true, MULTI_GAME_CTF);
	player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	place("flag_red", {1, 0, 0});
	::Item *blue_flag = place("flag_blue", {9, 0, 0});
	multi_ctf_touch_flag(red, blue_flag);
	ASSERT_EQ(multi_ctf_blue_carrier(), red);
	Player *joiner = player(3, 1, "Bryony");
	clear_batches();
	multi_send_world_state(joiner);
	std::vector<int> order;
	std::string flags;
	for (const Sent &s : sent(joiner)) {
		order.push_back(s.type);
		if (s.type == MULTI_PACKET_CTF_FLAG_UPDATE)
			flags = s.payload;
	}
	auto at = [&](int type) { return std::find(order.begin(), order.end(), type) - order.begin(); };
	ASSERT_LT(at(MULTI_PACKET_CTF_FLAG_UPDATE), (long)order.size()) << "the flag states are sent";
	EXPECT_EQ(flags, bytes({0xFF, 1, 1})) << "red at home, blue carried by player 1";
	EXPECT_LT(at(MULTI_PACKET_CTF_FLAG_UPDATE), at(MULTI_PACKET_TEAM_SCORE));
	ASSERT_GE(order.size(), 2u);
	EXPECT_EQ(order[order.size() - 2], MULTI_PACKET_PREGAME_GLASS) << "the glass goes after the scores";
	EXPECT_EQ(order.back(), MULTI_PACKET_STATE_INFO_DONE);
	EXPECT_EQ(at(MULTI_PACKET_NETGAME_UPDATE), (long)order.size()) << "not on the reliable road";
	const std::vector<Sent> unreliable = sent(joiner, false);
	ASSERT_EQ(unreliable.size(), 1u);
	EXPECT_EQ(unreliable[0].type, MULTI_PACKET_NETGAME_UPDATE);
	multi_glass_table_build(nullptr, true);
}

// A joiner makes a dropped flag at its base, so that the flag goes back
// there on the joiner's machine too, and then puts it where it lies.
TEST_F(CtfChatTest, AJoinerMakesADroppedFlagAtItsBaseAndSeesItWhereItLies)
{
	game(true, MULTI_GAME_CTF);
	player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan", body({0, 0, 0}));
	place("flag_red", {1, 0, 0});
	::Item *blue_flag = place("flag_blue", {9, 0, 0});
	multi_ctf_touch_flag(red, blue_flag);
	ASSERT_EQ(multi_ctf_blue_carrier(), red);
	blue_flag->pos = {4, 0, 2}; // carried this far
	multi_ctf_drop_flags(red);
	Player *joiner = player(3, 1, "Bryony");
	clear_batches();
	multi_send_world_state(joiner);
	const std::vector<Sent> world = sent(joiner);

	// The joiner's machine: a new level of its own, made from what came.
	multi_ctf_level_init();
	game(false, MULTI_GAME_CTF);
	for (const Sent &s : world)
		if (s.type == MULTI_PACKET_ITEM_CREATE || s.type == MULTI_PACKET_CTF_FLAG_UPDATE)
			handle(s.type, s.payload, nullptr);
	::Item *made = multi_ctf_blue_flag();
	ASSERT_NE(made, nullptr);
	ASSERT_NE(made, blue_flag);
	EXPECT_EQ(multi_ctf_blue_home_pos(), (Vector3{9, 0, 0}));
	EXPECT_EQ(made->pos, (Vector3{4, 0, 2}));
	EXPECT_FALSE(multi_ctf_blue_flag_home());
	// It goes home by itself on the server: the joiner puts it at the base.
	handle(MULTI_PACKET_CTF_FLAG_RETURNED, bytes({0, 0xFF, 0, 0}), nullptr);
	EXPECT_EQ(made->pos, (Vector3{9, 0, 0}));
	EXPECT_TRUE(multi_ctf_blue_flag_home());
}

// The level-end sound of capture the flag follows the captures (the team
// scores are team deathmatch's and stay 0 here); a tie loses.
TEST_F(CtfChatTest, LevelEndSoundFollowsTheCaptures)
{
	std::vector<int> played;
	static std::vector<int> *into = nullptr;
	into = &played;
	gameplay_set_trace([](const char *step, const char *detail) {
		if (!strcmp(step, "snd_play") && detail)
			into->push_back(atoi(detail));
	});
	game(false, MULTI_GAME_CTF);
	Player *me = player(2, 0, "Rowan", nullptr, true);
	struct Case {
		int team, red, blue, sound;
	} cases[] = {
		{0, 1, 0, 80}, {1, 1, 0, 78}, {1, 0, 2, 80}, {0, 1, 1, 78},
	};
	for (const Case &c : cases) {
		me->team = (uint8_t)c.team;
		multi_ctf_set_red_captures(c.red);
		multi_ctf_set_blue_captures(c.blue);
		played.clear();
		multi_levelend_enter();
		ASSERT_EQ(played.size(), 1u);
		EXPECT_EQ(played[0], c.sound) << "team " << c.team << " at " << c.red << ":" << c.blue;
	}
	into = nullptr;
}

// The server writes which power-ups a player holds into the entry of its
// entity; a client starts and ends the effects to match, so the holder's
// glow and the local player's icons show.
TEST_F(CtfChatTest, PowerUpBitsTravelInObjUpdateAndTheClientShowsThem)
{
	game(true, MULTI_GAME_DEATHMATCH);
	Entity *mine = body({0, 0, 0}), *other = body({3, 0, 0});
	Player *client = player(1, 0, "Rowan", mine);
	Player *holder = player(2, 0, "Bryony", other);
	multi_powerup_apply(holder, MULTI_POWERUP_DAMAGE_AMP, 30000);
	multi_powerup_apply(client, MULTI_POWERUP_INVULNERABILITY, 30000);
	uint8_t buf[64];
	// Another's entity: id, flags, the 22-byte pose, then the power-up byte.
	ASSERT_GT(multi_obj_update_encode(client, other, buf, sizeof buf), 27);
	EXPECT_EQ(buf[4] & 0x80, 0x80);
	EXPECT_EQ(buf[27], 0x01) << "the damage amplifier";
	// The recipient's own entity: no pose, the byte right after the flags.
	ASSERT_GT(multi_obj_update_encode(client, mine, buf, sizeof buf), 5);
	EXPECT_EQ(buf[5], 0x02) << "invulnerability";
	multi_powerup_free_all();

	// On a client: the bits start and end the effects on a player's entity.
	game(false, MULTI_GAME_DEATHMATCH);
	other->entity_flags2 &= ~(EF2_DAMAGE_AMP | EF2_INVULNERABLE);
	multi_map_handle(0x00020009, other->handle);
	Entity *crate = body({6, 0, 0});
	multi_map_handle(0x0002000A, crate->handle);
	auto feed = [](uint32_t id, uint8_t bits) {
		std::string p = u32s(id) + bytes({0x80, bits}) + u32s(0xFFFFFFFF);
		NetReader in((const uint8_t *)p.data(), (int)p.size());
		multi_handle_obj_update(in, NetAddress{}, nullptr);
	};
	feed(0x00020009, 0x03);
	EXPECT_TRUE(other->entity_flags2 & EF2_DAMAGE_AMP);
	EXPECT_TRUE(other->entity_flags2 & EF2_INVULNERABLE);
	feed(0x00020009, 0x02);
	EXPECT_FALSE(other->entity_flags2 & EF2_DAMAGE_AMP);
	EXPECT_TRUE(other->entity_flags2 & EF2_INVULNERABLE);
	feed(0x00020009, 0x00);
	EXPECT_FALSE(other->entity_flags2 & (EF2_DAMAGE_AMP | EF2_INVULNERABLE));
	// An entity without a player holds none.
	feed(0x0002000A, 0x01);
	EXPECT_FALSE(crate->entity_flags2 & EF2_DAMAGE_AMP);
}

TEST_F(CtfChatTest, PowerupPickupTakesItsKindFromTheItemClass)
{
	item_register_callbacks();
	game(true, MULTI_GAME_DEATHMATCH);
	Entity *e = body({0, 0, 0});
	Player *p = player(1, 0, "Rowan", e);
	// A placed item's own name is its script name, here none.
	::Item *amp = place("Multi Damage Amplifier", {0.5f, 0, 0});
	ASSERT_TRUE(amp->name.is_empty());
	item_touch(amp, e, false, false);
	EXPECT_TRUE(multi_powerup_has(p, MULTI_POWERUP_DAMAGE_AMP));
	EXPECT_TRUE(e->entity_flags2 & EF2_DAMAGE_AMP);
}

// ---- chat ----

TEST_F(CtfChatTest, ServerRewritesRelaysByTeamAndPacesEachSender)
{
	game(true, MULTI_GAME_CTF);
	player(0, 0, "Host", nullptr, true);
	Player *red = player(1, 0, "Rowan");
	Player *blue = player(2, 1, "Bryony");
	Player *blue2 = player(3, 1, "Burdock");
	// Bryony's team line claims to be Rowan's: it goes out as Bryony's, to blue only.
	handle(MULTI_PACKET_CHAT_LINE, bytes({1, 1}) + std::string("go\0", 3), blue);
	EXPECT_EQ(count_of(red, MULTI_PACKET_CHAT_LINE), 0);
	EXPECT_EQ(count_of(blue, MULTI_PACKET_CHAT_LINE), 0) << "not back to the sender";
	ASSERT_EQ(count_of(blue2, MULTI_PACKET_CHAT_LINE), 1);
	EXPECT_EQ(sent(blue2)[0].payload, bytes({2, 1}) + std::string("go\0", 3));
	EXPECT_TRUE(multi_hud_message(0).text.is_empty()) << "the host is red: no team line";
	// A second line within 500 ms is dropped.
	clear_batches();
	handle(MULTI_PACKET_CHAT_LINE, bytes({2, 0}) + std::string("again\0", 6), blue);
	EXPECT_EQ(count_of(red, MULTI_PACKET_CHAT_LINE), 0);
	ms(500);
	// An all line reaches everyone but the sender; control characters go.
	handle(MULTI_PACKET_CHAT_LINE, bytes({2, 0}) + std::string("h\x1bi\0", 4), blue);
	EXPECT_EQ(count_of(red, MULTI_PACKET_CHAT_LINE), 1);
	EXPECT_EQ(count_of(blue2, MULTI_PACKET_CHAT_LINE), 1);
	EXPECT_EQ(std::string(multi_hud_message(0).name.c_str()), "Bryony: ");
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "hi");
	// A client may not speak as the server.
	ms(500);
	clear_batches();
	handle(MULTI_PACKET_CHAT_LINE, bytes({255, 0}) + std::string("x\0", 2), red);
	EXPECT_EQ(refused_count(red), 1);
	EXPECT_EQ(count_of(blue, MULTI_PACKET_CHAT_LINE), 0);
}

TEST_F(CtfChatTest, ClientShowsLinesAndPacesItsOwn)
{
	game(false, MULTI_GAME_CTF);
	Player *me = player(2, 1, "Bryony", nullptr, true);
	player(1, 0, "Rowan");
	handle(MULTI_PACKET_CHAT_LINE, bytes({1, 1}) + std::string("secret\0", 7), nullptr);
	EXPECT_TRUE(multi_hud_message(0).text.is_empty()) << "another team's line";
	handle(MULTI_PACKET_CHAT_LINE, bytes({255, 0}) + std::string("Hello\0", 6), nullptr);
	EXPECT_EQ(std::string(multi_hud_message(0).name.c_str()), "Server: ");
	handle(MULTI_PACKET_CHAT_LINE, bytes({9, 0}) + std::string("who\0", 4), nullptr);
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "Hello") << "unknown sender";
	multi_chat_send_paced("one", 1);
	EXPECT_EQ(std::string(multi_hud_message(0).name.c_str()), "[Team] Bryony: ");
	EXPECT_EQ(sent(me)[0].payload, bytes({2, 1}) + std::string("one\0", 4));
	multi_chat_send_paced("two", 0);
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "You cannot talk for 1 second");
	EXPECT_EQ(sent(me).size(), 1u);
	// Team chat opens only in a team game.
	multi_state.game_type = MULTI_GAME_DEATHMATCH;
	multi_chat_begin(1);
	EXPECT_FALSE(multi_chat_is_active());
	multi_chat_begin(0);
	EXPECT_TRUE(multi_chat_is_active());
}

// The console words send the rest of the line as it was typed: its commas
// and case stay (this pins the changed behaviour: the line was rebuilt from
// its words with a blank before every comma).
TEST_F(CtfChatTest, TheConsoleWordSaySendsTheLineAsTyped)
{
	game(false, MULTI_GAME_DEATHMATCH);
	Player *me = player(2, 0, "Bryony", nullptr, true);
	player(1, 0, "Rowan");
	const struct {
		const char *line, *sent;
	} cases[] = {
		{"say hi Rowan, Bryony here", "hi Rowan, Bryony here"},
		{"say \"Quoted, all of it\"", "Quoted, all of it"},
		{"say   wait...  what?  ", "wait...  what?"},
	};
	for (const auto &c : cases) {
		clear_batches();
		ASSERT_EQ(console_execute(c.line), 0) << c.line;
		ASSERT_EQ(sent(me).size(), 1u) << c.line;
		EXPECT_EQ(sent(me)[0].payload, bytes({2, 0}) + std::string(c.sent) + std::string(1, '\0')) << c.line;
		ms(1000);
	}
}

// ---- the message list and the scoreboard ----

using MultiHudTest = CtfChatTest;

std::string words(int n)
{
	// Each word and its blank are 8 characters: four to a 32-character line.
	std::string s;
	for (int i = 0; i < n; i++)
		s += "abcdefg ";
	return s;
}

TEST_F(MultiHudTest, MessagesWrapPushDownAndRefuse)
{
	game(false, MULTI_GAME_DEATHMATCH);
	for (int i = 0; i < 8; i++)
		multi_hud_add_message(("old " + std::to_string(i)).c_str(), 5, "");
	multi_hud_add_message("", 5, "");
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "old 7") << "an empty text adds nothing";
	// Three lines push the five newest older ones down.
	multi_hud_add_message(words(12).c_str(), 4, "");
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()).substr(0, 7), "abcdefg");
	EXPECT_EQ(std::string(multi_hud_message(3).text.c_str()), "old 7");
	EXPECT_EQ(std::string(multi_hud_message(7).text.c_str()), "old 3");
	// Eight lines replace all.
	multi_hud_add_message(words(32).c_str(), 4, "");
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(std::string(multi_hud_message(i).text.c_str()).substr(0, 7), "abcdefg") << i;
	// A sender's name and the first word that does not fit beside it: refused.
	sounds.clear();
	const std::string sender = std::string(20, 'n') + ": ";
	multi_hud_add_message(std::string(15, 'w').c_str(), 0, sender.c_str());
	EXPECT_TRUE(heard(MULTI_SOUND_REFUSED));
	EXPECT_NE(std::string(multi_hud_message(0).name.c_str()), sender);
	// With room beside the name the same sender's line is taken.
	multi_hud_add_message("short", 0, sender.c_str());
	EXPECT_EQ(std::string(multi_hud_message(0).name.c_str()), sender);
	// A name too wide for the line is cut and ends in "...: ".
	multi_hud_add_message("hi", 1, std::string(40, 'n').c_str());
	const std::string name = multi_hud_message(1).name.c_str();
	EXPECT_EQ(name.substr(name.size() - 5), "...: ");
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "hi");
	// A short name is never cut below nothing.
	gr_screen.max_w = 322;
	multi_hud_add_message("x", 1, "abc");
	std::string first_name;
	for (int i = 0; i < MULTI_HUD_LINES && first_name.empty(); i++)
		first_name = multi_hud_message(i).name.c_str();
	EXPECT_EQ(first_name, "...: ");
	gr_screen.max_w = 640;
	// '%' shows as a blank.
	multi_hud_add_message("100% sure", 5, "");
	EXPECT_EQ(std::string(multi_hud_message(0).text.c_str()), "100  sure");
}

TEST_F(MultiHudTest, TimeLeftAndCountdown)
{
	game(false, MULTI_GAME_DEATHMATCH);
	player(1, 0, "Me", nullptr, true);
	multi_hud_level_start();
	int h, m, s;
	multi_state.time_limit = 3600.0f;
	multi_state.level_time = 0.0f;
	multi_hud_time_left(&h, &m, &s);
	EXPECT_EQ(h * 10000 + m * 100 + s, 10000);
	multi_state.level_time = 1.0f;
	multi_hud_time_left(&h, &m, &s);
	EXPECT_EQ(h * 10000 + m * 100 + s, 5959);
	multi_state.level_time = 3605.0f;
	multi_hud_time_left(&h, &m, &s);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(m, 0);
	EXPECT_EQ(s, -5);
	// Negative: no countdown sound.
	sounds.clear();
	multi_hud_frame();
	EXPECT_TRUE(sounds.empty());
	// The last seconds play once each, also under the scoreboard.
	multi_scoreboard_draw(true);
	ASSERT_TRUE(multi_scoreboard_shown());
	for (float t : {3540.5f, 3540.7f, 3571.0f, 3595.0f, 3595.5f, 3599.0f}) {
		multi_state.level_time = t;
		multi_hud_frame();
	}
	EXPECT_EQ(sounds, (std::vector<int>{81, 82, 72, 71, 68}));
}

// The plain table of the players is drawn only while the netgame's bit 0 is
// set: the headings, a row a player, and the team totals
// beneath in a team game.
TEST_F(MultiHudTest, PlainPlayerTableOnlyWithItsNetgameBit)
{
	game(false, MULTI_GAME_TEAM_DEATHMATCH);
	player(0, 0, "Me", nullptr, true)->score->score = 3;
	player(1, 1, "Bo", nullptr)->score->score = 12;
	multi_scoreboard_reset();
	auto glyphs_at = [](int y) {
		int n = 0;
		for (const GlyphDraw &g : rec.glyphs)
			n += g.y == y;
		return n;
	};
	rec.glyphs.clear();
	multi_hud_frame();
	EXPECT_EQ(glyphs_at(50), 0) << "no table without the bit";
	multi_state.netgame_flags |= NETGAME_SCOREBOARD_ALWAYS;
	rec.glyphs.clear();
	multi_hud_frame();
	multi_state.netgame_flags = 0;
	EXPECT_EQ(glyphs_at(50), 4 + 4 + 5);
	EXPECT_EQ(glyphs_at(70), 2 + 3 + 1) << "Me, Red, 3";
	EXPECT_EQ(glyphs_at(85), 2 + 4 + 2) << "Bo, Blue, 12";
	EXPECT_EQ(glyphs_at(100), 11 + 12) << "Red Team: 0, Blue Team: 0";
	// The totals are told under the teams' names.
	ASSERT_TRUE(multi_set_team_name(0, "Oaks"));
	ASSERT_TRUE(multi_set_team_name(1, "Elms"));
	EXPECT_FALSE(multi_set_team_name(2, "Ashes"));
	String name;
	EXPECT_FALSE(multi_team_name(&name, -1));
	multi_state.netgame_flags |= NETGAME_SCOREBOARD_ALWAYS;
	rec.glyphs.clear();
	multi_hud_frame();
	multi_state.netgame_flags = 0;
	EXPECT_EQ(glyphs_at(100), 7 + 7) << "Oaks: 0, Elms: 0";
}

TEST_F(MultiHudTest, SeventeenPlayersFillTheLeftColumnFirst)
{
	game(false, MULTI_GAME_DEATHMATCH);
	Player *me = player(0, 0, "Me", nullptr, true);
	me->score->score = 100;
	for (int i = 1; i < 17; i++)
		player(i, 0, ("P" + std::to_string(i)).c_str())->score->score = (int16_t)(100 - i);
	multi_scoreboard_draw(true);
	int x[32], y[32];
	const int n = multi_scoreboard_rows(x, y, 32);
	ASSERT_EQ(n, 17);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(x[i], -259) << i;
	EXPECT_EQ(x[16], 32);
	EXPECT_EQ(y[16], y[0]);
	// Sixteen or fewer: one column.
	player_delete(player_list->prev);
	multi_scoreboard_draw(true);
	ASSERT_EQ(multi_scoreboard_rows(x, y, 32), 16);
	EXPECT_EQ(x[15], -110);
	multi_scoreboard_draw(false);
	EXPECT_FALSE(multi_scoreboard_shown());
}

// The glyphs a HUD frame drew on the row at y (from x on, when given).
int glyphs_on_row(int y, int from_x = -100000)
{
	int n = 0;
	for (const GlyphDraw &g : rec.glyphs)
		n += g.y == y && g.x >= from_x;
	return n;
}

int hud_frame_glyphs(int y, int from_x = -100000)
{
	rec.glyphs.clear();
	multi_hud_frame();
	return glyphs_on_row(y, from_x);
}

// The level's name and two info lines stand above the bottom edge for three
// seconds, then fade; only then does the time left show.
TEST_F(MultiHudTest, LevelIntroShowsThreeSecondsThenFadesBeforeTheTimeLeft)
{
	game(false, MULTI_GAME_DEATHMATCH);
	player(0, 0, "Me", nullptr, true);
	level_globals.level_name = "Duel";
	level_globals.info_text1 = "Two of us";
	level_globals.info_text2 = "";
	multi_state.time_limit = 600.0f;
	multi_state.level_time = 0.0f;
	multi_hud_level_start();
	const float saved_frame_time = frame_time;
	frame_time = 0.1f;
	const int ch = gr_clip_height(), h = 10;
	const int name_row = ch - 5 - 3 * h, info_row = ch - 5 - 2 * h, time_row = ch - 16;
	rec.glyphs.clear();
	multi_hud_frame();
	EXPECT_EQ(glyphs_on_row(name_row), 4);
	EXPECT_EQ(glyphs_on_row(info_row), 9);
	EXPECT_EQ(glyphs_on_row(time_row), 0) << "no time left under the intro";
	ms(2900);
	EXPECT_EQ(hud_frame_glyphs(name_row), 4) << "still there before three seconds";
	ms(200);
	// 192 falls by 500 a second: drawn at 142, 92 and 42, gone the fourth frame.
	int frames = 0;
	while (hud_frame_glyphs(name_row) > 0 && frames < 20)
		frames++;
	EXPECT_EQ(frames, 3);
	EXPECT_GT(hud_frame_glyphs(time_row), 0) << "the time left follows the intro";
	level_globals.level_name = "";
	level_globals.info_text1 = "";
	frame_time = saved_frame_time;
}

// The name of the other player under the crosshair, within 20 units and in
// plain view, after the crosshair stays on it for 100 ms.
TEST_F(MultiHudTest, TargetNameNeedsTwentyUnitsASightLineAndAMoment)
{
	game(false, MULTI_GAME_DEATHMATCH);
	const float saved_frame_time = frame_time;
	frame_time = 0.05f;
	Entity *mine = body({0, 0, 0});
	mine->eye_pos = {0, 1, 0};
	mine->eye_orient = IDENTITY;
	player(0, 0, "Me", mine, true);
	Entity *other = body({0, 0, 5});
	other->eye_pos = {0, 1.5f, 5};
	player(1, 1, "Bryony", other);
	const int row = gr_clip_height() / 2 - 3 * 10;
	struct Case {
		const char *label;
		Vector3 at;
		bool wall;
		int glyphs;
	};
	const Case cases[] = {
		{"five units ahead", {0, 0, 5}, false, 6},
		{"past twenty units", {0, 0, 21}, false, 0},
		{"behind a wall", {0, 0, 5}, true, 0},
	};
	for (const Case &c : cases) {
		SolidBuilder b;
		if (c.wall) {
			Room *room = b.add_box_room({-10, -1, -10}, {10, 10, 30});
			b.add_lump(room, {-3, -1, 2}, {3, 10, 3});
			room_rebuild_tree(room);
			b.finish();
			level_globals.solid = &b.solid;
		}
		obj_set_position(other, &c.at);
		other->eye_pos = c.at + Vector3{0, 1.5f, 0};
		multi_hud_level_start();
		EXPECT_EQ(hud_frame_glyphs(row), 0) << c.label << ": not at once";
		ms(150);
		EXPECT_EQ(hud_frame_glyphs(row), c.glyphs) << c.label;
		level_globals.solid = nullptr;
	}
	frame_time = saved_frame_time;
}

// The team panel: each flag's carrier (a long name cut), "at base" or
// "missing", and the two capture counts right-aligned at x 190; team
// deathmatch shows the two scores without flag lines.
TEST_F(MultiHudTest, StatusPanelTellsCarriersFlagsAndScores)
{
	game(false, MULTI_GAME_CTF);
	player(0, 0, "Me", nullptr, true);
	Player *runner = player(1, 1, "Bartholomew Birchwood", body({4, 0, 0}));
	place("flag_red", {1, 0, 0});
	place("flag_blue", {9, 0, 0});
	ASSERT_TRUE(multi_ctf_flags_registered());
	multi_ctf_set_red_carrier(runner);
	multi_ctf_set_red_captures(2);
	multi_ctf_set_blue_captures(13);
	const int ch = gr_clip_height(), red_row = ch - 57, blue_row = ch - 31;
	rec.glyphs.clear();
	multi_hud_frame();
	// The labels start at x 43 and end before the counts.
	const int count_x = 170;
	EXPECT_EQ(glyphs_on_row(red_row) - glyphs_on_row(red_row, count_x), 10) << "\"Barthol...\"";
	EXPECT_EQ(glyphs_on_row(blue_row) - glyphs_on_row(blue_row, count_x), 7) << "\"at base\"";
	EXPECT_EQ(glyphs_on_row(red_row, count_x), 1) << "2";
	EXPECT_EQ(glyphs_on_row(blue_row, count_x), 2) << "13";
	for (const GlyphDraw &g : rec.glyphs)
		if (g.y == red_row && g.x < count_x)
			EXPECT_GE(g.x, 43);
	// Dropped away from home: "missing".
	multi_ctf_set_red_carrier(nullptr);
	ASSERT_FALSE(multi_ctf_red_flag_home());
	rec.glyphs.clear();
	multi_hud_frame();
	EXPECT_EQ(glyphs_on_row(red_row) - glyphs_on_row(red_row, count_x), 7) << "\"missing\"";

	// Team deathmatch: the scores alone.
	game(false, MULTI_GAME_TEAM_DEATHMATCH);
	multi_tdm_scores_reset();
	multi_tdm_set_red_score(4);
	rec.glyphs.clear();
	multi_hud_frame();
	EXPECT_EQ(glyphs_on_row(red_row), 1) << "4";
	EXPECT_EQ(glyphs_on_row(blue_row), 1) << "0";
	// Deathmatch: no panel.
	game(false, MULTI_GAME_DEATHMATCH);
	rec.glyphs.clear();
	multi_hud_frame();
	EXPECT_EQ(glyphs_on_row(red_row) + glyphs_on_row(blue_row), 0);
}

} // namespace
