#pragma once
// Bitmap fonts: `.kf` files loaded into twelve font slots, each font's glyphs
// packed into one square 4444 glyph page that becomes a bitmap with a texture;
// text drawn on the screen (per-pair kerning, newlines, per-line centring), into
// other bitmaps and as textured quads in the world; text measured and broken
// into lines that fit a width.
//
// Fonts are referred to by slot index; -1 (or any index that holds no font)
// means the default font. Fonts arrive in user-map packs from other players,
// so every count, size and offset of a file is checked before it is used: a
// damaged font ends the program with a message naming the font and the fault,
// never reads or writes outside its own data.
//
// `.kf` layout (little-endian, 32-bit integers unless a width is given):
//   id (non-zero), version (0 or 1), format (version 1 only; version 0 means
//   format 15), character count, first character, default spacing, height,
//   kerning pair count, two reserved integers (version 0 only), pixel data size;
//   kerning pairs: count x {first index u8, second index u8, change i8}, sorted
//   by first then second index; characters: count x {spacing, width, pixel
//   offset, first kerning pair i16 (negative: none), reserved i16}; the pixel
//   data; for format -16 a palette of 256 x 4 bytes.
// Glyph pixels are width x height, row after row, starting at the character's
// pixel offset, which counts pixels (bytes for the 1-byte formats, 2-byte
// texels for the 4444 format).
//
// Drawing reaches the bitmap manager and the graphics front end through the
// FontGraphics hooks, which start as (and on null return to) the front end's
// own calls; tests install their own.
#include <cstdint>
#include <vector>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

constexpr int MAX_FONTS = 12;
// The x of font_draw_string that centres every line in the clip rectangle.
constexpr int FONT_CENTER_X = 0x8000;
// Longest font name kept (names are compared whole, with case).
constexpr int FONT_NAME_SIZE = 256;
// Largest advance (either way) a font may give a character: far beyond any
// glyph page, and small enough that no line of text can overflow its width.
constexpr int FONT_MAX_SPACING = 1024;
// Height and line height reported when there is no font at all.
constexpr int FONT_NO_FONT_HEIGHT = 16;

// Glyph pixel formats of a `.kf` file.
constexpr int FONT_FORMAT_COVERAGE = 15;         // 1 byte: coverage 0..14, drawn white
constexpr int FONT_FORMAT_4444 = 0x0F0F0F0F;     // 2 bytes: already 4444 texels
constexpr int FONT_FORMAT_PALETTE = -16;         // 1 byte: index into the 256-entry palette
constexpr int FONT_PALETTE_BYTES = 1024;

enum FontAlign { FONT_ALIGN_LEFT = 0, FONT_ALIGN_CENTER = 1, FONT_ALIGN_RIGHT = 2 };

struct FontKernPair {
	uint8_t first;  // character index (not code) of the left character
	uint8_t second; // character index of the right character
	int8_t change;  // added to the left character's spacing
};

struct FontChar {
	int spacing;      // advance of the pen
	int width;        // glyph width in pixels
	int pixel_offset; // first pixel of the glyph in the pixel data
	int16_t first_kern_pair; // index of its first kerning pair, negative: none
	int16_t reserved;
};

struct Font {
	char name[FONT_NAME_SIZE] = "";
	int id = 0;
	int format = 0;
	int char_count = 0;
	int first_char = 0;
	int default_spacing = 0;
	int height = 0;
	int line_spacing = 0;
	int kern_count = 0;
	int pixel_data_size = 0;
	std::vector<FontKernPair> kern_pairs;
	std::vector<FontChar> chars;
	std::vector<uint8_t> pixel_data;
	std::vector<uint8_t> palette; // format -16 only
	int bitmap = -1;              // the glyph page's bitmap, -1 while it has no texture
	int page_width = 0, page_height = 0;
	std::vector<int> glyph_x, glyph_y; // each character's place in the page
	std::vector<uint16_t> page;        // the glyph page, 4444 texels, row after row
};

// What the fonts need of the bitmap manager and the graphics front ends. Every
// entry may be null (then that part does nothing).
struct FontGraphics {
	// Makes a 4444 user bitmap of width x height from the page texels (row
	// after row) and gives it a texture; its handle, or -1 when that fails.
	int (*make_bitmap)(const uint16_t *texels, int width, int height);
	// Draws the w x h rectangle of a bitmap at (sx, sy) to the screen at (x, y),
	// relative to the clip origin and clipped to the clip rectangle.
	void (*bitmap_section)(int bitmap, int x, int y, int w, int h, int sx, int sy, GrMode mode);
	int (*clip_width)();
	// A textured quad in the world in the current colour: corners top-left,
	// top-right, bottom-right, bottom-left, with their texture coordinates.
	void (*textured_quad_3d)(int bitmap, const Vector3 corners[4], const float uv[4][2], GrMode mode);
	// Copies the w x h rectangle at (sx, sy) of source into dest at (dx, dy).
	void (*blit_to_bitmap)(int dx, int dy, int dest, int sx, int sy, int w, int h, int source);
	int (*bitmap_width)(int bitmap);
	// Gives a glyph page's bitmap back (its texture is gone or about to be remade).
	void (*release_bitmap)(int bitmap);
	// Entry i (0..255) of the front end's gamma table; null: the identity.
	int (*gamma)(int i);
};
// Null restores the front end's.
void font_set_graphics(const FontGraphics *graphics);

