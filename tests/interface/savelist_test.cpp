// The saved-game list of the load and save screens: which files of the save
// folder it shows and in what order, how it scrolls and selects, the double
// click on the real clock, and the characters a save's name may hold.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/interface/savelist.h"
#include "ksdk/math/timestamp.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A valid save of one level, its play time in the header.
std::string save_bytes(float play_time)
{
	save_writer::Builder b;
	b.header({"one.bcl"}, 0, "One", play_time);
	return b.b;
}

// Writes the file and dates it seconds_ago before a fixed moment.
void write_dated(const TempDir &dir, const std::string &name, const std::string &bytes, int seconds_ago)
{
	dir.write(name, bytes);
	const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
	fs::last_write_time(dir.file(name), base - std::chrono::seconds(seconds_ago));
}

std::vector<std::string> names(const std::vector<SaveListEntry> &list)
{
	std::vector<std::string> out;
	for (const SaveListEntry &e : list)
		out.push_back(e.name);
	return out;
}

TEST(SaveList, ListsOnlyValidSavesNewestFirst)
{
	// The save check wants the player's class to exist.
	const int classes = num_entity_classes;
	num_entity_classes = 1;
	TempDir dir;
	write_dated(dir, "middle.svl", save_bytes(75.0f), 20);
	write_dated(dir, "newest.SVL", save_bytes(3661.0f), 10);
	write_dated(dir, "oldest.svl", save_bytes(1.0f), 30);
	// Refused by the save check: not listed.
	save_writer::Builder corrupt;
	corrupt.u32(4, 0x12345);
	write_dated(dir, "corrupt.svl", corrupt.b, 5);
	write_dated(dir, "truncated.svl", save_bytes(1.0f).substr(0, 1000), 5);
	write_dated(dir, "empty.svl", "", 5);
	// Not a save by its name, and a folder named like one.
	write_dated(dir, "notes.txt", save_bytes(1.0f), 1);
	fs::create_directory(dir.file("folder.svl"));
	// A name far longer than a listing used to keep is listed whole.
	const std::string long_name = std::string(240, 'n') + ".svl";
	write_dated(dir, long_name, save_bytes(2.0f), 40);

	std::vector<SaveListEntry> list;
	savelist_build_in((dir.path() + "/").c_str(), list);
	EXPECT_EQ(names(list), (std::vector<std::string>{"newest.SVL", "middle.svl", "oldest.svl", long_name}));
	ASSERT_EQ(list.size(), 4u);
	EXPECT_FLOAT_EQ(list[0].play_time, 3661.0f);
	EXPECT_GT(list[0].file_time, list[1].file_time);
	num_entity_classes = classes;
}

TEST(SaveList, MissingOrEmptyFolderGivesAnEmptyList)
{
	TempDir dir;
	std::vector<SaveListEntry> list(1);
	savelist_build_in((dir.path() + "/none/").c_str(), list);
	EXPECT_TRUE(list.empty());
	savelist_build_in("", list);
	EXPECT_TRUE(list.empty());
}

SaveListView view_of(int count, int visible)
{
	SaveListView v;
	v.entries.resize((size_t)count);
	v.visible = visible;
	v.reset();
	return v;
}

TEST(SaveList, FewerSavesThanRowsKeepTheSliderAtZero)
{
	SaveListView v = view_of(3, 8);
	for (int i = 0; i < 5; i++)
		v.select_next();
	EXPECT_EQ(v.selected, 2) << "Down on the last entry keeps it";
	EXPECT_EQ(v.top, 0);
	EXPECT_EQ(v.slider, 0.0f);
	v.scroll_down();
	EXPECT_EQ(v.top, 0);
}

TEST(SaveList, SelectionScrollsTheListAndTheSliderFollows)
{
	SaveListView v = view_of(10, 4);
	for (int i = 0; i < 5; i++)
		v.select_next();
	EXPECT_EQ(v.selected, 5);
	EXPECT_EQ(v.top, 2);
	EXPECT_FLOAT_EQ(v.slider, 2.0f / 6.0f);
	for (int i = 0; i < 4; i++)
		v.select_previous();
	EXPECT_EQ(v.top, 1);
	v.scroll_to(1.0f);
	EXPECT_EQ(v.top, 6);
	for (int i = 0; i < 3; i++)
		v.scroll_down();
	EXPECT_EQ(v.top, 6) << "no further than the last page";
	v.scroll_up();
	EXPECT_EQ(v.top, 5);
	EXPECT_FLOAT_EQ(v.slider, 5.0f / 6.0f);
}

// The double click runs on the real clock, which tests drive directly.
TEST(SaveList, SecondClickOnTheSelectedRowActsOnlyWithin400Ms)
{
	SaveListView v = view_of(5, 4);
	const int clock = real_clock;
	EXPECT_FALSE(v.click(2, false)) << "a click on another row selects it";
	EXPECT_EQ(v.selected, 2);
	real_clock += 399;
	EXPECT_TRUE(v.click(2, false)) << "a second click within 400 ms acts";
	EXPECT_FALSE(v.click(3, false));
	real_clock += 400;
	EXPECT_FALSE(v.click(3, false)) << "after 400 ms a click only selects again";
	EXPECT_EQ(v.selected, 3);
	EXPECT_TRUE(v.click(-1, true)) << "the keyboard acts on the selected entry at once";
	EXPECT_FALSE(v.click(7, false)) << "a row past the list selects nothing";
	EXPECT_EQ(v.selected, 3);
	real_clock = clock;
}

TEST(SaveName, CharactersAreFilteredByWhatTheyType)
{
	struct Case {
		const char *typed;
		int c;
		bool accepted;
	};
	const std::string thirty(30, 'x'), twenty_nine(29, 'x');
	const Case cases[] = {
		{"", 'a', true},   {"", '7', true},	   {"", ' ', false},  {"a", ' ', true},  {"", '.', false},
		{"a", '.', true},  {"a", '/', false},	   {"a", '\\', false}, {"a", ':', false}, {"a", '*', false},
		{"a", '?', false}, {"a", '"', false},	   {"a", '<', false},  {"a", '>', false}, {"a", '|', false},
		{"a", '\t', false}, {"a", 127, false},	   {"a", 0xe9, false}, {"a", '-', true},  {"a", '~', true},
		{twenty_nine.c_str(), 'y', true},	   {thirty.c_str(), 'y', false},
	};
	for (const Case &k : cases)
		EXPECT_EQ(save_name_accepts(k.typed, k.c), k.accepted) << '"' << k.typed << "\" + " << k.c;
}

TEST(SaveName, OnlyNamesThatStayInTheFolderAreSafe)
{
	for (const char *name : {"savegame", "my save.svl", "level 2 - 1"})
		EXPECT_TRUE(save_name_is_safe(name)) << name;
	for (const char *name : {"", "..", ".hidden", "../up", "a/b", "a\\b", " lead", "c:x", "tab\there"})
		EXPECT_FALSE(save_name_is_safe(name)) << name;
	char file[64];
	const std::pair<const char *, const char *> files[] = {
		{"savegame", "savegame.svl"}, {"old.svl", "old.svl"}, {"my.save", "my.svl"}};
	for (const auto &[name, expected] : files) {
		save_name_file(name, file, sizeof file);
		EXPECT_STREQ(file, expected);
	}
}

} // namespace
