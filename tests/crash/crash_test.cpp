// Crash report: real faults in forked children, and the report's layout.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ksdk/os/crash.h"
#include "tests/support/test_support.h"

namespace {

// The filter and some direct calls pass this to crash_report. expect_layout spells the same words
// out in its pattern for the report head, so the two must change together.
const char *const THREAD_NAME = "Bramblecort Main Thread";

enum class Fault { NullWrite, NullRead, IntDivide, Illegal, Breakpoint, StackOverflow, Uncaught, Abort, OtherThread };

// The faults hide their operands from the optimiser and from the sanitizers,
// which would otherwise report or replace them before the processor faults.
__attribute__((noinline, no_sanitize("undefined", "address"))) void null_write()
{
	// The pointer itself is volatile, not only what it points to. The compiler must load it at run
	// time, so it cannot prove that the store goes to null and drop or replace it.
	volatile int *volatile p = nullptr;
	*p = 1;
}

__attribute__((noinline, no_sanitize("undefined", "address"))) void null_read()
{
	// Address 16 rather than 0, so that "Read from location 0000000000000010" in the report has to
	// come from the real fault address; a handler that merely printed zeros would fail the case.
	volatile int *volatile p = (volatile int *)16;
	volatile int v = *p;
	(void)v;
}

__attribute__((noinline, no_sanitize("undefined"))) void int_divide()
{
	// Volatile operands keep the division from being folded at compile time, so the processor
	// really divides 7 by 0 and raises SIGFPE.
	volatile int num = 7, zero = 0;
	volatile int r = num / zero;
	(void)r;
}

// Nothing clears this. Because it is volatile it is read again on every call, and the compiler
// cannot conclude that the recursion has no end.
volatile int keep_recursing = 1;

__attribute__((noinline)) int recurse(int n)
{
	// At 512 bytes or more per call the stack runs out quickly: one of 8 MiB is gone after at most
	// 16384 calls.
	volatile char pad[512];
	pad[0] = (char)n;
	if (!keep_recursing)
		return 0;
	// The volatile read and the addition after the call keep it from being a tail call, which
	// would reuse one frame and loop without the stack growing.
	return recurse(n + 1) + pad[0];
}

__attribute__((noinline)) void throw_uncaught()
{
	throw std::runtime_error("nobody catches this");
}

// noexcept: an exception leaving it goes straight to the terminate handler,
// never to the test framework's own catch.
void cause(Fault f) noexcept
{
	switch (f) {
	case Fault::NullWrite: null_write(); break;
	case Fault::NullRead: null_read(); break;
	case Fault::IntDivide: int_divide(); break;
	// The trap does not return, hence no break. On x86 it is the ud2 instruction, bytes 0f 0b,
	// which the Illegal case looks for in the report.
	case Fault::Illegal: __builtin_trap();
	case Fault::Breakpoint: asm volatile("int3"); break;
	case Fault::StackOverflow: recurse(0); break;
	case Fault::Uncaught: throw_uncaught(); break;
	case Fault::Abort: abort();
	// The new thread's fault ends the whole process, so join is not expected to return. If it did,
	// the child would reach _exit(0) and the test would see a normal exit instead of a signal.
	case Fault::OtherThread: {
		std::thread t(null_write);
		t.join();
		break;
	}
	}
}

// Child state: the filter may carry the child past its first fault, like a
// program that survives one, so that a second fault can follow.
sigjmp_buf resume_point;
bool resume_after_first = false;
// What test_filter returns after crash_report has returned 0. With 0 the child still ends by its
// signal; with 1 it exits with status 255.
int filter_verdict = 0;

// Runs in the child as the installed crash filter. The report is written before anything else, so
// a child that is carried on has already left its first report in the folder.
int test_filter(const PlatCrashPointers *ep)
{
	int verdict = crash_report(ep, THREAD_NAME);
	if (resume_after_first) {
		// Cleared before the jump: otherwise the second fault would jump back as well, run_child
		// would cause it again, and the child would loop for ever.
		resume_after_first = false;
		siglongjmp(resume_point, 1);
	}
	// A nonzero result of crash_report takes precedence over the plan's verdict.
	return verdict == 0 ? filter_verdict : verdict;
}

// An aggregate whose later members have defaults, so {Fault::IntDivide} alone means one fault that
// is not survived and a filter that leaves the fault to the system.
struct ChildPlan {
	Fault first;
	bool survive_first = false;
	Fault second = Fault::NullWrite;
	int verdict = 0;
};

// Runs the plan in a forked child that reports into dir; returns its wait status.
int run_child(const std::string &dir, const ChildPlan &plan)
{
	// Folder, filter and plan are set after the fork, in the child's own copy of memory. The
	// parent and later children keep their initial state, so the order of the tests does not
	// matter.
	pid_t pid = fork();
	if (pid == 0) {
		// The runtime's words about an uncaught exception go to a file, not the test log.
		int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// Standard error is redirected before the handler is installed, so a message from the
		// handler lands in stderr.txt too; the planted-link test reads it there.
		dup2(err, 2);
		crash_set_folder(dir.c_str());
		plat_crash_install(test_filter);
		resume_after_first = plan.survive_first;
		filter_verdict = plan.verdict;
		// Returns 0 when first called and 1 when test_filter jumps back. The second argument saves
		// the signal mask, so the jump restores it; a signal blocked during its own handler would
		// otherwise stay blocked for the second fault.
		if (sigsetjmp(resume_point, 1) == 0)
			cause(plan.first);
		else
			cause(plan.second);
		// Reached only when no fault ended the child. _exit skips the exit handlers and buffered
		// output copied from the parent, and status 0 fails the tests that expect a signal.
		_exit(0);
	}
	int status = 0;
	// Waiting also guarantees that the child has finished writing before the caller reads its
	// files.
	waitpid(pid, &status, 0);
	return status;
}

// Counts occurrences that may overlap, since the search resumes one character after the last hit:
// "aa" is found three times in "aaaa".
int count(const std::string &text, const std::string &what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

// The file name of the module that holds the engine's crash handler, as a
// pattern.
std::string engine_module()
{
	Dl_info info{};
	// dladdr names the loaded module that holds the function's address. If it cannot, the handler
	// is taken to be linked into the test program.
	if (!dladdr(reinterpret_cast<void *>(&plat_crash_install), &info) || !info.dli_fname)
		return "test_crash";
	std::string name = info.dli_fname, pattern;
	// For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
	// kept.
	for (char ch : name.substr(name.rfind('/') + 1)) {
		// The name becomes part of a regular expression, where a bare dot would match any
		// character: "libx.so" turns into "libx\.so".
		if (ch == '.')
			pattern += '\\';
		pattern += ch;
	}
	return pattern;
}

// Everything before the last slash. The slash itself is left out, so callers add "/errorlog.txt".
std::string program_dir()
{
	std::string p = plat_crash_program_path();
	return p.substr(0, p.rfind('/'));
}

// The layout every report has, whatever the fault.
void expect_layout(const std::string &log, const char *exception_name, bool stack_may_end_early = false,
		   const char *module = "test_crash")
{
	SCOPED_TRACE(log.substr(0, 2000));
	// rfind with position 0 can match only at the very start, which makes it a prefix test that
	// does not scan the log.
	ASSERT_EQ(log.rfind("\r\n\r\n\r\n\r\n", 0), 0u);
	std::smatch m;
	// exception_name and module go into the pattern as they are, so callers must escape special
	// characters, as "C\\+\\+" and "libc\\.so\\.6" do.
	std::string head = std::string("^\r\n\r\n\r\n\r\ntest_crash caused ") + exception_name +
			   " in module " + module + " at ([0-9a-f]{4}):([0-9a-f]{16})\\.\r\n"
			   "Exception handler called in Bramblecort Main Thread\\.\r\n"
			   "Error occurred at [0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.\r\n"
			   "(.*), run by .+\\.\r\n"
			   "[0-9]+ processor\\(s\\), type [0-9]+\\.\r\n"
			   "[0-9]+ MBytes physical memory\\.\r\n";
	ASSERT_TRUE(std::regex_search(log, m, std::regex(head))) << "report head";
	// Copied out because m is used again below. The register block must then repeat exactly this
	// CS and RIP.
	std::string cs = m[1], rip = m[2];
	EXPECT_EQ(m[3], std::string(plat_crash_program_path()));

	// Group 1 is RSP, groups 2 and 3 belong to the instruction bytes, and group 5 is the address
	// of the first stack line. Adding a group before them shifts the numbers used below.
	std::string regs = "\r\nRegisters:\r\n"
			   "RAX=[0-9a-f]{16} CS=" + cs + " RIP=" + rip + " EFLGS=[0-9a-f]{8}\r\n"
			   "RBX=[0-9a-f]{16} SS=[0-9a-f]{4} RSP=([0-9a-f]{16}) RBP=[0-9a-f]{16}\r\n"
			   "RCX=[0-9a-f]{16} DS=[0-9a-f]{4} RSI=[0-9a-f]{16} FS=[0-9a-f]{4}\r\n"
			   "RDX=[0-9a-f]{16} ES=[0-9a-f]{4} RDI=[0-9a-f]{16} GS=[0-9a-f]{4}\r\n"
			   "R8=[0-9a-f]{16} R9=[0-9a-f]{16} R10=[0-9a-f]{16} R11=[0-9a-f]{16}\r\n"
			   "R12=[0-9a-f]{16} R13=[0-9a-f]{16} R14=[0-9a-f]{16} R15=[0-9a-f]{16}\r\n"
			   "Bytes at CS:RIP:\r\n(([0-9a-f]{2}|\\?\\?) ){16}\r\n"
			   "Stack dump:\r\n(([0-9a-f]{16}): )?";
	ASSERT_TRUE(std::regex_search(log, m, std::regex(regs))) << "registers";
	// The last group is optional: a dump that ends before its first line has no address to
	// compare.
	if (m[5].matched) {
		EXPECT_EQ(m[1], m[5]) << "the stack dump starts at RSP";
	}

	// Every stack line: an address and one to eight words.
	size_t dump = log.find("Stack dump:\r\n") + 13;
	size_t mods = log.find("\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
	ASSERT_NE(mods, std::string::npos);
	std::string stack = log.substr(dump, mods - dump);
	// Matched a line at a time: the library's matcher recurses per character,
	// and a whole dump overflows the stack of an unoptimised sanitized build.
	const std::regex line("[0-9a-f]{16}:( [0-9a-f]{16}){1,8}");
	const std::string early_end = "Exception encountered during stack dump.";
	int stack_lines = 0;
	for (size_t at = 0; at < stack.size();) {
		size_t end = stack.find("\r\n", at);
		ASSERT_NE(end, std::string::npos) << "every stack line ends in CR LF";
		const std::string text = stack.substr(at, end - at);
		at = end + 2;
		// The early-end message is accepted only where the caller allows it and only as the last
		// line; anywhere else it fails the line pattern.
		if (stack_may_end_early && text == early_end && at == stack.size())
			break; // the stack's end may lie at RSP itself or just below it
		EXPECT_TRUE(std::regex_match(text, line)) << text;
		stack_lines++;
	}
	if (!stack_may_end_early) {
		EXPECT_GT(stack_lines, 0);
	}

	std::string self = std::string("\r\n") + plat_crash_program_path() +
			   ", loaded at 0x[0-9a-f]{16} - [1-9][0-9]* bytes - [0-9a-f]{8}"
			   " - file date is [0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n";
	EXPECT_TRUE(std::regex_search(log.substr(mods), std::regex(self))) << "the program's module line";
	// Finding the C library as well shows that the list covers shared libraries, not just the
	// program.
	EXPECT_TRUE(std::regex_search(log.substr(mods), std::regex("/libc\\.so\\.6, loaded at 0x")));
	EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

struct FaultCase {
	// Also the suffix of the test's name, so it must be unique and consist of letters, digits or
	// underscores, as GoogleTest requires.
	const char *label;
	Fault fault;
	int signal; // the signal the child ends by
	// A piece of a regular expression, unlike access_line, which is searched for as plain text.
	const char *name;
	const char *access_line; // "" when the report has none
};

class CrashFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashFault, ChildWritesExactlyOneReportAndEndsByItsFault)
{
	const FaultCase &c = GetParam();
	TempDir dir;
	int status = run_child(dir.path(), {c.fault});
	ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
	EXPECT_EQ(WTERMSIG(status), c.signal);
	std::string log = dir.read("errorlog.txt");
	EXPECT_EQ(count(log, "Exception handler called in"), 1);
	// abort() stops the program inside the C library; an uncaught exception
	// is raised again by the engine's own terminate handler, in the program or
	// in the engine's shared library where the tests link one.
	const std::string module = c.fault == Fault::Abort      ? "libc\\.so\\.6"
				   : c.fault == Fault::Uncaught ? engine_module()
								: "test_crash";
	expect_layout(log, c.name, c.fault == Fault::StackOverflow, module.c_str());
	if (c.access_line[0]) {
		EXPECT_EQ(count(log, c.access_line), 1);
	} else {
		// The lower-case wording occurs in the access line, not in the head's "an Access
		// Violation". A stack overflow is a SIGSEGV too, yet its report must not have this line.
		EXPECT_EQ(count(log, "caused an access violation"), 0);
	}
	if (c.fault == Fault::Illegal) {
		EXPECT_NE(log.find("Bytes at CS:RIP:\r\n0f 0b "), std::string::npos) << "the trap instruction itself";
	}
}

const FaultCase fault_cases[] = {
	{"NullWrite", Fault::NullWrite, SIGSEGV, "an Access Violation",
	 "Write to location 0000000000000000 caused an access violation.\r\n"},
	{"NullRead", Fault::NullRead, SIGSEGV, "an Access Violation",
	 "Read from location 0000000000000010 caused an access violation.\r\n"},
	{"IntDivide", Fault::IntDivide, SIGFPE, "an Integer Divide by Zero", ""},
	{"Illegal", Fault::Illegal, SIGILL, "an Illegal Instruction", ""},
	{"Breakpoint", Fault::Breakpoint, SIGTRAP, "a Breakpoint", ""},
	{"StackOverflow", Fault::StackOverflow, SIGSEGV, "a Stack Overflow", ""},
	{"Uncaught", Fault::Uncaught, SIGABRT, "a Microsoft C\\+\\+ Exception", ""},
	// A failed check or a heap found damaged: the report's table has no name for it.
	{"Abort", Fault::Abort, SIGABRT, "Unknown exception type", ""},
};

INSTANTIATE_TEST_SUITE_P(Faults, CrashFault, ::testing::ValuesIn(fault_cases),
			 [](const ::testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.label); });

TEST(Crash, SecondFaultInTheSameRunWritesNothingMore)
{
	struct Second {
		Fault fault;
		int signal;
	} seconds[] = {{Fault::NullWrite, SIGSEGV}, {Fault::IntDivide, SIGFPE}, {Fault::Uncaught, SIGABRT}};
	for (const Second &s : seconds) {
		TempDir dir;
		// The first fault is a survived null write in every round, so a second report would show
		// up as a second head, exception name or module list.
		ChildPlan plan{Fault::NullWrite, true, s.fault};
		int status = run_child(dir.path(), plan);
		ASSERT_TRUE(WIFSIGNALED(status));
		EXPECT_EQ(WTERMSIG(status), s.signal) << "the second fault still ends the process";
		std::string log = dir.read("errorlog.txt");
		EXPECT_EQ(count(log, "Exception handler called in"), 1);
		EXPECT_EQ(count(log, "caused an Access Violation"), 1);
		EXPECT_EQ(count(log, "Module list"), 1);
	}
}

TEST(Crash, SuccessiveRunsAppend)
{
	TempDir dir;
	// No line end after the earlier text, so the prefix check below shows that the report is added
	// directly behind it and changes nothing before it.
	dir.write("errorlog.txt", "earlier text");
	run_child(dir.path(), {Fault::IntDivide});
	run_child(dir.path(), {Fault::NullWrite});
	std::string log = dir.read("errorlog.txt");
	EXPECT_EQ(log.rfind("earlier text\r\n\r\n\r\n\r\ntest_crash caused an Integer Divide by Zero", 0), 0u);
	EXPECT_EQ(count(log, "Exception handler called in"), 2);
	EXPECT_LT(log.find("Integer Divide"), log.find("Access Violation"));
}

TEST(Crash, FaultOfAnotherThreadGetsTheSystemsHandling)
{
	TempDir dir;
	int status = run_child(dir.path(), {Fault::OtherThread});
	ASSERT_TRUE(WIFSIGNALED(status));
	EXPECT_EQ(WTERMSIG(status), SIGSEGV);
	// access gives -1 when the file does not exist: a fault outside the main thread leaves no
	// report, not even an empty one.
	EXPECT_EQ(access(dir.file("errorlog.txt").c_str(), F_OK), -1);
}

TEST(Crash, AFilterThatTakesTheFaultEndsWith255)
{
	TempDir dir;
	ChildPlan plan{Fault::NullWrite};
	plan.verdict = 1;
	int status = run_child(dir.path(), plan);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 255);
	EXPECT_EQ(count(dir.read("errorlog.txt"), "Exception handler called in"), 1);
}

// crash_report called directly: records the signal path never makes.
TEST(Crash, DirectReports)
{
	TempDir dir;
	// Forked although nothing faults: the folder and the fact that a report has been written last
	// as long as the process, and would carry over into other tests.
	pid_t pid = fork();
	if (pid == 0) {
		crash_set_folder(dir.path().c_str());
		PlatCrashRecord rec;
		rec.code = PLAT_EXC_ACCESS_VIOLATION;
		rec.num_params = 1; // too few for the access line
		rec.params[0] = 1;
		PlatCrashContext ctx;
		uint64_t words[4] = {1, 2, 3, 4};
		// RSP points at real memory so that the stack dump has something to read. RIP is left as
		// constructed and shows up as zero in the expected text.
		ctx.rsp = (uint64_t)(uintptr_t)words;
		ctx.cs = 0x33;
		PlatCrashPointers ep = {&rec, &ctx};
		int a = crash_report(&ep, "Other Thread");
		// Another code and thread name for the second call, so that anything it wrote would be
		// noticed. The log must still hold the one report for "Other Thread".
		rec.code = 0x12345678;
		int b = crash_report(&ep, THREAD_NAME);
		// A failed expectation in the child would not reach the parent's test result, so the
		// outcome travels in the exit status.
		_exit(a == 0 && b == 0 ? 0 : 1);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "crash_report returns 0";
	std::string log = dir.read("errorlog.txt");
	EXPECT_EQ(count(log, "Exception handler called in Other Thread.\r\n"), 1);
	EXPECT_EQ(count(log, "Exception handler called in"), 1);
	EXPECT_EQ(count(log, "caused an access violation"), 0);
	EXPECT_NE(log.find("test_crash caused an Access Violation in module Unknown at 0033:0000000000000000.\r\n"),
		  std::string::npos);
	EXPECT_NE(log.find("Bytes at CS:RIP:\r\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? \r\n"),
		  std::string::npos);
}

TEST(Crash, UnwritableFolderReportsToStandardError)
{
	TempDir dir;
	pid_t pid = fork();
	if (pid == 0) {
		int err = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(err, 2);
		// The parent folder does not exist either, so the report file cannot be created.
		crash_set_folder(dir.file("missing/folder").c_str());
		PlatCrashRecord rec;
		PlatCrashContext ctx;
		PlatCrashPointers ep = {&rec, &ctx};
		_exit(crash_report(&ep, THREAD_NAME));
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(dir.read("stderr.txt"), "Error creating exception report\n");
}

// A link planted at the report's name is not followed: the report is not
// written, and neither the link nor its target changes.
TEST(Crash, APlantedLinkAtTheReportIsLeftAlone)
{
	TempDir dir;
	dir.write("victim", "precious");
	ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("errorlog.txt").c_str()), 0);
	int status = run_child(dir.path(), {Fault::NullWrite});
	ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
	EXPECT_EQ(WTERMSIG(status), SIGSEGV);
	EXPECT_EQ(dir.read("victim"), "precious");
	EXPECT_EQ(dir.read("stderr.txt"), "Error creating exception report\n");
}

TEST(Crash, ReportPathIsTheProgramFolderUnlessSet)
{
	crash_set_folder(nullptr);
	EXPECT_EQ(std::string(crash_report_path()), program_dir() + "/errorlog.txt");
	crash_set_folder("/tmp/x");
	EXPECT_STREQ(crash_report_path(), "/tmp/x/errorlog.txt");
	crash_set_folder("/tmp/y/");
	EXPECT_STREQ(crash_report_path(), "/tmp/y/errorlog.txt");
	// This test runs in the test process itself, so the default folder is put back for whatever
	// follows.
	crash_set_folder(nullptr);
	EXPECT_EQ(std::string(crash_report_path()), program_dir() + "/errorlog.txt");
}

TEST(Crash, ExceptionNames)
{
	struct {
		uint32_t code;
		const char *name;
	} cases[] = {
		{0xC0000005, "an Access Violation"},       {0x40010005, "a Control-C"},
		{0xC000008C, "a Array Bounds Exceeded"},   {0xC00000FD, "a Stack Overflow"},
		{0xE06D7363, "a Microsoft C++ Exception"}, {0xC0000142, "a DLL Initialization Failed"},
		{0, "Unknown exception type"},             {0xC0000097, "Unknown exception type"},
	};
	// Names are compared exactly as the table spells them, "a Array" included; 0 and an unlisted
	// code share the fallback text.
	for (auto &c : cases)
		EXPECT_STREQ(crash_exception_name(c.code), c.name) << std::hex << c.code;
}

TEST(Crash, Format)
{
	char out[64];
	struct {
		// Each entry formats into out and then, by the comma operator, copies out into a string.
		// The copy is made before the next entry overwrites the buffer.
		std::string got, want;
	} cases[] = {
		{(crash_format(out, 64, "%04x:%016lx.", 0x33u, 0x401000ul), out), "0033:0000000000401000."},
		{(crash_format(out, 64, "%d|%5d|%-4d|%05d", -12, 42, 7, -3), out), "-12|   42|7   |-0003"},
		{(crash_format(out, 64, "%ld %lu", -9000000000l, 18446744073709551615ul), out),
		 "-9000000000 18446744073709551615"},
		{(crash_format(out, 64, "%s,%c,%X,%%,%02x", "ab", 'z', 0xbeefu, 7u), out), "ab,z,BEEF,%,07"},
		{(crash_format(out, 6, "%s", "truncated"), out), "trunc"},
	};
	for (auto &c : cases)
		EXPECT_EQ(c.got, c.want);
	// A size of 6 leaves room for five characters and the terminator. The result is the length
	// written, 5, not the 9 that snprintf would give.
	EXPECT_EQ(crash_format(out, 6, "%s", "truncated"), 5);
}

TEST(Crash, FormatTime)
{
	int64_t offset = plat_crash_system().local_offset;
	auto expected = [&](int64_t t) {
		// Adding the offset and then using gmtime_r gives local time with the same offset as the
		// code under test, whatever the C library's own time zone is.
		time_t local = (time_t)(t + offset);
		struct tm tm;
		gmtime_r(&local, &tm);
		char buf[64];
		snprintf(buf, sizeof buf, "%d/%d/%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
			 tm.tm_hour, tm.tm_min, tm.tm_sec & ~1);
		return std::string(buf);
	};
	char out[32];
	// The first two differ by one second and give the same text, 20 and 21 both printing as 20.
	// The third is the last second of 29 February 2000, the fourth that of 2099.
	for (int64_t t : {int64_t(1700000000), int64_t(1700000001), int64_t(951782400 + 86399), int64_t(4102444799)}) {
		crash_format_time(out, t);
		EXPECT_EQ(std::string(out), expected(t)) << t;
	}
	crash_format_time(out, 1700000001);
	EXPECT_EQ(std::string(out).back() % 2, 0) << "seconds in steps of two";
	// Outside the fields' years 1980..2107: no text.
	crash_format_time(out, 0 - offset + 86400 * 365);
	EXPECT_STREQ(out, "");
	// 4354819200 is the start of 2108 in UTC. One day more, less the offset, is 2 January 2108
	// local time, just past the last year that fits.
	crash_format_time(out, int64_t(4354819200) + 86400 - offset);
	EXPECT_STREQ(out, "");
}

std::string dump_to_text(const TempDir &dir, uint64_t sp, uint64_t base)
{
	int f = plat_crash_open(dir.file("dump.txt").c_str());
	crash_stack_dump(f, sp, base);
	plat_crash_close(f);
	std::string s = dir.read("dump.txt");
	// Removed so that a later dump in the same test is read on its own.
	unlink(dir.file("dump.txt").c_str());
	return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t at = 0;
	for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
		lines.push_back(text.substr(at, e - at));
	EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
	return lines;
}

TEST(Crash, StackDumpLines)
{
	TempDir dir;
	// 2000 words are 16000 bytes, more than the 8192 that a dump may cover. Each word carries its
	// index, so the text shows which one was read.
	std::vector<uint64_t> stack(2000);
	for (size_t i = 0; i < stack.size(); i++)
		stack[i] = 0x1111000000000000ull + i;
	uint64_t sp = (uint64_t)(uintptr_t)stack.data();

	std::vector<std::string> lines = lines_of(dump_to_text(dir, sp, sp + 100 * 8));
	// 100 words at eight to a line make twelve full lines and one of four, which starts at word 96
	// (0x60).
	ASSERT_EQ(lines.size(), 13u);
	char want[32];
	snprintf(want, sizeof want, "%016llx: ", (unsigned long long)sp);
	EXPECT_EQ(lines[0], std::string(want) + "1111000000000000 1111000000000001 1111000000000002 1111000000000003 "
						 "1111000000000004 1111000000000005 1111000000000006 1111000000000007");
	snprintf(want, sizeof want, "%016llx: ", (unsigned long long)(sp + 96 * 8));
	EXPECT_EQ(lines[12], std::string(want) + "1111000000000060 1111000000000061 1111000000000062 1111000000000063");

	// At most 8192 bytes of it.
	lines = lines_of(dump_to_text(dir, sp, sp + stack.size() * 8));
	// 8192 bytes are 1024 words or 128 lines, and the last word is number 1023, 0x3ff.
	ASSERT_EQ(lines.size(), 128u);
	EXPECT_EQ(lines[127].substr(lines[127].size() - 16), "11110000000003ff");

	EXPECT_EQ(dump_to_text(dir, sp, sp), "");
}

TEST(Crash, StackDumpStopsWhereMemoryEnds)
{
	TempDir dir;
	long page = sysconf(_SC_PAGESIZE);
	char *pages = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(pages, MAP_FAILED);
	// The second page becomes unreadable, which fixes exactly where the dump must stop.
	ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
	memset(pages, 0xab, page);
	// Three words before the forbidden page, while the dump is asked for sixteen. The words
	// already printed stay, with the space after the third, and the message follows on its own
	// line.
	uint64_t sp = (uint64_t)(uintptr_t)(pages + page - 3 * 8);
	std::string text = dump_to_text(dir, sp, sp + 16 * 8);
	char want[128];
	snprintf(want, sizeof want, "%016llx: abababababababab abababababababab abababababababab \r\n",
		 (unsigned long long)sp);
	EXPECT_EQ(text, std::string(want) + "Exception encountered during stack dump.\r\n");
	munmap(pages, 2 * page);
}

} // namespace
