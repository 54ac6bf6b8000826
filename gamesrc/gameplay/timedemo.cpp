#include "gamesrc/gameplay/timedemo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"

int timing_mode = TIMING_NONE;

namespace {

constexpr const char *USAGE = "Usage: timedemo <name>\n";
constexpr const char *LOG_FILE = "timedemo.txt";
// The rate of a frame held at the frame-time ceiling (0.25 s): such a frame
// says nothing about the level, so it never counts as the slowest.
constexpr float CEILING_RATE = 4.0f;
constexpr float NEW_POINT_MIN = 10000.0f;

// Where the command line is in a run: 1 before the level name is stored, 2
// stored, 3 the run was started.
int cmdline_stage = 1;
char stored_level[TIMEDEMO_LEVEL_NAME_MAX + 1] = "";

struct Run {
	bool framerate_test = false;
	int angle_per_frame = 1; // degrees
	// The turn under way.
	int turn_angle = 0; // degrees
	float turn_total = 0.0f;
	float turn_min = 0.0f;
	float turn_max = 0.0f;
	// The whole run.
	float overall_min = 0.0f;
	float overall_max = 0.0f;
	float average_total = 0.0f;
	int points_measured = 0;
	// By the clock: frames, the seconds they took and how many the frame-time
	// floor held. The first frame of each turn is left out, as its time is
	// that of the frame before it (the load, or the move to the point).
	int clock_frames = 0;
	double clock_seconds = 0.0;
	int held_frames = 0;
	// 0 is the start position; point k is the (k-1)th of the level's list.
	int nav_index = 0;
	int nav_count = 0;
};
Run run;

// A line to the console and to standard output.
void say(const char *text)
{
	console_print(text);
	fputs(text, stdout);
	size_t n = strlen(text);
	if (n == 0 || text[n - 1] != '\n')
		fputc('\n', stdout);
	fflush(stdout);
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

void end_program(int code)
{
	fflush(stdout);
	plat_exit(code);
}

// The names that a run can use: a bare level name that fits the stored name
// and that the game's rule for names from outside accepts.
bool usable_level_name(const char *name, char *file, int file_size)
{
	if (!name || !name[0] || strlen(name) > (size_t)TIMEDEMO_LEVEL_NAME_MAX)
		return false;
	return game_level_name_from_outside(name, file, file_size);
}

void cmdline_step(const char *name, int given_mode, bool framerate)
{
	switch (cmdline_stage) {
	case 1: {
		char file[TIMEDEMO_LEVEL_NAME_MAX + 8];
		if (!usable_level_name(name, file, (int)sizeof file)) {
			if (name && name[0])
				fputs("The level name cannot be used for a timing run.\n", stdout);
			fputs(USAGE, stdout);
			end_program(0);
			return;
		}
		timing_mode = given_mode;
		snprintf(stored_level, sizeof stored_level, "%s", name);
		cmdline_stage = 2;
		return;
	}
	case 2: {
		// A second timing option of the same command line: the first one runs.
		if (name)
			return;
		char file[TIMEDEMO_LEVEL_NAME_MAX + 8];
		if (!usable_level_name(stored_level, file, (int)sizeof file))
			return;
		timedemo_start(file);
		timing_mode = TIMING_RUNNING;
		if (framerate) {
			run.angle_per_frame = 2;
			run.framerate_test = true;
		} else {
			run.framerate_test = false;
		}
		cmdline_stage = 3;
		return;
	}
	default: end_program(0); return;
	}
}

// The run's first frame, drawn at the load and neither shown nor timed. A
// level's first drawing has the graphics driver build its programs for all
// that the view shows (a third of a second and more under a software
// rasterizer), a cost of the load rather than of the frames the run times;
// the wait for the drawing to finish keeps it out of the first of them too.
void first_frame_unshown()
{
	timedemo_frame();
	uint8_t pixel[4];
	gr_read_back_buffer(0, 0, 1, 1, pixel);
}

void load_frame()
{
	game_load_level_state();
	if (!level_is_loaded()) {
		key_flush();
		mouse_flush();
		console_print("\nERROR: specified level does not exist");
		// The run is over: later states run their own frames again.
		timing_mode = TIMING_NONE;
		gamestate_set(GS_MAIN_MENU, false);
		// A run from the command line ends the program, so that a script
		// that started it learns the level was wrong instead of waiting.
		if (cmdline_stage == 3) {
			fprintf(stderr, "Timing run: level %s could not be loaded\n", stored_level);
			fflush(stderr);
			end_program(1);
		}
		return;
	}
	trigger_suspend_all();
	ai_pause_all();
	if (run.framerate_test)
		run.nav_count = level_nav_points().count;
	first_frame_unshown();
}

// The first point after the current one where a player fits; null when none.
NavNode *next_nav_point()
{
	PtrArray &points = level_nav_points();
	int count = run.nav_count < points.count ? run.nav_count : points.count;
	for (int i = run.nav_index; i < count; i++) {
		auto *p = static_cast<NavNode *>(points.data[i]);
		if (p && p->height >= TIMEDEMO_NAV_MIN_HEIGHT && p->radius >= TIMEDEMO_NAV_MIN_RADIUS) {
			run.nav_index = i + 1;
			return p;
		}
	}
	return nullptr;
}

void measure(float fps)
{
	if (fps != CEILING_RATE && (fps < run.turn_min || run.turn_min == 0.0f)) {
		run.turn_min = fps;
		if (fps < run.overall_min || run.overall_min == 0.0f)
			run.overall_min = fps;
	}
	if (fps > run.turn_max || run.turn_max == 0.0f) {
		run.turn_max = fps;
		if (fps > run.overall_max || run.overall_max == 0.0f)
			run.overall_max = fps;
	}
	run.turn_total += fps;
}

void point_done(Entity *entity)
{
	if (run.nav_index == 0)
		say("\n[Framerate Test]\n");
	float average = run.turn_total / (float)(360 / run.angle_per_frame);
	run.average_total += average;
	char line[256];
	snprintf(line, sizeof line, "Nav point: %d   Average frames per second: %.2f   min: %.2f   max: %.2f",
		 run.nav_index, average, run.turn_min, run.turn_max);
	say(line);
	timedemo_log(line);
	run.points_measured++;
	run.turn_angle = 0;
	run.turn_total = 0.0f;
	run.turn_max = 0.0f;
	run.turn_min = NEW_POINT_MIN;
	if (NavNode *next = next_nav_point()) {
		if (entity)
			obj_set_position(entity, &next->pos);
		return;
	}
	run.turn_min = run.overall_min;
	run.turn_max = run.overall_max;
	gamestate_set(GS_TIMING_RESULTS, false);
}

// Turns the entity's body and eye about the vertical by the angle, as a
// mouse-look turn does. The run's physics step of the frame comes after the
// world step has moved the entity, so it turns nothing by itself (an entity
// moves once a frame), and a body without mouse look turns only by its yaw
// speed: without this the view stood still for the whole run.
void turn_body(Entity *e, float angle)
{
	e->wanted_angles.y = std::remainder(e->wanted_angles.y + angle, 2.0f * std::numbers::pi_v<float>);
	physics_matrix_from_angles(&e->physics.orient, e->wanted_angles);
	e->physics.next_orient = e->physics.orient;
	e->orient = e->physics.orient;
	Vector3 eye;
	physics_add_angles(&eye, e->wanted_angles, e->eye_angles, false);
	physics_matrix_from_angles(&e->eye_orient, eye);
}

void turn_frame()
{
	timedemo_frame();
	Entity *entity = local_entity();
	const float turn = (float)run.angle_per_frame * std::numbers::pi_v<float> / 180.0f;
	if (!entity) {
		gamestate_set(GS_TIMING_RESULTS, false);
		return;
	}
	const float heading = entity->wanted_angles.y;
	entity->ai.pending_turn_y = turn;
	physics_step_entity(entity);
	if (entity->wanted_angles.y == heading)
		turn_body(entity, turn);

	measure(1.0f / frame_time);
	if (run.turn_angle > 0) {
		run.clock_frames++;
		run.clock_seconds += frame_time_measured;
		run.held_frames += frame_time_held ? 1 : 0;
	}
	run.turn_angle += run.angle_per_frame;
	if (run.turn_angle < 360)
		return;
	if (run.framerate_test)
		point_done(entity);
	else
		gamestate_set(GS_TIMING_RESULTS, false);
}

// The run by the clock: frames over the seconds they took, beside the mean of
// the per-frame rates above, and the frames the floor held (their rate is
// the floor's, whatever the frame cost).
void clock_line(char *out, size_t size)
{
	double rate = run.clock_seconds > 0.0 ? run.clock_frames / run.clock_seconds : 0.0;
	int percent = run.clock_frames > 0 ? (int)std::lround(100.0 * run.held_frames / run.clock_frames) : 0;
	snprintf(out, size,
		 "Frames: %d in %.2f s   Frames per second (frames / seconds): %.2f   Frames held at the %.0f fps floor: "
		 "%d (%d%%)\n\n",
		 run.clock_frames, run.clock_seconds, rate, 1.0 / frame_time_min, run.held_frames, percent);
}

void results_frame()
{
	float average;
	if (run.framerate_test) {
		say("\n[Overall results]\n");
		// A run that measured no point has no average (not a division by 0).
		average = run.points_measured > 0 ? run.average_total / (float)run.points_measured : 0.0f;
	} else {
		say("\n[Timedemo]\n");
		average = run.turn_total / (float)(360 / run.angle_per_frame);
	}
	char line[512];
	int used = snprintf(line, sizeof line, "Level: %s   Average frames per second: %.2f   min: %.2f   max: %.2f\n",
			    stored_level, average, run.overall_min, run.overall_max);
	clock_line(line + used, sizeof line - (size_t)used);
	say(line);
	timedemo_log(line);

	timing_mode = TIMING_NONE;
	ai_unpause();
	trigger_resume_all();
	game_end_level();
	key_flush();
	mouse_flush();
	gamestate_set(GS_MAIN_MENU, false);
	if (cmdline_stage == 3) {
		if (run.framerate_test)
			frameratetest_cmdline(nullptr);
		else
			timedemo_cmdline(nullptr);
	}
}

} // namespace

void timedemo_cmdline(const char *level_name)
{
	cmdline_step(level_name, TIMING_TIMEDEMO_GIVEN, false);
}

void frameratetest_cmdline(const char *level_name)
{
	cmdline_step(level_name, TIMING_FRAMERATE_GIVEN, true);
}

void timedemo_start(const char *level_filename)
{
	level_queue_load(level_filename, "");
	if (multi_is_active())
		multi_stop();
	sr_clear_image();
	timing_mode = TIMING_RUNNING;
	run = Run{};
	gamestate_set(GS_LOAD_LEVEL, false);
}

void timedemo_do_frame(int state)
{
	switch (state) {
	case GS_LOAD_LEVEL: load_frame(); break;
	case GS_IN_GAME: turn_frame(); break;
	case GS_TIMING_RESULTS: results_frame(); break;
	default: gamestate_do_frame(state, false); break;
	}
}

void timedemo_frame()
{
	gameplay_trace("game_simulate");
	game_simulate();
	gameplay_trace("gameplay_prerender");
	gameplay_prerender();
	gameplay_trace("game_render");
	game_render(player_local, 0);
}

void timedemo_log(const char *text)
{
	FileHandle file;
	if (file_open(&file, LOG_FILE, FILE_MODE_APPEND, PATH_TYPE_SEARCH_ALL) != FILE_OK) {
		console_printf("Cannot write %s\n", LOG_FILE);
		return;
	}
	char line[512];
	if (run.framerate_test && run.points_measured > 0) {
		snprintf(line, sizeof line, "%s", text);
	} else {
		char stamp[25];
		plat_local_time_text(stamp);
		snprintf(line, sizeof line, "%s\n%s", stamp, text);
	}
	file_write_text(&file, line, -1);
	if (file_close(&file) != FILE_OK)
		console_printf("Cannot write %s\n", LOG_FILE);
}

void timedemo_reset()
{
	timing_mode = TIMING_NONE;
	cmdline_stage = 1;
	stored_level[0] = 0;
	run = Run{};
}
