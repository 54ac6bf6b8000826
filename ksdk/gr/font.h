#pragma once
// Fonts. (Least form until fonts land.)

// Loads a font and returns its handle (-1 when it cannot be loaded).
int font_load_default(const char *name);
// Loads a font and makes it the default; returns its handle.
int font_set_default(const char *name);
// The graphics close: every font's data is freed.
void font_free_all();
// The back end released its textures: every font's glyph bitmap is forgotten,
// so the next draw makes it again.
void font_release_bitmaps();
