#pragma once
// Fonts. (Least form until fonts land.)

// Loads a font and returns its handle (-1 when it cannot be loaded).
int font_load_default(const char *name);
// Loads a font and makes it the default; returns its handle.
int font_set_default(const char *name);
