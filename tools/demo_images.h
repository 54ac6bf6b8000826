#pragma once
// The pictures of the demo data set, drawn by our own code: the legal screen,
// the mouse cursor, the bitmaps the graphics device loads at its start and the
// menu art.
// Header only: the demo data writer packs them, and the end-to-end test knows
// from the same description what the legal screen must look like on screen.
//
// Pixels are top row first, 24-bit ones as blue, green, red and 32-bit ones as
// blue, green, red, alpha.
#include <cmath>
#include <cstdint>
#include <initializer_list>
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

// ---- Menu art ----
// The front end's pictures: a landscape wider than the screen that scrolls
// behind every menu, the side bars, buttons and their glow, the title, the
// panels of the load and save screens, the popup's parts, indicators, the
// slider marker, arrow buttons and check boxes. All 32-bit; a glow image is
// added to what lies under it, so its colour is its brightness.

struct MenuImage {
	const char *name;
	int w, h;
	Bytes (*draw)(int w, int h);
};

inline void put_bgra(Bytes &out, Rgb c, int a)
{
	put_bgr(out, c);
	out.push_back(uint8_t(a < 0 ? 0 : a > 255 ? 255 : a));
}

inline Rgb mix(Rgb a, Rgb b, float t)
{
	t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
	return {int(float(a.r) + float(b.r - a.r) * t), int(float(a.g) + float(b.g - a.g) * t),
		int(float(a.b) + float(b.b - a.b) * t)};
}

inline uint32_t menu_hash(int x, int y, uint32_t seed)
{
	uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
	h = (h ^ (h >> 13)) * 1274126177u;
	return h ^ (h >> 16);
}

// Distance in pixels from the nearest edge of a w x h box with rounded
// corners of radius r (negative outside).
inline float rounded_inside(int x, int y, int w, int h, float r)
{
	float px = float(x) + 0.5f, py = float(y) + 0.5f;
	float cx = px < r ? r : px > float(w) - r ? float(w) - r : px;
	float cy = py < r ? r : py > float(h) - r ? float(h) - r : py;
	float edge = std::fmin(std::fmin(px, float(w) - px), std::fmin(py, float(h) - py));
	if ((px < r || px > float(w) - r) && (py < r || py > float(h) - r))
		return r - std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
	return edge;
}

// A rounded plate: a rim of `rim` pixels, a vertical gradient inside.
inline Bytes plate(int w, int h, float radius, int rim, Rgb top, Rgb bottom, Rgb rim_colour, int alpha)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float d = rounded_inside(x, y, w, h, radius);
			if (d <= 0.0f) {
				put_bgra(out, {0, 0, 0}, 0);
				continue;
			}
			Rgb c = d < float(rim) ? rim_colour : mix(top, bottom, float(y) / float(h > 1 ? h - 1 : 1));
			put_bgra(out, c, int(float(alpha) * std::fmin(1.0f, d)));
		}
	return out;
}

// A soft glow filling the box, brightest along its middle.
inline Bytes glow(int w, int h, Rgb colour)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float d = rounded_inside(x, y, w, h, float(h) * 0.3f);
			float k = d <= 0.0f ? 0.0f : std::fmin(1.0f, d / (float(h) * 0.35f));
			put_bgra(out, colour, int(255.0f * k));
		}
	return out;
}

// Dusk over a range of hills: a sky gradient with stars, three ridges from
// smooth hashed heights that repeat across the width, the nearest darkest.
inline Bytes menu_background(int w, int h)
{
	Bytes out;
	auto ridge = [&](int x, float base, float amp, int period, uint32_t seed) {
		int cell = x / period, next = cell + 1;
		int cells = (w + period - 1) / period;
		float t = float(x % period) / float(period);
		t = t * t * (3.0f - 2.0f * t);
		float a = float(menu_hash(cell % cells, 0, seed) % 1000u) / 1000.0f;
		float b = float(menu_hash(next % cells, 0, seed) % 1000u) / 1000.0f;
		return base - amp * (a + (b - a) * t);
	};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			Rgb c = mix({28, 22, 64}, {214, 112, 70}, float(y) / float(h) * 1.4f);
			if (y < h / 2 && menu_hash(x, y, 7) % 1500u == 0)
				c = {230, 230, 210};
			if (float(y) > ridge(x, float(h) * 0.62f, float(h) * 0.22f, 96, 1))
				c = mix({104, 60, 70}, {70, 40, 52}, float(y) / float(h));
			if (float(y) > ridge(x, float(h) * 0.76f, float(h) * 0.16f, 64, 2))
				c = mix({66, 40, 46}, {44, 28, 34}, float(y) / float(h));
			if (float(y) > ridge(x, float(h) * 0.92f, float(h) * 0.10f, 40, 3))
				c = {26, 18, 22};
			put_bgra(out, c, 255);
		}
	return out;
}

