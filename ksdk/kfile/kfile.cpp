#include "ksdk/kfile/kfile.h"

namespace {
int path_type_count = 1;
}

int file_system_init(const char *, bool)
{
	path_type_count = 1;
	return 0;
}

int file_register_path_type(const char *, const char *, int)
{
	return path_type_count++;
}

int file_size(const char *, int)
{
	return -4;
}
