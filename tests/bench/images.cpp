// Image decoding: large plain and run-length TGAs and a packed .kaf animation.
// Bytes processed are output pixel bytes, so the rate reads as MB/s of pixels.
#include <benchmark/benchmark.h>

#include <vector>

#include "ksdk/bmpman/anim.h"
#include "ksdk/bmpman/targautils.h"
#include "tools/imagefix.h"

namespace {

// Interface-art-like content: flat panels (long runs) beside gradients and
// noise (literal packets).
std::vector<uint8_t> art(int w, int h, int bpp, int seed = 0)
{
	std::vector<uint8_t> p(size_t(w) * size_t(h) * size_t(bpp));
	// The sequence depends only on the seed, so repeated runs measure the same pixels.
	uint32_t noise = 12345u + uint32_t(seed);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			uint8_t *px = &p[(size_t(y) * size_t(w) + size_t(x)) * size_t(bpp)];
			// Tiles are 128 x 96 and one in three is flat, along diagonals: with seed 0, x = 0
			// gives 0 (flat), x = 128 gives 1 (noisy) and x = 128, y = 192 gives 1 + 2 = 3 (flat).
			// The seed slides the pattern left.
			bool panel = ((x + seed) / 128 + y / 96) % 3 == 0;
			// Steps on flat pixels too. Only the top four bits are used, adding 0 to 15 to the
			// gradient; the low bits of such a generator repeat quickly.
			noise = noise * 1664525u + 1013904223u;
			for (int c = 0; c < bpp; c++)
				px[c] = panel ? uint8_t(40 * c + 20) : uint8_t((x + y * c + (noise >> 28)) & 255);
		}
	return p;
}

void BM_TgaDecode(benchmark::State &state)
{
	const int side = int(state.range(0)), depth = int(state.range(1));
	const bool rle = state.range(2) != 0;
	const int bpp = depth / 8;
	std::vector<uint8_t> pixels = art(side, side, bpp);
	std::vector<uint8_t> file;
	tga_encode(file, pixels.data(), side, side, depth, rle);
	// Allocated once, outside the loop, and exactly the size of the decoded image.
	std::vector<uint8_t> out(pixels.size());
	for (auto _ : state) {
		int rc = tga_decode(file.data(), file.size(), out.data(), out.size(), nullptr, nullptr, nullptr);
		benchmark::DoNotOptimize(rc);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
	state.counters["file_MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_TgaDecode)
	->ArgNames({"side", "depth", "rle"})
	->Args({2048, 32, 0})
	->Args({2048, 32, 1})
	->Args({2048, 24, 0})
	->Args({2048, 24, 1})
	->Args({1024, 16, 1})
	->Args({1024, 8, 1});

void BM_KafDecode(benchmark::State &state)
{
	const int side = int(state.range(0)), bits = int(state.range(1)), frames = 32;
	imagefix::Kaf k;
	k.version = 2;
	k.width = k.height = side;
	k.bits = bits;
	// Each frame has a 768-byte palette filled with its own number and art moved 8 pixels from the
	// last, so no two frames are alike.
	for (int f = 0; f < frames; f++)
		k.frames.push_back({std::vector<uint8_t>(768, uint8_t(f)), art(side, side, (bits + 7) / 8, f * 8)});
	std::vector<uint8_t> file = imagefix::kaf(k);
	KafHeader hdr;
	kaf_check_header(file.data(), file.size(), (long long)file.size(), &hdr, nullptr);
	std::vector<uint8_t> block(size_t(hdr.frame_bytes()) * frames), palettes(768 * size_t(frames));
	for (auto _ : state) {
		// One iteration decodes the whole animation, each frame into its own slot of the block.
		for (int f = 0; f < frames; f++) {
			int n = kaf_decode_frame(file.data(), file.size(), hdr, f, block.data() + size_t(f) * hdr.frame_bytes(),
						 size_t(hdr.frame_bytes()), palettes.data() + 768 * f, nullptr);
			benchmark::DoNotOptimize(n);
		}
		benchmark::DoNotOptimize(block.data());
	}
	// Palette bytes are left out of the rate.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_KafDecode)->ArgNames({"side", "bits"})->Args({256, 16})->Args({256, 8})->Args({256, 32});

} // namespace
