/*
 * Loads bitmap fonts, packs their glyphs into a 4444 page, and measures, wraps and draws text with
 * them. font_load reads a file into memory, font_read_memory checks it and builds the page, and
 * make_texture turns the page into a bitmap. Calls that take a font number go through resolve,
 * which falls back to the default font, and widths and kerning come from font_glyph. Graphics
 * calls pass through a replaceable table of functions. The slots, the default font and the cursor
 * are state shared by all these calls.
 */
#include "ksdk/gr/font.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ksdk/bmpman/bm_convert.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"

namespace {

const char SOURCE[] = "ksdk/gr/gr_font";

// Filled from 0 upwards without gaps; a font number is an index here, and slots_used is the next
// index to fill.
Font slots[MAX_FONTS];
bool slot_loaded[MAX_FONTS];
int slots_used = 0;
int default_font = -1;
int current_font = -1;
// The pen position left by the last font_draw_string, where font_draw_at_cursor goes on.
int cursor_x = 0, cursor_y = 0;
// The glyph page as a 4444 user bitmap: its texture's section 0 is written
// through a lock, in whatever format the texture has. A failed lock gives the
// bitmap back.
int front_end_make_bitmap(const uint16_t *texels, int width, int height)
{
	const int handle = bm_create(BM_FORMAT_4444, width, height);
	if (handle < 0)
		return -1;
	GrLock lock{};
	if (!gr_lock(handle, 0, &lock, 2) || !lock.data) {
		bm_release(handle);
		return -1;
	}
	// The locked section may differ in size from the page, so only their common part is copied.
	// The target steps by pitch in bytes, the source by width in 16-bit texels.
	const int rows = std::min(height, lock.h), cols = std::min(width, lock.w);
	for (int y = 0; y < rows; y++)
		bm_convert_pixels(static_cast<uint8_t *>(lock.data) + (size_t)y * (size_t)lock.pitch, lock.format,
				  texels + (size_t)y * (size_t)width, BM_FORMAT_4444, cols);
	gr_unlock(&lock);
	return handle;
}

int front_end_bitmap_width(int bitmap)
{
	int w = 0, h = 0;
	bm_get_size(bitmap, &w, &h);
	return w;
}

// In the current colour.
void front_end_quad_3d(int bitmap, const Vector3 corners[4], const float uv[4][2], GrMode mode)
{
	const Vector2 uvs[4] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}, {uv[2][0], uv[2][1]}, {uv[3][0], uv[3][1]}};
	gr_3d_textured_poly(bitmap, 4, corners, uvs, mode, gr_screen.current_color);
}

int front_end_gamma(int i)
{
	return gr_gamma_table[i & 255];
}

// The graphics front ends and the bitmap manager.
const FontGraphics front_end_graphics = {
	front_end_make_bitmap,
	gr_bitmap_section,
	gr_clip_width,
	front_end_quad_3d,
	gr_blit_to_bitmap,
	front_end_bitmap_width,
	bm_release,
	front_end_gamma,
};

// Entries of a replacement table may be null: the calls below test the pointer first, and
// otherwise skip the step or use a plain default.
FontGraphics graphics = front_end_graphics;

// ---- reading ----

FontReadResult damaged(char *error, size_t error_size, const char *name, const char *what)
{
	if (error && error_size)
		snprintf(error, error_size, "Font %s is damaged: %s\n", name, what);
	return FONT_READ_DAMAGED;
}

FontReadResult fatal_text(char *error, size_t error_size, FontReadResult result, const char *text)
{
	if (error && error_size)
		snprintf(error, error_size, "%s", text);
	return result;
}

int gamma_entry(int i)
{
	// Without a gamma function the value passes unchanged. The clamp keeps it to 8 bits, so the
	// shift in convert_glyph yields at most 15.
	int v = graphics.gamma ? graphics.gamma(i) : i;
	return std::clamp(v, 0, 255);
}