inline Bytes menu_bar(int w, int h)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float across = float(x) / float(w - 1);
			Rgb c = mix({40, 46, 58}, {92, 102, 120}, 1.0f - std::fabs(across - 0.5f) * 2.0f);
			if (y % 32 < 2)
				c = {20, 24, 30};
			put_bgra(out, c, 230);
		}
	return out;
}

inline Bytes menu_button(int w, int h)
{
	return plate(w, h, 8.0f, 2, {70, 82, 104}, {34, 40, 54}, {150, 160, 180}, 235);
}
inline Bytes menu_button_glow(int w, int h)
{
	return glow(w, h, {90, 120, 60});
}

// The title: "BRAMBLECORT" in the legal screen's letters on a dark plate.
inline Bytes menu_title(int w, int h)
{
	Bytes out = plate(w, h, 12.0f, 3, {52, 38, 30}, {24, 18, 16}, {200, 170, 110}, 220);
	const int scale = 6, tw = (11 * 6 - 1) * scale, th = 7 * scale;
	const int x0 = (w - tw) / 2, y0 = (h - th) / 2;
	for (int y = 0; y < th; y++)
		for (int x = 0; x < tw; x++) {
			int cx = x / scale, cy = y / scale, letter = cx / 6, column = cx % 6;
			if (column < 5 && (glyph(TITLE[letter])[cy] >> (4 - column) & 1)) {
				uint8_t *p = &out[(size_t(y0 + y) * size_t(w) + size_t(x0 + x)) * 4];
				p[0] = 90, p[1] = 200, p[2] = 240, p[3] = 255;
			}
		}
	return out;
}

// Titles and the popup's labels are black: their plates are light.
inline Bytes menu_titlebar(int w, int h)
{
	return plate(w, h, 10.0f, 2, {214, 204, 176}, {176, 166, 140}, {110, 90, 60}, 235);
}
inline Bytes menu_panel(int w, int h)
{
	return plate(w, h, 14.0f, 3, {128, 136, 150}, {84, 90, 104}, {200, 205, 215}, 210);
}
inline Bytes menu_lit_button(int w, int h)
{
	return glow(w, h, {60, 140, 150});
}
inline Bytes menu_popup_top(int w, int h)
{
	return plate(w, h, 12.0f, 3, {224, 214, 186}, {196, 186, 158}, {110, 90, 60}, 245);
}
inline Bytes menu_popup_buttons(int w, int h)
{
	return plate(w, h, 12.0f, 3, {40, 36, 30}, {24, 22, 18}, {160, 140, 100}, 230);
}
inline Bytes menu_popup_button_select(int w, int h)
{
	return glow(w, h, {150, 120, 50});
}
inline Bytes menu_password_box(int w, int h)
{
	return plate(w, h, 4.0f, 1, {10, 12, 16}, {20, 24, 30}, {150, 150, 150}, 255);
}

// A diamond: hollow for the plain indicator, lit for the selected one.
inline Bytes diamond(int w, int h, Rgb colour, bool filled)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float d = std::fabs(float(x) + 0.5f - float(w) / 2.0f) / (float(w) / 2.0f) +
				  std::fabs(float(y) + 0.5f - float(h) / 2.0f) / (float(h) / 2.0f);
			bool in = d < 0.9f && (filled || d > 0.6f);
			put_bgra(out, colour, in ? 255 : 0);
		}
	return out;
}
inline Bytes menu_indicator(int w, int h)
{
	return diamond(w, h, {150, 160, 180}, false);
}
inline Bytes menu_indicator_selected(int w, int h)
{
	return diamond(w, h, {120, 230, 240}, true);
}

inline Bytes menu_slider_marker(int w, int h)
{
	return plate(w, h, 4.0f, 1, {150, 160, 180}, {90, 100, 120}, {220, 220, 230}, 255);
}
inline Bytes menu_slider_marker_on(int w, int h)
{
	return glow(w, h, {80, 160, 170});
}

