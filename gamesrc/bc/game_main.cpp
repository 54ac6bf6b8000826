#include "gamesrc/bc/game_main.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "g_solid/decal.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/delvex/delvex_debris.h"
#include "g_solid/light.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "g_solid/shadow.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gameplay/gameplay_startup.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/gamewide/gamedisc.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/folder.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/os.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/ui/ui_system.h"
#include "gamesrc/gamewide/gamesound.h"
#include "platform/plat_device.h"
#include "platform/plat_exit.h"
#include "platform/plat_signal.h"
#include "ksdk/os/kstring.h"

GameSettings game_settings;
GamePathTypes game_path_types = {-1, -1, -1, -1, -1, -1, -1};

CmdlineOption cmdline_dedicated("-dedicated", nullptr, true);
CmdlineOption cmdline_port("-port", nullptr, true);
CmdlineOption cmdline_level("-level", nullptr, true);
CmdlineOption cmdline_mod("-mod", nullptr, true);
CmdlineOption cmdline_timedemo("-timedemo", nullptr, true);
CmdlineOption cmdline_frameratetest("-frameratetest", nullptr, true);
CmdlineOption cmdline_startpos("-startpos", nullptr, true);
CmdlineOption cmdline_startdir("-startdir", nullptr, true);
// Fifteen start-up switches that no command line can give: each always answers
// "not present", so start-up always takes its default branch.
StubOption game_stub_options[15];

namespace {

constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 20;

bool signal_quit()
{
	return plat_signal_quit_requested();
}

const EngineServices default_services = {
	gr_reset_clip,
	frametime_update,
	game_multi_frame,
	delvex_do_frame,
	gamestate_process,
	game_write_screenshot,
	sr_quick_save_notice,
	console_do_frame,
	os_quit_requested,
	snd_resume_all,
	sr_do_pending,
	game_draw_loading_overlay,
	game_flip,
	os_init,
	timer_init,
	game_init_cd,
	file_system_init,
	render_room_cache_init,
	bm_init,
	key_init,
	snd_close,
	snd_init,
	gr_init,
	mouse_init,
	multi_log_open,
	psnet_init,
	font_load_default,
	font_set_default,
	multi_stop,
	game_end_level,
	obj_system_shutdown,
	menu_shutdown,
	multi_shutdown,
	multi_log_close,
	decal_shutdown,
	gsolid_free_level_textures,
	gr_close,
	level_load_and_start,
};

} // namespace

EngineServices engine_services = default_services;

const EngineServices &engine_services_default()
{
	return default_services;
}

void game_version_text(char *out)
{
	strcpy(out, game_settings.version_text);
}

int game_mod_name(char *dest)
{
	if (cmdline_mod.found() && cmdline_mod.arg() && cmdline_mod.arg()[0]) {
		if (dest)
			snprintf(dest, 260, "%s", cmdline_mod.arg());
		return 1;
	}
	if (dest)
		dest[0] = 0;
	return 0;
}

Vector3 game_read_start_vector(const char *text)
{
	TableParser tp;
	parse_open_text(tp, text);
	float c[3];
	for (float &component : c) {
		int sign = parse_read_int(tp);
		parse_optional_string(tp, ",");
		float magnitude = parse_read_float(tp);
		parse_optional_string(tp, ";");
		component = sign == 0 ? -magnitude : magnitude;
	}
	return {c[0], c[1], c[2]};
}

void game_parse_command_line()
{
	cmdline_parse(false);
	game_settings.dedicated = cmdline_dedicated.found();
	if (cmdline_port.found()) {
		// A port the socket layer would wrap or turn into "any port" is refused,
		// so a server never listens somewhere other than where it was told.
		const char *text = cmdline_port.arg() ? cmdline_port.arg() : "";
		char *end = nullptr;
		long port = strtol(text, &end, 10);
		if (!isdigit((unsigned char)text[0]) || *end || port < 1 || port > 65535) {
			char msg[400];
			snprintf(msg, sizeof msg, "-port needs a port number from 1 to 65535, not \"%.300s\"", text);
			console_fatal_error(__FILE__, __LINE__, msg);
		}
		game_settings.port_given = true;
		game_settings.port = (uint16_t)port;
	}
	if (cmdline_startpos.found() && cmdline_startpos.arg() && cmdline_startpos.arg()[0]) {
		game_settings.start_pos = game_read_start_vector(cmdline_startpos.arg());
		game_settings.start_pos_set = true;
	}
	if (cmdline_startdir.found() && cmdline_startdir.arg() && cmdline_startdir.arg()[0]) {
		game_settings.start_dir = game_read_start_vector(cmdline_startdir.arg());
		game_settings.start_dir_set = true;
	}
	if (cmdline_timedemo.found())
		timedemo_cmdline(cmdline_timedemo.arg());
	if (cmdline_frameratetest.found())
		frameratetest_cmdline(cmdline_frameratetest.arg());
}

