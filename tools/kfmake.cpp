// Builds a `.kf` bitmap font from a scalable system font through FreeType.
//
//   kfmake OUT.kf FONT_FILE PIXEL_SIZE [FIRST [LAST]]
//
// Characters FIRST..LAST (default 32..126) are rasterised at PIXEL_SIZE pixels
// per em, anti-aliased into 15 coverage levels; byte codes above 127 are taken
// as Latin-1. Every glyph cell is one font height tall (ascender to descender)
// and at least its advance wide; the font's kerning table becomes kerning
// pairs. The result is read back with the game's own reader, so a font that
// would not fit its glyph page is refused here and not in the game.
//
// For example the interface fonts:
//   kfmake bcpc-medium.kf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 11
//   kfmake bcpc-large.kf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf 16
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"

namespace {

int to_pixels(FT_Pos v)
{
	return (int)((v + 32) >> 6);
}

bool parse_int(const char *text, int lo, int hi, int *out)
{
	char *end = nullptr;
	long v = strtol(text, &end, 0);
	if (!*text || *end || v < lo || v > hi)
		return false;
	*out = (int)v;
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	int size = 0, first = 32, last = 126;
	if (argc < 4 || argc > 6 || !parse_int(argv[3], 4, 128, &size) ||
	    (argc > 4 && !parse_int(argv[4], 1, 255, &first)) || (argc > 5 && !parse_int(argv[5], first, 255, &last))) {
		fprintf(stderr, "usage: %s OUT.kf FONT_FILE PIXEL_SIZE [FIRST [LAST]]\n"
				"  PIXEL_SIZE 4..128; FIRST and LAST byte codes 1..255 (default 32..126)\n",
			argv[0]);
		return 2;
	}
	FT_Library library;
	if (FT_Init_FreeType(&library)) {
		fprintf(stderr, "%s: FreeType did not start\n", argv[0]);
		return 1;
	}
	FT_Face face;
	if (FT_New_Face(library, argv[2], 0, &face) || FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size)) {
		fprintf(stderr, "%s: cannot read %s at %d pixels\n", argv[0], argv[2], size);
		FT_Done_FreeType(library);
		return 1;
	}

	const int ascent = to_pixels(face->size->metrics.ascender);
	const int descent = to_pixels(-face->size->metrics.descender);
	FontSource src;
	src.first_char = first;
	src.height = ascent + descent;
	src.default_spacing = std::max(1, size / 3);
	if (FT_Load_Char(face, ' ', FT_LOAD_DEFAULT) == 0)
		src.default_spacing = to_pixels(face->glyph->advance.x);

	for (int code = first; code <= last; code++) {
		FontSourceGlyph g;
		const FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)code);
		if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
			g.spacing = src.default_spacing; // nothing to show: a blank of the default width
			src.glyphs.push_back(g);
			continue;
		}
		const FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap &bm = slot->bitmap;
		g.spacing = to_pixels(slot->advance.x);
		const int left = slot->bitmap_left;
		const int top = ascent - slot->bitmap_top;
		g.width = std::max(g.spacing, left + (int)bm.width);
		g.width = std::max(g.width, 0);
		g.pixels.assign((size_t)g.width * (size_t)src.height, 0);
		for (int row = 0; row < (int)bm.rows; row++) {
			const int y = top + row;
			if (y < 0 || y >= src.height)
				continue;
			for (int col = 0; col < (int)bm.width; col++) {
				const int x = left + col;
				if (x < 0 || x >= g.width)
					continue;
				int value;
				if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
					value = (bm.buffer[row * bm.pitch + col / 8] >> (7 - col % 8) & 1) ? 255 : 0;
				else
					value = bm.buffer[row * bm.pitch + col];
				g.pixels[(size_t)y * (size_t)g.width + (size_t)x] = (uint8_t)((value * 14 + 127) / 255);
			}
		}
		src.glyphs.push_back(std::move(g));
	}

	if (FT_HAS_KERNING(face)) {
		for (int a = first; a <= last; a++) {
			const FT_UInt ga = FT_Get_Char_Index(face, (FT_ULong)a);
			if (!ga)
				continue;
			for (int b = first; b <= last; b++) {
				const FT_UInt gb = FT_Get_Char_Index(face, (FT_ULong)b);
				FT_Vector delta;
				if (!gb || FT_Get_Kerning(face, ga, gb, FT_KERNING_DEFAULT, &delta) != 0)
					continue;
				const int change = std::clamp(to_pixels(delta.x), -128, 127);
				if (change != 0)
					src.kerning.push_back({a, b, change});
			}
		}
	}
	FT_Done_Face(face);
	FT_Done_FreeType(library);

	std::string bytes, error;
	if (!font_build(src, bytes, &error)) {
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		return 1;
	}
	Font check;
	char text[512];
	if (font_read_memory(bytes.data(), bytes.size(), argv[1], &check, text, sizeof text) != FONT_READ_OK) {
		fprintf(stderr, "%s: the game would refuse this font: %s", argv[0], text);
		return 1;
	}
	if (!font_write(argv[1], src, &error)) {
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		return 1;
	}
	printf("%s: %d characters from %d, height %d, %zu kerning pairs, glyph page %d x %d\n", argv[1],
	       (int)src.glyphs.size(), first, src.height, src.kerning.size(), check.page_width, check.page_height);
	return 0;
}
