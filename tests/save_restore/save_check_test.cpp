// The save validator: each corrupt file is refused with its check named, and a
// refused file changes nothing in the in-memory image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "gamesrc/entity/entity.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/os/console.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace save_writer;

// The count of entity classes is a global shared with other tests, so the fixture swaps it in
// SetUp and puts it back in TearDown. Each test also gets its own temporary folder.
class SaveCheck : public ::testing::Test {
protected:
	void SetUp() override
	{
		saved_classes = num_entity_classes;
		// With four classes the valid indices are 0 to 3: good() stores 3, the highest accepted,
		// and the "player class" case stores 4, the first refused.
		num_entity_classes = 4;
	}
	void TearDown() override { num_entity_classes = saved_classes; }
	int saved_classes = 0;
	TempDir dir;
};

// Two stored levels, the second current, with a little in every kind of field.
Builder good()
{
	// Several values sit right on their limit, so that the matching cases need only go one past
	// it: difficulty 3 against 4, 512 clutter against 513, 32 deleted events against 33.
	Builder w;
	w.header({"one.bcl", "two.bcl"}, 1, "The Second", 61.5f);
	PlayerFields p;
	p.entity_class = 3;
	p.difficulty = 3;
	w.player(p);
	// A full log: 80 lines with the newest at index 79. The cases below try a count of 81 and a
	// newest index of 80.
	w.msglog(80, 79, 500);
	w.count(1, ENTITIES, 64);
	w.count(1, CLUTTER, 512);
	w.count(0, DELETED_EVENTS, 32);
	return w;
}

TEST_F(SaveCheck, SummaryOfAGoodFile)
{
	dir.write("good.svl", good().b);
	SaveSummary s;
	ASSERT_TRUE(sr_read_save_summary(dir.file("good.svl").c_str(), &s));
	// The current index is 1, so the summary takes the second of the header's names.
	EXPECT_STREQ(s.level_filename, "two.bcl");
	EXPECT_STREQ(s.display_name, "The Second");
	EXPECT_EQ(s.play_time, 61.5f);
	// A file that is not there and an empty path both return false.
	EXPECT_FALSE(sr_read_save_summary(dir.file("missing.svl").c_str(), &s));
	EXPECT_FALSE(sr_read_save_summary("", &s));
}

