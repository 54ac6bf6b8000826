// The demo level's medic, asked as a person asks: the hurt player stands
// before him, looks at him and presses the use key; the medic turns to the
// player and heals the player back to full life from his pool. Asked again at
// full life, he heals nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

// These work out to frame 320 for HEALED_BY, 330 for AGAIN_AT and 510 for QUIT_AT, so the first
// healing has 300 frames and the second asking 180.
constexpr int HURT_AT = 5, USE_AT = 20, HEALED_BY = USE_AT + 5 * 60, AGAIN_AT = HEALED_BY + 10,
	      QUIT_AT = AGAIN_AT + 3 * 60;
int medic_frame = 0;
FILE *medic_out = nullptr;

// The game's own frame runs first, so a key pushed here is left for a later frame to read. Frames
// outside GS_IN_GAME are not counted.
int ask_the_medic()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&medic_frame);
	Entity *me = e2e::local_body();
	Entity *medic = entity_from_handle(entity_handle_by_name(demo_level::MEDIC_NAME));
	// Ending here leaves "again" unwritten, which fails the test with the trace as its message.
	if (!me || !medic) {
		fprintf(medic_out, "missing %d %d\n", me != nullptr, medic != nullptr);
		e2e::close_trace_and_quit(&medic_out);
		return ran;
	}
	// Before him, 1.5 m along his facing, looking at his chest.
	if (frame < USE_AT) {
		// Repeated on each frame up to 19, with the speed zeroed and both physics positions set
		// along with the object's, so that no leftover motion carries him off the spot. He keeps
		// his own height.
		Vector3 at = medic->pos + medic->orient.fvec * 1.5f;
		at.y = me->pos.y;
		me->physics.vel = {0, 0, 0};
		me->physics.pos = me->physics.next_pos = at;
		obj_set_position(me, &at);
		e2e::aim_at(me, medic->pos + Vector3{0, 0.7f, 0});
	}
	if (frame == HURT_AT) {
		obj_apply_damage(me->handle, 40, -1, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
		fprintf(medic_out, "full %f\nhurt %f\npool %f\n", me->info->life, me->life, medic->ai.heal_pool);
	}
	// The key is held for two frames: down at 20 and up at 22, then down at 330 and up at 332.
	if (frame == USE_AT || frame == AGAIN_AT)
		push_key(SDL_SCANCODE_RETURN, true);
	else if (frame == USE_AT + 2 || frame == AGAIN_AT + 2)
		push_key(SDL_SCANCODE_RETURN, false);
	if (frame == USE_AT + 10)
		fprintf(medic_out, "mode %d\ntarget_is_me %d\n", medic->ai.mode, medic->ai.target == me->handle);
	if (frame == HEALED_BY)
		fprintf(medic_out, "healed %f\npool_after %f\n", me->life, medic->ai.heal_pool);
	if (frame == QUIT_AT) {
		fprintf(medic_out, "again %f\npool_again %f\n", me->life, medic->ai.heal_pool);
		e2e::close_trace_and_quit(&medic_out);
	}
	return ran;
}

TEST(DemoMedic, TheUseKeyAsksTheMedicAndHeHealsThePlayer)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, ask_the_medic, {"-level", "demo01"}, 60000,
				     [] { medic_out = e2e::open_trace("medic.txt"); }));
	std::map<std::string, float> v;
	{
		const std::string text = folder.read("medic.txt");
		char key[64];
		float value;
		// %n stores how many characters the pair took and is not counted in sscanf's result, so 2
		// means a whole pair. "hurt 60.000000" takes 14, and the next %63s skips the newline.
		int used = 0;
		for (const char *p = text.c_str(); sscanf(p, "%63s %f%n", key, &value, &used) == 2; p += used)
			v[key] = value;
		ASSERT_EQ(v.count("again"), 1u) << text;
	}
	EXPECT_LT(v["hurt"], v["full"]) << "the player was hurt";
	EXPECT_EQ(v["mode"], float(AI_MODE_MEDIC)) << "the medic went to work";
	EXPECT_EQ(v["target_is_me"], 1.0f) << "the medic took the player as his patient";
	EXPECT_FLOAT_EQ(v["healed"], v["full"]) << "the medic healed the player";
	// The pool must fall by exactly the life given back: 40 points healed leave it 40 lower.
	EXPECT_FLOAT_EQ(v["pool_after"], v["pool"] - (v["full"] - v["hurt"])) << "from his pool";
	EXPECT_FLOAT_EQ(v["pool_again"], v["pool_after"]) << "nothing for a player at full life";
}

} // namespace
