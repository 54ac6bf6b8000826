#pragma once
// The HUD and its message queue. (Least form until the HUD lands: nothing is shown.)

struct Player;
struct Color;

// Reads "hud.tbl" and loads the HUD fonts and bitmaps (nothing on a dedicated server).
void hud_init();
void hud_level_init();
void hud_level_shutdown();
// Draw the weapon reticle and the HUD of the player.
void hud_draw_reticle(Player *player);
void hud_render(Player *player);
// The player's per-frame HUD timers.
void hud_player_update(Player *player);
// Adds a HUD message: colour or null, duration in ms (0 = the default).
void hud_msg_add(const char *text, const Color *colour, int duration_ms, int option);
// Loads a HUD bitmap by its name with "_0" before the extension (weapon icons
// and reticles); -1 when it does not load.
int hud_load_bitmap_0(const char *name);

// The use-key indicator of the object: shown again after timeout_ms, or
// removed. (Least form until the indicators land.)
void hud_use_indicator_set_timeout(int handle, int timeout_ms);
void hud_use_indicator_remove(int handle);
