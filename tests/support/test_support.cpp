#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/plat_exit.h"

namespace {
[[noreturn]] void throw_exit(int code)
{
	throw TestExit{code};
}
} // namespace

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
