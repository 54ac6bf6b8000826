// Glares: the "#Glares" reader, the corona arithmetic and its fade, the line
// of sight through a level of two rooms (a wall between eye and glare hides
// it), the screen flash a close glare gives (never for a light without red)
// and the flash's own fade.
#include <gtest/gtest.h>

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/object/obj_fixture.h"
#include "tests/support/glare_tbl_writer.h"

namespace glare_test {

class GlareTest : public ObjTest {
protected:
	Player player;

	void SetUp() override
	{
		ObjTest::SetUp();
		glare_types_clear();
		player_local = &player;
		player_local_table[0] = &player;
		player_local_count = 1;
		gameplay_render_player = &player;
		gr_view_reset();
	}

	void TearDown() override
	{
		glare_types_clear();
		gameplay_render_player = nullptr;
		player_local_table[0] = nullptr;
		player_local_count = 0;
		gr_view_reset();
		ObjTest::TearDown();
	}

	static void read(const std::vector<glare_tbl::Glare> &glares)
	{
		TableParser tp;
		parse_open_text(tp, glare_tbl::write(glares).c_str());
		glare_read_table(tp);
		// No bitmaps are loaded here: every corona is given a stand-in handle.
		for (int i = 0; i < num_glare_types; i++)
			if (glare_types[i].radius_scale > 0)
				glare_types[i].corona_bitmap = 0;
	}

	// The view: the eye at pos looking along +z with a 90 degree field of view.
	static void look_from(const Vector3 &pos)
	{
		gr_view.base_eye = gr_view.eye = pos;
		gr_view.eye_matrix = mat_identity;
		gr_view.perspective = 1;
		gr_view.depth_scale = GR_VIEW_DEPTH_SCALE; // tan(45 degrees) = 1
	}

