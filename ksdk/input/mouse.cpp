/*
 * Collects button, wheel and pointer messages into live state and publishes it once a frame as a
 * snapshot, a position and a delta. Messages come in through the registered handler, which fills
 * the live half under mouse_lock; mouse_update then has the messages read, copies the buttons
 * across and restarts their counts, so a click belongs to one frame. The queries read only the
 * published half and take no lock, which ties them to the main thread. mouse_init has to come
 * first: until then the handler drops messages and the button queries answer false or 0.
 */
#include "ksdk/input/mouse.h"

#include <mutex>

#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_window.h"

namespace {

// Runs for the double-click period after each press, on the real clock.
class ClickTimer {
public:
	void set(int ms)
	{
		deadline_ = now() + ms;
		valid_ = true;
	}
	// A timer that was never set has not elapsed, so a press tested against it would pass for a
	// double-click. mouse_flush prevents that with set(0), which elapses at once.
	bool elapsed() const { return valid_ && now() >= deadline_; }
	// Turns negative after the deadline, which lets mouse_button_time go on counting past the
	// period.
	int time_left() const { return valid_ ? (int)(deadline_ - now()) : 1072800000; }

private:
	static int64_t now() { return timer_get_us() / 1000; }
	int64_t deadline_ = 0;
	bool valid_ = false;
};

struct MouseButtonState {
	uint8_t down = 0;
	uint8_t double_click = 0;
	int press_count = 0;
	int release_count = 0;
	ClickTimer double_click_timer;
};

std::mutex mouse_lock;
bool initialised = false;

// Written by the message handler, read by the update (under the lock).
MouseButtonState live[MOUSE_BUTTONS];
// Running total of the wheel, not a per-frame amount; delta_z is its difference from prev_z.
int wheel = 0;
int pointer_x = 0, pointer_y = 0; // where the pointer is, in window coordinates
int motion_x = 0, motion_y = 0;   // relative movement since the last update

// Main thread only.
MouseButtonState snapshot[MOUSE_BUTTONS];
int screen_w = 0, screen_h = 0;
int pos_x = 0, pos_y = 0, pos_z = 0;
// Where the next delta is measured from: the last position, or the screen centre in mouse-look.
int prev_x = 0, prev_y = 0, prev_z = 0;
int delta_x = 0, delta_y = 0, delta_z = 0;
bool captured = false;
bool recentre = false;
bool relative_on = false;      // SDL holds the pointer and reports movement only
bool relative_failed = false;  // this video driver has no relative mode

bool valid_button(int b)
{
	return initialised && b >= 0 && b < MOUSE_BUTTONS;
}

int clamp(int v, int lo, int hi)
{
	return v < lo ? lo : (v > hi ? hi : v);
}

// Call with the lock held.
void move_pointer(int x, int y)
{
	// An inactive application does not move the pointer, so the stored position must stay as it is
	// too.
	if (!os_is_active())
		return;
	plat_window_warp_mouse(os_get_hwnd(), x, y);
	pointer_x = x;
	pointer_y = y;
}

// Mouse-look runs in relative mode when the driver has it; elsewhere the
// pointer is moved back to the centre after each frame.
void sync_relative_mode()
{
	// Locks mouse_lock further down, so callers must not hold it. relative_failed stops a refused
	// request from being repeated every frame; mouse_init clears it.
	bool want = initialised && captured && recentre && os_is_active() && !relative_failed;
	if (want == relative_on)
		return;
	if (want) {
		relative_on = plat_mouse_set_relative(true);
		relative_failed = !relative_on;
	} else {
		plat_mouse_set_relative(false);
		relative_on = false;
	}
	// Movement gathered in the old mode must not leak into the first frame of the new one.
	std::lock_guard<std::mutex> hold(mouse_lock);
	motion_x = motion_y = 0;
}

void centre_everything(int width, int height)
{
	// A size of at least 1 keeps 0..size - 1 a valid range for clamp.
	screen_w = width > 0 ? width : 1;
	screen_h = height > 0 ? height : 1;
	std::lock_guard<std::mutex> hold(mouse_lock);
	pos_x = prev_x = pointer_x = screen_w / 2;
	pos_y = prev_y = pointer_y = screen_h / 2;
	pos_z = prev_z = wheel = 0;
	motion_x = motion_y = 0;
}

} // namespace

