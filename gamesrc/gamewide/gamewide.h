#pragma once
// Game-wide services. (Least form until they land.)
#include <cstdint>

#include "ksdk/math/vector.h"

void game_multi_frame();
void game_write_screenshot();
// Presents the frame (nothing on a dedicated server).
void game_flip();
void game_darken_screen(float strength);
// CRC-32 of a file by name, 0 when it cannot be read.
uint32_t game_file_checksum(const char *name);
// Least form: the mouse update, then every queued key to the callback (null
// allowed) ending with 0; the console key opens the console, and nothing is
// taken while the console is open.
void game_input_pump(void (*key_callback)(int key));
// Least form: the paused flag with its forced rule (a forced pause ends only
// with a forced unpause; no pause in multiplayer), without the sound and clock
// work.
void game_pause(bool forced);
void game_unpause(bool forced);
bool game_is_paused();
// Least form: the name of the newest save file ("" when none).
const char *game_newest_save_name();
// A new vector with the scalar added to, or subtracted from, each component.
Vector3 vec_plus_scalar(const Vector3 &v, float s);
Vector3 vec_minus_scalar(const Vector3 &v, float s);
