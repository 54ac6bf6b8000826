#include "platform/plat_signal.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t quit_flag = 0;

// What the signal handler and a box's process both see. The box shows in a
// process of its own (the box library forks one, so that the box's display
// connection and locale stay out of ours), and our main thread waits for it
// to end: a quit signal ends that process, and the box returns as if closed.
// The page is shared with the forked process. Each side writes its word, then
// reads the other's: either the handler sees the box's process and ends it,
// or that process sees the quit and ends itself before showing anything.
struct BoxWatch {
	std::atomic<int> child;
	std::atomic<int> quit;
};
static_assert(std::atomic<int>::is_always_lock_free, "the box watch is shared between processes");
BoxWatch *watch = nullptr;
volatile sig_atomic_t box_open = 0;
pid_t box_owner = 0;
// Set on the thread that shows the box: only its forks are the box's.
thread_local bool showing_box = false;
std::once_flag watch_made;

void on_signal(int)
{
	quit_flag = 1;
	if (box_open && watch) {
		watch->quit.store(1);
		const int child = watch->child.load();
		if (child > 0)
			kill(child, SIGKILL);
	}
}

// In the process forked while the box shows: it is the box's, and ends with
// the game (a box outliving its program would wait for a person for nothing).
void box_child_after_fork()
{
	if (!showing_box || !watch)
		return;
	signal(SIGINT, SIG_DFL);
	signal(SIGTERM, SIG_DFL);
	signal(SIGHUP, SIG_DFL);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	watch->child.store((int)getpid());
	if (watch->quit.load() || getppid() != box_owner)
		_exit(1);
}

void make_watch()
{
	void *page = mmap(nullptr, sizeof(BoxWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (page == MAP_FAILED)
		return;
	watch = new (page) BoxWatch{};
	pthread_atfork(nullptr, nullptr, box_child_after_fork);
}
} // namespace

void plat_signal_init()
{
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	// The terminal of a server went away (a closed ssh session): end as
	// SIGTERM does, saving what is saved at exit.
	sigaction(SIGHUP, &sa, nullptr);
	// A closed terminal or a dead pipe must not kill a server mid-frame.
	signal(SIGPIPE, SIG_IGN);
}

bool plat_signal_quit_requested()
{
	return quit_flag != 0;
}

void plat_signal_clear()
{
	quit_flag = 0;
}

void plat_signal_raise_quit()
{
	quit_flag = 1;
}

bool plat_signal_box_begin()
{
	std::call_once(watch_made, make_watch);
	if (!watch)
		return !plat_signal_quit_requested();
	watch->child.store(0);
	watch->quit.store(0);
	box_owner = getpid();
	showing_box = true;
	box_open = 1;
	// A signal that came before the box was open: no box at all.
	if (plat_signal_quit_requested()) {
		plat_signal_box_end();
		return false;
	}
	return true;
}

void plat_signal_box_end()
{
	box_open = 0;
	showing_box = false;
	if (watch)
		watch->child.store(0);
}
