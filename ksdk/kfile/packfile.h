#pragma once
// Pack files (.kpp). (Least form until packs land.)

void packfile_set_hide_tables(bool hide);
// Adds a pack by file name found in sub_folder; returns 0 on success.
int packfile_add(const char *name, const char *sub_folder);
