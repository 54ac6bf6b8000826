/*
 * Brings the game up in one pass, from the first picture on screen to the first real state.
 * game_startup_frame drives everything: it stamps the clock, draws the legal picture, queues a
 * level from the command line, then walks a table of init functions in array order. Only after
 * that table does it start a level or request the menu, and the weapon meshes come last because
 * they are looked up in tables the chain has filled. The command-line level, the dedicated setting
 * and the legal screen's start time are the shared state that decides which path is taken and how
 * long it waits.
 */
#include "gamesrc/gameplay/gameplay_startup.h"

#include <cstdio>

#include "g_solid/decal.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "g_solid/lightmap.h"
#include "g_solid/meshdecal.h"
#include "g_solid/texanim.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_exit.h"

int startup_legal_start_ms = 0;
LabelGadget game_loading_label;
KMesh *rail_rifle_glow_mesh = nullptr;
KMesh *riot_shield_break_mesh = nullptr;
KMesh *silencer_mesh = nullptr;

namespace {

constexpr int TEXT_LOADING = 829;
constexpr int LEVEL_NAME_SIZE = 260;

const char *localised(int id)
{
	// xstr_get hands back a pointer to the text pointer, hence the dereference. An entry without
	// text becomes an empty string, so callers never receive null.
	const char *text = *xstr_get(nullptr, id);
	return text ? text : "";
}

// ---- The legal screen ----

void draw_legal_screen(int bitmap, int w, int h)
{
	gr_set_color(255, 255, 255, 255);
	// The clip is reset before the clear, so that a clip area left by earlier drawing cannot limit
	// the clear or the picture.
	gr_reset_clip();
	gr_clear();
	// The whole w by h picture is stretched over the whole screen, so its proportions follow the
	// screen and not the bitmap.
	gr_bitmap_ex(bitmap, 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, w, h, false, false, gr_mode_bitmap);
}

// Three pictures with two flips between: every buffer of the swap chain holds
// the legal screen while the rest of start-up runs.
void show_legal_screen()
{
	gameplay_trace("bm_load", "loadinglegal.tga");
	int bitmap = bm_load("loadinglegal.tga", PATH_TYPE_SEARCH_ALL, 0);
	// Without the picture only the drawing is skipped. The start time is already set by then, so
	// wait_for_legal_screen still waits as usual.
	if (bitmap < 0)
		return;
	int w = 0, h = 0;
	bm_get_size(bitmap, &w, &h);
	for (int i = 0; i < 3; i++) {
		// The flip comes before the second and third drawing, not after them, so the last picture
		// stays in the buffer that the next flip will show.
		if (i > 0) {
			gameplay_trace("gr_flip");
			gr_flip();
		}
		gameplay_trace("legal_screen_draw");
		draw_legal_screen(bitmap, w, h);
	}
}

// Until the legal screen has been up long enough; a queued key (left queued)
// or a quit request (the window closed, a terminal signal) ends the wait at
// once.
void wait_for_legal_screen()
{
	// Time spent in the start-up chain counts towards the minimum. If the chain took 2000 ms,
	// about 1000 ms are left to wait; if it took more than 3000 ms, the first test returns without
	// any sleep.
	gameplay_trace("legal_screen_wait");
	for (;;) {
		// Unsigned: the millisecond count may wrap while we wait.
		unsigned shown = (unsigned)timer_get(1000) - (unsigned)startup_legal_start_ms;
		// Example of a wrap: start 2147483000, clock now -2147483296. As unsigned values the
		// difference is 2147484000 - 2147483000 = 1000, so the wait goes on. A signed comparison
		// of the two times would go wrong here.
		if (shown >= (unsigned)STARTUP_LEGAL_SCREEN_MS || key_pending() || os_quit_requested())
			return;
		os_sleep(STARTUP_WAIT_STEP_MS);
	}
}

// ---- The level named on the command line ----

void queue_command_line_level()
{
	if (!cmdline_level.found()) {
		gameplay_trace("level_clear_server_level");
		level_clear_server_level();
		return;
	}
	// The name comes from outside the program: only a bare level file name of
	// the game's own data is queued.
	char name[LEVEL_NAME_SIZE];
	// The name buffer is used only when the check accepts the argument. A refused name ends up on
	// the same path as no -level at all, apart from the console message.
	if (!game_level_name_from_outside(cmdline_level.arg(), name, sizeof name)) {
		console_print("The level named by -level cannot be used.\n");
		gameplay_trace("level_clear_server_level");
		level_clear_server_level();
		return;
	}
	// This only queues the level. The load is started by game_start_new after the chain has run,
	// when the tables a level depends on have been read.
	gameplay_trace("level_queue_load", name);
	level_queue_load(name, "");
}

// ---- The chain ----

void console_with_history()
{
	console_init(true);
}

// A wrapper like console_with_history: the chain stores plain functions without parameters, so
// fixed arguments have to be supplied in a function of their own.
void lightmap_options()
{
	lightmap_set_options(false, true);
}

void make_loading_label()
{
	// A second start in one process (tests run the program more than once)
	// renders the label anew for the new graphics.
	game_loading_label = LabelGadget();
	game_loading_label.create(nullptr, 0, 0, localised(TEXT_LOADING), game_settings.large_font);
	// The label has its size only after create, so the position is worked out here. It is centred
	// in a 640 by 480 space and then raised by 64: a label 200 wide and 20 high lands at x = 220,
	// y = 166.
	game_loading_label.x = (640 - game_loading_label.w) / 2;
	game_loading_label.y = (480 - game_loading_label.h) / 2 - 64;
	game_loading_label.highlight();
}

enum StepWhen {
	ALWAYS,
	NOT_DEDICATED,
};

// One entry of the chain. The name is only the text that is traced and may differ from the
// function, as with "console_init", which runs console_with_history. An entry's place in the array
// is its place in the start-up order.
struct StartupStep {
	const char *name;
	void (*run)();
	StepWhen when;
};

// Every table and subsystem, in the order the later readers rely on.
const StartupStep startup_chain[] = {
	{"game_constants_load", game_constants_load, ALWAYS},
	{"movemode_open_table", movemode_open_table, ALWAYS},
	{"console_init", console_with_history, ALWAYS},
	{"delvex_shapes_init", delvex_shapes_init, ALWAYS},
	{"delvex_applied_list_init", delvex_applied_list_init, ALWAYS},
	{"particle_init", particle_init, ALWAYS},
	{"emitter_init", emitter_init, ALWAYS},
	{"bolt_init", bolt_init, ALWAYS},
	{"glare_init", glare_init, ALWAYS},
	{"snd_read_sound_list", snd_read_sound_list, NOT_DEDICATED},
	{"gamesound_init", gamesound_init, ALWAYS},
	{"material_init", material_init, ALWAYS},
	{"effect_particles_reset", effect_particles_reset, ALWAYS},
	{"kclip_init", kclip_init, ALWAYS},
	{"obj_system_init", obj_system_init, ALWAYS},
	{"hud_init", hud_init, ALWAYS},
	{"ammo_init", ammo_init, ALWAYS},
	{"weapon_init", weapon_init, ALWAYS},
	{"persona_open_table", persona_open_table, ALWAYS},
	{"fpgun_table_load", fpgun_table_load, ALWAYS},
	{"entity_init", entity_init, ALWAYS},
	{"ai_init", ai_init, ALWAYS},
	{"waypoint_list_init", waypoint_list_init, ALWAYS},
	{"item_init", item_init, ALWAYS},
	{"debris_init", debris_init, ALWAYS},
	{"glass_init", glass_init, ALWAYS},
	{"trigger_init", trigger_init, ALWAYS},
	{"ambient_sound_init", ambient_sound_init, ALWAYS},
	{"clutter_init", clutter_init, ALWAYS},
	{"multi_init", multi_init, ALWAYS},
	{"event_system_init", event_system_init, ALWAYS},
	{"corpse_init", corpse_init, ALWAYS},
	{"gr_3d_light_list_init", gr_3d_light_list_init, ALWAYS},
	{"lightmap_set_options", lightmap_options, ALWAYS},
	{"decal_free_list_init", decal_free_list_init, ALWAYS},
	{"warptex_init", warptex_init, ALWAYS},
	{"mover_init", mover_init, ALWAYS},
	{"monitor_init", monitor_init, ALWAYS},
	{"level_text_init", level_text_init, ALWAYS},
	{"player_init", player_init, ALWAYS},
	{"camera_init", camera_init, ALWAYS},
	{"cutscene_init", cutscene_init, ALWAYS},
	{"youfired_init", youfired_init, ALWAYS},
	{"fire_init", fire_init, ALWAYS},
	{"meshdecal_init", meshdecal_init, ALWAYS},
	{"game_init_save_folder", game_init_save_folder, ALWAYS},
	{"disguise_init", disguise_init, ALWAYS},
	{"explosion_table_load", explosion_table_load, ALWAYS},
	{"menu_init", menu_init, ALWAYS},
	{"loading_label", make_loading_label, NOT_DEDICATED},
	{"credits_load", credits_load, NOT_DEDICATED},
};

// The trace goes out before the call, so when a step crashes or hangs, the last name traced is
// that step.
void run_step(const char *name, void (*run)())
{
	gameplay_trace(name);
	run();
}

// ---- Weapon meshes ----

void preload_static(const String &name)
{
	// An empty name means the weapon has no such mesh, and nothing is traced or loaded for it.
	if (name.length() > 0) {
		gameplay_trace("kmesh_preload_static", name.c_str());
		kmesh_preload_static(name.c_str());
	}
}

// The weapon animations a first-person character mesh carries: looping states
// first, then the one-shot actions.
const char *const weapon_states[] = {"idle", "run", "loop_fire"};
// The two lists are separate because game_init_weapon_effects passes 1 to weapon_load_anim for the
// states and 0 for the actions. Moving a name from one list to the other changes how it is loaded.
const char *const weapon_actions[] = {"fire",  "alt_fire", "fire_fail",    "idle_1",      "idle_2", "idle_3",
				      "draw",  "holster",  "reload",       "jump",        "custom_start",
				      "custom_leave"};

// Takes the pointer by reference, so the shared global itself becomes null and does not keep
// pointing at a freed mesh.
void free_mesh(KMesh *&mesh)
{
	kmesh_free(mesh);
	mesh = nullptr;
}

} // namespace

