/*
 * Drives the mouse module through simulated window events and checks what it reports after each
 * update. The fixture opens a window, matches it to a 640 by 480 screen and initialises the mouse.
 * The tests then push button, wheel or motion events, call mouse_update to take them in, and read
 * counts, button states, position or delta, which describe the span since the previous update. The
 * last test runs without the fixture, after a shutdown.
 */
#include <gtest/gtest.h>

#include "ksdk/input/mouse.h"
#include "tests/support/os_test_support.h"

namespace {

class MouseTest : public WindowTest {
protected:
	void SetUp() override
	{
		WindowTest::SetUp();
		// The graphics start sizes the window to the screen.
		SDL_SetWindowSize(plat_window_sdl(os_get_hwnd()), 640, 480);
		mouse_init(640, 480);
	}
	static void pos(int *x, int *y, int *z = nullptr)
	{
		// Receives the wheel value when the caller passes no z, so mouse_get_pos still gets a
		// valid pointer.
		int zz;
		EXPECT_EQ(mouse_get_pos(x, y, z ? z : &zz), 0);
	}
};

TEST_F(MouseTest, AClickWithinOneFrameShowsInTheNext)
{
	push_button(SDL_BUTTON_LEFT, true);
	push_button(SDL_BUTTON_LEFT, false);
	push_button(SDL_BUTTON_RIGHT, true);
	mouse_update();
	EXPECT_EQ(mouse_press_count(MOUSE_LEFT), 1);
	EXPECT_EQ(mouse_release_count(MOUSE_LEFT), 1);
	EXPECT_FALSE(mouse_button_down(MOUSE_LEFT));
	EXPECT_TRUE(mouse_button_pressed(MOUSE_RIGHT));
	EXPECT_TRUE(mouse_button_down(MOUSE_RIGHT));
	EXPECT_FALSE(mouse_button_released(MOUSE_RIGHT));
	EXPECT_FALSE(mouse_button_pressed(MOUSE_MIDDLE));
	// Counted once: the next frame starts from nothing, the held button stays held.
	mouse_update();
	EXPECT_EQ(mouse_press_count(MOUSE_LEFT), 0);
	EXPECT_EQ(mouse_release_count(MOUSE_LEFT), 0);
	EXPECT_EQ(mouse_press_count(MOUSE_RIGHT), 0);
	EXPECT_TRUE(mouse_button_down(MOUSE_RIGHT));
	// A flush drops clicks and lets every button go.
	push_button(SDL_BUTTON_MIDDLE, true);
	// The middle press is still waiting here, and no release was pushed for the right button, so
	// the checks below show that the flush clears both.
	mouse_flush();
	EXPECT_EQ(mouse_press_count(MOUSE_MIDDLE), 0);
	mouse_update();
	EXPECT_FALSE(mouse_button_down(MOUSE_RIGHT));
	EXPECT_FALSE(mouse_button_down(MOUSE_MIDDLE));
}

TEST_F(MouseTest, DoubleClickWithinTheDoubleClickPeriod)
{
	struct Case {
		int gap_ms;
		bool double_click;
	};
	for (const Case &c : {Case{300, true}, Case{399, true}, Case{500, false}}) {
		// A full second, longer than the 500 ms gap that fails to pair, keeps this first click
		// from pairing with the previous case's last one.
		FakeClock::run_frames(1000);
		push_button(SDL_BUTTON_LEFT, true);
		push_button(SDL_BUTTON_LEFT, false);
		mouse_update();
		EXPECT_FALSE(mouse_double_clicked(MOUSE_LEFT));
		FakeClock::run_frames(c.gap_ms);
		push_button(SDL_BUTTON_LEFT, true);
		push_button(SDL_BUTTON_LEFT, false);
		mouse_update();
		EXPECT_EQ(mouse_double_clicked(MOUSE_LEFT), c.double_click) << c.gap_ms;
		EXPECT_EQ(mouse_press_count(MOUSE_LEFT), 1);
	}
}

TEST_F(MouseTest, WheelNotchesAndMovement)
{
	int x, y, z, dx, dy, dz;
	mouse_update();
	pos(&x, &y);
	EXPECT_EQ(x, 320);
	EXPECT_EQ(y, 240);

	push_wheel(1);
	push_motion(330, 235);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	EXPECT_EQ(dx, 10);
	EXPECT_EQ(dy, -5);
	EXPECT_EQ(dz, 120);
	push_wheel(-2);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	pos(&x, &y, &z);
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(dz, -240);
	// The position adds up the notches at 120 each: 120 - 240 = -120.
	EXPECT_EQ(z, -120);

	// A pointer outside the screen is held at its edge.
	const struct {
		int px, py, x, y;
	} edges[] = {{1000, 100, 639, 100}, {-20, -3, 0, 0}, {5, 900, 5, 479}};
	for (const auto &e : edges) {
		push_motion(e.px, e.py);
		mouse_update();
		pos(&x, &y);
		EXPECT_EQ(x, e.x) << e.px;
		EXPECT_EQ(y, e.y) << e.py;
		mouse_update();
		pos(&x, &y);
		EXPECT_EQ(x, e.x) << "the pointer was put back inside";
	}
}

TEST_F(MouseTest, MouseLookReturnsThePointerToTheCentre)
{
	mouse_set_cursor_visible(false);
	mouse_enable_recentre();
	EXPECT_TRUE(mouse_is_captured());
	mouse_update();
	int x, y, dx, dy, dz;
	// Each frame pushes the same absolute point, 327, 237. Without the return to the centre, the
	// second frame would measure no movement.
	for (int frame = 0; frame < 5; frame++) {
		// A steady hand: the same movement away from the centre each frame.
		push_motion(320 + 7, 240 - 3, 7, -3);
		mouse_update();
		mouse_get_delta(&dx, &dy, &dz);
		EXPECT_EQ(dx, 7) << frame;
		EXPECT_EQ(dy, -3) << frame;
	}
	// A movement larger than the way to the edge stops at the edge.
	push_motion(320 + 500, 240, 500, 0);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	// 320 + 500 = 820 is held at 639, and 639 - 320 = 319.
	EXPECT_EQ(dx, 319);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	pos(&x, &y);
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(x, 320);
	EXPECT_EQ(y, 240);

	// Leaving mouse-look: the pointer moves freely again.
	mouse_disable_recentre();
	mouse_set_cursor_visible(true);
	push_motion(100, 100);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	EXPECT_EQ(dx, 100 - 320);
	push_motion(110, 100);
	mouse_update();
	mouse_get_delta(&dx, &dy, &dz);
	// Measured from the last position, 110 - 100; a pointer still being recentred would give 110 -
	// 320 = -210.
	EXPECT_EQ(dx, 10);
}

TEST(MouseBeforeInit, QueriesAnswerNeutrally)
{
	mouse_shutdown();
	int x = 5, y = 5, z = 5;
	EXPECT_EQ(mouse_get_pos(&x, &y, &z), -1);
	// Untouched outputs would add up to 15, so a sum of 0 shows they were written despite the -1.
	EXPECT_EQ(x + y + z, 0);
	mouse_mark_button(MOUSE_LEFT, true);
	mouse_update();
	EXPECT_FALSE(mouse_button_down(MOUSE_LEFT));
	EXPECT_EQ(mouse_press_count(MOUSE_LEFT), 0);
	EXPECT_FALSE(mouse_double_clicked(MOUSE_LEFT));
}

} // namespace
