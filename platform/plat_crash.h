#pragma once
// Fault catching for the crash report: signal handlers on an alternate stack
// and a terminate handler turn a fault of the installing thread into an
// exception record and a register context, and hand them to a filter. The
// other calls here are what the report needs while the process is damaged:
// each one is async-signal-safe (no heap, no stdio, no locks of the C library
// except the dynamic loader's own, which is recursive).
#include <cstddef>
#include <cstdint>

// Exception codes: the fault kinds the report names.
enum : uint32_t {
	PLAT_EXC_CONTROL_C = 0x40010005,
	PLAT_EXC_CONTROL_BREAK = 0x40010008,
	PLAT_EXC_DATATYPE_MISALIGNMENT = 0x80000002,
	PLAT_EXC_BREAKPOINT = 0x80000003,
	PLAT_EXC_ACCESS_VIOLATION = 0xC0000005,
	PLAT_EXC_IN_PAGE_ERROR = 0xC0000006,
	PLAT_EXC_NO_MEMORY = 0xC0000017,
	PLAT_EXC_ILLEGAL_INSTRUCTION = 0xC000001D,
	PLAT_EXC_NONCONTINUABLE = 0xC0000025,
	PLAT_EXC_INVALID_DISPOSITION = 0xC0000026,
	PLAT_EXC_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
	PLAT_EXC_FLT_DENORMAL_OPERAND = 0xC000008D,
	PLAT_EXC_FLT_DIVIDE_BY_ZERO = 0xC000008E,
	PLAT_EXC_FLT_INEXACT_RESULT = 0xC000008F,
	PLAT_EXC_FLT_INVALID_OPERATION = 0xC0000090,
	PLAT_EXC_FLT_OVERFLOW = 0xC0000091,
	PLAT_EXC_FLT_STACK_CHECK = 0xC0000092,
	PLAT_EXC_FLT_UNDERFLOW = 0xC0000093,
	PLAT_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094,
	PLAT_EXC_INT_OVERFLOW = 0xC0000095,
	PLAT_EXC_PRIV_INSTRUCTION = 0xC0000096,
	PLAT_EXC_STACK_OVERFLOW = 0xC00000FD,
	PLAT_EXC_DLL_INIT_FAILED = 0xC0000142,
	PLAT_EXC_CPP_EXCEPTION = 0xE06D7363,
	// The program aborted itself (SIGABRT: a failed check, a heap found
	// damaged); the report's table has no name for it.
	PLAT_EXC_ABORT = 0x40000015,
};

// What went wrong. An access violation carries two parameters when the fault
// address is known: 0 read / 1 write, and the address.
struct PlatCrashRecord {
	uint32_t code = 0;
	uint64_t address = 0; // the faulting instruction
	int num_params = 0;
	uint64_t params[2] = {0, 0};
};

// The x86-64 registers at the fault.
struct PlatCrashContext {
	uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
	uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
	uint64_t rip = 0;
	uint32_t eflags = 0;
	uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

struct PlatCrashPointers {
	const PlatCrashRecord *record;
	const PlatCrashContext *context;
};

// Called on the faulting thread (on the alternate stack for a signal). A
// verdict of 0 lets the system's normal handling go on: the process ends by
// the fault's own signal (an uncaught C++ exception goes on to the previous
// terminate handler, which aborts). Any other verdict ends the process at
// once with exit status 255.
using PlatCrashFilter = int (*)(const PlatCrashPointers *);

// Installs the handlers for faults of the calling thread (later installs
// replace the filter) and gathers what the report needs that cannot be asked
// for safely after a fault: program path, user name, processors, memory, the
// thread's stack, the local time offset. Faults of other threads get the
// system's normal handling.
void plat_crash_install(PlatCrashFilter filter);

// The program file's full path ("" when unknown). Known before the install.
const char *plat_crash_program_path();

// Facts gathered by the install (or at first use).
struct PlatCrashSystem {
	char user_name[200]; // "" when unknown
	int processor_count;
	int processor_type; // the processor's family number
	uint64_t physical_memory; // bytes
	int64_t local_offset; // seconds east of UTC
	uint64_t stack_base; // top of the installing thread's stack
};
const PlatCrashSystem &plat_crash_system();

// Seconds since 1970 (UTC).
int64_t plat_crash_time_now();

// Copies n bytes from addr when all of them are readable; false otherwise.
// Never faults.
bool plat_crash_read_memory(void *dst, uint64_t addr, size_t n);

// The report file: opened for appending, created when missing, each write
// reaching the disk before the call returns. -1 on failure.
int plat_crash_open(const char *path);
void plat_crash_write(int file, const void *data, size_t n);
void plat_crash_close(int file);
// Text for a developer watching the process (standard error).
void plat_crash_debug_output(const char *text);

// A module (the program, a shared library) mapped in the process.
struct PlatCrashModule {
	const char *path; // the loader's name; the program's full path for the program
	uint64_t base; // lowest mapped address
	uint64_t end; // one past the highest mapped address
	uint32_t stamp; // first four bytes of the build's identity note, 0 when none
};
// The module holding addr; false when none does.
bool plat_crash_module_at(uint64_t addr, PlatCrashModule *out);
// The module with the lowest base above `after`; false when there is none.
bool plat_crash_next_module(uint64_t after, PlatCrashModule *out);
// The size and last-write time (seconds since 1970) of a file; false when it
// cannot be opened.
bool plat_crash_file_info(const char *path, int64_t *size, int64_t *mtime);