void game_startup_timer()
{
	// Lambdas that capture nothing convert to the plain function pointer run_step expects, which
	// lets a call with an argument be traced like the others.
	run_step("character_system_init", [] { character_system_init(-1); });
	run_step("ui_init", ui_init);
}

void game_first_state()
{
	gameplay_trace("players_cfg_read");
	if (player_local)
		players_cfg_read(player_local);
	// An empty queued name means no level was asked for, and the main menu is requested instead.
	if (level_queued_name()[0]) {
		gameplay_trace("game_start_new", level_queued_name());
		game_start_new();
	} else {
		gameplay_trace("gamestate_set", "2");
		gamestate_set(GS_MAIN_MENU, false);
	}
}

void game_init_weapon_effects()
{
	// The count is capped at the size limit of the weapon table, so both loops below stay within
	// weapon_info. The impact clips of each weapon are capped the same way.
	int types = num_weapon_types < WEAPON_TYPES_MAX ? num_weapon_types : WEAPON_TYPES_MAX;
	for (int i = 0; i < types; i++) {
		WeaponInfo &w = weapon_info[i];
		preload_static(w.shell_mesh_name);
		preload_static(w.clip_mesh_name);
		int clips = w.num_impact_kclips < WEAPON_IMPACT_KCLIPS_MAX ? w.num_impact_kclips : WEAPON_IMPACT_KCLIPS_MAX;
		for (int k = 0; k < clips; k++) {
			// The trace takes text, so the clip number is printed first. The longest int,
			// -2147483648, needs 12 characters with its terminator and fits.
			char text[16];
			snprintf(text, sizeof text, "%d", w.impact_kclips[k]);
			gameplay_trace("kclip_preload_kfx", text);
			kclip_preload_kfx(w.impact_kclips[k]);
		}
		if (w.mesh_3p_name.length() > 0) {
			gameplay_trace("kmesh_create_static", w.mesh_3p_name.c_str());
			w.mesh_3p = kmesh_create_static(w.mesh_3p_name.c_str());
			// A third-person mesh that is named but cannot be made is fatal, whereas a missing
			// first-person mesh further down only goes without animations. The message is cut to
			// 300 characters if the name is very long.
			if (!w.mesh_3p) {
				char text[300];
				snprintf(text, sizeof text, "Error loading third person weapon mesh: %s", w.mesh_3p_name.c_str());
				console_fatal_error("gamewide", __LINE__, text);
			}
		}
	}

	if (const ClutterClass *shield = clutter_class_get(clutter_class_by_name("riot_shield"))) {
		const char *mesh = shield->mesh_name.c_str();
		// Each kind of mesh has its own preload function, so the class decides which one is
		// called. Any other kind is not preloaded, and without a riot_shield class the whole block
		// is skipped.
		switch (shield->mesh_kind) {
		case CLUTTER_MESH_STATIC:
			gameplay_trace("kmesh_preload_static", mesh);
			kmesh_preload_static(mesh);
			break;
		case CLUTTER_MESH_CHARACTER:
			gameplay_trace("kmesh_preload_character", mesh);
			kmesh_preload_character(mesh);
			break;
		case CLUTTER_MESH_EFFECT:
			gameplay_trace("kmesh_preload_effect", mesh);
			kmesh_preload_effect(mesh);
			break;
		default: break;
		}
	}

	gameplay_trace("kmesh_create_effect", "RailRifleGlow.KFX");
	rail_rifle_glow_mesh = kmesh_create_effect("RailRifleGlow.KFX");
	gameplay_trace("kmesh_create_effect", "RiotShieldBreak.KFX");
	riot_shield_break_mesh = kmesh_create_effect("RiotShieldBreak.KFX");
	// This one is only preloaded and no pointer is kept, unlike the two effects above, which stay
	// in globals until game_free_weapon_effects.
	gameplay_trace("kmesh_preload_effect", "respawn.kfx");
	kmesh_preload_effect("respawn.kfx");

	for (int i = 0; i < types; i++) {
		WeaponInfo &w = weapon_info[i];
		// Weapons flagged WEAPON_FLAG_PLAYER_WEP are passed over, so this loop leaves their
		// fpgun_mesh untouched.
		if (!(w.flags & WEAPON_FLAG_PLAYER_WEP) && w.fpgun_mesh_name.length() > 0) {
			gameplay_trace("kmesh_create_character", w.fpgun_mesh_name.c_str());
			w.fpgun_mesh = kmesh_create_character(w.fpgun_mesh_name.c_str());
			// A mesh that could not be made gets no animations.
			if (w.fpgun_mesh) {
				for (const char *anim : weapon_states)
					weapon_load_anim(w.fpgun_mesh, i, anim, 1);
				for (const char *anim : weapon_actions)
					weapon_load_anim(w.fpgun_mesh, i, anim, 0);
			}
		}
		if (w.tracer_effect_name.length() > 0) {
			gameplay_trace("kmesh_create_effect", w.tracer_effect_name.c_str());
			w.tracer_effect_mesh = kmesh_create_effect(w.tracer_effect_name.c_str());
			if (w.tracer_effect_mesh)
				kmesh_play_anim_pub(w.tracer_effect_mesh, 0, 1.0f, false);
		}
	}

	// A negative index means the item was not found. With the table read that is fatal; with no
	// table yet, silencer_mesh is simply not created.
	int silencer = item_info_by_name("silenced 12mm handgun");
	// (Until the items table is read there is no class to look for.)
	if (silencer < 0 && item_table_read())
		console_fatal_error("gamewide", __LINE__, "Could not find item \"silenced 12mm handgun\"");
	if (silencer >= 0) {
		gameplay_trace("kmesh_create_static", item_mesh_name(silencer));
		silencer_mesh = kmesh_create_static(item_mesh_name(silencer));
	}

	plat_atexit(game_free_weapon_effects);
}

