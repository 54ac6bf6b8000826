// One movie frame's work: decoding a picture and writing it as the player's
// 640 x 480 16-bit image (scaled from smaller movies). Items are pictures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "ksdk/bink_player/bink_player.h"
#include "platform/plat_device.h"
#include "platform/plat_movie.h"
#include "platform/plat_movie_writer.h"

namespace {

const std::string run_tag = std::to_string(std::random_device{}());

// A movie with moving gradients and noise, written once per size.
std::string movie_file(int w, int h, int frames)
{
	std::string path = (std::filesystem::temp_directory_path() /
			    ("bc_bench_movie_" + run_tag + "_" + std::to_string(w) + ".nut"))
				   .string();
	if (std::filesystem::exists(path))
		return path;
	PlatMovieSpec spec;
	spec.width = w;
	spec.height = h;
	spec.frames = frames;
	spec.rate_num = 15;
	spec.audio_rate = 22050;
	spec.audio_channels = 2;
	spec.picture = [w, h](int f, uint8_t *p, int pitch) {
		uint32_t noise = 777u + (uint32_t)f;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				noise = noise * 1664525u + 1013904223u;
				uint8_t *px = p + (size_t)y * pitch + 4 * (size_t)x;
				px[0] = (uint8_t)(x + f * 3);
				px[1] = (uint8_t)(y + (noise >> 29));
				px[2] = (uint8_t)((x ^ y) + f);
			}
	};
	std::string error;
	if (!plat_movie_write(path.c_str(), spec, &error))
		return std::string();
	return path;
}

struct Cleanup {
	~Cleanup()
	{
		for (int w : {320, 640})
			std::filesystem::remove(std::filesystem::temp_directory_path() /
						("bc_bench_movie_" + run_tag + "_" + std::to_string(w) + ".nut"));
	}
} cleanup;

// Picture to the 640 x 480 image in R5G6B5 (arg: the movie's width; 4:3).
void BM_MoviePictureToImage(benchmark::State &state)
{
	const int w = (int)state.range(0), h = w * 3 / 4;
	std::unique_ptr<PlatMovie> m = PlatMovie::open(movie_file(w, h, 2).c_str(), nullptr);
	if (!m || m->decode_next() != 1) {
		state.SkipWithError("no movie");
		return;
	}
	std::vector<uint16_t> image((size_t)MOVIE_PICTURE_WIDTH * MOVIE_PICTURE_HEIGHT);
	for (auto _ : state) {
		bool ok = m->copy_picture(image.data(), MOVIE_PICTURE_WIDTH * 2, MOVIE_PICTURE_WIDTH, MOVIE_PICTURE_HEIGHT,
					  GFX_FMT_R5G6B5);
		benchmark::DoNotOptimize(ok);
		benchmark::DoNotOptimize(image.data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoviePictureToImage)->Arg(320)->Arg(640);

// Decoding a 640 x 480 picture with its sound (FFV1, lossless, so heavier
// than the game's own movies), opening the file again at its end.
void BM_MovieDecode(benchmark::State &state)
{
	std::string path = movie_file(640, 480, 16);
	std::unique_ptr<PlatMovie> m = PlatMovie::open(path.c_str(), nullptr);
	if (!m) {
		state.SkipWithError("no movie");
		return;
	}
	std::vector<int16_t> sound;
	for (auto _ : state) {
		if (m->decode_next() != 1) {
			state.PauseTiming();
			m = PlatMovie::open(path.c_str(), nullptr);
			state.ResumeTiming();
			m->decode_next();
		}
		sound.clear();
		m->take_audio(sound);
		benchmark::DoNotOptimize(sound.data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MovieDecode);

} // namespace
