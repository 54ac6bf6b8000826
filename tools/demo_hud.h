#pragma once
// The HUD's pictures of the demo data set, drawn by our own code: the health
// and envirosuit steps, the damage arrows, the body and vehicle frames, the
// ammunition bars, signal lights, the pistol rounds' icon and the pistol's
// reticle, and the bomb panel with its glows, door, digits, arrows and keypad
// keys. Pixels are top row first, blue, green, red, alpha.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace demo_hud {

using Bytes = std::vector<uint8_t>;

struct Picture {
	std::string name;
	int w, h;
	Bytes pixels;
};

struct Rgba {
	int r, g, b, a;
};

inline Bytes paint(int w, int h, const std::function<Rgba(int, int)> &at)
{
	Bytes out;
	out.reserve((size_t)w * (size_t)h * 4);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			const Rgba c = at(x, y);
			out.push_back((uint8_t)c.b);
			out.push_back((uint8_t)c.g);
			out.push_back((uint8_t)c.r);
			out.push_back((uint8_t)c.a);
		}
	return out;
}

// A plus sign (health) or a rounded shield (envirosuit), 32 x 32, filled from
// the bottom up to the step's tenth and outlined above it.
inline Bytes status_step(bool shield, int step)
{
	const int fill_top = 30 - (28 * step) / 10;
	return paint(32, 32, [&](int x, int y) -> Rgba {
		bool in, edge;
		if (!shield) {
			auto inside = [](int px, int py) {
				return (px >= 11 && px <= 20 && py >= 2 && py <= 29) || (py >= 11 && py <= 20 && px >= 2 && px <= 29);
			};
			in = inside(x, y);
			edge = in && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1));
		} else {
			const float dx = (float)x - 15.5f, top = 2.0f, bottom = 29.0f;
			const float half = y < 16 ? 13.0f : 13.0f * (bottom - (float)y) / (bottom - 16.0f);
			in = y >= top && y <= bottom && std::fabs(dx) <= half;
			const float half1 = (y + 1) < 16 ? 13.0f : 13.0f * (bottom - (float)(y + 1)) / (bottom - 16.0f);
			edge = in && (y <= top + 1 || std::fabs(dx) > half - 1.5f || std::fabs(dx) > half1);
		}
		if (!in)
			return {0, 0, 0, 0};
		const Rgba lit = shield ? Rgba{70, 170, 255, 255} : Rgba{230, 50, 40, 255};
		if (edge)
			return {lit.r, lit.g, lit.b, 255};
		if (y >= fill_top)
			return {lit.r, lit.g, lit.b, 220};
		return {lit.r / 4, lit.g / 4, lit.b / 4, 90};
	});
}

// A red wedge pointing down (the side behind the player, unturned),
// brightest at its tip; the rotation points it to its side.
inline Bytes damage_arrow(int w, int h, Rgba colour)
{
	return paint(w, h, [&](int x, int y) -> Rgba {
		const float cx = (float)w / 2.0f, dx = std::fabs((float)x + 0.5f - cx);
		const float half = cx * (float)(h - y) / (float)h;
		if (dx > half)
			return {0, 0, 0, 0};
		const int a = 120 + (135 * (y + 1)) / h;
		return {colour.r, colour.g, colour.b, a};
	});
}

inline Bytes frame_box(int w, int h, Rgba colour, int thickness)
{
	return paint(w, h, [&](int x, int y) -> Rgba {
		const bool edge = x < thickness || y < thickness || x >= w - thickness || y >= h - thickness;
		return edge ? colour : Rgba{0, 0, 0, 0};
	});
}

// A filled body of the colour with a lighter rim (bars, lights, keys).
inline Bytes panel(int w, int h, Rgba body, Rgba rim, float radius)
{
	return paint(w, h, [&](int x, int y) -> Rgba {
		const float fx = std::fmin((float)x + 0.5f, (float)w - (float)x - 0.5f);
		const float fy = std::fmin((float)y + 0.5f, (float)h - (float)y - 0.5f);
		if (fx < radius && fy < radius) {
			const float d = std::hypot(radius - fx, radius - fy);
			if (d > radius)
				return {0, 0, 0, 0};
			if (d > radius - 1.5f)
				return rim;
		}
		if (fx < 1.5f || fy < 1.5f)
			return rim;
		return body;
	});
}

inline Bytes disc(int size, Rgba colour)
{
	return paint(size, size, [&](int x, int y) -> Rgba {
		const float r = (float)size / 2.0f;
		const float d = std::hypot((float)x + 0.5f - r, (float)y + 0.5f - r);
		if (d > r)
			return {0, 0, 0, 0};
		const float t = d / r;
		return {colour.r, colour.g, colour.b, (int)(colour.a * (1.0f - 0.5f * t * t))};
	});
}