void game_register_path_types()
{
	game_path_types.root = file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
	game_path_types.movies = file_register_path_type("data\\movies", "*.bik", 1);
	game_path_types.data = file_register_path_type("data", "*.cfg", 1);
	game_path_types.savegame = file_register_path_type("savegame", "*.svl", 0);
	game_path_types.user_maps_multi = file_register_path_type("user_maps\\multi", "*.kpp", 0);
	game_path_types.user_maps_single = file_register_path_type("user_maps\\single", "*.kpp", 0);
}

namespace {

// Mounts every pack of a path type's folder; sub_folder is that folder's text
// with a final backslash. In name order: of two packs holding one file the
// later one wins, and the folder's own order differs between machines.
void add_packs_of(int type, const char *sub_folder)
{
	FileListEntry head{};
	file_list(&head, type, "*.kpp", FILE_LIST_KEEP_EXTENSION | FILE_LIST_SORT_NAME, nullptr);
	for (FileListEntry *e = head.next; e != &head; e = e->next)
		packfile_add(e->name, sub_folder);
	file_list_free(&head);
}

} // namespace

void game_register_packs()
{
	// Packs from other players never replace the game's tables or scripts.
	packfile_set_hide_tables(true);
	add_packs_of(game_path_types.user_maps_single, "user_maps\\single\\");
	add_packs_of(game_path_types.user_maps_multi, "user_maps\\multi\\");
	packfile_set_hide_tables(false);

	// The start draws from these packs; without them it would show nothing and
	// say nothing.
	for (const char *pack : {"ui.kpp", "maps1.kpp"})
		if (!packfile_find(pack))
			console_printf("Pack file %s is missing from the game folder %s\n", pack, file_root());

	char mod[260];
	if (game_mod_name(mod)) {
		char folder[300];
		snprintf(folder, sizeof folder, "mods\\%s", mod);
		// A mod name that would lead out of the game folder is refused, and so
		// is a mod folder that is a link to a place outside it.
		bool inside = file_name_is_safe(folder) && !file_folder_leaves_root(folder);
		game_path_types.mod = inside ? file_register_path_type(folder, ".kpp", 0) : -1;
		if (game_path_types.mod < 0) {
			// Named as the player's system writes paths.
			std::string shown(folder);
			std::replace(shown.begin(), shown.end(), '\\', '/');
			console_printf("Cannot use the mod folder %s\n", shown.c_str());
			return;
		}
		char sub[304];
		snprintf(sub, sizeof sub, "%s\\", folder);
		add_packs_of(game_path_types.mod, sub);
	}
}

void game_pack_checksums()
{
	snprintf(game_settings.pack_checksum_names[0], 260, "tables.kpp");
	char mod[260];
	if (game_mod_name(mod))
		snprintf(game_settings.pack_checksum_names[1], 260, "%.250s.kpp", mod);
	else
		game_settings.pack_checksum_names[1][0] = 0;
	for (int i = 0; i < 2; i++) {
		const char *name = game_settings.pack_checksum_names[i];
		if (!name[0])
			continue;
		int size = file_size(nullptr, name, PATH_TYPE_SEARCH_ALL);
		if (size != -4)
			game_settings.pack_checksums[i].size = size;
		uint32_t crc = game_file_checksum(name);
		if (crc != 0)
			game_settings.pack_checksums[i].crc = crc;
	}
}

void game_read_sound_settings()
{
	char card[1024];
	reg_read_string_default(nullptr, "Soundcard", card, sizeof card, "");
	if (cstr_compare_nocase(card, "no sound") == 0) {
		engine_services.snd_close();
		game_settings.no_sound = true;
	} else {
		int eax = 0;
		reg_read_int(nullptr, "EAX", &eax, 0);
		game_settings.eax = eax != 0;
	}
}

namespace {

// A screen side the device can take; else the default, and the console names
// the setting and the file.
void read_screen_side(const char *name, int *out, int def)
{
	reg_read_int(nullptr, name, out, def);
	if (*out >= 1 && *out <= (int)GFX_MAX_BACK_BUFFER_SIDE)
		return;
	console_printf("Settings file %s: %s = %d is not a screen size from 1 to %u; %d is used\n", reg_file_path(),
		       name, *out, GFX_MAX_BACK_BUFFER_SIDE, def);
	*out = def;
}

} // namespace