void mouse_init(int screen_width, int screen_height)
{
	if (initialised)
		return;
	relative_on = relative_failed = false;
	captured = recentre = false;
	centre_everything(screen_width, screen_height);
	// Must precede mouse_flush, which skips the buttons and their timers while this is false.
	initialised = true;
	mouse_flush();
	os_add_message_handler(mouse_message_handler);
	plat_atexit(mouse_shutdown);
}

void mouse_shutdown()
{
	if (!initialised)
		return;
	// Cleared first so that sync_relative_mode wants relative mode off and lets go of the pointer.
	initialised = false;
	sync_relative_mode();
}

void mouse_message_handler(const OsMessage &m)
{
	if (!initialised)
		return;
	switch (m.type) {
	case PlatEventType::ButtonDown:
	case PlatEventType::ButtonUp:
		mouse_mark_button(m.button, m.type == PlatEventType::ButtonDown);
		break;
	case PlatEventType::Wheel: {
		std::lock_guard<std::mutex> hold(mouse_lock);
		wheel += m.wheel;
		break;
	}
	case PlatEventType::Motion: {
		std::lock_guard<std::mutex> hold(mouse_lock);
		pointer_x = m.x;
		pointer_y = m.y;
		motion_x += m.dx;
		motion_y += m.dy;
		break;
	}
	default:
		break;
	}
}

void mouse_mark_button(int button, bool down)
{
	if (!valid_button(button))
		return;
	std::lock_guard<std::mutex> hold(mouse_lock);
	MouseButtonState &b = live[button];
	// Only a change of state counts; a repeated down or up leaves counts and timer alone.
	if ((b.down != 0) == down)
		return;
	b.down = down ? 1 : 0;
	if (down) {
		b.press_count++;
		// Every press restarts the period, so presses at 1000, 1300 and 1600 ms flag both the
		// second and the third.
		if (!b.double_click_timer.elapsed())
			b.double_click = 1;
		b.double_click_timer.set(MOUSE_DOUBLE_CLICK_MS);
	} else {
		b.release_count++;
	}
}

void mouse_update()
{
	delta_x = delta_y = delta_z = 0;
	// The input pump reads the window's messages here.
	os_poll();
	if (!initialised)
		return;
	sync_relative_mode();
	// Locked only from here on, because the message handler and sync_relative_mode take the same
	// non-recursive mutex.
	std::lock_guard<std::mutex> hold(mouse_lock);
	for (int i = 0; i < MOUSE_BUTTONS; i++) {
		snapshot[i] = live[i];
		// The held state and the timer stay in the live half; only what belongs to a single frame
		// restarts.
		live[i].press_count = 0;
		live[i].release_count = 0;
		live[i].double_click = 0;
	}
	int x, y;
	if (relative_on) {
		// In mouse-look prev is the centre: on a screen 800 wide, a motion of 50 gives 450 and a
		// delta of 50, while 1000 is cut to 799 and a delta of 399.
		x = clamp(prev_x + motion_x, 0, screen_w - 1);
		y = clamp(prev_y + motion_y, 0, screen_h - 1);
	} else {
		x = clamp(pointer_x, 0, screen_w - 1);
		y = clamp(pointer_y, 0, screen_h - 1);
		if (x != pointer_x || y != pointer_y)
			move_pointer(x, y);
	}
	motion_x = motion_y = 0;
	pos_x = x;
	pos_y = y;
	pos_z = wheel;
	delta_x = pos_x - prev_x;
	delta_y = pos_y - prev_y;
	delta_z = pos_z - prev_z;
	if (recentre && captured) {
		int cx = screen_w / 2, cy = screen_h / 2;
		// The warp also sets pointer_x and pointer_y to the centre, matching the prev values
		// below, so it does not count as movement next frame.
		if ((delta_x || delta_y) && !relative_on)
			move_pointer(cx, cy);
		prev_x = cx;
		prev_y = cy;
	} else {
		prev_x = pos_x;
		prev_y = pos_y;
	}
	prev_z = pos_z;
}