// Three brass rounds side by side.
inline Bytes rounds_icon()
{
	return paint(16, 16, [](int x, int y) -> Rgba {
		const int col = x % 5;
		if (x >= 15 || col == 4)
			return {0, 0, 0, 0};
		if (y < 5)
			return (col == 0 || col == 3) && y < 2 ? Rgba{0, 0, 0, 0} : Rgba{190, 120, 60, 255};
		if (y < 14)
			return {230, 190, 70, 255};
		return {150, 120, 40, 255};
	});
}

// A thin cross with a gap at the centre and a dot.
inline Bytes reticle()
{
	return paint(32, 32, [](int x, int y) -> Rgba {
		const int dx = std::abs(2 * x - 31), dy = std::abs(2 * y - 31);
		if (dx <= 1 && dy <= 1)
			return {255, 255, 255, 255};
		const bool arm = (dx <= 1 && dy >= 8 && dy <= 26) || (dy <= 1 && dx >= 8 && dx <= 26);
		return arm ? Rgba{255, 255, 255, 230} : Rgba{0, 0, 0, 0};
	});
}

// The heavy weapons' reticle: a ring with a dot in the middle.
inline Bytes reticle_ring()
{
	return paint(32, 32, [](int x, int y) -> Rgba {
		const int dx = 2 * x - 31, dy = 2 * y - 31;
		const int r2 = dx * dx + dy * dy;
		if (r2 <= 8)
			return {255, 255, 255, 255};
		return r2 >= 22 * 22 && r2 <= 26 * 26 ? Rgba{255, 255, 255, 230} : Rgba{0, 0, 0, 0};
	});
}

// A seven-segment digit, 22 x 32, lit segments green on a dark face.
inline Bytes digit(int d)
{
	static const uint8_t segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
	const uint8_t s = segments[d];
	return paint(22, 32, [s](int x, int y) -> Rgba {
		auto h_seg = [&](int row) { return y >= row && y < row + 3 && x >= 5 && x < 17; };
		auto v_seg = [&](int col, int top) { return x >= col && x < col + 3 && y >= top && y < top + 12; };
		const bool on[7] = {h_seg(2), v_seg(16, 4), v_seg(16, 17), h_seg(27), v_seg(3, 17), v_seg(3, 4), h_seg(14)};
		for (int i = 0; i < 7; i++)
			if (on[i])
				return (s >> i & 1) ? Rgba{90, 255, 120, 255} : Rgba{20, 50, 30, 255};
		return {8, 14, 10, 255};
	});
}

inline Bytes punctuation(bool colon)
{
	return paint(7, 32, [colon](int x, int y) -> Rgba {
		const bool dot = x >= 2 && x < 5 && ((colon && ((y >= 8 && y < 11) || (y >= 20 && y < 23))) || (!colon && y >= 27 && y < 30));
		return dot ? Rgba{90, 255, 120, 255} : Rgba{8, 14, 10, 255};
	});
}

// An arrow of the bomb panel, 32 x 32, pointing in the direction (0 up, 1
// right, 2 left, 3 down).
inline Bytes bomb_arrow(int dir, bool bright)
{
	return paint(32, 32, [=](int x, int y) -> Rgba {
		// Work as if pointing up, then turn.
		int u = x, v = y;
		if (dir == 1) {
			u = y;
			v = 31 - x;
		} else if (dir == 2) {
			u = 31 - y;
			v = x;
		} else if (dir == 3) {
			u = x;
			v = 31 - y;
		}
		const float du = std::fabs((float)u - 15.5f);
		const bool head = v >= 3 && v < 17 && du <= (float)(v - 3) + 0.5f;
		const bool shaft = v >= 17 && v < 29 && du <= 4.0f;
		if (!head && !shaft)
			return {0, 0, 0, 0};
		return bright ? Rgba{255, 220, 60, 255} : Rgba{110, 100, 70, 200};
	});
}

