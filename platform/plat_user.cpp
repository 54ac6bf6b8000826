/*
 * Looks up the effective user in the password database and copies the login name.
 */
#include "platform/plat_user.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>

bool plat_user_name(char *out, size_t size)
{
	if (!out || size == 0)
		return false;
	out[0] = 0;
	struct passwd pw;
	struct passwd *found = nullptr;
	char buf[4096];
	if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_name || !found->pw_name[0])
		return false;
	strncpy(out, found->pw_name, size - 1);
	// strncpy adds no NUL when the name fills the space.
	out[size - 1] = 0;
	return true;
}
