#pragma once
// Shared test helpers: fatal ends become exceptions, temp folders.
#include <string>

#include "tests/support/test_paths.h"

// Thrown by plat_exit while tests run, so fatal paths can be tested.
struct TestExit {
	int code;
};

// Installs the exit seam; called once by the test main.
void test_support_install();

// Where a test keeps a file for a person to look at (a picture, a mesh): in
// the folder the environment variable BC_TEST_OUT names (made when missing),
// else in a temporary folder of this process, removed when it ends. Never
// beside the test programs: a run leaves the build folder as it was.
std::string test_output_path(const std::string &name);

// The folder of that name in a temporary folder of the whole process, made
// when missing; all of it is removed when the process that made it ends (not
// by a forked child that ends through exit()). For what must outlive a test
// (the file system's root, which keeps the first root it is given).
std::string process_temp_folder(const std::string &name);
// Where a test points the process-wide settings when it is done with its own
// folder: a file in a process_temp_folder, removed first (so each suite parks
// on empty settings), so that a later test's write lands neither in a removed
// folder (which the write would make again and leave behind) nor in the
// user's settings.
std::string parked_settings_path();

// A fresh empty folder under the system temp folder, removed by the destructor.
class TempDir {
public:
	TempDir();
	~TempDir();
	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }
	void write(const std::string &name, const std::string &content) const;
	std::string read(const std::string &name) const;

private:
	std::string path_;
};

// Runs fn and expects it to end the process through the exit seam with code.
#define EXPECT_EXIT_CODE(stmt, code_)                                                                                   \
	do {                                                                                                           \
		bool exited_ = false;                                                                                  \
		try {                                                                                                  \
			stmt;                                                                                          \
		} catch (const TestExit &e_) {                                                                         \
			exited_ = true;                                                                                \
			EXPECT_EQ(e_.code, (code_));                                                                   \
		}                                                                                                      \
		EXPECT_TRUE(exited_) << "expected the program to end";                                                 \
	} while (0)
