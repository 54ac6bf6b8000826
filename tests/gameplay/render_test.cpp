// In-game view rendering: the order of the layers of the main view in each
// situation that changes them, the pre-render pass, and the fade's ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "g_solid/lightmap.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/test_level.h"

namespace render_test {

using Steps = std::vector<std::string>;

// The main view of a living player in single player, without fog, liquid,
// scope, pause or fade.
const Steps plain_view = {
	"gr_setup_3d",	    "decal_do_frame", "render_level", "shadow_do_frame",	     "glare_render_all",
	"hud_draw_reticle", "player_render",  "view_edges",   "hud_render", "multi_draw_bandwidth",
	"player_screen_flash_render",
};

Steps inserted(Steps s, const char *before, std::initializer_list<const char *> names)
{
	auto at = before ? std::find(s.begin(), s.end(), before) : s.end();
	s.insert(at, names.begin(), names.end());
	return s;
}

Steps without(Steps s, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		std::erase(s, n);
	return s;
}

class RenderTest : public GameplayTest {
protected:
	void SetUp() override
	{
		GameplayTest::SetUp();
		gameplay_render_reset();
		popup_close();
	}
	void TearDown() override
	{
		level_globals.fog_far = 0.0f;
		level_globals.fullscreen_image = -1;
		riot_shield_weapon_type = -1;
		gameplay_render_reset();
		popup_close();
		GameplayTest::TearDown();
	}

	Player &living_player()
	{
		Player &p = local_player();
		add_entity(1);
		p.entity_handle = 0x10001;
		return p;
	}
};

TEST_F(RenderTest, LayersInOrderForEachSituation)
{
	struct Case {
		const char *name;
		void (*setup)(Player &p, Entity &e);
		Steps want;
	};
	const Case cases[] = {
		{"plain", [](Player &, Entity &) {}, plain_view},
		{"level fog", [](Player &, Entity &) { level_globals.fog_far = 80.0f; },
		 inserted(plain_view, "decal_do_frame", {"level_fog"})},
		// The scope: its overlay after the effects, and no HUD.
		{"scope", [](Player &p, Entity &) { p.scope_active = 1; },
		 without(inserted(plain_view, "hud_draw_reticle", {"scope_overlay"}), {"hud_render"})},
		{"paused", [](Player &, Entity &) { game_pause(true); },
		 inserted(plain_view, "multi_draw_bandwidth", {"game_draw_paused"})},
		// Without an entity: the death overlay with its popup of two choices
		// (no readable save).
		{"no entity",
		 [](Player &p, Entity &) { p.entity_handle = -1; },
		 inserted(plain_view, "multi_draw_bandwidth", {"death_overlay", "death_popup"})},
		// In multiplayer no popup, and the multiplayer extras follow the overlay.
		{"multiplayer, no entity",
		 [](Player &p, Entity &) {
			 p.entity_handle = -1;
			 multi_state.active = true;
			 multi_state.server = true;
		 },
		 inserted(plain_view, "multi_draw_bandwidth", {"death_overlay", "multi_hud_render_extra"})},
		{"client",
		 [](Player &, Entity &) {
			 multi_state.active = true;
			 multi_state.server = false;
		 },
		 inserted(inserted(plain_view, "multi_draw_bandwidth", {"multi_hud_render_extra"}), nullptr,
			  {"multi_hud_draw_status_icon"})},
		{"full-screen image", [](Player &, Entity &) { level_globals.fullscreen_image = 3; },
		 inserted(plain_view, nullptr, {"fullscreen_image"})},
		{"fade", [](Player &p, Entity &) { p.fade_time = 10.0f; }, inserted(plain_view, nullptr, {"fade"})},
		// The riot shield in hand is hidden from its own player's view and shown again.
		{"riot shield",
		 [](Player &, Entity &e) {
			 riot_shield_weapon_type = 5;
			 e.current_weapon = 5;
		 },
		 inserted(inserted(plain_view, "gr_setup_3d", {"obj_hide"}), nullptr, {"obj_unhide"})},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Player &p = living_player();
		auto &e = static_cast<Entity &>(*obj_slots[1]);
		// The shield it carries (a clutter object).
		add_object(2, 4);
		e.riot_shield_handle = 0x10002;
		c.setup(p, e);
		clear_trace();
		game_render(&p, 0);
		EXPECT_EQ(steps(), c.want);
		EXPECT_EQ(gameplay_render_player, nullptr) << "set only while the view is drawn";

		game_unpause(true);
		multi_state = MultiState{};
		level_globals.fog_far = 0.0f;
		level_globals.fullscreen_image = -1;
		riot_shield_weapon_type = -1;
		gameplay_render_reset();
		popup_close();
		p.fade_time = 0.0f;
		p.scope_active = 0;
	}
}

TEST_F(RenderTest, DeathPopupOpensOnceItsTimerHasRun)
{
	Player &p = local_player();
	gameplay_death_flash_timer.set(GAMEPLAY_DEATH_FLASH_MS);
	gameplay_death_popup_timer.set(GAMEPLAY_DEATH_POPUP_MS);
	game_render(&p, 0);
	EXPECT_EQ(count("death_popup"), 0) << "not while its timer runs";
	EXPECT_TRUE(gameplay_death_flash_timer.valid());

	timestamp_advance(GAMEPLAY_DEATH_POPUP_MS);
	clear_trace();
	game_render(&p, 0);
	EXPECT_EQ(detail("death_popup"), "2");
	EXPECT_FALSE(gameplay_death_popup_timer.valid());
	EXPECT_FALSE(gameplay_death_flash_timer.valid()) << "the flash ends when the popup opens";
	// While it is up it is not offered again (before, every frame offered it
	// and the console named the refusal).
	clear_trace();
	game_render(&p, 0);
	EXPECT_EQ(count("death_popup"), 0);
}

TEST_F(RenderTest, FadeEndsByThePlayersFlags)
{
	static int callbacks;
	struct Case {
		uint32_t flags;
		bool in_game;
		float want_level;
		int want_pending;
		uint32_t want_flags;
	};
	const Case cases[] = {
		// A finished fade in the game starts again from clear...
		{0, true, 0.0f, GS_NONE, 0},
		// ...unless it is to stay black.
		{PLAYER_FLAG_KEEP_FADED, true, 263.75f, GS_NONE, PLAYER_FLAG_KEEP_FADED},
		// The end of the level follows the fade.
		{PLAYER_FLAG_END_LEVEL_AFTER_FADE, true, 0.0f, GS_END_LEVEL, PLAYER_FLAG_END_LEVEL_AFTER_FADE},
		// Under a menu the picture just stays black.
		{PLAYER_FLAG_END_LEVEL_AFTER_FADE, false, 255.0f, GS_NONE, PLAYER_FLAG_END_LEVEL_AFTER_FADE},
	};
	frame_time = 0.25f;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.flags);
		stack({c.in_game ? GS_IN_GAME : GS_MAIN_MENU});
		Player &p = living_player();
		p.flags = c.flags;
		p.fade_time = 200.0f;
		p.fade_duration = 1.0f;
		callbacks = 0;
		p.fade_done = [](Player *) { callbacks++; };
		game_render(&p, 0);
		EXPECT_FLOAT_EQ(p.fade_time, c.want_level);
		EXPECT_EQ(gamestate_pending(), c.want_pending);
		EXPECT_EQ(p.flags, c.want_flags);
		EXPECT_EQ(callbacks, c.in_game ? 1 : 0);
		gamestate_cancel_request();
	}

	// Fading back out: the level falls and the flag goes at 0.
	Player &p = living_player();
	p.flags = PLAYER_FLAG_FADING_OUT;
	p.fade_time = 30.0f;
	game_render(&p, 0);
	EXPECT_EQ(p.fade_time, 0.0f);
	EXPECT_EQ(p.flags, 0u);
	frame_time = 1.0f / 30.0f;
}

