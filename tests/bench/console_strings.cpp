// Hot paths of the console and the text helpers: printing a line, executing a
// command, the per-frame name assignment, case-insensitive search, and the
// object handle lookup that nearly every game subsystem makes.
#include <benchmark/benchmark.h>

#include <string>

#include "gamesrc/object/obj_helpers.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/numeric.h"

namespace {

// Reads fail and writes claim success without storing anything, which keeps disk access through
// these hooks out of the timings.
bool no_read(const char *, bool, std::string *) { return false; }
bool no_write(const char *, const std::string &) { return true; }
const ConsoleFileAccess no_files = {no_read, no_write};

// Parses its argument as an integer, so the timed execute covers argument conversion as well as
// the command lookup.
void bench_handler()
{
	console_get_arg(CONARG_INT);
	benchmark::DoNotOptimize(console_arg_int);
}
ConsoleCommand bench_command("bench_rate", "", bench_handler);

// The file hooks go in before console_init, so that they are already in place for whatever it
// loads.
void setup_console()
{
	console_set_file_access(&no_files);
	console_init(false);
}

void BM_ConsolePrint(benchmark::State &state)
{
	setup_console();
	for (auto _ : state)
		console_print("Player joined the game: somebody\n");
}
BENCHMARK(BM_ConsolePrint);

void BM_ConsoleExecute(benchmark::State &state)
{
	setup_console();
	for (auto _ : state)
		benchmark::DoNotOptimize(console_execute("bench_rate 0x1F00"));
}
BENCHMARK(BM_ConsoleExecute);

void BM_StringAssignSameLength(benchmark::State &state)
{
	String name("door_01");
	const char *names[2] = {"door_01", "door_02"};
	int i = 0;
	for (auto _ : state) {
		// The index flips before use, so the first assignment is door_02 and each one changes the
		// text but not its length.
		name = names[i ^= 1];
		benchmark::DoNotOptimize(name.c_str());
	}
}
BENCHMARK(BM_StringAssignSameLength);

void BM_StringEqual(benchmark::State &state)
{
	// Equal but for case, so the comparison has to go through all 17 characters.
	String a("Riot_Shield_Break"), b("riot_shield_break");
	for (auto _ : state)
		benchmark::DoNotOptimize(string_equal(a, b));
}
BENCHMARK(BM_StringEqual);

void BM_FindNocase(benchmark::State &state)
{
	// The match lies at offset 400, after a run of letters that never begins one, and differs in
	// case from the search word.
	std::string text(400, 'a');
	text += "Needle";
	for (auto _ : state)
		benchmark::DoNotOptimize(cstr_find_nocase(text.c_str(), "NEEDLE"));
}
BENCHMARK(BM_FindNocase);

void BM_FormatDebugText(benchmark::State &state)
{
	String s("door");
	Vector3 v = {1, 2, 3};
	for (auto _ : state)
		benchmark::DoNotOptimize(format_debug_text("%t %d at %v", s, 7, v));
}
BENCHMARK(BM_FormatDebugText);

void BM_ObjFromHandle(benchmark::State &state)
{
	// Static because obj_slots still points at these objects after the function returns.
	static Object objs[64];
	for (int i = 0; i < 64; i++) {
		// The slot is in the low 16 bits and a nonzero number above it: slot 5 gets 6 * 65536 + 5
		// = 393221.
		objs[i].handle = (i + 1) << 16 | i;
		obj_slots[i] = &objs[i];
	}
	int i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(obj_from_handle(objs[i].handle));
		// The mask wraps 63 to 0 and works because 64 is a power of two.
		i = (i + 1) & 63;
	}
}
BENCHMARK(BM_ObjFromHandle);

} // namespace
