// The back room's security screen on the demo level: standing in front of it,
// the player sees the hall as the hall's camera sees it; the use key on the
// screen's switch turns the screen to static. Both frames are kept as PNG
// files (test_output_path: security_screen_view.png,
// security_screen_static.png) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"
#include "tools/demo_monitor.h"

namespace {

namespace dl = demo_level;
using e2e::game_folder;
using e2e::read_shot;
using e2e::Shot;

constexpr int VIEW_SHOT_FRAME = 10, USE_FRAME = 12, STATIC_SHOT_FRAME = 30;
int screen_frames = 0;
FILE *screen_trace = nullptr;

// The monitor's texture as 24-bit BGR rows, top row first, into the file.
void save_target(const Monitor *m, const char *name)
{
	GrLock lock{};
	if (!m || m->render_target < 0 || !gr_lock(m->render_target, 0, &lock, 0))
		return;
	std::string out;
	for (int y = 0; y < lock.h; y++) {
		const auto *row = static_cast<const uint8_t *>(lock.data) + (size_t)y * (size_t)lock.pitch;
		for (int x = 0; x < lock.w; x++) {
			uint8_t r, g, b;
			if (lock.format == BM_FORMAT_8888) {
				b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
			} else {
				const uint16_t v = uint16_t(row[x * 2] | row[x * 2 + 1] << 8);
				r = uint8_t((v >> 11) * 255 / 31), g = uint8_t(((v >> 5) & 63) * 255 / 63), b = uint8_t((v & 31) * 255 / 31);
			}
			out += {char(b), char(g), char(r)};
		}
	}
	const int w = lock.w, h = lock.h;
	gr_unlock(&lock);
	if (FILE *f = fopen((game_folder + "/" + name).c_str(), "wb")) {
		fprintf(f, "%d %d\n", w, h);
		fwrite(out.data(), 1, out.size(), f);
		fclose(f);
	}
}

// What the screen's monitor holds: its state, whether its camera is the
// hall's camera entity, and where that camera is.
void note_monitor(int frame)
{
	const Object *screen = obj_find_by_uid(dl::SCREEN_UID);
	const Object *camera = obj_find_by_uid(dl::CAMERA_UID);
	const Monitor *m = screen ? monitor_find(screen->handle) : nullptr;
	if (!screen_trace)
		return;
	save_target(m, frame == VIEW_SHOT_FRAME ? "target_view.bgr" : "target_static.bgr");
	fprintf(screen_trace, "%d %d %d %f %f %f\n", frame, m ? m->state : -1,
		m && camera && m->camera == camera->handle && entity_from_handle(m->camera) ? 1 : 0,
		camera ? camera->pos.x : 0.0f, camera ? camera->pos.y : 0.0f, camera ? camera->pos.z : 0.0f);
}

int watch_the_screen()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&screen_frames);
	Entity *e = e2e::local_body();
	if (e && frame <= VIEW_SHOT_FRAME) {
		const Vector3 at = {dl::SCREEN_WATCH_POS[0], dl::SCREEN_WATCH_POS[1], dl::SCREEN_WATCH_POS[2]};
		obj_set_position(e, &at);
		e->wanted_angles = {0.0f, std::atan2(dl::SCREEN_WATCH_FORWARD[0], dl::SCREEN_WATCH_FORWARD[2]), 0.0f};
		e->eye_angles = {0.0f, 0.0f, 0.0f};
	}
	if (frame == VIEW_SHOT_FRAME) {
		gr_screenshot("screen_view", false, 0);
		note_monitor(frame);
	}
	if (frame == USE_FRAME || frame == USE_FRAME + 2)
		push_key(SDL_SCANCODE_RETURN, frame == USE_FRAME);
	if (frame == STATIC_SHOT_FRAME) {
		gr_screenshot("screen_static", false, 0);
		note_monitor(frame);
		e2e::close_trace_and_quit(&screen_trace);
	}
	return ran;
}

