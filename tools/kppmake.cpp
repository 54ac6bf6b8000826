// Builds a pack file (.kpp) from a folder's files or from a list of files.
//
//   kppmake OUT.kpp FOLDER         every file of FOLDER, in name order
//   kppmake OUT.kpp FILE [FILE...] the files given, in that order
//
// Entries are named by their file names; sub-folders are not entered.
#include <cstdio>
#include <string>
#include <vector>

#include "ksdk/kfile/packfile_writer.h"
#include "platform/plat_fs.h"

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: %s OUT.kpp FOLDER | FILE...\n", argv[0]);
		return 2;
	}
	std::string error;
	bool ok;
	if (argc == 3 && plat_fs_is_dir(argv[2])) {
		ok = packfile_write_folder(argv[1], argv[2], &error);
	} else {
		std::vector<std::string> files(argv + 2, argv + argc);
		ok = packfile_write_files(argv[1], files, &error);
	}
	if (!ok) {
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		return 1;
	}
	return 0;
}
