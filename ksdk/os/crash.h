#pragma once
// Crash report: when a fault escapes the main thread, a plain-text report for
// the developers is appended to "errorlog.txt": where and why the program
// stopped, the registers, the code bytes and the stack at that moment, and
// every loaded module. Once per run. Everything here runs inside a signal
// handler on a damaged process: no heap, no stdio, static buffers only.
#include <cstdint>

#include "platform/plat_crash.h"

// Writes the report (only on the first call of the run) and returns 0, so that
// the system's normal handling of the fault goes on.
int crash_report(const PlatCrashPointers *ep, const char *thread_name);

// The report's name for an exception code; "Unknown exception type" for a code
// it does not know.
const char *crash_exception_name(uint32_t code);

// The time (seconds since 1970) in local time as "month/day/year hh:mm:ss",
// seconds rounded down to even; "" when the time cannot be shown (a year
// outside 1980..2107). out holds at least 32 bytes.
void crash_format_time(char *out, int64_t file_time);

// Report sections, written to an open report file.
void crash_system_info(int file);
void crash_list_modules(int file);
void crash_print_module(int file, uint64_t base);
// The stack from sp up to base (exclusive), at most 8192 bytes, eight 64-bit
// words to a line.
void crash_stack_dump(int file, uint64_t sp, uint64_t base);
// Formats like printf (%s %c %d %u %x %X %%, '-' and '0' flags, width, 'l'
// and 'll' for 64 bits) into a scratch line and writes it.
void crash_write(int file, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The same into a caller's buffer; returns the length written (cut at cap-1).
int crash_format(char *out, int cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Where the report goes: "errorlog.txt" in the report folder, which is the
// program file's folder unless crash_set_folder named another (null: back to
// the program file's folder). Call crash_set_folder before a fault, never from
// inside one.
void crash_set_folder(const char *folder);
const char *crash_report_path();