// An arrow pointing up or down in a small plate; the lit one is its glow.
inline Bytes arrow(int w, int h, bool up, bool lit)
{
	Bytes out = lit ? glow(w, h, {80, 160, 170}) : plate(w, h, 3.0f, 1, {70, 82, 104}, {34, 40, 54}, {150, 160, 180}, 235);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float t = float(up ? y : h - 1 - y) / float(h - 1); // 0 at the tip
			float half = (t - 0.2f) * float(w) * 0.45f;
			if (t > 0.2f && t < 0.8f && std::fabs(float(x) + 0.5f - float(w) / 2.0f) < half) {
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = p[1] = p[2] = 235, p[3] = 255;
			}
		}
	return out;
}
inline Bytes menu_arrow_up(int w, int h)
{
	return arrow(w, h, true, false);
}
inline Bytes menu_arrow_up_on(int w, int h)
{
	return arrow(w, h, true, true);
}
inline Bytes menu_arrow_down(int w, int h)
{
	return arrow(w, h, false, false);
}
inline Bytes menu_arrow_down_on(int w, int h)
{
	return arrow(w, h, false, true);
}

// Left and right arrows of the cycle buttons: a triangle pointing sideways.
inline Bytes side_arrow(int w, int h, bool left)
{
	Bytes out = plate(w, h, 3.0f, 1, {70, 82, 104}, {34, 40, 54}, {150, 160, 180}, 235);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float t = float(left ? x : w - 1 - x) / float(w - 1); // 0 at the tip
			float half = (t - 0.2f) * float(h) * 0.45f;
			if (t > 0.2f && t < 0.8f && std::fabs(float(y) + 0.5f - float(h) / 2.0f) < half) {
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = p[1] = p[2] = 235, p[3] = 255;
			}
		}
	return out;
}
inline Bytes menu_arrow_left(int w, int h)
{
	return side_arrow(w, h, true);
}
inline Bytes menu_arrow_right(int w, int h)
{
	return side_arrow(w, h, false);
}
// A button that opens a side panel: the plain button with a chevron at its right end.
inline Bytes menu_button_more(int w, int h)
{
	Bytes out = menu_button(w, h);
	for (int y = 0; y < h; y++)
		for (int x = w - 18; x < w - 8; x++) {
			const int dx = x - (w - 18), dy = y - h / 2;
			if (std::abs(std::abs(dy) - (9 - dx)) <= 1 && std::abs(dy) <= 8) {
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = 200, p[1] = 220, p[2] = 235, p[3] = 255;
			}
		}
	return out;
}
// The mark under the heading the server list is sorted by: a small
// downward triangle on a clear background.
inline Bytes menu_sort_arrow(int w, int h)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			const float half = float(h - y) / float(h) * float(w) / 2.0f;
			put_bgra(out, {235, 220, 150}, std::fabs(float(x) + 0.5f - float(w) / 2.0f) < half ? 255 : 0);
		}
	return out;
}
// A character's picture for the player setup: a figure (head and shoulders)
// in the character's colour on a dark ground.
inline Bytes character_portrait(int w, int h, Rgb colour)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			const float fx = (float(x) + 0.5f) / float(w) - 0.5f, fy = (float(y) + 0.5f) / float(h);
			const bool head = fx * fx + (fy - 0.35f) * (fy - 0.35f) < 0.03f;
			const bool body = fy > 0.6f && std::fabs(fx) < 0.1f + (fy - 0.6f) * 0.8f;
			const Rgb ground = {int(20 + 30 * fy), int(24 + 30 * fy), int(34 + 40 * fy)};
			put_bgra(out, head || body ? colour : ground, 255);
		}
	return out;
}

inline Bytes menu_checkbox_selected(int w, int h)
{
	return plate(w, h, 3.0f, 2, {40, 46, 58}, {30, 34, 44}, {140, 200, 210}, 255);
}
// The check: two strokes of a tick.
inline Bytes menu_checkbox_checked(int w, int h)
{
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float fx = (float(x) + 0.5f) / float(w), fy = (float(y) + 0.5f) / float(h);
			bool left = fx > 0.2f && fx < 0.45f && std::fabs(fy - (0.5f + (fx - 0.2f))) < 0.1f;
			bool right = fx >= 0.4f && fx < 0.85f && std::fabs(fy - (0.75f - (fx - 0.4f) * 1.3f)) < 0.1f;
			put_bgra(out, {120, 240, 140}, left || right ? 255 : 0);
		}
	return out;
}

// ---- Options menu art ----

