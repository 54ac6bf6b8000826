/*
 * Catches fatal signals and uncaught C++ exceptions, describes them as a record plus registers,
 * and passes both to one installed filter. plat_crash_install first gathers the facts that need
 * the C library's heavier calls, then publishes the owner thread and filter, and only then hooks
 * the signals and the terminate handler. on_fault and on_terminate call the filter just for the
 * owner thread, and its verdict decides between _exit(255) and the ordinary death. The remaining
 * calls let a filter inspect memory and loaded modules and write a report, using static buffers
 * and a pipe instead of the heap.
 */
#include "platform/plat_crash.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

PlatCrashFilter filter = nullptr;
std::terminate_handler previous_terminate = nullptr;
pid_t owner_tid = 0;
bool gathered = false;
PlatCrashSystem sys = {};
uint64_t stack_low = 0; // lowest address the installing thread's stack may grow to
char program_path[4096];
bool program_path_read = false;
// Probe pipe: a write from an unreadable address fails with EFAULT instead of
// faulting, which makes it a safe reader of damaged memory.
int probe[2] = {-1, -1};

// The handler's own stack, so that a stack overflow can still be reported.
alignas(64) char alt_stack[128 * 1024];

// Cuts text that does not fit and terminates it in every case; cap must be at least 1, since the
// final zero is written unconditionally.
void copy_text(char *dst, size_t cap, const char *src)
{
	size_t n = 0;
	while (src[n] && n + 1 < cap) {
		dst[n] = src[n];
		n++;
	}
	dst[n] = 0;
}

void read_program_path()
{
	if (program_path_read)
		return;
	// readlink adds no terminating zero, so one byte is held back for it. A failure gives -1 and
	// leaves the path empty, and the flag is set even then, so the link is read once per process.
	ssize_t n = readlink("/proc/self/exe", program_path, sizeof(program_path) - 1);
	program_path[n > 0 ? n : 0] = 0;
	program_path_read = true;
}

int cpu_family()
{
#if defined(__x86_64__)
	unsigned a = 0, b = 0, c = 0, d = 0;
	if (!__get_cpuid(1, &a, &b, &c, &d))
		return 0;
	// Family 15 means that the extended field must be added. For eax 0x00A20F10 the base is 15 and
	// the extended part 10, giving family 25.
	int family = (a >> 8) & 0xf;
	if (family == 0xf)
		family += (a >> 20) & 0xff;
	return family;
#else
	return 0;
#endif
}

void open_probe()
{
	// Opened once and kept. Non-blocking ends keep a read from an empty pipe or a write to a full
	// one from hanging the crash handler. After a failure both ends are -1, so a later call tries
	// again.
	if (probe[0] < 0 && pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0)
		probe[0] = probe[1] = -1;
}

void gather()
{
	read_program_path();
	// Cleared first, so that a failed lookup leaves an empty name and not one from an earlier
	// gather.
	sys.user_name[0] = 0;
	struct passwd pw;
	struct passwd *found = nullptr;
	char buf[4096];
	if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_name)
		copy_text(sys.user_name, sizeof(sys.user_name), found->pw_name);
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	sys.processor_count = cpus > 0 ? (int)cpus : 1;
	sys.processor_type = cpu_family();
	long pages = sysconf(_SC_PHYS_PAGES);
	long page_size = sysconf(_SC_PAGESIZE);
	sys.physical_memory = pages > 0 && page_size > 0 ? (uint64_t)pages * (uint64_t)page_size : 0;
	time_t now = time(nullptr);
	struct tm lt;
	tzset();
	sys.local_offset = localtime_r(&now, &lt) ? lt.tm_gmtoff : 0;
	pthread_attr_t attr;
	if (pthread_getattr_np(pthread_self(), &attr) == 0) {
		void *addr = nullptr;
		size_t size = 0;
		if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
			// The reported address is the low end, and the stack grows down from addr + size. With
			// an address of 0x10000 and a size of 0x8000 the base is 0x18000. If the query fails
			// stack_low keeps its value, and while that is 0 no fault is classed as a stack
			// overflow.
			stack_low = (uint64_t)(uintptr_t)addr;
			sys.stack_base = stack_low + size;
		}
		pthread_attr_destroy(&attr);
	}
	// Opening the pipe now means reading memory after a fault needs no new descriptors, which the
	// process may have run out of.
	open_probe();
	gathered = true;
}

