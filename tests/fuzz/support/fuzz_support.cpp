/*
 * Prepares the process for a fuzz target and gives it files and input pieces to work with.
 * fuzz_initialize runs first: it either writes the seeds and exits, or routes fatal exits into a
 * FuzzExit exception and cuts the console off from disc. The scratch folder and the recording
 * driver's pointer are process-wide state shared by later inputs. A failed check aborts, so it
 * cannot be caught as a FuzzExit.
 */
#include "tests/fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sanitizer/common_interface_defs.h>
#include <string>

#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/os/console.h"
#include "platform/plat_exit.h"
#include "platform/plat_record_device.h"

namespace {

[[noreturn]] void throw_exit(int code)
{
	throw FuzzExit{code};
}

bool no_read(const char *, bool, std::string *)
{
	return false;
}

// Claims success while dropping the text, so the console sees no write error.
bool no_write(const char *, const std::string &)
{
	return true;
}

const ConsoleFileAccess no_files = {no_read, no_write};

// Its destructor runs at normal exit; abort skips it, leaving the folder behind. The error_code
// overload keeps a failed removal from throwing there.
struct Scratch {
	std::string path;
	~Scratch()
	{
		std::error_code ec;
		if (!path.empty())
			std::filesystem::remove_all(path, ec);
	}
} scratch;

RecordDriver *record_driver = nullptr;

} // namespace

RecordDriver *fuzz_use_record_device()
{
	// The raw pointer is taken before the move empties d; from then on it is only borrowed, as
	// ownership has passed on.
	auto d = std::make_unique<RecordDriver>();
	record_driver = d.get();
	gr_direct3d_use_driver(std::move(d));
	return record_driver;
}

void fuzz_forget_drawing()
{
	if (record_driver)
		record_driver->log->clear();
}

void fuzz_initialize(int *argc, char ***argv, FuzzSeedMaker seeds)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	setenv("ALSOFT_DRIVERS", "null", 1);
	for (int i = 1; argc && argv && i < *argc; i++) {
		const char *a = (*argv)[i];
		// sizeof counts the closing zero, 14 bytes for 13 characters, hence the - 1:
		// "-write_seeds=out" yields the folder "out".
		const char flag[] = "-write_seeds=";
		if (strncmp(a, flag, sizeof flag - 1) != 0)
			continue;
		std::filesystem::path dir(a + sizeof flag - 1);
		std::error_code ec;
		std::filesystem::create_directories(dir, ec);
		int written = 0;
		for (const FuzzSeed &s : seeds ? seeds() : std::vector<FuzzSeed>{}) {
			if (!fuzz_write_file((dir / ("seed-" + s.name)).string(), s.bytes)) {
				fprintf(stderr, "cannot write seed %s into %s\n", s.name.c_str(), dir.c_str());
				exit(1);
			}
			written++;
		}
		fprintf(stderr, "%d seeds written to %s\n", written, dir.c_str());
		exit(0);
	}
	plat_set_exit_hook(throw_exit);
	console_set_file_access(&no_files);
	console_init(false);
}

const std::string &fuzz_scratch_dir()
{
	if (scratch.path.empty()) {
		std::error_code ec;
		std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path().string();
		std::string tmpl = base + "/bcfuzz-XXXXXX";
		if (!mkdtemp(tmpl.data())) {
			perror("mkdtemp");
			abort();
		}
		scratch.path = tmpl;
	}
	return scratch.path;
}

bool fuzz_write_file(const std::string &path, const std::string &bytes)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	// fclose comes first so the file is closed even after a short write, and because buffered
	// bytes may fail only then.
	return fclose(f) == 0 && ok;
}

void fuzz_check_failed(const char *file, int line, const char *what)
{
	// The sanitizers' report channel: it stays open when the program's own
	// output is dropped (-close_fd_mask).
	char text[512];
	snprintf(text, sizeof text, "broken promise at %s:%d: %s", file, line, what);
	__sanitizer_report_error_summary(text);
	abort();
}

uint8_t FuzzReader::byte()
{
	if (!n_)
		return 0;
	n_--;
	return *p_++;
}

// With '|', "ab|c" gives "ab" and leaves "c"; a separator at the very end leaves the reader empty,
// just as if it were absent.
std::string FuzzReader::part(char sep)
{
	const void *at = memchr(p_, sep, n_);
	size_t len = at ? (size_t)((const uint8_t *)at - p_) : n_;
	std::string s((const char *)p_, len);
	size_t used = at ? len + 1 : len;
	p_ += used;
	n_ -= used;
	return s;
}

std::string FuzzReader::rest()
{
	std::string s((const char *)p_, n_);
	p_ += n_;
	n_ = 0;
	return s;
}
