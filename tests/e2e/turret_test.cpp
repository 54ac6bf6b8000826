// The garden's guard post in the running game: the player stands in front of
// the auto turret; its head, seated on the base, fires once the base stands
// ready, and its rounds hurt the player (who is patched up, so the test never
// ends with him). The strip light on the wall lights its rod glare.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/kstring.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_garden.h"

namespace {

namespace dg = demo_garden;

using e2e::game_folder;
constexpr uint64_t FRAME_US = 16667;
// Twenty seconds of play at most.
constexpr int GIVE_UP_AT = 20 * 60;

struct Post {
	int frame = 0;
	float full_life = 0.0f;
	bool seated = false, base_ready = false, head_fired = false, player_hit = false, rod = false;
	int fire_frame = -1;
} post;

void finish()
{
	if (FILE *f = fopen((game_folder + "/post.txt").c_str(), "w")) {
		fprintf(f, "%d %d %d %d %d %d\n", post.seated, post.base_ready, post.head_fired, post.player_hit, post.rod,
			post.fire_frame);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int stand_before_the_turret()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Post &s = post;
	if (++s.frame == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += FRAME_US;
	Entity *me = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	Entity *base = entity_from_handle(entity_handle_by_name(dg::TURRET_NAME));
	if (!me || !base) {
		finish();
		return ran;
	}
	if (s.frame == 1)
		s.full_life = me->life;
	Entity *head = base->num_seats > 0 ? entity_from_handle(base->seats[0].rider) : nullptr;
	s.seated = s.seated || (head && head->host_handle == base->handle &&
				cstr_equal_nocase(head->info->name.c_str(), dg::TURRET_HEAD_CLASS));
	s.base_ready = s.base_ready || (base->ai.flags & AIF_READY);
	if (head && head->ai.last_fire_time > 0.0f && !s.head_fired) {
		s.head_fired = true;
		s.fire_frame = s.frame;
	}
	if (me->life < s.full_life) {
		s.player_hit = true;
		me->life = s.full_life;
	}
	for (Glare *g = glare_first(); g; g = glare_next(g))
		if (g->rod && cstr_equal_nocase(glare_types[g->type].name.c_str(), dg::STRIP_GLARE))
			s.rod = true;
	if ((s.head_fired && s.player_hit) || s.frame >= GIVE_UP_AT)
		finish();
	return ran;
}

TEST(DemoTurret, TheGardenTurretFiresAtThePlayer)
{
	TempDir folder;
	// Six metres north of the turret, looking at it.
	ASSERT_TRUE(e2e::play_to_end(folder, stand_before_the_turret,
				     {"-level", "demo01", "-startpos", "1,-19.5;1,1;1,33.5", "-startdir", "1,0;1,0;1,-1"},
				     120000, e2e::seeded<1357>));
	const std::string text = folder.read("post.txt");
	int seated = 0, ready = 0, fired = 0, hit = 0, rod = 0, fire_frame = -1;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %d %d", &seated, &ready, &fired, &hit, &rod, &fire_frame), 6) << text;
	EXPECT_EQ(seated, 1) << "the head sits on the base's seat";
	EXPECT_EQ(ready, 1) << "the base stood ready";
	EXPECT_EQ(fired, 1) << "the head fired";
	EXPECT_EQ(hit, 1) << "its rounds hurt the player";
	EXPECT_EQ(rod, 1) << "the strip light's rod glare shines";
	printf("the turret's head fired at frame %d\n", fire_frame);
}

} // namespace
