#pragma once
// The level's own message lines: "<level>_text.tbl" beside the level file
// holds up to 64 numbered lines, each with an optional voice sound and its
// text in one or three languages. The Message event shows a line and plays its
// voice by number.
#include "ksdk/os/kstring.h"

constexpr int LEVEL_TEXT_SLOTS = 64;

// Start-up: every slot without sound.
void level_text_init();
// Empties every slot's text and drops its sound.
void level_text_clear();
// Reads the text table of the named level file (its name without extension,
// then "_text.tbl"). false when the file does not open: the slots keep what
// they held. A slot number outside 0..63 skips its entry with a console line.
bool level_text_load(const char *level_filename);
// The slot's text and sound (-1 none); false and an empty text outside 0..63.
bool level_text_get(int slot, String *text, int *sound);
// The text table's name for a level file name (out holds at least 260 bytes).
void level_text_file_name(const char *level_filename, char *out, int size);
