/*
 * Holds the program's one window, its message flow and a few services around them in file-wide
 * state. os_init makes the window; after that os_poll pumps platform events into window_procedure,
 * which passes each one to the registered handlers before it updates the flags behind os_is_active
 * and os_quit_requested. Long loads call os_busy_tick instead, which polls, runs the network hook
 * and reports progress at a limited rate. The system information part does not depend on the
 * window: it turns processor identification and short timed measurements into text.
 */
#include "ksdk/os/os.h"

#include "ksdk/math/rand.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <ctime>
#include <mutex>
#include <string>

#include "ksdk/input/key.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_cpu.h"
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

// Set at the end of os_init and cleared by os_shutdown, so a repeated call of either returns at
// once.
bool initialised = false;
// Kept for os_shutdown: a dedicated run never takes the instance lock, so it must not release it.
bool dedicated_window = false;
std::string class_name_text;
std::string title_text;
OsWindow *window = nullptr;
// Recursive because a message handler runs while os_poll holds the lock and may take it again on
// the same thread, through os_lock or os_shutdown.
std::recursive_mutex app_lock;

// Written while messages are handed out, read by the game; both happen on the
// main thread.
bool active = true;
// Only os_init clears it, so a close request stays visible to every later os_quit_requested.
bool window_quit = false;
bool pumping = false;

// The slots below handler_count are non-null and distinct; os_add_message_handler sees to both.
OsMessageHandler handlers[MAX_MESSAGE_HANDLERS];
int handler_count = 0;

OsRandomSeedHook random_seed_hook = os_srand;

// State of one long operation at a time; starting another replaces the callback without the
// closing call. last_call_tick is the value of ticks at the latest timed callback, and next_call
// the time after which another is due. The network hook and last_pump outlive an operation.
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
void window_procedure(const OsMessage &message, void *)
{
	// An event's age is measured on the machine's clock. On another clock
	// (a test's, which moves only when the test moves it) it would date the
	// event to a time that clock never showed, by however long the machine
	// took to hand the event out: the event counts as happening now.
	OsMessage m = message;
	if (!timer_on_machine_clock())
		m.age_ms = 0;
	// The count is read again on each turn: a handler added by another one still gets this
	// message, and a shutdown from inside a handler ends the loop.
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
	// While nesting is above zero os_busy_tick returns at once, so a callback that reaches loading
	// code does not call itself again.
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
			// initialised is still false here, so an os_shutdown during this exit returns without
			// releasing a lock that the first copy holds.
			plat_exit(1);
		case PlatInstance::Unavailable:
			console_printf("Cannot make the lock file %s; a second copy of the game would not be stopped.\n",
				       plat_instance_lock_path(class_name_text.c_str()));
			break;
		}
	}

	// Only a dedicated run skips the window for want of a display. Otherwise creation is tried,
	// and a failure is printed but not fatal: window stays null and start-up goes on.
	if (dedicated && !plat_display_available()) {
		window = nullptr;
	} else {
		window = plat_window_create(title_text.c_str(), dedicated);
		if (!window)
			console_printf("Cannot create the window: %s\n", plat_window_error());
	}
	// Set even when no window could be made, so that os_shutdown still gives up the instance lock.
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
	// Handlers go with the window and have to be added again after a later os_init.
	handler_count = 0;
	initialised = false;
}

void os_set_display_lost_handler(void (*fn)())
{
	plat_window_set_lost_handler(fn);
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
	// Polling first lets a loop that only asks this question notice a close request. Inside a
	// handler the poll does nothing and the flags answer as they stand.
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
	// A ninth distinct handler is a fatal error, which keeps the store below inside the array.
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
	// Answers the request that a second copy of the game leaves in os_init before it exits.
	if (plat_instance_take_raise_request())
		plat_window_raise(window);
	plat_window_pump(window_procedure, nullptr);
	pumping = false;
}

void os_sleep(int ms)
{
	// Messages that arrive during the sleep wait for the next poll.
	os_poll();
	plat_sleep_ms(ms);
}

void os_set_random_seed_hook(OsRandomSeedHook hook)
{
	random_seed_hook = hook ? hook : os_srand;
}

