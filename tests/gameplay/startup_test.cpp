// The start-up state: the order of its whole chain in a game, on a dedicated
// server and with -level; the legal screen's wait; the level name from the
// command line; the weapon meshes loaded at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tests/support/dedicated_settings_writer.h"
#include "tests/support/game_tbl_fixture.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_signal.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/test_support.h"

namespace startup_test {

using Steps = std::vector<std::string>;

// The clock behind timer_get: each reading moves it on by step_us.
uint64_t clock_us = 0;
uint64_t clock_step_us = 0;
const TimerClock fake_clock = {
	[] {
		clock_us += clock_step_us;
		return clock_us;
	},
	[](int) {},
	[] { return uint64_t(0); },
};

GameplayTest *probe_target = nullptr;
// A console word for "gamestart.txt": reports what start-up has done by then.
void probe()
{
	if (console_mode_run && probe_target)
		gameplay_trace("probe", gamestate_pending() == GS_MAIN_MENU ? "menu requested" : "no menu");
}
ConsoleCommand probe_command("startup_probe", "", probe);

const char *const game_tbl = test_game_tbl;

// Every table and subsystem in a game, in order.
const Steps chain = {
	"game_constants_load",
	"movemode_open_table",
	"console_init",
	"delvex_shapes_init",
	"delvex_applied_list_init",
	"particle_init",
	"emitter_init",
	"bolt_init",
	"glare_init",
	"snd_read_sound_list",
	"gamesound_init",
	"material_init",
	"effect_particles_reset",
	"kclip_init",
	"obj_system_init",
	"hud_init",
	"ammo_init",
	"weapon_init",
	"persona_open_table",
	"fpgun_table_load",
	"entity_init",
	"ai_init",
	"waypoint_list_init",
	"item_init",
	"debris_init",
	"glass_init",
	"trigger_init",
	"ambient_sound_init",
	"clutter_init",
	"multi_init",
	"event_system_init",
	"corpse_init",
	"gr_3d_light_list_init",
	"lightmap_set_options",
	"decal_free_list_init",
	"warptex_init",
	"mover_init",
	"monitor_init",
	"level_text_init",
	"player_init",
	"camera_init",
	"cutscene_init",
	"youfired_init",
	"fire_init",
	"meshdecal_init",
	"game_init_save_folder",
	"disguise_init",
	"explosion_table_load",
	"menu_init",
	"loading_label",
	"credits_load",
};

const Steps legal_screen = {"bm_load",		 "legal_screen_draw", "gr_flip",	   "legal_screen_draw",
			    "gr_flip",		 "legal_screen_draw", "character_system_init", "ui_init",
			    "os_seed_random"};

// After the first state: the end of start-up (with no weapon types; the
// items table's silencer mesh is made). ("gamestart.txt" holds the probe word.)
const Steps ending = {"parse_set_preload_buffer", "game_init_weapon_effects", "kmesh_create_effect",
		      "kmesh_create_effect",	  "kmesh_preload_effect",     "kmesh_create_static",
		      "console_run_script",	  "probe",		      "kmesh_level_mark_unused",
		      "plat_atexit"};

Steps join(std::initializer_list<Steps> parts)
{
	Steps out;
	for (const Steps &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

Steps without(Steps s, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		std::erase(s, n);
	return s;
}

class StartupTest : public GameplayTest {
protected:
	TempDir dir;

	void SetUp() override
	{
		GameplayTest::SetUp();
		probe_target = this;
		// Files are looked up in the folder's listing made when it is registered.
		dir.write("gamestart.txt", "startup_probe\r\n");
		std::string error;
		ASSERT_TRUE(packfile_write(dir.file("tables.kpp").c_str(), {{"game.tbl", game_tbl}, {"foley.tbl", test_foley_tbl}, {"materials.tbl", test_materials_tbl}, {"entity.tbl", test_entity_tbl}, {"movemodes.tbl", test_movemodes_tbl}, {"ammo.tbl", test_ammo_tbl}, {"weapons.tbl", test_weapons_tbl}, {"ponr.tbl", test_ponr_tbl}, {"items.tbl", test_items_tbl}, {"fpgun.tbl", test_fpgun_tbl}, {"hud.tbl", test_hud_tbl}, {"emitters.tbl", test_emitters_tbl}, {"kclip.tbl", test_kclip_tbl}, {"explosion.tbl", test_explosion_tbl}, {"clutter.tbl", test_clutter_tbl}, {"effects.tbl", "#Glares\r\n#End\r\n"}, {"personas.tbl", "#Personas\r\n#End\r\n"}, {"hud_personas.tbl", "#Personas\r\n#End\r\n"}, {"pc_multi.tbl", "#Characters\r\n#End\r\n"}, {"credits.tbl", test_credits_tbl}, {"dm_bramble.bcl", "level"}, {"dedicated_server.txt", dedicated_settings::write({dedicated_settings::Block()})}}, &error)) << error;
		file_system_init(dir.path().c_str(), true);
		game_register_path_types();
		clock_us = 0;
		clock_step_us = 1000;
		timer_set_clock(&fake_clock);
		timer_init();
	}

	void TearDown() override
	{
		probe_target = nullptr;
		for (WeaponInfo &w : weapon_info)
			w = WeaponInfo{};
		num_weapon_types = 0;
		cmdline_cleanup();
		plat_run_exit_handlers();
		timer_set_clock(nullptr);
		gameplay_render_reset();
		GameplayTest::TearDown();
	}

	void run_startup()
	{
		game_startup_frame();
		gamestate_cancel_request();
	}

	void run_startup_keeping_request() { game_startup_frame(); }
};

TEST_F(StartupTest, GameRunsTheWholeChainThenRequestsTheMainMenu)
{
	key_put(KEY_SPACE);
	run_startup_keeping_request();
	EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);

	EXPECT_EQ(steps(), join({{"movie_play"},
				 legal_screen,
				 {"level_clear_server_level"},
				 chain,
				 {"popup_init", "control_set_defaults", "legal_screen_wait", "players_cfg_read", "gamestate_set"},
				 ending}));
	EXPECT_EQ(detail("movie_play"), "zeplogo.bik");
	EXPECT_EQ(detail("probe"), "menu requested") << "gamestart.txt runs after the first state is chosen";
	EXPECT_EQ(detail("plat_atexit"), "game_exit_cleanup");

	// The key that ended the wait stays queued for the first screen.
	EXPECT_TRUE(key_pending());
	std::vector<std::string> lines = console_lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "-- Bramblecort Initialized --"), lines.end());
}

