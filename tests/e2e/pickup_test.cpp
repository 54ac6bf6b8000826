// The program on the demo data: the player, hurt, walks over the start room's
// first aid kit (the forward key held through the window's event queue) and
// gets life back; walking over the pistol rounds fills the pistol's pool. Both
// items are gone afterwards (the demo's items never come back), and each
// pickup shows its message on the HUD and plays its class's pickup sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

int frame = 0;
FILE *out = nullptr;
// The last positional sound the game played, from its trace.
int last_sound = -1;
void listen(const char *step, const char *detail)
{
	e2e::legal_screen_seen(step, detail);
	if (detail && std::string(step) == "snd_play_3d")
		last_sound = atoi(detail);
}

// The HUD's message on screen, with its spaces as underscores (one word for
// the report), or "-".
std::string shown_message()
{
	const HudMessage *m = hud_msg_shown();
	std::string t = m ? m->text : "-";
	for (char &c : t)
		if (c == ' ')
			c = '_';
	return t.empty() ? "-" : t;
}

// Every message the HUD showed since the last report, one word.
std::set<std::string> messages_seen;
std::string seen_messages()
{
	std::string all;
	for (const std::string &m : messages_seen)
		if (m != "-")
			all += (all.empty() ? "" : "|") + m;
	messages_seen.clear();
	return all.empty() ? "-" : all;
}

int pickup_sound_of(const char *cls)
{
	const int i = item_info_by_name(cls);
	return i >= 0 ? item_classes[i].pickup_sound : -2;
}
constexpr int WALK_FRAMES = 60;

// The live item of the class nearest the point, or null.
Item *item_near(const char *cls, const Vector3 &p)
{
	for (Item *i = item_first(); i; i = item_next(i))
		if (i->class_index == item_info_by_name(cls) && (i->pos - p).length() < 1.0f && !(i->flags & OF_DELETE))
			return i;
	return nullptr;
}

// Puts the body 1.5 units short of the point along its own facing, so that
// the forward key walks it over the point.
void stand_before(Entity *e, const Vector3 &target)
{
	Vector3 ahead = e->orient.fvec;
	ahead.y = 0;
	ahead = ahead.normalized_safe();
	Vector3 at = target - ahead * 1.5f;
	at.y = e->pos.y;
	e->physics.vel = {0, 0, 0};
	e->physics.pos = e->physics.next_pos = at;
	obj_set_position(e, &at);
}

int pistol_pool(const Entity *e)
{
	const int w = weapon_type_by_name("Pistol");
	return w >= 0 ? e->ai.ammo[weapon_info[w].ammo_type] : -1;
}

int walk_over_the_items()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	Entity *e = e2e::local_body();
	if (!e)
		return ran;
	const demo_level::ItemPlan &kit = demo_level::items[0], &rounds = demo_level::items[1];
	const Vector3 kit_at = {kit.pos[0], kit.pos[1], kit.pos[2]};
	const Vector3 rounds_at = {rounds.pos[0], rounds.pos[1], rounds.pos[2]};
	messages_seen.insert(shown_message());
	if (frame == 2) {
		gameplay_set_trace(listen);
		hud_msg_reset();
	}
	if (frame == 3) {
		obj_apply_damage(e->handle, 60, -1, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
		fprintf(out, "difficulty %d\nkit %d\nlife_before %f\n", game_get_difficulty(), item_near(kit.class_name, kit_at) != nullptr,
			e->life);
		stand_before(e, kit_at);
		push_key(SDL_SCANCODE_W, true);
	} else if (frame == 3 + WALK_FRAMES) {
		push_key(SDL_SCANCODE_W, false);
	} else if (frame == 3 + WALK_FRAMES + 5) {
		fprintf(out, "life_after %f\nkit_left %d\n", e->life, item_near(kit.class_name, kit_at) != nullptr);
		fprintf(out, "kit_sound %d\nkit_class_sound %d\n", last_sound, pickup_sound_of(kit.class_name));
		fprintf(out, "kit_message_is %s\n", seen_messages().c_str());
		last_sound = -1;
		// Rounds spent: the pool has room for the box.
		const int w = weapon_type_by_name("Pistol");
		if (w >= 0)
			e->ai.ammo[weapon_info[w].ammo_type] = 40;
		fprintf(out, "pool_before %d\nrounds %d\n", pistol_pool(e), item_near(rounds.class_name, rounds_at) != nullptr);
		stand_before(e, rounds_at);
		push_key(SDL_SCANCODE_W, true);
	} else if (frame == 3 + 2 * WALK_FRAMES + 5) {
		push_key(SDL_SCANCODE_W, false);
	} else if (frame == 3 + 2 * WALK_FRAMES + 10) {
		fprintf(out, "pool_after %d\nrounds_left %d\n", pistol_pool(e), item_near(rounds.class_name, rounds_at) != nullptr);
		fprintf(out, "rounds_sound %d\nrounds_class_sound %d\n", last_sound, pickup_sound_of(rounds.class_name));
		fprintf(out, "rounds_message_is %s\n", seen_messages().c_str());
		e2e::close_trace_and_quit(&out);
	}
	return ran;
}