void game_read_video_settings()
{
	reg_read_int(nullptr, "Resolution Bit Depth", &game_settings.bit_depth, 16);
	read_screen_side("Resolution Width", &game_settings.screen_width, 640);
	read_screen_side("Resolution Height", &game_settings.screen_height, 480);
	reg_read_int(nullptr, "Resolution Backbuffer Format", &game_settings.backbuffer_format, -1);
	reg_read_int(nullptr, "Selected Video Card", &game_settings.video_card, 0);
	// Development runs in a window of the game's size rather than over the
	// whole desktop.
	int windowed = 0;
	reg_read_int(nullptr, "Windowed", &windowed, 0);
	game_settings.window_mode = windowed ? GR_WINDOW_WINDOWED : GR_WINDOW_FULLSCREEN;
}

void game_init_platform()
{
	// Registered first so that the mesh library is freed after everything else.
	plat_atexit(kmesh_shutdown);
	engine_services.timer_init();
	engine_services.game_init_cd();
	engine_services.file_system_init(nullptr, true);
	game_register_path_types();
	game_register_packs();

	int cache_mb = 8;
	reg_read_int(nullptr, "Geometry Cache Size", &cache_mb, 8);
	if (cache_mb < 2)
		cache_mb = 2;
	if (cache_mb > 32)
		cache_mb = 32;
	game_settings.geometry_cache_bytes = cache_mb << 20;
	engine_services.render_room_cache_init(game_settings.geometry_cache_bytes);

	reg_write_int("Version", "Major", VERSION_MAJOR);
	reg_write_int("Version", "Minor", VERSION_MINOR);
	reg_write_int("Version", "Build", 0);

	engine_services.bm_init(game_settings.dedicated);
	game_pack_checksums();
	engine_services.key_init(0, true, false);

	if (!game_settings.dedicated) {
		game_read_sound_settings();
		if (!game_settings.no_sound)
			engine_services.snd_init(os_get_hwnd(), 22050, 16, 2, false, false, false, game_settings.eax);
		game_read_video_settings();
		engine_services.gr_init(game_settings.screen_width, game_settings.screen_height, game_settings.bit_depth,
					GR_API_DIRECT3D, game_settings.window_mode, os_get_hwnd(), game_settings.video_card,
					game_settings.backbuffer_format);
		engine_services.mouse_init(game_settings.screen_width, game_settings.screen_height);
	}

	engine_services.multi_log_open();

	if (!game_settings.port_given) {
		int force = 7755;
		reg_read_int(nullptr, "ForcePort", &force, 7755);
		if (force >= 1 && force <= 65535)
			game_settings.port = (uint16_t)force;
	}
	reg_read_string_default(nullptr, "ConnectionSpeed", game_settings.connection_speed,
				sizeof game_settings.connection_speed, "None");
	engine_services.psnet_init(game_settings.port, !game_settings.dedicated && !game_settings.port_given);
}

void game_init_engine()
{
	snprintf(game_settings.version_text, sizeof game_settings.version_text, "Version %d.%02d", VERSION_MAJOR,
		 VERSION_MINOR);
	game_init_platform();
	if (!game_settings.dedicated) {
		game_settings.large_font = engine_services.font_load_default("bcpc-large.kf", -1);
		engine_services.font_set_default("bcpc-medium.kf");
	}
	delvex_pending_list_init();
	gamestate_init();
}

void game_draw_loading_overlay()
{
	game_darken_screen(true, 1.0f);
	game_loading_label.draw();
}

bool game_do_frame()
{
	EngineServices &s = engine_services;
	s.gr_reset_clip();
	s.frametime_update();
	s.game_multi_frame();
	s.delvex_do_frame(frame_time);
	int ran = s.gamestate_process();
	s.game_write_screenshot();
	s.sr_quick_save_notice();
	s.console_do_frame(game_settings.dedicated);
	// A closed window ends a game as it ends a server: on a desktop that is how
	// a person quits, full screen included. A terminal signal (Ctrl+C, SIGTERM,
	// SIGHUP) ends either the same way. It wins over a change of state the
	// game asked for: a signal during start-up otherwise waited for the level
	// the command line named to load first.
	if (s.os_quit_requested() || signal_quit())
		gamestate_set(GS_QUIT, true);
	s.snd_resume_all();
	s.sr_do_pending();
	if (ran == GS_LOAD_LEVEL || ran == GS_STORE_AND_LOAD_LEVEL || ran == GS_MULTI_LEVEL_END)
		return ran == GS_QUIT;
	int next = gamestate_pending();
	if (next == GS_LOAD_LEVEL || next == GS_STORE_AND_LOAD_LEVEL)
		s.draw_loading_overlay();
	if (!game_settings.dedicated)
		s.game_flip();
	return ran == GS_QUIT;
}

