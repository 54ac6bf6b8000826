// Monitors: camera cycling, the states a screen takes when its camera or its
// clutter goes, and the shared noise.
#include "gamesrc/object/monitor.h"
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "tests/object/obj_fixture.h"

namespace {

class Monitors : public ObjTest {
protected:
	Object *screen = nullptr;

	void SetUp() override
	{
		ObjTest::SetUp();
		bm_init(true);
		monitor_init();
		monitor_free_all();
		game_clock = 1000;
		screen = make(OBJ_TYPE_CLUTTER);
		ASSERT_NE(screen, nullptr);
		ASSERT_TRUE(monitor_create(screen->handle, -1, 32, 16, true));
	}
	void TearDown() override
	{
		monitor_free_all();
		player_local = nullptr;
		// The bitmap manager started here loads nothing (dedicated): a later
		// test in this binary that draws must not find it still running.
		bm_close();
		ObjTest::TearDown();
	}
	// The frame's monitor pass with the screen drawn in the last frame.
	int update_at(int ms)
	{
		game_clock = 1000 + ms;
		screen->flags |= OF_RENDERED;
		monitor_update_all();
		return monitor_get_camera(screen->handle);
	}
};

// Handles that name no entity serve as cameras: cycling does not look at them.
TEST_F(Monitors, CamerasCycleInTheOrderAdded)
{
	EXPECT_FALSE(monitor_create(999999, -1, 8, 8, true)) << "no such clutter";
	monitor_add_camera(screen->handle, 501);
	EXPECT_EQ(monitor_get_camera(screen->handle), 501) << "the first camera added is current";
	EXPECT_EQ(update_at(0), 501) << "one camera never cycles";
	EXPECT_EQ(update_at(80000), 501);
	monitor_add_camera(screen->handle, 502);
	monitor_add_camera(screen->handle, 503);
	// The timer was set again 8 s from the last update.
	const struct {
		int ms, camera;
	} steps[] = {{80001, 501}, {88000, 502}, {95999, 502}, {96000, 503}, {104000, 501}, {112000, 502}};
	for (const auto &s : steps)
		EXPECT_EQ(update_at(s.ms), s.camera) << s.ms;
	EXPECT_EQ(monitor_get_camera(12345), -1) << "no monitor";
}

TEST_F(Monitors, CycleSecondsNotPositiveMeanEight)
{
	Monitor *m = monitor_find(screen->handle);
	ASSERT_NE(m, nullptr);
	const struct {
		float given, kept;
	} cases[] = {{0.0f, 8.0f}, {-3.0f, 8.0f}, {2.5f, 2.5f}};
	for (const auto &c : cases) {
		monitor_set_state(screen->handle, MONITOR_OFF, 0, c.given);
		EXPECT_EQ(m->cycle_seconds, c.kept);
		EXPECT_EQ(m->state, MONITOR_OFF);
	}
	EXPECT_FALSE(m->flags & MONITOR_REDRAW_ALWAYS);
	monitor_set_state(screen->handle, MONITOR_STATIC, 1, 1.0f);
	EXPECT_TRUE(m->flags & MONITOR_REDRAW_ALWAYS);
	monitor_set_state(999999, MONITOR_VIEW, 0, 1.0f);
	EXPECT_EQ(m->state, MONITOR_STATIC);
}

// A camera that no longer exists turns the screen to static and ends the
// local player's looking through it; a screen not drawn last frame waits; a
// clutter that is gone takes its monitor with it.
TEST_F(Monitors, AMissingCameraGivesStaticAndAGoneScreenIsFreed)
{
	Player viewer;
	viewer.flags |= PLAYER_FLAG_VIEWING_MONITOR;
	viewer.used_object = screen->handle;
	player_local = &viewer;
	monitor_add_camera(screen->handle, 777);
	Monitor *m = monitor_find(screen->handle);
	game_clock = 2000;
	monitor_update_all();
	monitor_render_all(&viewer);
	EXPECT_EQ(m->state, MONITOR_VIEW) << "not drawn in the last frame";
	update_at(1000);
	monitor_render_all(&viewer);
	EXPECT_EQ(m->state, MONITOR_STATIC);
	EXPECT_FALSE(player_is_viewing_monitor(&viewer));
	EXPECT_EQ(monitor_count(), 1);
	obj_delete(screen);
	screen = nullptr;
	monitor_render_all(&viewer);
	EXPECT_EQ(monitor_count(), 0);
}

// The noise from the start word, and two screens filled in the same frame
// differ because they share the generator.
TEST_F(Monitors, NoiseFromTheSeedAndSharedBetweenScreens)
{
	const uint16_t golden[16] = {0x0000, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0x0000, 0xFFFF, 0x0000,
				     0x0000, 0xFFFF, 0x0000, 0xFFFF, 0x0000, 0xFFFF, 0x0000, 0xFFFF};
	uint32_t s = MONITOR_NOISE_SEED;
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(monitor_noise_pixel(&s), golden[i]) << i;
	uint16_t a[64], b[64];
	monitor_noise_fill(a, 64);
	monitor_noise_fill(b, 64);
	EXPECT_NE(std::vector<uint16_t>(a, a + 64), std::vector<uint16_t>(b, b + 64));
}

} // namespace