pid_t current_tid()
{
	return (pid_t)syscall(SYS_gettid);
}

void fill_context(PlatCrashContext &c, const ucontext_t *uc)
{
#if defined(__x86_64__)
	const greg_t *g = uc->uc_mcontext.gregs;
	c.rax = (uint64_t)g[REG_RAX];
	c.rbx = (uint64_t)g[REG_RBX];
	c.rcx = (uint64_t)g[REG_RCX];
	c.rdx = (uint64_t)g[REG_RDX];
	c.rsi = (uint64_t)g[REG_RSI];
	c.rdi = (uint64_t)g[REG_RDI];
	c.rbp = (uint64_t)g[REG_RBP];
	c.rsp = (uint64_t)g[REG_RSP];
	c.r8 = (uint64_t)g[REG_R8];
	c.r9 = (uint64_t)g[REG_R9];
	c.r10 = (uint64_t)g[REG_R10];
	c.r11 = (uint64_t)g[REG_R11];
	c.r12 = (uint64_t)g[REG_R12];
	c.r13 = (uint64_t)g[REG_R13];
	c.r14 = (uint64_t)g[REG_R14];
	c.r15 = (uint64_t)g[REG_R15];
	c.rip = (uint64_t)g[REG_RIP];
	c.eflags = (uint32_t)g[REG_EFL];
	// cs, gs, fs and (on current kernels) ss, 16 bits each.
	uint64_t segs = (uint64_t)g[REG_CSGSFS];
	// Four selectors share one register slot, lowest first: 0x002B000000000033 splits into cs
	// 0x33, gs 0, fs 0 and ss 0x2B.
	c.cs = (uint16_t)segs;
	c.gs = (uint16_t)(segs >> 16);
	c.fs = (uint16_t)(segs >> 32);
	c.ss = (uint16_t)(segs >> 48);
	// DS and ES are not saved with the signal; a signal does not change them.
	uint16_t ds = 0, es = 0;
	asm volatile("mov %%ds, %0" : "=r"(ds));
	asm volatile("mov %%es, %0" : "=r"(es));
	c.ds = ds;
	c.es = es;
	// A zero ss means the kernel did not save it in this slot, so the live register is read
	// instead.
	if (c.ss == 0)
		asm volatile("mov %%ss, %0" : "=r"(c.ss));
#else
	(void)c;
	(void)uc;
#endif
}

// A fault address at the end of the stack's room is the stack running out.
bool is_stack_overflow(uint64_t fault)
{
	const uint64_t slack = 64 * 1024;
	// The window reaches 64 KiB to both sides of the limit, because a large frame can step past
	// the end before it touches memory. The slack is added to fault, not taken from stack_low, so
	// the unsigned arithmetic cannot wrap below zero for a low limit.
	return stack_low != 0 && fault + slack >= stack_low && fault < stack_low + slack;
}

