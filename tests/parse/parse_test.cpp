/*
 * Feeds short texts to the table parser and checks the values read, where the cursor stops, the
 * line count and the wording of errors. A read moves the cursor and line held in the TableParser,
 * so the calls in a test must follow the order of the text unless it rewinds or searches. A parse
 * error ends the program; under test that arrives as a TestExit exception, and the message is then
 * fetched from the console. The tests for the writers and for opening tables also set up the real
 * file system in a temporary directory and run the exit handlers when done.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

// Runs fn, which must end the program; returns the fatal text.
std::string fatal_text(const std::function<void()> &fn)
{
	try {
		fn();
	} catch (const TestExit &e) {
		// The exit code is checked here, so callers need to look only at the text.
		EXPECT_EQ(e.code, 1);
		return console_last_fatal_text();
	}
	// ADD_FAILURE does not leave the function; the empty text returned next makes the caller's own
	// search fail as well.
	ADD_FAILURE() << "expected the program to end";
	return "";
}

// The part of a parse error between "Expected " and " but found".
std::string expected_of(const std::string &fatal)
{
	size_t a = fatal.find("Expected ");
	size_t b = fatal.find(" but found this text:");
	// Without both markers the whole message comes back in angle brackets, so the failed
	// comparison shows what was really said.
	if (a == std::string::npos || b == std::string::npos)
		return "<" + fatal + ">";
	// 9 is the length of "Expected ". For "Expected a uint but found this text:" a is 0 and b is
	// 15, which leaves the 6 characters "a uint".
	return fatal.substr(a + 9, b - a - 9);
}

// The position in this array is the result: the index for a type, the bit number for a flag.
const char *const flag_names[] = {"a", "b", "Gamma"};

// Looks up quoted names inside an integer list. Returning false makes the list reader stop with an
// error.
bool name_to_int(const char *name, int *value)
{
	if (strcmp(name, "ten") == 0) {
		*value = 10;
		return true;
	}
	return false;
}

TEST(Parser, NumbersAndBooleans)
{
	struct Case {
		const char *text;
		char kind; // i int, u uint, f float, b bool
		// A double holds every int and 32-bit unsigned value exactly, so one column serves all
		// four kinds.
		double value;
		// A value ends at the first character that cannot belong to it, and blanks after it stay
		// unread. "0X1fZ" gives 31 and leaves "Z"; "1e3" gives 1 and leaves "e3", since exponents
		// are not read.
		const char *rest;
	} cases[] = {
		{"42 x", 'i', 42, " x"},
		{"-0x10", 'i', -16, ""},
		{"0X1fZ", 'i', 31, "Z"},
		{"  0xFF", 'i', 255, ""}, // a hexadecimal number ending the text
		{"-2147483648", 'i', INT_MIN, ""},
		{"4294967297", 'i', 1, ""}, // wraps
		{"12.5", 'i', 12, ".5"},
		{"0xFFFFFFFF", 'u', 4294967295.0, ""},
		{"17,", 'u', 17, ","},
		{"1.25", 'f', 1.25, ""},
		{".5", 'f', 0.5, ""},
		{"-.5", 'f', -0.5, ""},
		{"-0.75", 'f', -0.75, ""},
		{"3.", 'f', 3.0, ""},
		{"1e3", 'f', 1.0, "e3"},
		{"-12", 'f', -12.0, ""},
		{"0.1", 'f', 0.1f, ""},
		{"yes", 'b', 1, ""},
		{"TRUE,", 'b', 1, ","},
		{"No", 'b', 0, ""},
		{"falsely x", 'b', 0, " x"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		TableParser tp;
		parse_open_text(tp, c.text);
		switch (c.kind) {
		case 'i':
			EXPECT_EQ(parse_read_int(tp), (int)c.value);
			break;
		case 'u':
			// Converted to unsigned and not to int, because 4294967295 does not fit an int.
			EXPECT_EQ(parse_read_uint(tp), (uint32_t)c.value);
			break;
		case 'f':
			// Narrowing the expected value to float allows an exact comparison even for 0.1.
			EXPECT_EQ(parse_read_float(tp), (float)c.value);
			break;
		case 'b':
			// The word counts as a whole: "falsely" reads as false and is consumed to its last
			// letter.
			EXPECT_EQ(parse_read_bool(tp), c.value != 0);
			break;
		}
		EXPECT_STREQ(tp.cursor, c.rest);
	}
}

TEST(Parser, ComposedValues)
{
	TableParser tp;
	// One text for the reads that follow, each starting where the one before stopped.
	parse_open_text(tp, "< 1 2 3 > <1,-2.5,3> XSTR(12, \"Hi there\") \"\" 'q'");
	Vector3 a = parse_read_vector(tp);
	// Commas between the parts of a vector are optional; the first vector had none.
	Vector3 b = parse_read_vector(tp);
	EXPECT_EQ(a.x, 1.0f);
	EXPECT_EQ(a.y, 2.0f);
	EXPECT_EQ(a.z, 3.0f);
	EXPECT_EQ(b.y, -2.5f);
	char text[16];
	// The number comes back as the result and the quoted part goes into the buffer.
	EXPECT_EQ(parse_read_xstr(tp, text, sizeof text, '"', '"'), 12);
	EXPECT_STREQ(text, "Hi there");
	// An empty string is valid and has length 0.
	EXPECT_EQ(parse_read_delimited_string(tp, text, sizeof text, '"', '"'), 0);
	// Two bytes are just enough for one character and its terminator.
	EXPECT_EQ(parse_read_delimited_string(tp, text, 2, '\'', '\''), 1);
	EXPECT_STREQ(text, "q");
	EXPECT_TRUE(parse_at_end(tp));

	parse_open_text(tp, "(1 0x2 \"ten\" -3) ( 1.5 .25 ) (\"A\" \"gamma\") () \"B\"");
	int ints[4];
	// The result is the number of entries read; the quoted "ten" becomes 10 through name_to_int.
	EXPECT_EQ(parse_read_int_list(tp, ints, 4, name_to_int), 4);
	EXPECT_EQ(ints[1], 2);
	EXPECT_EQ(ints[2], 10);
	EXPECT_EQ(ints[3], -3);
	float floats[2];
	EXPECT_EQ(parse_read_float_list(tp, floats, 2), 2);
	EXPECT_EQ(floats[1], 0.25f);
	// "A" is entry 0 and "gamma" entry 2, matched without regard to case: 1 + 4 = 5.
	EXPECT_EQ(parse_read_flags(tp, flag_names, 3), 5u);
	// An empty list is valid and sets no flag.
	EXPECT_EQ(parse_read_flags(tp, flag_names, 3), 0u);
	EXPECT_EQ(parse_read_type(tp, flag_names, 3), 1);
}

// Each row gives a reader a text it must refuse, and pins both what it asked for and where its
// cursor stood.
TEST(Parser, ErrorsNameWhatWasExpected)
{
	struct Case {
		const char *text;
		std::function<void(TableParser &)> read;
		const char *expected;
		// Shows how far the reader got. A vector with a fourth number stops before "4>", where the
		// closing bracket was due, while an unterminated string is shown from its opening quote.
		const char *found; // start of the text shown after the cursor
	} cases[] = {
		{"0x 5", [](TableParser &t) { parse_read_int(t); }, "an integer", "0x 5"},
		{" - 5", [](TableParser &t) { parse_read_int(t); }, "an integer", "- 5"},
		{"-", [](TableParser &t) { parse_read_float(t); }, "an integer", "-"},
		{"x", [](TableParser &t) { parse_read_float(t); }, "an integer", "x"},
		{"-5", [](TableParser &t) { parse_read_uint(t); }, "a uint", "-5"},
		{"0xg", [](TableParser &t) { parse_read_uint(t); }, "a uint", "0xg"},
		{"maybe", [](TableParser &t) { parse_read_bool(t); }, "a boolean value", "maybe"},
		{"1 2 3", [](TableParser &t) { parse_read_vector(t); }, "a vector", "1 2 3"},
		{"<1 2 3 4>", [](TableParser &t) { parse_read_vector(t); }, "a vector terminator", "4>"},
		{"abc", [](TableParser &t) { char b[8]; parse_read_delimited_string(t, b, 8, '"', '"'); }, "a string", "abc"},
		{"\"ab\r\nc\"", [](TableParser &t) { char b[8]; parse_read_delimited_string(t, b, 8, '"', '"'); },
		 "a string terminator", "\"ab"},
		{"\"ab\nc\"", [](TableParser &t) { char b[8]; parse_read_delimited_string(t, b, 8, '"', '"'); },
		 "a string terminator", "\"ab"},
		{"\"abc", [](TableParser &t) { char b[8]; parse_read_delimited_string(t, b, 8, '"', '"'); },
		 "a string terminator", "\"abc"},
		{"$Bar: 1", [](TableParser &t) { parse_required_string(t, "$Foo:"); }, "\"$Foo:\"", "$Bar: 1"},
		{"XSTR(1 \"a\")", [](TableParser &t) { char b[8]; parse_read_xstr(t, b, 8, '"', '"'); }, "\",\"",
		 "\"a\")"},
		{"1 2", [](TableParser &t) { int v[2]; parse_read_int_list(t, v, 2, nullptr); }, "an integer list", "1 2"},
		{"(1 2", [](TableParser &t) { int v[4]; parse_read_int_list(t, v, 4, nullptr); },
		 "an integer list terminator", ""},
		{"(1 2 3)", [](TableParser &t) { int v[2]; parse_read_int_list(t, v, 2, nullptr); },
		 "an integer list terminator", "3)"},
		{"(1 \"six\")", [](TableParser &t) { int v[2]; parse_read_int_list(t, v, 2, name_to_int); },
		 "an integer list element", "\"six\")"},
		{"1.0", [](TableParser &t) { float v[2]; parse_read_float_list(t, v, 2); }, "a float list", "1.0"},
		{"(1 2 3)", [](TableParser &t) { float v[2]; parse_read_float_list(t, v, 2); }, "a float list terminator",
		 "3)"},
		{"\"a\"", [](TableParser &t) { parse_read_flags(t, flag_names, 3); }, "a flags list", "\"a\""},
		{"(\"a\" \"c\" \"b\")", [](TableParser &t) { parse_read_flags(t, flag_names, 3); }, "a valid flag name",
		 "\"c\" \"b\")"},
		{"(\"a\"", [](TableParser &t) { parse_read_flags(t, flag_names, 3); }, "a flags list terminator", ""},
		{"\"delta\"", [](TableParser &t) { parse_read_type(t, flag_names, 3); }, "a valid type string",
		 "\"delta\""},
		{"x", [](TableParser &t) { parse_required_after_search(t, "#End"); }, "\"#End\"", "x"},
		{"(255, 0, 0)", [](TableParser &t) { parse_read_color(t); }, "a color", "(255"},
		{"{255 0 0}", [](TableParser &t) { parse_read_color(t); }, "\",\"", "0 0}"},
		{"{255, 0, 0, 1, 2}", [](TableParser &t) { parse_read_color(t); }, "a color terminator", ", 2}"},
		{"<1 2 3>", [](TableParser &t) { parse_read_matrix(t); }, "a matrix", "<1 2 3>"},
		{"[<1 0 0> <0 1 0> <0 0 1>", [](TableParser &t) { parse_read_matrix(t); }, "a matrix terminator", ""},
		{"\"a\"", [](TableParser &t) { String v[2]; parse_read_string_list(t, v, 2); }, "a string list", "\"a\""},
		{"(\"a\" \"b\" \"c\")", [](TableParser &t) { String v[2]; parse_read_string_list(t, v, 2); },
		 "a string list terminator", "\"c\")"},
		{" text\r\nmore", [](TableParser &t) { String v; parse_read_multiline(t, &v, "$end"); },
		 "multiline terminator \"$end\"", "text"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		TableParser tp;
		parse_open_text(tp, c.text);
		// The lambda runs the row's reader on a parser that outlives the exception.
		std::string fatal = fatal_text([&] { c.read(tp); });
		EXPECT_EQ(expected_of(fatal), c.expected);
		// Only the start is compared, so a row with an empty found accepts anything after the
		// bracket; those rows rest on the expected part.
		EXPECT_NE(fatal.find(std::string("found this text:\n\n[") + c.found), std::string::npos) << fatal;
	}
}

TEST(Parser, MatricesColoursAndStrings)
{
	TableParser tp;
	// Rows and numbers of the matrix are separated with and without commas on purpose.
	parse_open_text(tp, "[ <1, 0, 0>, <0 1 0> <0,0,1> ] {255,0,0} {1, 2, 3, 4} \"a string\" "
			    "(\"one\" \"two\") ()");
	// The three rows become rvec, uvec and fvec in that order.
	Matrix3 m = parse_read_matrix(tp);
	EXPECT_EQ(m.rvec.x, 1.0f);
	EXPECT_EQ(m.uvec.y, 1.0f);
	EXPECT_EQ(m.fvec.z, 1.0f);
	EXPECT_EQ(m.fvec.x, 0.0f);
	// With three parts given, the fourth is 0.
	EXPECT_EQ(parse_read_color(tp), Color(255, 0, 0, 0));
	EXPECT_EQ(parse_read_color(tp), Color(1, 2, 3, 4));
	String text;
	parse_read_string(tp, &text, '"', '"');
	EXPECT_STREQ(text.c_str(), "a string");
	String list[3];
	// The result is the number of strings found, which may be less than the room in the array.
	EXPECT_EQ(parse_read_string_list(tp, list, 3), 2);
	EXPECT_STREQ(list[1].c_str(), "two");
	EXPECT_EQ(parse_read_string_list(tp, list, 3), 0);

	// At most 254 characters fit a String.
	std::string quoted = "\"" + std::string(254, 's') + "\"";
	// The second string is built from the first: its opening quote, one more s, then the remaining
	// 254 and the closing quote, which makes 255.
	parse_open_text(tp, (quoted + " x" + quoted.substr(0, 1) + "s" + quoted.substr(1)).c_str());
	parse_read_string(tp, &text, '"', '"');
	EXPECT_EQ(text.length(), 254);
	// Passes the x between the strings, and shows that the first read went past its closing quote.
	parse_required_string(tp, "x");
	// 255 characters plus the terminator need one place more than the 255 available.
	EXPECT_EXIT_CODE(parse_read_string(tp, &text, '"', '"'), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("(255) for parsed C string (len=255)"), std::string::npos);
}

TEST(Parser, LinesAndMultilineTexts)
{
	const char *styles[] = {"\r\n", "\r", "\n"};
	for (const char *eol : styles) {
		// PrintToString shows the line end as an escape, so a failing round can be told from the
		// others.
		SCOPED_TRACE(testing::PrintToString(eol));
		std::string text = std::string("$Text: first line") + eol + "second  line " + eol + eol + "$end text" + eol +
				   "last" + eol;
		TableParser tp;
		parse_open_text(tp, text.c_str());
		parse_required_string(tp, "$Text:");
		String s;
		parse_read_multiline(tp, &s, "$end text");
		// The inner line end stays in the style of the source; the blank and the empty line before
		// the marker are trimmed.
		EXPECT_EQ(std::string(s.c_str()), std::string("first line") + eol + "second  line");
		// The two text lines are 1 and 2, the empty line is 3 and the marker stands on 4.
		EXPECT_EQ(tp.line, 4);
		// Back to the start, so the flat reader works on the same text.
		parse_rewind(tp);
		parse_required_string(tp, "$Text:");
		parse_read_multiline_flat(tp, &s, "$end text");
		// The line end becomes one space, but the two spaces inside the second line are kept.
		EXPECT_STREQ(s.c_str(), "first line second  line");
		// The cursor stands right after the marker, so the rest of that line is passed over before
		// "last" is read.
		EXPECT_TRUE(parse_read_line_string_skip(tp, &s));
		EXPECT_STREQ(s.c_str(), "last");
		EXPECT_FALSE(parse_read_line_string_skip(tp, &s));
		// At the end of the text the string is emptied and does not keep "last".
		EXPECT_STREQ(s.c_str(), "");
	}
}

TEST(Parser, Writers)
{
	String s;
	parse_format_bool(&s, true);
	EXPECT_STREQ(s.c_str(), "true");
	parse_format_bool(&s, false);
	EXPECT_STREQ(s.c_str(), "false");
	parse_format_vector(&s, {1, -2.5f, 0.126f}, 2);
	// 0.126 is rounded to two places, not cut.
	EXPECT_STREQ(s.c_str(), "< 1.00, -2.50, 0.13 >");
	parse_format_matrix(&s, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1);
	EXPECT_STREQ(s.c_str(), "\n\t[ < 1.0, 0.0, 0.0 >\n\t  < 0.0, 1.0, 0.0 >\n\t  < 0.0, 0.0, 1.0 > ]");
	char small[8];
	parse_format_vector(small, sizeof small, {1, 2, 3}, 3);
	// Seven characters and the terminator fill the eight bytes.
	EXPECT_STREQ(small, "< 1.000") << "cut to the buffer";

	// What the writers produce reads back.
	TableParser tp;
	// These values are exact in binary and need at most three decimals, so the round trip can be
	// compared exactly.
	parse_format_matrix(&s, Matrix3({0.5f, 0, 0}, {0, 2, 0}, {0, 0, -1}), 3);
	parse_open_text(tp, s.c_str());
	Matrix3 m = parse_read_matrix(tp);
	EXPECT_EQ(m.rvec.x, 0.5f);
	EXPECT_EQ(m.fvec.z, -1.0f);

	TempDir dir;
	file_system_init(dir.path().c_str(), false);
	FileHandle h;
	ASSERT_EQ(file_open(&h, dir.file("long.txt").c_str(), FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME), 0);
	std::string words;
	// Ten words of six characters and "word10 " with seven make 67; "word11 " would bring the line
	// to 74, past the 70 columns, so the first break falls at 67.
	for (int i = 0; i < 12; i++)
		words += "word" + std::to_string(i) + " ";
	// The run of 80 x has no blank to break at, so it stays whole on a line of its own, after
	// "word11 ". The closing "$end text" line is added by the writer.
	parse_write_long_text(&h, (words + std::string(80, 'x') + " tail").c_str());
	// Closed before the file is read back, so that the whole text is there.
	file_close(&h);
	std::string out = dir.read("long.txt");
	// Broken after the last blank within 70 columns, else after the first one past them.
	EXPECT_EQ(out, words.substr(0, 67) + "\nword11 \n" + std::string(80, 'x') + " \ntail\n$end text\n");
	// Run while dir still exists, since the file system was set up on that directory.
	plat_run_exit_handlers();
}

TEST(Parser, TooLongAStringStopsWithTheStorageError)
{
	TableParser tp;
	parse_open_text(tp, "\"abcdef\"");
	// Six characters need seven bytes with the terminator, so this is one short and fits below is
	// exact.
	char buffer[6];
	std::string fatal = fatal_text([&] { parse_read_delimited_string(tp, buffer, 6, '"', '"'); });
	EXPECT_NE(fatal.find("Error: Not enough storage provided (6) for parsed C string (len=6)\n"), std::string::npos)
		<< fatal;
	// The same text is read again from the start after the failed attempt.
	parse_rewind(tp);
	char fits[7];
	EXPECT_EQ(parse_read_delimited_string(tp, fits, 7, '"', '"'), 6);
}

// Pins the whole report: file, line, up to 40 characters from the cursor and the text before it.
TEST(Parser, ErrorReportShowsFileLineAndSurroundingText)
{
	TableParser tp;
	// The report shows the bytes 0x01 and 0xe9, and the \r and \n of the prior text, as 0x16, one
	// for one. The comment line has to be skipped by the parser but still appears in the prior
	// text.
	parse_open_text(tp, "$Alpha: 1\r\n// the beta value\r\n$Beta: \x01x\xe9 and then some more text that runs past forty characters");
	// A text opened from memory brings no file name, so one is set by hand for the report.
	strcpy(tp.file_name, "game.tbl");
	parse_required_string(tp, "$Alpha:");
	EXPECT_EQ(parse_read_int(tp), 1);
	parse_required_string(tp, "$Beta:");
	std::string fatal = fatal_text([&] { parse_read_float(tp); });
	EXPECT_NE(fatal.find("Error: Parsing file \"game.tbl\", at line #3\nExpected an integer but found this text:\n\n"
			     "[\x16x\x16 and then some more text that runs pa]\n\n"
			     "Prior text was this:\n\n[$Alpha: 1\x16\x16// the beta value\x16\x16$Beta: ]\n\nFile: parse - Line: "),
		  std::string::npos)
		<< fatal;

	// At the first character the prior text is empty; near the end only what is left shows.
	parse_open_text(tp, "x");
	fatal = fatal_text([&] { parse_read_int(tp); });
	EXPECT_NE(fatal.find("[x]\n\nPrior text was this:\n\n[]\n"), std::string::npos) << fatal;
	parse_open_text(tp, "1 2 3 4 5 6 0123456789");
	// Six reads put the cursor behind the 6, near enough to the end that fewer than 40 characters
	// are left to show.
	for (int i = 0; i < 6; i++)
		parse_read_int(tp);
	// Moves past the blank after the 6, so that it belongs to the prior text.
	parse_skip_space(tp);
	fatal = fatal_text([&] { parse_required_string(tp, "$"); });
	EXPECT_NE(fatal.find("[0123456789]\n\nPrior text was this:\n\n[1 2 3 4 5 6 ]\n"), std::string::npos) << fatal;
}

TEST(Parser, LineNumbersForEveryLineEndStyle)
{
	const char *styles[] = {"\r\n", "\r", "\n"};
	for (const char *eol : styles) {
		SCOPED_TRACE(testing::PrintToString(eol));
		std::string text = std::string("$A: // note") + eol + "/* one" + eol + "two */ 5" + eol + "$B:" + eol +
				   eol + "  \"text\"" + eol + "$C: x";
		TableParser tp;
		parse_open_text(tp, text.c_str());
		parse_required_string(tp, "$A:");
		// Both kinds of comment count as space, so the number is found two lines below its
		// keyword.
		EXPECT_EQ(parse_read_int(tp), 5);
		EXPECT_EQ(tp.line, 3);
		parse_required_string(tp, "$B:");
		char buffer[16];
		parse_read_delimited_string(tp, buffer, sizeof buffer, '"', '"');
		parse_required_string(tp, "$C:");
		std::string fatal = fatal_text([&] { parse_read_int(tp); });
		EXPECT_NE(fatal.find("at line #7\n"), std::string::npos) << fatal;

		// Finding and reading lines count the same way.
		parse_rewind(tp);
		// A search jumps over comments and values, yet must count the line ends it passes.
		EXPECT_TRUE(parse_find_string(tp, "$C:", nullptr));
		EXPECT_EQ(tp.line, 7);
		parse_rewind(tp);
		// The first line has 11 characters and needs 12 bytes. After the refusal the next call
		// must still find the same line.
		EXPECT_FALSE(parse_read_line(tp, buffer, 11)) << "too long: nothing consumed";
		EXPECT_TRUE(parse_read_line(tp, buffer, 12));
		// A plain line read returns the line as written, with the comment in it.
		EXPECT_STREQ(buffer, "$A: // note");
		EXPECT_TRUE(parse_read_line_skip(tp, buffer, sizeof buffer));
		EXPECT_STREQ(buffer, "5");
		EXPECT_EQ(tp.line, 3);
	}
}

