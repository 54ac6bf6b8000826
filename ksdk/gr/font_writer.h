#pragma once
// Builds `.kf` font files from glyphs in memory: for the font tool and for
// tests that need fonts. The reader's layout is described in font.h.
#include <cstdint>
#include <string>
#include <vector>

#include "ksdk/gr/font.h"

struct FontSourceGlyph {
	int spacing = 0;
	int width = 0;
	// width x height pixels, row after row: 1 byte each (coverage 0..14 or a
	// palette index), or for the 4444 format 2 bytes each, low byte first.
	std::vector<uint8_t> pixels;
};

struct FontSourceKern {
	int first, second; // character codes
	int change;        // -128..127
};

struct FontSource {
	int id = 1;
	int version = 1; // 0 or 1; version 0 holds only the coverage format
	int format = FONT_FORMAT_COVERAGE;
	int first_char = 32;
	int default_spacing = 0;
	int height = 0;
	std::vector<FontSourceGlyph> glyphs; // one per character from first_char on
	std::vector<FontSourceKern> kerning; // any order; each pair once
	std::vector<uint8_t> palette;        // format -16: 1024 bytes
};

// The bytes of the font. False, with *error set, when a glyph's pixels do not
// match its size, a kerning pair names a character outside the font or a
// change outside -128..127, a character's pairs would start beyond the 16-bit
// index, a pair repeats, or the format, version or palette is not one the
// reader takes.
bool font_build(const FontSource &source, std::string &out, std::string *error);
// Builds and writes the font to path.
bool font_write(const char *path, const FontSource &source, std::string *error);
