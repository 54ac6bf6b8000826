#pragma once
// Application window and OS services.
//
// The window is made and its events are read on the main thread (SDL hands a
// window's events only to the thread that made it). Events are read at the
// points where the game reads input: the frame-time step at the top of every
// frame, os_poll, os_sleep, the busy ticks of long loads, the key waits and
// os_quit_requested. Each event goes first to every registered message
// handler (the keyboard's and the mouse's), then to the window's own handling:
// a close request sets the quit flag, focus changes set the active flag.
//
// On a machine without a display the dedicated server opens no window: the
// terminal is its console, and SIGINT/SIGTERM/SIGHUP are its close box.
#include <cstddef>
#include <cstdint>

#include "platform/plat_window.h"

struct OsWindow;

using OsMessage = PlatEvent;
using OsMessageType = PlatEventType;
using OsMessageHandler = void (*)(const OsMessage &message);

// Starts the window. class_name: the maker's name, also the name of the
// single-instance lock; title: the window title; install_hooks: the game asks
// for its task-switch key hooks, which this system has no counterpart for;
// dedicated: the dedicated server's ordinary window, and no single-instance
// test. A second game process ends here with exit code 1 after asking the
// first one to come to the front.
void os_init(const char *class_name, const char *title, bool install_hooks, bool dedicated);
// At exit: destroys the window and gives up the single-instance lock.
void os_shutdown();
// When the display goes away under the program (the X server ended), it ends
// at once with exit code 1 through its exit handlers, without the main loop's
// quit: fn saves first what a quit saves. Nothing touches the display again.
void os_set_display_lost_handler(void (*fn)());
// The window; null when there is none (no display on a dedicated server, or
// the window could not be made).
OsWindow *os_get_hwnd();
// The application is the active one; false while another has the focus.
bool os_is_active();
// True once the window was asked to close, or the process got SIGINT, SIGTERM
// or SIGHUP.
bool os_quit_requested();
// Appends a handler that sees every message before the window acts on it.
// Adding a handler that is already there does nothing.
void os_add_message_handler(OsMessageHandler handler);
// The application lock, held while messages are handed out.
void os_lock();
void os_unlock();
void os_set_title(const char *title);
// Reads the window's waiting messages and hands them out.
void os_poll();
// Reads the window's waiting messages, then sleeps.
void os_sleep(int ms);

// Seeds the game's random generator with seed, or with the time in seconds
// when seed is -1, and draws three numbers to warm it up.
void os_seed_random(int seed);
// The seeding (state = seed, then three draws) goes through this hook:
// os_srand, unless a test puts its own in its place; null puts os_srand back.
using OsRandomSeedHook = void (*)(uint32_t seed);
void os_set_random_seed_hook(OsRandomSeedHook hook);

// The clipboard's text: at most size characters and a NUL (buf holds
// size + 1); an empty text when the clipboard holds none.
void os_get_clipboard_text(char *buf, int size);
// The local date as "mm/dd/yy" (buf holds at least 9 bytes).
void os_get_date_text(char *buf);

// Progress callback of a long operation: (tick count, second, first).
using OsBusyCallback = void (*)(int ticks, int second, int first);
// Sets (callback) or clears (null) the progress callback; returns the tick
// count. rate > 0 also calls the callback after more than 155 ticks;
// check_esc makes the ticks look for Escape in the key queue.
int os_busy_start(OsBusyCallback callback, int rate, bool check_esc);
// Called often by long loads: lets the network take its waiting datagrams and
// calls the progress callback when 100 ms have passed since the last call.
// Returns whether Escape was seen.
bool os_busy_tick(int first = 0, int second = 0);
// What each busy tick runs to let the network take waiting datagrams; the
// game installs it (the engine cannot reach the network code).
void os_set_busy_network_hook(void (*hook)());

// ---- system information ----

// The processor's time-stamp counter (where the processor has none, a
// nanosecond clock stands in).
uint64_t os_read_tsc();

struct OsCpuInfo {
	char type[160];  // the "CPU Type" text (os_cpu_type_text)
	char vendor[13]; // the identification's vendor text ("" without one)
	int family = 0, model = 0;
	bool identified = false; // the processor has an identification instruction
	bool tsc = false;        // os_read_tsc reads the processor's own counter
	bool ppro = false;       // the conditional moves of the P6 generation
	bool mmx = false, amd_3dnow = false, katmai = false; // MMX, 3DNow!, SSE
};
// Identifies the processor through its identification instruction (vendor,
// family and model with their extended fields, feature bits, brand text).
void os_cpu_detect(OsCpuInfo *info);
// The processor's type text: the AMD and Intel families by name, others by
// vendor and family number, then " with MMX" or " without MMX" and the
// processor's brand text in brackets. Without identification (or a vendor):
// "Not Pentium Compatible", with the name the kernel gives in brackets.
void os_cpu_type_text(char *buf, size_t size, const char *vendor, int family, int model, bool mmx,
		      const char *brand);
// The system information text: "CPU Type: ", "CPU Speed: <n> Mhz" (counted
// with the time-stamp counter against the clock over 100 ms, or the kernel's
// figure without one), "CPU Extensions: " ("[PPro] ", "[MMX] ", "[3DNow] ",
// "[Katmai] "), "Total RAM: <n> MB" (rounded to a multiple of 4 MB) and, when
// asked, "RAM Speed: <n> MB/s" (a 256 KB block copied over and over for one
// second), one line each. Cut to fit buf.
void os_system_info(char *buf, size_t size, bool measure_ram_speed);
