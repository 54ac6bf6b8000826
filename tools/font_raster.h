#pragma once
// Rasterises a scalable font through FreeType into a font source for the
// `.kf` writer: shared by the font tool and the demo data writer (the only
// programs that link FreeType).
//
// Characters first..last are rasterised at size pixels per em, anti-aliased
// into 15 coverage levels; byte codes above 127 are taken as Latin-1. Every
// glyph cell is one font height tall (ascender to descender) and at least its
// advance wide; the font's kerning table becomes kerning pairs. A character
// the font lacks is a blank of the default spacing (the advance of a space).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"

inline int font_raster_pixels(FT_Pos v)
{
	return (int)((v + 32) >> 6);
}

inline bool font_rasterise(const char *font_file, int size, int first, int last, FontSource *out,
			   std::string *error)
{
	FT_Library library;
	if (FT_Init_FreeType(&library)) {
		*error = "FreeType did not start";
		return false;
	}
	FT_Face face;
	if (FT_New_Face(library, font_file, 0, &face) || FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size)) {
		*error = std::string("cannot read ") + font_file + " at " + std::to_string(size) + " pixels";
		FT_Done_FreeType(library);
		return false;
	}
	const int ascent = font_raster_pixels(face->size->metrics.ascender);
	const int descent = font_raster_pixels(-face->size->metrics.descender);
	FontSource src;
	src.first_char = first;
	src.height = ascent + descent;
	src.default_spacing = std::max(1, size / 3);
	if (FT_Load_Char(face, ' ', FT_LOAD_DEFAULT) == 0)
		src.default_spacing = font_raster_pixels(face->glyph->advance.x);

	for (int code = first; code <= last; code++) {
		FontSourceGlyph g;
		const FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)code);
		if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
			g.spacing = src.default_spacing;
			src.glyphs.push_back(g);
			continue;
		}
		const FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap &bm = slot->bitmap;
		g.spacing = font_raster_pixels(slot->advance.x);
		const int left = slot->bitmap_left;
		const int top = ascent - slot->bitmap_top;
		g.width = std::max({g.spacing, left + (int)bm.width, 0});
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
				const int change = std::clamp(font_raster_pixels(delta.x), -128, 127);
				if (change != 0)
					src.kerning.push_back({a, b, change});
			}
		}
	}
	FT_Done_Face(face);
	FT_Done_FreeType(library);
	*out = std::move(src);
	return true;
}

// Builds the font's bytes and reads them back with the game's own reader, so a
// font that would not fit its glyph page is refused here and not in the game.
inline bool font_raster_build(const FontSource &src, const char *name, std::string *bytes, Font *check,
			      std::string *error)
{
	if (!font_build(src, *bytes, error))
		return false;
	char text[512];
	if (font_read_memory(bytes->data(), bytes->size(), name, check, text, sizeof text) != FONT_READ_OK) {
		*error = std::string("the game would refuse this font: ") + text;
		return false;
	}
	return true;
}