// Converts one glyph's height x width pixels into the page at (gx, gy).
void convert_glyph(Font &f, const FontChar &ch, int gx, int gy)
{
	const int w = ch.width, h = f.height;
	for (int row = 0; row < h; row++) {
		uint16_t *dst = &f.page[(size_t)(gy + row) * (size_t)f.page_width + (size_t)gx];
		// pixel_offset counts pixels, not bytes, which is why the 4444 branch doubles the index.
		const size_t src = (size_t)ch.pixel_offset + (size_t)row * (size_t)w;
		for (int col = 0; col < w; col++) {
			uint16_t texel;
			if (f.format == FONT_FORMAT_4444) {
				const uint8_t *p = &f.pixel_data[(src + (size_t)col) * 2];
				// Low byte first on every machine: bytes 0x34, 0x12 give 0x1234.
				texel = (uint16_t)(p[0] | p[1] << 8);
			} else if (f.format == FONT_FORMAT_PALETTE) {
				const uint8_t *e = &f.palette[(size_t)f.pixel_data[src + (size_t)col] * 4];
				// Only the low 4 bits of each palette byte count, and the fourth byte lands in the
				// top bits: 1, 2, 3, 15 give 0xF321.
				texel = (uint16_t)((e[0] & 15) | (e[1] & 15) << 4 | (e[2] & 15) << 8 | (e[3] & 15) << 12);
			} else {
				// Coverage runs from 0 to 14, and higher values count as 14. With no gamma change,
				// 7 becomes 127, then alpha 7 and texel 0x7FFF: white, with alpha in the top four
				// bits.
				int coverage = std::min<int>(f.pixel_data[src + (size_t)col], 14);
				int alpha = gamma_entry(coverage * 255 / 14) >> 4;
				texel = (uint16_t)(alpha << 12 | 0x0FFF);
			}
			dst[col] = texel;
		}
	}
}

// ---- slots ----

Font *resolve(int font)
{
	// A number that names no loaded font falls back to the default font, so callers may pass -1
	// for it. Null comes back only when there is no default either.
	if (font >= 0 && font < slots_used && slot_loaded[font]) {
		current_font = font;
		return &slots[font];
	}
	if (default_font >= 0 && default_font < slots_used && slot_loaded[default_font]) {
		current_font = default_font;
		return &slots[default_font];
	}
	return nullptr;
}

// Makes the bitmap on first need. A failure leaves -1 behind, so the next draw tries again from
// the page kept in the Font.
bool make_texture(Font &f)
{
	if (f.bitmap >= 0)
		return true;
	if (!graphics.make_bitmap)
		return false;
	f.bitmap = graphics.make_bitmap(f.page.data(), f.page_width, f.page_height);
	if (f.bitmap < 0)
		f.bitmap = -1;
	return f.bitmap >= 0;
}

// The pen advance of byte c before next (0 at the end of the measured text):
// bytes below 32 take no room.
int advance(const Font &f, unsigned char c, unsigned char next)
{
	if (c < 32)
		return 0;
	int w, spacing;
	font_glyph(f, c, next, &w, &spacing);
	return spacing;
}

// Width of the line that starts at s, up to its newline, the end of the text
// or end (null: no limit).
int line_width(const Font &f, const char *s, const char *end)
{
	int width = 0;
	// The pointer never equals a null end, so without a limit the text's own terminator or a
	// newline stops the loop.
	for (const char *p = s; p != end && *p && *p != '\n'; p++) {
		// The last measured character gets 0 as its successor, so it is not kerned and nothing at
		// end is read.
		unsigned char next = (p + 1 != end) ? (unsigned char)p[1] : 0;
		width += advance(f, (unsigned char)*p, next);
	}
	return width;
}

int center_x(const Font &f, const char *line)
{
	int clip = graphics.clip_width ? graphics.clip_width() : 0;
	// A clip width of 640 and a line of 100 give 270; a line of 700 starts at -30.
	return (clip - line_width(f, line, nullptr)) / 2;
}

bool is_space_or_tab(char c)
{
	return c == ' ' || c == '\t';
}

bool is_white(char c)
{
	return c == ' ' || c == '\t' || c == '\n';
}

// Reads the named file into memory; false when it cannot be opened.
bool read_whole_file(const char *name, std::string &out, bool *read_failed)
{
	*read_failed = false;
	FileHandle h;
	// A file that cannot be opened is an ordinary miss, which font_load answers with -1. Once it
	// is open, a bad size, a short read or a failed close sets read_failed instead, which
	// font_load treats as fatal.
	if (file_open(&h, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != FILE_OK)
		return false;
	int size = file_size(&h, nullptr, 0);
	if (size < 0) {
		file_close(&h);
		*read_failed = true;
		return true;
	}
	out.assign((size_t)size, '\0');
	int got = size ? file_read(&h, out.data(), size) : 0;
	if (file_close(&h) != FILE_OK || got != size)
		*read_failed = true;
	return true;
}

} // namespace