void game_free_weapon_effects()
{
	free_mesh(rail_rifle_glow_mesh);
	free_mesh(riot_shield_break_mesh);
}

void game_startup_frame()
{
	// The test is only whether -level was given, so the movie is skipped even when the level name
	// is refused later.
	if (!cmdline_level.found()) {
		gameplay_trace("movie_play", "zeplogo.bik");
		movie_play("zeplogo.bik");
	}

	// Stamped before the picture is loaded, so loading and drawing it already count towards the
	// minimum display time.
	startup_legal_start_ms = timer_get(1000);
	show_legal_screen();

	game_startup_timer();
	run_step("os_seed_random", [] { os_seed_random(-1); });
	queue_command_line_level();

	for (const StartupStep &s : startup_chain) {
		// Skipped steps are not traced either, so a dedicated server's trace lacks the sound list,
		// the loading label and the credits.
		if (s.when == NOT_DEDICATED && game_settings.dedicated)
			continue;
		run_step(s.name, s.run);
	}

	// A dedicated server starts its level directly: it has no popup or control set-up, no wait for
	// the legal screen and no menu.
	if (game_settings.dedicated) {
		run_step("multi_dedicated_start", multi_dedicated_start);
		run_step("game_start_new", game_start_new);
	} else {
		run_step("popup_init", popup_init);
		// The defaults must be set before game_first_state reads players.cfg into the same player.
		// In the other order they would overwrite any controls the file had supplied.
		gameplay_trace("control_set_defaults");
		if (player_local)
			control_set_defaults(&player_local->controls);
		wait_for_legal_screen();
		game_first_state();
		multi_connect_from_command_line();
	}

	console_print("-- Bramblecort Initialized --\n");
	run_step("parse_set_preload_buffer", [] { parse_set_preload_buffer(nullptr, 0, 0, nullptr); });
	// Has to follow the chain: it reads weapon_info, looks up a clutter class and searches the
	// items, all set up by chain steps.
	run_step("game_init_weapon_effects", game_init_weapon_effects);
	gameplay_trace("console_run_script", "gamestart.txt");
	console_run_script("gamestart.txt");
	run_step("kmesh_level_mark_unused", kmesh_level_mark_unused);
	gameplay_trace("plat_atexit", "game_exit_cleanup");
	plat_atexit(game_exit_cleanup);
}