// ---- loading ----

// The index of the loaded font of exactly that name, else the font loaded into
// the next slot; -1 when the file is missing or its format unknown. A
// thirteenth font, a newer version, a glyph page too small or a damaged file
// are fatal.
int font_load(const char *name);
// Loads; the first font loaded this way becomes the default. A line spacing
// of 0 or more replaces the font's own.
int font_load_default(const char *name, int line_spacing = -1);
// Loads and makes the font the default; true when it loaded.
bool font_set_default(const char *name);
// Frees every font (the graphics close); slots, default and cursor start anew.
void font_free_all();
// The back end released its textures: every font gives its bitmap back and
// makes a new one on its next draw.
void font_release_bitmaps();

// The outcome of reading a `.kf` image.
enum FontReadResult {
	FONT_READ_OK = 0,
	FONT_READ_BAD_FORMAT,    // a pixel format the loader does not know: the load gives -1
	// The rest are fatal; *error holds the text.
	FONT_READ_NEWER_VERSION, // a version above 1
	FONT_READ_TOO_BIG,       // the glyphs do not fit the glyph page
	FONT_READ_DAMAGED,       // a count, size or offset that the file cannot back
};
// Reads a whole `.kf` file image into font (name, fields, glyph page, glyph
// places); the bitmap stays -1.
FontReadResult font_read_memory(const void *data, size_t size, const char *name, Font *font, char *error,
				size_t error_size);
// The glyph page side for a pixel count: 64, 128 or 256.
int font_page_size(int pixel_count);

// ---- queries ----

// The loaded font of an index (-1 and unused indices: the default); null when none.
const Font *font_get(int font);
int font_default();
int font_count();
// The font's height and its line spacing (16 when there is no font).
int font_get_height(int font);
int font_get_line_height(int font);
// Width and spacing of character c followed by next (kerning applied); the
// character's index, or -1 for a character outside the font (width 0, the
// default spacing).
int font_glyph(const Font &font, int c, int next, int *width, int *spacing);
// Width of the widest line of the first length bytes (-1: all), and the font
// height times (1 + the newlines followed by more text). Null text: 0 x 0.
void font_get_string_size(int *width, int *height, const char *text, int length, int font);
// The text cursor: where the last font_draw_string stopped.
void font_get_cursor(int *x, int *y);

// ---- drawing ----

// Draws text at (x, y) relative to the clip origin; x = FONT_CENTER_X centres
// each line by its own width. '\n' starts a new line a font height lower; other
// bytes below 32 are ignored. A null text only moves the text cursor.
void font_draw_string(int x, int y, const char *text, int font, GrMode mode);
void font_draw_at_cursor(const char *text, int font, GrMode mode);
// FONT_ALIGN_LEFT: x is the left edge; CENTER: x - width / 2; RIGHT: x - width.
void font_draw_aligned(int alignment, int x, int y, const char *text, int font, GrMode mode);
// Copies the glyphs into a bitmap; glyphs at or beyond its width are skipped.
void font_draw_to_bitmap(int x, int y, int bitmap, const char *text, int font);
// Text as quads in the world: the pen starts at position and moves along the
// orientation's right vector by spacing x scale; each glyph is centred on the
// pen. Characters outside the font are skipped without moving the pen.
void font_draw_string_3d(const Vector3 &position, const Matrix3 &orientation, float scale, const char *text,
			 int font, GrMode mode);

// ---- the console overlay ----

struct ConsoleDrawing;
// The console overlay's drawing through the graphics front end and the default
// font, for console_set_drawing.
const ConsoleDrawing *font_console_drawing();

// ---- breaking and wrapping ----

// Where the line that starts at text ends within width: *break_index is the
// line's length; the result is where the next line starts (past the white
// space at the break and one newline), or null when nothing follows. A line
// holds at least one character, and is never wider than width unless that one
// character is: without white space before the width runs out, the line is
// cut after the last character that fits.
const char *font_find_break(int *break_index, const char *text, int width, int font);
// Breaks text into at most max_lines lines narrower than width, at white space
// and after hyphens; line_lengths and line_starts receive each line. After the
// ignore character (0: none) the text up to the next white space is kept on
// the line without being measured. A line holds at least one character.
// Returns the number of lines.
int font_wrap_text(int *line_lengths, const char **line_starts, const char *text, int width, int max_lines,
		   char ignore_char, int font);
