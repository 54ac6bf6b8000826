#pragma once
// Game-wide services. (Least form until they land.)
#include <cstdint>

void game_multi_frame();
void game_write_screenshot();
void game_flip();
void game_darken_screen(float strength);
// CRC-32 of a file by name, 0 when it cannot be read.
uint32_t game_file_checksum(const char *name);