TEST_F(StartupTest, DedicatedServerSkipsTheScreensAndStartsItsFirstLevel)
{
	game_settings.dedicated = true;
	run_startup_keeping_request();
	EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
	EXPECT_EQ(steps(), join({{"movie_play"},
				 legal_screen,
				 {"level_clear_server_level"},
				 without(chain, {"snd_read_sound_list", "loading_label", "credits_load"}),
				 {"multi_dedicated_start", "game_start_new"},
				 ending}));
}

TEST_F(StartupTest, LevelOnTheCommandLineSkipsTheMovieAndStartsANewGame)
{
	struct Case {
		const char *arg;
		const char *queued; // "" when the name is refused
	};
	const Case cases[] = {
		{"maps\\l3s1.foreign", "l3s1.bcl"},
		{"..\\..\\L20S2", "L20S2.bcl"},
		{"data/levels/dock.bcl", "dock.bcl"},
		{"maps\\", ""},
		{"bad\x01name", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arg);
		clear_trace();
		level_clear_names();
		const char *argv[] = {"bramblecort", "-level", c.arg};
		cmdline_set_process_args(3, (char **)argv);
		cmdline_parse(false);
		ASSERT_TRUE(cmdline_level.found());
		key_put(KEY_SPACE);
		run_startup_keeping_request();
		EXPECT_EQ(count("movie_play"), 0);
		if (c.queued[0]) {
			EXPECT_EQ(detail("level_queue_load"), c.queued);
			EXPECT_EQ(detail("game_start_new"), c.queued);
			EXPECT_EQ(gamestate_pending(), GS_LOAD_LEVEL);
		} else {
			EXPECT_EQ(count("level_queue_load"), 0);
			EXPECT_EQ(count("level_clear_server_level"), 1);
			EXPECT_EQ(gamestate_pending(), GS_MAIN_MENU);
		}
		gamestate_cancel_request();
		key_flush();
		cmdline_cleanup();
	}
}

