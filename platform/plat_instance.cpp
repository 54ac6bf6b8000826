#include "platform/plat_instance.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_settings.h"

namespace {

int lock_fd = -1;
pid_t lock_pid = 0; // a forked child shares the file but is not the owner
volatile sig_atomic_t raise_requested = 0;
std::string path_text;

void on_raise_signal(int)
{
	raise_requested = 1;
}

// The name becomes a file name: keep letters, digits, '-', '_' and '.'.
std::string file_name_for(const char *name)
{
	std::string out;
	for (const char *p = name ? name : ""; *p; p++) {
		char c = *p;
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
			  c == '_' || (c == '.' && !out.empty());
		out += ok ? c : '_';
	}
	if (out.empty())
		out = "instance";
	return out + ".lock";
}

std::string lock_folder()
{
	const char *run = getenv("XDG_RUNTIME_DIR");
	struct stat st;
	if (run && run[0] == '/' && stat(run, &st) == 0 && S_ISDIR(st.st_mode))
		return run;
	return plat_config_dir();
}

std::string exe_of(pid_t pid)
{
	char link[64];
	snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
	char buf[4096];
	ssize_t n = readlink(link, buf, sizeof buf - 1);
	if (n <= 0)
		return "";
	return std::string(buf, (size_t)n);
}

} // namespace

const char *plat_instance_lock_path(const char *name)
{
	path_text = lock_folder() + "/" + file_name_for(name);
	return path_text.c_str();
}

PlatInstance plat_instance_acquire(const char *name)
{
	if (lock_fd >= 0) {
		if (lock_pid == getpid())
			return PlatInstance::Acquired;
		close(lock_fd);
		lock_fd = -1;
	}
	std::string folder = lock_folder();
	if (!plat_make_dirs(folder))
		return PlatInstance::Unavailable;
	std::string path = folder + "/" + file_name_for(name);
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		return PlatInstance::Unavailable;
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		int err = errno;
		close(fd);
		return err == EWOULDBLOCK ? PlatInstance::AlreadyRunning : PlatInstance::Unavailable;
	}
	// Answer a second instance before telling it who we are.
	struct sigaction sa = {};
	sa.sa_handler = on_raise_signal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	sigaction(SIGUSR1, &sa, nullptr);

	char pid[32];
	int len = snprintf(pid, sizeof pid, "%d\n", (int)getpid());
	if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, (size_t)len, 0) != len) {
		// The lock holds even without the id; a second instance just cannot
		// bring this one forward.
	}
	lock_fd = fd;
	lock_pid = getpid();
	return PlatInstance::Acquired;
}

void plat_instance_release()
{
	if (lock_fd < 0)
		return;
	if (lock_pid != getpid()) {
		close(lock_fd);
		lock_fd = -1;
		return;
	}
	// The file stays (removing it would race with a starting instance); only
	// the id goes.
	if (ftruncate(lock_fd, 0) != 0) {
	}
	flock(lock_fd, LOCK_UN);
	close(lock_fd);
	lock_fd = -1;
}

bool plat_instance_ask_owner_to_raise(const char *name)
{
	std::string path = lock_folder() + "/" + file_name_for(name);
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return false;
	char buf[32] = {};
	ssize_t n = read(fd, buf, sizeof buf - 1);
	close(fd);
	if (n <= 0)
		return false;
	char *end = nullptr;
	long pid = strtol(buf, &end, 10);
	if (end == buf || pid <= 1 || pid == (long)getpid() || pid > 0x3fffffff)
		return false;
	// A signal goes only to a process of this same program; any other process
	// a stale or edited file might name is left alone.
	std::string self = exe_of(getpid());
	if (self.empty() || exe_of((pid_t)pid) != self)
		return false;
	return kill((pid_t)pid, SIGUSR1) == 0;
}

bool plat_instance_take_raise_request()
{
	if (!raise_requested)
		return false;
	raise_requested = 0;
	return true;
}