// How far apart neighbouring pixels of the rectangle are, on average (noise
// of black and white pixels is about 127; a picture far less).
float neighbour_contrast(const Shot &s, int x0, int y0, int x1, int y1)
{
	double sum = 0;
	int n = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x + 1 < x1; x++) {
			int a[3], b[3];
			s.at(x, y, &a[0], &a[1], &a[2]);
			s.at(x + 1, y, &b[0], &b[1], &b[2]);
			sum += (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])) / 3.0;
			n++;
		}
	return n ? float(sum / n) : 0.0f;
}

bool read_target(const std::string &bytes, Shot *shot)
{
	int w = 0, h = 0, used = 0;
	if (sscanf(bytes.c_str(), "%d %d\n%n", &w, &h, &used) != 2 || w <= 0 || h <= 0 ||
	    bytes.size() != size_t(used) + size_t(w) * size_t(h) * 3)
		return false;
	shot->w = w, shot->h = h, shot->bpp = 3;
	shot->px.assign(bytes.begin() + used, bytes.end());
	return true;
}

TEST(SecurityScreen, ShowsTheHallCameraThenStaticAfterItsSwitch)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, watch_the_screen, {"-level", "demo01"}, 120000,
				     [] { screen_trace = e2e::open_trace("screen.txt"); }));

	std::ifstream in(folder.file("screen.txt"));
	int frame = 0, state = -1, hall_camera = 0;
	float x = 0, y = 0, z = 0;
	std::string line;
	ASSERT_TRUE(std::getline(in, line));
	ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %f %f %f", &frame, &state, &hall_camera, &x, &y, &z), 6) << line;
	EXPECT_EQ(state, MONITOR_VIEW);
	EXPECT_EQ(hall_camera, 1) << "the level start handed the screen the hall's camera";
	EXPECT_NEAR(x, dl::CAMERA_POS[0], 0.01f);
	EXPECT_NEAR(y, dl::CAMERA_POS[1], 0.01f) << "the camera stays where it is placed";
	EXPECT_NEAR(z, dl::CAMERA_POS[2], 0.01f);
	ASSERT_TRUE(std::getline(in, line));
	ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %f %f %f", &frame, &state, &hall_camera, &x, &y, &z), 6) << line;
	EXPECT_EQ(state, MONITOR_STATIC) << "the switch turned the screen to static";

	Shot shot, shot_static;
	ASSERT_TRUE(read_shot(folder, "screen_view.tga", &shot, "security_screen_player.png"));
	ASSERT_TRUE(read_shot(folder, "screen_static.tga", &shot_static, "security_screen_player_static.png"));
	// In the player's view the screen hangs in the middle, showing the hall:
	// not a flat panel.
	const float in_view = neighbour_contrast(shot, shot.w / 2 - 50, shot.h / 2 - 30, shot.w / 2 + 50, shot.h / 2 + 30);
	EXPECT_GT(in_view, 2.0f) << "the screen's panel shows the picture";
	Shot view, noise;
	ASSERT_TRUE(read_target(folder.read("target_view.bgr"), &view));
	ASSERT_TRUE(read_target(folder.read("target_static.bgr"), &noise));
	EXPECT_EQ(view.w, demo_monitor::SCREEN_W);
	EXPECT_EQ(view.h, demo_monitor::SCREEN_H);
	view.keep("security_screen_view.png");
	noise.keep("security_screen_static.png");
	float lit[3];
	view.mean(0, 0, view.w, view.h, lit);
	const float picture = neighbour_contrast(view, 0, 0, view.w, view.h);
	const float static_noise = neighbour_contrast(noise, 0, 0, noise.w, noise.h);
	EXPECT_GT(lit[0] + lit[1] + lit[2], 60.0f) << "the hall is drawn on the screen, not a black screen";
	EXPECT_LT(picture, 30.0f) << "a picture, not noise";
	EXPECT_GT(static_noise, 100.0f) << "black and white noise";
	printf("screen: mean %.0f %.0f %.0f, contrast %.1f as a picture, %.1f as static, %.1f in the player's view\n",
	       lit[0], lit[1], lit[2], picture, static_noise, in_view);
}

// ---- looking through the screen ----

constexpr int LOOK_BEFORE_SHOT = 10, LOOK_USE_AT = 12, LOOK_THROUGH_SHOT = 24, LOOK_LEAVE_AT = 26,
	      LOOK_AFTER_SHOT = 36;
int look_frames = 0;
FILE *look_trace = nullptr;

