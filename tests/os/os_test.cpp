#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ksdk/input/key.h"
#include "platform/plat_instance.h"
#include "tests/support/os_test_support.h"

namespace os_test {

class OsTest : public WindowTest {};

std::vector<std::string> seen;
void record_handler(const OsMessage &m)
{
	// What the window itself does with a message comes after the handlers.
	if (m.type == PlatEventType::Quit)
		seen.push_back(os_quit_requested() ? "quit after" : "quit before");
	if (m.type == PlatEventType::FocusLost)
		seen.push_back(os_is_active() ? "lost while active" : "lost while inactive");
}

TEST_F(OsTest, GameWindowIsAHiddenOpenGLWindow)
{
	Uint32 flags = SDL_GetWindowFlags(plat_window_sdl(os_get_hwnd()));
	EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
	EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
	int w = 0, h = 0;
	SDL_GetWindowSize(plat_window_sdl(os_get_hwnd()), &w, &h);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(h, 32);
	os_set_title("Another title");
	EXPECT_STREQ(SDL_GetWindowTitle(plat_window_sdl(os_get_hwnd())), "Another title");
	EXPECT_TRUE(os_is_active());
	EXPECT_FALSE(os_quit_requested());
}

TEST_F(OsTest, HandlersSeeMessagesBeforeTheWindowActsOnThem)
{
	seen.clear();
	os_add_message_handler(record_handler);
	os_add_message_handler(record_handler); // once is enough
	push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
	os_poll();
	EXPECT_FALSE(os_is_active());
	push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
	os_poll();
	EXPECT_TRUE(os_is_active());
	push_window_event(SDL_WINDOWEVENT_CLOSE);
	EXPECT_TRUE(os_quit_requested());
	EXPECT_EQ(seen, (std::vector<std::string>{"lost while active", "quit before"}));
}

TEST_F(OsTest, QuitComesFromTheSessionOrATerminalSignal)
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
	EXPECT_TRUE(os_quit_requested());
	plat_run_exit_handlers();

	os_init("BcTest", "Bramblecort Test", true, false);
	EXPECT_FALSE(os_quit_requested());
	raise(SIGTERM);
	EXPECT_TRUE(os_quit_requested());
}

TEST_F(OsTest, ClipboardTextIsCutToTheBuffer)
{
	char buf[16];
	SDL_SetClipboardText("");
	os_get_clipboard_text(buf, 15);
	EXPECT_STREQ(buf, "");
	SDL_SetClipboardText("hello world");
	os_get_clipboard_text(buf, 5);
	EXPECT_STREQ(buf, "hello");
	os_get_clipboard_text(buf, 15);
	EXPECT_STREQ(buf, "hello world");
}

TEST(OsDate, MonthDayYear)
{
	char buf[16];
	memset(buf, 'x', sizeof buf);
	time_t before = time(nullptr);
	os_get_date_text(buf);
	char expected[16];
	strftime(expected, sizeof expected, "%m/%d/%y", localtime(&before));
	EXPECT_EQ(strlen(buf), 8u);
	EXPECT_STREQ(buf, expected); // (fails only across midnight)
}