TEST(Parser, KeywordsMatchIgnoringCase)
{
	TableParser tp;
	parse_open_text(tp, "$name: $Name: \"QUOTED\" end");
	// Peeking does not move the cursor, so the next call matches the same keyword again.
	EXPECT_TRUE(parse_peek_string(tp, "$NAME:"));
	EXPECT_TRUE(parse_optional_string(tp, "$Name:"));
	// A keyword matches as the start of the text, without needing a word end, so this one leaves
	// the colon behind.
	EXPECT_TRUE(parse_optional_string(tp, "$Name"));
	EXPECT_STREQ(tp.cursor, ": \"QUOTED\" end");
	EXPECT_FALSE(parse_optional_string(tp, "$Name"));
	parse_required_string(tp, ":");
	// In quotes the whole text has to match; "quote" is only the start of it.
	EXPECT_FALSE(parse_optional_quoted_string(tp, "quote"));
	EXPECT_TRUE(parse_optional_quoted_string(tp, "quoted"));
	// Longer than what is left, so the comparison has to stop at the end of the text.
	EXPECT_FALSE(parse_optional_string(tp, "endless"));
	EXPECT_TRUE(parse_optional_string(tp, "END"));
	// An empty keyword would match anywhere; it counts as not found.
	EXPECT_FALSE(parse_optional_string(tp, ""));
	EXPECT_TRUE(parse_at_end(tp));
}

