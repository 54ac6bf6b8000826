/*
 * Fonts are described as a FontSource, turned into file bytes by build_font and parsed back by
 * read_font, so the writer and the reader are exercised together. Draw calls made through
 * recording_graphics are appended to the shared rec, which keeps growing until a test resets it.
 */
#pragma once
// Small hand-made fonts and a recording stand-in for the graphics the fonts
// draw through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"

// Every character from first to last: glyph width = spacing = advance, height
// rows, pixels of coverage 14.
inline FontSource mono_source(int first, int last, int advance, int height)
{
	FontSource s;
	s.first_char = first;
	s.height = height;
	// Differs from the glyph advance, so a lookup that falls back to the default shows: with
	// advance 3, a missing character spaces 4.
	s.default_spacing = advance + 1;
	for (int c = first; c <= last; c++) {
		FontSourceGlyph g;
		g.width = g.spacing = advance;
		g.pixels.assign((size_t)advance * (size_t)height, 14);
		s.glyphs.push_back(g);
	}
	return s;
}

inline std::string build_font(const FontSource &s)
{
	std::string bytes, error;
	// EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
	// failure the caller still gets whatever bytes holds.
	EXPECT_TRUE(font_build(s, bytes, &error)) << error;
	return bytes;
}

inline FontReadResult read_font(const std::string &bytes, Font *f, std::string *error = nullptr)
{
	char text[512] = "";
	FontReadResult r = font_read_memory(bytes.data(), bytes.size(), "test.kf", f, text, sizeof text);
	if (error)
		*error = text;
	return r;
}

// What the fonts asked of the graphics.
struct GlyphDraw {
	int bitmap, x, y, w, h, sx, sy;
	uint32_t mode;
};
struct QuadDraw {
	int bitmap;
	Vector3 corners[4];
	float uv[4][2];
};
struct BlitDraw {
	int dx, dy, dest, sx, sy, w, h, source;
};

struct GraphicsRecord {
	std::vector<GlyphDraw> glyphs;
	std::vector<QuadDraw> quads;
	std::vector<BlitDraw> blits;
	std::vector<std::vector<uint16_t>> pages; // every bitmap made
	std::vector<int> released;
	int clip_width = 640;
	int bitmap_width = 64;
	bool refuse_bitmaps = false;
	int next_bitmap = 100;
};
inline GraphicsRecord rec;

inline const FontGraphics recording_graphics = {
	[](const uint16_t *texels, int w, int h) -> int {
		// Refusal records no page and uses up no number.
		if (rec.refuse_bitmaps)
			return -1;
		// Copies the w * h texels, so the record outlives the caller's buffer.
		rec.pages.emplace_back(texels, texels + (size_t)w * (size_t)h);
		// Numbers rise with pages: from a fresh record, pages[i] belongs to bitmap 100 + i.
		return rec.next_bitmap++;
	},
	[](int bitmap, int x, int y, int w, int h, int sx, int sy, GrMode mode) {
		rec.glyphs.push_back({bitmap, x, y, w, h, sx, sy, mode.word});
	},
	[]() { return rec.clip_width; },
	[](int bitmap, const Vector3 corners[4], const float uv[4][2], GrMode) {
		QuadDraw q;
		q.bitmap = bitmap;
		// Array parameters are really pointers, so the corners are copied one by one.
		for (int i = 0; i < 4; i++) {
			q.corners[i] = corners[i];
			q.uv[i][0] = uv[i][0];
			q.uv[i][1] = uv[i][1];
		}
		rec.quads.push_back(q);
	},
	[](int dx, int dy, int dest, int sx, int sy, int w, int h, int source) {
		rec.blits.push_back({dx, dy, dest, sx, sy, w, h, source});
	},
	[](int) { return rec.bitmap_width; },
	[](int bitmap) { rec.released.push_back(bitmap); },
	nullptr,
};
