// Toolkit list box figures: filling a sorted, wrapped list with 5,000 level
// names (target under 50 ms), and one frame's drawing of a full page of it
// on the recording graphics device (target under 0.5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_system.h"
#include "platform/plat_exit.h"
#include "platform/plat_record_device.h"

namespace fs = std::filesystem;

namespace {

// Times a sorted, wrapping list box on a graphics stack whose device only records its draws. A
// single shared Setup writes a made-up font to a temporary folder, mounts that folder, starts
// graphics and opens one window. Both benchmarks fetch it through setup() and put their own
// UiListbox on that window, filled from the same repeatable names.
FontSource bench_font()
{
	FontSource s;
	s.first_char = 32;
	s.height = 12;
	s.default_spacing = 4;
	for (int c = 32; c <= 126; c++) {
		FontSourceGlyph g;
		g.width = 4 + c % 5;
		g.spacing = g.width + 1;
		// One byte per pixel, 12 rows to match s.height. For 'A' (65) the width is 4, the spacing
		// 5 and each byte 5.
		g.pixels.assign((size_t)g.width * 12, (uint8_t)(c % 15));
		s.glyphs.push_back(g);
	}
	return s;
}

// Names in no order, of 8 to 40 characters, some with blanks to wrap at.
std::vector<std::string> level_names(int n)
{
	std::vector<std::string> out;
	uint32_t r = 12345;
	const char *parts[] = {"harbour", "depot", "Tower", "north wing", "vault", "Docks", "relay station", "mine"};
	for (int i = 0; i < n; i++) {
		r = r * 1103515245u + 12345u;
		std::string s = parts[(r >> 16) % 8];
		s += "_" + std::to_string((r >> 8) % 10000);
		// The multiplier and increment are odd, so the low bit flips on each draw: names at odd i
		// get the second part, half of the list.
		if (r & 1)
			s += std::string(" ") + parts[(r >> 20) % 8];
		out.push_back(s + ".bcl");
	}
	return out;
}

struct Setup {
	std::string root;
	RecordDriver *driver = nullptr;
	UiWindow window;
	Setup()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-ui-" + std::to_string(stamp))).string();
		fs::create_directories(root);
		std::string error;
		font_write((root + "/bench.kf").c_str(), bench_font(), &error);
		// The font file must be on disk and the .kf type registered before font_load_default looks
		// it up by bare name.
		file_system_init(root.c_str(), false);
		file_register_path_type("", ".kf", 0);
		bm_init();
		auto d = std::make_unique<RecordDriver>();
		// The raw pointer is taken before ownership moves to the graphics layer; it is valid only
		// until that layer drops the driver.
		driver = d.get();
		gr_direct3d_use_driver(std::move(d));
		gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
		font_load_default("bench.kf");
		window.init(0, 0, 640, 480, 1, 0);
	}
	~Setup()
	{
		window.destroy();
		font_free_all();
		gr_close();
		plat_run_exit_handlers();
		fs::remove_all(root);
	}
};

Setup &setup()
{
	// Built on the first call and torn down at program exit, so graphics start once however often
	// the benchmarks are rerun.
	static Setup s;
	return s;
}

void BM_ListboxAddSorted5000(benchmark::State &state)
{
	Setup &s = setup();
	const std::vector<std::string> names = level_names(5000);
	for (auto _ : state) {
		UiListbox list;
		list.init(&s.window, 100, 50, 300, 400, 0, 0, 1, UI_LIST_SORTED | UI_LIST_WRAP | UI_LIST_VSCROLL, false);
		for (const std::string &n : names)
			list.add(n.c_str());
		benchmark::DoNotOptimize(list.total_height());
		// Only the teardown is left out; creating the list and init are timed with the adds.
		state.PauseTiming();
		list.destroy();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_ListboxAddSorted5000)->Unit(benchmark::kMillisecond);

void BM_ListboxRenderFullPage(benchmark::State &state)
{
	Setup &s = setup();
	UiListbox list;
	list.init(&s.window, 100, 50, 300, 400, 0, 0, 1, UI_LIST_SORTED | UI_LIST_WRAP | UI_LIST_VSCROLL, false);
	for (const std::string &n : level_names(5000))
		list.add(n.c_str());
	list.set_vertical_offset(list.total_height() / 2, true);
	list.select(list.entry(2500), false);
	for (auto _ : state) {
		list.render();
		// Pushes batched drawing to the driver inside the timed part.
		gr_direct3d_flush();
		state.PauseTiming();
		// The log would otherwise grow with every iteration.
		s.driver->log->clear();
		state.ResumeTiming();
	}
	list.destroy();
}
BENCHMARK(BM_ListboxRenderFullPage)->Unit(benchmark::kMicrosecond);

} // namespace