// A settings panel: clear for its first 100 columns (the rows' indicators
// sit there over the shade), a light plate after, with dark wells where a
// panel lists rows in the list colour.
struct Well {
	int x, y, w, h;
};
// Dark wells with a rim, dug into a picture w pixels wide.
inline void dig_wells(Bytes &out, int w, std::initializer_list<Well> wells)
{
	for (const Well &wl : wells)
		for (int y = wl.y; y < wl.y + wl.h; y++)
			for (int x = wl.x; x < wl.x + wl.w; x++) {
				const bool rim = x == wl.x || y == wl.y || x == wl.x + wl.w - 1 || y == wl.y + wl.h - 1;
				const Rgb c = rim ? Rgb{90, 96, 110} : Rgb{24, 28, 36};
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 255;
			}
}
inline Bytes options_panel(int w, int h, std::initializer_list<Well> wells)
{
	const int left = 100;
	Bytes plate_px = plate(w - left, h, 14.0f, 3, {196, 200, 208}, {150, 156, 168}, {230, 232, 238}, 235);
	Bytes out;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			if (x < left) {
				put_bgra(out, {0, 0, 0}, 0);
				continue;
			}
			const uint8_t *p = &plate_px[(size_t(y) * size_t(w - left) + size_t(x - left)) * 4];
			put_bgra(out, {p[2], p[1], p[0]}, p[3]);
		}
	dig_wells(out, w, wells);
	return out;
}
// The create-game screen's panels: the plain panel with wells where its
// unchecked boxes (which have no image of their own) sit.
inline Bytes menu_server_options_panel(int w, int h)
{
	Bytes out = menu_panel(w, h);
	dig_wells(out, w, {{113, 46, 20, 20}, {113, 138, 20, 20}});
	return out;
}
inline Bytes menu_advanced_server_panel(int w, int h)
{
	Bytes out = menu_panel(w, h);
	dig_wells(out, w,
		  {{113, 78, 20, 20}, {113, 103, 20, 20}, {113, 130, 20, 20}, {113, 156, 20, 20}, {113, 182, 20, 20}});
	return out;
}
// Wells behind the cycles' white texts, the unchecked boxes (which have no
// image of their own), the slider tracks, the lists and the text buttons.
inline Bytes menu_gamesettings_panel(int w, int h)
{
	return options_panel(w, h, {{150, 18, 108, 26}, {113, 67, 20, 20}, {113, 93, 20, 20}, {113, 119, 20, 20},
				    {131, 191, 212, 128}});
}
inline Bytes menu_performance_panel(int w, int h)
{
	return options_panel(w, h, {{153, 18, 98, 26}, {113, 52, 20, 20}, {113, 78, 20, 20}, {113, 104, 20, 20},
				    {153, 145, 98, 26}, {153, 179, 98, 26}, {153, 213, 98, 26}, {145, 250, 118, 20}});
}
inline Bytes menu_audio_panel(int w, int h)
{
	return options_panel(w, h, {{141, 74, 118, 20}, {141, 108, 118, 21}, {141, 142, 118, 20}});
}
inline Bytes menu_controls_panel(int w, int h)
{
	return options_panel(w, h, {{138, 21, 118, 20}, {113, 49, 20, 20}, {133, 111, 284, 168}, {112, 294, 120, 30},
				    {112, 328, 120, 30}});
}

// The lit cycle buttons: the sideways arrow over a glow.
inline Bytes lit_side_arrow(int w, int h, bool left_pointing)
{
	Bytes out = glow(w, h, {80, 160, 170});
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float t = float(left_pointing ? x : w - 1 - x) / float(w - 1); // 0 at the tip
			float half = (t - 0.2f) * float(h) * 0.45f;
			if (t > 0.2f && t < 0.8f && std::fabs(float(y) + 0.5f - float(h) / 2.0f) < half) {
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = p[1] = p[2] = 235, p[3] = 255;
			}
		}
	return out;
}
inline Bytes menu_arrow_left_on(int w, int h)
{
	return lit_side_arrow(w, h, true);
}
inline Bytes menu_arrow_right_on(int w, int h)
{
	return lit_side_arrow(w, h, false);
}

// A long button with an arrow at its left end (move up or down); its caption
// is drawn over the rest.
inline Bytes long_arrow(int w, int h, bool up, bool lit)
{
	Bytes out = lit ? glow(w, h, {80, 160, 170}) : plate(w, h, 5.0f, 1, {70, 82, 104}, {34, 40, 54}, {150, 160, 180}, 235);
	const Bytes a = arrow(h, h, up, lit);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < h && x < w; x++) {
			const uint8_t *q = &a[(size_t(y) * size_t(h) + size_t(x)) * 4];
			if (q[0] == 235 && q[3] == 255) {
				uint8_t *p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
				p[0] = p[1] = p[2] = 235, p[3] = 255;
			}
		}
	return out;
}
inline Bytes menu_arrow_up_long(int w, int h)
{
	return long_arrow(w, h, true, false);
}
inline Bytes menu_arrow_up_long_on(int w, int h)
{
	return long_arrow(w, h, true, true);
}
inline Bytes menu_arrow_down_long(int w, int h)
{
	return long_arrow(w, h, false, false);
}
inline Bytes menu_arrow_down_long_on(int w, int h)
{
	return long_arrow(w, h, false, true);
}