void font_set_graphics(const FontGraphics *g)
{
	// Bitmaps already made keep their handles, and the new table is the one asked to draw and
	// release them.
	graphics = g ? *g : front_end_graphics;
}

int font_page_size(int pixel_count)
{
	// The page has over twice the texels the pixels need, which leaves room for unused row ends:
	// 64 x 64 is 4096 for under 2048 pixels. From 8192 pixels on the side stays 256, and the
	// placing loop in font_read_memory rejects what does not fit.
	if (pixel_count < 2048)
		return 64;
	if (pixel_count < 8192)
		return 128;
	return 256;
}

// Parses header, kerning pairs, character records, pixels and palette in file order, checks each
// character, then lays the glyphs out on the page. A result other than FONT_READ_OK can leave the
// Font partly filled, so the caller has to discard it. FONT_READ_BAD_FORMAT is returned without
// writing to error.
FontReadResult font_read_memory(const void *data, size_t size, const char *name, Font *font, char *error,
				size_t error_size)
{
	Font &f = *font;
	f = Font{};
	snprintf(f.name, sizeof f.name, "%s", name ? name : "");
	name = f.name;
	if (size > (size_t)INT_MAX)
		return damaged(error, error_size, name, "the file is too large");
	DataStream r;
	r.open_memory(data, data ? (int)size : 0, name);
	// Bytes not yet read (none after a short read).
	auto left = [&]() -> uint64_t { return r.error() ? 0 : (uint64_t)((int)size - r.tell()); };

	f.id = r.read_int_raw();
	int version = r.read_int_raw();
	if (r.error())
		return damaged(error, error_size, name, "the file ends inside its header");
	if (version > 1)
		return fatal_text(error, error_size, FONT_READ_NEWER_VERSION, "Trying to read a newer font version than supported!!\n");
	if (version < 0)
		return damaged(error, error_size, name, "its version number is negative");
	// Version 0 files have no format field and are taken as coverage. They carry two further
	// values before the pixel data size, which are read only to step over them.
	f.format = version >= 1 ? r.read_int_raw() : FONT_FORMAT_COVERAGE;
	f.char_count = r.read_int_raw();
	f.first_char = r.read_int_raw();
	f.default_spacing = r.read_int_raw();
	f.height = r.read_int_raw();
	f.line_spacing = f.height;
	f.kern_count = r.read_int_raw();
	if (version == 0) {
		r.read_int_raw();
		r.read_int_raw();
	}
	f.pixel_data_size = r.read_int_raw();
	if (r.error())
		return damaged(error, error_size, name, "the file ends inside its header");
	if (f.format != FONT_FORMAT_COVERAGE && f.format != FONT_FORMAT_4444 && f.format != FONT_FORMAT_PALETTE)
		return FONT_READ_BAD_FORMAT;
	if (f.char_count < 0 || f.kern_count < 0 || f.pixel_data_size < 0 || f.height < 0)
		return damaged(error, error_size, name, "a count or size in its header is negative");
	if (f.default_spacing < -FONT_MAX_SPACING || f.default_spacing > FONT_MAX_SPACING)
		return damaged(error, error_size, name, "its default spacing is out of range");

	// Every block must be in the file before anything is allocated for it.
	if ((uint64_t)f.kern_count * 3 > left())
		return damaged(error, error_size, name, "the file ends inside its kerning pairs");
	f.kern_pairs.resize((size_t)f.kern_count);
	for (FontKernPair &k : f.kern_pairs) {
		k.first = r.read_u8();
		k.second = r.read_u8();
		k.change = (int8_t)r.read_u8();
	}
	if ((uint64_t)f.char_count * 16 > left())
		return damaged(error, error_size, name, "the file ends inside its character records");
	f.chars.resize((size_t)f.char_count);
	for (FontChar &c : f.chars) {
		c.spacing = r.read_int_raw();
		c.width = r.read_int_raw();
		c.pixel_offset = r.read_int_raw();
		c.first_kern_pair = r.read_s16();
		c.reserved = r.read_s16();
	}
	if ((uint64_t)f.pixel_data_size > left())
		return damaged(error, error_size, name, "the file ends inside its pixel data");
	f.pixel_data.resize((size_t)f.pixel_data_size);
	if (f.pixel_data_size)
		r.read(f.pixel_data.data(), f.pixel_data_size);
	if (f.format == FONT_FORMAT_PALETTE) {
		if (left() < FONT_PALETTE_BYTES)
			return damaged(error, error_size, name, "the file ends inside its palette");
		f.palette.resize(FONT_PALETTE_BYTES);
		r.read(f.palette.data(), FONT_PALETTE_BYTES);
	}
	if (r.error())
		return damaged(error, error_size, name, "the file ends too soon");

	// A 4444 pixel takes two bytes, and the checks below compare offsets and areas in pixels.
	const int pixel_count = f.format == FONT_FORMAT_4444 ? f.pixel_data_size / 2 : f.pixel_data_size;
	for (int i = 0; i < f.char_count; i++) {
		const FontChar &c = f.chars[(size_t)i];
		char what[128];
		if (c.width < 0) {
			snprintf(what, sizeof what, "character %d has a negative width", i);
			return damaged(error, error_size, name, what);
		}
		if (c.spacing < -FONT_MAX_SPACING || c.spacing > FONT_MAX_SPACING) {
			snprintf(what, sizeof what, "the spacing of character %d is out of range", i);
			return damaged(error, error_size, name, what);
		}
		// Held in 64 bits, so that neither the product nor the sum with the offset can overflow. A
		// glyph without area owns no pixels, so its offset is not checked.
		const int64_t area = (int64_t)c.width * f.height;
		if (area > 0 && (c.pixel_offset < 0 || c.pixel_offset + area > pixel_count)) {
			snprintf(what, sizeof what, "the pixels of character %d lie outside its pixel data", i);
			return damaged(error, error_size, name, what);
		}
		// A negative index means the character has no kerning pairs, so only the upper end is
		// tested.
		if (c.first_kern_pair >= f.kern_count) {
			snprintf(what, sizeof what, "character %d names a kerning pair it does not have", i);
			return damaged(error, error_size, name, what);
		}
	}

	// Place the glyphs in rows of the font's height.
	const int side = font_page_size(pixel_count);
	f.page_width = f.page_height = side;
	f.page.assign((size_t)side * (size_t)side, 0);
	f.glyph_x.assign((size_t)f.char_count, 0);
	f.glyph_y.assign((size_t)f.char_count, 0);
	const char *too_big = "Font too big!\n";
	if (f.height > f.page_height)
		return fatal_text(error, error_size, FONT_READ_TOO_BIG, too_big);
	int px = 0, py = 0;
	for (int i = 0; i < f.char_count; i++) {
		const FontChar &c = f.chars[(size_t)i];
		if (c.width > f.page_width)
			return fatal_text(error, error_size, FONT_READ_TOO_BIG, too_big);
		// A glyph that would touch or pass the right edge starts a new row: on a page 64 wide, a
		// 10-wide glyph at 54 moves down. The new row ends at py + 2 * height, which must still
		// lie on the page.
		if (px + c.width >= f.page_width) {
			if (py + 2 * f.height > f.page_height)
				return fatal_text(error, error_size, FONT_READ_TOO_BIG, too_big);
			py += f.height;
			px = 0;
		}
		f.glyph_x[(size_t)i] = px;
		f.glyph_y[(size_t)i] = py;
		convert_glyph(f, c, px, py);
		px += c.width;
	}
	return FONT_READ_OK;
}

