#pragma once
// The pictures of the demo data set, drawn by our own code: the legal screen,
// the mouse cursor and the four bitmaps the graphics device loads at its start.
// Header only: the demo data writer packs them, and the end-to-end test knows
// from the same description what the legal screen must look like on screen.
//
// Pixels are top row first, 24-bit ones as blue, green, red and 32-bit ones as
// blue, green, red, alpha.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace demo_images {

using Bytes = std::vector<uint8_t>;

struct Rgb {
	int r, g, b;
};

// ---- The legal screen ----

constexpr int LEGAL_W = 640;
constexpr int LEGAL_H = 480;
constexpr Rgb LEGAL_BACKGROUND = {24, 32, 48};
constexpr Rgb LEGAL_FRAME = {120, 130, 150};
constexpr Rgb LEGAL_PANEL = {214, 204, 176};
constexpr Rgb LEGAL_TITLE = {60, 40, 30};
// The frame: a band FRAME_WIDTH wide, FRAME_INSET in from each edge.
constexpr int FRAME_INSET = 16;
constexpr int FRAME_WIDTH = 4;
// The panel behind the title.
constexpr int PANEL_X = 96, PANEL_Y = 176, PANEL_W = 448, PANEL_H = 128;
// The title, in 5 x 7 cells scaled by TITLE_SCALE, one cell column apart.
constexpr const char *TITLE = "BRAMBLECORT";
constexpr int TITLE_SCALE = 6;
constexpr int TITLE_W = (11 * 6 - 1) * TITLE_SCALE;
constexpr int TITLE_H = 7 * TITLE_SCALE;
constexpr int TITLE_X = (LEGAL_W - TITLE_W) / 2;
constexpr int TITLE_Y = PANEL_Y + (PANEL_H - TITLE_H) / 2;

// Rows of a 5 x 7 letter, the top row first, bit 4 the left column.
inline const uint8_t *glyph(char c)
{
	static const uint8_t B[7] = {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e};
	static const uint8_t R[7] = {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11};
	static const uint8_t A[7] = {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11};
	static const uint8_t M[7] = {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11};
	static const uint8_t L[7] = {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f};
	static const uint8_t E[7] = {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f};
	static const uint8_t C[7] = {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e};
	static const uint8_t O[7] = {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e};
	static const uint8_t T[7] = {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
	static const uint8_t blank[7] = {0, 0, 0, 0, 0, 0, 0};
	switch (c) {
	case 'B': return B;
	case 'R': return R;
	case 'A': return A;
	case 'M': return M;
	case 'L': return L;
	case 'E': return E;
	case 'C': return C;
	case 'O': return O;
	case 'T': return T;
	default: return blank;
	}
}

// The colour the legal screen has at (x, y).
inline Rgb legal_pixel(int x, int y)
{
	int tx = x - TITLE_X, ty = y - TITLE_Y;
	if (tx >= 0 && ty >= 0 && tx < TITLE_W && ty < TITLE_H) {
		int cell_x = tx / TITLE_SCALE, cell_y = ty / TITLE_SCALE;
		int letter = cell_x / 6, column = cell_x % 6;
		if (column < 5 && (glyph(TITLE[letter])[cell_y] >> (4 - column) & 1))
			return LEGAL_TITLE;
	}
	if (x >= PANEL_X && y >= PANEL_Y && x < PANEL_X + PANEL_W && y < PANEL_Y + PANEL_H)
		return LEGAL_PANEL;
	auto in_band = [](int v, int size) {
		return (v >= FRAME_INSET && v < FRAME_INSET + FRAME_WIDTH) ||
		       (v >= size - FRAME_INSET - FRAME_WIDTH && v < size - FRAME_INSET);
	};
	bool inside_x = x >= FRAME_INSET && x < LEGAL_W - FRAME_INSET;
	bool inside_y = y >= FRAME_INSET && y < LEGAL_H - FRAME_INSET;
	if ((in_band(x, LEGAL_W) && inside_y) || (in_band(y, LEGAL_H) && inside_x))
		return LEGAL_FRAME;
	return LEGAL_BACKGROUND;
}

inline void put_bgr(Bytes &out, Rgb c)
{
	out.push_back(uint8_t(c.b));
	out.push_back(uint8_t(c.g));
	out.push_back(uint8_t(c.r));
}

inline Bytes legal_screen()
{
	Bytes out;
	out.reserve(size_t(LEGAL_W) * LEGAL_H * 3);
	for (int y = 0; y < LEGAL_H; y++)
		for (int x = 0; x < LEGAL_W; x++)
			put_bgr(out, legal_pixel(x, y));
	return out;
}

// ---- The mouse cursor: a white arrow with a black edge, 16 x 16, 32-bit ----

constexpr int CURSOR_SIZE = 16;

// The arrow: a right triangle down the left edge with a short tail.
inline bool cursor_arrow(int x, int y)
{
	if (x < 0 || y < 0 || x >= CURSOR_SIZE || y >= CURSOR_SIZE)
		return false;
	bool head = y < 11 && x <= y;
	bool tail = y >= 8 && y < 15 && x >= 3 + (y - 8) / 2 && x <= 5 + (y - 8) / 2;
	return head || tail;
}

inline Bytes cursor()
{
	Bytes out;
	for (int y = 0; y < CURSOR_SIZE; y++)
		for (int x = 0; x < CURSOR_SIZE; x++) {
			bool in = cursor_arrow(x, y);
			// Black where the arrow meets its outside, white within.
			bool edge = in && !(cursor_arrow(x - 1, y) && cursor_arrow(x + 1, y) && cursor_arrow(x, y - 1) &&
					    cursor_arrow(x, y + 1));
			uint8_t v = edge ? 0 : 255;
			out.push_back(v);
			out.push_back(v);
			out.push_back(v);
			out.push_back(in ? 255 : 0);
		}
	return out;
}

// ---- The graphics device's own bitmaps ----

// A round glow: white in the middle falling to black at the edge.
inline Bytes glow_gradient(int size)
{
	Bytes out;
	float half = float(size) / 2.0f;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
			float d = 1.0f - (dx * dx + dy * dy);
			int v = d <= 0.0f ? 0 : int(d * d * 255.0f + 0.5f);
			put_bgr(out, {v, v, v});
		}
	return out;
}

