#pragma once
// Monitors: the screen of a clutter whose class is a screen shows a camera
// entity's view, drawn into a small texture that stands in for the texture
// "screen.tga" on the clutter's mesh. A monitor shows its camera (view), is
// black (off) or shows noise (static); it may hold several cameras and cycle
// through them.
#include <cstdint>
#include <vector>

#include "ksdk/math/timestamp.h"

struct Player;

enum MonitorState { MONITOR_VIEW = 0, MONITOR_OFF = 1, MONITOR_STATIC = 2 };

// Monitor flags.
constexpr uint32_t MONITOR_MADE = 0x1;
constexpr uint32_t MONITOR_DRAWN_LAST_FRAME = 0x2; // its clutter was drawn in the last frame
constexpr uint32_t MONITOR_HAS_PICTURE = 0x4;      // the texture holds a finished picture
constexpr uint32_t MONITOR_REDRAW_ALWAYS = 0x8;

// Seconds on each camera unless set otherwise.
constexpr float MONITOR_CYCLE_SECONDS = 8.0f;
// The view angle of a monitor's camera.
constexpr float MONITOR_VIEW_ZOOM = 50.0f;
// The noise generator's word at program start.
constexpr uint32_t MONITOR_NOISE_SEED = 0x396A942F;

struct Monitor {
	Monitor *next = nullptr, *prev = nullptr;
	int state = MONITOR_VIEW;
	int clutter = -1;
	// The current camera entity (-1 none).
	int camera = -1;
	// The bitmap handle of the screen texture.
	int render_target = -1;
	// Camera entity handles in the order added.
	std::vector<int> cameras;
	Timestamp cycle_timer;
	float cycle_seconds = MONITOR_CYCLE_SECONDS;
	int width = 0, height = 0;
	uint32_t flags = 0;
};

// Empties the monitor list.
void monitor_init();
// Makes the monitor of a screen clutter (state view when on, else off) with
// its texture of width x height; false when the clutter does not exist.
bool monitor_create(int clutter_handle, int camera_handle, int width, int height, bool on);
// For the monitor of that clutter (nothing when none): the state, redraw on
// every view when redraw is 1, the seconds on each camera (8 when not
// positive).
void monitor_set_state(int clutter_handle, int state, int redraw, float cycle_seconds);
// Appends a camera; an existing camera that is not sentient watches (AI mode
// 15); the first camera becomes the current one.
void monitor_add_camera(int clutter_handle, int camera_handle);
// The current camera; -1 when the clutter has no monitor.
int monitor_get_camera(int clutter_handle);
// The picture is drawn again at the next view.
void monitor_invalidate(int clutter_handle);
// The monitor of a clutter, null when none.
Monitor *monitor_find(int clutter_handle);
void monitor_level_reset();
// Per frame: which monitors were drawn, and camera cycling.
void monitor_update_all();
// Before a local player's world is drawn: every drawn monitor's picture.
void monitor_render_all(Player *viewer);
// The monitors of the level, by index (null past the count).
int monitor_count();
Monitor *monitor_get(int index);
// Draws the current camera's view into the monitor's texture (nothing when it
// holds a picture, or its camera or clutter is gone).
void monitor_render_view(Monitor *monitor);
// True while a monitor's camera view is being drawn (what the viewer's own
// eyes would skip, such as a carried body, shows on the screen).
bool monitor_rendering_view();
// One noise pixel: the generator word advances (s = s x 65539) and the pixel
// is white (0xFFFF) when bit 18 is clear, else black (0).
uint16_t monitor_noise_pixel(uint32_t *state);
// Fills 16-bit pixels with noise from the generator that every monitor
// shares, so that no two screens show the same noise.
void monitor_noise_fill(uint16_t *pixels, int count);
// Frees every monitor and its texture.
void monitor_free_all();