int font_load(const char *name)
{
	if (!name || !name[0])
		return -1;
	// A name that matches a loaded font returns its slot without reading the file again.
	for (int i = 0; i < slots_used; i++)
		if (slot_loaded[i] && strcmp(slots[i].name, name) == 0)
			return i;
	if (slots_used >= MAX_FONTS)
		console_fatal_error(SOURCE, 641, "Too many fonts loaded; the limit is MAX_FONTS (12).\n");

	std::string bytes;
	bool read_failed = false;
	if (!read_whole_file(name, bytes, &read_failed))
		return -1;
	// The slot is filled in place but counted only after success, so a font of unknown format
	// leaves it for the next load.
	const int index = slots_used;
	Font &f = slots[index];
	char error[512];
	if (read_failed) {
		snprintf(error, sizeof error, "Font %.300s could not be read.\n", name);
		console_fatal_error(SOURCE, __LINE__, error);
	}
	FontReadResult result = font_read_memory(bytes.data(), bytes.size(), name, &f, error, sizeof error);
	if (result != FONT_READ_OK) {
		f = Font{};
		if (result == FONT_READ_BAD_FORMAT)
			return -1;
		int line = result == FONT_READ_NEWER_VERSION ? 546 : result == FONT_READ_TOO_BIG ? 696 : __LINE__;
		console_fatal_error(SOURCE, line, error);
	}
	slot_loaded[index] = true;
	slots_used++;
	// A failure here is not an error, since the draw functions call make_texture again.
	make_texture(f);
	return index;
}