void os_seed_random(int seed)
{
	// Only -1 asks for the time. Other negative seeds are used as they are: -2 becomes 4294967294.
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

// Begins an operation with a callback and ends it with null. As ticks is reset only at a
// beginning, the call that ends an operation returns how many ticks it counted.
int os_busy_start(OsBusyCallback callback, int rate, bool check_esc)
{
	if (callback) {
		busy.callback = callback;
		busy.ticks = 0;
		busy.last_call_tick = 0;
		busy.rate = rate;
		busy.next_call = busy_now() + BUSY_INTERVAL_MS;
		busy.next_call_on = true;
		// Tick count 0 marks the beginning; counts from os_busy_tick start at 1, and -1 marks the
		// end.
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
	// Ticks outside an operation, or from within its callback, are not counted and neither poll
	// nor run the network hook.
	if (busy.nesting > 0 || !busy.callback || !busy.next_call_on)
		return false;
	busy.ticks++;
	uint32_t now = busy_now();
	// Unsigned subtraction carries over the timer's wrap: with last_pump 4294967290 and now 6 the
	// difference is 12, so messages are read.
	if (now - busy.last_pump >= (uint32_t)BUSY_PUMP_MS) {
		busy.last_pump = now;
		os_poll();
	}
	if (busy.network)
		busy.network();
	// The signed difference is negative until next_call is reached, and 0 is not yet due. With
	// rate above 0 the 156th tick since the last callback is due as well, however little time has
	// passed.
	bool due = (int32_t)(now - busy.next_call) > 0 ||
		   (busy.rate > 0 && busy.ticks - busy.last_call_tick > BUSY_TICKS_PER_CALL);
	if (due) {
		// Takes keys until key_inkey returns 0, so other keys typed during the load are dropped.
		// Only the low byte is compared; higher bits do not hide an Escape. Once seen, it is
		// reported until the next os_busy_start.
		if (busy.check_esc) {
			int k;
			while ((k = key_inkey()) != 0)
				if ((k & 0xff) == KEY_ESC)
					busy.esc_seen = true;
		}
		busy.last_call_tick = busy.ticks;
		// The callback takes second before first, the reverse of this function's parameters.
		call_busy_callback(busy.ticks, second, first);
		// Timed from the callback's return, so a slow callback does not make the very next tick
		// due.
		busy.next_call = busy_now() + BUSY_INTERVAL_MS;
	}
	return busy.esc_seen;
}

// ---- system information ----

uint64_t os_read_tsc()
{
	return plat_cycles();
}

void os_cpu_type_text(char *buf, size_t size, const char *vendor, int family, int model, bool mmx,
		      const char *brand)
{
	if (!buf || size == 0)
		return;
	const bool branded = brand && brand[0];
	if (!vendor || !vendor[0]) {
		// The format without brackets has no place for brand; printf functions ignore surplus
		// arguments, so a null brand does no harm here or in the last call below.
		snprintf(buf, size, branded ? "Not Pentium Compatible (%s)" : "Not Pentium Compatible", brand);
		return;
	}
	// Declared outside the branches because name may point into it until the final snprintf.
	char family_name[64];
	const char *name = nullptr;
	if (strcmp(vendor, "GenuineIntel") == 0) {
		switch (family) {
		case 4: name = "Intel 486"; break;
		case 5: name = "Intel Pentium"; break;
		case 6:
			// Models not listed, such as 2 or 9, leave name null and come out as "Intel family 6".
			if (model <= 1)
				name = "Intel Pentium Pro";
			else if (model == 3 || model == 5 || model == 6)
				name = "Intel Pentium II";
			else if (model == 7 || model == 8 || model == 10 || model == 11)
				name = "Intel Pentium III";
			break;
		case 15: name = "Intel Pentium 4"; break;
		}
		if (!name) {
			snprintf(family_name, sizeof family_name, "Intel family %d", family);
			name = family_name;
		}
	} else if (strcmp(vendor, "AuthenticAMD") == 0) {
		switch (family) {
		case 4: name = "AMD 486"; break;
		case 5:
			name = model <= 3 ? "AMD K5" : model <= 7 ? "AMD K6" : model == 8 ? "AMD K6-2" : "AMD K6-III";
			break;
		case 6: name = "AMD Athlon"; break;
		}
		if (!name) {
			snprintf(family_name, sizeof family_name, "AMD family %d", family);
			name = family_name;
		}
	} else {
		snprintf(family_name, sizeof family_name, "%s family %d", vendor, family);
		name = family_name;
	}
	// Family 6, model 8 of GenuineIntel with MMX and no brand gives "Intel Pentium III with MMX".
	snprintf(buf, size, branded ? "%s %s MMX (%s)" : "%s %s MMX", name, mmx ? "with" : "without", brand);
}

void os_cpu_detect(OsCpuInfo *info)
{
	if (!info)
		return;
	*info = OsCpuInfo{};
	info->tsc = plat_has_tsc();
	uint32_t r[4];
	std::string brand;
	if (plat_cpuid(0, r)) {
		info->identified = true;
		// The twelve letters are spread over three registers in the order r[1], r[3], r[2]:
		// "Genu", "ineI", "ntel".
		memcpy(info->vendor, &r[1], 4);
		memcpy(info->vendor + 4, &r[3], 4);
		memcpy(info->vendor + 8, &r[2], 4);
		info->vendor[12] = 0;
		if (plat_cpuid(1, r)) {
			// The extended fields count only for certain base families. A signature of 0x000906ea
			// gives family 6 and model 14 + (9 << 4) = 158; 0x00800f11 gives family 15 + 8 = 23
			// and model 1.
			int family = (int)(r[0] >> 8 & 15), model = (int)(r[0] >> 4 & 15);
			if (family == 15)
				family += (int)(r[0] >> 20 & 255);
			if (family == 6 || family >= 15)
				model += (int)(r[0] >> 16 & 15) << 4;
			info->family = family;
			info->model = model;
			info->ppro = r[3] & (1u << 15);
			info->mmx = r[3] & (1u << 23);
			info->katmai = r[3] & (1u << 25);
		}
		if (plat_cpuid(0x80000001u, r))
			info->amd_3dnow = r[3] & (1u << 31);
		// Three answers of 16 bytes fill 48; the last byte stays zero and ends the text, also when
		// a later answer is absent.
		char text[49] = {};
		for (uint32_t i = 0; i < 3; i++) {
			if (!plat_cpuid(0x80000002u + i, r))
				break;
			memcpy(text + 16 * i, r, 16);
		}
		brand = text;
	} else {
		// The vendor is still empty from the reset above, so the type text becomes "Not Pentium
		// Compatible" with this name in brackets.
		brand = plat_cpu_model_name();
	}
	// The brand text is padded with blanks on some processors.
	size_t first = brand.find_first_not_of(' ');
	// "  abc " has its first letter at 2 and its last at 4, so 3 characters are kept. A text of
	// blanks only becomes empty.
	brand = first == std::string::npos ? "" : brand.substr(first, brand.find_last_not_of(' ') - first + 1);
	os_cpu_type_text(info->type, sizeof info->type, info->vendor, info->family, info->model, info->mmx,
			 brand.c_str());
}

namespace {

int measure_cpu_mhz(bool tsc)
{
	if (!tsc)
		return plat_cpu_mhz_from_kernel();
	const uint64_t t0 = plat_time_us(), c0 = os_read_tsc();
	plat_sleep_ms(100);
	const uint64_t t1 = plat_time_us(), c1 = os_read_tsc();
	// Cycles per microsecond are megahertz: 300000000 cycles in 100000 us give 3000. Dividing by
	// the measured time makes an overlong sleep harmless, and a clock that did not advance gives
	// 0.
	return t1 > t0 ? (int)((c1 - c0) / (t1 - t0)) : 0;
}

// Volatile, so the compiler has to carry out each store although nothing reads the value.
volatile unsigned char ram_speed_sink;

int measure_ram_mb_per_s()
{
	constexpr size_t BLOCK = 256 * 1024;
	std::vector<unsigned char> from(BLOCK, 0x5a), to(BLOCK);
	const uint64_t start = plat_time_us();
	uint64_t copied = 0, now = start;
	do {
		memcpy(to.data(), from.data(), BLOCK);
		// A byte of every copy is read back, so no copy can be dropped.
		ram_speed_sink = to[copied / BLOCK % BLOCK];
		copied += BLOCK;
		now = plat_time_us();
	} while (now - start < 1000000);
	// The loop ends only after a full second, so the divisor is not zero. 10485760000 bytes in
	// 1000000 us give 10000.
	return (int)(copied * 1000000 / (now - start) / (1024 * 1024));
}

} // namespace

void os_system_info(char *buf, size_t size, bool measure_ram_speed)
{
	if (!buf || size == 0)
		return;
	OsCpuInfo cpu;
	os_cpu_detect(&cpu);
	std::string extensions;
	if (cpu.ppro)
		extensions += "[PPro] ";
	if (cpu.mmx)
		extensions += "[MMX] ";
	if (cpu.amd_3dnow)
		extensions += "[3DNow] ";
	if (cpu.katmai)
		extensions += "[Katmai] ";
	const uint64_t mb = plat_total_ram_bytes() >> 20;
	char ram[32];
	// Rounds to the nearest multiple of 4: 8190 becomes 8192, while 8189 becomes 8188.
	snprintf(ram, sizeof ram, "%d MB", (int)((mb + 2) / 4 * 4));
	int n = snprintf(buf, size, "CPU Type: %s\nCPU Speed: %d Mhz\nCPU Extensions: %s\nTotal RAM: %s\n", cpu.type,
			 measure_cpu_mhz(cpu.tsc), extensions.c_str(), ram);
	// n is the length the whole text needed. If it did not fit, there is no room for another line
	// and the one-second measurement is skipped.
	if (measure_ram_speed && n >= 0 && (size_t)n < size)
		snprintf(buf + n, size - (size_t)n, "RAM Speed: %d MB/s\n", measure_ram_mb_per_s());
}
