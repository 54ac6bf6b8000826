#include "ksdk/os/os.h"

#include "ksdk/math/rand.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ksdk/input/key.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_instance.h"
#include "platform/plat_signal.h"
#include "platform/plat_time.h"

namespace {

constexpr int MAX_MESSAGE_HANDLERS = 8;
constexpr int BUSY_INTERVAL_MS = 100;
constexpr int BUSY_TICKS_PER_CALL = 155;
// During long loads the window's messages are read at most this often.
constexpr int BUSY_PUMP_MS = 10;

bool initialised = false;
bool dedicated_window = false;
std::string class_name_text;
std::string title_text;
OsWindow *window = nullptr;
std::recursive_mutex app_lock;

// Written while messages are handed out, read by the game; both happen on the
// main thread.
bool active = true;
bool window_quit = false;
bool pumping = false;

OsMessageHandler handlers[MAX_MESSAGE_HANDLERS];
int handler_count = 0;

OsRandomSeedHook random_seed_hook = os_srand;

struct BusyState {
	OsBusyCallback callback = nullptr;
	bool next_call_on = false;
	uint32_t next_call = 0; // ms timer
	int ticks = 0;
	int last_call_tick = 0;
	int rate = 0;
	int nesting = 0;
	bool check_esc = false;
	bool esc_seen = false;
	uint32_t last_pump = 0;
	void (*network)() = nullptr;
} busy;

// The millisecond timer; compared by differences, so its wrap does no harm.
uint32_t busy_now()
{
	return (uint32_t)timer_get(1000);
}

// The window's own handling, after the registered handlers.
void window_procedure(const OsMessage &m, void *)
{
	for (int i = 0; i < handler_count; i++)
		handlers[i](m);
	switch (m.type) {
	case PlatEventType::Quit:
		window_quit = true;
		break;
	case PlatEventType::FocusGained:
		active = true;
		break;
	case PlatEventType::FocusLost:
		active = false;
		break;
	default:
		break;
	}
}

void call_busy_callback(int ticks, int second, int first)
{
	busy.nesting++;
	busy.callback(ticks, second, first);
	busy.nesting--;
}

} // namespace

void os_init(const char *class_name, const char *title, bool install_hooks, bool dedicated)
{
	// Task-switching keys belong to the desktop here; there is nothing to hook.
	(void)install_hooks;
	if (initialised)
		return;
	plat_signal_init();
	dedicated_window = dedicated;
	class_name_text = class_name ? class_name : "";
	title_text = title ? title : "";
	window_quit = false;
	active = true;

	if (!dedicated) {
		switch (plat_instance_acquire(class_name_text.c_str())) {
		case PlatInstance::Acquired:
			break;
		case PlatInstance::AlreadyRunning:
			plat_instance_ask_owner_to_raise(class_name_text.c_str());
			console_printf("%s is already running.\n", title_text.c_str());
			plat_exit(1);
		case PlatInstance::Unavailable:
			console_printf("Cannot make the lock file %s; a second copy of the game would not be stopped.\n",
				       plat_instance_lock_path(class_name_text.c_str()));
			break;
		}
	}

	if (dedicated && !plat_display_available()) {
		window = nullptr;
	} else {
		window = plat_window_create(title_text.c_str(), dedicated);
		if (!window)
			console_printf("Cannot create the window: %s\n", plat_window_error());
	}
	initialised = true;
	plat_atexit(os_shutdown);
}

void os_shutdown()
{
	if (!initialised)
		return;
	std::lock_guard<std::recursive_mutex> hold(app_lock);
	plat_window_destroy(window);
	window = nullptr;
	if (!dedicated_window)
		plat_instance_release();
	handler_count = 0;
	initialised = false;
}

OsWindow *os_get_hwnd()
{
	return window;
}

bool os_is_active()
{
	return active;
}

bool os_quit_requested()
{
	os_poll();
	return window_quit || plat_signal_quit_requested();
}

void os_add_message_handler(OsMessageHandler handler)
{
	if (!handler)
		return;
	for (int i = 0; i < handler_count; i++)
		if (handlers[i] == handler)
			return;
	if (handler_count >= MAX_MESSAGE_HANDLERS)
		console_fatal_error(__FILE__, __LINE__, "Too many window message handlers");
	handlers[handler_count++] = handler;
}

void os_lock()
{
	app_lock.lock();
}

void os_unlock()
{
	app_lock.unlock();
}

void os_set_title(const char *title)
{
	title_text = title ? title : "";
	plat_window_set_title(window, title_text.c_str());
}

void os_poll()
{
	// A handler that waits for input must not read the messages again.
	if (pumping)
		return;
	std::lock_guard<std::recursive_mutex> hold(app_lock);
	pumping = true;
	if (plat_instance_take_raise_request())
		plat_window_raise(window);
	plat_window_pump(window_procedure, nullptr);
	pumping = false;
}

void os_sleep(int ms)
{
	os_poll();
	plat_sleep_ms(ms);
}

void os_set_random_seed_hook(OsRandomSeedHook hook)
{
	random_seed_hook = hook ? hook : os_srand;
}

void os_seed_random(int seed)
{
	uint32_t s = seed == -1 ? (uint32_t)std::time(nullptr) : (uint32_t)seed;
	if (random_seed_hook)
		random_seed_hook(s);
}

void os_get_clipboard_text(char *buf, int size)
{
	if (!buf)
		return;
	plat_clipboard_text(buf, size);
}

void os_get_date_text(char *buf)
{
	if (buf)
		plat_date_text(buf);
}

void os_set_busy_network_hook(void (*hook)())
{
	busy.network = hook;
}

int os_busy_start(OsBusyCallback callback, int rate, bool check_esc)
{
	if (callback) {
		busy.callback = callback;
		busy.ticks = 0;
		busy.last_call_tick = 0;
		busy.rate = rate;
		busy.next_call = busy_now() + BUSY_INTERVAL_MS;
		busy.next_call_on = true;
		call_busy_callback(0, 0, 0);
	} else {
		if (busy.callback)
			call_busy_callback(-1, 0, 0);
		busy.next_call_on = false;
		busy.callback = nullptr;
	}
	busy.esc_seen = false;
	busy.check_esc = check_esc;
	return busy.ticks;
}

bool os_busy_tick(int first, int second)
{
	if (busy.nesting > 0 || !busy.callback || !busy.next_call_on)
		return false;
	busy.ticks++;
	uint32_t now = busy_now();
	if (now - busy.last_pump >= (uint32_t)BUSY_PUMP_MS) {
		busy.last_pump = now;
		os_poll();
	}
	if (busy.network)
		busy.network();
	bool due = (int32_t)(now - busy.next_call) > 0 ||
		   (busy.rate > 0 && busy.ticks - busy.last_call_tick > BUSY_TICKS_PER_CALL);
	if (due) {
		if (busy.check_esc) {
			int k;
			while ((k = key_inkey()) != 0)
				if ((k & 0xff) == KEY_ESC)
					busy.esc_seen = true;
		}
		busy.last_call_tick = busy.ticks;
		call_busy_callback(busy.ticks, second, first);
		busy.next_call = busy_now() + BUSY_INTERVAL_MS;
	}
	return busy.esc_seen;
}