namespace {
// What a quit saves: the player's settings. Also all that is saved when the
// display goes away and the program cannot end through the quit state.
void game_save_settings()
{
	if (player_local)
		players_cfg_write(player_local);
}
} // namespace

void game_shutdown()
{
	EngineServices &s = engine_services;
	s.multi_stop();
	s.game_end_level();
	s.obj_system_shutdown();
	s.menu_shutdown();
	s.multi_shutdown();
	s.multi_log_close();
	s.decal_shutdown();
	s.gsolid_free_level_textures();
	game_save_settings();
}

void game_exit()
{
	engine_services.gr_close();
	engine_services.snd_close();
}

namespace {
const char *clipboard_text()
{
	static char buf[1024];
	os_get_clipboard_text(buf, (int)sizeof buf - 1);
	return buf;
}

const ConsoleKeyInput console_keys = {
	key_inkey, key_pending, key_down_count, key_to_ascii, key_flush, clipboard_text,
};

// A localised string's text by its number (null until the table is read).
const char *localised_text(int id)
{
	return id >= 0 ? *xstr_get(nullptr, id) : nullptr;
}

const ControlGameHooks control_hooks = {multi_chat_is_active, weapon_cycle_name, localised_text};

// What the interface toolkit asks of the game.
void ui_hook_play_sound(int sound)
{
	snd_play(sound, 0, 0.0f, 1.0f);
}
void ui_hook_queue_level(const char *file)
{
	level_queue_load(file, "");
}
void ui_hook_leave_client_game()
{
	if (multi_is_client())
		multi_stop();
}
void ui_hook_request_level_load()
{
	gamestate_set(GS_LOAD_LEVEL, false);
}
// The level renderer draws the sky room without the level's fog and out to
// the view's far clip, so that a foggy level still has its sky.
void unfogged_pass_fog(int off)
{
	gameplay_fog_push(off != 0);
}
const UiGameHooks ui_hooks = {ui_hook_play_sound,	  ui_hook_queue_level, ui_hook_leave_client_game,
			      sr_clear_image,		  ui_hook_request_level_load, gamestate_pop,
			      game_input_pump};
} // namespace

void game_wire_engine_hooks()
{
	// Long loads keep taking datagrams so that the connection survives them.
	os_set_busy_network_hook(psnet_receive_all);
	console_set_text_source(localised_text);
	console_set_key_input(&console_keys);
	console_set_drawing(font_console_drawing());
	control_set_game_hooks(&control_hooks);
	ui_set_game_hooks(&ui_hooks);
	// Textured bolts are drawn as quads whose edges the bolt code places.
	gr_set_bolt_corners_hook(bolt_beam_corners);
	gr_3d_set_fog_push(unfogged_pass_fog);
	// The level renderer asks the game for the things of each room it draws.
	render_room_collectors[RENDER_COLLECT_BOLTS] = bolt_render_room;
	render_room_collectors[RENDER_COLLECT_OBJECTS] = obj_render_room;
	render_room_collectors[RENDER_COLLECT_EFFECT_MESHES] = kclip_render_room;
	render_room_collectors[RENDER_COLLECT_SMEARS] = gib_render_room_smears;
	render_room_collectors[RENDER_COLLECT_PARTICLES] = particle_render_room;
	render_room_collectors[RENDER_COLLECT_EMITTERS] = emitter_render_room;
	render_room_drawers[RENDER_DRAW_DEBRIS] = delvex_debris_render_room;
	render_room_drawers[RENDER_DRAW_GLASS_SHARDS] = glass_render_room_shards;
	shadow_room_casters = obj_shadow_room_casters;
	shadow_room_movers = obj_shadow_room_movers;
}

int game_main()
{
	// First of all: a Ctrl+C or SIGTERM that comes while the program is still
	// starting becomes a quit request that the first frame honours, never an
	// end without the exit handlers.
	plat_signal_init();
	os_set_display_lost_handler(game_save_settings);
	game_wire_engine_hooks();
	game_parse_command_line();
	reg_set_root("Kestrine", "Bramblecort");
	if (game_settings.dedicated) {
		char title[64];
		snprintf(title, sizeof title, "%s Dedicated Server", "Bramblecort");
		engine_services.os_init("Kestrine", title, true, true);
	} else {
		engine_services.os_init("Kestrine", "Bramblecort", true, false);
	}
	game_init_engine();
	xstr_init(0);
	gamestate_set(GS_STARTUP, false);
	if (timing_mode == 2)
		timedemo_cmdline(nullptr);
	else if (timing_mode == 3)
		frameratetest_cmdline(nullptr);
	while (!game_do_frame()) {
	}
	game_shutdown();
	game_exit();
	return 0;
}