TEST(Parser, Searching)
{
	TableParser tp;
	parse_open_text(tp, "#One\r\n$A: 1\r\n#Two\r\n$B: 2\r\n#End");
	parse_required_string(tp, "#One");
	// Both failed searches leave the cursor before "$A:", having passed only the white space after
	// "#One".
	EXPECT_FALSE(parse_find_string(tp, "$B:", "#Two")) << "the stop text comes first";
	EXPECT_FALSE(parse_find_string(tp, "$b:", nullptr)) << "searching is exact";
	EXPECT_STREQ(tp.cursor, "$A: 1\r\n#Two\r\n$B: 2\r\n#End");
	// The stop text now comes after the target, so it does not get in the way.
	EXPECT_TRUE(parse_find_string(tp, "$B:", "#End"));
	EXPECT_EQ(tp.line, 4);
	EXPECT_STREQ(tp.cursor, "$B: 2\r\n#End");
	// The target lies behind the cursor, so the search goes on from the top, and the line number
	// must go back to 2 with it.
	EXPECT_TRUE(parse_find_string_wrap(tp, "$A:"));
	EXPECT_EQ(tp.line, 2);
	ParseMark mark;
	parse_mark(tp, mark);
	EXPECT_FALSE(parse_find_string_wrap(tp, "$Z:"));
	// A failed search that wrapped must restore the cursor and the line, not leave them at the
	// top.
	EXPECT_EQ(tp.cursor, mark.cursor);
	EXPECT_EQ(tp.line, 2);
	// Skipping also consumes the text it looks for: "$B:" can be required directly afterwards.
	EXPECT_TRUE(parse_skip_to(tp, "#Two", nullptr));
	parse_required_string(tp, "$B:");
	EXPECT_EQ(parse_read_int(tp), 2);
	parse_required_after_search(tp, "#One");
	EXPECT_EQ(tp.line, 1);
	char text[8];
	// Seven characters with the line end, which fill the eight bytes with the terminator. The line
	// end after "#One" is not copied.
	EXPECT_EQ(parse_copy_until(tp, text, sizeof text, "#Two", nullptr), 7);
	EXPECT_STREQ(text, "$A: 1\r\n");
	EXPECT_STREQ(tp.cursor, "#Two\r\n$B: 2\r\n#End");
	// When the stop text is missing, only the current line is copied, not the rest of the table.
	EXPECT_EQ(parse_copy_until(tp, text, sizeof text, "#None", nullptr), 4) << "as a line read";
	EXPECT_STREQ(text, "#Two");
}