int font_load_default(const char *name, int line_spacing)
{
	int index = font_load(name);
	if (index < 0)
		return -1;
	// Only the first font loaded this way becomes the default, while font_set_default replaces the
	// default each time.
	if (default_font < 0)
		default_font = index;
	// A negative value keeps the spacing the font has. The number is what font_get_line_height
	// reports; the draw functions step by height.
	if (line_spacing >= 0)
		slots[index].line_spacing = line_spacing;
	return index;
}

bool font_set_default(const char *name)
{
	int index = font_load(name);
	if (index < 0)
		return false;
	default_font = index;
	return true;
}

// Forgets all fonts, so earlier font numbers stop resolving and the next load starts again at slot
// 0.
void font_free_all()
{
	for (int i = 0; i < MAX_FONTS; i++) {
		slots[i] = Font{};
		slot_loaded[i] = false;
	}
	slots_used = 0;
	default_font = current_font = -1;
	cursor_x = cursor_y = 0;
}

void font_release_bitmaps()
{
	// A glyph page lives only in its texture, so a page whose texture went is
	// given back rather than left holding a bitmap slot at every level change.
	for (int i = 0; i < slots_used; i++) {
		if (slots[i].bitmap >= 0 && graphics.release_bitmap)
			graphics.release_bitmap(slots[i].bitmap);
		// Marks the bitmap as missing, so make_texture builds a new one from the page at the next
		// draw.
		slots[i].bitmap = -1;
	}
}

const Font *font_get(int font)
{
	return resolve(font);
}

int font_default()
{
	return default_font;
}

int font_count()
{
	return slots_used;
}

int font_get_height(int font)
{
	const Font *f = resolve(font);
	return f ? f->height : FONT_NO_FONT_HEIGHT;
}

int font_get_line_height(int font)
{
	const Font *f = resolve(font);
	return f ? f->line_spacing : FONT_NO_FONT_HEIGHT;
}

int font_glyph(const Font &f, int c, int next, int *width, int *spacing)
{
	// Maps the byte to a record index; kerning pairs hold such indexes too, not character codes.
	// With first_char 32, 'A' (65) is record 33. A byte without a record returns -1 and takes the
	// default spacing.
	const int64_t index = (int64_t)(unsigned char)c - f.first_char;
	if (index < 0 || index >= f.char_count) {
		*width = 0;
		*spacing = f.default_spacing;
		return -1;
	}
	const int i = (int)index;
	const FontChar &ch = f.chars[(size_t)i];
	*width = ch.width;
	*spacing = ch.spacing;
	if (ch.first_kern_pair >= 0 && next != 0 && next != '\n') {
		const int64_t j = (int64_t)(unsigned char)next - f.first_char;
		if (j >= 0 && j < f.char_count) {
			// The pairs of one character lie together in rising order of second, so the search can
			// stop at the first one not below j. The file has to supply them in that order. For
			// 'A' before 'V' (record 54), a pair 33, 54, -2 turns a spacing of 10 into 8.
			for (int k = ch.first_kern_pair; k < f.kern_count && f.kern_pairs[(size_t)k].first == i; k++) {
				const FontKernPair &pair = f.kern_pairs[(size_t)k];
				if (pair.second >= j) {
					if (pair.second == j)
						*spacing += pair.change;
					break;
				}
			}
		}
	}
	return i;
}

void font_get_string_size(int *width, int *height, const char *text, int length, int font)
{
	int w = 0, h = 0;
	const Font *f = text ? resolve(font) : nullptr;
	if (f) {
		// A negative length measures the whole text.
		const char *end = length >= 0 ? text + length : nullptr;
		int lines = 1;
		for (const char *line = text;;) {
			w = std::max(w, line_width(*f, line, end));
			const char *p = line;
			while (p != end && *p && *p != '\n')
				p++;
			if (p == end || !*p)
				break;
			line = p + 1;
			// A newline that ends the text opens no further line: "ab\n" is one line high and
			// "ab\n\nc" three. An empty text still counts as one line.
			if (line == end || !*line)
				break;
			lines++;
		}
		h = f->height * lines;
	}
	if (width)
		*width = w;
	if (height)
		*height = h;
}

