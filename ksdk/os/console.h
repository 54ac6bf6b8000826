#pragma once
// The console: output that every subsystem prints to, and the fatal-error end.
// (Least form: lines go to stdout; the full console replaces the bodies.)

void console_print(const char *text);
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Shows "Error: %s\nFile: %s - Line: %d\n\n..." in a box titled "Error!" and ends
// the process with exit code 1. Never returns.
[[noreturn]] void console_fatal_error(const char *source_file, int line, const char *text);
// The full text of the last fatal error (for tests that catch the exit).
const char *console_last_fatal_text();

// One console step per main-loop frame (keys and drawing).
void console_do_frame(bool dedicated);
