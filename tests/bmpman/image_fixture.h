#pragma once
// A game folder in a temp folder with the image files a test puts there,
// mounted with a path type that lists every image extension.
#include <gtest/gtest.h>

#include <string>

#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"
#include "tools/imagefix.h"

class ImageFilesTest : public ::testing::Test {
protected:
	TempDir dir;
	int t_root = -1, t_art = -1;

	void TearDown() override { plat_run_exit_handlers(); }

	// Files are put before mounting: the folders are scanned when registered.
	void put(const std::string &rel, const imagefix::Bytes &bytes)
	{
		dir.write(rel, std::string(bytes.begin(), bytes.end()));
	}

	void mount()
	{
		file_system_init(dir.path().c_str(), false);
		t_root = file_register_path_type("", ".tga .pcx .kbm .kaf .m2v", 0);
		t_art = file_register_path_type("art", ".tga .pcx .kbm .kaf .m2v", 0);
	}

	// Files written at run time are found by name once the folders are scanned again.
	void remount()
	{
		plat_run_exit_handlers();
		mount();
	}

	imagefix::Bytes bytes_of(const std::string &rel) const
	{
		std::string s = dir.read(rel);
		return imagefix::Bytes(s.begin(), s.end());
	}
};
