/*
 * Drives the console from outside: printing into its ring of lines, editing and recalling input,
 * the history file, scripts, the sliding overlay, the terminal and the exits on fatal errors. Keys
 * go in through press, which queues a code in fakes and has the console process it; results are
 * read from the console's getters, from fakes, or from ran, where run_cmd puts the argument it
 * gets. Files and terminal text live in fakes, so a test can restart the console with
 * console_shutdown and console_init and find them again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "tests/os/console_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr int KEY_ESC = 1, KEY_BACKSPACE = 14, KEY_TAB = 15, KEY_ENTER = 28, KEY_F3 = 61;
constexpr int KEY_UP = 200, KEY_DOWN = 208, KEY_PGUP = 201, KEY_PGDN = 209, KEY_END = 207;

std::vector<std::string> ran; // arguments of "run" and "rate"

void run_cmd()
{
	console_get_arg(CONARG_WORD);
	ran.push_back(console_arg_text);
}

void need_int()
{
	console_get_arg(CONARG_INT);
}

class ConsoleOutputTest : public ConsoleTest {
protected:
	void SetUp() override
	{
		// The base SetUp empties the command table, so the commands can only be added after it.
		// The names run and rate share the letter r, which the completion test relies on.
		ConsoleTest::SetUp();
		ran.clear();
		add_command("run", "Runs", run_cmd);
		add_command("rate", "Sets the rate", run_cmd);
		add_command("number", "Needs a number", need_int);
	}

	void type(const char *text)
	{
		// The fake key table turns 0x7000 plus a character back into that character and gives 255
		// for the KEY_ codes, which carry none of those bits.
		for (const char *p = text; *p; p++)
			press(0x7000 | (unsigned char)*p);
	}

	void enter(const char *text)
	{
		// Replaces the whole input line instead of typing it, so text left by a failed command
		// does not get in front.
		console_set_input_line(text);
		press(KEY_ENTER);
	}
};

TEST_F(ConsoleOutputTest, PrintSplitsIntoLines)
{
	console_print("a\nb\n");
	EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
	console_print("");
	console_print(nullptr);
	EXPECT_EQ(console_current_line(), 2);
	// Nothing between two line feeds still counts as a line, and d becomes one without a line feed
	// of its own.
	console_print("c\n\nd", Color(192, 0, 0, 255));
	EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
	EXPECT_TRUE(console_line(4).color == Color(192, 0, 0, 255));
	EXPECT_TRUE(console_line(0).color == CONSOLE_DEFAULT_COLOR);

	// A piece longer than a line continues on the next one.
	std::string long_text(300, 'x');
	// Five lines are stored, so this one starts at index 5: 256 characters there and the remaining
	// 44 in the next.
	console_print(long_text.c_str());
	EXPECT_EQ(console_line(5).text, std::string(256, 'x'));
	EXPECT_EQ(console_line(6).text, std::string(44, 'x'));

	console_shutdown();
	// Before the console starts a line goes to standard error, and no control
	// character of it reaches the terminal (a settings file's name or line
	// could carry an escape sequence).
	testing::internal::CaptureStderr();
	// Escape, bell and DEL turn into question marks, the carriage return is dropped, and tab and
	// line feed pass.
	console_print("before init\x1b[2J\x07\tend\r\n\x7f\n");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "before init?[2J?\tend\n?\n");
	console_init(false);
	EXPECT_EQ(console_current_line(), 0);
	EXPECT_EQ(console_line(0).text[0], 0);
}

// The fatal text keeps its words for the program, but what the terminal
// shows has no control characters.
TEST_F(ConsoleOutputTest, FatalTextOnTheTerminalHasNoControlCharacters)
{
	testing::internal::CaptureStderr();
	EXPECT_EXIT_CODE(console_fatal_error("a.cpp", 7, "bad \x1b]0;title\x07 name\r\n"), 1);
	std::string shown = testing::internal::GetCapturedStderr();
	EXPECT_NE(shown.find("Error: bad ?]0;title? name\n\nFile: a.cpp - Line: 7\n"), std::string::npos) << shown;
	EXPECT_EQ(shown.find('\x1b'), std::string::npos);
	EXPECT_NE(std::string(console_last_fatal_text()).find("\x1b]0;title\x07"), std::string::npos);
}

TEST_F(ConsoleOutputTest, RingWrapsAfter500Lines)
{
	for (int i = 1; i <= 501; i++)
		console_printf("line %d\n", i);
	EXPECT_EQ(console_current_line(), 1);
	EXPECT_STREQ(console_line(0).text, "line 501");
	EXPECT_STREQ(console_line(1).text, "line 2");
	EXPECT_STREQ(console_line(499).text, "line 500");
}

TEST_F(ConsoleOutputTest, TypingEditingAndEnter)
{
	type("run Door");
	EXPECT_STREQ(console_input_line(), "run Door");
	EXPECT_STREQ(console_prompt_line().text, "] run Door");
	press(KEY_BACKSPACE);
	press(KEY_ENTER);
	// The handler sees lower case, while the echoed line and the history keep the case as typed.
	EXPECT_EQ(ran, (std::vector<std::string>{"doo"}));
	EXPECT_EQ(lines(), (std::vector<std::string>{"] run Doo"}));
	EXPECT_STREQ(console_input_line(), "");
	EXPECT_EQ(console_history_newest(), 0);
	EXPECT_STREQ(console_history_entry(0), "run Doo");

	// The input line holds at most 253 characters.
	type(std::string(260, 'z').c_str());
	EXPECT_EQ(strlen(console_input_line()), 253u);
}

TEST_F(ConsoleOutputTest, FailingCommandStaysAndIsNotRemembered)
{
	// The word abc is no integer, so the command fails: the text stays in the input line, and -1
	// means the history is still empty.
	enter("number abc");
	EXPECT_STREQ(console_input_line(), "number abc");
	EXPECT_EQ(console_history_newest(), -1);
	EXPECT_EQ(fakes.files.count("console_history"), 0u);
}

TEST_F(ConsoleOutputTest, HistoryNavigation)
{
	press(KEY_UP);
	EXPECT_STREQ(console_input_line(), "") << "an empty history gives nothing";
	press(KEY_DOWN);
	EXPECT_STREQ(console_input_line(), "");

	for (const char *c : {"run a", "run b", "run c"})
		enter(c);
	std::vector<std::string> shown;
	// Three entries and four steps up: the fourth wraps from the oldest back to run c.
	for (int i = 0; i < 4; i++) {
		press(KEY_UP);
		shown.push_back(console_input_line());
	}
	EXPECT_EQ(shown, (std::vector<std::string>{"run c", "run b", "run a", "run c"}));
	press(KEY_DOWN);
	EXPECT_STREQ(console_input_line(), "run a") << "down from the newest wraps to the oldest";
	console_set_input_line("");
	press(KEY_F3);
	EXPECT_STREQ(console_input_line(), "run c");

	// Eight entries are kept; the oldest goes.
	for (int i = 0; i < 7; i++)
		enter(("run n" + std::to_string(i)).c_str());
	// 3 + 7 = 10 lines were entered and eight fit, so run a and run b are gone and run c moves to
	// index 0.
	EXPECT_EQ(console_history_newest(), 7);
	EXPECT_STREQ(console_history_entry(0), "run c");
	EXPECT_STREQ(console_history_entry(7), "run n6");
}

TEST_F(ConsoleOutputTest, HistoryFileRoundTrip)
{
	for (const char *c : {"run one", "run \"two words\"", "rate 5"})
		enter(c);
	const std::string saved = fakes.files["console_history"];
	// The file is a 4-byte index of the newest entry, then for each entry a 2-byte length and its
	// text, low byte first: 4 + 6 + 28 = 38 bytes here.
	ASSERT_EQ(saved.size(), 4u + 3 * 2 + 7 + 15 + 6);
	EXPECT_EQ(saved.substr(0, 6), std::string("\x02\0\0\0\x07\0", 6));

	console_shutdown();
	console_init(true);
	EXPECT_EQ(console_history_newest(), 2);
	EXPECT_STREQ(console_history_entry(0), "run one");
	EXPECT_STREQ(console_history_entry(1), "run \"two words\"");
	EXPECT_STREQ(console_history_entry(2), "rate 5");
}

TEST_F(ConsoleOutputTest, DamagedHistoryFiles)
{
	struct Case {
		const char *what;
		std::string data;
		int newest;
	};
	std::string nine_entries = std::string("\x14\0\0\0", 4); // index 20: clamped to 7
	for (int i = 0; i < 9; i++)
		nine_entries += std::string("\x01\0", 2) + (char)('a' + i);
	// An entry that claims more bytes than are left spoils the whole file: the second one says 5
	// and has 2, and the sound first entry is dropped with it. The clamped case must stay last,
	// since the check after the loop reads its entries: a to h fill indices 0 to 7.
	const Case cases[] = {
		{"too short", std::string("\x01\0", 2), -1},
		{"entry cut short", std::string("\x01\0\0\0\x01\0a\x05\0ab", 11), -1},
		{"saved empty", std::string("\xff\xff\xff\xff", 4), -1},
		{"index clamped", nine_entries, 7},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The file is put in place between the two calls, so console_init reads this row's data.
		console_shutdown();
		fakes.files["console_history"] = c.data;
		console_init(false);
		EXPECT_EQ(console_history_newest(), c.newest);
	}
	EXPECT_STREQ(console_history_entry(7), "h");
}

TEST_F(ConsoleOutputTest, SecretArgumentsStayOutOfTheHistory)
{
	// The last argument marks the command as secret. Its handler still gets the argument and the
	// input line is cleared, but the history stays at the one entry from run visible.
	add_command("password_cmd", "", run_cmd, true);
	enter("run visible");
	enter("password_cmd hunter2");
	EXPECT_EQ(ran.back(), "hunter2");
	EXPECT_STREQ(console_input_line(), "");
	EXPECT_EQ(console_history_newest(), 0);
	EXPECT_EQ(fakes.files["console_history"].find("hunter2"), std::string::npos);
}

TEST_F(ConsoleOutputTest, HistoryIsWrittenOnlyWhenEnabled)
{
	console_shutdown();
	fakes.files.clear();
	console_init(false);
	enter("run x");
	console_shutdown();
	EXPECT_EQ(fakes.files.count("console_history"), 0u);
}

TEST_F(ConsoleOutputTest, TabCompletesOnlyAUniqueName)
{
	type("ra");
	press(KEY_TAB);
	EXPECT_STREQ(console_input_line(), "rate ");
	console_set_input_line("r");
	press(KEY_TAB);
	EXPECT_STREQ(console_input_line(), "r") << "run and rate both begin with r";
	// Case is ignored in the match, and the typed letters give way to the registered name and a
	// blank.
	console_set_input_line("RU");
	press(KEY_TAB);
	EXPECT_STREQ(console_input_line(), "run ");
	console_set_input_line("rate");
	press(KEY_TAB);
	EXPECT_STREQ(console_input_line(), "rate") << "only longer names complete";
}

TEST_F(ConsoleOutputTest, ScrollKeys)
{
	for (int i = 0; i < 10; i++)
		console_print("x\n");
	// With the current line at 10 the first page up goes back 18, to -8, which is index 492 in the
	// ring of 500; the next goes back 16, to 476.
	press(KEY_PGUP);
	EXPECT_EQ(console_scroll_position(), 492);
	press(KEY_PGUP);
	EXPECT_EQ(console_scroll_position(), 476);
	press(KEY_PGDN);
	EXPECT_EQ(console_scroll_position(), 492);
	press(KEY_PGDN);
	EXPECT_EQ(console_scroll_position(), 0) << "past the end wraps to the first index";
	for (int i = 0; i < 6; i++)
		console_print("x\n"); // the current line becomes 16
	press(KEY_PGDN);
	EXPECT_EQ(console_scroll_position(), -1) << "reaching the current line follows again";
	press(KEY_END);
	EXPECT_EQ(console_scroll_position(), -1);
	press(KEY_PGDN);
	EXPECT_EQ(console_scroll_position(), -1) << "page down does nothing while following";
}

TEST_F(ConsoleOutputTest, PasteTakesPrintableCharacters)
{
	fakes.clipboard = "run\r\n \x1b[2Jx\tz";
	// The control characters are dropped one by one, so the rest of the escape sequence stays as
	// plain text.
	press(0x402F);
	EXPECT_STREQ(console_input_line(), "run [2Jxz");
	console_set_input_line("");
	fakes.clipboard = std::string(200, 'p');
	press(0x10D2);
	EXPECT_EQ(strlen(console_input_line()), 127u);
}

TEST_F(ConsoleOutputTest, EscClosesTheOverlayWhenNotSliding)
{
	console_open();
	press(KEY_ESC);
	EXPECT_TRUE(console_is_open()) << "still sliding open";
	// One draw of 0.25 s is enough to finish the slide; Esc closes the overlay only after that.
	frame_time = 0.25f;
	console_draw();
	EXPECT_FALSE(console_is_sliding());
	EXPECT_EQ(console_slide_position(), CONSOLE_SLIDE_OPEN);
	fakes.keys = {KEY_ESC, 'q'};
	console_process_key();
	EXPECT_FALSE(console_is_open());
	EXPECT_TRUE(fakes.keys.empty()) << "closing flushes the keys";
	EXPECT_EQ(console_bottom_y(), CONSOLE_SLIDE_OPEN + 11);
	console_draw();
	EXPECT_EQ(console_slide_position(), CONSOLE_SLIDE_CLOSED);
	EXPECT_FALSE(console_is_sliding());
}

struct Drawn {
	int x, y;
	std::string text;
};
// Kept outside the test because the drawing callbacks are lambdas without captures and can't reach
// its locals.
std::vector<Drawn> drawn;
std::vector<int> rect_heights;

TEST_F(ConsoleOutputTest, OverlayLayout)
{
	drawn.clear();
	rect_heights.clear();
	const ConsoleDrawing recorder = {
		[] { return 640; },
		[] { return 480; },
		[](int, int, int, int h, Color c, GrMode m) {
			EXPECT_TRUE(c == CONSOLE_BACKGROUND_COLOR);
			EXPECT_TRUE(m == gr_mode_flat_blend);
			rect_heights.push_back(h);
		},
		[](int x, int y, const char *t, Color, GrMode m) {
			EXPECT_TRUE(m == gr_mode_text);
			drawn.push_back({x, y, t});
		},
		[](const char *t) { return (int)strlen(t) * 8; },
		nullptr,
	};
	console_set_drawing(&recorder);
	console_print("older\n\nnewest\n");
	console_set_input_line("ab");
	console_open();
	frame_time = 0.1f;
	console_draw();
	EXPECT_EQ(console_slide_position(), 100);
	ASSERT_EQ(rect_heights.size(), 1u);
	// The background reaches 11 below the slide position: 100 + 11.
	EXPECT_EQ(rect_heights[0], 111);
	ASSERT_GE(drawn.size(), 3u);
	EXPECT_EQ(drawn[0].text, "] ab");
	EXPECT_EQ(drawn[0].y, 100);
	// One empty row, then the newest line upwards; empty lines take a row.
	EXPECT_EQ(drawn[1].text, "newest");
	// Rows are 10 high: 90 stays free, newest is at 80, the empty line takes 70 and older gets 60.
	EXPECT_EQ(drawn[1].y, 80);
	EXPECT_EQ(drawn[2].text, "older");
	EXPECT_EQ(drawn[2].y, 60);
}

TEST_F(ConsoleOutputTest, ScriptsStopAtTheFirstBadLine)
{
	fakes.files["gamestart.txt"] = "// set-up\r\n"
				       "run first\r\n"
				       "\r\n"
				       "/* a block\r\n comment */  run second  \r\n"
				       "bogus line\r\n"
				       "run never\r\n";
	console_run_script("gamestart");
	EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
	EXPECT_EQ(lines().front(), "Executing script file 'gamestart.txt'...");
	// The number counts the commands left after comments and blank lines are removed: the bad line
	// is the sixth of the file but the third command.
	EXPECT_EQ(last_line(), "Error processing script line 3: 'bogus line'");
	ASSERT_FALSE(fakes.reads.empty());
	EXPECT_EQ(fakes.reads.back(), (std::pair<std::string, bool>{"gamestart.txt", true}))
		<< "scripts are asked for as scripts, so user-map packs can be left out";
}

