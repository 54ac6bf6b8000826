// The options menu and its four panels on the recording graphics device:
// panels opening, closing and taking turns; a popup holding the input; the
// settings file written on leaving and read back; the preset rules of the
// video panel; rebinding and its refusals; the volumes; difficulty and the
// weapon order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gamesrc/multi/multi.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/gr/gr_fixture.h"
#include "gamesrc/interface/options_panel.h"
#include "tests/interface/options_fixture.h"

namespace {

using namespace options_fixture;

constexpr int KEY_C = 46, KEY_D = 32, KEY_S = 31, KEY_X = 45, KEY_Y = 21, KEY_G = 34;

class OptionsTest : public GrRecordTest {
protected:
	Player player;

	void SetUp() override
	{
		write_files(dir);
		start();
		start_menus(&player);
		frame_time = 0.05f;
		gamestate_init();
		menu_options_enter(GS_MAIN_MENU);
		ASSERT_TRUE(frames_until(menu_options_slide_in_done));
		sounds.clear();
	}
	void TearDown() override
	{
		multi_state.active = false;
		stop_menus();
		GrRecordTest::TearDown();
	}
	bool heard(int sound) const { return std::find(sounds.begin(), sounds.end(), sound) != sounds.end(); }
	// The panel's rows at 640 x 480: the panel's background sits at (125, 58).
	static int px(int x) { return MENU_TITLEBAR_X + x; }
	static int py(int y) { return 58 + y; }
	static void key(int k) { menu_options_key(k); }
	// One frame with input read (the mouse state marked before it).
	static void frame() { menu_options_frame(false); }
};

TEST_F(OptionsTest, PanelsOpenCloseAndOnlyOneIsShownAtATime)
{
	ASSERT_TRUE(open_panel(OPTIONS_GAME));
	EXPECT_TRUE(menu_options_panel_has_focus());
	EXPECT_TRUE(heard(MENU_SOUND_ACTION));

	// Another panel: the shown one slides out completely before the new one comes.
	menu_options_press(OPTIONS_VIDEO);
	EXPECT_EQ(menu_options_pending_panel(), OPTIONS_VIDEO);
	bool seen_edge = false;
	for (int i = 0; i < 200 && menu_options_current_panel() != OPTIONS_VIDEO; i++) {
		EXPECT_EQ(menu_options_current_panel(), OPTIONS_GAME);
		frame();
		seen_edge |= (int)menu_options_panel_x() == menu_closed_x;
	}
	EXPECT_TRUE(seen_edge);
	ASSERT_TRUE(frames_until([] { return (int)menu_options_panel_x() == MENU_TITLEBAR_X; }));

	// The same button again: it slides out and no panel is left.
	menu_options_press(OPTIONS_VIDEO);
	EXPECT_FALSE(menu_options_panel_has_focus());
	ASSERT_TRUE(frames_until([] { return menu_options_current_panel() == -1; }));
	EXPECT_EQ((int)menu_options_panel_x(), menu_closed_x);

	// Keys move over the five buttons, wrapping; Enter and hotkeys press them.
	ASSERT_EQ(menu_options_selected_button(), 1);
	key(KEY_UP);
	key(KEY_UP);
	EXPECT_EQ(menu_options_selected_button(), 4);
	key(KEY_TAB);
	EXPECT_EQ(menu_options_selected_button(), 0);
	key(KEY_C);
	EXPECT_EQ(menu_options_pending_panel(), OPTIONS_CONTROLS);
	EXPECT_TRUE(menu_options_panel_has_focus());
}

TEST_F(OptionsTest, AClickOnAButtonWorksWhileAPanelHasTheFocus)
{
	ASSERT_TRUE(open_panel(OPTIONS_AUDIO));
	// Button 0 (GAME) at the column's x 11, y 58.
	click(20, 70);
	frame();
	EXPECT_EQ(menu_options_pending_panel(), OPTIONS_GAME);
}

TEST_F(OptionsTest, APopupOnTopTakesTheInputWhileTheMenuKeepsSliding)
{
	menu_options_press(OPTIONS_GAME);
	ASSERT_TRUE(popup_open_yes_no("Q", "?", nullptr, nullptr, 0));
	key_put(KEY_TAB);
	click(20, 130); // over button 1
	const float before = menu_options_panel_x();
	for (int i = 0; i < 3; i++)
		menu_options_frame(true); // the state driver draws it under the popup
	EXPECT_TRUE(key_pending()) << "the menu read no key";
	EXPECT_EQ(menu_options_pending_panel(), -1);
	EXPECT_EQ(menu_options_current_panel(), OPTIONS_GAME);
	EXPECT_LT(menu_options_panel_x(), before) << "still sliding";
	key_flush();
}

TEST_F(OptionsTest, LeavingWritesTheSettingsAndTheyComeBackOnTheNextStart)
{
	const std::string cfg = dir.file("players.cfg");
	ASSERT_FALSE(std::filesystem::exists(cfg));
	menu_options_leave(GS_MAIN_MENU, false);
	EXPECT_TRUE(std::filesystem::exists(cfg)) << "written even when nothing changed";
	std::filesystem::remove(cfg);

	// Change something in every panel, as a player would.
	menu_options_enter(GS_MAIN_MENU);
	ASSERT_TRUE(open_panel(OPTIONS_GAME));
	key(KEY_RIGHT); // difficulty row is the first: medium -> hard
	ASSERT_EQ(game_get_chosen_difficulty(), 2);
	key(KEY_ESC);
	ASSERT_TRUE(open_panel(OPTIONS_VIDEO));
	key(KEY_D); // decals off
	ASSERT_EQ(decals_enabled, 0);
	key(KEY_ESC);
	ASSERT_TRUE(open_panel(OPTIONS_AUDIO));
	key(KEY_TAB); // music
	key(KEY_LEFT);
	key(KEY_LEFT);
	ASSERT_NEAR(snd_get_class_volume(1), 0.8f, 1e-5f);
	key(KEY_ESC);
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	key(KEY_C); // change the binding of the first control (fire)
	key(KEY_Y);
	ASSERT_EQ(player.controls.controls[CONTROL_FIRE_PRIMARY].key1, KEY_Y);
	menu_options_leave(GS_MAIN_MENU, false);
	ASSERT_TRUE(std::filesystem::exists(cfg));

	// A new start: the defaults, then the file.
	game_set_difficulty(1);
	decals_enabled = 1;
	snd_set_class_volume(1, 1.0f);
	Player fresh;
	control_set_defaults(&fresh.controls);
	ASSERT_TRUE(players_cfg_read(&fresh));
	EXPECT_EQ(game_get_chosen_difficulty(), 2);
	EXPECT_EQ(decals_enabled, 0);
	EXPECT_EQ(player_video.preset, 3);
	EXPECT_NEAR(snd_get_class_volume(1), 0.8f, 1e-5f);
	EXPECT_EQ(fresh.controls.controls[CONTROL_FIRE_PRIMARY].key1, KEY_Y);
}

TEST_F(OptionsTest, LeavingWithoutALocalPlayerWritesNothing)
{
	player_local = nullptr;
	menu_options_leave(GS_MAIN_MENU, false);
	EXPECT_FALSE(std::filesystem::exists(dir.file("players.cfg")));
}

// ---- video ----

TEST_F(OptionsTest, PresetsSetEveryRowAndAnySingleChangeMakesTheDetailCustom)
{
	ASSERT_TRUE(open_panel(OPTIONS_VIDEO));
	// The preset row is highlighted first; Left counts up: high -> medium -> low.
	key(KEY_LEFT);
	key(KEY_LEFT);
	EXPECT_EQ(player_video.preset, 2);
	EXPECT_EQ(shadows_enabled, 0);
	EXPECT_EQ(decals_enabled, 0);
	EXPECT_EQ(player_video.dynamic_lights, 0);
	EXPECT_EQ(player_video.texture_level, 2);
	EXPECT_EQ(bm_get_texture_resolution(), 2);
	EXPECT_EQ(mesh_detail_option, 1);
	EXPECT_EQ(player_video.mip_filter_off, 1);

	struct Change {
		const char *what;
		int tabs, key;
	} changes[] = {{"shadows", 1, KEY_ENTER}, {"texture level", 4, KEY_RIGHT}, {"mesh detail", 5, KEY_LEFT},
		       {"filtering", 6, KEY_RIGHT}};
	for (const Change &c : changes) {
		for (int i = 0; i < 4 && player_video.preset != 2; i++)
			key(KEY_LEFT); // back to low: custom -> high -> medium -> low
		ASSERT_EQ(player_video.preset, 2) << c.what;
		for (int i = 0; i < c.tabs; i++)
			key(KEY_TAB);
		key(c.key);
		EXPECT_EQ(player_video.preset, 3) << c.what;
		for (int i = 0; i < c.tabs; i++)
			key(KEY_TAB | KEY_SHIFTED);
	}
	// The others stay as they were: only the last change (filtering) moved.
	EXPECT_EQ(player_video.mip_filter_off, 0);
	EXPECT_EQ(shadows_enabled, 0);
	EXPECT_EQ(player_video.texture_level, 2);
	EXPECT_EQ(mesh_detail_option, 1);
}

TEST_F(OptionsTest, TheGammaStopsAtItsEnds)
{
	ASSERT_TRUE(open_panel(OPTIONS_VIDEO));
	for (int i = 0; i < 7; i++)
		key(KEY_TAB);
	for (int i = 0; i < 30; i++)
		key(KEY_RIGHT);
	EXPECT_FLOAT_EQ(gr_gamma, 2.2f);
	for (int i = 0; i < 30; i++)
		key(KEY_LEFT);
	EXPECT_FLOAT_EQ(gr_gamma, 0.7f);
	gr_set_gamma(1.0f);
}

TEST_F(OptionsTest, AStoredPresetWinsOverStoredValuesWhenThePanelIsBuilt)
{
	for (int stored : {1, 3}) {
		player_video = PlayerVideoSettings();
		player_video.preset = stored;
		player_video.texture_level = 2;
		mesh_detail_option = 2;
		shadows_enabled = 0;
		menu_options_forget();
		menu_options_enter(GS_MAIN_MENU);
		if (stored == 1) {
			EXPECT_EQ(player_video.texture_level, 1);
			EXPECT_EQ(mesh_detail_option, 1);
			EXPECT_EQ(shadows_enabled, 1);
		} else {
			EXPECT_EQ(player_video.texture_level, 2);
			EXPECT_EQ(mesh_detail_option, 2);
			EXPECT_EQ(shadows_enabled, 0);
		}
	}
}

// ---- controls ----

TEST_F(OptionsTest, ABindingIsTakenFromTheControlThatHadIt)
{
	ControlBindings &b = player.controls;
	b.controls[CONTROL_JUMP].key1 = KEY_S;
	b.controls[CONTROL_FIRE_PRIMARY].mouse = CONTROL_MOUSE_LEFT;
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	key(KEY_C);
	key(KEY_S | KEY_SHIFTED); // the modifier bits are not part of the binding
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].key1, KEY_S);
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].mouse, -1) << "a key replaces the mouse binding";
	EXPECT_EQ(b.controls[CONTROL_JUMP].key1, -1);

	// The right button, pressed anywhere while waiting, binds and takes it away too.
	b.controls[CONTROL_USE].mouse = CONTROL_MOUSE_RIGHT;
	key(KEY_C);
	click(600, 20, MOUSE_RIGHT);
	frame();
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].mouse, CONTROL_MOUSE_RIGHT);
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].key1, -1);
	EXPECT_EQ(b.controls[CONTROL_USE].mouse, -1);
}

