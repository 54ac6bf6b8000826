#include "platform/plat_window.h"

#include "platform/plat_exit.h"
#include "platform/plat_sdl.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>

struct OsWindow {
	SDL_Window *sdl = nullptr;
	bool dedicated = false;
};

namespace {

OsWindow the_window;
bool video_started = false;
std::string last_error;

// ---- A display that goes away ----
//
// When the X server ends under the program (a logout, a remote display that
// dropped), the X library calls its I/O error handler and, by default, exit(1)
// from inside whatever call found the connection broken. The exit handlers
// then destroyed the window on the dead connection, and the X library's wait
// for the window's last event spun for ever. Our handler makes the loss known
// first, so that nothing touches the display again (the window is forgotten,
// not destroyed; the GL context is not deleted), lets the game save what a
// quit saves, and ends the program through its exit handlers.

std::atomic<bool> display_lost{false};
void (*lost_handler)() = nullptr;
// The process that installed the handler: a process forked from it (a message
// box's) has a connection of its own and just ends when that one breaks.
pid_t handler_owner = 0;

// Once the display is gone the program has this long to end; a library that
// still waits on the dead connection in an exit handler cannot hold it longer.
constexpr int LOST_DISPLAY_END_S = 30;

int on_display_io_error(void *)
{
	if (getpid() != handler_owner || display_lost.exchange(true))
		_exit(1);
	the_window.sdl = nullptr;
	video_started = false;
	fprintf(stderr, "The connection to the display was lost; the game ends.\n");
	fflush(stderr);
	std::thread([] {
		std::this_thread::sleep_for(std::chrono::seconds(LOST_DISPLAY_END_S));
		fprintf(stderr, "The game did not end within %d s of losing its display; it ends now.\n",
			LOST_DISPLAY_END_S);
		_exit(1);
	}).detach();
	if (plat_exiting()) {
		// Found while the program was ending already: the handlers left run,
		// then the program ends here (the X library cannot be returned to).
		plat_run_exit_handlers();
		fflush(nullptr);
		_exit(1);
	}
	if (lost_handler)
		lost_handler();
	plat_exit(1);
}

// The X library is loaded by SDL; ours is the same copy.
void watch_display_connection()
{
	const char *driver = sdl().SDL_GetCurrentVideoDriver();
	if (!driver || strcmp(driver, "x11") != 0)
		return;
	void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
	if (!x11)
		return;
	using IoErrorHandler = int (*)(void *display);
	auto set_handler = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
	if (!set_handler)
		return;
	handler_owner = getpid();
	set_handler(on_display_io_error);
}

struct SetOneKey {
	uint8_t scan;
	bool extended;
};

// The PC keyboard's set-1 scan code of each key SDL names by its USB usage.
SetOneKey set_one_key(SDL_Scancode sc)
{
	switch (sc) {
	case SDL_SCANCODE_ESCAPE: return {1, false};
	case SDL_SCANCODE_1: return {2, false};
	case SDL_SCANCODE_2: return {3, false};
	case SDL_SCANCODE_3: return {4, false};
	case SDL_SCANCODE_4: return {5, false};
	case SDL_SCANCODE_5: return {6, false};
	case SDL_SCANCODE_6: return {7, false};
	case SDL_SCANCODE_7: return {8, false};
	case SDL_SCANCODE_8: return {9, false};
	case SDL_SCANCODE_9: return {10, false};
	case SDL_SCANCODE_0: return {11, false};
	case SDL_SCANCODE_MINUS: return {12, false};
	case SDL_SCANCODE_EQUALS: return {13, false};
	case SDL_SCANCODE_BACKSPACE: return {14, false};
	case SDL_SCANCODE_TAB: return {15, false};
	case SDL_SCANCODE_Q: return {16, false};
	case SDL_SCANCODE_W: return {17, false};
	case SDL_SCANCODE_E: return {18, false};
	case SDL_SCANCODE_R: return {19, false};
	case SDL_SCANCODE_T: return {20, false};
	case SDL_SCANCODE_Y: return {21, false};
	case SDL_SCANCODE_U: return {22, false};
	case SDL_SCANCODE_I: return {23, false};
	case SDL_SCANCODE_O: return {24, false};
	case SDL_SCANCODE_P: return {25, false};
	case SDL_SCANCODE_LEFTBRACKET: return {26, false};
	case SDL_SCANCODE_RIGHTBRACKET: return {27, false};
	case SDL_SCANCODE_RETURN: return {28, false};
	case SDL_SCANCODE_LCTRL: return {29, false};
	case SDL_SCANCODE_A: return {30, false};
	case SDL_SCANCODE_S: return {31, false};
	case SDL_SCANCODE_D: return {32, false};
	case SDL_SCANCODE_F: return {33, false};
	case SDL_SCANCODE_G: return {34, false};
	case SDL_SCANCODE_H: return {35, false};
	case SDL_SCANCODE_J: return {36, false};
	case SDL_SCANCODE_K: return {37, false};
	case SDL_SCANCODE_L: return {38, false};
	case SDL_SCANCODE_SEMICOLON: return {39, false};
	case SDL_SCANCODE_APOSTROPHE: return {40, false};
	case SDL_SCANCODE_GRAVE: return {41, false};
	case SDL_SCANCODE_LSHIFT: return {42, false};
	case SDL_SCANCODE_BACKSLASH: return {43, false};
	case SDL_SCANCODE_NONUSHASH: return {43, false};
	case SDL_SCANCODE_Z: return {44, false};
	case SDL_SCANCODE_X: return {45, false};
	case SDL_SCANCODE_C: return {46, false};
	case SDL_SCANCODE_V: return {47, false};
	case SDL_SCANCODE_B: return {48, false};
	case SDL_SCANCODE_N: return {49, false};
	case SDL_SCANCODE_M: return {50, false};
	case SDL_SCANCODE_COMMA: return {51, false};
	case SDL_SCANCODE_PERIOD: return {52, false};
	case SDL_SCANCODE_SLASH: return {53, false};
	case SDL_SCANCODE_RSHIFT: return {54, false};
	case SDL_SCANCODE_KP_MULTIPLY: return {55, false};
	case SDL_SCANCODE_LALT: return {56, false};
	case SDL_SCANCODE_SPACE: return {57, false};
	case SDL_SCANCODE_CAPSLOCK: return {58, false};
	case SDL_SCANCODE_F1: return {59, false};
	case SDL_SCANCODE_F2: return {60, false};
	case SDL_SCANCODE_F3: return {61, false};
	case SDL_SCANCODE_F4: return {62, false};
	case SDL_SCANCODE_F5: return {63, false};
	case SDL_SCANCODE_F6: return {64, false};
	case SDL_SCANCODE_F7: return {65, false};
	case SDL_SCANCODE_F8: return {66, false};
	case SDL_SCANCODE_F9: return {67, false};
	case SDL_SCANCODE_F10: return {68, false};
	case SDL_SCANCODE_PAUSE: return {69, false};
	case SDL_SCANCODE_SCROLLLOCK: return {70, false};
	case SDL_SCANCODE_KP_7: return {71, false};
	case SDL_SCANCODE_KP_8: return {72, false};
	case SDL_SCANCODE_KP_9: return {73, false};
	case SDL_SCANCODE_KP_MINUS: return {74, false};
	case SDL_SCANCODE_KP_4: return {75, false};
	case SDL_SCANCODE_KP_5: return {76, false};
	case SDL_SCANCODE_KP_6: return {77, false};
	case SDL_SCANCODE_KP_PLUS: return {78, false};
	case SDL_SCANCODE_KP_1: return {79, false};
	case SDL_SCANCODE_KP_2: return {80, false};
	case SDL_SCANCODE_KP_3: return {81, false};
	case SDL_SCANCODE_KP_0: return {82, false};
	case SDL_SCANCODE_KP_PERIOD: return {83, false};
	case SDL_SCANCODE_NONUSBACKSLASH: return {86, false};
	case SDL_SCANCODE_F11: return {87, false};
	case SDL_SCANCODE_F12: return {88, false};
	case SDL_SCANCODE_KP_EQUALS: return {89, false};
	case SDL_SCANCODE_F13: return {100, false};
	case SDL_SCANCODE_F14: return {101, false};
	case SDL_SCANCODE_F15: return {102, false};
	case SDL_SCANCODE_F16: return {103, false};
	case SDL_SCANCODE_F17: return {104, false};
	case SDL_SCANCODE_F18: return {105, false};
	case SDL_SCANCODE_F19: return {106, false};
	case SDL_SCANCODE_F20: return {107, false};
	case SDL_SCANCODE_F21: return {108, false};
	case SDL_SCANCODE_F22: return {109, false};
	case SDL_SCANCODE_F23: return {110, false};
	case SDL_SCANCODE_INTERNATIONAL2: return {112, false};
	case SDL_SCANCODE_INTERNATIONAL1: return {115, false};
	case SDL_SCANCODE_F24: return {118, false};
	case SDL_SCANCODE_INTERNATIONAL4: return {121, false};
	case SDL_SCANCODE_INTERNATIONAL5: return {123, false};
	case SDL_SCANCODE_INTERNATIONAL3: return {125, false};
	case SDL_SCANCODE_KP_COMMA: return {126, false};
	// Keys sent with the E0 prefix.
	case SDL_SCANCODE_AUDIOPREV: return {16, true};
	case SDL_SCANCODE_AUDIONEXT: return {25, true};
	case SDL_SCANCODE_KP_ENTER: return {28, true};
	case SDL_SCANCODE_RCTRL: return {29, true};
	case SDL_SCANCODE_MUTE: return {32, true};
	case SDL_SCANCODE_CALCULATOR: return {33, true};
	case SDL_SCANCODE_AUDIOPLAY: return {34, true};
	case SDL_SCANCODE_AUDIOSTOP: return {36, true};
	case SDL_SCANCODE_VOLUMEDOWN: return {46, true};
	case SDL_SCANCODE_VOLUMEUP: return {48, true};
	case SDL_SCANCODE_AC_HOME: return {50, true};
	case SDL_SCANCODE_KP_DIVIDE: return {53, true};
	case SDL_SCANCODE_PRINTSCREEN: return {55, true};
	case SDL_SCANCODE_RALT: return {56, true};
	case SDL_SCANCODE_NUMLOCKCLEAR: return {69, true};
	case SDL_SCANCODE_HOME: return {71, true};
	case SDL_SCANCODE_UP: return {72, true};
	case SDL_SCANCODE_PAGEUP: return {73, true};
	case SDL_SCANCODE_LEFT: return {75, true};
	case SDL_SCANCODE_RIGHT: return {77, true};
	case SDL_SCANCODE_END: return {79, true};
	case SDL_SCANCODE_DOWN: return {80, true};
	case SDL_SCANCODE_PAGEDOWN: return {81, true};
	case SDL_SCANCODE_INSERT: return {82, true};
	case SDL_SCANCODE_DELETE: return {83, true};
	case SDL_SCANCODE_LGUI: return {91, true};
	case SDL_SCANCODE_RGUI: return {92, true};
	case SDL_SCANCODE_APPLICATION: return {93, true};
	case SDL_SCANCODE_POWER: return {94, true};
	case SDL_SCANCODE_SLEEP: return {95, true};
	case SDL_SCANCODE_AC_SEARCH: return {101, true};
	case SDL_SCANCODE_AC_BOOKMARKS: return {102, true};
	case SDL_SCANCODE_AC_REFRESH: return {103, true};
	case SDL_SCANCODE_AC_STOP: return {104, true};
	case SDL_SCANCODE_AC_FORWARD: return {105, true};
	case SDL_SCANCODE_AC_BACK: return {106, true};
	case SDL_SCANCODE_COMPUTER: return {107, true};
	case SDL_SCANCODE_MAIL: return {108, true};
	case SDL_SCANCODE_MEDIASELECT: return {109, true};
	default: return {0, false};
	}
}

uint32_t age_of(uint32_t timestamp)
{
	uint32_t now = sdl().SDL_GetTicks();
	// SDL stamps events with its own millisecond ticks; an event stamped in
	// the future (clock step) counts as new.
	return (int32_t)(now - timestamp) > 0 ? now - timestamp : 0;
}

bool translate(const SDL_Event &e, PlatEvent *out)
{
	*out = PlatEvent{};
	switch (e.type) {
	case SDL_QUIT:
		out->type = PlatEventType::Quit;
		return true;
	case SDL_WINDOWEVENT:
		switch (e.window.event) {
		case SDL_WINDOWEVENT_CLOSE:
			out->type = PlatEventType::Quit;
			return true;
		case SDL_WINDOWEVENT_FOCUS_GAINED:
			out->type = PlatEventType::FocusGained;
			return true;
		case SDL_WINDOWEVENT_FOCUS_LOST:
			out->type = PlatEventType::FocusLost;
			return true;
		case SDL_WINDOWEVENT_EXPOSED:
			out->type = PlatEventType::Paint;
			return true;
		default:
			return false;
		}
	case SDL_KEYDOWN:
	case SDL_KEYUP: {
		SetOneKey k = set_one_key(e.key.keysym.scancode);
		if (k.scan == 0)
			return false;
		out->type = e.type == SDL_KEYDOWN ? PlatEventType::KeyDown : PlatEventType::KeyUp;
		out->scan = k.scan;
		out->extended = k.extended;
		out->repeat = e.key.repeat != 0;
		out->age_ms = age_of(e.key.timestamp);
		return true;
	}
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP: {
		int b;
		if (e.button.button == SDL_BUTTON_LEFT)
			b = 0;
		else if (e.button.button == SDL_BUTTON_RIGHT)
			b = 1;
		else if (e.button.button == SDL_BUTTON_MIDDLE)
			b = 2;
		else
			return false;
		out->type = e.type == SDL_MOUSEBUTTONDOWN ? PlatEventType::ButtonDown : PlatEventType::ButtonUp;
		out->button = b;
		out->x = e.button.x;
		out->y = e.button.y;
		out->age_ms = age_of(e.button.timestamp);
		return true;
	}
	case SDL_MOUSEWHEEL: {
		// 120 per notch; smooth wheels and touchpads give fractions of a notch.
		float notches = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : (float)e.wheel.y;
		if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
			notches = -notches;
		int delta = (int)lroundf(notches * 120.0f);
		if (delta == 0)
			return false;
		out->type = PlatEventType::Wheel;
		out->wheel = delta;
		out->age_ms = age_of(e.wheel.timestamp);
		return true;
	}
	case SDL_MOUSEMOTION:
		out->type = PlatEventType::Motion;
		out->x = e.motion.x;
		out->y = e.motion.y;
		out->dx = e.motion.xrel;
		out->dy = e.motion.yrel;
		out->age_ms = age_of(e.motion.timestamp);
		return true;
	default:
		return false;
	}
}

void clear_dedicated_background(OsWindow *w)
{
	if (!w || !w->sdl || !w->dedicated)
		return;
	SDL_Surface *s = sdl().SDL_GetWindowSurface(w->sdl);
	if (!s)
		return;
	sdl().SDL_FillRect(s, nullptr, sdl().SDL_MapRGB(s->format, 0, 0, 0));
	sdl().SDL_UpdateWindowSurface(w->sdl);
}

} // namespace

