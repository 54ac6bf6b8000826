#pragma once
// The name of the user the program runs as.
#include <cstddef>

// The login name of the effective user, cut to size - 1 characters; false
// (and out empty) when the system cannot say.
bool plat_user_name(char *out, size_t size);