void classify(int sig, const siginfo_t *info, const ucontext_t *uc, PlatCrashRecord &r)
{
	uint64_t fault = (uint64_t)(uintptr_t)info->si_addr;
	// The kernel uses positive codes for faults it detected itself. For a signal sent by a process
	// si_addr carries no fault address, so such a SIGSEGV becomes a plain access violation without
	// parameters.
	bool from_cpu = info->si_code > 0; // not sent with kill or raise
	switch (sig) {
	case SIGSEGV:
		if (from_cpu && is_stack_overflow(fault)) {
			r.code = PLAT_EXC_STACK_OVERFLOW;
		} else {
			r.code = PLAT_EXC_ACCESS_VIOLATION;
		}
		if (from_cpu) {
			bool write = false;
#if defined(__x86_64__)
			// Page-fault error code: bit 1 set for a write.
			write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
			(void)uc;
#endif
			r.num_params = 2;
			r.params[0] = write ? 1 : 0;
			r.params[1] = fault;
		}
		break;
	case SIGBUS:
		r.code = info->si_code == BUS_ADRALN ? PLAT_EXC_DATATYPE_MISALIGNMENT : PLAT_EXC_IN_PAGE_ERROR;
		break;
	case SIGILL:
		r.code = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? PLAT_EXC_PRIV_INSTRUCTION
										 : PLAT_EXC_ILLEGAL_INSTRUCTION;
		break;
	case SIGFPE:
		switch (info->si_code) {
		case FPE_INTDIV: r.code = PLAT_EXC_INT_DIVIDE_BY_ZERO; break;
		case FPE_INTOVF: r.code = PLAT_EXC_INT_OVERFLOW; break;
		case FPE_FLTDIV: r.code = PLAT_EXC_FLT_DIVIDE_BY_ZERO; break;
		case FPE_FLTOVF: r.code = PLAT_EXC_FLT_OVERFLOW; break;
		case FPE_FLTUND: r.code = PLAT_EXC_FLT_UNDERFLOW; break;
		case FPE_FLTRES: r.code = PLAT_EXC_FLT_INEXACT_RESULT; break;
		case FPE_FLTSUB: r.code = PLAT_EXC_ARRAY_BOUNDS_EXCEEDED; break;
		// Also takes FPE_FLTINV, the invalid operation proper, and a SIGFPE sent by hand.
		default: r.code = PLAT_EXC_FLT_INVALID_OPERATION; break;
		}
		break;
	case SIGTRAP:
		r.code = PLAT_EXC_BREAKPOINT;
		break;
	case SIGABRT:
		r.code = PLAT_EXC_ABORT;
		break;
	default:
		break;
	}
}

// Ends the process the way it would have ended without us: the signal's
// default action, delivered as soon as the handler returns.
void end_by_default(int sig)
{
	// The default action must be in place before the signal is sent again, or on_fault would run
	// once more. The signal is blocked while the handler runs, so it stays pending until the
	// return. Sending it explicitly also ends the process when the first one came from kill, where
	// no faulting instruction would run again.
	struct sigaction sa = {};
	sa.sa_handler = SIG_DFL;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
	syscall(SYS_tgkill, getpid(), current_tid(), sig);
}

void on_fault(int sig, siginfo_t *info, void *ucv)
{
	int saved_errno = errno;
	const ucontext_t *uc = (const ucontext_t *)ucv;
	// The stack bounds and the alternate stack belong to the installing thread, so faults
	// elsewhere skip the filter and go straight to the default action.
	if (filter && current_tid() == owner_tid) {
		PlatCrashRecord rec;
		PlatCrashContext ctx;
		fill_context(ctx, uc);
		rec.address = ctx.rip;
		classify(sig, info, uc, rec);
		PlatCrashPointers ep = {&rec, &ctx};
		// _exit runs no atexit handlers or destructors, which could trip over the damaged state.
		if (filter(&ep) != 0)
			_exit(255);
	}
	end_by_default(sig);
	errno = saved_errno;
}

[[noreturn]] void on_terminate()
{
	if (filter && current_tid() == owner_tid) {
		PlatCrashRecord rec;
		PlatCrashContext ctx;
		ucontext_t uc;
		// No signal frame exists here, so the current registers are captured. The record's address
		// therefore lies in this function, not at the throw.
		if (getcontext(&uc) == 0)
			fill_context(ctx, &uc);
		rec.code = PLAT_EXC_CPP_EXCEPTION;
		rec.address = ctx.rip;
		PlatCrashPointers ep = {&rec, &ctx};
		if (filter(&ep) != 0)
			_exit(255);
	}
	// With verdict 0 the earlier handler gets its turn; abort covers the case that there was none
	// or that it returned. The SIGABRT from abort arrives in on_fault like any other.
	if (previous_terminate)
		previous_terminate();
	abort();
}

