#pragma once
// A game folder in a temp folder, mounted the way start-up mounts the real one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

class KfileTest : public ::testing::Test {
protected:
	TempDir dir;
	int t_root = -1, t_movies = -1, t_data = -1, t_save = -1, t_multi = -1, t_single = -1;

	void TearDown() override { plat_run_exit_handlers(); }

	// file_system_init on the temp folder and the start-up's six path types.
	void mount(bool packs = true)
	{
		file_system_init(dir.path().c_str(), packs);
		t_root = file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
		t_movies = file_register_path_type("data\\movies", "*.bik", 1);
		t_data = file_register_path_type("data", "*.cfg", 1);
		t_save = file_register_path_type("savegame", "*.svl", 0);
		t_multi = file_register_path_type("user_maps\\multi", "*.kpp", 0);
		t_single = file_register_path_type("user_maps\\single", "*.kpp", 0);
	}

	// Writes a pack at rel (relative to the temp folder).
	void pack(const std::string &rel, const std::vector<PackSource> &files, uint32_t version = 1)
	{
		std::string bytes, error;
		ASSERT_TRUE(packfile_build(files, bytes, &error, version)) << error;
		dir.write(rel, bytes);
	}

	// The whole content of a file opened by name ("<error N>" when it cannot be opened).
	static std::string read_all(const char *name, unsigned flags = 0)
	{
		FileHandle h;
		int r = file_open(&h, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL, flags);
		if (r != 0)
			return "<error " + std::to_string(r) + ">";
		std::string s(file_size(&h, nullptr, 0), '\0');
		int got = file_read(&h, s.data(), (int)s.size());
		s.resize(got > 0 ? got : 0);
		EXPECT_EQ(file_close(&h), 0) << name;
		return s;
	}
};