TEST(Parser, ChecksumIsTheCrcOfTheText)
{
	TableParser tp;
	parse_open_text(tp, "abc");
	EXPECT_EQ(parse_checksum(tp), 0xCA6598D0u);
	// Holds no text at all; the queries must treat that as the end of an empty text.
	TableParser empty;
	EXPECT_EQ(parse_checksum(empty), 0u);
	EXPECT_TRUE(parse_at_end(empty));
	EXPECT_FALSE(parse_optional_string(empty, "x"));
}

} // namespace

namespace {

TEST(Parser, OpensTablesThroughTheFileSystem)
{
	TempDir dir;
	std::string bytes, error;
	ASSERT_TRUE(packfile_build({{"packed.tbl", "$Packed: 7\r\n"}}, bytes, &error)) << error;
	dir.write("tables.kpp", bytes);
	dir.write("script.txt", "$Loose:\r\n\r\n  oops");
	file_system_init(dir.path().c_str(), true);
	file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);

	TableParser packed("packed.tbl", PATH_TYPE_SEARCH_ALL);
	// Eight characters of keyword, a blank, the digit and the two of the line end.
	EXPECT_EQ(packed.size, 12);
	EXPECT_STREQ(packed.file_name, "packed.tbl");
	parse_required_string(packed, "$Packed:");
	EXPECT_EQ(parse_read_int(packed), 7);
	// The number read stops before the line end, which is skipped before asking for the end.
	parse_skip_space(packed);
	EXPECT_TRUE(parse_at_end(packed));

