/*
 * Runs console lines through console_execute and checks how they are cut into tokens, matched to a
 * command and reported. SetUp registers probe, a handler that copies the console's global mode
 * flags and argument variables into seen, where the test reads them after the call. probe_accept
 * and probe_keep_case are passed on to console_get_arg, so they have to be set before the line is
 * executed. Messages are checked as the last lines of the console's ring, and the base fixture
 * supplies a command table that starts out empty.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ksdk/os/console.h"
#include "tests/os/console_fixture.h"

namespace {

// What the probe handler saw of its one argument.
struct Seen {
	int kind = 0;
	int value = 0;
	float fvalue = 0;
	std::string text, typed;
	bool after_arg = false; // the handler went on after its argument
	bool run = false, status = false, help = false;
	int calls = 0;
};
Seen seen;
int probe_accept = CONARG_ANY;
bool probe_keep_case = false;

void probe()
{
	seen.calls++;
	seen.run = console_mode_run;
	seen.status = console_mode_status;
	seen.help = console_mode_help;
	// console_execute also calls the handler for ? and help lines. It returns before reading an
	// argument then, so kind, value and text keep what they had.
	if (!console_mode_run)
		return;
	// Control does not come back from this call when the argument is missing or of a kind not
	// accepted, so after_arg stays false.
	console_get_arg(probe_accept, probe_keep_case);
	seen.kind = console_arg_kind;
	seen.value = console_arg_int;
	seen.fvalue = console_arg_float;
	seen.text = console_arg_text;
	seen.typed = console_arg_typed;
	seen.after_arg = true;
}

void nothing() {}

class ConsoleCommandTest : public ConsoleTest {
protected:
	void SetUp() override
	{
		ConsoleTest::SetUp();
		// These variables outlive a test, so what an earlier one left has to go first.
		seen = Seen{};
		probe_accept = CONARG_ANY;
		probe_keep_case = false;
		add_command("probe", "Reads one argument", probe);
	}
};

// One argument and what probe should see of it; value and fvalue are compared only when kind has
// the matching CONARG_INT or CONARG_FLOAT bit.
struct ArgCase {
	const char *typed_line; // after "probe "
	int kind;
	int value;
	float fvalue;
	const char *text;
};

TEST_F(ConsoleCommandTest, ArgumentKindsAndValues)
{
	// The kinds are compared as a whole, so a missing bit counts as much as an extra one. Hex
	// digits may fill all 32 bits, which makes 0xFFFFFFFF -1, and hex has no float form. Text
	// comes back in lower case because probe_keep_case is off.
	const ArgCase cases[] = {
		{"0x1F", CONARG_WORD | CONARG_INT | CONARG_HEX | CONARG_TRUE, 31, 0, "0x1f"},
		{"0xFFFFFFFF", CONARG_WORD | CONARG_INT | CONARG_HEX | CONARG_TRUE, -1, 0, "0xffffffff"},
		{"0x", CONARG_WORD, 0, 0, "0x"},
		{"0x1g", CONARG_WORD, 0, 0, "0x1g"},
		{"-", CONARG_WORD | CONARG_MINUS | CONARG_FLOAT | CONARG_INT | CONARG_FALSE, 0, 0, "-"},
		{"+", CONARG_WORD | CONARG_PLUS | CONARG_FLOAT | CONARG_INT | CONARG_FALSE, 0, 0, "+"},
		{",", CONARG_WORD | CONARG_COMMA, 0, 0, ","},
		{"1.5", CONARG_WORD | CONARG_FLOAT, 0, 1.5f, "1.5"},
		{"1.2.3", CONARG_WORD | CONARG_FLOAT, 0, 1.2f, "1.2.3"},
		{"-42", CONARG_WORD | CONARG_FLOAT | CONARG_INT | CONARG_TRUE, -42, -42.0f, "-42"},
		{"0", CONARG_WORD | CONARG_FLOAT | CONARG_INT | CONARG_FALSE, 0, 0, "0"},
		// Too large for an int: saturates instead of wrapping.
		{"99999999999", CONARG_WORD | CONARG_FLOAT | CONARG_INT | CONARG_TRUE, INT_MAX, 99999999999.0f, "99999999999"},
		{"\"12\"", CONARG_WORD | CONARG_FLOAT | CONARG_INT | CONARG_TRUE, 12, 12.0f, "12"},
		{"\"My Name\"", CONARG_WORD, 0, 0, "my name"},
		{"\"unclosed", CONARG_WORD, 0, 0, "unclosed"},
		{"On", CONARG_WORD | CONARG_TRUE, 0, 0, "on"},
		{"TRUE", CONARG_WORD | CONARG_TRUE, 0, 0, "true"},
		{"off", CONARG_WORD | CONARG_FALSE, 0, 0, "off"},
		{"False", CONARG_WORD | CONARG_FALSE, 0, 0, "false"},
		{"Door_2:a\\b", CONARG_WORD, 0, 0, "door_2:a\\b"},
		{"100%", CONARG_WORD, 0, 0, "100_"}, // '%' reads as '_'
		{"", CONARG_END, 0, 0, ""},
	};
	for (const ArgCase &c : cases) {
		SCOPED_TRACE(c.typed_line);
		seen = Seen{};
		std::string line = std::string("probe ") + c.typed_line;
		EXPECT_EQ(console_execute(line.c_str()), 0);
		EXPECT_EQ(seen.kind, c.kind);
		EXPECT_EQ(seen.text, c.text);
		if (c.kind & CONARG_INT) {
			EXPECT_EQ(seen.value, c.value);
		}
		if (c.kind & CONARG_FLOAT) {
			EXPECT_FLOAT_EQ(seen.fvalue, c.fvalue);
		}
	}
}

TEST_F(ConsoleCommandTest, TokensSplitAtSingleCharactersAndStopAt198)
{
	EXPECT_EQ(console_execute("probe (x"), 0);
	EXPECT_EQ(seen.text, "(");
	EXPECT_EQ(last_line(), "Ignoring the unused command line tail 'x '");

	// A token ends after 198 characters and the rest stays on the line: 230 - 198 = 32 are left
	// for the tail message.
	std::string long_word(230, 'a');
	EXPECT_EQ(console_execute(("probe " + long_word).c_str()), 0);
	EXPECT_EQ(seen.text, std::string(198, 'a'));
	EXPECT_EQ(last_line(), "Ignoring the unused command line tail '" + std::string(32, 'a') + " '");

	std::string long_quote = "\"" + std::string(230, 'q') + "\"";
	EXPECT_EQ(console_execute(("probe " + long_quote).c_str()), 0);
	EXPECT_EQ(seen.text, std::string(198, 'q'));
}

TEST_F(ConsoleCommandTest, KeepCaseAndTypedForm)
{
	probe_keep_case = true;
	EXPECT_EQ(console_execute("PROBE \"Mixed Case\""), 0);
	EXPECT_EQ(seen.text, "Mixed Case");
	EXPECT_EQ(seen.typed, "\"Mixed Case\"");
}

TEST_F(ConsoleCommandTest, WrongArgumentAbandonsTheLine)
{
	// The two failing lines come before the good one: seen is not reset in between, and after a
	// success after_arg would stay true.
	probe_accept = CONARG_INT;
	EXPECT_EQ(console_execute("probe abc"), -1);
	EXPECT_FALSE(seen.after_arg);
	EXPECT_EQ(last_line(), "Error: 'abc' is an invalid parameter");

	EXPECT_EQ(console_execute("probe"), -1);
	EXPECT_FALSE(seen.after_arg);
	EXPECT_EQ(last_line(), "Error: Not enough parameters.");

	// The next line runs normally.
	EXPECT_EQ(console_execute("probe 7"), 0);
	EXPECT_TRUE(seen.after_arg);
	EXPECT_EQ(seen.value, 7);
}

TEST_F(ConsoleCommandTest, LinesThatAreNotCommands)
{
	EXPECT_EQ(console_execute(""), -1);
	EXPECT_EQ(console_current_line(), 0) << "an empty line prints nothing";
	// Blanks get past the check for an empty line and yield an empty keyword, which is reported.
	EXPECT_EQ(console_execute("   "), -1);
	EXPECT_EQ(last_line(), "Invalid keyword ''");
	EXPECT_EQ(console_execute("Nosuch 1"), -1);
	EXPECT_EQ(last_line(), "Unknown command 'nosuch'");
	EXPECT_EQ(seen.calls, 0);
}

TEST_F(ConsoleCommandTest, LineLengthLimit)
{
	// The command name and its blank are 6 characters, and 6 + 248 = 254. The x's are more than
	// one token holds; 50 are left over as an unused tail, and the line still returns 0.
	std::string ok = "probe " + std::string(248, 'x'); // 254 characters
	ASSERT_EQ(ok.size(), 254u);
	EXPECT_EQ(console_execute(ok.c_str()), 0);
	std::string too_long = ok + "x";
	EXPECT_EQ(console_execute(too_long.c_str()), -1);
	EXPECT_EQ(seen.calls, 1);
}

TEST_F(ConsoleCommandTest, ModesAndListing)
{
	// An empty help text is what hides a command from the listing.
	add_command("camera1", "", nothing);
	add_command("alpha", "First", nothing);

	EXPECT_EQ(console_execute("? probe"), 0);
	EXPECT_TRUE(!seen.run && seen.status && !seen.help);
	EXPECT_EQ(console_execute("help PROBE"), 0);
	EXPECT_TRUE(!seen.run && !seen.status && seen.help);
	EXPECT_EQ(console_execute("man probe"), 0);
	EXPECT_TRUE(seen.help);
	EXPECT_EQ(console_execute("? help probe"), 0);
	EXPECT_TRUE(seen.help);
	EXPECT_EQ(console_execute("probe 1"), 0);
	EXPECT_TRUE(seen.run && seen.status && !seen.help);
	EXPECT_EQ(seen.calls, 5);

	const std::vector<std::string> listing = {"Available functions:", " alpha - First",
						  " probe - Reads one argument"};
	for (const char *line : {"?", "help", "? help"}) {
		SCOPED_TRACE(line);
		// Lines printed by the calls above stay in the ring, so only those from this index on
		// belong to the listing.
		int start = console_current_line();
		EXPECT_EQ(console_execute(line), 0);
		std::vector<std::string> all = lines();
		std::vector<std::string> printed(all.begin() + start, all.end());
		EXPECT_EQ(printed, listing) << "hidden commands are not listed";
	}
	// Hidden commands still run.
	EXPECT_EQ(console_execute("camera1"), 0);
}

TEST_F(ConsoleCommandTest, UnusedTailIsReported)
{
	EXPECT_EQ(console_execute("probe a b   c"), 0);
	EXPECT_EQ(seen.text, "a");
	EXPECT_EQ(last_line(), "Ignoring the unused command line tail 'b c'");
}

TEST_F(ConsoleCommandTest, RegistrationKeepsOrderFirstNameAndLimit)
{
	// Names are compared without case, so PROBE clashes with probe. The object is still created,
	// but the table keeps the first one.
	ConsoleCommand &dup = add_command("PROBE", "Second", nothing);
	EXPECT_EQ(dup.name, nullptr) << "a duplicate stays unfilled";
	EXPECT_EQ(console_find_command("probe")->handler, probe);

	for (const char *name : {"zeta", "Beta", "alpha"})
		add_command(name, "x", nothing);
	// A reference, so count follows the registrations made further down.
	const ConsoleCommandTable &t = console_command_table();
	std::vector<std::string> order;
	for (int i = 0; i < t.count; i++)
		order.push_back(t.commands[i]->name);
	EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Beta", "probe", "zeta"}));

	// Four commands are registered by now and names has 40 rows, so MAX_CONSOLE_COMMANDS may be 44
	// at most.
	static char names[40][16];
	int registered = t.count;
	for (int i = 0; registered < MAX_CONSOLE_COMMANDS; i++, registered++) {
		snprintf(names[i], sizeof names[i], "c%02d", i);
		add_command(names[i], "", nothing);
	}
	EXPECT_EQ(t.count, MAX_CONSOLE_COMMANDS);
	ConsoleCommand &extra = add_command("extra", "", nothing);
	EXPECT_EQ(extra.name, nullptr);
	EXPECT_EQ(t.count, MAX_CONSOLE_COMMANDS);
	EXPECT_EQ(console_execute("extra"), -1);
}

// A handler that executes a line of its own gets its own arguments back.
void nested()
{
	console_get_arg(CONARG_WORD);
	// A copy, since the inner line puts its own argument into console_arg_text.
	std::string first = console_arg_text;
	console_execute("probe 5");
	console_get_arg(CONARG_WORD);
	seen.text = first + "+" + console_arg_text;
}

TEST_F(ConsoleCommandTest, NestedExecutionKeepsTheOuterLine)
{
	add_command("outer", "", nested);
	EXPECT_EQ(console_execute("outer a b"), 0);
	EXPECT_EQ(seen.value, 5);
	EXPECT_EQ(seen.text, "a+b");
}

// Found by fuzzing: a line executed while the tokenizer stood in a text of
// the caller's put the cursor back as an offset into the work line, a pointer
// outside any array (undefined behaviour, reported by the sanitizers).
TEST_F(ConsoleCommandTest, ExecutionGivesBackACursorInTheCallersText)
{
	char typed[CONSOLE_MAX_LINE + 1], text[CONSOLE_MAX_LINE + 1];
	console_lexer_start("first second");
	console_read_token(typed, text);
	EXPECT_EQ(console_execute("probe 5"), 0);
	EXPECT_EQ(seen.value, 5);
	console_read_token(typed, text);
	EXPECT_STREQ(text, "second");
}

TEST_F(ConsoleCommandTest, LocalisedTextsNeedTheSameConversions)
{
	// A replacement text counts only if its conversions match the built-in one: a single %s is
	// taken, but two where one is expected are not, and the English text is printed. TearDown of
	// the base fixture removes this source.
	console_set_text_source([](int id) -> const char * {
		if (id == CONSOLE_TEXT_UNKNOWN_COMMAND)
			return "Unbekannter Befehl '%s'\n";
		if (id == CONSOLE_TEXT_INVALID_KEYWORD)
			return "Broken %s %s\n"; // would read a missing argument
		return "";
	});
	console_execute("nosuch");
	EXPECT_EQ(last_line(), "Unbekannter Befehl 'nosuch'");
	console_execute(" ");
	EXPECT_EQ(last_line(), "Invalid keyword ''");
	EXPECT_STREQ(console_text(CONSOLE_TEXT_AVAILABLE_FUNCTIONS), "Available functions:\n");
}

} // namespace