TEST_F(ConsoleOutputTest, ScriptNamesAndEndings)
{
	// Lines end with LF alone too.
	fakes.files["levelstart.txt"] = "run a\nrun b\n";
	console_run_script("levelstart.kcs");
	console_run_script("gamestart.txt"); // missing: nothing happens
	EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
	EXPECT_EQ(lines(), (std::vector<std::string>{"Executing script file 'levelstart.txt'..."}));
	EXPECT_EQ(console_current_line(), 1) << "a missing script prints nothing";

	ran.clear();
	fakes.files["long.txt"] = "run a\nrun " + std::string(260, 'b') + "\nrun c\n";
	console_run_script("long");
	EXPECT_EQ(ran, (std::vector<std::string>{"a"})) << "a line too long ends the script silently";
	EXPECT_EQ(last_line(), "Executing script file 'long.txt'...");
}

TEST_F(ConsoleOutputTest, TerminalShowsLinesAndRunsTypedCommands)
{
	console_print("early\n");
	fakes.terminal_in = {"run typed", "number x"};
	// Each frame takes one typed line, so number x waits for the next one.
	console_do_frame(true);
	EXPECT_EQ(fakes.terminal_out, "early\n] run typed\n");
	EXPECT_EQ(ran, (std::vector<std::string>{"typed"}));
	EXPECT_EQ(console_history_newest(), 0);

	console_do_frame(true);
	EXPECT_EQ(fakes.terminal_out, "early\n] run typed\n] number x\nError: 'x' is an invalid parameter\n");

	// Colour tags: plain text when the output is not a terminal.
	fakes.terminal_out.clear();
	// The colour tags vanish, while [x] is no tag and is printed as it stands.
	console_print("[$Red]hello [x] [$White]w\x1b]0;t\x07\n");
	EXPECT_EQ(fakes.terminal_out, "hello [x] w?]0;t?\n");
	fakes.tty = true;
	fakes.terminal_out.clear();
	// On a terminal each tag becomes a colour sequence, and a reset comes before the line feed.
	console_print("[$Red]hello [$Blue]b\n");
	EXPECT_EQ(fakes.terminal_out, "\x1b[31mhello \x1b[34mb\x1b[0m\n");

	fakes.terminal_out.clear();
	fakes.terminal_in = {std::string(300, 'r')};
	console_do_frame(true);
	EXPECT_NE(fakes.terminal_out.find("ignored"), std::string::npos);
}

TEST_F(ConsoleOutputTest, WaitKeyAndExit)
{
	EXPECT_EXIT_CODE(console_wait_key_and_exit(false), 1);
	EXPECT_EQ(console_current_line(), 0);

	fakes.terminal_in = {"anything"};
	EXPECT_EXIT_CODE(console_wait_key_and_exit(true), 1);
	EXPECT_NE(fakes.terminal_out.find("Hit a key to exit..."), std::string::npos);
	EXPECT_TRUE(ran.empty()) << "the key line is not executed";

	// No line is queued any more and reads now give -1; the wait has to end on that, or it would
	// never return.
	fakes.terminal_closed = true;
	EXPECT_EXIT_CODE(console_wait_key_and_exit(true), 1);
}

TEST_F(ConsoleOutputTest, FatalErrorText)
{
	EXPECT_EXIT_CODE(console_fatal_error("gamewide", 42, "Could not find item"), 1);
	EXPECT_STREQ(console_last_fatal_text(),
		     "Error: Could not find item\nFile: gamewide - Line: 42\n\n"
		     "A critical error has occurred and the program cannot continue.\nPress OK to exit the program\n");
}

} // namespace
