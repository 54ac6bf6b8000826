/*
 * Writes a plain-text report of a crash: what failed and where, the system, the registers, the
 * bytes at the fault, the stack and the loaded modules. crash_report runs the sequence and hands
 * one open file to the helpers, which read memory and module data, and write their text, through
 * the plat_crash_ functions. Text is built by a small printf-like formatter in fixed buffers. The
 * crash_write calls share one static line buffer, and a one-shot flag keeps a second crash_report
 * from starting while it is in use. A report folder has to be set before the crash; otherwise the
 * program's own folder is used.
 */
#include "ksdk/os/crash.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

// Set by the first crash_report and never cleared, so a process writes at most one report.
std::atomic<bool> reported{false};

// Static, so that formatting a line does not need another kilobyte of stack.
char scratch_line[1024];
char report_path[4096];
bool report_path_set = false;

struct ExceptionName {
	uint32_t code;
	const char *name;
};

// The names carry their article because the report puts them straight after "caused".
const ExceptionName exception_names[] = {
	{0x40010005, "a Control-C"},
	{0x40010008, "a Control-Break"},
	{0x80000002, "a Datatype Misalignment"},
	{0x80000003, "a Breakpoint"},
	{0xC0000005, "an Access Violation"},
	{0xC0000006, "an In Page Error"},
	{0xC0000017, "a No Memory"},
	{0xC000001D, "an Illegal Instruction"},
	{0xC0000025, "a Noncontinuable Exception"},
	{0xC0000026, "an Invalid Disposition"},
	{0xC000008C, "a Array Bounds Exceeded"},
	{0xC000008D, "a Float Denormal Operand"},
	{0xC000008E, "a Float Divide by Zero"},
	{0xC000008F, "a Float Inexact Result"},
	{0xC0000090, "a Float Invalid Operation"},
	{0xC0000091, "a Float Overflow"},
	{0xC0000092, "a Float Stack Check"},
	{0xC0000093, "a Float Underflow"},
	{0xC0000094, "an Integer Divide by Zero"},
	{0xC0000095, "an Integer Overflow"},
	{0xC0000096, "a Privileged Instruction"},
	{0xC00000FD, "a Stack Overflow"},
	{0xC0000142, "a DLL Initialization Failed"},
	{0xE06D7363, "a Microsoft C++ Exception"},
};

// --- formatting without the C library's printf (not safe in a signal handler) ---

struct Out {
	char *p;
	int cap;
	// Counts the full text, so it can pass cap when the text is cut.
	int len;
	// Stores only while a byte remains for the terminator but keeps counting; with cap 4, "abcdef"
	// stores "abc" and len ends at 6.
	void put(char c)
	{
		if (len + 1 < cap)
			p[len] = c;
		len++;
	}
};

// Text wider than width is written whole. Padding on the right is spaces whatever pad says, since
// zeros there would change a number.
void put_field(Out &o, const char *text, int n, int width, bool left, char pad)
{
	if (!left)
		for (int i = n; i < width; i++)
			o.put(pad);
	for (int i = 0; i < n; i++)
		o.put(text[i]);
	if (left)
		for (int i = n; i < width; i++)
			o.put(' ');
}

// Digits arrive lowest first, so they are collected in tmp and reversed. The do loop gives "0" for
// zero. buf gets no terminator; a 64-bit value takes at most 20 digits in decimal, the smallest
// radix used here.
int digits(char *buf, uint64_t v, unsigned radix, bool upper)
{
	const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	char tmp[24];
	int n = 0;
	do {
		tmp[n++] = set[v % radix];
		v /= radix;
	} while (v);
	for (int i = 0; i < n; i++)
		buf[i] = tmp[n - 1 - i];
	return n;
}