	TableParser loose;
	// The file on disk is script.txt; it is found in spite of the capitals, and the error below
	// names it as the caller wrote it.
	EXPECT_EQ(parse_open(loose, "SCRIPT.TXT", PATH_TYPE_SEARCH_ALL), 0);
	parse_required_string(loose, "$Loose:");
	EXPECT_EXIT_CODE(parse_read_int(loose), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Parsing file \"SCRIPT.TXT\", at line #3\n"),
		  std::string::npos)
		<< console_last_fatal_text();
	parse_close(loose);
	parse_close(loose); // closing twice is harmless

	TableParser missing;
	// parse_open reports a missing file by its result, while the constructor with the same name
	// ends the program.
	EXPECT_EQ(parse_open(missing, "missing.tbl", PATH_TYPE_SEARCH_ALL), -4);
	EXPECT_EQ(missing.start, nullptr);
	EXPECT_EXIT_CODE(TableParser("missing.tbl", PATH_TYPE_SEARCH_ALL), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Error: Unable to open parse file missing.tbl\n"),
		  std::string::npos);

	// Preload mode reads a whole pack; a pack that cannot be read leaves it off.
	std::vector<char> buffer(bytes.size());
	parse_set_preload_buffer(buffer.data(), (int)buffer.size(), 0, "tables.kpp");
	EXPECT_TRUE(parse_preload_active());
	EXPECT_EQ(memcmp(buffer.data(), bytes.data(), bytes.size()), 0);
	// A null buffer switches the mode off again.
	parse_set_preload_buffer(nullptr, 0, 0, nullptr);
	EXPECT_FALSE(parse_preload_active());
	// One byte less than the pack, so it cannot be read whole and the mode stays off.
	parse_set_preload_buffer(buffer.data(), (int)buffer.size() - 1, 0, "tables.kpp");
	EXPECT_FALSE(parse_preload_active());
	plat_run_exit_handlers();
}

} // namespace
