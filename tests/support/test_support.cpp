#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/plat_exit.h"

namespace {
[[noreturn]] void throw_exit(int code)
{
	throw TestExit{code};
}

// The folder test_output_path writes into. A temporary one is removed at
// the end of the process that made it, never by a child that forked from it
// and ends through exit().
struct OutputFolder {
	std::string path;
	pid_t owner = 0;
	bool temporary = false;
	~OutputFolder()
	{
		std::error_code ec;
		if (temporary && getpid() == owner)
			std::filesystem::remove_all(path, ec);
	}
};

// A new folder of this process under the system temp folder whose name starts
// with the prefix; the temp folder itself when none can be made.
void make_temporary(OutputFolder &f, const char *prefix)
{
	f.owner = getpid();
	std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
	f.temporary = mkdtemp(tmpl.data()) != nullptr;
	f.path = f.temporary ? tmpl : std::filesystem::temp_directory_path().string();
}

const OutputFolder &output_folder()
{
	static OutputFolder folder = [] {
		OutputFolder f;
		if (const char *named = std::getenv("BC_TEST_OUT"); named && *named) {
			f.owner = getpid();
			f.path = named;
			std::error_code ec;
			std::filesystem::create_directories(f.path, ec);
			return f;
		}
		make_temporary(f, "bctest-out-");
		return f;
	}();
	return folder;
}

// A temporary folder of this process, removed as output_folder's is.
const OutputFolder &process_folder()
{
	static OutputFolder folder = [] {
		OutputFolder f;
		make_temporary(f, "bctest-");
		return f;
	}();
	return folder;
}
} // namespace

std::string process_temp_folder(const std::string &name)
{
	const std::string path = process_folder().path + "/" + name;
	std::error_code ec;
	std::filesystem::create_directories(path, ec);
	return path;
}

std::string parked_settings_path()
{
	// Empty each time, as a test's own fresh folder would be: what one suite
	// wrote while parked is not read back by the next.
	const std::string path = process_temp_folder("parked") + "/settings.ini";
	std::error_code ec;
	std::filesystem::remove(path, ec);
	return path;
}

std::string test_output_path(const std::string &name)
{
	return (std::filesystem::path(output_folder().path) / name).string();
}

void test_support_install()
{
	plat_set_exit_hook(throw_exit);
}

TempDir::TempDir()
{
	std::string tmpl = (std::filesystem::temp_directory_path() / "bctest-XXXXXX").string();
	char *p = mkdtemp(tmpl.data());
	path_ = p ? p : "";
}

TempDir::~TempDir()
{
	std::error_code ec;
	if (!path_.empty())
		std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &name, const std::string &content) const
{
	std::filesystem::path p = std::filesystem::path(path_) / name;
	std::filesystem::create_directories(p.parent_path());
	std::ofstream f(p, std::ios::binary);
	f << content;
}

std::string TempDir::read(const std::string &name) const
{
	std::ifstream f(std::filesystem::path(path_) / name, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}
