#include "ksdk/kfile/folder.h"

std::vector<std::string> file_list(const char *, int)
{
	return {};
}