// Grey detail around the middle grey (which leaves a texture unchanged when
// doubled), from a fixed integer hash so every build writes the same bytes.
inline Bytes detail_map(int size, uint32_t seed, int spread)
{
	Bytes out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
			h = (h ^ (h >> 13)) * 1274126177u;
			h ^= h >> 16;
			int v = 128 + int(h % uint32_t(2 * spread + 1)) - spread;
			put_bgr(out, {v, v, v});
		}
	return out;
}

// The soot a crater leaves around its mouth: dark brown, opaque in the middle
// and fading out towards a ragged edge (BGRA).
inline Bytes blast_mark(int size)
{
	Bytes out;
	float half = float(size) / 2.0f;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
			uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
			h = (h ^ (h >> 13)) * 1274126177u;
			h ^= h >> 16;
			float ragged = float(h % 64u) / 255.0f;
			float d = 1.0f - std::sqrt(dx * dx + dy * dy) - ragged;
			int a = d <= 0.0f ? 0 : int(std::fmin(1.0f, d * 1.6f) * 230.0f);
			put_bgr(out, {40, 32, 26});
			out.push_back(uint8_t(a));
		}
	return out;
}

// The blob shadow under characters: black, darkest in the middle and clear
// from 0.45 of the width out, so that the stretched corners of a shadow on a
// low floor stay clear (BGRA).
inline Bytes blob_shadow(int size)
{
	Bytes out;
	for (int y = 0; y < size; y++)
		for (int x = 0; x < size; x++) {
			float dx = (float(x) + 0.5f) / float(size) - 0.5f, dy = (float(y) + 0.5f) / float(size) - 0.5f;
			float d = std::sqrt(dx * dx + dy * dy) / 0.45f;
			put_bgr(out, {0, 0, 0});
			out.push_back(uint8_t(d >= 1.0f ? 0 : int(200.0f * (1.0f - d * d))));
		}
	return out;
}

inline Bytes flat_grey(int size)
{
	Bytes out;
	for (int i = 0; i < size * size; i++)
		put_bgr(out, {128, 128, 128});
	return out;
}

} // namespace demo_images
