#pragma once
// The pictures of the endings and the extras, drawn by our own code: the
// game-over picture behind the end-game text and the credits, the three
// upsell slides, and the message log's window (a 16-bit bitmap).
// Header only: the demo data writer packs them.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo_images.h"
#include "tools/imagefix.h"

namespace demo_endings {

using demo_images::Bytes;
using demo_images::Rgb;

constexpr int PICTURE_W = 640, PICTURE_H = 480;

// Whether (x, y) lies on "BRAMBLECORT" in 5 x 7 cells of scale pixels with
// its top-left corner at (left, top).
inline bool on_title(int x, int y, int left, int top, int scale)
{
	const char *title = demo_images::TITLE;
	const int cx = (x - left) / scale, cy = (y - top) / scale;
	if (x < left || y < top || cy >= 7)
		return false;
	const int letter = cx / 6, column = cx % 6;
	if (letter >= 11 || column == 5)
		return false;
	return (demo_images::glyph(title[letter])[cy] >> (4 - column) & 1) != 0;
}

// Dusk over a dark field, the title in the upper third: 24-bit.
inline Bytes gameover()
{
	Bytes out;
	const int scale = 5, title_w = (11 * 6 - 1) * scale;
	for (int y = 0; y < PICTURE_H; y++)
		for (int x = 0; x < PICTURE_W; x++) {
			const float t = float(y) / float(PICTURE_H - 1);
			Rgb c = y < 330 ? demo_images::mix({90, 40, 60}, {200, 110, 60}, t * 1.4f)
					: demo_images::mix({30, 40, 25}, {8, 10, 8}, (t - 0.69f) * 3.2f);
			if (on_title(x, y, (PICTURE_W - title_w) / 2, 90, scale))
				c = {240, 220, 190};
			demo_images::put_bgr(out, c);
		}
	return out;
}

// Slide page (0..2): its own colours, and as many bars as its number: 24-bit.
inline Bytes upsell(int page)
{
	static const Rgb tops[3] = {{30, 70, 130}, {40, 110, 60}, {120, 50, 90}};
	static const Rgb feet[3] = {{10, 20, 40}, {10, 30, 15}, {35, 10, 25}};
	Bytes out;
	const int scale = 4, title_w = (11 * 6 - 1) * scale;
	for (int y = 0; y < PICTURE_H; y++)
		for (int x = 0; x < PICTURE_W; x++) {
			Rgb c = demo_images::mix(tops[page], feet[page], float(y) / float(PICTURE_H - 1));
			if (on_title(x, y, (PICTURE_W - title_w) / 2, 60, scale))
				c = {250, 250, 250};
			for (int bar = 0; bar <= page; bar++) {
				const int left = PICTURE_W / 2 - (page + 1) * 40 + bar * 80 + 10;
				if (x >= left && x < left + 60 && y >= 200 && y < 380)
					c = {240, 200, 80};
			}
			demo_images::put_bgr(out, c);
		}
	return out;
}

// The message log's window, 400 x 440: centred on a 640 x 480 screen its
// text area (30, 41, 313 x 296) lies in a dark well, the scroll buttons and
// bar (x 466 .. 485 on the screen, 346 .. 365 here) on a track to its right,
// the title on a light strip across the top and the close button's place
// below the well.
constexpr int LOG_W = 400, LOG_H = 440;

inline Rgb log_pixel(int x, int y)
{
	const auto in = [&](int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; };
	if (!in(3, 3, LOG_W - 6, LOG_H - 6))
		return {150, 160, 180}; // the rim
	if (in(8, 6, LOG_W - 16, 26))
		return {200, 205, 215}; // the title strip
	if (in(30, 41, 313, 296))
		return {12, 18, 24}; // the text well
	if (in(28, 39, 317, 300))
		return {90, 100, 120}; // the well's edge
	if (in(346, 59, 20, 302))
		return {35, 40, 50}; // the scroll track
	const float t = float(y) / float(LOG_H - 1);
	return demo_images::mix({60, 68, 84}, {36, 40, 52}, t);
}

inline std::string message_log_kbm()
{
	imagefix::Kbm k;
	k.width = LOG_W;
	k.height = LOG_H;
	k.format_code = 2; // 565
	for (int y = 0; y < LOG_H; y++)
		for (int x = 0; x < LOG_W; x++) {
			const Rgb c = log_pixel(x, y);
			const uint16_t px = uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
			k.pixels.push_back(uint8_t(px & 0xFF));
			k.pixels.push_back(uint8_t(px >> 8));
		}
	const imagefix::Bytes b = imagefix::kbm(k);
	return std::string(b.begin(), b.end());
}

} // namespace demo_endings
