#pragma once
// The options menu on a graphics device (the recording one, or OpenGL for
// pictures), with the demo set's menu art, a small font of our own, the
// panels' texts and a local player with the default controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/timer.h"
#include "ksdk/ui/ui.h"
#include "tests/gr/font_fixture.h"
#include "tests/support/test_support.h"
#include "tools/demo_images.h"

namespace options_fixture {

inline std::vector<int> sounds;
inline void record_sound(int sound)
{
	sounds.push_back(sound);
}

struct PanelText {
	int id;
	const char *text;
};
// The texts the screens show (what the demo set's string table holds).
inline const PanelText panel_texts[] = {
	{85, "Easy"}, {86, "Medium"}, {87, "Hard"}, {88, "Insane"}, {114, "Options"}, {161, "Custom"},
	{166, "Change Binding"}, {465, "Low"}, {466, "Medium"}, {467, "High"}, {645, "Defaults"},
	{648, "Difficulty Level"}, {650, "Autoswitch Weapons"}, {651, "Autoswitch Explosives"},
	{652, "Autoswitch Priority"}, {653, "   Move up"}, {654, "     Move down"}, {655, "Mouse Sensitivity"},
	{656, "Mouse Y-Invert"}, {657, "Detail Level"}, {658, "Shadows"}, {659, "Decals"},
	{660, "Dynamic lighting"}, {664, "Texture resolution"}, {665, "Character detail"}, {666, "Filtering"},
	{667, "Gamma/brightness"}, {668, "Select Action"}, {669, "Press new key..."}, {670, "Trilinear"},
	{671, "Bilinear"}, {672, "Sound Effects Volume"}, {673, "Music Volume"}, {674, "Messages Volume"},
	{772, "BACK"}, {784, "GAME"}, {785, "VIDEO"}, {786, "AUDIO"}, {787, "CONTROLS"}, {796, "Mouse 1"},
	{797, "Mouse 2"}, {798, "Mouse 3"}, {799, "MWheel Up"}, {800, "MWheel Dn"}, {805, "Control Config"},
	{806, "Reset all controls to factory defaults?"}, {822, "<none>"}, {844, "Show 1st Person Weapon"},
	{76, "Yes"}, {77, "No"},
};

inline std::string tga32(const demo_images::Bytes &px, int w, int h)
{
	std::vector<uint8_t> out;
	if (tga_encode(out, px.data(), w, h, 32, true) != 0)
		return std::string();
	return std::string(out.begin(), out.end());
}

// The fonts and menu pictures, drawn once a process: they are the same for
// every test, and drawing them took most of each test's time in the
// unoptimised sanitizer build.
inline const std::vector<std::pair<std::string, std::string>> &fixture_art()
{
	static const std::vector<std::pair<std::string, std::string>> files = [] {
		std::vector<std::pair<std::string, std::string>> out;
		const std::string font = build_font(mono_source(32, 126, 8, 10));
		for (const char *f : {"bcpc-medium.kf", "bcpc-large.kf", "bcpc-small.kf"})
			out.emplace_back(f, font);
		for (const demo_images::MenuImage &m : demo_images::menu_images())
			out.emplace_back(m.name, tga32(m.draw(m.w, m.h), m.w, m.h));
		return out;
	}();
	return files;
}

// Everything the screen needs in the folder; call before the graphics start.
inline void write_files(const TempDir &dir)
{
	for (const auto &[name, bytes] : fixture_art())
		dir.write(name.c_str(), bytes);
	std::string table = "#Strings\n";
	for (const PanelText &t : panel_texts)
		table += "#" + std::to_string(t.id) + " En: \"" + t.text + "\" Gr: \"" + t.text + "\" Fr: \"" + t.text +
			 "\"\n";
	dir.write("strings.tbl", table + "#End\n");
}

// The menus, the popup and the local player; after the graphics started.
inline void start_menus(Player *player)
{
	file_register_path_type("", ".kf .tga .cfg .tbl", 0);
	xstr_init(XSTR_ENGLISH);
	key_init(0, true, false);
	mouse_init(gr_screen_width(), gr_screen_height());
	control_set_defaults(&player->controls);
	player_local = player;
	menu_forget_gadgets();
	menu_init();
	popup_init();
	popup_close();
	sounds.clear();
	menu_set_sound_hook(record_sound);
}

inline void stop_menus()
{
	popup_close();
	menu_set_sound_hook(nullptr);
	gamestate_init();
	player_local = nullptr;
	mouse_shutdown();
	key_shutdown();
	font_free_all();
	menu_scale_x = menu_scale_y = 1.0f;
	shadows_enabled = decals_enabled = 1;
	mesh_detail_option = 0;
	player_video = PlayerVideoSettings();
	for (int c = 0; c < 3; c++)
		snd_set_class_volume(c, 1.0f);
	game_set_difficulty(1);
}

// Runs frames of the options screen until the condition holds (at most n).
template <class F> bool frames_until(F done, bool covered = false, int n = 200)
{
	for (int i = 0; i < n; i++) {
		if (done())
			return true;
		menu_options_frame(covered);
	}
	return done();
}

// The options screen entered and slid in, then panel p chosen and slid in.
inline bool open_panel(int p)
{
	menu_options_press(p);
	return frames_until([&] {
		return menu_options_current_panel() == p && (int)menu_options_panel_x() == MENU_TITLEBAR_X;
	});
}

inline void click(int x, int y, int button = MOUSE_LEFT)
{
	mouse_set_pos(x, y, 0);
	mouse_mark_button(button, true);
	mouse_mark_button(button, false);
}

} // namespace options_fixture