void mouse_set_screen_size(int width, int height)
{
	centre_everything(width, height);
	mouse_flush();
}

void mouse_flush()
{
	// Updating first brings waiting clicks into the snapshot, where the loop below clears them.
	mouse_update();
	delta_x = delta_y = delta_z = 0;
	if (!initialised)
		return;
	std::lock_guard<std::mutex> hold(mouse_lock);
	for (int i = 0; i < MOUSE_BUTTONS; i++) {
		snapshot[i].double_click = 0;
		snapshot[i].press_count = 0;
		snapshot[i].release_count = 0;
		live[i].down = 0;
		live[i].double_click_timer.set(0);
	}
}

void mouse_clear_counts()
{
	// Touches only the snapshot, so clicks gathered since the last update still appear in the next
	// one.
	for (MouseButtonState &b : snapshot) {
		b.double_click = 0;
		b.press_count = 0;
		b.release_count = 0;
	}
}

int mouse_get_pos(int *x, int *y, int *z)
{
	int rx = 0, ry = 0, rz = 0;
	if (initialised) {
		rx = pos_x;
		ry = pos_y;
		rz = pos_z;
	}
	if (x)
		*x = rx;
	if (y)
		*y = ry;
	if (z)
		*z = rz;
	return initialised ? 0 : -1;
}

void mouse_get_delta(int *dx, int *dy, int *dz)
{
	if (dx)
		*dx = delta_x;
	if (dy)
		*dy = delta_y;
	if (dz)
		*dz = delta_z;
}

void mouse_set_pos(int x, int y, int z)
{
	if (!initialised)
		return;
	std::lock_guard<std::mutex> hold(mouse_lock);
	if (x != pointer_x || y != pointer_y)
		move_pointer(x, y);
	// Shows up as wheel movement at the next update: with prev_z at 240, setting 0 gives a delta_z
	// of -240.
	wheel = z;
}

void mouse_set_position(int x, int y)
{
	if (!initialised)
		return;
	std::lock_guard<std::mutex> hold(mouse_lock);
	move_pointer(x, y);
}

bool mouse_button_down(int button)
{
	return valid_button(button) && snapshot[button].down != 0;
}

bool mouse_double_clicked(int button)
{
	return valid_button(button) && snapshot[button].double_click != 0;
}

int mouse_press_count(int button)
{
	return valid_button(button) ? snapshot[button].press_count : 0;
}

int mouse_release_count(int button)
{
	return valid_button(button) ? snapshot[button].release_count : 0;
}

bool mouse_button_pressed(int button)
{
	return mouse_press_count(button) > 0;
}

bool mouse_button_released(int button)
{
	return mouse_release_count(button) > 0;
}

int mouse_button_time(int button)
{
	if (!valid_button(button))
		return 0;
	// A press at 1000 sets the deadline to 1400; at 1150 there are 250 ms left, giving 150.
	return MOUSE_DOUBLE_CLICK_MS - snapshot[button].double_click_timer.time_left();
}

bool mouse_is_captured()
{
	return captured;
}

void mouse_set_captured(bool flag)
{
	captured = flag;
	sync_relative_mode();
}

void mouse_set_cursor_visible(bool visible)
{
	mouse_set_captured(!visible);
}

void mouse_enable_recentre()
{
	recentre = true;
	sync_relative_mode();
}

void mouse_disable_recentre()
{
	recentre = false;
	sync_relative_mode();
}
