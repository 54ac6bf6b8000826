#pragma once
// The single running instance: a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR), else in the configuration folder. The lock belongs to
// the open file, so it ends with the process however the process ends.

enum class PlatInstance {
	Acquired,       // this process is the only one
	AlreadyRunning, // another process holds the lock
	Unavailable,    // no lock file could be made; nothing is known
};

// Takes the lock named after name ("<name>.lock"). On success the file holds
// this process's id, and this process answers a second one's request to come
// forward (plat_instance_take_raise_request).
PlatInstance plat_instance_acquire(const char *name);
// Drops the lock (the process's end does the same).
void plat_instance_release();
// The lock file's path for a name.
const char *plat_instance_lock_path(const char *name);

// Asks the process that holds the lock to bring its window to the front. Only
// a process running this same program is asked. False when none was.
bool plat_instance_ask_owner_to_raise(const char *name);
// True once after a second instance asked this one to come forward.
bool plat_instance_take_raise_request();
