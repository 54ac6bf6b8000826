/*
 * Checks the running checksum, the pool that packs texts into one fixed block, and the text file
 * reader and writer. Each works on state carried between calls: the checksum's value, the pool's
 * fill level, the file's buffer. The tests therefore make calls in a set order and compare the
 * state after each step. Sizes are chosen to land exactly on a limit, so changing one text or
 * buffer size shifts the numbers that follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/kfile/textfile.h"
#include "ksdk/parse/parse.h"
#include "tests/support/test_support.h"

namespace {

TEST(Crc32, ReflectedWithoutInversion)
{
	Crc32 crc;
	EXPECT_EQ(crc32_update(crc, "", 0), 0u);
	EXPECT_EQ(crc32_update(crc, "abc", 3), 0xCA6598D0u);
	EXPECT_EQ(crc.value(), 0xCA6598D0u);
	EXPECT_EQ(crc32_update(crc, "xyz", 0), 0xCA6598D0u) << "a length of 0 changes nothing";

	// Running updates in pieces give the value of the whole.
	const char *text = "The quick brown fox jumps over the lazy dog";
	// The running value lives in the Crc32 object, so a split after 10 bytes, in the middle of the
	// text, must not show.
	Crc32 whole, pieces;
	crc32_update(whole, text, strlen(text));
	crc32_update(pieces, text, 10);
	crc32_update(pieces, text + 10, strlen(text) - 10);
	EXPECT_EQ(pieces.value(), whole.value());
	pieces.reset();
	EXPECT_EQ(pieces.value(), 0u);
}

TEST(StringPool, AddsUntilFullAndFindsEqualTexts)
{
	StringPool pool;
	// Each text also takes a byte for its terminator: "data" uses 5 and "movie" 6, leaving 1 of
	// 12. That is too little for "x" but enough for the empty text at offset 11.
	pool.init_alloc(12);
	const char *data = pool.add("data");
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(pool.used(), 5u);
	EXPECT_EQ(pool.add_unique("Data"), data) << "equal ignoring case: the stored text";
	EXPECT_EQ(pool.used(), 5u);
	const char *more = pool.add("movie");
	EXPECT_STREQ(more, "movie");
	EXPECT_EQ(pool.free_bytes(), 1u);
	EXPECT_EQ(pool.add("x"), nullptr) << "a full pool refuses the text";
	EXPECT_EQ(pool.add(""), pool.block() + 11) << "the empty text still fits";
	EXPECT_EQ(pool.add(""), nullptr);
	EXPECT_EQ(pool.add(nullptr), nullptr);
	// Only stored texts count: "data", "movie" and the empty one, not the refused ones or the
	// repeat found by add_unique.
	EXPECT_EQ(pool.count(), 3u);
	EXPECT_STREQ(data, "data") << "texts already stored are untouched";
	// reset empties the pool but keeps its block, so 11 bytes fit again; after destroy nothing
	// does.
	pool.reset();
	EXPECT_EQ(pool.used(), 0u);
	EXPECT_STREQ(pool.add("abcdefghij"), "abcdefghij");
	pool.destroy();
	EXPECT_EQ(pool.free_bytes(), 0u);
	EXPECT_EQ(pool.add("a"), nullptr);

	char block[8];
	StringPool fixed;
	// The pool works directly in the caller's block. "quoted" takes 7 of the 8 bytes, so the
	// second text is refused.
	fixed.init_static(block, sizeof block, false);
	TableParser tp;
	parse_open_text(tp, " \"quoted\" \"too long\"");
	EXPECT_EQ(fixed.add_quoted(tp), block);
	EXPECT_STREQ(block, "quoted");
	EXPECT_EQ(fixed.add_quoted(tp), nullptr);
}

TEST(TextFile, WritesEveryLineEndAsCrLf)
{
	TempDir dir;
	std::string path = dir.file("out.txt");
	TextFile *f = textfile_open_write(path.c_str(), false, 256);
	ASSERT_NE(f, nullptr);
	// A lone CR, a lone LF and a CR LF pair each become one line end; the pair is not doubled.
	EXPECT_EQ(f->write("a\rb\nc\r\n"), 0);
	EXPECT_EQ(f->put_char('d'), 0);
	EXPECT_EQ(f->put_char('\n'), 0);
	EXPECT_EQ(f->printf("%s=%d\n\n", "x", 5), 0);
	std::string long_text(3000, 'z');
	EXPECT_EQ(f->printf("%s", long_text.c_str()), 0) << "cut to the scratch line, never past it";
	// Deleting the file must bring the buffered text to disk before it is read back.
	delete f;
	EXPECT_EQ(dir.read("out.txt"), "a\r\nb\r\nc\r\nd\r\nx=5\r\n\r\n" + std::string(1023, 'z'));

	TextFile append;
	EXPECT_EQ(append.open_write(path.c_str(), true, 0), 0);
	EXPECT_EQ(append.write("end"), 0);
	append.close();
	std::string appended = dir.read("out.txt");
	// 19 bytes of short lines, 1023 of 'z' and 3 appended make 1045, so offset 1041 is the last
	// 'z'.
	EXPECT_EQ(appended.size(), 1045u);
	EXPECT_EQ(appended.substr(1041), "zend");
	EXPECT_EQ(textfile_open_write(dir.file("no/such/folder.txt").c_str(), false, 64), nullptr);
}

TEST(TextFile, ReadsLinesInTheFilesStyle)
{
	TempDir dir;
	// The line style is settled by the first buffer, so buffer_size is part of the input.
	// "abcdefgh\r\nij" read with 10 bytes shows the CR LF and gives two lines' worth of text; with
	// 8 it shows none, and CR and LF each end a line.
	struct Case {
		const char *content;
		int buffer_size; // small, so lines and line ends straddle refills
		// Includes the terminator, so 4 hands out a long line in pieces of 3 characters. It must
		// not exceed the 16 bytes of line.
		int capacity;
		std::vector<std::string> lines;
	} cases[] = {
		{"x\r\n", 16, 16, {"x"}},
		{"one\r\ntwo\rstill two\r\nthree", 6, 16, {"one", "two\rstill two", "three"}},
		{"one\ntwo\n\nfour", 4, 16, {"one", "two", "", "four"}},
		{"one\rtwo\r", 4, 16, {"one", "two"}},
		{"a\nb\r\nc", 16, 16, {"a", "b", "", "c"}}, // mixed: either character ends a line
		{"abcdefgh\r\nij", 10, 4, {"abc", "def", "gh", "ij"}},
		{"abcdefgh\r\nij", 8, 16, {"abcdefgh", "", "ij"}}, // no line end in the first buffer: mixed
		{"", 16, 16, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.content)));
		dir.write("in.txt", c.content);
		TextFile *f = textfile_open_read(dir.file("in.txt").c_str(), c.buffer_size);
		ASSERT_NE(f, nullptr);
		std::vector<std::string> got;
		char line[16];
		while (f->read_line(line, c.capacity))
			got.push_back(line);
		EXPECT_EQ(got, c.lines);
		delete f;
	}
	EXPECT_EQ(textfile_open_read(dir.file("missing.txt").c_str(), 64), nullptr);
	TextFile upper;
	EXPECT_EQ(upper.open_read(dir.file("IN.TXT").c_str(), 16), 0) << "names ignore case";
	TextFile closed;
	char line[4];
	EXPECT_EQ(closed.read_line(line, 4), nullptr);
}

} // namespace
