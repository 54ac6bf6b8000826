#pragma once
// The file system: registered data folders (path types), loose files and packs.
// (Least form until the file system lands.)

constexpr int PATH_TYPE_SEARCH_ALL = 9999999;

// root: the game folder (null = the executable's folder); default_packs: mount the 17 default packs.
int file_system_init(const char *root, bool default_packs);
// Registers a data folder with its extension list; returns its path type.
int file_register_path_type(const char *folder, const char *extensions, int flag);
// Size of a file by name (-4 when not found).
int file_size(const char *name, int path_type);