TEST_F(OptionsTest, KeysThatCannotBeBoundAreRefused)
{
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	const int before = player.controls.controls[0].key1;
	for (int k : {KEY_CONSOLE, KEY_LALT, 69, KEY_PRINTSCREEN, KEY_RALT, 198, 256, 300, 84, 0x56}) {
		sounds.clear();
		key(KEY_C);
		key(k);
		EXPECT_TRUE(heard(MENU_SOUND_REFUSE)) << k;
		EXPECT_EQ(player.controls.controls[0].key1, before) << k;
		// The wait is over: the next key is an ordinary key of the panel.
		key(KEY_TAB);
	}
	// Esc while waiting cancels the wait and leaves the panel open.
	key(KEY_C);
	key(KEY_ESC);
	EXPECT_TRUE(menu_options_panel_has_focus());
	EXPECT_EQ(player.controls.controls[0].key1, before);
}

TEST_F(OptionsTest, TheLeftButtonBindsOnlyByAClickOnTheList)
{
	ControlBindings &b = player.controls;
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	const int key_before = b.controls[0].key1;
	b.controls[0].mouse = -1;
	// A left click outside every gadget cancels the wait.
	key(KEY_C);
	click(px(300), py(8));
	frame();
	EXPECT_EQ(b.controls[0].key1, key_before);
	EXPECT_NE(b.controls[0].mouse, CONTROL_MOUSE_LEFT);
	key(KEY_Y);
	EXPECT_EQ(b.controls[0].key1, key_before) << "no longer waiting";

	// On the list: the first click on the selected row starts the wait, the next binds.
	b.controls[0].mouse = -1;
	click(px(140), py(113) + 2);
	frame();
	click(px(140), py(113) + 2);
	frame();
	EXPECT_EQ(b.controls[0].mouse, CONTROL_MOUSE_LEFT);
	EXPECT_EQ(b.controls[0].key1, -1);
}