// Each noted frame: whether the player views the monitor, and where its camera is.
void note_view(int frame)
{
	Player *p = player_local;
	const Vector3 *at = p ? camera_get_pos(p->camera_slot) : nullptr;
	if (look_trace && at)
		fprintf(look_trace, "%d %d %f %f %f\n", frame, player_is_viewing_monitor(p) ? 1 : 0, at->x, at->y, at->z);
}

int look_through_the_screen()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&look_frames);
	Entity *e = e2e::local_body();
	if (e && frame <= LOOK_BEFORE_SHOT) {
		const Vector3 at = {dl::SCREEN_LOOK_POS[0], dl::SCREEN_LOOK_POS[1], dl::SCREEN_LOOK_POS[2]};
		obj_set_position(e, &at);
		e2e::aim_at(e, {dl::SCREEN_POS[0], e->eye_pos.y, dl::SCREEN_POS[2]});
	}
	switch (frame) {
	case LOOK_BEFORE_SHOT:
		gr_screenshot("look_before", false, 0);
		note_view(frame);
		break;
	case LOOK_USE_AT:
	case LOOK_LEAVE_AT: push_key(SDL_SCANCODE_RETURN, true); break;
	case LOOK_USE_AT + 2:
	case LOOK_LEAVE_AT + 2: push_key(SDL_SCANCODE_RETURN, false); break;
	case LOOK_THROUGH_SHOT:
		gr_screenshot("look_through", false, 0);
		note_view(frame);
		break;
	case LOOK_AFTER_SHOT:
		gr_screenshot("look_after", false, 0);
		note_view(frame);
		e2e::close_trace_and_quit(&look_trace);
		break;
	default: break;
	}
	return ran;
}

// Beside the screen, out of its switch's reach, the use key looks through the
// screen: the whole view becomes the hall camera's, seen from high in the
// hall's corner; the use key again brings the player's own view back. Fails
// before the camera showed the player's view entity (and before the demo's
// screen was a monitor the use key finds).
TEST(DemoMonitor, TheUseKeyLooksThroughTheScreenAndBack)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, look_through_the_screen, {"-level", "demo01"}, 120000,
				     [] { look_trace = e2e::open_trace("look.txt"); }));

	struct Row {
		int frame = 0, viewing = -1;
		float x = 0, y = 0, z = 0;
	} rows[3];
	std::ifstream in(folder.file("look.txt"));
	std::string line;
	for (Row &r : rows) {
		ASSERT_TRUE(std::getline(in, line));
		ASSERT_EQ(sscanf(line.c_str(), "%d %d %f %f %f", &r.frame, &r.viewing, &r.x, &r.y, &r.z), 5) << line;
	}
	EXPECT_EQ(rows[0].viewing, 0);
	EXPECT_EQ(rows[1].viewing, 1) << "the use key looks through the screen";
	EXPECT_EQ(rows[2].viewing, 0) << "and again leaves it";
	// Through the screen the eye is the hall camera's.
	EXPECT_NEAR(rows[1].x, dl::CAMERA_POS[0], 0.6f);
	EXPECT_NEAR(rows[1].y, dl::CAMERA_POS[1], 0.6f);
	EXPECT_NEAR(rows[1].z, dl::CAMERA_POS[2], 0.6f);
	// Back in the player's own eye.
	EXPECT_NEAR(rows[2].x, rows[0].x, 0.05f);
	EXPECT_NEAR(rows[2].z, rows[0].z, 0.05f);

	Shot before, through, after;
	ASSERT_TRUE(read_shot(folder, "look_before.tga", &before, "demo_monitor_before.png"));
	ASSERT_TRUE(read_shot(folder, "look_through.tga", &through, "demo_monitor_through.png"));
	ASSERT_TRUE(read_shot(folder, "look_after.tga", &after));
	const float changed = e2e::difference(before, through, 0, 0, before.w, before.h),
		    back = e2e::difference(before, after, 0, 0, before.w, before.h);
	printf("mean difference: through the screen %.1f, back again %.1f\n", changed, back);
	EXPECT_GT(changed, 30.0f) << "another view";
	EXPECT_LT(back, changed / 3.0f) << "the player's own view again";
}

} // namespace
