#pragma once
// The program: command line, engine start-up, the frame loop and shutdown.
#include <cstdint>

#include "ksdk/math/vector.h"

struct OsWindow;
class CmdlineOption;
class StubOption;

// The program's own command-line options (each takes an argument).
extern CmdlineOption cmdline_dedicated;
extern CmdlineOption cmdline_port;
extern CmdlineOption cmdline_level;
extern CmdlineOption cmdline_mod;
extern CmdlineOption cmdline_timedemo;
extern CmdlineOption cmdline_frameratetest;
extern CmdlineOption cmdline_startpos;
extern CmdlineOption cmdline_startdir;
extern StubOption game_stub_options[15];

struct PackChecksum {
	int size;
	uint32_t crc;
};

// Start-up settings, written at start-up and read across the game.
struct GameSettings {
	bool dedicated = false;
	bool port_given = false;
	uint16_t port = 7755;
	int screen_width = 640;
	int screen_height = 480;
	int bit_depth = 16;
	int backbuffer_format = -1;
	int video_card = 0;
	// The graphics window mode: full screen, or windowed when the settings
	// value "Windowed" is non-zero (for development).
	int window_mode = 201;
	bool no_sound = false;
	bool eax = false;
	Vector3 start_pos = {0, 0, 0};
	bool start_pos_set = false;
	Vector3 start_dir = {0, 0, 0};
	bool start_dir_set = false;
	int geometry_cache_bytes = 0;
	char version_text[32] = "";
	PackChecksum pack_checksums[2] = {{0, 0}, {0, 0}};
	char pack_checksum_names[2][260] = {"", ""};
	int large_font = -1; // the large interface font (HUD, end-game text); the medium one is the default font
	// The connection speed the machine's owner chose ("None" when never
	// chosen), read with the network's start. Nothing in the game acts on it:
	// the update rate ("UpdateRate") is what sizes the traffic.
	char connection_speed[64] = "None";
};
extern GameSettings game_settings;

// Path types returned by game_register_path_types, in registration order.
struct GamePathTypes {
	int root, movies, data, savegame, user_maps_multi, user_maps_single, mod;
};
extern GamePathTypes game_path_types;

int game_main();
// Installs the hooks through which the engine asks the game (busy-tick network,
// localised texts, the console's keys): every such link is made here.
void game_wire_engine_hooks();
void game_parse_command_line();
// Reads a -startpos / -startdir argument: three groups of a sign flag (0 makes
// the component negative), an optional ",", a magnitude and an optional ";",
// as in 1,10.5;0,2;1,300. A malformed one stops the program with the parse error.
Vector3 game_read_start_vector(const char *text);
void game_init_engine();
void game_init_platform();
void game_register_path_types();
void game_register_packs();
void game_read_video_settings();
void game_read_sound_settings();
void game_pack_checksums();
int game_mod_name(char *dest);
void game_version_text(char *out);
// One pass of the main loop; true when the state whose frame ran is the quit state.
bool game_do_frame();
void game_shutdown();
void game_exit();
// Draws the darkened screen with the loading label (the frame before a level load).
void game_draw_loading_overlay();

// The services the start-up, the frame and the shutdown call, wired here in one
// place. Tests swap entries for recording fakes.
struct EngineServices {
	// frame
	void (*gr_reset_clip)();
	void (*frametime_update)();
	void (*game_multi_frame)();
	void (*delvex_do_frame)(float seconds);
	int (*gamestate_process)();
	void (*game_write_screenshot)();
	void (*sr_quick_save_notice)();
	void (*console_do_frame)(bool dedicated);
	bool (*os_quit_requested)();
	void (*snd_resume_all)();
	void (*sr_do_pending)();
	void (*draw_loading_overlay)();
	void (*game_flip)();
	// start-up
	void (*os_init)(const char *app, const char *title, bool hooks, bool dedicated_window);
	void (*timer_init)();
	int (*game_init_cd)();
	int (*file_system_init)(const char *root, bool default_packs);
	void (*render_room_cache_init)(int bytes);
	void (*bm_init)(bool dedicated);
	void (*key_init)(int layout, bool numlock, bool fold);
	void (*snd_close)();
	int (*snd_init)(OsWindow *, int rate, int bits, int channels, bool, bool, bool, bool eax);
	void (*gr_init)(int w, int h, int bpp, int api, int mode, OsWindow *, int card, int bbformat);
	void (*mouse_init)(int w, int h);
	void (*multi_log_open)();
	void (*psnet_init)(uint16_t port, bool free_port_if_taken);
	int (*font_load_default)(const char *name, int line_spacing);
	bool (*font_set_default)(const char *name);
	// shutdown
	void (*multi_stop)();
	void (*game_end_level)();
	void (*obj_system_shutdown)();
	void (*menu_shutdown)();
	void (*multi_shutdown)();
	void (*multi_log_close)();
	void (*decal_shutdown)();
	void (*gsolid_free_level_textures)();
	void (*gr_close)();
	// level life cycle
	int (*level_load_and_start)(const char *level, const char *save, char *error_out, int error_size);
};
extern EngineServices engine_services;
// The real services (what engine_services holds at start).
const EngineServices &engine_services_default();