TEST_F(RenderTest, PrerenderRendersTheScopeViewWhileTheScopeIsUp)
{
	Player &p = living_player();
	gameplay_prerender();
	EXPECT_EQ(steps(), (Steps{"room_clear_visited", "fpgun_render_hands", "monitor_render_all"}));

	clear_trace();
	p.scope_active = 1;
	gameplay_prerender();
	EXPECT_EQ(steps(), (Steps{"room_clear_visited", "fpgun_render_hands", "monitor_render_all", "fpgun_render_scope"}));
	EXPECT_EQ(p.scope_rendering, 0) << "set only during the scope view";
}

// A clock that moves 5 us at every reading, so that each relight costs 5 us.
uint64_t stepping_us = 0;
uint64_t stepping_now()
{
	return stepping_us += 5;
}
void stepping_sleep(int ms)
{
	stepping_us += uint64_t(ms) * 1000;
}

TEST_F(RenderTest, RelightTimeIsCountedFrameByFrame)
{
	static const TimerClock stepping = {stepping_now, stepping_sleep, stepping_now};
	timer_set_clock(&stepping);
	timer_init();
	living_player();
	LightmapSurface surface;
	gameplay_prerender();
	lightmap_relight_timed(nullptr, &surface);
	lightmap_relight_timed(nullptr, &surface);
	EXPECT_EQ(lightmap_relight_frame_us(), 10);
	gameplay_prerender();
	EXPECT_EQ(lightmap_relight_frame_us(), 0) << "the next frame starts a new total";
	EXPECT_GE(lightmap_relight_peak_us(), 10) << "the peak outlives its frame";
	lightmap_relight_timed(nullptr, &surface);
	EXPECT_EQ(lightmap_relight_frame_us(), 5);
	timer_set_clock(nullptr);
}

