#pragma once
// Application window and OS services. (Least form until the window layer lands:
// no window; the quit flag comes from SIGINT/SIGTERM.)

struct OsWindow;

// Starts the OS services. app_name: the maker's name; title: the window title;
// dedicated_window: a dedicated server's window (also skips the single-instance test).
void os_init(const char *app_name, const char *title, bool keyboard_hooks, bool dedicated_window);
// True once the window was asked to close (or the process got SIGINT/SIGTERM).
bool os_quit_requested();
bool os_active();
OsWindow *os_get_hwnd();
// Lets the OS services run their messages (pumped from the main thread).
void os_poll();
void os_busy_tick();
