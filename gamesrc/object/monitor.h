#pragma once
// Monitors: screens that show a camera's view. (Least form until objects land:
// there are no monitors.)

struct Monitor;
struct Player;

// Empties the monitor list and registers its shutdown.
void monitor_init();
void monitor_level_reset();
// Updates the monitors' visible flags and camera cycling.
void monitor_update_all();
// Renders every visible monitor's camera view into its texture.
void monitor_render_all(Player *player);
// The monitors of the level, by index (null past the count).
int monitor_count();
Monitor *monitor_get(int index);
// Renders the monitor's current camera view into its texture.
void monitor_render_view(Monitor *monitor);
// True while a monitor's camera view is being drawn (what the viewer's own
// eyes would skip, such as a carried body, shows on the screen).
bool monitor_rendering_view();

// Unlinks every monitor.
void monitor_free_all();