TEST_F(OptionsTest, TheDefaultsComeBackOnlyWhenThePlayerSaysYes)
{
	ControlBindings &b = player.controls;
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	b.controls[2].key1 = 5;
	b.axis_maps[1].invert = 1;
	b.mouse_sensitivity = 0.9f;
	key(KEY_D);
	ASSERT_TRUE(popup_is_active());
	popup_key(49); // No
	EXPECT_EQ(b.controls[2].key1, 5);
	key(KEY_D);
	popup_key(KEY_Y);
	EXPECT_EQ(b.controls[2].key1, b.controls[2].default_key1);
	EXPECT_EQ(b.axis_maps[1].invert, 0);
	EXPECT_FLOAT_EQ(b.mouse_sensitivity, CONTROL_DEFAULT_SENSITIVITY);
}

TEST_F(OptionsTest, SensitivityKeysStopAtTheSliderEnds)
{
	ASSERT_TRUE(open_panel(OPTIONS_CONTROLS));
	for (int i = 0; i < 15; i++)
		key(KEY_RIGHT);
	EXPECT_FLOAT_EQ(player.controls.mouse_sensitivity, 1.0f);
	for (int i = 0; i < 15; i++)
		key(KEY_LEFT);
	EXPECT_FLOAT_EQ(player.controls.mouse_sensitivity, 0.0f);
	// The invert box by its hotkey.
	key(23);
	EXPECT_EQ(player.controls.axis_maps[1].invert, 1);
	EXPECT_TRUE(heard(MENU_SOUND_CHECK_ON));
}