// The panel: a dark steel case, the clock window, the two arrow rows, the door
// frame and the keypad, laid out on the 640 x 448 panel the mini-game draws in.
inline Bytes bomb_background()
{
	return paint(640, 448, [](int x, int y) -> Rgba {
		auto in = [&](int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
		const int noise = (int)((((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u)) % 9u);
		if (in(282, 52, 520, 102))
			return {in(286, 56, 516, 98) ? 6 : 90, in(286, 56, 516, 98) ? 10 : 96, in(286, 56, 516, 98) ? 8 : 104, 255};
		if (in(262, 112, 532, 160) || in(262, 222, 532, 270))
			return {24, 26, 30, 255};
		// The hatch the door closes: a recess with a red warning stripe.
		if (in(240, 189, 400, 231)) {
			const bool recess = in(244, 193, 396, 227);
			const bool stripe = recess && y >= 207 && y < 213;
			return stripe ? Rgba{160, 30, 20, 255} : recess ? Rgba{12, 12, 14, 255} : Rgba{120, 110, 90, 255};
		}
		if (in(340, 316, 460, 400)) {
			const bool key = in(373, 320, 427, 340) || in(345, 340, 373, 377) || in(373, 377, 427, 396) ||
					 in(427, 340, 456, 377);
			return key ? Rgba{70, 74, 82, 255} : Rgba{30, 32, 36, 255};
		}
		if (in(70, 122, 126, 178))
			return {40, 40, 40, 255};
		const int g = 52 + noise + (y * 12) / 448;
		return {g, g + 2, g + 6, 255};
	});
}

inline std::vector<Picture> pictures()
{
	std::vector<Picture> p;
	for (int step = 0; step <= 10; step++) {
		p.push_back({"health" + std::to_string(step * 10) + "_0.tga", 32, 32, status_step(false, step)});
		p.push_back({"enviro" + std::to_string(step * 10) + "_0.tga", 32, 32, status_step(true, step)});
	}
	const Rgba red = {255, 40, 30, 255}, amber = {255, 170, 40, 255};
	p.push_back({"damage_indicator.tga", 64, 16, damage_arrow(64, 16, red)});
	p.push_back({"vdamage_indicator.tga", 64, 16, damage_arrow(64, 16, amber)});
	p.push_back({"damage_indicator_v.tga", 16, 64, damage_arrow(16, 64, red)});
	p.push_back({"vdamage_indicator_v.tga", 16, 64, damage_arrow(16, 64, amber)});
	p.push_back({"body_indicator.tga", 24, 24, disc(24, {200, 255, 200, 255})});
	p.push_back({"health_jeep.tga", 32, 32, panel(32, 32, {200, 60, 40, 200}, {255, 200, 180, 255}, 6)});
	p.push_back({"health_driller.tga", 32, 32, panel(32, 32, {200, 140, 40, 200}, {255, 230, 160, 255}, 6)});
	p.push_back({"health_vehicleframe.tga", 80, 40, frame_box(80, 40, {220, 220, 220, 255}, 2)});
	p.push_back({"ammo_bar_0.tga", 112, 44, panel(112, 44, {30, 40, 60, 255}, {200, 210, 230, 255}, 8)});
	p.push_back({"ammo_bar_power_0.tga", 112, 44, panel(112, 44, {50, 30, 30, 255}, {230, 200, 200, 255}, 8)});
	p.push_back({"noclip_ammo_bar_0.tga", 92, 30, panel(92, 30, {30, 40, 60, 255}, {200, 210, 230, 255}, 8)});
	p.push_back({"ammo_signal_green_0.tga", 10, 10, disc(10, {60, 255, 80, 255})});
	p.push_back({"ammo_signal_red_0.tga", 10, 10, disc(10, {255, 50, 40, 255})});
	p.push_back({"ammo_pistol_0.tga", 16, 16, rounds_icon()});
	p.push_back({"reticle_pistol_0.tga", 32, 32, reticle()});
	p.push_back({"reticle_heavy_0.tga", 32, 32, reticle_ring()});
	// The bomb panel.
	p.push_back({"BOMBBACKGROUND.tga", 640, 448, bomb_background()});
	p.push_back({"bomb_defuse_red_glow.tga", 40, 40, disc(40, {255, 40, 30, 255})});
	p.push_back({"bomb_defuse_green_glow.tga", 40, 40, disc(40, {40, 255, 60, 255})});
	p.push_back({"bomb_defuse_door.tga", 152, 34, panel(152, 34, {110, 100, 80, 255}, {170, 160, 130, 255}, 2)});
	for (int d = 0; d < 10; d++)
		p.push_back({"bomb_defuse_digit_small_" + std::to_string(d) + ".tga", 22, 32, digit(d)});
	p.push_back({"bomb_defuse_digit_colon.tga", 7, 32, punctuation(true)});
	p.push_back({"bomb_defuse_digit_period.tga", 7, 32, punctuation(false)});
	const char *const dirs[4] = {"up", "right", "left", "down"};
	for (int d = 0; d < 4; d++) {
		p.push_back({std::string(dirs[d]) + "dull.tga", 32, 32, bomb_arrow(d, false)});
		p.push_back({std::string(dirs[d]) + "bright.tga", 32, 32, bomb_arrow(d, true)});
	}
	const Rgba key = {150, 160, 175, 255}, key_rim = {230, 235, 245, 255};
	p.push_back({"bomb_up.tga", 40, 16, panel(40, 16, key, key_rim, 3)});
	p.push_back({"bomb_down.tga", 40, 16, panel(40, 16, key, key_rim, 3)});
	p.push_back({"bomb_left.tga", 28, 30, panel(28, 30, key, key_rim, 3)});
	p.push_back({"bomb_right.tga", 28, 30, panel(28, 30, key, key_rim, 3)});
	p.push_back({"paused.tga", 64, 16, panel(64, 16, {40, 40, 40, 200}, {200, 200, 200, 255}, 3)});
	return p;
}

} // namespace demo_hud
