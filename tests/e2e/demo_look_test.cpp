// What the demo level shows a player, in the program's own frame: the hall
// guard seen from 3 m in front is a figure in its olive green uniform with a
// bare head above it (before, a grey slab), standing on the floor where it
// stands in the world, and the start room's first aid
// kit, seen from beside it, lies on the floor in white and red.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_items.h"
#include "tools/demo_meshes.h"
#include "tools/demo_level.h"

namespace {

using e2e::read_shot;
using e2e::Shot;
constexpr int GUARD_SHOT = 20, KIT_SHOT = 40, QUIT_AT = 42;
int look_frame = 0;
FILE *look_out = nullptr;

void place(Entity *me, Vector3 at)
{
	at.y = me->pos.y;
	me->physics.vel = {0, 0, 0};
	me->physics.pos = me->physics.next_pos = at;
	obj_set_position(me, &at);
}

int look_around()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&look_frame);
	Entity *me = e2e::local_body();
	Entity *g = entity_from_handle(entity_handle_by_name("hall guard"));
	if (!me || !g) {
		gamestate_set(GS_QUIT, false);
		return ran;
	}
	me->life = me->info ? me->info->life : 100.0f;
	if (frame < GUARD_SHOT + 1) {
		// 3 m in front of the guard, looking at its chest.
		Vector3 ahead = g->orient.fvec;
		ahead.y = 0;
		place(me, g->pos + ahead.normalized_safe() * 3.0f);
		e2e::aim_at(me, g->pos + Vector3{0, 0.4f, 0});
		if (frame == GUARD_SHOT) {
			gr_screenshot("look_guard", false, 0);
			// Where the soles of its feet belong on the picture: the
			// floor under its position.
			float fx = -1, fy = -1;
			gr_project_point(g->pos - Vector3{0, demo_meshes::PERSON_FOOT, 0}, &fx, &fy);
			fprintf(look_out, "%.0f %.0f\n", fx, fy);
		}
	} else if (frame < KIT_SHOT + 1) {
		// Beside the start room's kit, looking down at it.
		const demo_level::ItemPlan &kit = demo_level::items[0];
		const Vector3 kit_at = {kit.pos[0], kit.pos[1], kit.pos[2]};
		place(me, kit_at + Vector3{-1.5f, 0, -1.5f});
		e2e::aim_at(me, kit_at + Vector3{0, -0.2f, 0});
		if (frame == KIT_SHOT) {
			gr_screenshot("look_kit", false, 0);
			float kx = -1, ky = -1;
			// The middle of the red cross on the kit's lid. (This point
			// was 0.12 lower while the kit's parts were drawn off by their
			// centres, the kit half sunk into the floor.)
			gr_project_point(kit_at + Vector3{0, demo_items::FLOOR + 0.24f, 0}, &kx, &ky);
			fprintf(look_out, "%.0f %.0f\n", kx, ky);
		}
	} else if (frame == QUIT_AT) {
		e2e::close_trace_and_quit(&look_out);
	}
	return ran;
}

// The mean colour of a square of the shot around a point.
void around(const Shot &s, int x, int y, int r, float out[3])
{
	s.mean(std::max(0, x - r), std::max(0, y - r), std::min(s.w, x + r), std::min(s.h, y + r), out);
}

TEST(DemoLook, TheGuardIsAPersonInUniformAndTheKitLiesOnTheFloor)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, look_around, {"-level", "demo01"}, 60000,
				     [] { look_out = e2e::open_trace("look.txt"); }));
	float fx, fy, kx, ky;
	ASSERT_EQ(sscanf(folder.read("look.txt").c_str(), "%f %f %f %f", &fx, &fy, &kx, &ky), 4);
	Shot guard, kit;
	ASSERT_TRUE(read_shot(folder, "look_guard.tga", &guard, "demo_look_guard.png"));
	ASSERT_TRUE(read_shot(folder, "look_kit.tga", &kit, "demo_look_kit.png"));

	// The uniform: the pixels of the middle of the screen where green leads
	// red and blue; they stand half again as tall as wide, as a person does (arms
	// included), and above them is the head, not the wall behind it.
	int x0 = guard.w, y0 = guard.h, x1 = -1, y1 = -1, green = 0;
	for (int y = 40; y < guard.h - 120; y++)
		for (int x = 200; x < 440; x++) {
			int r, g, b;
			guard.at(x, y, &r, &g, &b);
			if (g > r + 8 && g > b + 4) {
				green++;
				x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
			}
		}
	printf("uniform: %d pixels in %d..%d x %d..%d\n", green, x0, x1, y0, y1);
	ASSERT_GT(green, 1000) << "the guard's uniform shows";
	EXPECT_GT(2 * (y1 - y0), 3 * (x1 - x0)) << "a standing figure";
	// Its trousers reach down to the floor under it, not above it (they
	// ended some 40 pixels higher while its skin was drawn off by the
	// mesh's bounding sphere centre).
	EXPECT_NEAR(y1, fy, 6) << "the feet on the floor";
	const int head_y = y0 - (y1 - y0) / 12, mid_x = (x0 + x1) / 2;
	float head[3], wall[3], item[3];
	around(guard, mid_x, head_y, 3, head);
	around(guard, x0 - 25, head_y, 3, wall);
	printf("head %.0f %.0f %.0f, wall beside it %.0f %.0f %.0f\n", head[0], head[1], head[2], wall[0], wall[1],
	       wall[2]);
	EXPECT_GT(std::fabs(head[0] - wall[0]) + std::fabs(head[1] - wall[1]) + std::fabs(head[2] - wall[2]), 30.0f)
		<< "a head above the uniform";
	EXPECT_GT(head[0], head[2] + 20) << "the head's skin";
	// The kit's red cross on its white lid, where the floor's tiles are
	// brown: red well above green and blue. (Before, the floor was bare.)
	around(kit, int(kx), int(ky), 3, item);
	printf("kit %.0f %.0f %.0f\n", item[0], item[1], item[2]);
	EXPECT_GT(item[0], 90.0f) << "the kit shows on the floor";
	EXPECT_GT(item[0], item[1] + 40) << "the kit's red cross";
	EXPECT_GT(item[0], item[2] + 40);
}

} // namespace