TEST_F(RenderTest, FogSwitchesActOnlyWithLevelFog)
{
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);
	gameplay_fog_pop(true);
	EXPECT_FALSE(gr_screen.fog_on) << "a level without fog keeps the fog off";

	level_globals.fog_near = 10.0f;
	level_globals.fog_far = 80.0f;
	gr_fog_set(true, 0, 0, 0, 10.0f, 80.0f);
	gameplay_fog_pop(true);
	EXPECT_TRUE(gr_screen.fog_on);
	EXPECT_EQ(gr_screen.fog_far, 160.0f);
	gameplay_fog_pop(true);
	gameplay_fog_pop(false);
	EXPECT_EQ(gr_screen.fog_far, 160.0f) << "a beam inside the glare pass keeps the pass's fog";
	gameplay_fog_pop(false);
	EXPECT_EQ(gr_screen.fog_far, 80.0f);
	EXPECT_EQ(gr_screen.fog_near, 10.0f);
	gameplay_fog_push(true);
	EXPECT_FALSE(gr_screen.fog_on);
	gameplay_fog_push(false);
	EXPECT_TRUE(gr_screen.fog_on);
	EXPECT_EQ(gr_screen.fog_far, 80.0f);

	// The switch back gives the view the fog it had, not the level's: none
	// for a level that asks for its colour only, the liquid's under water.
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);
	gameplay_fog_push(true);
	gameplay_fog_push(false);
	EXPECT_FALSE(gr_screen.fog_on) << "colour only";
	gr_fog_set(true, 0, 40, 90, 0.0f, 12.0f);
	gameplay_fog_push(true);
	EXPECT_FALSE(gr_screen.fog_on);
	gameplay_fog_push(false);
	EXPECT_TRUE(gr_screen.fog_on);
	EXPECT_EQ(gr_screen.fog_far, 12.0f) << "under water";
	EXPECT_EQ(gr_screen.fog_color.b, 90);
	// This test pins a changed rule: the glares' switch back, too, returns
	// the view's fog rather than the level's.
	gameplay_fog_pop(true);
	EXPECT_EQ(gr_screen.fog_far, 160.0f);
	gameplay_fog_pop(false);
	EXPECT_EQ(gr_screen.fog_far, 12.0f) << "under water, after the glares";
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);
	gameplay_fog_pop(true);
	gameplay_fog_pop(false);
	EXPECT_FALSE(gr_screen.fog_on) << "colour only, after the glares";
	gr_fog_set(false, 0, 0, 0, 0.0f, 0.0f);
}

// Under water the view takes the room's liquid fog and overlay, and the motes
// are drawn after the overlay only when the room's liquid asks for them.
TEST_F(RenderTest, UnderWaterTheRoomsLiquidDecidesTheMotes)
{
	auto lv = make_test_level();
	Room *wet = lv->liquid;
	wet->liquid_colour = Color(40, 90, 150, 255);
	wet->liquid_visibility = 12.0f;
	level_globals.solid = lv->solid();
	Player &p = local_player();
	ASSERT_EQ(camera_create(&p), 0);
	struct {
		const char *what;
		bool specks;
		float eye_y; // above the room's floor
		bool liquid, motes;
	} cases[] = {
		{"under water, motes asked for", true, 0.2f, true, true},
		{"under water, no motes", false, 0.2f, true, false},
		{"above the surface", true, lv->spec.liquid_depth + 1.0f, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		wet->liquid_specks = c.specks;
		// The camera's eye at the height asked for over the room's floor.
		const Vector3 centre = lv->centre(int(lv->rooms.size()) - 1);
		camera_clear_room(0);
		camera_set_pos(0, {centre.x, wet->box_min.y + c.eye_y, centre.z});
		camera_set_orient(0, Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
		ASSERT_EQ(camera_get_room(0), wet);
		clear_trace();
		game_render(&p, 0);
		EXPECT_EQ(count("liquid_overlay"), c.liquid ? 1 : 0);
		EXPECT_EQ(count("glowball_render"), c.motes ? 1 : 0);
		if (c.motes)
			EXPECT_GT(index_of("glowball_render"), index_of("liquid_overlay"));
		if (c.liquid)
			EXPECT_EQ(gr_screen.fog_far, 12.0f) << "the fog reaches as far as one sees in the liquid";
	}
	gameplay_stop_underwater_loop();
	camera_free(0);
	level_globals.solid = nullptr;
}

} // namespace render_test
