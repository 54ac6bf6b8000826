// The point-of-no-return table: "ponr.tbl" as start-up reads it, and the
// tables the drop rule cannot hold stopping with a table error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/save_restore/sr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/test_support.h"

namespace {

// These tests feed table text to the reader and look at the entries it keeps, or at the fatal
// error it stops with. Text goes from the table writer or a literal through read_text into one
// shared table, which sr_ponr_count and sr_ponr_find then query. That table outlives a test, so
// each test clears it at its end.
void read_text(const std::string &text)
{
	TableParser tp;
	parse_open_text(tp, text.c_str());
	sr_ponr_read(tp);
}

// Numbers the names from 0, so many(76, "m") runs from m0.bcl to m75.bcl.
std::vector<std::string> many(int n, const char *prefix)
{
	std::vector<std::string> names;
	for (int i = 0; i < n; i++)
		names.push_back(prefix + std::to_string(i) + ".bcl");
	return names;
}

TEST(SavePonrTable, ReadsEntriesInFileOrder)
{
	// The repeated L2S1.bcl still takes a slot, which makes the count 3. The lookup ignores case,
	// as "l2s1.bcl" finds it.
	read_text(ponr_tbl::write({{"L2S1.bcl", {"L1S1.bcl", "L1S3.bcl"}}, {"L3S1.bcl", {}}, {"L2S1.bcl", {"x.bcl"}}}));
	ASSERT_EQ(sr_ponr_count(), 3);
	const SavePonrEntry *e = sr_ponr_find("l2s1.bcl");
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->count, 2) << "the first entry of a level is the one used";
	EXPECT_STREQ(e->keep[0], "L1S1.bcl");
	EXPECT_STREQ(e->keep[1], "L1S3.bcl");
	ASSERT_NE(sr_ponr_find("L3S1.bcl"), nullptr);
	EXPECT_EQ(sr_ponr_find("L3S1.bcl")->count, 0);

	// At the limits: 76 entries, four names of 31 characters.
	const std::string longest(27, 'n');
	// 27 letters and a four-character ending make 31 characters. The count of 76 afterwards, not
	// 79, also shows that a read replaces the earlier entries.
	std::vector<ponr_tbl::Entry> full;
	for (const std::string &name : many(76, "m"))
		full.push_back({name, {longest + ".bc1", longest + ".bc2", longest + ".bc3", longest + ".bc4"}});
	read_text(ponr_tbl::write(full));
	EXPECT_EQ(sr_ponr_count(), 76);
	EXPECT_STREQ(sr_ponr_find("m75.bcl")->keep[3], (longest + ".bc4").c_str());
	sr_ponr_clear();
}

TEST(SavePonrTable, WhatTheTableCannotHoldStopsWithATableError)
{
	std::vector<ponr_tbl::Entry> too_many;
	for (const std::string &name : many(77, "m"))
		too_many.push_back({name, {}});
	// Each expected string is only a piece of the fatal message, searched for inside the whole
	// text. The long name has 28 + 4 = 32 characters, one more than fits.
	const struct {
		const char *what;
		std::string text, expected;
	} cases[] = {
		{"no header", "$Level: \"a.bcl\"\r\n$Levels to save: 0\r\n#End\r\n", "#Bramblecort PONR"},
		{"five names", ponr_tbl::write({{"a.bcl", many(5, "k")}}), "0 to 4 levels to save"},
		{"a negative count", "#Bramblecort PONR\r\n$Level: \"a.bcl\"\r\n$Levels to save: -1\r\n#End\r\n",
		 "0 to 4 levels to save"},
		{"fewer names than counted", "#Bramblecort PONR\r\n$Level: \"a.bcl\"\r\n$Levels to save: 2\r\n"
					     "+Save: \"b.bcl\"\r\n#End\r\n",
		 "+Save:"},
		{"77 entries", ponr_tbl::write(too_many), "at most 76 levels"},
		{"a name of 32 characters", ponr_tbl::write({{std::string(28, 'n') + ".bcl", {}}}),
		 "Not enough storage"},
		{"no #End", "#Bramblecort PONR\r\n$Level: \"a.bcl\"\r\n$Levels to save: 0\r\n", "$Level:"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT_CODE(read_text(c.text), 1);
		const std::string fatal = console_last_fatal_text();
		EXPECT_NE(fatal.find(c.expected), std::string::npos) << fatal;
		// Holds for the 77-entry table too: the reader must stop before it counts an entry past
		// the array.
		EXPECT_LE(sr_ponr_count(), SAVE_MAX_PONR_ENTRIES);
	}
	sr_ponr_clear();
}

TEST(SavePonrTable, StartUpReadsItThroughTheFileSystemAndNeedsIt)
{
	TempDir dir;
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tbl", 0);
	// The directory is still empty, so the load itself has to end the program with code 1.
	EXPECT_EXIT_CODE(sr_ponr_load(), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Unable to open ponr.tbl"), std::string::npos);

	dir.write("ponr.tbl", ponr_tbl::write({{"b.bcl", {"a.bcl"}}}));
	// The file system is closed and opened again, so that this load starts from a directory that
	// already holds the table.
	file_system_shutdown();
	file_system_init(dir.path().c_str(), false);
	file_register_path_type("", ".tbl", 0);
	sr_ponr_load();
	ASSERT_NE(sr_ponr_find("b.bcl"), nullptr);
	EXPECT_STREQ(sr_ponr_find("b.bcl")->keep[0], "a.bcl");
	file_system_shutdown();
	sr_ponr_clear();
}

} // namespace
