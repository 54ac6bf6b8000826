// The player's settings file: its reader, the promise that a record it
// took gives the same settings again once written back, every value the
// program indexes with inside its range, and the options menu's four panels
// built and drawn on the applied settings (on the recording graphics device).
//
// The input is the whole file.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// Seeds and drives a round trip of the settings file. The initializer brings up the engine and
// enters the options screen with the shared player. Each input is parsed into a record, and a
// refused one stops there. An accepted record is applied to a new player, filled back into a copy
// and applied to a second player for comparison. It is then applied to the shared player, whose
// values are range-checked before the panels take and draw them. Video settings are globals, so
// they carry over from one apply to the next.
std::vector<FuzzSeed> seeds()
{
	// The zero fill also ends both copies of the three-letter name.
	std::string good(PLAYERS_CFG_FILE_SIZE, '\0');
	good[0] = char(PLAYERS_CFG_VERSION);
	std::memcpy(good.data() + 1, "Ada", 3);
	std::memcpy(good.data() + PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_NAME_AGAIN, "Ada", 3);
	good[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_MESH_DETAIL] = 2;
	// The second byte of the options word, so 0x80 there is bit 15.
	good[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_OPTIONS + 1] = char(0x80);
	std::string unterminated = good;
	// No zero is left in the record's first 100 bytes, so a string starting there has no end
	// within them.
	std::memset(unterminated.data() + PLAYERS_CFG_HEADER_SIZE, 'x', 100);
	std::string old = good;
	old[0] = 26;
	// Out of range: key 300, mouse button 9, not-a-number gamma, preset 7.
	std::string wild = good;
	// Stores low byte first whatever the host's order: 300 (0x12C) becomes 2C 01 00 00.
	auto put = [&](int at, uint32_t v) {
		for (int i = 0; i < 4; i++)
			wild[size_t(PLAYERS_CFG_HEADER_SIZE + at + i)] = char(v >> (8 * i));
	};
	put(PLAYERS_CFG_GAMMA, 0x7FC00000u);
	put(PLAYERS_CFG_PRESET, 7);
	// Reads as -1 if taken as signed, which an upper bound alone would let through.
	put(PLAYERS_CFG_TEXTURE_LEVEL, 0xFFFFFFFFu);
	put(PLAYERS_CFG_DIFFICULTY, 9);
	wild[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_CONTROL_COUNT] = char(128);
	// Two 16-bit halves: 300 in the low one, 0xFFFF (-1 when signed) in the high one.
	put(PLAYERS_CFG_BINDINGS, 300u | 0xFFFFu << 16);
	put(PLAYERS_CFG_BINDINGS + 4, 9);
	// Blood, a character, the value at 124 out of range, weapon preferences
	// below -1 and above 63, and every option bit.
	std::string every = good;
	// A second writer is needed because put is bound to wild.
	auto put_every = [&](int at, uint32_t v) {
		for (int i = 0; i < 4; i++)
			every[size_t(PLAYERS_CFG_HEADER_SIZE + at + i)] = char(v >> (8 * i));
	};
	put_every(PLAYERS_CFG_BLOOD, 1);
	put_every(PLAYERS_CFG_MP_CHARACTER, 40);
	put_every(PLAYERS_CFG_UNIT_VALUE, 0x40400000u); // 3.0
	put_every(PLAYERS_CFG_OPTIONS, 0x003FFFFFu);
	put_every(PLAYERS_CFG_WEAPON_PREF, 0x0040FFFEu); // -2, 64
	every[PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_CONTROL_COUNT] = char(3);
	return {{"good", good},
		{"unterminated names", unterminated},
		{"old version", old},
		{"short", good.substr(0, 40)},
		{"out of range", wild},
		{"every field", every}};
}

