#pragma once
// Game-wide services that every screen and level shares: the input pump, the
// cursor and the page flip, the multiplayer frame of the main loop, pause,
// screenshots, explosions, file checksums, difficulty and the save folder.
// The console words "level", "quit" and "dump_tga" are registered here.
#include <cstdint>

#include "ksdk/math/vector.h"

struct Room;

// ---- screens and frame ----

// Once per frame of every screen: while the window is not active the game
// clock stops for a 1000 ms sleep; then the mouse is updated and, unless the
// console is open, every queued key goes to the callback (null allowed),
// ending with 0. The console key opens the console; PrintScreen asks for a
// screenshot.
void game_input_pump(void (*key_callback)(int key));
// Empties the key queue and the mouse's clicks.
void game_flush_input();
// The cursor bitmap "cursor.tga" at the mouse position, or a small cross
// when it cannot be had.
void game_draw_cursor();
// Presents the frame with the cursor on top when the mouse is free; nothing
// on a dedicated server.
void game_flip();

// ---- main-loop frame ----

// The multiplayer frame; in multiplayer also the file transfers and, while a
// level runs under a menu, the world step.
void game_multi_frame();

// ---- pause ----

// A pause stops the game clock, the total frame time and the sounds. It is
// refused in multiplayer. A forced pause (the Pause key) ends only with a
// forced unpause.
void game_pause(bool forced);
void game_unpause(bool forced);
bool game_is_paused();
void game_time_pause();
void game_time_resume();
// "PAUSED" over the darkened screen (only in states 11 and 24).
void game_draw_paused();
// Black at alpha min(strength x 128, 255) over the whole screen (whole_screen)
// or the clip rectangle.
void game_darken_screen(bool whole_screen, float strength);

// ---- screenshots ----

// Takes the next free name of the day, "MMDD_screenNNN" (000 to 999) with
// ".jpg", or ".tga" after dump_tga, in the write folder; copies its path to
// dest (FILE_MAX_PATH bytes) when given and marks the screenshot pending.
// When all 1000 are taken nothing is pending and the HUD says so.
void game_screenshot_name(char *dest);
// End of the main-loop frame: writes the pending screenshot, if any.
void game_write_screenshot();
// The screenshot format: TGA when set, JPEG when clear (the default).
bool game_screenshot_tga();
void game_set_screenshot_tga(bool tga);
// The pending screenshot's name without its extension ("" when none).
const char *game_pending_screenshot();

// ---- explosions ----

// Plays the clip (clip_type -1: none), shakes the view of every local player
// near enough and damages every object within size of pos: power = size x
// strength x the clip's damage factor (1 without a clip).
void game_explosion(int clip_type, Room *room, const Vector3 *prev_pos, const Vector3 *pos, float size,
		    float strength, const Matrix3 *orient);

// ---- other services ----

// CRC-32 of a file by name, 0 when it cannot be read.
uint32_t game_file_checksum(const char *name);
// 0 (easy) to 3 (impossible); other values leave the difficulty as it is.
void game_set_difficulty(int level);
int game_get_difficulty();
// The difficulty last set through game_set_difficulty: the player's choice,
// which the weapon values and the options panel read (the game difficulty
// itself runs at 0 in multiplayer).
int game_get_chosen_difficulty();
// Sets the difficulty the game runs at without changing the chosen one (the
// weapon value sets: multiplayer runs at 0, single player at the choice).
void game_use_difficulty(int level);

// Start-up: the save folder (the write folder's "savegame/"), no last save,
// an empty save image and the point-of-no-return table.
void game_init_save_folder();
// The save folder, ending with '/' ("" before game_init_save_folder).
const char *game_save_folder();
// The save the death popup's Load Last Save loads: the file last written, or
// the one loaded from the Load screen after it ("" when neither happened this
// run). A quick load leaves it as it is.
const char *game_last_save_name();
void game_set_last_save_name(const char *name);

// A new vector with the scalar added to, or subtracted from, each component.
Vector3 vec_plus_scalar(const Vector3 &v, float s);
Vector3 vec_minus_scalar(const Vector3 &v, float s);
