// Frames per second of the graphics front end drawing 10,000 small bitmaps a
// frame at 640 x 480 on the OpenGL device: gr_bitmap with its clipping, the
// mode word cache, the texture binder and the batch writer, then gr_flip
// (present and the one-pixel back-buffer lock). Cases: one bitmap for the
// whole frame, eight bitmaps each drawn in runs of 100, and a different
// bitmap on every draw (the worst case: one draw call per bitmap).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "platform/plat_gl_device.h"

namespace {

constexpr int BITMAPS = 10000;

struct Scene {
	SDL_Window *window = nullptr;
	int bitmaps[8] = {};

	bool open(int side)
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		window = plat_gl_window_create_hidden(640, 480);
		if (!window)
			return false;
		std::string error;
		auto driver = plat_gl_driver_create(window, &error);
		if (!driver)
			return false;
		gr_direct3d_use_driver(std::move(driver));
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		if (!gr_d3d.device)
			return false;
		for (int i = 0; i < 8; i++) {
			bitmaps[i] = bm_create(7, side, side);
			GrLock lock{};
			if (!gr_lock(bitmaps[i], 0, &lock, 2))
				return false;
			for (int y = 0; y < lock.h; y++)
				for (int x = 0; x < lock.w; x++)
					static_cast<uint16_t *>(lock.data)[y * lock.pitch / 2 + x] =
						uint16_t(0x8000 | ((x + y + i) & 15) << 8 | (x & 15) << 4 | (i * 2));
			gr_unlock(&lock);
		}
		return true;
	}

	~Scene()
	{
		gr_close();
		gr_screen.mode = 0;
		plat_gl_window_destroy(window);
	}

	// run: how many draws in a row use one bitmap.
	void frame(int run)
	{
		gr_set_color(32, 48, 64, 255);
		gr_clear();
		gr_set_color(255, 255, 255, 192);
		for (int q = 0; q < BITMAPS; q++) {
			const int x = (q * 37) % 632, y = (q * 53) % 472;
			gr_bitmap(bitmaps[(q / run) % 8], x, y, gr_mode_interface);
		}
		gr_flip();
	}
};

void BM_FrontEndBitmaps(benchmark::State &state)
{
	Scene s;
	if (!s.open(int(state.range(0)))) {
		state.SkipWithError("no GL device");
		return;
	}
	const int run = int(state.range(1));
	s.frame(run); // builds the combiner program and the textures
	const GlDeviceStats before = plat_gl_device_stats(gr_d3d.device.get());
	const uint64_t batches_before = gr_d3d_batch.draw_calls;
	for (auto _ : state)
		s.frame(run);
	const GlDeviceStats after = plat_gl_device_stats(gr_d3d.device.get());
	const double frames = double(state.iterations());
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["draws/frame"] = double(after.draw_calls - before.draw_calls) / frames;
	state.counters["batches/frame"] = double(gr_d3d_batch.draw_calls - batches_before) / frames;
	state.counters["gl_state_calls/frame"] = double(after.state_calls - before.state_calls) / frames;
	state.counters["bitmaps/frame"] = BITMAPS;
}

} // namespace

BENCHMARK(BM_FrontEndBitmaps)
	->Args({8, BITMAPS})
	->Args({16, BITMAPS})
	->Args({16, 100})
	->Args({16, 1})
	->ArgNames({"side", "run"})
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
