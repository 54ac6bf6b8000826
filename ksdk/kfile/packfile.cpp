#include "ksdk/kfile/packfile.h"

void packfile_set_hide_tables(bool)
{
}

int packfile_add(const char *, const char *)
{
	return -1;
}
