#pragma once
// The application window and its event pump, our layer over SDL2.
//
// SDL delivers a window's events on the thread that created it, so the window
// is made and pumped on the main thread; the pump turns each SDL event into a
// PlatEvent for the engine's message handlers. Only one window exists.
#include <cstdint>

struct OsWindow;
struct SDL_Window;

enum class PlatEventType : uint8_t {
	None,
	Quit,        // the window was asked to close, or the session ends
	FocusGained, // the window became the active one
	FocusLost,
	Paint,       // part of the window must be drawn again
	KeyDown,
	KeyUp,
	ButtonDown,
	ButtonUp,
	Wheel,
	Motion,
};

struct PlatEvent {
	PlatEventType type = PlatEventType::None;
	uint32_t age_ms = 0;   // how long ago the event happened, when it is handed out
	int scan = 0;          // keys: the PC keyboard's set-1 scan code, 1..127
	bool extended = false; // keys: the E0-prefixed key of that scan code
	bool repeat = false;   // keys: a press made by the keyboard's auto-repeat
	int button = 0;        // buttons: 0 left, 1 right, 2 middle
	int wheel = 0;         // wheel: signed distance, 120 per notch, away from the user positive
	int x = 0, y = 0;      // motion: the pointer in window coordinates
	int dx = 0, dy = 0;    // motion: relative movement
};

// True when windows can be shown: a display is named and SDL was not told to
// run offscreen.
bool plat_display_available();

// Creates the window and starts SDL's video. The game's window is a hidden
// 32 by 32 borderless window centred on the screen, made for OpenGL, with the
// system cursor hidden; the dedicated server's is an ordinary resizable window
// with a black background, shown. Null when it cannot be made (the reason is in
// plat_window_error).
OsWindow *plat_window_create(const char *title, bool dedicated);
const char *plat_window_error();
// Destroys the window and stops SDL's video (only forgets them once the
// display is lost).
void plat_window_destroy(OsWindow *window);
// The connection to the display broke (the X server ended under the program).
// From then on nothing touches the display: the window functions do nothing,
// the window is forgotten rather than destroyed, no GL context is deleted.
bool plat_display_lost();
// Runs once when the display is lost, before the program ends through
// plat_exit(1) and its exit handlers: the game saves there what a quit saves.
// The program ends within half a minute of the loss whatever an exit handler
// waits for.
void plat_window_set_lost_handler(void (*fn)());
void plat_window_set_title(OsWindow *window, const char *title);
// The SDL window behind the handle (for the graphics start); null for null.
SDL_Window *plat_window_sdl(OsWindow *window);
// Brings the window to the front (restoring it when minimised).
void plat_window_raise(OsWindow *window);

// The graphics start's placement of the game window.
// Windowed: a framed window with a client area of width x height, centred
// across the desktop's usable area (not left of it) at its top, shown and
// brought to the front.
void plat_window_show_windowed(OsWindow *window, int width, int height);
// Full screen: a frameless window over the whole desktop (at least width x
// height), shown and brought to the front; the graphics device then covers
// the desktop at its own mode.
void plat_window_show_fullscreen(OsWindow *window, int width, int height);
// The size of the window's drawing area in pixels; 0 x 0 without a window.
void plat_window_client_size(OsWindow *window, int *width, int *height);
// The desktop's size in pixels (of the display the window is on, else the
// first); false, with 0 x 0, when no display is known.
bool plat_desktop_size(OsWindow *window, int *width, int *height);

// Reads every waiting event and hands each one, translated, to fn. Events SDL
// has no counterpart for are skipped. Does nothing while SDL's video is off.
void plat_window_pump(void (*fn)(const PlatEvent &event, void *context), void *context);

// Moves the pointer to (x, y) in window coordinates.
void plat_window_warp_mouse(OsWindow *window, int x, int y);
// Relative pointer mode: the pointer is hidden and held, and motion events
// report movement only. False when this machine's video driver cannot do it.
bool plat_mouse_set_relative(bool on);

// The clipboard's text, at most size characters and a NUL (so buf holds
// size + 1); an empty text when there is none. False when empty.
bool plat_clipboard_text(char *buf, int size);

// The keyboard's NumLock state as SDL sees it; setting it changes SDL's view of
// the modifier only (the keyboard's lamp is the desktop's business).
bool plat_numlock_is_on();
void plat_numlock_set(bool on);