// A horizontal slider: a bar of 118 units with the marker's notch at its left.
inline Bytes menu_slider_bar(int w, int h)
{
	return plate(w, h, 3.0f, 1, {150, 160, 180}, {90, 100, 120}, {220, 220, 230}, 255);
}

// The background's size: wider than the screen, so that it scrolls.
constexpr int MENU_BACKGROUND_W = 1024;
constexpr int MENU_BACKGROUND_H = 480;

inline const std::vector<MenuImage> &menu_images()
{
	static const std::vector<MenuImage> list = {
		{"mars_background.tga", MENU_BACKGROUND_W, MENU_BACKGROUND_H, menu_background},
		{"bar_left.tga", 12, 480, menu_bar},
		{"bar_right.tga", 12, 480, menu_bar},
		{"button.tga", 100, 48, menu_button},
		{"button_selected.tga", 100, 48, menu_button_glow},
		{"main_title.tga", 480, 96, menu_title},
		{"titlebar.tga", 420, 48, menu_titlebar},
		{"loadgame_panel.tga", 560, 370, menu_panel},
		{"savegame_panel.tga", 560, 370, menu_panel},
		{"lit_button_selected.tga", 120, 30, menu_lit_button},
		{"lit_button_small_selected.tga", 90, 30, menu_lit_button},
		{"popup_top.tga", 400, 110, menu_popup_top},
		{"popup_buttons.tga", 400, 172, menu_popup_buttons},
		{"popup_button_select.tga", 158, 34, menu_popup_button_select},
		{"password_box.tga", 240, 26, menu_password_box},
		{"indicator.tga", 16, 16, menu_indicator},
		{"indicator_selected.tga", 16, 16, menu_indicator_selected},
		{"slider_bar_vert.tga", 16, 24, menu_slider_marker},
		{"slider_bar_vert_on.tga", 16, 24, menu_slider_marker_on},
		{"cyclebutton_u.tga", 16, 18, menu_arrow_up},
		{"cyclebutton_u_on.tga", 16, 18, menu_arrow_up_on},
		{"cyclebutton_d.tga", 16, 18, menu_arrow_down},
		{"cyclebutton_d_on.tga", 16, 18, menu_arrow_down_on},
		{"checkbox_selected.tga", 20, 20, menu_checkbox_selected},
		{"checkbox_checked.tga", 20, 20, menu_checkbox_checked},
		// The server list and the player setup panel of the multiplayer menu.
		{"server_list_panel.tga", 560, 370, menu_panel},
		{"player_config_panel.tga", 440, 350, menu_panel},
		{"button_more.tga", 100, 48, menu_button_more},
		{"cyclebutton_l.tga", 18, 16, menu_arrow_left},
		{"cyclebutton_r.tga", 18, 16, menu_arrow_right},
		{"sort_arrow.tga", 12, 8, menu_sort_arrow},
		// The options menu's panels and their lit arrows, slider and move buttons.
		{"gamesettings_panel.tga", 500, 370, menu_gamesettings_panel},
		{"performance_panel.tga", 500, 370, menu_performance_panel},
		{"audio_panel.tga", 500, 370, menu_audio_panel},
		{"controls_panel.tga", 500, 370, menu_controls_panel},
		// The create-game screen's two panels.
		{"server_options_panel.tga", 500, 370, menu_server_options_panel},
		{"advanced_server_panel.tga", 500, 370, menu_advanced_server_panel},
		{"cyclebutton_l_on.tga", 18, 16, menu_arrow_left_on},
		{"cyclebutton_r_on.tga", 18, 16, menu_arrow_right_on},
		{"slider_bar.tga", 10, 20, menu_slider_bar},
		{"slider_bar_on.tga", 10, 20, menu_slider_marker_on},
		{"arrow_up_long.tga", 98, 24, menu_arrow_up_long},
		{"arrow_up_long_on.tga", 98, 24, menu_arrow_up_long_on},
		{"arrow_down_long.tga", 98, 24, menu_arrow_down_long},
		{"arrow_down_long_on.tga", 98, 24, menu_arrow_down_long_on},
	};
	return list;
}

} // namespace demo_images