void font_get_cursor(int *x, int *y)
{
	if (x)
		*x = cursor_x;
	if (y)
		*y = cursor_y;
}

void font_draw_string(int x, int y, const char *text, int font, GrMode mode)
{
	// Null text only moves the cursor.
	if (!text) {
		cursor_x = x;
		cursor_y = y;
		return;
	}
	Font *f = resolve(font);
	if (!f || !make_texture(*f))
		return;
	// Centring is worked out afresh for each line, from that line's own width.
	const bool centred = x == FONT_CENTER_X;
	int pen_x = centred ? center_x(*f, text) : x;
	int pen_y = y;
	for (const char *p = text; *p; p++) {
		const unsigned char c = (unsigned char)*p;
		if (c == '\n') {
			pen_y += f->height;
			pen_x = centred ? center_x(*f, p + 1) : x;
			continue;
		}
		if (c < 32)
			continue;
		int w, spacing;
		int i = font_glyph(*f, c, (unsigned char)p[1], &w, &spacing);
		// A character with no glyph or no width draws nothing but still moves the pen by its
		// spacing.
		if (i >= 0 && w > 0 && graphics.bitmap_section)
			graphics.bitmap_section(f->bitmap, pen_x, pen_y, w, f->height, f->glyph_x[(size_t)i],
						f->glyph_y[(size_t)i], mode);
		pen_x += spacing;
	}
	cursor_x = pen_x;
	cursor_y = pen_y;
}

void font_draw_at_cursor(const char *text, int font, GrMode mode)
{
	font_draw_string(cursor_x, cursor_y, text, font, mode);
}

void font_draw_aligned(int alignment, int x, int y, const char *text, int font, GrMode mode)
{
	int w = 0, h = 0;
	// The width is that of the widest line and the whole block moves by it, so the lines share one
	// left edge instead of being aligned one by one. Centred on 100 with a widest line of 60, each
	// line starts at 70.
	font_get_string_size(&w, &h, text, -1, font);
	if (alignment == FONT_ALIGN_CENTER)
		x -= w / 2;
	else if (alignment == FONT_ALIGN_RIGHT)
		x -= w;
	font_draw_string(x, y, text, font, mode);
}

void font_draw_to_bitmap(int x, int y, int bitmap, const char *text, int font)
{
	Font *f = text ? resolve(font) : nullptr;
	if (!f || !make_texture(*f))
		return;
	const int limit = graphics.bitmap_width ? graphics.bitmap_width(bitmap) : INT_MAX;
	int pen_x = x, pen_y = y;
	for (const char *p = text; *p; p++) {
		const unsigned char c = (unsigned char)*p;
		if (c == '\n') {
			pen_y += f->height;
			pen_x = x;
			continue;
		}
		if (c < 32)
			continue;
		int w, spacing;
		int i = font_glyph(*f, c, (unsigned char)p[1], &w, &spacing);
		// The scan goes on past the right edge, since a later newline brings the pen back to x.
		if (i >= 0 && w > 0 && pen_x < limit && graphics.blit_to_bitmap)
			graphics.blit_to_bitmap(pen_x, pen_y, bitmap, f->glyph_x[(size_t)i], f->glyph_y[(size_t)i], w,
						f->height, f->bitmap);
		pen_x += spacing;
	}
}

