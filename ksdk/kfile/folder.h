#pragma once
// Folders and listings. (Least form until folders land.)
#include <string>
#include <vector>

// Names of the files matching pattern (for example "*.kpp") in a path type.
std::vector<std::string> file_list(const char *pattern, int path_type);