bool plat_display_available()
{
	const char *drv = getenv("SDL_VIDEODRIVER");
	if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0))
		return false;
	const char *x = getenv("DISPLAY");
	const char *wl = getenv("WAYLAND_DISPLAY");
	return (x && x[0]) || (wl && wl[0]);
}

OsWindow *plat_window_create(const char *title, bool dedicated)
{
	last_error.clear();
	if (the_window.sdl) {
		last_error = "the window already exists";
		return nullptr;
	}
	if (!plat_sdl_load(&last_error))
		return nullptr;
	// SIGINT and SIGTERM are ours (a quit request through plat_signal).
	sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
		last_error = sdl().SDL_GetError();
		return nullptr;
	}
	video_started = true;
	SDL_Window *w;
	if (dedicated) {
		w = sdl().SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
				     SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
	} else {
		// The pixel format of an OpenGL window is fixed when the window is
		// made: ask for a full colour, depth and stencil buffer now; the
		// graphics start makes the context on this window. No alpha: the
		// window only shows the device's pictures, and without alpha the
		// present copies them as they are.
		sdl().SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
		sdl().SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
		sdl().SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
		sdl().SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
		sdl().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
		sdl().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
		sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
		w = sdl().SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 32, 32,
				     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
	}
	if (!w) {
		last_error = sdl().SDL_GetError();
		sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
		video_started = false;
		return nullptr;
	}
	the_window.sdl = w;
	the_window.dedicated = dedicated;
	watch_display_connection();
	// Typed characters come from the key codes; no input method is wanted.
	sdl().SDL_StopTextInput();
	if (dedicated) {
		clear_dedicated_background(&the_window);
	} else {
		sdl().SDL_ShowCursor(SDL_DISABLE);
		sdl().SDL_RaiseWindow(w);
	}
	return &the_window;
}