TEST_F(SaveCheck, CorruptFilesAreRefusedAndChangeNothing)
{
	// Fills a 32-byte name field to its last byte, which leaves no room for the terminator.
	const std::string long_name(32, 'n');
	struct Case {
		const char *what;
		// Damages the good image in place. It is a std::function because some of the lambdas
		// capture long_name.
		std::function<void(Builder &)> spoil;
		// Only a part of the expected message, looked up as a substring.
		const char *reason;
	} cases[] = {
		{"short file", [](Builder &w) { w.b.pop_back(); }, "484056"},
		{"long file", [](Builder &w) { w.b.push_back(0); }, "484056"},
		{"empty file", [](Builder &w) { w.b.clear(); }, "484056"},
		{"version", [](Builder &w) { w.u32(4, 0x10008); }, "version"},
		{"header size", [](Builder &w) { w.u32(0, 83543); }, "version"},
		{"count 0", [](Builder &w) { w.i32(8, 0); }, "level count"},
		{"count 5", [](Builder &w) { w.i32(8, 5); }, "level count"},
		{"count -1", [](Builder &w) { w.i32(8, -1); }, "level count"},
		{"index 4", [](Builder &w) { w.i32(188, 4); }, "index"},
		{"index 2 of 2", [](Builder &w) { w.i32(188, 2); }, "index"},
		{"index -1", [](Builder &w) { w.i32(188, -1); }, "index"},
		{"unterminated level name", [&](Builder &w) { std::memcpy(&w.b[12 + 32], long_name.data(), 32); },
		 "level name"},
		{"empty level name", [](Builder &w) { w.u8(12, 0); }, "level name"},
		{"unterminated display name", [](Builder &w) { std::memset(&w.b[140], 'd', 48); }, "terminated"},
		{"unterminated music", [](Builder &w) { std::memset(&w.b[62184], 'm', 48); }, "terminated"},
		{"unterminated player name", [](Builder &w) { std::memset(&w.b[PLAYER + 20], 'p', 32); },
		 "terminated"},
		{"message log count 81", [](Builder &w) { w.i32(83528, 81); }, "message log"},
		{"message log newest 80", [](Builder &w) { w.i32(83532, 80); }, "message log"},
		{"message log lines -1", [](Builder &w) { w.i32(83536, -1); }, "message log"},
		{"player class", [](Builder &w) { w.u8(PLAYER + 60, 4); }, "entity class"},
		{"difficulty 4", [](Builder &w) { w.u8(PLAYER + 165, 4); }, "difficulty"},
		{"block size", [](Builder &w) { w.u32(Builder::block(0) + 32, 100127); }, "block's size"},
		{"block of another level", [](Builder &w) { w.str(Builder::block(1), "three.bcl"); }, "name"},
		{"block name unterminated",
		 [&](Builder &w) { std::memcpy(&w.b[Builder::block(0)], long_name.data(), 32); }, "name"},
		{"NaN box", [](Builder &w) { w.f32(Builder::block(1) + 44, NAN); }, "not a number"},
		{"inverted box", [](Builder &w) { w.f32(Builder::block(0) + 40, 101.0f); }, "inverted"},
		{"255 entities", [](Builder &w) { w.count(1, ENTITIES, 255); }, "entities"},
		{"513 clutter", [](Builder &w) { w.count(1, CLUTTER, 513); }, "clutter"},
		{"33 deleted events", [](Builder &w) { w.count(0, DELETED_EVENTS, 33); }, "deleted events"},
		{"9 Goal_Create events", [](Builder &w) { w.count(0, GOAL_CREATE, 9); }, "Goal_Create"},
		{"97 triggers", [](Builder &w) { w.count(1, TRIGGERS, 97); }, "triggers"},
		{"11 goals", [](Builder &w) { w.count(1, GOALS, 11); }, "goals"},
		{"129 crater records", [](Builder &w) { w.count(0, CRATERS, 129); }, "crater"},
	};

	// The in-memory image holds a visited level that must survive every refusal.
	sr_clear_image();
	sr_image()->header.level_count = 1;
	std::strcpy(sr_image()->header.level_names[0], "kept.bcl");
	// A copy of the whole image, compared byte for byte after each case.
	auto before = std::make_unique<SaveImage>(*sr_image());

	for (const Case &c : cases) {
		// Each case starts from a fresh good image, so exactly one thing is wrong with it.
		Builder w = good();
		c.spoil(w);
		std::string reason;
		EXPECT_FALSE(sr_check_save(w.b.data(), w.b.size(), &reason)) << c.what;
		// Being refused is not enough: without this a case could pass because some other check
		// caught the file first.
		EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;

		// The same bytes again, now read from disk through the summary reader, which must refuse
		// them too and leave the level name empty.
		dir.write("bad.svl", w.b);
		SaveSummary s;
		EXPECT_FALSE(sr_read_save_summary(dir.file("bad.svl").c_str(), &s)) << c.what;
		EXPECT_STREQ(s.level_filename, "") << c.what;
		EXPECT_EQ(std::memcmp(before.get(), sr_image(), sizeof(SaveImage)), 0) << c.what;
	}
	// Blocks beyond the count are not looked at.
	Builder w = good();
	// The header counts two levels, so only blocks 0 and 1 are in use. 255 entities, refused in
	// block 1 above, pass in block 3.
	w.count(3, ENTITIES, 255);
	EXPECT_TRUE(sr_check_save(w.b.data(), w.b.size(), nullptr));
	// The image outlives the test, so the "kept.bcl" level is cleared out for whatever runs next.
	sr_clear_image();
}

} // namespace