TEST_F(StartupTest, LegalScreenStaysThreeSecondsUnlessAKeyEndsTheWait)
{
	struct Case {
		uint64_t step_us; // clock movement per reading
		bool key;
		int min_ms, max_ms; // how long the legal screen was up
		bool quit;          // a terminal signal came
	};
	const Case cases[] = {
		// The wait ends once 3 s have passed, not before and not much later.
		{400000, false, 3000, 3800, false},
		// A queued key ends the wait at once, though the clock stands still.
		{0, true, 0, 0, false},
		// So does a quit request: the game is to end, not to show the screen.
		{400000, false, 0, 400, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.step_us);
		clear_trace();
		key_flush();
		clock_step_us = c.step_us;
		if (c.key)
			key_put(KEY_ESC);
		if (c.quit)
			plat_signal_raise_quit();
		run_startup();
		plat_signal_clear();
		clock_step_us = 0;
		int shown_ms = timer_get(1000) - startup_legal_start_ms;
		EXPECT_GE(shown_ms, c.min_ms);
		EXPECT_LE(shown_ms, c.max_ms);
		EXPECT_EQ(key_pending(), c.key) << "the key stays queued";
		EXPECT_EQ(count("players_cfg_read"), 1);
	}
}

TEST_F(StartupTest, WeaponMeshesInTableOrder)
{
	WeaponInfo &pistol = weapon_info[0];
	pistol.name = "pistol";
	pistol.flags = WEAPON_FLAG_PLAYER_WEP;
	pistol.fpgun_mesh_name = "pistol_fp.k3c"; // a player weapon gets no character mesh here
	pistol.shell_mesh_name = "shell.k3d";
	pistol.num_impact_kclips = 2;
	pistol.impact_kclips[0] = 4;
	pistol.impact_kclips[1] = 7;
	pistol.tracer_effect_name = "tracer.kfx";
	WeaponInfo &turret = weapon_info[1];
	turret.name = "turret gun";
	turret.clip_mesh_name = "clip.k3d";
	turret.fpgun_mesh_name = "turret_fp.k3c";
	num_weapon_types = 2;

	game_init_weapon_effects();
	EXPECT_EQ(steps(), (Steps{"kmesh_preload_static", "kclip_preload_kfx", "kclip_preload_kfx",
				  "kmesh_preload_static", "kmesh_create_effect", "kmesh_create_effect",
				  "kmesh_preload_effect", "kmesh_create_effect", "kmesh_create_character"}));
	std::vector<std::string> details;
	for (const TraceEntry &t : trace)
		details.push_back(t.detail);
	EXPECT_EQ(details, (Steps{"shell.k3d", "4", "7", "clip.k3d", "RailRifleGlow.KFX", "RiotShieldBreak.KFX",
				  "respawn.kfx", "tracer.kfx", "turret_fp.k3c"}));

	// A third-person mesh that cannot be loaded ends the program.
	turret.mesh_3p_name = "missing_3p.k3d";
	EXPECT_EXIT_CODE(game_init_weapon_effects(), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Error loading third person weapon mesh: missing_3p.k3d"),
		  nullptr);
}

} // namespace startup_test
