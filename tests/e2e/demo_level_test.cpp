// The program started on the demo data into the demo level, as a person starts
// it with -level: the level loads through the real loader and its services,
// and the rooms are drawn lit from the player start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/level.h"
#include "g_solid/gsolid.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

std::string game_folder;
int frames_in_game = 0;
constexpr int SHOT_FRAME = 5;

int root_in_game_folder(const char *, bool packs)
{
	return file_system_init(game_folder.c_str(), packs);
}

// After a few frames in the level: a screenshot of the frame just drawn, a
// note of what was loaded, and the quit state.
int shoot_in_game_then_quit()
{
	int ran = gamestate_process();
	if (ran != GS_IN_GAME || ++frames_in_game != SHOT_FRAME)
		return ran;
	gr_screenshot("level_shot", false, 0);
	if (FILE *f = fopen((game_folder + "/level.txt").c_str(), "w")) {
		const GSolid *s = level_globals.solid;
		int liquid = 0;
		for (GFace *face = s ? s->faces.head : nullptr; face; face = face->solid_next)
			liquid += (face->attributes.flags & FACE_LIQUID) ? 1 : 0;
		fprintf(f, "%s %d %d %d %d\n", level_current_name(), s ? s->rooms.count : -1, s ? s->faces.count : -1, liquid,
			ambient_sound_count());
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
	return ran;
}

// The program on the game folder with these arguments; quit_after_shot
// installs the screenshot-and-quit step.
[[noreturn]] void run_in_child(std::vector<const char *> argv, bool quit_after_shot)
{
	setenv("XDG_CONFIG_HOME", game_folder.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", game_folder.c_str(), 1);
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	engine_services.file_system_init = root_in_game_folder;
	if (quit_after_shot)
		engine_services.gamestate_process = shoot_in_game_then_quit;
	argv.insert(argv.begin(), "bramblecort");
	cmdline_set_process_args((int)argv.size(), (char **)argv.data());
	int code;
	try {
		code = game_main();
		plat_run_exit_handlers();
	} catch (const TestExit &e) {
		code = 100 + e.code;
	}
	_exit(code);
}

bool copy_file(const std::string &from, const std::string &to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary);
	out << in.rdbuf();
	return in.good() && out.good();
}

int wait_exit(pid_t pid, int ms)
{
	uint32_t end = plat_time_ms() + (uint32_t)ms;
	while ((int32_t)(end - plat_time_ms()) > 0) {
		int status = 0;
		if (waitpid(pid, &status, WNOHANG) == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		plat_sleep_ms(10);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	return -1;
}

struct Shot {
	int w = 0, h = 0, bpp = 0;
	std::vector<uint8_t> px;
	// r, g, b of a pixel (the file is bottom-up or top-down as its header
	// says; the decoder gives top row first).
	void at(int x, int y, int *r, int *g, int *b) const
	{
		const uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(bpp)];
		*r = p[2], *g = p[1], *b = p[0];
	}
	// The mean colour of a rectangle.
	void mean(int x0, int y0, int x1, int y1, float out[3]) const
	{
		double sum[3] = {0, 0, 0};
		for (int y = y0; y < y1; y++)
			for (int x = x0; x < x1; x++) {
				int c[3];
				at(x, y, &c[0], &c[1], &c[2]);
				for (int k = 0; k < 3; k++)
					sum[k] += c[k];
			}
		for (int k = 0; k < 3; k++)
			out[k] = float(sum[k] / double((x1 - x0) * (y1 - y0)));
	}
};

bool read_shot(const std::string &bytes, Shot *shot)
{
	TgaHeader header;
	if (!tga_parse_header((const uint8_t *)bytes.data(), bytes.size(), &header))
		return false;
	shot->w = header.width;
	shot->h = header.height;
	shot->px.resize(size_t(header.width) * header.height * 4);
	const char *error = nullptr;
	if (tga_decode((const uint8_t *)bytes.data(), bytes.size(), shot->px.data(), shot->px.size(), nullptr, &header,
		       &error) != 0)
		return false;
	shot->bpp = tga_buffer_bytes_per_pixel(header);
	return true;
}

// A game folder with the demo data set.
void copy_demo_data(const TempDir &folder)
{
	for (const char *pack : {"tables.kpp", "ui.kpp", "maps1.kpp", demo_level::LEVEL_PACK, demo_level::TEXTURE_PACK})
		ASSERT_TRUE(copy_file(std::string(BC_BINARY_DIR) + "/" + pack, folder.file(pack))) << pack;
}

TEST(DemoLevel, StartsOnTheLevelAndDrawsItsRoomsLit)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_NO_FATAL_FAILURE(copy_demo_data(folder));

	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		run_in_child({"-level", "demo01"}, true);
	ASSERT_EQ(wait_exit(pid, 60000), 0) << "the game ended by the quit state";

	// The level that was loaded: every room of the plan, the glass pane and
	// the sky room.
	std::string level = folder.read("level.txt");
	char name[64] = "";
	int rooms = 0, faces = 0, liquid = 0, sounds = 0;
	ASSERT_EQ(sscanf(level.c_str(), "%63s %d %d %d %d", name, &rooms, &faces, &liquid, &sounds), 5) << level;
	// Its looping sounds play (on the null sound device here).
	EXPECT_EQ(sounds, int(std::size(demo_level::ambient_sounds)));
	// The pool's surface, seen from above and from below.
	EXPECT_EQ(liquid, 2);
	EXPECT_STREQ(name, demo_level::LEVEL_FILE);
	EXPECT_EQ(rooms, demo_level::ROOM_COUNT + 2);
	EXPECT_GT(faces, 500);

	Shot shot;
	ASSERT_TRUE(read_shot(folder.read("level_shot.tga"), &shot)) << "no screenshot";
	ASSERT_EQ(shot.w, 640);
	ASSERT_EQ(shot.h, 480);
	// Kept beside the test binary to be looked at.
	std::vector<uint8_t> rgb;
	for (int y = 0; y < shot.h; y++)
		for (int x = 0; x < shot.w; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			rgb.push_back(uint8_t(r)), rgb.push_back(uint8_t(g)), rgb.push_back(uint8_t(b));
		}
	png_write_rgb(std::string(BC_BINARY_DIR) + "/tests/demo_level_start.png", shot.w, shot.h, rgb.data());

	// From the start, the view runs down the corridor into the hall. Under the
	// level's ambient light alone the stone wall would be about 45 bright; its
	// lamp lights it warm, the corridor's lamp its metal walls blue, and the
	// hall shows at the far end of the corridor through two portals. (The top
	// band would be red if the player were taken for a dead one.)
	float wall[3], corridor[3], far[3], top[3];
	shot.mean(120, 130, 250, 300, wall);
	shot.mean(280, 180, 300, 300, corridor);
	shot.mean(305, 210, 335, 250, far);
	shot.mean(100, 5, 540, 50, top);
	EXPECT_GT(wall[0], 85.0f);
	EXPECT_GT(wall[0], wall[2] + 25.0f) << "the start room's lamp is warm";
	EXPECT_GT(corridor[2], corridor[0] + 10.0f) << "the corridor's lamp is blue";
	EXPECT_GT(far[0] + far[1] + far[2], 120.0f) << "the hall is drawn beyond the corridor";
	EXPECT_LT(top[0], top[1] + 40.0f) << "no death overlay";
}

// The timing run turns the view once on the spot at the player start (one
// degree a frame) and appends its result to "timedemo.txt"; the program then
// ends with exit code 1.
TEST(DemoLevel, TimedemoTurnsOnceAndWritesItsResult)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_NO_FATAL_FAILURE(copy_demo_data(folder));

	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		run_in_child({"-timedemo", "demo01"}, false);
	ASSERT_EQ(wait_exit(pid, 60000), 101);

	const std::string log = folder.read("timedemo.txt");
	const size_t at = log.find("Level: demo01   Average frames per second: ");
	ASSERT_NE(at, std::string::npos) << log;
	float average = 0, low = 0, high = 0;
	ASSERT_EQ(sscanf(log.c_str() + at, "Level: demo01   Average frames per second: %f   min: %f   max: %f", &average,
			 &low, &high),
		  3)
		<< log;
	// 360 frames were measured: a run that measured none has an average of 0.
	EXPECT_GT(average, 0.0f);
	EXPECT_LE(low, average);
	EXPECT_GE(high, average);
}

} // namespace