// Handles the flags '-' and '0', a width, 'l' and the conversions below, but no precision. Returns
// the bytes stored without the terminator, so callers can add it to an offset or use it as a write
// length even when the text was cut.
int format_v(char *out, int cap, const char *fmt, va_list ap)
{
	Out o = {out, cap, 0};
	for (const char *f = fmt; *f; f++) {
		if (*f != '%') {
			o.put(*f);
			continue;
		}
		f++;
		bool left = false;
		char pad = ' ';
		for (;; f++) {
			if (*f == '-')
				left = true;
			else if (*f == '0')
				pad = '0';
			else
				break;
		}
		int width = 0;
		while (*f >= '0' && *f <= '9')
			width = width * 10 + (*f++ - '0');
		int longs = 0;
		while (*f == 'l') {
			longs++;
			f++;
		}
		char num[24];
		switch (*f) {
		case 's': {
			const char *s = va_arg(ap, const char *);
			if (!s)
				s = "(null)";
			put_field(o, s, (int)strlen(s), width, left, ' ');
			break;
		}
		case 'c': {
			char c = (char)va_arg(ap, int);
			put_field(o, &c, 1, width, left, ' ');
			break;
		}
		case 'd':
		case 'i': {
			int64_t v = longs ? (int64_t)va_arg(ap, long) : (int64_t)va_arg(ap, int);
			// Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
			// has no signed form.
			uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
			int n = 0;
			if (v < 0)
				num[n++] = '-';
			n += digits(num + n, mag, 10, false);
			// The sign must come before the zeros: "%05d" with -42 writes '-', then "42" padded to
			// four, giving "-0042".
			if (v < 0 && pad == '0' && !left) {
				o.put('-');
				put_field(o, num + 1, n - 1, width - 1, false, '0');
			} else {
				put_field(o, num, n, width, left, left ? ' ' : pad);
			}
			break;
		}
		case 'u':
		case 'x':
		case 'X': {
			uint64_t v = longs ? (uint64_t)va_arg(ap, unsigned long) : (uint64_t)va_arg(ap, unsigned);
			unsigned radix = *f == 'u' ? 10 : 16;
			int n = digits(num, v, radix, *f == 'X');
			put_field(o, num, n, width, left, left ? ' ' : pad);
			break;
		}
		case '%':
			o.put('%');
			break;
		case 0:
			// Steps back so that the loop's increment lands on the terminator again, not past it.
			// A lone '%' at the end prints nothing.
			f--;
			break;
		default:
			// An unknown conversion is copied out as it stands and takes no argument.
			o.put('%');
			o.put(*f);
			break;
		}
	}
	if (cap > 0)
		out[o.len < cap ? o.len : cap - 1] = 0;
	return o.len < cap ? o.len : (cap > 0 ? cap - 1 : 0);
}

void write_text(int file, const char *text)
{
	plat_crash_write(file, text, strlen(text));
}

// The name without its folder.
const char *file_part(const char *path)
{
	const char *last = path;
	for (const char *p = path; *p; p++)
		if (*p == '/')
			last = p + 1;
	return last;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t &y, int &m, int &d)
{
	// Moves day zero to 1 March of year 0; with years starting in March the leap day comes last.
	// Tracing z = 0: era 4, yoe 369, doy 306, mp 10, which gives 1 January 1970.
	z += 719468;
	// Division truncates toward zero, so negative values are shifted first to round down.
	int64_t era = (z >= 0 ? z : z - 146096) / 146097;
	int64_t doe = z - era * 146097;
	int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	int64_t mp = (5 * doy + 2) / 153;
	d = (int)(doy - (153 * mp + 2) / 5 + 1);
	// mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
	// calendar year.
	m = (int)(mp < 10 ? mp + 3 : mp - 9);
	y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

const char *program_or_unknown()
{
	const char *p = plat_crash_program_path();
	return p[0] ? p : "Unknown";
}

} // namespace

int crash_format(char *out, int cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = format_v(out, cap, fmt, ap);
	va_end(ap);
	return n;
}

void crash_write(int file, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	// Text beyond 1023 bytes is cut, and n is then the cut length.
	int n = format_v(scratch_line, (int)sizeof(scratch_line), fmt, ap);
	va_end(ap);
	plat_crash_write(file, scratch_line, (size_t)n);
}

const char *crash_exception_name(uint32_t code)
{
	for (const ExceptionName &e : exception_names)
		if (e.code == code)
			return e.name;
	return "Unknown exception type";
}

// out must hold 32 bytes. file_time counts seconds from 1970, before the local offset is added; a
// year outside the range leaves out empty.
void crash_format_time(char *out, int64_t file_time)
{
	out[0] = 0;
	int64_t t = file_time + plat_crash_system().local_offset;
	// Rounds down for times before 1970 so that secs stays within 0 to 86399: t = -1 gives day -1,
	// second 86399.
	int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
	int64_t secs = t - days * 86400;
	int64_t year;
	int month, day;
	civil_from_days(days, year, month, day);
	// The date-and-time fields hold 1980..2107 and count seconds in steps of two.
	if (year < 1980 || year > 2107)
		return;
	crash_format(out, 32, "%d/%d/%d %02d:%02d:%02d", month, day, (int)year, (int)(secs / 3600),
		     (int)(secs / 60 % 60), (int)(secs % 60) & ~1);
}

