// Font figures: measuring, breaking and wrapping long texts (the interface
// measures every label and wraps every message box and console line), and
// reading a font image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"

namespace fs = std::filesystem;

namespace {

// Printable ASCII of varied widths with a kerning pair for every capital
// followed by every lower-case vowel.
FontSource bench_source()
{
	FontSource s;
	s.first_char = 32;
	s.height = 12;
	s.default_spacing = 4;
	for (int c = 32; c <= 126; c++) {
		FontSourceGlyph g;
		// c % 7 gives widths from 3 to 9: 'A' (65) is 5 wide and has a spacing of 6, one more than
		// its bitmap.
		g.width = 3 + c % 7;
		g.spacing = g.width + 1;
		// One byte a pixel, so the 12 has to stay equal to s.height.
		g.pixels.assign((size_t)g.width * 12, (uint8_t)(c % 15));
		s.glyphs.push_back(g);
	}
	for (int a = 'A'; a <= 'Z'; a++)
		for (int b : {'a', 'e', 'i', 'o', 'u'})
			s.kerning.push_back({a, b, -1});
	return s;
}

// Cycles through nine words, each followed by a space, or by a newline after every 17th, then cuts
// the result to exactly length bytes. For 32 that leaves "The quick well-known Avatar jump", its
// last word cut short.
std::string bench_text(size_t length)
{
	const char *words[] = {"The", "quick", "well-known", "Avatar", "jumps", "over", "lazy", "dogs", "again,"};
	std::string t;
	for (int i = 0; t.size() < length; i++) {
		t += words[i % 9];
		t += (i % 17 == 16) ? '\n' : ' ';
	}
	t.resize(length);
	return t;
}

struct LoadedFont {
	std::string root;
	int font = -1;
	LoadedFont()
	{
		auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
		root = (fs::temp_directory_path() / ("bcbench-fonts-" + std::to_string(stamp))).string();
		fs::create_directories(root);
		std::string error;
		font_write((root + "/bench.kf").c_str(), bench_source(), &error);
		// The font is found by its bare name, so the root and the .kf extension have to be set up
		// before the load.
		file_system_init(root.c_str(), false);
		file_register_path_type("", ".kf", 0);
		font = font_load_default("bench.kf");
	}
	~LoadedFont()
	{
		// The folder goes last, after the fonts and the exit handlers are done with.
		font_free_all();
		plat_run_exit_handlers();
		fs::remove_all(root);
	}
};

// Built on the first call and kept until the program exits, so the benchmarks share one font and
// none of them times its loading.
LoadedFont &loaded()
{
	static LoadedFont f;
	return f;
}

void BM_StringSize(benchmark::State &state)
{
	const int font = loaded().font;
	const std::string text = bench_text((size_t)state.range(0));
	for (auto _ : state) {
		int w, h;
		font_get_string_size(&w, &h, text.c_str(), -1, font);
		benchmark::DoNotOptimize(w);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_StringSize)->Arg(32)->Arg(4096);

void BM_WrapText(benchmark::State &state)
{
	const int font = loaded().font;
	const std::string text = bench_text((size_t)state.range(0));
	// Both arrays hold as many entries as the line limit passed below; raise them together. Being
	// static, they stay off the stack.
	static int lengths[4096];
	static const char *starts[4096];
	for (auto _ : state) {
		int n = font_wrap_text(lengths, starts, text.c_str(), 300, 4096, 0, font);
		benchmark::DoNotOptimize(n);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_WrapText)->Arg(256)->Arg(4096);

// Breaking a whole text line by line with font_find_break.
void BM_FindBreaks(benchmark::State &state)
{
	const int font = loaded().font;
	const std::string text = bench_text((size_t)state.range(0));
	for (auto _ : state) {
		// A null return ends the walk, so the last piece of text is counted as a line too.
		int lines = 0, index;
		for (const char *p = text.c_str(); p; p = font_find_break(&index, p, 300, font))
			lines++;
		benchmark::DoNotOptimize(lines);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_FindBreaks)->Arg(256)->Arg(4096);

void BM_ReadFontImage(benchmark::State &state)
{
	std::string bytes, error;
	// The image is built once, in memory, so the loop times the reading alone, with no file
	// access.
	font_build(bench_source(), bytes, &error);
	Font f;
	char text[256];
	for (auto _ : state) {
		FontReadResult r = font_read_memory(bytes.data(), bytes.size(), "bench.kf", &f, text, sizeof text);
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_ReadFontImage);

} // namespace
