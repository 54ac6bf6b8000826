// Fonts (.kf), which user maps and mods bring: the file reader with its glyph
// page, the load by name, and everything that then measures, breaks, wraps and
// draws text with the font. Drawing goes to fakes that check every glyph
// rectangle lies in the glyph page. A damaged font ends the program through
// the exit seam: a pass.
//
// The input is the font file's bytes; the texts drawn are fixed ones and one
// made of the input's own last bytes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

std::string build(const FontSource &s)
{
	std::string out, error;
	if (!font_build(s, out, &error)) {
		fprintf(stderr, "seed font: %s\n", error.c_str());
		abort();
	}
	return out;
}

FontSource sample(int format, int bytes_per_pixel)
{
	FontSource s;
	s.format = format;
	s.first_char = 'A';
	s.height = 3;
	s.default_spacing = 2;
	for (int i = 0; i < 5; i++) {
		FontSourceGlyph g;
		g.width = 1 + i % 3;
		g.spacing = g.width + 1;
		g.pixels.assign((size_t)(g.width * s.height * bytes_per_pixel), (uint8_t)(i * 3));
		s.glyphs.push_back(g);
	}
	s.kerning = {{'A', 'B', -1}, {'A', 'D', 2}, {'C', 'A', -2}};
	if (format == FONT_FORMAT_PALETTE)
		s.palette.assign(FONT_PALETTE_BYTES, 0x5a);
	return s;
}

std::vector<FuzzSeed> seeds()
{
	FontSource old = sample(FONT_FORMAT_COVERAGE, 1);
	old.version = 0;
	FontSource wide = sample(FONT_FORMAT_COVERAGE, 1);
	wide.height = 9;
	for (FontSourceGlyph &g : wide.glyphs) {
		g.width = 30;
		g.pixels.assign(30 * 9, 7);
	}
	return {
		{"coverage", build(sample(FONT_FORMAT_COVERAGE, 1))},
		{"4444", build(sample(FONT_FORMAT_4444, 2))},
		{"palette", build(sample(FONT_FORMAT_PALETTE, 1))},
		{"version-0", build(old)},
		{"rows", build(wide)},
	};
}

const Font *current = nullptr;

void check_rect(int sx, int sy, int w, int h)
{
	FUZZ_CHECK(current && sx >= 0 && sy >= 0 && w >= 0 && h >= 0);
	FUZZ_CHECK(sx + w <= current->page_width && sy + h <= current->page_height);
}

int make_bitmap(const uint16_t *texels, int width, int height)
{
	FUZZ_CHECK(texels && width == height && (width == 64 || width == 128 || width == 256));
	return 1;
}
void bitmap_section(int, int, int, int w, int h, int sx, int sy, GrMode)
{
	check_rect(sx, sy, w, h);
}
int clip_width()
{
	return 640;
}
void quad_3d(int, const Vector3[4], const float uv[4][2], GrMode)
{
	for (int i = 0; i < 4; i++)
		FUZZ_CHECK(uv[i][0] >= 0 && uv[i][0] <= 1 && uv[i][1] >= 0 && uv[i][1] <= 1);
}
void blit(int, int, int, int sx, int sy, int w, int h, int)
{
	check_rect(sx, sy, w, h);
}
int bitmap_width(int)
{
	return 64;
}
void release_bitmap(int) {}
const FontGraphics fakes = {make_bitmap, bitmap_section, clip_width, quad_3d, blit, bitmap_width, release_bitmap, nullptr};

void check_font(const Font &f)
{
	FUZZ_CHECK((int)f.chars.size() == f.char_count && (int)f.kern_pairs.size() == f.kern_count);
	FUZZ_CHECK(f.glyph_x.size() == f.chars.size() && f.glyph_y.size() == f.chars.size());
	FUZZ_CHECK(f.page.size() == (size_t)f.page_width * (size_t)f.page_height);
	for (size_t i = 0; i < f.chars.size(); i++) {
		const FontChar &c = f.chars[i];
		FUZZ_CHECK(c.width >= 0 && c.first_kern_pair < f.kern_count);
		if (c.width > 0 && f.height > 0)
			FUZZ_CHECK(f.glyph_x[i] + c.width <= f.page_width && f.glyph_y[i] + f.height <= f.page_height);
	}
}

