// Opening the program's files when others may have planted something at their
// names: links are never followed by a write, replaced files appear whole or
// not at all, and nothing but a regular file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_fs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string &dir)
{
	std::vector<std::string> out;
	for (const auto &e : fs::directory_iterator(dir))
		out.push_back(e.path().filename().string());
	std::sort(out.begin(), out.end());
	return out;
}

bool write_all(FILE *f, const std::string &text)
{
	bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
	return fclose(f) == 0 && ok;
}

TEST(PlatFsOpen, WritesNeverFollowALinkAtTheName)
{
	for (const char *mode : {"wb", "ab"}) {
		TempDir dir;
		dir.write("victim", "precious");
		chmod(dir.file("victim").c_str(), 0644);
		ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("console_history").c_str()), 0);
		errno = 0;
		EXPECT_EQ(plat_fs_open(dir.file("CONSOLE_HISTORY").c_str(), mode), nullptr) << mode;
		EXPECT_EQ(errno, ELOOP) << mode;
		EXPECT_EQ(dir.read("victim"), "precious") << mode;
		struct stat st;
		ASSERT_EQ(lstat(dir.file("console_history").c_str(), &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode)) << mode << ": the link stays";
		ASSERT_EQ(stat(dir.file("victim").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0644u) << mode;
		EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"console_history", "victim"})) << mode;
	}
}

TEST(PlatFsOpen, AReplacedFileAppearsWholeAtCloseAndKeepsItsMode)
{
	TempDir dir;
	dir.write("bcd3d.id", "old report");
	chmod(dir.file("bcd3d.id").c_str(), 0640);
	FILE *f = plat_fs_open(dir.file("BCD3D.ID").c_str(), "wb");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fputs("new report", f), 1);
	fflush(f);
	EXPECT_EQ(dir.read("bcd3d.id"), "old report") << "the old file stands until the close";
	ASSERT_TRUE(write_all(f, ""));
	EXPECT_EQ(dir.read("bcd3d.id"), "new report");
	struct stat st;
	ASSERT_EQ(stat(dir.file("bcd3d.id").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);
	EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bcd3d.id"})) << "no temporary file is left";

	// A new file; appending adds to it.
	ASSERT_TRUE(write_all(plat_fs_open(dir.file("errorlog.txt").c_str(), "wb"), "one\n"));
	ASSERT_TRUE(write_all(plat_fs_open(dir.file("errorlog.txt").c_str(), "ab"), "two\n"));
	EXPECT_EQ(dir.read("errorlog.txt"), "one\ntwo\n");

	// A file the program may not write stays refused (unless the tests run as root).
	chmod(dir.file("bcd3d.id").c_str(), 0444);
	if (geteuid() != 0) {
		EXPECT_EQ(plat_fs_open(dir.file("bcd3d.id").c_str(), "wb"), nullptr);
		EXPECT_EQ(dir.read("bcd3d.id"), "new report");
	}
}

TEST(PlatFsOpen, OnlyRegularFilesAreOpened)
{
	TempDir dir;
	ASSERT_EQ(mkfifo(dir.file("tables.kpp").c_str(), 0600), 0);
	fs::create_directory(dir.file("folder"));
	for (const char *name : {"tables.kpp", "folder"}) {
		// A pipe without a writer would block a plain open for ever.
		for (const char *mode : {"rb", "wb", "ab"}) {
			errno = 0;
			EXPECT_EQ(plat_fs_open(dir.file(name).c_str(), mode), nullptr) << name << " " << mode;
		}
		EXPECT_FALSE(plat_fs_is_file(dir.file(name).c_str())) << name;
	}
	errno = 0;
	EXPECT_EQ(plat_fs_open(dir.file("tables.kpp").c_str(), "rb"), nullptr);
	EXPECT_EQ(errno, EINVAL);
	EXPECT_EQ(plat_fs_open("/dev/zero", "rb"), nullptr);
	dir.write("game.tbl", "x");
	FILE *f = plat_fs_open(dir.file("GAME.TBL").c_str(), "rb");
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(fgetc(f), 'x');
	fclose(f);
}

// Sets the file's (or the link's own) change time an hour away from now.
void shift_mtime(const std::string &path, int hours)
{
	timespec t[2];
	clock_gettime(CLOCK_REALTIME, &t[0]);
	t[0].tv_sec += hours * 3600;
	t[1] = t[0];
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(PlatFsStaleReplacements, OnlyOldRegularFilesOfTheReplacingPatternGo)
{
	TempDir dir, outside;
	outside.write("victim.svl", "precious");
	shift_mtime(outside.file("victim.svl"), -1);
	// A write of this run, left open as a killed program would leave it.
	FILE *open_write = plat_fs_open(dir.file("quicksav.svl").c_str(), "wb");
	ASSERT_NE(open_write, nullptr);
	ASSERT_EQ(fputs("half a save", open_write), 1);
	fflush(open_write);
	std::vector<std::string> names = names_in(dir.path());
	ASSERT_EQ(names.size(), 1u);
	const std::string current = names[0];

	const std::vector<std::string> stale = {".quicksav.svl.0123456789abcdef", ".save01.svl.fedcba9876543210"};
	const std::vector<std::string> kept = {
		"quicksav.svl",			     // a save itself
		".quicksav.svl.0123456789ABCDEF",    // not the pattern: upper-case digits
		".quicksav.svl.0123456789abcde",     // not the pattern: 15 digits
		".players.cfg.0123456789abcdef",     // another file's leftover
		".quicksav.svl.1111111111111111",    // changed after the start (another copy writing)
	};
	for (const std::string &n : stale) {
		dir.write(n, "left over");
		shift_mtime(dir.file(n), -1);
	}
	for (const std::string &n : kept) {
		dir.write(n, "keep");
		shift_mtime(dir.file(n), n.find("1111") != std::string::npos ? 1 : -1);
	}
	// A planted link of the pattern, and a folder of it.
	ASSERT_EQ(symlink(outside.file("victim.svl").c_str(), dir.file(".quick.svl.2222222222222222").c_str()), 0);
	shift_mtime(dir.file(".quick.svl.2222222222222222"), -1);
	fs::create_directory(dir.file(".quick.svl.3333333333333333"));
	shift_mtime(dir.file(".quick.svl.3333333333333333"), -1);

	EXPECT_EQ(plat_fs_remove_stale_replacements(dir.path().c_str(), ".svl"), 2);
	std::vector<std::string> expect = kept;
	expect.insert(expect.end(), {".quick.svl.2222222222222222", ".quick.svl.3333333333333333", current});
	std::sort(expect.begin(), expect.end());
	EXPECT_EQ(names_in(dir.path()), expect);
	struct stat st;
	ASSERT_EQ(lstat(dir.file(".quick.svl.2222222222222222").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(outside.read("victim.svl"), "precious");

	// The same write found after a restart (older than the process) goes.
	shift_mtime(dir.file(current), -1);
	EXPECT_EQ(plat_fs_remove_stale_replacements(dir.path().c_str(), ".svl"), 1);
	EXPECT_FALSE(fs::exists(dir.file(current)));
	fclose(open_write);
	EXPECT_EQ(plat_fs_remove_stale_replacements((dir.path() + "/missing").c_str(), ".svl"), 0);
}

} // namespace
