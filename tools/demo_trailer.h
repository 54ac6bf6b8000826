#pragma once
// The demo's trailer, the movie Extras' Show Trailer plays: four seconds in
// which the title plate of the legal screen comes out of the dark behind a
// band of light that sweeps across it, over a rising tone. Written through
// the platform's movie writer (pictures lossless, sound 16-bit), at half the
// screen's size: the player scales it up.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/plat_movie_writer.h"
#include "tools/demo_images.h"

namespace demo_trailer {

constexpr int W = demo_images::LEGAL_W / 2, H = demo_images::LEGAL_H / 2;
constexpr int RATE = 15;
constexpr int FRAMES = 4 * RATE;
constexpr int AUDIO_RATE = 22050;

// The picture of frame f at (x, y): the plate faded in over the first half,
// lit further where the band passes.
inline demo_images::Rgb pixel(int f, int x, int y)
{
	const demo_images::Rgb c = demo_images::legal_pixel(2 * x, 2 * y);
	const float t = float(f) / float(FRAMES - 1);
	const float fade = std::min(1.0f, t * 2.0f);
	const float band_x = -0.2f * W + t * 1.4f * W + 0.3f * float(y);
	const float band = std::max(0.0f, 1.0f - std::fabs(float(x) - band_x) / 24.0f);
	auto channel = [&](int v) { return std::min(255, int(float(v) * fade + 160.0f * band)); };
	return {channel(c.r), channel(c.g), channel(c.b)};
}

inline PlatMovieSpec spec()
{
	PlatMovieSpec s;
	s.width = W;
	s.height = H;
	s.rate_num = RATE;
	s.rate_den = 1;
	s.frames = FRAMES;
	s.audio_rate = AUDIO_RATE;
	s.audio_channels = 1;
	s.container = "matroska";
	s.picture = [](int f, uint8_t *bgrx, int pitch) {
		for (int y = 0; y < H; y++)
			for (int x = 0; x < W; x++) {
				const demo_images::Rgb c = pixel(f, x, y);
				uint8_t *p = bgrx + size_t(y) * size_t(pitch) + 4 * size_t(x);
				p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 0;
			}
	};
	// A tone rising from 220 Hz to 440 Hz, faded in and out.
	s.sound = [](int64_t first, int16_t *samples, int count) {
		const double seconds = double(FRAMES) / RATE;
		for (int i = 0; i < count; i++) {
			const double t = double(first + i) / AUDIO_RATE;
			const double phase = 2.0 * M_PI * (220.0 * t + 110.0 * t * t / seconds);
			const double envelope = std::min({1.0, t * 4.0, std::max(0.0, (seconds - t) * 4.0)});
			samples[i] = int16_t(std::lround(std::sin(phase) * envelope * 8000.0));
		}
	};
	return s;
}

inline bool write(const std::string &path, std::string *error)
{
	return plat_movie_write(path.c_str(), spec(), error);
}

} // namespace demo_trailer