// ---- audio ----

TEST_F(OptionsTest, VolumesStopAtZeroAndOneAndNeedAHighlightedRow)
{
	ASSERT_TRUE(open_panel(OPTIONS_AUDIO));
	for (int i = 0; i < 15; i++)
		key(KEY_LEFT);
	EXPECT_FLOAT_EQ(snd_get_class_volume(0), 0.0f);
	EXPECT_FLOAT_EQ(menu_audio_volume(0), 0.0f);
	// Dragged to the right end of the messages slider: 1.
	snd_set_class_volume(2, 0.5f);
	mouse_set_pos(px(141) + 5, py(142) + 5, 0);
	mouse_mark_button(MOUSE_LEFT, true);
	frame();
	mouse_set_pos(px(141) + 118, py(142) + 5, 0);
	frame();
	mouse_mark_button(MOUSE_LEFT, false);
	EXPECT_FLOAT_EQ(snd_get_class_volume(2), 1.0f);
	// Without the focus no row is highlighted: Left and Right change nothing.
	key(KEY_ESC);
	menu_options_panel_focus();
	menu_options_panel_close();
	const float v = snd_get_class_volume(2);
	audio_panel.key(KEY_LEFT);
	EXPECT_FLOAT_EQ(snd_get_class_volume(2), v);
}

// ---- game ----