void font_draw_string_3d(const Vector3 &position, const Matrix3 &orientation, float scale, const char *text,
			 int font, GrMode mode)
{
	Font *f = text ? resolve(font) : nullptr;
	if (!f || !make_texture(*f))
		return;
	const Vector3 &right = orientation.rvec;
	const Vector3 &up = orientation.uvec;
	const float page_w = (float)f->page_width, page_h = (float)f->page_height;
	const float height = (float)f->height;
	Vector3 pen = position;
	int lines = 0;
	for (const char *p = text; *p; p++) {
		const unsigned char c = (unsigned char)*p;
		if (c == '\n') {
			lines++;
			// Measured from position, not from the pen, which has moved along right by now. With
			// height 16 and scale 0.5, the second newline puts the pen 16 units below position.
			const float down = (float)lines * height * scale;
			pen = {position.x - up.x * down, position.y - up.y * down, position.z - up.z * down};
			continue;
		}
		int w, spacing;
		int i = c < 32 ? -1 : font_glyph(*f, c, (unsigned char)p[1], &w, &spacing);
		if (i < 0)
			continue;
		// The pen is the centre of the glyph, so position is the middle of the first character and
		// not a corner.
		const float hw = (float)w / 2.0f * scale, hh = height / 2.0f * scale;
		const Vector3 r = {right.x * hw, right.y * hw, right.z * hw};
		const Vector3 u = {up.x * hh, up.y * hh, up.z * hh};
		const Vector3 corners[4] = {
			{pen.x - r.x + u.x, pen.y - r.y + u.y, pen.z - r.z + u.z},
			{pen.x + r.x + u.x, pen.y + r.y + u.y, pen.z + r.z + u.z},
			{pen.x + r.x - u.x, pen.y + r.y - u.y, pen.z + r.z - u.z},
			{pen.x - r.x - u.x, pen.y - r.y - u.y, pen.z - r.z - u.z},
		};
		const float gx = (float)f->glyph_x[(size_t)i], gy = (float)f->glyph_y[(size_t)i];
		// Texture coordinates are fractions of the page: a 16-wide glyph at x 64 on a 256 page
		// runs from 0.25 to 0.3125.
		const float u0 = gx / page_w, v0 = gy / page_h;
		const float u1 = (gx + (float)w) / page_w, v1 = (gy + height) / page_h;
		const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
		if (graphics.textured_quad_3d)
			graphics.textured_quad_3d(f->bitmap, corners, uv, mode);
		const float step = (float)spacing * scale;
		pen = {pen.x + right.x * step, pen.y + right.y * step, pen.z + right.z * step};
	}
}

// Gives the length of the first line in break_index and returns where the next one begins, or null
// when no text is left for it. If all lines already fit, the whole text is reported as one piece
// with its newlines inside.
const char *font_find_break(int *break_index, const char *text, int width, int font)
{
	int dummy;
	if (!break_index)
		break_index = &dummy;
	*break_index = 0;
	// An empty text has no line to break, whatever the width: a line of "at
	// least one character" would lie past its end.
	if (!text || !text[0])
		return nullptr;
	const int length = (int)strlen(text);
	const Font *f = resolve(font);
	// Does every line fit? Stops at the first that does not, so that breaking
	// a long text line by line stays linear.
	bool fits = true;
	for (const char *line = text; f && fits;) {
		// Without a font this never runs and fits stays true, so the code after the early return
		// can rely on f.
		fits = line_width(*f, line, nullptr) <= width;
		line = strchr(line, '\n');
		if (!line)
			break;
		line++;
	}
	if (fits) {
		*break_index = length;
		return nullptr;
	}
	int brk = -1;
	int stop = length;
	int before = 0; // width of the characters before i, kerned to their successors
	for (int i = 0; i < length; i++) {
		const char c = text[i];
		// Remembers where each run of white space begins, so the blanks before a break stay out of
		// the line's length.
		if (is_white(c) && (i == 0 || !is_white(text[i - 1])))
			brk = i;
		if (c == '\n') {
			*break_index = brk;
			return text + i + 1;
		}
		// The candidate is measured unkerned, as the last character of a line, and only then added
		// with its kerning. A line exactly as wide as width fits: for 100, 90 + 10 passes and 91 +
		// 10 stops.
		if (before + advance(*f, (unsigned char)c, 0) > width) {
			stop = i;
			break;
		}
		before += advance(*f, (unsigned char)c, (unsigned char)text[i + 1]);
	}
	// With no white space so far the word itself is cut, after at least one character, so a caller
	// that loops over the text moves on even when width is tiny.
	if (brk < 0)
		brk = std::max(stop, 1);
	*break_index = brk;
	// Drops the blanks at the break and one newline after them, which would otherwise show up as
	// an empty line.
	int next = brk;
	while (is_space_or_tab(text[next]))
		next++;
	if (text[next] == '\n')
		next++;
	return text[next] ? text + next : nullptr;
}

