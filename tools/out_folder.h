#pragma once
// The folder a tool writes its files into for a person to open: the one its
// first argument names, else a new temporary folder (under $TMPDIR), which is
// printed so the person can find it. Empty when neither can be had.
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string tool_out_folder(int argc, char **argv)
{
	if (argc > 1)
		return argv[1];
	const char *tmp = std::getenv("TMPDIR");
	std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bctool-XXXXXX";
	if (!mkdtemp(tmpl.data())) {
		std::fprintf(stderr, "%s: no temporary folder; name a folder to write into\n", argv[0]);
		return "";
	}
	std::printf("writing into %s\n", tmpl.c_str());
	return tmpl;
}