	// One frame of the glare pass with the glare in view.
	static void frame(Glare *g)
	{
		g->glare_flags |= GLARE_IN_VIEW;
		glare_render_all(false);
		frame_count++;
	}
};

TEST_F(GlareTest, TableReadsUpTo64TypesWithTheirOptionalParts)
{
	std::vector<glare_tbl::Glare> many(66);
	for (size_t i = 0; i < many.size(); i++)
		many[i].name = "g" + std::to_string(i);
	many[1].corona.clear();
	many[2].volumetric = "beam.tga";
	many[2].reflection = "mirror.tga";
	many[3].cone_angle = 40;
	read(many);
	EXPECT_EQ(num_glare_types, GLARE_MAX_TYPES) << "the rest of the section is not read";
	EXPECT_EQ(glare_type_by_name("G3"), 3) << "names ignore case";
	EXPECT_EQ(glare_type_by_name("g64"), -1);
	EXPECT_EQ(glare_type_by_name(""), -1);
	EXPECT_FLOAT_EQ(glare_types[3].cone_half_angle, 20.0f);
	EXPECT_EQ(glare_types[1].corona_bitmap, -1) << "no corona";
	EXPECT_FLOAT_EQ(glare_types[2].volumetric_length, 2.0f);
	EXPECT_EQ(glare_create({1, 1, 1}, mat_identity, 64), nullptr) << "a type outside the table";
}

TEST_F(GlareTest, CoronaIntensitySizeAndFlash)
{
	glare_tbl::Glare t;
	t.cone_angle = 60;
	t.radius_distance = 0.5f;
	t.radius_scale = 2;
	t.diminish = 1;
	read({t});
	const GlareType &g = glare_types[0];
	struct Case {
		float d, a, h, intensity, size, flash;
	} cases[] = {
		// Straight ahead at 40 with the viewer in the light's axis: full.
		{40, 0, 0, 1.0f, (std::sqrt(40.0f) * 0.5f - 1) * 2, 0},
		// Twice as far, half as bright.
		{80, 0, 0, 0.5f, (std::sqrt(80.0f) * 0.5f - 1) * 2, 0},
		// At the edge of the view (k = 0) the corona is half as bright and big.
		{40, 45, 0, 0.5f, (std::sqrt(40.0f) * 0.5f - 1), 0},
		// Outside the cone (h - c = 5): intensity x 0.5, size x 0.75.
		{40, 0, 35, 0.5f, (std::sqrt(40.0f) * 0.5f - 1) * 2 * 0.75f, 0},
		// Close and straight in: (12 - 4) / 4 clamped to 1 flashes fully.
		{4, 0, 0, 1.0f, 0, 1.0f},
		// Close but half way out of the cone: the flash halves, d = 8: 0.5 x 0.5.
		{8, 0, 15, 1.0f, (std::sqrt(8.0f) * 0.5f - 1) * 2, 0.25f},
	};
	for (const Case &c : cases) {
		const GlareCorona r = glare_corona(g, c.d, c.a, c.h, 45);
		EXPECT_NEAR(r.intensity, c.intensity, 1e-4f) << c.d << " " << c.a << " " << c.h;
		EXPECT_NEAR(r.size, std::max(c.size, 0.0f), 1e-3f) << c.d << " " << c.a << " " << c.h;
		EXPECT_NEAR(r.flash, c.flash, 1e-4f) << c.d << " " << c.a << " " << c.h;
	}
}

TEST_F(GlareTest, HiddenCoronaShrinksUntilOneValueIsTooSmall)
{
	float i = 1.0f, s = 1.0f;
	int frames = 0;
	while (i > 0 && frames < 100) {
		const float pi = i, ps = s;
		glare_fade(&i, &s);
		frames++;
		if (i > 0) {
			EXPECT_FLOAT_EQ(i, pi * 0.8f);
			EXPECT_FLOAT_EQ(s, ps * 0.6f);
		}
	}
	// The size falls below 0.05 first: 0.6^6 = 0.047.
	EXPECT_EQ(frames, 6);
	EXPECT_EQ(s, 0.0f);
	float zero_i = 0, zero_s = 0.5f;
	glare_fade(&zero_i, &zero_s);
	EXPECT_EQ(zero_s, 0.5f) << "nothing to fade";
}

TEST_F(GlareTest, WallBetweenEyeAndGlareHidesItAndItFades)
{
	build_level();
	for (Room *r : {room_a, room_b})
		room_rebuild_tree(r);
	read({glare_tbl::Glare{}});
	// A lamp in room A facing the eye, which looks at it down the room.
	Matrix3 facing;
	facing.set_from_forward({0, 0, -1});
	Glare *g = glare_create({5, 5, 8}, facing, 0);
	ASSERT_NE(g, nullptr);
	look_from({5, 5, 2});
	for (int f = 0; f < 4; f++)
		frame(g);
	EXPECT_TRUE(g->visible);
	const float lit = g->corona_intensity[0];
	EXPECT_GT(lit, 0.5f) << "a corona straight ahead at 6 brightens towards 1";
	EXPECT_GT(g->corona_size[0], 0.0f);

	// The eye steps behind the wall at z = 0: the light is blocked and the
	// wall's face is remembered for the next test.
	look_from({5, 5, -2});
	for (int f = 0; f < 2; f++)
		frame(g);
	EXPECT_FALSE(g->visible);
	EXPECT_NE(g->blocking_face, nullptr);
	EXPECT_LT(g->corona_intensity[0], lit);
	for (int f = 0; f < 20; f++)
		frame(g);
	EXPECT_EQ(g->corona_intensity[0], 0.0f);
	EXPECT_EQ(g->corona_size[0], 0.0f);

	// Out of view, the view's corona is gone at once.
	look_from({5, 5, 2});
	for (int f = 0; f < 4; f++)
		frame(g);
	EXPECT_GT(g->corona_intensity[0], 0.0f);
	glare_render_all(false);
	EXPECT_EQ(g->corona_intensity[0], 0.0f);
}

TEST_F(GlareTest, CloseGlareFlashesTheScreenOnlyWithRedInItsLight)
{
	build_level();
	glare_tbl::Glare cyan, white;
	cyan.name = "cyan";
	cyan.colour[0] = 0;
	white.name = "white";
	read({cyan, white});
	Matrix3 facing;
	facing.set_from_forward({0, 0, -1});
	look_from({5, 5, 2});
	for (int type : {0, 1}) {
		player.screen_flash_alpha = 0;
		Glare *g = glare_create({5, 5, 4}, facing, type);
		ASSERT_NE(g, nullptr);
		for (int f = 0; f < 2; f++)
			frame(g);
		if (type == 0) {
			EXPECT_EQ(player.screen_flash_alpha, 0) << "red 0 never flashes";
		} else {
			// d = 2 straight in: f = 1, alpha = 1 x 1 x 64.
			EXPECT_EQ(player.screen_flash_alpha, 64);
			EXPECT_EQ(player.screen_flash_r, 255);
		}
		obj_flag_for_deletion(g);
		obj_delete_all_but_persistent();
	}
}

TEST_F(GlareTest, ScreenFlashFadesBy170ASecond)
{
	player_screen_flash(&player, 255, 0, 0, 255);
	frame_time = 1.0f / 60.0f;
	// The alpha is truncated after the fade, not the fade before it (this
	// changed: the frame's fade was truncated to 2, and a flash lasted a
	// third longer than its time).
	player_screen_flash_render(&player);
	EXPECT_EQ(player.screen_flash_alpha, 252) << "255 - 2.83, truncated";
	frame_time = 0.75f;
	player_screen_flash_render(&player);
	EXPECT_EQ(player.screen_flash_alpha, 124);
	// A hit's flash of 128 is gone within 0.75 s at 60 frames a second.
	player_screen_flash(&player, 255, 0, 0, 128);
	frame_time = 1.0f / 60.0f;
	int frames = 0;
	while (player.screen_flash_alpha > 0 && frames < 200) {
		player_screen_flash_render(&player);
		frames++;
	}
	EXPECT_LE(frames, 45);
	player_screen_flash(&player, 255, 0, 0, 255);
	frame_time = 2.0f;
	player_screen_flash_render(&player);
	EXPECT_EQ(player.screen_flash_alpha, 0) << "not below 0";
}

TEST_F(GlareTest, GlareFollowsItsHostAndGoesWithIt)
{
	read({glare_tbl::Glare{}, glare_tbl::Glare{}});
	Object *host = make(OBJ_TYPE_CLUTTER, {2, 3, 4});
	ASSERT_NE(host, nullptr);
	EXPECT_EQ(glare_create_on_object(host->handle, -1, 7, false), nullptr);
	Glare *g = glare_create_on_object(host->handle, -1, 0, true);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(g->parent_handle, host->handle);
	EXPECT_TRUE(glare_is_flag1(g));
	EXPECT_EQ(g->flags & (OF_NO_OBJECT_COLLIDE | OF_NO_PLAYER_COLLIDE), OF_NO_OBJECT_COLLIDE | OF_NO_PLAYER_COLLIDE);
	glare_set_type_by_host(host->handle, 1);
	EXPECT_EQ(g->type, 1);
	glare_toggle(g);
	EXPECT_FALSE(g->on);
	EXPECT_EQ(glare_first(), g);
	obj_flag_for_deletion(host);
	obj_delete_all_but_persistent();
	// A glare whose host is gone is marked at its next move.
	Glare *free_glare = glare_create({1, 1, 1}, mat_identity, 0);
	ASSERT_NE(free_glare, nullptr);
	free_glare->parent_handle = 12345;
	glare_move(free_glare);
	EXPECT_TRUE(free_glare->flags & OF_DELETE);
}

} // namespace glare_test
