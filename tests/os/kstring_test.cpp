/*
 * Checks the String class, the free functions that join, compare and format Strings, the
 * TextBuffer accumulator, and the cstr_ helpers that write into caller-supplied arrays. Each test
 * builds its own objects, so nothing carries over between them and they run in any order. Much of
 * what is pinned down lies at the edges: null or empty text, counts past the end, sources that
 * overlap the destination, and output larger than its buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksdk/os/kstring.h"

namespace {

TEST(String, ConstructionAndStorage)
{
	String empty, null_text((const char *)nullptr), one('x'), sized(5), neg(-3);
	EXPECT_STREQ(empty.c_str(), "");
	EXPECT_TRUE(empty.is_empty());
	EXPECT_TRUE(null_text.is_empty());
	EXPECT_STREQ(one.c_str(), "x");
	// A size reserves room without making text: the length word says 5 while length() finds 0
	// characters. A negative size counts as 0.
	EXPECT_EQ(sized.length_word(), 5);
	EXPECT_EQ(sized.length(), 0);
	EXPECT_TRUE(sized.is_empty());
	EXPECT_EQ(neg.length_word(), 0);

	String s("door");
	// The count caps how much is taken, here 4 of 7 characters; -1 takes the text whole.
	s.set_text("doorway", 4);
	EXPECT_STREQ(s.c_str(), "door");
	s.set_text("", -1);
	EXPECT_EQ(s.length_word(), 0);

	String a("abc");
	a.char_at(-1) = 'z';
	// Index 3 is where the terminator of "abc" sits, so a write there must be diverted or the text
	// would lose its end.
	a.char_at(3) = 'z';
	EXPECT_STREQ(a.c_str(), "abc") << "writes outside the text go to the spare character";
	a.char_at(1) = 'X';
	EXPECT_STREQ(a.c_str(), "aXc");
}

TEST(String, AssignmentReusesAnEqualSizedBuffer)
{
	String s("abcd");
	const char *buffer = s.c_str();
	s = "wxyz";
	// EXPECT_EQ on char pointers compares addresses, not text: four characters replaced by four
	// must stay in the same block.
	EXPECT_EQ(s.c_str(), buffer);
	EXPECT_STREQ(s.c_str(), "wxyz");
	s = "longer";
	EXPECT_STREQ(s.c_str(), "longer");
	EXPECT_EQ(s.length_word(), 6);

	s = s; // self
	EXPECT_STREQ(s.c_str(), "longer");
	// The source lies in the block being replaced, so its characters must be taken before that
	// block is freed or overwritten.
	s = s.c_str() + 2; // a text inside our own buffer
	EXPECT_STREQ(s.c_str(), "nger");
	s = 'q';
	EXPECT_STREQ(s.c_str(), "q");
	s = (const char *)nullptr;
	EXPECT_TRUE(s.is_empty());

	String copy(s), moved("m");
	copy = moved;
	EXPECT_STREQ(copy.c_str(), "m");
}

TEST(String, ConcatenationTreatsNullAsEmpty)
{
	String a("ab"), b("cd");
	EXPECT_STREQ(string_concat(a, b).c_str(), "abcd");
	EXPECT_STREQ(string_concat_text(a, nullptr).c_str(), "ab");
	EXPECT_STREQ(string_concat_text_first("x", b).c_str(), "xcd");
	EXPECT_STREQ(string_concat_char(a, '!').c_str(), "ab!");
	EXPECT_STREQ(string_concat_char_first('<', b).c_str(), "<cd");
	// Source and destination are one object here; the old "ab" must still be readable while the
	// text grows to "abab".
	a.append(a);
	EXPECT_STREQ(a.c_str(), "abab");
	a += "-";
	a += b;
	EXPECT_STREQ(a.c_str(), "abab-cd");
}

TEST(String, Pieces)
{
	String abc("abc"), abcd("abcd");
	EXPECT_STREQ(abc.left(0).c_str(), "");
	EXPECT_STREQ(abc.left(10).c_str(), "abc");
	EXPECT_STREQ(abc.left(2).c_str(), "ab");
	EXPECT_STREQ(abcd.right(2).c_str(), "cd");
	EXPECT_STREQ(abcd.right(-1).c_str(), "");
	EXPECT_STREQ(abcd.mid(1, 2).c_str(), "bc");
	EXPECT_STREQ(abcd.mid(2, 10).c_str(), "cd");
	// A start beyond the end gives an empty piece, while a count that is too large, as in the line
	// above, just stops at the end.
	EXPECT_STREQ(abcd.mid(9, 1).c_str(), "");
	EXPECT_STREQ(abcd.substr(1).c_str(), "bcd");
	// substr takes first and last index, both included, so 0 and 1 give two characters; mid takes
	// a start and a count.
	EXPECT_STREQ(abcd.substr(0, 1).c_str(), "ab");

	String x("xabyab");
	EXPECT_EQ(x.find("AB"), 1);
	// Matching ignores case. The flag asks for the last match: "ab" stands at 1 and 4 in "xabyab",
	// so the answer moves from 1 to 4.
	EXPECT_EQ(x.find("AB", true), 4);
	EXPECT_EQ(x.find(""), 0);
	EXPECT_EQ(x.find(nullptr), 0);
	EXPECT_EQ(x.find("abc"), -1);
	EXPECT_EQ(x.find("xabyabz"), -1);
}

TEST(String, TrimCaseAndNumbers)
{
	// Space, tab and line feed are trimmed but a carriage return is kept. is_blank must agree with
	// trim: it holds exactly where the trimmed text is empty.
	struct Case {
		const char *in, *trimmed;
	} cases[] = {
		{"  \t\n", ""}, {" a b ", "a b"}, {"\rx\r", "\rx\r"}, {"", ""}, {"\tlead", "lead"}, {"trail\n", "trail"},
	};
	for (const Case &c : cases) {
		String s(c.in);
		s.trim();
		EXPECT_STREQ(s.c_str(), c.trimmed) << '"' << c.in << '"';
		EXPECT_EQ(String(c.in).is_blank(), c.trimmed[0] == 0) << '"' << c.in << '"';
	}
	String s("MiXeD 1");
	s.to_lower();
	EXPECT_STREQ(s.c_str(), "mixed 1");
	s.to_upper();
	EXPECT_STREQ(s.c_str(), "MIXED 1");
	EXPECT_DOUBLE_EQ(String("2.5x").to_float(), 2.5);
	EXPECT_DOUBLE_EQ(String().to_float(), 0.0);
}

TEST(String, ComparisonsIgnoreCaseAndSortEmptiesFirst)
{
	String empty, a("a"), abc("Abc"), abc2("aBC"), b("b");
	EXPECT_TRUE(string_equal_text(empty, nullptr));
	EXPECT_TRUE(string_equal_text(empty, ""));
	EXPECT_TRUE(string_equal(abc, abc2));
	EXPECT_FALSE(string_equal_text(a, nullptr));
	EXPECT_TRUE(string_not_equal(a, b));
	EXPECT_TRUE(string_less(empty, a));
	EXPECT_FALSE(string_less(empty, empty));
	EXPECT_TRUE(string_less_equal(empty, empty));
	EXPECT_TRUE(string_less("A", b));
	EXPECT_TRUE(string_greater(b, "A"));
	EXPECT_TRUE(string_greater_equal(abc, "ABC"));
	// Null sorts as empty text, which comes before everything else, so "b" is not less than it.
	EXPECT_FALSE(string_less(b, nullptr));

	String trimmed("   ");
	trimmed.trim();
	EXPECT_TRUE(string_equal_text(trimmed, "")) << "a text trimmed to nothing is empty";
}

TEST(String, NumbersAsText)
{
	// The switch to KB comes at 999, not 1024, though the divisor is 1024: 999 / 1024 = 0.976,
	// printed as 0.98. Negative sizes stay in bytes.
	struct Case {
		int n;
		const char *text;
	} sizes[] = {
		{0, "0 bytes"},        {998, "998 bytes"},      {999, "0.98 KB"},          {1000000, "976.56 KB"},
		{1048576, "1.00 MB"}, {1048576000, "1000.00 MB"}, {-5, "-5 bytes"},
	};
	for (const Case &c : sizes) {
		EXPECT_STREQ(string_from_byte_size(c.n).c_str(), c.text);
		char t[32];
		cstr_from_byte_size(t, sizeof t, c.n);
		EXPECT_STREQ(t, c.text);
	}
	EXPECT_STREQ(string_from_int(-12).c_str(), "-12");
	EXPECT_STREQ(string_from_hex(255).c_str(), "0xff");
	EXPECT_STREQ(string_from_hex(-1).c_str(), "0xffffffff");
	EXPECT_STREQ(string_from_float(2.0f, 3).c_str(), "2.000");
	EXPECT_STREQ(string_from_vector({1, -2.5f, 3}, 1).c_str(), "< 1.0, -2.5, 3.0 >");
	char t[64];
	cstr_from_vector(t, sizeof t, {1, 2, 3}, 2);
	EXPECT_STREQ(t, "< 1.00, 2.00, 3.00 >");
}

TEST(TextBuffer, OverrunAndLineLimit)
{
	char block[32];
	TextBuffer full(block, 32, 0);
	EXPECT_EQ(full.append("12345678901234567890"), 20);
	// 20 + 12 characters fill all 32 bytes and leave none for the terminator, so the append
	// returns 0 and the notice replaces the held text.
	EXPECT_EQ(full.append("123456789012"), 0);
	EXPECT_STREQ(full.text(), "Buffer overrun!");
	EXPECT_EQ(full.length(), 15);

	TextBuffer two(nullptr, 64, 2);
	two.append("a\n");
	two.append("b\n");
	EXPECT_STREQ(two.text(), "b\n");
	// The empty line after the last feed counts too: "a\nb\n" would be three lines, over the limit
	// of 2, so "a\n" is dropped.
	EXPECT_EQ(two.line_count(), 2);

	TextBuffer whole(nullptr, 64, 1);
	whole.append("no line feed");
	whole.append("x\n");
	EXPECT_STREQ(whole.text(), "x\n") << "held text without the line feeds to drop goes whole";

	TextBuffer small(nullptr, 4, 0);
	small.printf("%d%d", 1234567890, 1234567890);
	EXPECT_STREQ(small.text(), "Buffer overrun!") << "an own block has room for the notice";

	char tiny[6];
	TextBuffer caller(tiny, 6, 0);
	EXPECT_EQ(caller.append("too long"), 0);
	EXPECT_STREQ(caller.text(), "Buffe") << "a caller's small block is not overrun by the notice";
}

TEST(CStr, Helpers)
{
	char out[16];
	cstr_copy_trimmed(out, sizeof out, " \t a b \n");
	EXPECT_STREQ(out, "a b");
	cstr_copy_trimmed(out, sizeof out, "   ");
	EXPECT_STREQ(out, "");
	cstr_copy_trim_left(out, sizeof out, "  x ");
	EXPECT_STREQ(out, "x ");
	cstr_copy_trim_right(out, sizeof out, "  x ");
	EXPECT_STREQ(out, "  x");
	cstr_copy_trimmed(out, 4, "abcdefgh");
	EXPECT_STREQ(out, "abc") << "output is cut to its buffer";
	EXPECT_TRUE(cstr_is_blank(" \t\n"));
	EXPECT_FALSE(cstr_is_blank(" \r"));

	const char *text = "Hello World";
	// The result must point into the caller's own text, not into a case-folded copy, hence the
	// address comparison.
	EXPECT_EQ(cstr_find_nocase(text, "WORLD"), text + 6);
	EXPECT_EQ(cstr_find_nocase(text, ""), text);
	EXPECT_EQ(cstr_find_nocase(text, "worlds"), nullptr);
	std::string huge(2000, 'a');
	huge += "Needle";
	EXPECT_EQ(cstr_find_nocase(huge.c_str(), "needle"), huge.c_str() + 2000) << "no 512-character limit";

	char t[8] = "aB1";
	cstr_to_upper(t);
	EXPECT_STREQ(t, "AB1");
	cstr_to_lower(t);
	EXPECT_STREQ(t, "ab1");
	char c3[4] = "ab";
	cstr_append_char(c3, sizeof c3, 'c');
	// "abc" and its terminator already fill the 4 bytes, so 'd' is dropped.
	cstr_append_char(c3, sizeof c3, 'd');
	EXPECT_STREQ(c3, "abc");
	cstr_from_int(out, sizeof out, 42);
	EXPECT_STREQ(out, "42");
	cstr_from_hex(out, sizeof out, 26);
	EXPECT_STREQ(out, "0x1a");
	cstr_from_float(out, sizeof out, 1.23456f, 2);
	EXPECT_STREQ(out, "1.23");
}

// Ordering without case, as the table and file-name sorts use it.
TEST(CstrCompareNocase, OrdersAsStrcmpWithLettersFolded)
{
	// A count of (size_t)-1 means no limit. "_x" before "ax" shows folding goes to lower case: '_'
	// (0x5f) is below 'a' (0x61) but above 'A' (0x41). Bytes outside ASCII are not folded.
	struct {
		const char *a, *b;
		size_t n;
		int sign;
	} cases[] = {
		{"Pistol", "pistol", (size_t)-1, 0}, {"abc", "ABD", (size_t)-1, -1}, {"b", "A", (size_t)-1, 1},
		{"ab", "abc", (size_t)-1, -1},        {"", "", (size_t)-1, 0},        {"_x", "ax", (size_t)-1, -1},
		{"LEVEL1", "level2", 5, 0},          {"LEVEL1", "level2", 6, -1},    {"\xe9", "\xc9", (size_t)-1, 1},
	};
	for (const auto &c : cases) {
		const int r = cstr_compare_nocase_n(c.a, c.b, c.n);
		// Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before
		// comparing.
		EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b << " / " << c.n;
	}
	EXPECT_LT(cstr_compare_nocase("Alpha", "beta"), 0);
}

} // namespace