TEST(DemoPickup, TheHurtPlayerWalksOverTheKitAndTheRoundsAndGetsThem)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, walk_over_the_items, {"-level", "demo01"}, 60000,
				     [] { out = e2e::open_trace("pickup.txt"); }));

	std::ifstream in(folder.file("pickup.txt"));
	std::map<std::string, float> v;
	std::map<std::string, std::string> text;
	std::string key, word;
	while (in >> key >> word) {
		if (key.size() > 3 && key.compare(key.size() - 3, 3, "_is") == 0)
			text[key] = word;
		else
			v[key] = std::stof(word);
	}
	ASSERT_EQ(v.count("rounds_left"), 1u) << "the run reached its end";
	EXPECT_EQ(v["kit"], 1.0f) << "the kit lies in the start room";
	EXPECT_LT(v["life_before"], 100.0f) << "the player was hurt";
	const float factors[4] = {2.0f, 1.0f, 0.8f, 0.7f};
	const int given = int(demo_level::items[0].count * factors[int(v["difficulty"])] + 0.5f);
	EXPECT_FLOAT_EQ(v["life_after"], std::min(100.0f, v["life_before"] + given)) << "the kit healed";
	EXPECT_EQ(v["kit_left"], 0.0f) << "the kit is gone";
	EXPECT_EQ(v["rounds"], 1.0f);
	const float ammo_factors[4] = {1.5f, 0.9f, 0.8f, 0.6f};
	EXPECT_EQ(v["pool_after"], v["pool_before"] + int(demo_level::items[1].count * ammo_factors[int(v["difficulty"])] + 0.5f))
		<< "the rounds filled the pistol's pool";
	EXPECT_EQ(v["rounds_left"], 0.0f) << "the rounds are gone";

	// The feedback: each class's own sound (a loaded one) and its message,
	// for the rounds with their count. (Before, no message showed.)
	EXPECT_GE(v["kit_class_sound"], 0.0f) << "the kit has a pickup sound";
	EXPECT_EQ(v["kit_sound"], v["kit_class_sound"]);
	EXPECT_GE(v["rounds_class_sound"], 0.0f);
	EXPECT_EQ(v["rounds_sound"], v["rounds_class_sound"]);
	auto has = [](const std::string &all, const std::string &one) {
		return ("|" + all + "|").find("|" + one + "|") != std::string::npos;
	};
	EXPECT_TRUE(has(text["kit_message_is"], "First_aid_kit:_your_wounds_are_dressed")) << text["kit_message_is"];
	const int rounds_given = int(demo_level::items[1].count * ammo_factors[int(v["difficulty"])] + 0.5f);
	EXPECT_TRUE(has(text["rounds_message_is"], std::to_string(rounds_given) + "_pistol_rounds"))
		<< text["rounds_message_is"];
}

} // namespace