// Carries the query and its result through dl_iterate_phdr, which hands visit_module only one
// untyped pointer. The holding flag tells which of addr and after counts.
struct ModuleSearch {
	uint64_t addr; // find the module holding addr (when `holding`)
	uint64_t after; // or the lowest base above after
	bool holding;
	bool found;
	PlatCrashModule *out;
};

// The first four bytes of the build's identity note (NT_GNU_BUILD_ID).
uint32_t build_stamp(const dl_phdr_info *info)
{
	for (int i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr) &ph = info->dlpi_phdr[i];
		if (ph.p_type != PT_NOTE)
			continue;
		// Header addresses are relative to the load bias, so dlpi_addr is added to get the place
		// in memory.
		uint64_t p = info->dlpi_addr + ph.p_vaddr;
		uint64_t end = p + ph.p_memsz;
		while (p + sizeof(ElfW(Nhdr)) <= end) {
			ElfW(Nhdr) nh;
			// Notes are read through the probe pipe, so an unmapped or damaged one ends the walk
			// of this segment and the next segment is tried.
			if (!plat_crash_read_memory(&nh, p, sizeof(nh)))
				break;
			uint64_t name_at = p + sizeof(nh);
			// Name and descriptor are each padded to 4 bytes: a 5-byte name takes 8. The step to
			// the next note rounds the same way.
			uint64_t desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
			if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && nh.n_descsz >= 4) {
				uint8_t id[4];
				if (!plat_crash_read_memory(id, desc_at, 4))
					break;
				// The first byte goes on top, so the stamp reads like the id printed in hex: bytes
				// ab cd ef 01 give 0xabcdef01.
				return (uint32_t)id[0] << 24 | (uint32_t)id[1] << 16 | (uint32_t)id[2] << 8 | id[3];
			}
			p = desc_at + ((nh.n_descsz + 3) & ~3u);
		}
	}
	return 0;
}

int visit_module(dl_phdr_info *info, size_t, void *data)
{
	ModuleSearch &s = *(ModuleSearch *)data;
	// A module's range is the span over its PT_LOAD segments, gaps between them included. One
	// without such segments keeps lo above hi and is skipped.
	uint64_t lo = UINT64_MAX, hi = 0;
	for (int i = 0; i < info->dlpi_phnum; i++) {
		const ElfW(Phdr) &ph = info->dlpi_phdr[i];
		if (ph.p_type != PT_LOAD)
			continue;
		uint64_t a = info->dlpi_addr + ph.p_vaddr;
		if (a < lo)
			lo = a;
		if (a + ph.p_memsz > hi)
			hi = a + ph.p_memsz;
	}
	if (lo >= hi)
		return 0;
	if (s.holding) {
		if (s.addr < lo || s.addr >= hi)
			return 0;
	} else {
		// Modules are not visited in address order, so the lowest base so far is kept in out and
		// replaced by any lower one that is still above after.
		if (lo <= s.after || (s.found && lo >= s.out->base))
			return 0;
	}
	const char *name = info->dlpi_name;
	// The loader gives the main program an empty name. The pointer is stored without a copy: it
	// refers to the static buffer here, otherwise to the loader's own string.
	if (!name || !name[0])
		name = program_path;
	s.out->path = name;
	s.out->base = lo;
	s.out->end = hi;
	s.out->stamp = build_stamp(info);
	s.found = true;
	// A nonzero return stops the iteration. A search by address is done at its first hit, while a
	// search for the next base has to see every module.
	return s.holding ? 1 : 0;
}

} // namespace