const char *plat_window_error()
{
	return last_error.c_str();
}

bool plat_display_lost()
{
	return display_lost.load();
}

void plat_window_set_lost_handler(void (*fn)())
{
	lost_handler = fn;
}

void plat_window_destroy(OsWindow *window)
{
	if (display_lost.load()) {
		if (window)
			window->sdl = nullptr;
		return;
	}
	if (window && window->sdl) {
		sdl().SDL_SetRelativeMouseMode(SDL_FALSE);
		sdl().SDL_DestroyWindow(window->sdl);
		window->sdl = nullptr;
	}
	if (video_started) {
		sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
		video_started = false;
	}
}

void plat_window_set_title(OsWindow *window, const char *title)
{
	if (window && window->sdl)
		sdl().SDL_SetWindowTitle(window->sdl, title ? title : "");
}

SDL_Window *plat_window_sdl(OsWindow *window)
{
	return window ? window->sdl : nullptr;
}

void plat_window_raise(OsWindow *window)
{
	if (!window || !window->sdl)
		return;
	if (sdl().SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)
		sdl().SDL_RestoreWindow(window->sdl);
	sdl().SDL_RaiseWindow(window->sdl);
}

void plat_window_show_windowed(OsWindow *window, int width, int height)
{
	if (!window || !window->sdl)
		return;
	SDL_Window *w = window->sdl;
	sdl().SDL_SetWindowFullscreen(w, 0);
	sdl().SDL_SetWindowBordered(w, SDL_TRUE);
	sdl().SDL_SetWindowSize(w, width, height);
	const int display = sdl().SDL_GetWindowDisplayIndex(w);
	SDL_Rect work;
	if (sdl().SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &work) == 0) {
		// The frame's own size is the window manager's; centre the client area.
		int x = work.x + (work.w - width) / 2;
		if (x < work.x)
			x = work.x;
		sdl().SDL_SetWindowPosition(w, x, work.y);
	}
	sdl().SDL_ShowWindow(w);
	sdl().SDL_RaiseWindow(w);
}

