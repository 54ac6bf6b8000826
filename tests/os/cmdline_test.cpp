#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "tests/support/test_support.h"

namespace {

// Options of this test binary, declared the way the game declares its own.
CmdlineOption opt_level("-level", nullptr, true);
CmdlineOption opt_dedicated("-dedicated", nullptr, true);
CmdlineOption opt_port("-port", nullptr, true);
CmdlineOption opt_lanonly("-lanonly", nullptr, false);
CmdlineOption opt_unnamed(nullptr, nullptr, true);

std::string show(const char *s)
{
	return s ? s : "(none)";
}

class CmdlineTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		cmdline_cleanup();
		cmdline_set_process_args(0, nullptr);
	}
};

TEST_F(CmdlineTest, OptionTable)
{
	struct Case {
		const char *line;
		bool level;
		const char *level_arg;
		bool dedicated;
		const char *dedicated_arg;
		bool port;
		int port_int;
		const char *plain0;
		const char *plain1;
	};
	const Case cases[] = {
		// Only the option name ignores case; the argument keeps it.
		{"-LEVEL L1S1", true, "L1S1", false, nullptr, false, 0, nullptr, nullptr},
		{"-level -dedicated", true, nullptr, true, nullptr, false, 0, nullptr, nullptr},
		{"-dedicated -port 27000", false, nullptr, true, nullptr, true, 27000, nullptr, nullptr},
		// -dedicated takes an argument, which is then no plain argument.
		{"-dedicated 1 two", false, nullptr, true, "1", false, 0, "two", nullptr},
		// The last occurrence wins, also when it has no argument.
		{"-level a -level b", true, "b", false, nullptr, false, 0, nullptr, nullptr},
		{"-level a -level", true, nullptr, false, nullptr, false, 0, nullptr, nullptr},
		{"-port abc", false, nullptr, false, nullptr, true, 0, nullptr, nullptr},
		// A quoted path stays one argument with its quotes; blanks inside collapse.
		{"-level \"/home/me/My \t  Levels/x.bcl\" rest", true, "\"/home/me/My Levels/x.bcl\"", false, nullptr,
		 false, 0, "rest", nullptr},
		// A word with two quotes opens no quoted run.
		{"-level \"a\" b", true, "\"a\"", false, nullptr, false, 0, "b", nullptr},
		// A quoted run never closed is kept as it stands.
		{"-level \"open run", true, "\"open run", false, nullptr, false, 0, nullptr, nullptr},
		{"  -lanonly\tplain -unknown  ", false, nullptr, false, nullptr, false, 0, "plain", "-unknown"},
		{"", false, nullptr, false, nullptr, false, 0, nullptr, nullptr},
	};
	for (const Case &c : cases) {
		cmdline_reparse(c.line, false);
		SCOPED_TRACE(c.line);
		EXPECT_EQ(opt_level.found(), c.level);
		EXPECT_EQ(show(opt_level.arg()), show(c.level_arg));
		EXPECT_EQ(opt_dedicated.found(), c.dedicated);
		EXPECT_EQ(show(opt_dedicated.arg()), show(c.dedicated_arg));
		EXPECT_EQ(opt_port.found(), c.port);
		EXPECT_EQ(opt_port.arg_int(), c.port_int);
		EXPECT_EQ(show(cmdline_get_plain_arg(0)), show(c.plain0));
		EXPECT_EQ(show(cmdline_get_plain_arg(1)), show(c.plain1));
		EXPECT_EQ(cmdline_get_plain_arg(2), nullptr);
		EXPECT_FALSE(opt_unnamed.found());
	}
}

TEST_F(CmdlineTest, ProgramNameIsNeverAToken)
{
	const char *lines[] = {"\"/opt/my games/bramblecort\" -level x", "bramblecort -level x",
			       "-level -level x"};
	for (const char *line : lines) {
		cmdline_cleanup();
		cmdline_parse_text(line, true, true);
		EXPECT_EQ(show(opt_level.arg()), "x") << line;
		EXPECT_EQ(cmdline_get_plain_arg(0), nullptr) << line;
	}

	// The argv form: the shell has removed the quotes; argv[0] is the program.
	const char *argv[] = {"-level", "-LEVEL", "My Level", "-port", "", "-dedicated"};
	cmdline_set_process_args(6, (char **)argv);
	cmdline_parse(false);
	EXPECT_EQ(show(opt_level.arg()), "My Level");
	// An empty word is no argument and stays a plain one.
	EXPECT_TRUE(opt_port.found());
	EXPECT_EQ(opt_port.arg(), nullptr);
	EXPECT_STREQ(cmdline_get_plain_arg(0), "");
	EXPECT_TRUE(opt_dedicated.found());

	// Parsing the process line again starts over.
	const char *argv2[] = {"bramblecort"};
	cmdline_set_process_args(1, (char **)argv2);
	cmdline_parse(false);
	EXPECT_FALSE(opt_level.found());
	EXPECT_EQ(opt_level.arg(), nullptr);
}