// Works in one pass: start marks the open line and is null between lines, brk is the last place it
// may break, and before is its width so far. The stored lines are spans of the caller's text
// without terminators, so that text must outlive them.
int font_wrap_text(int *line_lengths, const char **line_starts, const char *text, int width, int max_lines,
		   char ignore_char, int font)
{
	if (!text || max_lines <= 0)
		return 0;
	const Font *f = resolve(font);
	Font none;
	if (!f)
		f = &none; // no font: every character takes no room
	int lines = 0;
	auto store = [&](const char *start, const char *end) {
		if (line_lengths)
			line_lengths[lines] = (int)(end - start);
		if (line_starts)
			line_starts[lines] = start;
		lines++;
	};

	// White space before the first word is dropped, newlines included. Later newlines are kept, so
	// a blank line inside the text is stored with length 0.
	const char *e = text;
	while (is_white(*e))
		e++;
	const char *start = nullptr;
	const char *brk = nullptr;
	bool skipping = false;
	int before = 0;        // measured width before the last measured character
	int last = -1;         // the last measured character
	while (*e && lines < max_lines) {
		const char c = *e;
		if (!start) {
			if (is_space_or_tab(c)) {
				e++;
				continue;
			}
			start = e;
			brk = nullptr;
			skipping = false;
			before = 0;
			last = -1;
		}
		// Text from ignore_char up to the next white space takes no width, though it stays in the
		// stored span.
		if (skipping) {
			if (!is_white(c)) {
				e++;
				continue;
			}
			skipping = false;
		}
		if (c == '\n') {
			store(start, e);
			start = nullptr;
			e++;
			continue;
		}
		// A zero ignore_char turns the skipping off.
		if (ignore_char && c == ignore_char) {
			skipping = true;
			e++;
			continue;
		}
		// A line may break after a hyphen, which stays on it, or before the first blank of a run.
		if (e > start && e[-1] == '-')
			brk = e;
		if (is_space_or_tab(c) && e > start && !is_space_or_tab(e[-1]))
			brk = e;
		if (last >= 0)
			before += advance(*f, (unsigned char)last, (unsigned char)c);
		last = (unsigned char)c;
		// Strictly less, unlike font_find_break: with characters 10 wide and a width of 30, two
		// fit and the third starts a new line.
		if (before + advance(*f, (unsigned char)c, 0) < width) {
			e++;
			continue;
		}
		// The line is full.
		if (brk) {
			store(start, brk);
			// Goes back to the break, so what followed it is measured again on the next line,
			// where leading blanks are skipped.
			e = brk;
		} else if (e == start) {
			store(start, e + 1); // a lone character wider than the line
			e++;
		} else {
			// Here e stays put, so the character that did not fit opens the next line.
			store(start, e);
		}
		start = nullptr;
	}
	// Text that ends without a newline leaves its last line open; it is stored here with any
	// trailing blanks.
	if (start && lines < max_lines)
		store(start, start + strlen(start));
	return lines;
}

namespace {

int console_screen_width()
{
	return gr_screen_width();
}

int console_screen_height()
{
	return gr_screen_height();
}

void console_fill_rect(int x, int y, int w, int h, Color color, GrMode mode)
{
	gr_set_color(color.r, color.g, color.b, color.a);
	gr_rect(x, y, w, h, mode);
}

void console_text(int x, int y, const char *text, Color color, GrMode mode)
{
	gr_set_color(color.r, color.g, color.b, color.a);
	// Font -1 is no valid slot, so resolve picks the default font, the same one console_text_width
	// and console_wrap measure with.
	font_draw_string(x, y, text, -1, mode);
}

int console_text_width(const char *text)
{
	int w = 0;
	font_get_string_size(&w, nullptr, text, -1, -1);
	return w;
}

// Wraps into at most max_lines copies, each cut to a console line.
int console_wrap(const char *text, int width, char (*lines)[CONSOLE_LINE_LENGTH + 1], int max_lines)
{
	constexpr int MOST = 16;
	int lengths[MOST];
	const char *starts[MOST];
	// The local arrays hold 16 lines, so a larger max_lines is cut to that. The 0 passes no ignore
	// character.
	const int n = font_wrap_text(lengths, starts, text, width, std::min(max_lines, MOST), 0, -1);
	for (int i = 0; i < n; i++) {
		// The cut leaves the last byte of the row for the terminator, which the spans from
		// font_wrap_text lack.
		const int len = std::min(lengths[i], CONSOLE_LINE_LENGTH);
		memcpy(lines[i], starts[i], (size_t)len);
		lines[i][len] = 0;
	}
	return n;
}

const ConsoleDrawing console_drawing = {
	console_screen_width, console_screen_height, console_fill_rect, console_text, console_text_width, console_wrap,
};

} // namespace

const ConsoleDrawing *font_console_drawing()
{
	return &console_drawing;
}