void crash_system_info(int file)
{
	const PlatCrashSystem &sys = plat_crash_system();
	char when[32];
	crash_format_time(when, plat_crash_time_now());
	crash_write(file, "Error occurred at %s.\r\n", when);
	crash_write(file, "%s, run by %s.\r\n", program_or_unknown(), sys.user_name[0] ? sys.user_name : "Unknown");
	crash_write(file, "%d processor(s), type %d.\r\n", sys.processor_count, sys.processor_type);
	// Rounds up, so a partly filled megabyte counts as a whole one.
	crash_write(file, "%d MBytes physical memory.\r\n", (int)((sys.physical_memory + (1u << 20) - 1) >> 20));
}

void crash_print_module(int file, uint64_t base)
{
	PlatCrashModule m;
	if (!plat_crash_module_at(base, &m) || !m.path || !m.path[0])
		return;
	// Fetched through the platform layer, so a failed read just skips the module. One that does
	// not begin with the ELF signature is left out too.
	uint8_t magic[4];
	if (!plat_crash_read_memory(magic, base, sizeof(magic)))
		return;
	if (magic[0] != 0x7f || magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F')
		return;
	int64_t size = 0, mtime = 0;
	bool have_time = plat_crash_file_info(m.path, &size, &mtime);
	char date[48] = "";
	if (have_time) {
		char when[32];
		crash_format_time(when, mtime);
		crash_format(date, (int)sizeof(date), " - file date is %s", when);
	} else {
		size = 0;
	}
	crash_write(file, "%s, loaded at 0x%016lx - %ld bytes - %08x%s\r\n", m.path, (unsigned long)base, (long)size,
		    m.stamp, date);
}

void crash_list_modules(int file)
{
	write_text(file, "\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
	uint64_t last = 0;
	PlatCrashModule m;
	while (plat_crash_next_module(last, &m)) {
		crash_print_module(file, m.base);
		// The last base is the only state of the walk, so no list of modules has to be stored.
		last = m.base;
	}
}

// Prints the 8-byte words from sp up to base, at most 1024 of them, eight to a line after the
// address of the first. A remainder shorter than a word is left out.
void crash_stack_dump(int file, uint64_t sp, uint64_t base)
{
	const uint64_t max_bytes = 8192;
	static char buf[1000];
	int len = 0;
	// Also keeps the unsigned subtraction below from wrapping round.
	if (sp >= base)
		return;
	uint64_t words = (base - sp) / 8;
	if (words > max_bytes / 8)
		words = max_bytes / 8;
	for (uint64_t i = 0; i < words; i++) {
		uint64_t at = sp + i * 8;
		uint64_t w;
		if (!plat_crash_read_memory(&w, at, sizeof(w))) {
			plat_crash_write(file, buf, (size_t)len);
			// At a multiple of eight the previous line has already been ended.
			if (i % 8 != 0)
				write_text(file, "\r\n");
			write_text(file, "Exception encountered during stack dump.\r\n");
			return;
		}
		if (i % 8 == 0)
			len += crash_format(buf + len, (int)sizeof(buf) - len, "%016lx: ", (unsigned long)at);
		bool line_end = i % 8 == 7 || i + 1 == words;
		len += crash_format(buf + len, (int)sizeof(buf) - len, "%016lx%s", (unsigned long)w,
				    line_end ? "\r\n" : " ");
		// One pass adds at most 36 bytes (18 for the address, 16 digits, 2 for the line end), so
		// len never exceeds 986 of the 1000 bytes.
		if (len > 950) {
			plat_crash_write(file, buf, (size_t)len);
			len = 0;
		}
	}
	plat_crash_write(file, buf, (size_t)len);
}

void crash_set_folder(const char *folder)
{
	if (!folder) {
		report_path_set = false;
		return;
	}
	size_t n = strlen(folder);
	bool slash = n > 0 && folder[n - 1] == '/';
	// "logs" and "logs/" both give "logs/errorlog.txt"; an empty folder gives the bare file name.
	crash_format(report_path, (int)sizeof(report_path), "%s%serrorlog.txt", folder, n == 0 || slash ? "" : "/");
	report_path_set = true;
}

const char *crash_report_path()
{
	// The flag stays false here, so the default path is rebuilt on each call.
	if (!report_path_set) {
		// The program file's folder.
		const char *prog = plat_crash_program_path();
		const char *name = file_part(prog);
		int folder_len = (int)(name - prog);
		// The 16 bytes leave room for the 12-character name and its terminator. A folder too long
		// for that is dropped, which puts the report in the current folder.
		if (folder_len >= (int)sizeof(report_path) - 16)
			folder_len = 0;
		memcpy(report_path, prog, (size_t)folder_len);
		crash_format(report_path + folder_len, (int)sizeof(report_path) - folder_len, "errorlog.txt");
	}
	return report_path;
}

int crash_report(const PlatCrashPointers *ep, const char *thread_name)
{
	// exchange tests and sets in one step, so of two threads crashing together only one goes on.
	// The flag stays set even if the file cannot be opened.
	if (reported.exchange(true))
		return 0;
	const PlatCrashRecord &rec = *ep->record;
	const PlatCrashContext &ctx = *ep->context;

	// The program's name: its file name without folder and extension.
	char program[256];
	crash_format(program, (int)sizeof(program), "%s", file_part(plat_crash_program_path()));
	// Cuts at the last dot only: "game.x64.bin" becomes "game.x64".
	if (char *dot = strrchr(program, '.'))
		*dot = 0;

	int file = plat_crash_open(crash_report_path());
	if (file < 0) {
		plat_crash_debug_output("Error creating exception report\n");
		return 0;
	}

	write_text(file, "\r\n\r\n\r\n\r\n");
	PlatCrashModule where;
	const char *module = plat_crash_module_at(rec.address, &where) ? file_part(where.path) : "Unknown";
	crash_write(file, "%s caused %s in module %s at %04x:%016lx.\r\n", program, crash_exception_name(rec.code),
		    module, ctx.cs, (unsigned long)rec.address);
	crash_write(file, "Exception handler called in %s.\r\n", thread_name);
	crash_system_info(file);
	// The parameter count is checked before either parameter is read: the first tells read (0)
	// from write, the second is the address touched.
	if (rec.code == PLAT_EXC_ACCESS_VIOLATION && rec.num_params >= 2)
		crash_write(file, "%s location %016lx caused an access violation.\r\n",
			    rec.params[0] == 0 ? "Read from" : "Write to", (unsigned long)rec.params[1]);

	write_text(file, "\r\nRegisters:\r\n");
	crash_write(file, "RAX=%016lx CS=%04x RIP=%016lx EFLGS=%08x\r\n", (unsigned long)ctx.rax, ctx.cs,
		    (unsigned long)ctx.rip, ctx.eflags);
	crash_write(file, "RBX=%016lx SS=%04x RSP=%016lx RBP=%016lx\r\n", (unsigned long)ctx.rbx, ctx.ss,
		    (unsigned long)ctx.rsp, (unsigned long)ctx.rbp);
	crash_write(file, "RCX=%016lx DS=%04x RSI=%016lx FS=%04x\r\n", (unsigned long)ctx.rcx, ctx.ds,
		    (unsigned long)ctx.rsi, ctx.fs);
	crash_write(file, "RDX=%016lx ES=%04x RDI=%016lx GS=%04x\r\n", (unsigned long)ctx.rdx, ctx.es,
		    (unsigned long)ctx.rdi, ctx.gs);
	crash_write(file, "R8=%016lx R9=%016lx R10=%016lx R11=%016lx\r\n", (unsigned long)ctx.r8,
		    (unsigned long)ctx.r9, (unsigned long)ctx.r10, (unsigned long)ctx.r11);
	crash_write(file, "R12=%016lx R13=%016lx R14=%016lx R15=%016lx\r\n", (unsigned long)ctx.r12,
		    (unsigned long)ctx.r13, (unsigned long)ctx.r14, (unsigned long)ctx.r15);

	write_text(file, "Bytes at CS:RIP:\r\n");
	// Sixteen groups of three characters plus the terminator fill this exactly.
	char bytes[16 * 3 + 1];
	int len = 0;
	for (int i = 0; i < 16; i++) {
		uint8_t b;
		if (plat_crash_read_memory(&b, rec.address + (uint64_t)i, 1))
			len += crash_format(bytes + len, (int)sizeof(bytes) - len, "%02x ", b);
		else
			len += crash_format(bytes + len, (int)sizeof(bytes) - len, "?? ");
	}
	plat_crash_write(file, bytes, (size_t)len);

	write_text(file, "\r\nStack dump:\r\n");
	crash_stack_dump(file, ctx.rsp, plat_crash_system().stack_base);

	crash_list_modules(file);
	plat_crash_close(file);
	return 0;
}
