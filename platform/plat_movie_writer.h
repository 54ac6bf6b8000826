#pragma once
// Writes small movie files through FFmpeg, for tests and sample data: pictures
// in FFV1 (lossless, so every pixel decodes back as it was given) and sound as
// 16-bit PCM, in a container FFmpeg writes (NUT, Matroska or AVI).
#include <cstdint>
#include <functional>
#include <string>

struct PlatMovieSpec {
	int width = 64, height = 48;
	int rate_num = 15, rate_den = 1; // frames per second as a fraction
	int frames = 1;
	int audio_rate = 0; // 0: no sound
	int audio_channels = 0;
	const char *container = "nut"; // the muxer's name: "nut", "matroska" or "avi"
	// Fills the picture of frame index as blue, green, red, unused bytes (4 per
	// pixel), rows pitch bytes apart.
	std::function<void(int frame, uint8_t *bgrx, int pitch)> picture;
	// Fills count sample frames (interleaved channels) starting at sample
	// frame first; silence when not given.
	std::function<void(int64_t first, int16_t *samples, int count)> sound;
};

// Writes the movie to path. False, with the reason in *error, when it cannot.
bool plat_movie_write(const char *path, const PlatMovieSpec &spec, std::string *error);