TEST(OsSystemInfo, CpuTypeNamesFamiliesAndMmx)
{
	const struct {
		const char *vendor;
		int family, model;
		bool mmx;
		const char *brand, *text;
	} cases[] = {
		{"GenuineIntel", 5, 4, true, "", "Intel Pentium with MMX"},
		{"GenuineIntel", 6, 1, false, nullptr, "Intel Pentium Pro without MMX"},
		{"GenuineIntel", 6, 5, true, "", "Intel Pentium II with MMX"},
		{"GenuineIntel", 6, 8, true, "Pentium III 800", "Intel Pentium III with MMX (Pentium III 800)"},
		{"GenuineIntel", 6, 85, true, "Xeon 2.0GHz", "Intel family 6 with MMX (Xeon 2.0GHz)"},
		{"GenuineIntel", 15, 2, true, "", "Intel Pentium 4 with MMX"},
		{"AuthenticAMD", 5, 1, false, "", "AMD K5 without MMX"},
		{"AuthenticAMD", 5, 6, true, "", "AMD K6 with MMX"},
		{"AuthenticAMD", 5, 8, true, "", "AMD K6-2 with MMX"},
		{"AuthenticAMD", 5, 9, true, "", "AMD K6-III with MMX"},
		{"AuthenticAMD", 6, 2, true, "", "AMD Athlon with MMX"},
		{"AuthenticAMD", 25, 1, true, "EPYC 7B13", "AMD family 25 with MMX (EPYC 7B13)"},
		{"MadeUpVendor", 7, 0, false, "", "MadeUpVendor family 7 without MMX"},
		{"", 0, 0, false, "", "Not Pentium Compatible"},
		{nullptr, 0, 0, false, "Cortex-A72", "Not Pentium Compatible (Cortex-A72)"},
	};
	for (const auto &c : cases) {
		char buf[160];
		os_cpu_type_text(buf, sizeof buf, c.vendor, c.family, c.model, c.mmx, c.brand);
		EXPECT_STREQ(buf, c.text);
	}
	char small[8];
	os_cpu_type_text(small, sizeof small, "GenuineIntel", 5, 4, true, "");
	EXPECT_STREQ(small, "Intel P");
}

// The first value of a /proc/cpuinfo key, "" when the kernel lists none.
std::string cpuinfo(const std::string &key)
{
	std::ifstream in("/proc/cpuinfo");
	std::string line;
	while (std::getline(in, line)) {
		size_t colon = line.find(':');
		if (colon == std::string::npos || line.compare(0, key.size(), key) != 0)
			continue;
		size_t v = line.find_first_not_of(" \t", colon + 1);
		return v == std::string::npos ? "" : line.substr(v);
	}
	return "";
}

TEST(OsSystemInfo, TextOfThisMachine)
{
	OsCpuInfo cpu;
	os_cpu_detect(&cpu);
#if defined(__x86_64__) || defined(__i386__)
	// The identification agrees with what the kernel read from it: vendor,
	// family, model and the feature flags. The brand text is not compared:
	// a virtual machine's kernel may name the processor otherwise.
	ASSERT_TRUE(cpu.identified);
	EXPECT_EQ(std::string(cpu.vendor), cpuinfo("vendor_id"));
	EXPECT_EQ(cpu.family, std::stoi(cpuinfo("cpu family")));
	EXPECT_EQ(cpu.model, std::stoi(cpuinfo("model\t")));
	std::istringstream flag_words(cpuinfo("flags"));
	std::set<std::string> flags{std::istream_iterator<std::string>(flag_words), {}};
	EXPECT_EQ(cpu.tsc, flags.count("tsc") == 1);
	EXPECT_EQ(cpu.mmx, flags.count("mmx") == 1);
	EXPECT_EQ(cpu.katmai, flags.count("sse") == 1);
	EXPECT_EQ(cpu.ppro, flags.count("cmov") == 1);
	EXPECT_EQ(cpu.amd_3dnow, flags.count("3dnow") == 1);
	// The type text is the one its parts make, with whatever brand in brackets.
	char plain[160];
	os_cpu_type_text(plain, sizeof plain, cpu.vendor, cpu.family, cpu.model, cpu.mmx, "");
	EXPECT_EQ(std::string(cpu.type).rfind(plain, 0), 0u) << cpu.type;
	const uint64_t t0 = os_read_tsc();
	usleep(2000);
	EXPECT_GT(os_read_tsc(), t0);
#endif

	char buf[1024];
	os_system_info(buf, sizeof buf, true);
	std::istringstream lines(buf);
	std::string type, speed, extensions, ram, ram_speed, rest;
	std::getline(lines, type);
	std::getline(lines, speed);
	std::getline(lines, extensions);
	std::getline(lines, ram);
	std::getline(lines, ram_speed);
	EXPECT_FALSE(std::getline(lines, rest)) << rest;
	EXPECT_EQ(type, std::string("CPU Type: ") + cpu.type);
	int mhz = 0, mb = 0, mb_per_s = 0;
	ASSERT_EQ(sscanf(speed.c_str(), "CPU Speed: %d Mhz", &mhz), 1) << speed;
	EXPECT_GT(mhz, 0);
	EXPECT_EQ(extensions.rfind("CPU Extensions: ", 0), 0u);
	EXPECT_EQ(extensions.find("[MMX] ") != std::string::npos, cpu.mmx) << extensions;
	EXPECT_EQ(extensions.find("[Katmai] ") != std::string::npos, cpu.katmai) << extensions;
	ASSERT_EQ(sscanf(ram.c_str(), "Total RAM: %d MB", &mb), 1) << ram;
	struct sysinfo si;
	ASSERT_EQ(sysinfo(&si), 0);
	const long long total_mb = (long long)si.totalram * si.mem_unit >> 20;
	EXPECT_EQ(mb % 4, 0);
	EXPECT_LE(std::llabs(mb - total_mb), 2);
	ASSERT_EQ(sscanf(ram_speed.c_str(), "RAM Speed: %d MB/s", &mb_per_s), 1) << ram_speed;
	EXPECT_GT(mb_per_s, 0);

	// Without the RAM speed, and cut to a small buffer.
	os_system_info(buf, sizeof buf, false);
	EXPECT_EQ(std::string(buf).find("RAM Speed"), std::string::npos);
	char small[12];
	os_system_info(small, sizeof small, false);
	EXPECT_EQ(std::string(small), (std::string("CPU Type: ") + cpu.type).substr(0, sizeof small - 1));
}