// Lives across inputs, so what a record leaves unset keeps its earlier value.
Player local;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	// Written before the folder is registered, so a lookup by name finds it.
	fuzz_write_file(dir + "/strings.tbl", "#Strings\n#End\n");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".tbl .cfg", 0);
	bm_init();
	// Comes before gr_init so that graphics start on the recording device.
	fuzz_use_record_device();
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	key_init(0, true, false);
	xstr_init(0);
	control_set_defaults(&local.controls);
	menu_init();
	popup_init();
	// The screen and its panels are built once, as in the program.
	player_local = &local;
	menu_options_enter(GS_MAIN_MENU);
	player_local = nullptr;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_forget_drawing();
	try {
		PlayersCfgRecord record;
		bool bad_version = false;
		const bool ok = players_cfg_parse(data, size, &record, &bad_version);
		FUZZ_CHECK(!(ok && bad_version));
		// Extra bytes at the end are allowed, but a file shorter than the full size must be
		// refused.
		FUZZ_CHECK(!ok || size >= size_t(PLAYERS_CFG_FILE_SIZE));
		if (!ok)
			return 0;
		Player first;
		players_cfg_apply_record(&first, record);
		players_cfg_apply_video(record);
		FUZZ_CHECK(first.name.length() < 48);
		// Applying the written record overwrites these globals, so the first results are kept for
		// comparison.
		const uint8_t shadows = shadows_enabled;
		const int detail = mesh_detail_option;

		// Starts as a copy, so a field the fill does not write keeps its parsed value.
		PlayersCfgRecord written = record;
		players_cfg_fill_record(&first, &written);
		Player second;
		players_cfg_apply_record(&second, written);
		players_cfg_apply_video(written);
		FUZZ_CHECK(std::strcmp(first.name.c_str(), second.name.c_str()) == 0);
		FUZZ_CHECK(std::memcmp(first.weapon_pref, second.weapon_pref, sizeof first.weapon_pref) == 0);
		FUZZ_CHECK(first.multi_character == second.multi_character);
		// Exact equality also fails on not-a-number, which is unequal to itself.
		FUZZ_CHECK(first.unit_setting == second.unit_setting);
		FUZZ_CHECK(first.shell_casings == second.shell_casings && first.crouch_toggle == second.crouch_toggle &&
			   first.subtitles_shown == second.subtitles_shown);
		for (int pref : first.weapon_pref)
			FUZZ_CHECK(pref >= -1 && pref <= 63);
		FUZZ_CHECK(first.multi_character >= 0 && first.multi_character < 31);
		FUZZ_CHECK(first.unit_setting >= 0.0f && first.unit_setting <= 1.0f);
		FUZZ_CHECK(shadows_enabled == shadows && mesh_detail_option == detail);

		// The values the screens index with or divide by, as applied.
		Player &p = local;
		players_cfg_apply_record(&p, record);
		players_cfg_apply_settings(record);
		players_cfg_apply_video(record);
		for (int i = 0; i < p.controls.count; i++) {
			const ControlBinding &c = p.controls.controls[i];
			FUZZ_CHECK(c.key1 >= -1 && c.key1 <= 255 && c.key2 >= -1 && c.key2 <= 255);
			FUZZ_CHECK(c.mouse >= -1 && c.mouse < CONTROL_MOUSE_BINDINGS);
		}
		FUZZ_CHECK(player_video.preset >= 0 && player_video.preset <= 3);
		FUZZ_CHECK(player_video.texture_level >= 0 && player_video.texture_level <= 2);
		FUZZ_CHECK(mesh_detail_option >= 0 && mesh_detail_option <= 2);
		// Both comparisons are false for not-a-number, so the 0x7FC00000 seed must come out as a
		// real gamma.
		FUZZ_CHECK(gr_gamma >= 0.7f && gr_gamma <= 2.2f);
		FUZZ_CHECK(game_get_chosen_difficulty() >= 0 && game_get_chosen_difficulty() <= 3);
		for (int c = 0; c < 3; c++)
			FUZZ_CHECK(snd_get_class_volume(c) >= 0.0f && snd_get_class_volume(c) <= 1.0f);
		// No range is required here, just neither infinity nor not-a-number.
		FUZZ_CHECK(std::isfinite(p.controls.mouse_sensitivity));

		// Every panel takes these settings and is drawn.
		player_local = &p;
		// The take calls have no player argument, so player_local must be set first.
		game_settings_take();
		performance_take();
		audio_take();
		controls_take();
		for (const MenuPanel *panel : {&game_settings_panel, &performance_panel, &audio_panel, &controls_panel})
			panel->draw(MENU_TITLEBAR_X);
		menu_options_frame(true);
		// Pushes out batched drawing while this input is still inside the try block.
		gr_direct3d_flush();
		player_local = nullptr;
	} catch (const FuzzExit &) {
	}
	// Also reached after a caught FuzzExit, so a fatal exit counts as a pass.
	return 0;
}