TEST_F(CmdlineTest, TextParseKeepsEarlierOptionsAndReparseStartsOver)
{
	cmdline_parse_text("-level a", false, false);
	cmdline_parse_text("-port 1", false, false);
	EXPECT_EQ(show(opt_level.arg()), "a");
	EXPECT_EQ(opt_port.arg_int(), 1);
	cmdline_reparse("-port 2", false);
	EXPECT_FALSE(opt_level.found());
	EXPECT_EQ(opt_level.arg(), nullptr);
	EXPECT_EQ(opt_port.arg_int(), 2);
}

TEST_F(CmdlineTest, UnknownOptionCheck)
{
	struct Case {
		const char *line;
		bool fatal;
	};
	const Case cases[] = {
		{"-foo", true},
		{"plain words only", false},
		{"-LANONLY -PORT 5", false},
		// The word after an option that takes an argument is passed over, even
		// when it was not taken as the argument.
		{"-port -foo", false},
		{"-lanonly -foo", true},
		{"-level x -", true},
	};
	for (const Case &c : cases) {
		if (c.fatal) {
			EXPECT_EXIT_CODE(cmdline_reparse(c.line, true), 1);
			EXPECT_NE(std::string(console_last_fatal_text()).find("Unrecognized command line parameter -"),
				  std::string::npos)
				<< c.line;
		} else {
			cmdline_reparse(c.line, true);
		}
	}
	// Without the check the same line is harmless.
	cmdline_reparse("-foo -level x", false);
	EXPECT_EQ(show(opt_level.arg()), "x");
}

TEST_F(CmdlineTest, OptionLeavesTheListWhenDestroyed)
{
	{
		CmdlineOption temporary("-temporary", nullptr, true);
		cmdline_reparse("-temporary v", true);
		EXPECT_EQ(show(temporary.arg()), "v");
	}
	// The destroyed option is no longer known, and walking the list is safe.
	EXPECT_EXIT_CODE(cmdline_reparse("-temporary v", true), 1);
	cmdline_reparse("-level x", true);
	EXPECT_EQ(show(opt_level.arg()), "x");
}

TEST_F(CmdlineTest, TokenTableBounds)
{
	std::string line;
	for (int i = 0; i < CMDLINE_MAX_TOKENS; i++)
		line += " w" + std::to_string(i);
	cmdline_reparse(line.c_str(), false);
	EXPECT_STREQ(cmdline_get_plain_arg(CMDLINE_MAX_TOKENS - 1), "w49");
	EXPECT_EXIT_CODE(cmdline_reparse((line + " -level x").c_str(), false), 1);
	EXPECT_FALSE(opt_level.found());

	// A quoted run of exactly the longest word, then one character more.
	std::string word = "\"" + std::string(CMDLINE_MAX_TOKEN_LEN - 6, 'a') + " bcd\"";
	ASSERT_EQ((int)word.size(), CMDLINE_MAX_TOKEN_LEN);
	cmdline_reparse(("-level " + word).c_str(), false);
	EXPECT_EQ(show(opt_level.arg()), word);
	EXPECT_EXIT_CODE(cmdline_reparse(("-level " + word + "x").c_str(), false), 1);

	// The same bounds hold for the process arguments.
	std::vector<std::string> words(CMDLINE_MAX_TOKENS + 2, "w");
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	cmdline_set_process_args((int)argv.size() - 1, argv.data());
	cmdline_parse(false);
	cmdline_set_process_args((int)argv.size(), argv.data());
	EXPECT_EXIT_CODE(cmdline_parse(false), 1);
	std::string long_word(CMDLINE_MAX_TOKEN_LEN + 1, 'x');
	char *argv_long[] = {words[0].data(), long_word.data()};
	cmdline_set_process_args(2, argv_long);
	EXPECT_EXIT_CODE(cmdline_parse(false), 1);
}

} // namespace