// The busy callback's calls, as (ticks, second, first).
std::vector<std::vector<int>> busy_calls;
int nested_result = -1;
void busy_record(int ticks, int second, int first)
{
	busy_calls.push_back({ticks, second, first});
	// A tick from inside the callback does nothing.
	nested_result = os_busy_tick(7, 8) ? 1 : 0;
}
int network_pumps = 0;

TEST_F(OsTest, BusyCallbackEvery100MsOr155Ticks)
{
	busy_calls.clear();
	network_pumps = 0;
	os_set_busy_network_hook([] { network_pumps++; });
	EXPECT_FALSE(os_busy_tick(1, 2)); // no callback yet: nothing
	EXPECT_EQ(network_pumps, 0);

	EXPECT_EQ(os_busy_start(busy_record, -1, false), 0);
	EXPECT_EQ(busy_calls, (std::vector<std::vector<int>>{{0, 0, 0}}));
	EXPECT_EQ(nested_result, 0);
	for (int i = 0; i < 300; i++)
		os_busy_tick(1, 2); // no time passes: a rate of -1 never calls by count
	EXPECT_EQ(busy_calls.size(), 1u);
	EXPECT_EQ(network_pumps, 300);
	FakeClock::advance_ms(100);
	os_busy_tick(1, 2);
	EXPECT_EQ(busy_calls.size(), 1u); // due only once the time has passed
	FakeClock::advance_ms(1);
	os_busy_tick(3, 4);
	ASSERT_EQ(busy_calls.size(), 2u);
	EXPECT_EQ(busy_calls[1], (std::vector<int>{302, 4, 3}));
	EXPECT_EQ(nested_result, 0);

	// A positive rate also calls after more than 155 ticks.
	os_busy_start(busy_record, 1, false);
	busy_calls.clear();
	for (int i = 0; i < 155; i++)
		os_busy_tick();
	EXPECT_TRUE(busy_calls.empty());
	os_busy_tick();
	EXPECT_EQ(busy_calls, (std::vector<std::vector<int>>{{156, 0, 0}}));

	// Clearing calls it once with -1; then ticks do nothing.
	busy_calls.clear();
	EXPECT_EQ(os_busy_start(nullptr, 0, false), 156);
	EXPECT_EQ(busy_calls, (std::vector<std::vector<int>>{{-1, 0, 0}}));
	FakeClock::advance_ms(500);
	network_pumps = 0;
	EXPECT_FALSE(os_busy_tick());
	EXPECT_EQ(busy_calls.size(), 1u);
	EXPECT_EQ(network_pumps, 0);
	os_set_busy_network_hook(nullptr);
}

void busy_quiet(int, int, int) {}

