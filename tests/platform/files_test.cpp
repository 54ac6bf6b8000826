// Opening the program's files when others may have planted something at their
// names: links are never followed by a write, replaced files appear whole or
// not at all, and nothing but a regular file is read.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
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

} // namespace