void plat_crash_install(PlatCrashFilter f)
{
	// These three come before the handlers, which read them as soon as a signal arrives.
	gather();
	owner_tid = current_tid();
	filter = f;

	stack_t ss = {};
	ss.ss_sp = alt_stack;
	ss.ss_size = sizeof(alt_stack);
	ss.ss_flags = 0;
	// An alternate stack applies only to the calling thread. Without it a stack overflow would
	// leave no room to run the handler, even with SA_ONSTACK set.
	sigaltstack(&ss, nullptr);

	struct sigaction sa = {};
	sa.sa_sigaction = on_fault;
	sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
	// Blocks other signals while on_fault runs, so no second handler interrupts the report.
	sigfillset(&sa.sa_mask);
	for (int sig : fault_signals)
		sigaction(sig, &sa, nullptr);

	std::terminate_handler prev = std::set_terminate(on_terminate);
	// On a second install the current handler is already on_terminate. Storing it as the previous
	// one would make it call itself without end.
	if (prev != on_terminate)
		previous_terminate = prev;
}

const char *plat_crash_program_path()
{
	read_program_path();
	return program_path;
}

const PlatCrashSystem &plat_crash_system()
{
	// Without an install the facts are gathered here, and the stack bounds are then those of the
	// calling thread.
	if (!gathered)
		gather();
	return sys;
}

int64_t plat_crash_time_now()
{
	struct timespec ts;
	if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
		return 0;
	return (int64_t)ts.tv_sec;
}

bool plat_crash_read_memory(void *dst, uint64_t addr, size_t n)
{
	open_probe();
	if (probe[1] < 0)
		return false;
	uint8_t *out = (uint8_t *)dst;
	while (n > 0) {
		// Stay within one page and well under the pipe's capacity.
		size_t chunk = 4096 - (size_t)(addr & 4095);
		if (chunk > n)
			chunk = n;
		// Raw system calls: a checked C library wrapper would itself complain
		// about reading memory it considers off limits.
		long w = syscall(SYS_write, probe[1], (const void *)(uintptr_t)addr, chunk);
		if (w > 0) {
			// Drained even after a short write, because leftover bytes would be mistaken for the
			// data of the next read. When false is returned, dst may already hold some of the
			// bytes.
			long r = syscall(SYS_read, probe[0], out, (size_t)w);
			(void)r;
		}
		if (w != (long)chunk)
			return false;
		out += chunk;
		addr += chunk;
		n -= chunk;
	}
	return true;
}

int plat_crash_open(const char *path)
{
	// Never through a link planted at the report's name, and never into a
	// pipe or device left there.
	int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_DSYNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
	if (fd < 0)
		return -1;
	struct stat st;
	int flags = fcntl(fd, F_GETFL);
	// Non-blocking mode was wanted only for the open, which could otherwise wait on a pipe. Once
	// the file proves regular the flag is cleared, so writes behave normally.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

void plat_crash_write(int file, const void *data, size_t n)
{
	const char *p = (const char *)data;
	while (n > 0) {
		ssize_t w = write(file, p, n);
		// An interrupted write is retried and a partial one continues where it stopped. On any
		// other failure the rest is dropped without notice, as the caller gets no result.
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return;
		p += w;
		n -= (size_t)w;
	}
}

void plat_crash_close(int file)
{
	if (file >= 0)
		close(file);
}

void plat_crash_debug_output(const char *text)
{
	plat_crash_write(2, text, strlen(text));
}

bool plat_crash_module_at(uint64_t addr, PlatCrashModule *out)
{
	// visit_module may hand out program_path, so it has to be filled before the search.
	read_program_path();
	ModuleSearch s = {addr, 0, true, false, out};
	dl_iterate_phdr(visit_module, &s);
	return s.found;
}

bool plat_crash_next_module(uint64_t after, PlatCrashModule *out)
{
	// To walk all modules, start with after 0 and pass each returned base back in. The comparison
	// is strict, so no module comes up twice.
	read_program_path();
	ModuleSearch s = {0, after, false, false, out};
	dl_iterate_phdr(visit_module, &s);
	return s.found;
}

bool plat_crash_file_info(const char *path, int64_t *size, int64_t *mtime)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0;
	close(fd);
	if (!ok)
		return false;
	*size = (int64_t)st.st_size;
	*mtime = (int64_t)st.st_mtime;
	return true;
}