void plat_window_show_fullscreen(OsWindow *window, int width, int height)
{
	if (!window || !window->sdl)
		return;
	SDL_Window *w = window->sdl;
	int dw = 0, dh = 0;
	plat_desktop_size(window, &dw, &dh);
	sdl().SDL_SetWindowBordered(w, SDL_FALSE);
	sdl().SDL_SetWindowPosition(w, 0, 0);
	sdl().SDL_SetWindowSize(w, dw > width ? dw : width, dh > height ? dh : height);
	sdl().SDL_ShowWindow(w);
	sdl().SDL_RaiseWindow(w);
}

void plat_window_client_size(OsWindow *window, int *width, int *height)
{
	int w = 0, h = 0;
	if (window && window->sdl)
		sdl().SDL_GetWindowSize(window->sdl, &w, &h);
	if (width)
		*width = w;
	if (height)
		*height = h;
}

bool plat_desktop_size(OsWindow *window, int *width, int *height)
{
	int display = (window && window->sdl) ? sdl().SDL_GetWindowDisplayIndex(window->sdl) : 0;
	SDL_DisplayMode mode;
	const bool ok = video_started && sdl().SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0;
	if (width)
		*width = ok ? mode.w : 0;
	if (height)
		*height = ok ? mode.h : 0;
	return ok;
}