TEST_F(OptionsTest, DifficultyInAMultiplayerGameChangesOnlyTheChoice)
{
	ASSERT_TRUE(open_panel(OPTIONS_GAME));
	game_set_difficulty(1);
	key(KEY_RIGHT);
	EXPECT_EQ(game_get_chosen_difficulty(), 2);
	EXPECT_EQ(game_get_difficulty(), 2);
	multi_state.active = true;
	game_use_difficulty(0);
	key(KEY_LEFT);
	EXPECT_EQ(game_get_chosen_difficulty(), 1);
	EXPECT_EQ(game_get_difficulty(), 0);
}

TEST_F(OptionsTest, TheWeaponOrderMovesWithinItsEndsAndTheThirdBoxIsInverted)
{
	// Three player weapons first in the order.
	const int saved_types = num_weapon_types;
	num_weapon_types = 3;
	for (int t = 0; t < 3; t++) {
		weapon_info[t].name = ("w" + std::to_string(t)).c_str();
		weapon_info[t].display_name = weapon_info[t].name;
		weapon_info[t].flags = WEAPON_FLAG_PLAYER_WEP;
	}
	for (int s = 0; s < 32; s++)
		player.weapon_pref[s] = s < 3 ? s : -1;
	player.avoid_self_damage = 1;
	menu_options_forget();
	menu_options_enter(GS_MAIN_MENU);
	ASSERT_TRUE(frames_until(menu_options_slide_in_done));
	ASSERT_TRUE(open_panel(OPTIONS_GAME));

	// The third box shows checked when the stored switch is clear.
	key(KEY_X);
	EXPECT_EQ(player.avoid_self_damage, 0);
	EXPECT_TRUE(heard(MENU_SOUND_CHECK_ON));

	key(KEY_TAB); // from the third box to the weapon list
	key(KEY_UP | KEY_CTRLED); // first up: nothing
	EXPECT_EQ(player.weapon_pref[0], 0);
	key(KEY_DOWN | KEY_CTRLED);
	EXPECT_EQ(player.weapon_pref[0], 1);
	EXPECT_EQ(player.weapon_pref[1], 0);
	key(KEY_DOWN | KEY_CTRLED);
	key(KEY_DOWN | KEY_CTRLED); // last down: nothing
	EXPECT_EQ((std::vector<int>{player.weapon_pref[0], player.weapon_pref[1], player.weapon_pref[2]}),
		  (std::vector<int>{1, 2, 0}));
	key(KEY_UP | KEY_CTRLED);
	EXPECT_EQ(player.weapon_pref[1], 0);

	for (int t = 0; t < 3; t++)
		weapon_info[t] = WeaponInfo();
	num_weapon_types = saved_types;
}

TEST(OptionsList, ScrollValueIsZeroWhileEveryRowFits)
{
	ListView v;
	v.count = 3;
	v.visible = 5;
	v.selected = 2;
	v.keep_visible();
	EXPECT_EQ(v.top, 0);
	EXPECT_EQ(v.scroll_value(), 0.0f);
	v.count = v.visible = 4;
	EXPECT_EQ(v.scroll_value(), 0.0f);
	v.count = 10;
	v.selected = 9;
	v.keep_visible();
	EXPECT_EQ(v.top, 6);
	EXPECT_FLOAT_EQ(v.scroll_value(), 1.0f);
	v.scroll_to(0.0f);
	EXPECT_EQ(v.top, 0);
	v.scroll_to(1.0f);
	EXPECT_EQ(v.top, 6);
}

TEST_F(OptionsTest, StoredBindingsOutOfRangeShowAsUnbound)
{
	ControlBinding c;
	char text[64];
	struct Case {
		int key, mouse;
		const char *shown;
	} cases[] = {{300, -1, "<none>"}, {-5, 9, "<none>"}, {-1, 1, "Mouse 2"}, {30, 1, "A"}, {84, -1, "<none>"}};
	for (const Case &k : cases) {
		c.key1 = int16_t(k.key);
		c.mouse = int16_t(k.mouse);
		options_binding_text(c, text, sizeof text);
		EXPECT_STREQ(text, k.shown) << k.key << " " << k.mouse;
	}
}

} // namespace
