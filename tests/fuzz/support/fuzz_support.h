#pragma once
// What every fuzz target shares: the program's fatal end for bad data turned
// into an exception the target catches (a clean refusal, not a crash), seeds
// written on request, a scratch folder, and a reader that splits one input.
//
// A target is tests/fuzz/<name>.cpp:
//
//     static std::vector<FuzzSeed> seeds() { ... built with the project's writers ... }
//     extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
//     {
//         fuzz_initialize(argc, argv, seeds);
//         return 0;
//     }
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
//     {
//         try { ... } catch (const FuzzExit &) {}
//         return 0;
//     }
//
// A broken promise of the code under test (a result that contradicts what the
// parser said it accepted) ends the run through FUZZ_CHECK, so the fuzzer keeps
// the input like any other crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Thrown by plat_exit while a target runs.
struct FuzzExit {
	int code;
};

struct FuzzSeed {
	std::string name;
	std::string bytes;
};
using FuzzSeedMaker = std::vector<FuzzSeed> (*)();

// Called from LLVMFuzzerInitialize: installs the exit seam, starts the console
// (its lines go to its ring, its files nowhere) and keeps SDL off any display.
// With "-write_seeds=<folder>" among the arguments it writes the seeds there,
// one file each, and ends the process.
void fuzz_initialize(int *argc, char ***argv, FuzzSeedMaker seeds);

// A folder of this process for files a target must put on disc (in memory
// under /dev/shm when there is one); removed when the process ends normally.
const std::string &fuzz_scratch_dir();
// Writes bytes to path (replacing it); false when it cannot.
bool fuzz_write_file(const std::string &path, const std::string &bytes);

// For targets that draw: installs the recording graphics device as the
// Direct3D back end's driver (before gr_init) and returns it.
class RecordDriver;
RecordDriver *fuzz_use_record_device();
// Forgets every call and draw the recording device noted: a target calls it at
// the start of each input, so that nothing of one input is kept for the next
// (the notes would otherwise grow for the whole run).
void fuzz_forget_drawing();

[[noreturn]] void fuzz_check_failed(const char *file, int line, const char *what);
#define FUZZ_CHECK(cond)                                                                                               \
	do {                                                                                                           \
		if (!(cond))                                                                                           \
			fuzz_check_failed(__FILE__, __LINE__, #cond);                                                  \
	} while (0)

// Takes an input apart from the front; a used-up reader gives zeros and empty texts.
class FuzzReader {
public:
	FuzzReader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
	bool empty() const { return n_ == 0; }
	size_t left() const { return n_; }
	uint8_t byte();
	// The bytes up to the next sep (which is consumed), or all that is left.
	std::string part(char sep);
	std::string rest();

private:
	const uint8_t *p_;
	size_t n_;
};