void plat_window_pump(void (*fn)(const PlatEvent &event, void *context), void *context)
{
	if (!video_started)
		return;
	sdl().SDL_PumpEvents();
	SDL_Event e;
	while (sdl().SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
		if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
			clear_dedicated_background(&the_window);
		PlatEvent pe;
		if (translate(e, &pe))
			fn(pe, context);
	}
}

void plat_window_warp_mouse(OsWindow *window, int x, int y)
{
	if (window && window->sdl)
		sdl().SDL_WarpMouseInWindow(window->sdl, x, y);
}

bool plat_mouse_set_relative(bool on)
{
	if (!video_started)
		return false;
	return sdl().SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

bool plat_clipboard_text(char *buf, int size)
{
	if (!buf || size < 0)
		return false;
	buf[0] = 0;
	if (!video_started || !sdl().SDL_HasClipboardText())
		return false;
	char *text = sdl().SDL_GetClipboardText();
	if (!text)
		return false;
	size_t n = strlen(text);
	if (n > (size_t)size)
		n = (size_t)size;
	memcpy(buf, text, n);
	buf[n] = 0;
	sdl().SDL_free(text);
	return n > 0;
}

bool plat_numlock_is_on()
{
	return (sdl().SDL_GetModState() & KMOD_NUM) != 0;
}

void plat_numlock_set(bool on)
{
	int mod = sdl().SDL_GetModState();
	sdl().SDL_SetModState((SDL_Keymod)(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}