void use_text(int font, const std::string &s)
{
	const char *text = s.c_str();
	const size_t len = strlen(text);
	int w = 0, h = 0;
	font_get_string_size(&w, &h, text, -1, font);
	font_get_string_size(&w, &h, text, (int)(len / 2), font);
	font_draw_string(10, 10, text, font, gr_mode_text);
	font_draw_string(FONT_CENTER_X, 10, text, font, gr_mode_text);
	font_draw_at_cursor(text, font, gr_mode_text);
	for (int a : {FONT_ALIGN_LEFT, FONT_ALIGN_CENTER, FONT_ALIGN_RIGHT})
		font_draw_aligned(a, 320, 5, text, font, gr_mode_text);
	font_draw_to_bitmap(0, 0, 2, text, font);
	Matrix3 m;
	m.rvec = {1, 0, 0};
	m.uvec = {0, 1, 0};
	m.fvec = {0, 0, 1};
	font_draw_string_3d(Vector3{0, 0, 5}, m, 0.5f, text, font, gr_mode_text);

	for (int width : {-1, 0, 1, 7, 40, 640}) {
		// Line by line to the end: every line moves on.
		const char *p = text;
		size_t steps = 0;
		while (p) {
			int brk = -1;
			const char *next = font_find_break(&brk, p, width, font);
			FUZZ_CHECK(brk >= 0 && (size_t)brk <= strlen(p));
			FUZZ_CHECK(!next || (next > p && next <= text + len));
			p = next;
			FUZZ_CHECK(++steps <= len + 1);
		}
		for (char ignore : {'\0', '$'}) {
			const int most = 8;
			std::unique_ptr<int[]> lengths(new int[most]);
			std::unique_ptr<const char *[]> starts(new const char *[most]);
			int n = font_wrap_text(lengths.get(), starts.get(), text, width, most, ignore, font);
			FUZZ_CHECK(n >= 0 && n <= most);
			for (int i = 0; i < n; i++)
				FUZZ_CHECK(starts[i] >= text && lengths[i] >= 0 && starts[i] + lengths[i] <= text + len);
		}
	}
}

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fz.kf";
	// There before its folder is registered, so the load by name finds it.
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".kf", 0);
	font_set_graphics(&fakes);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::unique_ptr<uint8_t[]> file(new uint8_t[size ? size : 1]);
	memcpy(file.get(), data, size);
	Font read;
	char error[512] = "";
	FontReadResult r = font_read_memory(file.get(), size, "fz.kf", &read, error, sizeof error);
	if (r == FONT_READ_OK)
		check_font(read);
	else if (r != FONT_READ_BAD_FORMAT)
		FUZZ_CHECK(error[0] != 0);

	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	font_free_all();
	bool ended = false;
	int font = -1;
	try {
		font = font_load_default("fz.kf");
	} catch (const FuzzExit &) {
		ended = true;
	}
	// The load agrees with the reader: loaded, refused, or the program's end.
	FUZZ_CHECK(r == FONT_READ_OK ? font >= 0 : r == FONT_READ_BAD_FORMAT ? font == -1 && !ended : ended);
	if (font >= 0) {
		current = font_get(font);
		FUZZ_CHECK(current);
		check_font(*current);
		std::string tail((const char *)data + (size > 48 ? size - 48 : 0), size > 48 ? 48 : size);
		for (const std::string &t : {std::string("ABCDE ABBA-CAD\nE  D\tC A$B"), std::string("\n\n-A-"),
					     std::string(""), std::string("A"), tail}) {
			use_text(font, t);
			use_text(-1, t);
		}
		font_release_bitmaps();
		use_text(font, "AB CD");
	}
	current = nullptr;
	font_free_all();
	return 0;
}
