// The program started as a person starts it and driven by key presses: New
// Game starts the demo level, the player walks up the corridor and dies there
// (the console word kill). The view stays where the player fell, the red
// death overlay covers it, and after a moment the popup asks what now; its
// Restart Level starts the level New Game started, and the player is back in
// play with a body, the HUD and the gun, and the view turns with the mouse.
// After a quick save, a second death offers Load Last Save, which puts the
// player back in play; a third death's Main Menu leaves for the main menu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/console.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::game_folder;
using e2e::read_shot;
using e2e::Shot;

std::map<std::string, float> road;
int road_phase = 0, road_frames = 0, phase_frames = 0;
std::deque<SDL_Scancode> road_taps;
Vector3 fell_at = {0, 0, 0}, start_view = {0, 0, 0}, view_before_turn = {0, 0, 0};
int dead_handle = -1;
constexpr int ROAD_GIVE_UP = 20000;

Vector3 view_pos()
{
	const Vector3 *p = player_local ? camera_get_pos(player_local->camera_slot) : nullptr;
	return p ? *p : Vector3{-999, -999, -999};
}

Vector3 view_forward()
{
	const Matrix3 *o = player_local ? camera_get_orient(player_local->camera_slot) : nullptr;
	return o ? o->fvec : Vector3{0, 0, 0};
}

void next_phase(std::initializer_list<SDL_Scancode> keys = {})
{
	road_taps.insert(road_taps.end(), keys.begin(), keys.end());
	road_phase++;
	phase_frames = 0;
}

void finish_road()
{
	if (FILE *f = fopen((game_folder + "/road.txt").c_str(), "w")) {
		for (const auto &[name, value] : road)
			fprintf(f, "%s=%g\n", name.c_str(), value);
		fclose(f);
	}
	gamestate_set(GS_QUIT, true);
}

int walk_die_restart()
{
	const int ran = gamestate_process();
	road_frames++;
	phase_frames++;
	if (!road_taps.empty()) {
		push_tap(road_taps.front());
		road_taps.pop_front();
		return ran;
	}
	if (road_frames > ROAD_GIVE_UP) {
		finish_road();
		return ran;
	}
	Entity *me = e2e::local_body();
	switch (road_phase) {
	case 0:
		if (ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active() && phase_frames > 5)
			next_phase({SDL_SCANCODE_N});
		break;
	case 1:
		if (popup_is_active() && phase_frames > 2)
			next_phase({SDL_SCANCODE_S}); // Start: the first level
		break;
	case 2:
		if (ran == GS_IN_GAME && me && phase_frames > 30) {
			start_view = view_pos();
			push_key(SDL_SCANCODE_W, true);
			next_phase();
		}
		break;
	case 3:
		// Into the corridor, short of the blast's trigger further up.
		if (me && me->pos.z > 9.5f) {
			push_key(SDL_SCANCODE_W, false);
			next_phase();
		}
		break;
	case 4:
		if (phase_frames >= 10 && me && me->physics.vel.length() < 0.05f) {
			fell_at = me->eye_pos;
			dead_handle = me->handle;
			road["walked"] = vec_dist(fell_at, start_view);
			console_execute("kill");
			next_phase();
		}
		break;
	case 5:
		// Dying, then without a body: the overlay's red bars frame the view.
		if (phase_frames == 3) {
			road["down"] = player_is_dead(player_local) || player_has_no_entity(player_local) ? 1 : 0;
			road["popup at once"] = popup_is_active() ? 1 : 0;
			gr_screenshot("death_overlay", false, 0);
		}
		if (popup_is_active() && phase_frames > 3) {
			road["popup"] = std::string(popup_title_text()) == "You have died." ? 1 : 0;
			road["load offered without a save"] = popup_button_enabled(2) ? 1 : 0;
			road["view from the fall"] = vec_dist(view_pos(), fell_at);
			next_phase();
		}
		break;
	case 6:
		if (phase_frames == 3)
			gr_screenshot("death_popup", false, 0);
		// The open popup is not offered again every frame (before, each frame
		// printed that a second death popup was dropped).
		if (phase_frames == 3) {
			int dropped = 0;
			for (int i = 0; i < CONSOLE_LINES; i++)
				dropped += strstr(console_line(i).text, "dropped") ? 1 : 0;
			road["dropped popups"] = (float)dropped;
		}
		// The second button is Restart Level.
		if (phase_frames > 3 && popup_is_active()) {
			if (popup_selection() == 1)
				next_phase({SDL_SCANCODE_RETURN});
			else if (phase_frames % 3 == 0)
				road_taps.push_back(SDL_SCANCODE_DOWN);
		}
		if (phase_frames > 300)
			finish_road();
		break;
	case 7:
		if (ran == GS_IN_GAME && me && me->handle != dead_handle && phase_frames > 30) {
			road["restarted"] = 1;
			road["level is the first"] = level_globals.level_filename == demo_level::LEVEL_FILE ? 1 : 0;
			road["alive"] = me->life > 0 && !player_is_dead(player_local) ? 1 : 0;
			road["weapon"] = (float)me->current_weapon;
			road["gun shown"] = player_shows_fpgun(player_local) ? 1 : 0;
			road["view at the eye"] = vec_dist(view_pos(), me->eye_pos);
			gr_screenshot("restarted", false, 0);
			view_before_turn = view_forward();
			next_phase();
		}
		break;
	case 8:
		if (phase_frames <= 20)
			push_motion(400, 300, 20, 0);
		if (phase_frames == 25) {
			road["turned"] = std::acos(std::fmin(1.0f, view_forward().dot(view_before_turn)));
			// A quick save, then death again: the popup offers to load it.
			next_phase({SDL_SCANCODE_F6});
		}
		break;
	case 9:
		if (phase_frames == 30 && me) {
			dead_handle = me->handle;
			console_execute("kill");
			next_phase();
		}
		break;
	case 10:
		if (popup_is_active() && phase_frames > 3) {
			road["load offered"] = popup_button_enabled(2) ? 1 : 0;
			if (popup_selection() == 2)
				next_phase({SDL_SCANCODE_RETURN});
			else if (phase_frames % 3 == 0)
				road_taps.push_back(SDL_SCANCODE_DOWN);
		}
		if (phase_frames > 600)
			finish_road();
		break;
	case 11:
		if (ran == GS_IN_GAME && me && me->handle != dead_handle && phase_frames > 30) {
			road["loaded"] = me->life > 0 && !player_is_dead(player_local) ? 1 : 0;
			dead_handle = me->handle;
			console_execute("kill");
			next_phase();
		}
		break;
	case 12:
		// The third death: Main Menu.
		if (popup_is_active() && phase_frames > 3) {
			if (popup_selection() == 0)
				next_phase({SDL_SCANCODE_RETURN});
			else if (phase_frames % 3 == 0)
				road_taps.push_back(SDL_SCANCODE_DOWN);
		}
		if (phase_frames > 600)
			finish_road();
		break;
	case 13:
		if (ran == GS_MAIN_MENU) {
			road["main menu"] = 1;
			finish_road();
		}
		if (phase_frames > 600)
			finish_road();
		break;
	default: break;
	}
	return ran;
}