TEST_F(OsTest, BusyTicksLookForEscapeWhenAsked)
{
	key_init(0, true, false);
	for (bool check : {false, true}) {
		os_busy_start(busy_quiet, -1, check);
		push_tap(SDL_SCANCODE_A);
		push_key(SDL_SCANCODE_LSHIFT, true);
		push_tap(SDL_SCANCODE_ESCAPE);
		push_key(SDL_SCANCODE_LSHIFT, false);
		FakeClock::advance_ms(101);
		EXPECT_EQ(os_busy_tick(), check);
		// Checking takes every queued key; otherwise they stay for the game.
		EXPECT_EQ(key_pending(), !check);
		key_flush();
		os_busy_start(nullptr, 0, false);
	}
}

// The single running game. A second game process ends with code 1 and asks
// the first to come forward; a dedicated server runs beside a game.
enum class Second { Game, Dedicated, LockOnly };
int run_second_process(Second what)
{
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		plat_set_exit_hook([](int code) { _exit(code); });
		if (what == Second::LockOnly)
			_exit(plat_instance_acquire("BcTest") == PlatInstance::Acquired ? 0 : 2);
		bool dedicated = what == Second::Dedicated;
		os_init("BcTest", dedicated ? "Bramblecort Test Dedicated Server" : "Bramblecort Test", true, dedicated);
		_exit(0);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(OsInstance, SecondGameEndsWithCodeOneAndDedicatedRunsBeside)
{
	TempDir runtime;
	setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
	ASSERT_EQ(plat_instance_acquire("BcTest"), PlatInstance::Acquired);
	plat_instance_take_raise_request();

	EXPECT_EQ(run_second_process(Second::Game), 1);
	// The first one was asked to come to the front (waited for generously: a
	// busy machine may be slow to hand the request over).
	bool raised = false;
	for (int i = 0; i < 10000 && !raised; i++) {
		raised = plat_instance_take_raise_request();
		if (!raised)
			usleep(1000);
	}
	EXPECT_TRUE(raised);
	EXPECT_EQ(run_second_process(Second::Dedicated), 0);
	EXPECT_FALSE(plat_instance_take_raise_request());

	// Once the first has ended, a game starts again.
	plat_instance_release();
	EXPECT_EQ(run_second_process(Second::LockOnly), 0);
	unsetenv("XDG_RUNTIME_DIR");
}

TEST(OsInstance, AnotherProgramNamedInTheLockFileIsNotSignalled)
{
	TempDir runtime;
	setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
	// A process of another program whose id an old or edited lock file names.
	pid_t other = fork();
	if (other == 0) {
		execl("/bin/sleep", "sleep", "5", (char *)nullptr);
		_exit(127);
	}
	char self[256] = {}, seen_exe[256] = {};
	ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
	std::string link = "/proc/" + std::to_string(other) + "/exe";
	for (int i = 0; i < 10000; i++) {
		memset(seen_exe, 0, sizeof seen_exe);
		if (readlink(link.c_str(), seen_exe, sizeof seen_exe - 1) > 0 && strcmp(seen_exe, self) != 0)
			break;
		usleep(1000);
	}
	runtime.write("BcTest.lock", std::to_string(other) + "\n");
	EXPECT_FALSE(plat_instance_ask_owner_to_raise("BcTest"));
	int status = 0;
	EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the other program was ended";
	kill(other, SIGKILL);
	waitpid(other, &status, 0);
	unsetenv("XDG_RUNTIME_DIR");
}

TEST(OsDedicated, NoDisplayMeansNoWindowAndSignalsQuit)
{
	plat_signal_clear();
	os_init("BcTest", "Bramblecort Test Dedicated Server", true, true);
	// (Run on a desktop, the server opens its ordinary window.)
	EXPECT_EQ(os_get_hwnd() == nullptr, !plat_display_available());
	EXPECT_FALSE(os_quit_requested());
	os_poll(); // nothing to read, nothing breaks
	raise(SIGINT);
	EXPECT_TRUE(os_quit_requested());
	plat_run_exit_handlers();
	plat_signal_clear();
}

} // namespace os_test
