#pragma once
// Mouse.
//
// Once per frame mouse_update copies what the window's messages collected
// (three buttons with press and release counts and double-clicks, the wheel)
// into a snapshot that every query reads, together with the pointer position
// inside the screen and the movement since the last frame. In mouse-look
// (captured with recentring) the pointer is held at the centre of the screen
// so that movement never stops at an edge: by SDL's relative mode where the
// video driver offers it, else by moving the pointer back after each frame.
#include "ksdk/os/os.h"

constexpr int MOUSE_BUTTONS = 3; // 0 left, 1 right, 2 middle
constexpr int MOUSE_LEFT = 0;
constexpr int MOUSE_RIGHT = 1;
constexpr int MOUSE_MIDDLE = 2;
constexpr int MOUSE_DOUBLE_CLICK_MS = 400;
constexpr int MOUSE_WHEEL_NOTCH = 120;

// Once: the screen size, the pointer at its centre with the wheel at 0, then
// a flush; registers the message handler and mouse_shutdown with the exit
// handlers. Not called on a dedicated server.
void mouse_init(int screen_width, int screen_height);
void mouse_shutdown();
// The window's messages: buttons, wheel and pointer motion.
void mouse_message_handler(const OsMessage &message);
void mouse_mark_button(int button, bool down);
// Per frame: the snapshot, the position and the movement.
void mouse_update();
void mouse_set_screen_size(int width, int height);
// An update with its movement dropped, then every button let go and no
// click left counted.
void mouse_flush();
void mouse_clear_counts();
// Returns 0; before mouse_init all three are 0 and the result is -1.
int mouse_get_pos(int *x, int *y, int *z);
void mouse_get_delta(int *dx, int *dy, int *dz);
// Moves the pointer to (x, y) in window coordinates when it is elsewhere and
// sets the wheel position to z.
void mouse_set_pos(int x, int y, int z);
// Moves the pointer to (x, y) while the application is active.
void mouse_set_position(int x, int y);
bool mouse_button_down(int button);
bool mouse_double_clicked(int button);
int mouse_press_count(int button);
int mouse_release_count(int button);
bool mouse_button_pressed(int button);
bool mouse_button_released(int button);
// Milliseconds since the button's last press, within the double-click period.
int mouse_button_time(int button);
bool mouse_is_captured();
void mouse_set_captured(bool captured);
// A visible pointer is not captured.
void mouse_set_cursor_visible(bool visible);
void mouse_enable_recentre();
void mouse_disable_recentre();