// The mean colour of a band of rows.
void band_mean(const Shot &s, int y0, int y1, float out[3])
{
	s.mean(0, y0, s.w, y1, out);
}

TEST(DeathRoad, DyingShowsTheOverlayAndPopupWhoseChoicesAllWork)
{
	TempDir folder;
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	e2e::Proc game = e2e::run_game_child(folder.path(), walk_die_restart, {});
	ASSERT_EQ(e2e::wait_exit(game.pid, 400000), 0) << "the game ended by the quit state, not a fatal end";
	game.pid = -1;

	std::map<std::string, float> got;
	std::istringstream in(folder.read("road.txt"));
	std::string line;
	while (std::getline(in, line)) {
		const size_t eq = line.find('=');
		got[line.substr(0, eq)] = std::stof(line.substr(eq + 1));
	}
	ASSERT_EQ(got.count("turned"), 1u) << folder.read("road.txt");
	EXPECT_GT(got["walked"], 3.0f) << "the player walked away from the start";
	EXPECT_EQ(got["down"], 1);
	EXPECT_EQ(got["popup"], 1) << "the death popup opened";
	ASSERT_EQ(got.count("dropped popups"), 1u);
	EXPECT_EQ(got["dropped popups"], 0) << "the console names no dropped popup";
	EXPECT_EQ(got["popup at once"], 0) << "the overlay shows a while before the popup";
	EXPECT_EQ(got["load offered without a save"], 0) << "with no save to read, only Main Menu and Restart Level";
	EXPECT_LT(got["view from the fall"], 1.0f) << "the view stays where the player fell, not at the level's start";
	EXPECT_EQ(got["restarted"], 1);
	EXPECT_EQ(got["level is the first"], 1) << "restart plays the level New Game started";
	EXPECT_EQ(got["alive"], 1);
	EXPECT_GE(got["weapon"], 0) << "the gun is in hand";
	EXPECT_EQ(got["gun shown"], 1);
	EXPECT_LT(got["view at the eye"], 0.01f) << "the view is the new body's";
	EXPECT_GT(got["turned"], 0.1f) << "the view turns with the mouse again";
	EXPECT_EQ(got["load offered"], 1) << "with a quick save written, the popup offers it";
	EXPECT_EQ(got["loaded"], 1) << "Load Last Save puts the player back in play";
	EXPECT_EQ(got["main menu"], 1) << "Main Menu leaves the game for the main menu";

	// The overlay: red bars above and below the 16:9 band of the view (the
	// hit's red screen flash may still lie over them).
	Shot overlay;
	ASSERT_TRUE(read_shot(folder, "death_overlay.tga", &overlay));
	const int band = overlay.w * 9 / 16, top = (overlay.h - band) / 2;
	auto red = [](const float c[3]) { return c[0] >= 165 && c[1] <= 30 && c[2] <= 10; };
	float bar[3];
	band_mean(overlay, 0, top, bar);
	EXPECT_TRUE(red(bar)) << bar[0] << " " << bar[1] << " " << bar[2];
	band_mean(overlay, top + band, overlay.h, bar);
	EXPECT_TRUE(red(bar)) << bar[0] << " " << bar[1] << " " << bar[2];
	Shot popup, back;
	ASSERT_TRUE(read_shot(folder, "death_popup.tga", &popup, "death_popup.png"));
	ASSERT_TRUE(read_shot(folder, "restarted.tga", &back, "death_restarted.png"));
	// Back in play the bars are gone.
	band_mean(back, 0, top, bar);
	EXPECT_FALSE(red(bar));
}

} // namespace
