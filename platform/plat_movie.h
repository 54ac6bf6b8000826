#pragma once
// Movie files, our layer over FFmpeg's demuxers and decoders: the game's own
// movies (Bink video with Bink audio) and any other container and codec this
// FFmpeg reads.
//
// A movie file is outside input: it may come with a map from another player.
// Only plain local files are opened (no network protocols, and no container
// kinds that name other files, such as playlists); every size, rate and count
// the file claims is checked before anything is allocated for it; a damaged
// file ends in an error text, never in a crash or an endless loop.
//
// Main thread only; one PlatMovie holds one open file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest picture side accepted.
constexpr int PLAT_MOVIE_MAX_SIDE = 4096;
// Highest frame rate accepted, in frames per second.
constexpr int PLAT_MOVIE_MAX_FPS = 240;
// Most sound channels accepted (a movie with more plays without sound).
constexpr int PLAT_MOVIE_MAX_CHANNELS = 8;
// Decoded sound kept while nobody takes it: at most this many seconds; later
// sound is dropped.
constexpr int PLAT_MOVIE_MAX_AUDIO_SECONDS = 10;

struct PlatMovieInfo {
	std::string container; // the container's short name: "bink", "nut", "matroska,webm" ...
	std::string video_codec;
	int width = 0, height = 0;
	int rate_num = 0, rate_den = 1; // frames per second as a fraction (both above 0)
	int frame_count = 0;            // 0 when the file does not say
	std::string audio_codec;        // empty: the movie plays without sound
	int audio_rate = 0;
	int audio_channels = 0;
};

class PlatMovie {
public:
	// Opens the movie file at path (a path of the host, used as it is). Null,
	// with the reason in *error (when given), when the file is missing, is no
	// movie this system reads, or holds no picture stream it can decode.
	static std::unique_ptr<PlatMovie> open(const char *path, std::string *error);
	~PlatMovie();
	PlatMovie(const PlatMovie &) = delete;
	PlatMovie &operator=(const PlatMovie &) = delete;

	const PlatMovieInfo &info() const;

	// Decodes the next picture. 1: a picture was decoded; 0: the movie has no
	// more pictures; -1: the file is damaged (error() says how), and every
	// later call gives -1 too. Sound met on the way is decoded into the sound
	// queue; damaged sound is skipped (the pictures go on) and noted in
	// sound_errors().
	int decode_next();
	// Pictures decoded so far.
	int frames_decoded() const;

	// Writes the picture decoded last, scaled to width x height, at dst with
	// rows pitch bytes apart, in a colour format of the graphics device
	// (GfxFormat: R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, R8G8B8,
	// X8R8G8B8 or A8R8G8B8). Every pixel is opaque: alpha and unused bits are
	// all ones. False (nothing written) before the first picture, for another
	// format, a size of 0 or above PLAT_MOVIE_MAX_SIDE, or a pitch too small.
	bool copy_picture(void *dst, int pitch, int width, int height, uint32_t format);

	// Moves the sound decoded so far to the end of out: interleaved signed
	// 16-bit samples at the info's rate and channel count.
	void take_audio(std::vector<int16_t> &out);

	const std::string &error() const;
	int sound_errors() const;

private:
	PlatMovie();
	struct Impl;
	std::unique_ptr<Impl> impl_;
};
