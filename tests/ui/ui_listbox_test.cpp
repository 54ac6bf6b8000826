// The list box with a real font (every glyph 8 pixels wide, 20 high, drawn
// through the recording font graphics): sorting, the content limit, long
// texts, wrapping, the snap rules of its offsets, lookups, selection by keys
// and mouse, type-ahead and its scroll bar.
#include <string>

#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui_browser.h"
#include "ksdk/ui/ui_listbox.h"
#include "tests/gr/font_fixture.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace {

// The expected numbers below follow from these two: n characters are 8n pixels wide, a one-line
// entry is 20 high and 2 pixels lie between entries, so one-line entries start at 0, 22, 44, 66
// and so on.
constexpr int GLYPH = 8, FONT_H = 20;

// Gives each test a font of known size, built on the spot. The font file is written before the
// file system starts on the folder, and font and window are ready before a test adds entries,
// because the expected sizes are measured with that font.
class ListTest : public UiTest {
protected:
	TempDir dir;
	UiWindow w;
	EventLog log;
	void SetUp() override
	{
		UiTest::SetUp();
		dir.write("mono.kf", build_font(mono_source(32, 126, GLYPH, FONT_H)));
		// An earlier test may have left the file system running on its own folder.
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".kf", 0);
		rec = GraphicsRecord{};
		rec.bitmap_width = 100000;
		font_set_graphics(&recording_graphics);
		// A fatal failure in SetUp keeps the test body from running, so no layout is checked
		// against another font.
		ASSERT_GE(font_load_default("mono.kf"), 0);
		ASSERT_EQ(font_get_height(-1), FONT_H);
		w.init(0, 0, 640, 480, 1, 0);
		w.callback = logger(log);
	}
	void TearDown() override
	{
		// The gadgets go first, while their font is still loaded; the fonts go next, while their
		// graphics are still set.
		UiTest::TearDown();
		font_free_all();
		font_set_graphics(nullptr);
	}
	static std::vector<std::string> texts(const UiListbox &l)
	{
		std::vector<std::string> out;
		for (int i = 0; i < l.count(); i++)
			out.push_back(l.entry(i)->text);
		return out;
	}
	// Types the letter whose scan code is given.
	static int type(int scan) { return frame(scan); }
};

TEST_F(ListTest, SortedInsertIgnoresCaseAndKeepsTheOrderOfEqualTexts)
{
	UiListbox l;
	l.init(&w, 10, 10, 200, 200, 0, 0, 1, UI_LIST_SORTED, false);
	for (const char *t : {"beta", "Alpha", "alpha", "Beta", "gamma"})
		l.add(t);
	// With case ignored, "alpha" equals "Alpha" and "Beta" equals "beta"; an equal text goes
	// behind those already there, so the order of adding decides.
	EXPECT_EQ(texts(l), (std::vector<std::string>{"Alpha", "alpha", "beta", "Beta", "gamma"}));
	// Entries added before sorting was on stay where they are; the next sorted
	// one goes before the first greater text.
	UiListbox u;
	u.init(&w, 10, 10, 200, 200, 0, 0, 2, 0, false);
	u.add("c");
	u.add("a");
	u.set_sorted(true);
	u.add("b");
	EXPECT_EQ(texts(u), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(ListTest, ContentLimitDropsTheOldestEntries)
{
	UiListbox l;
	l.init(&w, 10, 10, 200, 200, 0, 100, 1, 0, false);
	for (const char *t : {"one", "two", "three", "four"})
		l.add(t);
	EXPECT_EQ(l.total_height(), 4 * 20 + 3 * 2);
	// Selects the entry about to be dropped, so that the drop has a selection to clear.
	l.select(l.entry(0), false);
	l.add("five"); // 5 * 20 + 4 * 2 = 108 > 100
	// Without "one" the total is 4 * 20 + 3 * 2 = 86, within the limit, so a single drop is
	// enough.
	EXPECT_EQ(texts(l), (std::vector<std::string>{"two", "three", "four", "five"}));
	EXPECT_EQ(l.get_selection(), nullptr); // it was the oldest
	// "two" stood at 22 before the drop; the tops are counted anew from 0.
	EXPECT_EQ(l.entry(0)->top(), 0);
}

TEST_F(ListTest, TextsOver254CharactersShowTheTooLongText)
{
	UiListbox l;
	l.init(&w, 10, 10, 200, 200, 0, 0, 1, 0, false);
	const std::string kept(254, 'k'), refused(255, 'r'), huge(300, 'h');
	// 254 characters is the longest text kept. From 255 on the entry is still added, but with the
	// fixed message as its text.
	EXPECT_EQ(std::string(l.add(kept.c_str())->text), kept);
	EXPECT_STREQ(l.add(refused.c_str())->text, UI_LIST_TEXT_TOO_LONG);
	EXPECT_STREQ(l.add(huge.c_str())->text, UI_LIST_TEXT_TOO_LONG);
	EXPECT_STREQ(l.add("")->text, "");
	// With preallocated text the entry points at the owner's text.
	UiListbox p;
	p.init(&w, 10, 10, 200, 200, 0, 0, 2, UI_LIST_PREALLOCATED, false);
	// EXPECT_EQ on character pointers compares addresses, so this shows that the text was not
	// copied. The owner has to keep it alive as long as the entry; here huge is declared before p
	// and so outlives it.
	EXPECT_EQ(p.add(huge.c_str())->text, huge.c_str());
}

TEST_F(ListTest, AnEntryOfFortyWrappedLinesIsLaidOutWhole)
{
	UiListbox l;
	// Wrap at 40 pixels: each four-letter word takes a line of its own.
	l.init(&w, 10, 10, 200, 460, 40, 0, 1, UI_LIST_WRAP | UI_LIST_BY_PIXELS, false);
	// Builds "w100 w101 ... w139". A word is 32 pixels wide and two with their space are 72, so a
	// 40 pixel line holds just one.
	std::string text;
	for (int i = 0; i < 40; i++)
		text += (i ? " w" : "w") + std::to_string(100 + i);
	UiListEntry *e = l.add(text.c_str(), -1, 0, 0, 1);
	EXPECT_EQ(e->lines, 40);
	// 40 lines of 20 pixels and 39 gaps of 1, the spacing given as the last argument of add: 839.
	EXPECT_EQ(e->height, 40 * 21 - 1);
	// The space at which a line breaks does not count towards the width.
	EXPECT_EQ(e->width, 4 * GLYPH);
	int seen = 0;
	std::string last;
	// The callback gets each line as a start and a length, so the text is taken by its length and
	// not up to a terminator.
	l.wrap(e, 0, [&](int i, const char *start, int length, int) {
		seen = i + 1;
		last.assign(start, (size_t)length);
	});
	EXPECT_EQ(seen, 40);
	EXPECT_EQ(last, "w139");
	// Drawing visits them all too (the view holds 21 of them).
	rec.glyphs.clear();
	l.render();
	// The inner height is 460 - 4 = 456, and 21 lines at 21 pixels take 441. This is a lower
	// bound, as a line cut by the edge may be drawn too.
	EXPECT_GE(rec.glyphs.size(), 21u * 4);
}

// Three entries of two lines each (pitch 20, height 40), tops 0, 42 and 84; the
// inner area is 50 pixels high.
class SnapTest : public ListTest {
protected:
	UiListbox l;
	// Lays the list out afresh with other flags. The count of pixels is checked after each init,
	// which shows that a second init drops the old entries. A failed ASSERT leaves make alone, not
	// the test that called it.
	void make(uint32_t flags)
	{
		l.init(&w, 0, 0, 204, 54, 8 * 4, 0, 1, UI_LIST_WRAP | flags, false);
		for (const char *t : {"aaaa bbbb", "cccc dddd", "eeee ffff"})
			ASSERT_EQ(l.add(t)->lines, 2);
		ASSERT_EQ(l.total_height(), 124);
		ASSERT_EQ(l.inner_height(), 50);
	}
};

TEST_F(SnapTest, TopRuleGoesToTheNextLineOrEntryStart)
{
	// Line starts are 0, 20, 42, 62, 84 and 104; entry starts are 0, 42 and 84. An offset between
	// two starts moves on to the later one, so 21 gives 42. 500 is first held to 124 - 50 = 74 and
	// then moves on to 84, past that limit.
	struct Case {
		uint32_t flags;
		int asked, got;
	} cases[] = {
		{0, 0, 0},		  {0, 5, 20},		    {0, 20, 20},	       {0, 21, 42},
		{0, 43, 62},		  {0, 63, 84},		    {0, 500, 84},	       {UI_LIST_BY_ENTRY, 5, 42},
		{UI_LIST_BY_ENTRY, 42, 42}, {UI_LIST_BY_ENTRY, 43, 84}, {UI_LIST_BY_PIXELS, 43, 43},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "flags " << c.flags << " asked " << c.asked);
		make(c.flags);
		l.set_vertical_offset(c.asked, false);
		EXPECT_EQ(l.vertical_offset(), c.got);
		EXPECT_EQ(l.vbar, nullptr);
	}
	// Pixel scrolling snaps when asked to.
	make(UI_LIST_BY_PIXELS);
	// The second argument asks for the snap in spite of the flag: 43 goes on to the line start at
	// 62.
	l.set_vertical_offset(43, true);
	EXPECT_EQ(l.vertical_offset(), 62);
}

TEST_F(SnapTest, BottomRuleRestsOnALineOrEntryBottom)
{
	// Here the view's bottom, offset + 50, goes back to the nearest bottom at or above it. Line
	// bottoms are 20, 40, 62, 82, 104 and 124; entry bottoms are 40, 82 and 124. Asked for 20, the
	// bottom is 70: by lines it goes to 62 and the offset is 12, by entries to 40 and the offset
	// is -10.
	struct Case {
		uint32_t flags;
		int asked, got;
	} cases[] = {
		{UI_LIST_BOTTOM, 0, -10},		     {UI_LIST_BOTTOM, 20, 12},	{UI_LIST_BOTTOM, 40, 32},
		{UI_LIST_BOTTOM, 74, 74},		     {UI_LIST_BOTTOM | UI_LIST_BY_ENTRY, 20, -10},
		{UI_LIST_BOTTOM | UI_LIST_BY_ENTRY, 74, 74}, {UI_LIST_BOTTOM | UI_LIST_BY_ENTRY, 40, 32},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "flags " << c.flags << " asked " << c.asked);
		make(c.flags);
		l.set_vertical_offset(c.asked, false);
		EXPECT_EQ(l.vertical_offset(), c.got);
	}
}

TEST_F(SnapTest, LineScrollingStepsThroughTheLinesOfAnEntry)
{
	make(0);
	l.scroll_down_line();
	EXPECT_EQ(l.vertical_offset(), 20); // inside the first entry
	l.scroll_down_line();
	EXPECT_EQ(l.vertical_offset(), 42);
	l.scroll_up_line();
	EXPECT_EQ(l.vertical_offset(), 20);
	l.scroll_up_line();
	EXPECT_EQ(l.vertical_offset(), 0);
	l.scroll_up_line(); // the first entry shows whole: nothing
	EXPECT_EQ(l.vertical_offset(), 0);
	make(UI_LIST_BY_ENTRY);
	l.scroll_down_line();
	EXPECT_EQ(l.vertical_offset(), 42);
}

TEST_F(ListTest, BottomAlignedViewFollowsTheNewestEntry)
{
	UiListbox l;
	l.init(&w, 0, 0, 204, 54, 0, 0, 1, UI_LIST_BOTTOM, false);
	l.add("one");
	// A negative offset leaves 30 empty pixels above the one entry, which rests on the bottom
	// edge.
	EXPECT_EQ(l.vertical_offset(), 20 - 50);
	for (const char *t : {"two", "three", "four"})
		l.add(t);
	// The last entry spans 66 to 86, so the offset is 36. That cuts through the second entry,
	// which is allowed because this view lines up bottoms and not tops.
	EXPECT_EQ(l.vertical_offset(), l.entry(3)->bottom() - 50);
	EXPECT_TRUE(l.is_completely_visible(l.entry(3)));
}

TEST_F(ListTest, EntryAtItsEdges)
{
	UiListbox l;
	l.init(&w, 0, 0, 200, 200, 0, 0, 1, 0, false);
	EXPECT_EQ(l.entry_at(0, 0, true), nullptr); // empty
	UiListEntry *a = l.add("abc"), *b = l.add("de");
	ASSERT_EQ(l.total_width(), 3 * GLYPH);
	// Entries span 0 to 19 and 22 to 41, and the content is 24 wide. Clamping helps with a y above
	// the first entry or in the gap, where 21 gives b; it does not help beside the content or
	// below the last entry.
	struct Case {
		int x, y;
		bool clamp;
		UiListEntry *want;
	} cases[] = {
		{0, 0, false, a},   {23, 19, false, a},	 {24, 0, false, nullptr}, {-1, 0, true, nullptr},
		{0, -1, true, a},   {0, -1, false, nullptr}, {0, 20, false, nullptr}, {0, 21, true, b},
		{0, 22, false, b},  {0, 41, false, b},	 {0, 42, true, nullptr},
	};
	for (const Case &c : cases)
		EXPECT_EQ(l.entry_at(c.x, c.y, c.clamp), c.want) << c.x << "," << c.y << " " << c.clamp;
}

TEST_F(ListTest, TypeAheadSearchesUntilAPauseOfOneAndAHalfSeconds)
{
	UiListbox l;
	l.init(&w, 0, 0, 200, 200, 0, 0, 1, UI_LIST_SORTED, false);
	// Sorted, this is alpha, beta, Bravo, bronze, Delta. The typed text grows to "b", "br" and
	// "bro", and each step selects the first entry that begins with it.
	for (const char *t : {"Delta", "alpha", "beta", "Bravo", "bronze"})
		l.add(t);
	l.set_focus();
	log.clear();
	type(48); // b
	EXPECT_STREQ(l.get_selection()->text, "beta");
	// Each key restarts the pause: 2000 ms pass in all, but no gap reaches 1500.
	advance(1000);
	type(19); // r
	EXPECT_STREQ(l.get_selection()->text, "Bravo");
	advance(1000);
	type(24); // o
	EXPECT_STREQ(l.get_selection()->text, "bronze");
	EXPECT_EQ(count(log, UI_EVENT_SELECTION_CHANGED), 3);
	advance(1501);
	frame();
	EXPECT_EQ(l.typed_length(), 0);
	type(0x1000 | 32); // Shift+D: a new search, case ignored
	EXPECT_STREQ(l.get_selection()->text, "Delta");
	// Enter ends the search but is handed back, so the caller can still act on it.
	EXPECT_EQ(frame(UI_KEY_ENTER), UI_KEY_ENTER);
	EXPECT_EQ(l.typed_length(), 0);
}

TEST_F(ListTest, ArrowsSelectOrScrollAndTheMouseSelectsAndDoubleClicks)
{
	UiListbox l;
	l.init(&w, 0, 0, 204, 54, 0, 0, 7, 0, false);
	for (const char *t : {"a", "b", "c", "d"})
		l.add(t);
	l.set_focus();
	l.set_vertical_offset(42, false); // tops 0, 22, 44, 66: held to 36, then 44
	ASSERT_EQ(l.vertical_offset(), 44);
	log.clear();
	EXPECT_EQ(frame(UI_KEY_UP), 0);
	EXPECT_EQ(l.get_selection(), l.entry(2)); // the entry at the view's top
	EXPECT_EQ(log, (EventLog{{24, 7}}));
	EXPECT_EQ(frame(UI_KEY_DOWN), 0);
	// Already on the last entry: the key is consumed, but the selection stays and no event is
	// sent.
	EXPECT_EQ(frame(UI_KEY_DOWN), 0);
	EXPECT_EQ(l.get_selection(), l.entry(3));
	EXPECT_TRUE(l.is_completely_visible(l.entry(3)));
	// The mouse: a click selects, a double click on the selection sends 25 alone.
	ASSERT_EQ(l.vertical_offset(), 44);
	move(10, 2 + 5); // content y 49: the third entry
	frame();
	press();
	frame();
	release();
	frame();
	EXPECT_EQ(l.get_selection(), l.entry(2));
	// One each for the up key, the first down key and the click.
	EXPECT_EQ(count(log, UI_EVENT_SELECTION_CHANGED), 3);
	log.clear();
	ui_state.left_double_allowed = true;
	press();
	script.double_click[0] = true;
	frame();
	release();
	frame();
	EXPECT_EQ(count(log, UI_EVENT_ENTRY_DOUBLE_CLICKED), 1);
	EXPECT_EQ(count(log, UI_EVENT_SELECTION_CHANGED), 0);

	UiListbox n;
	n.init(&w, 300, 0, 204, 54, 0, 0, 8, UI_LIST_NO_SELECT, false);
	for (const char *t : {"a", "b", "c", "d"})
		n.add(t);
	n.set_focus();
	EXPECT_EQ(frame(UI_KEY_DOWN), 0);
	EXPECT_EQ(n.get_selection(), nullptr);
	EXPECT_EQ(n.vertical_offset(), 22);
}

TEST_F(ListTest, ScrollBarIsEnabledOnlyWhileEntriesOverflowAndFollowsTheOffset)
{
	UiListbox l;
	l.init(&w, 0, 0, 204, 54, 0, 0, 1, UI_LIST_VSCROLL | UI_LIST_HSCROLL, false);
	ASSERT_NE(l.vbar, nullptr);
	ASSERT_NE(l.hbar, nullptr);
	EXPECT_EQ(l.vbar->get_parent(), &l);
	l.add("a");
	frame();
	EXPECT_TRUE(l.vbar->is_disabled());
	for (const char *t : {"b", "c", "d", "e"})
		l.add(t);
	frame();
	EXPECT_FALSE(l.vbar->is_disabled());
	EXPECT_EQ(l.vbar->total(), l.total_height());
	l.set_vertical_offset(42, false);
	// No entry starts at 42, so the list moves on to 44, and the bar shows the offset reached, not
	// the one asked for.
	EXPECT_EQ(l.vbar->get_value(), 44);
	// The bar's down arrow scrolls a line.
	UiButton *down = l.vbar->increment;
	move(down->abs_x() + 2, down->abs_y() + 2);
	frame();
	press();
	frame();
	release();
	frame();
	EXPECT_EQ(l.vertical_offset(), 66);
	EXPECT_EQ(l.vbar->get_value(), 66);
}

// The hooks below capture nothing, so they log into a variable outside the test.
std::vector<std::string> calls;

TEST_F(ListTest, LevelBrowserQueuesTheChosenLevelThroughTheGamesHooks)
{
	calls.clear();
	static UiGameHooks hooks{};
	hooks.play_sound = [](int s) { calls.push_back("sound " + std::to_string(s)); };
	hooks.queue_level = [](const char *f) { calls.push_back(std::string("queue ") + f); };
	hooks.leave_client_game = [] { calls.push_back("leave"); };
	hooks.clear_save_image = [] { calls.push_back("clear"); };
	hooks.request_level_load = [] { calls.push_back("load"); };
	hooks.pop_state = [] { calls.push_back("pop"); };
	ui_set_game_hooks(&hooks);
	ui_level_browser_open(); // no packs here: an empty list
	UiListbox *l = ui_level_browser_list();
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(l->count(), 0);
	EXPECT_EQ(l->flags, UI_LIST_SORTED | UI_LIST_VSCROLL);
	ui_level_browser_key(UI_KEY_ENTER);
	// With nothing selected, Enter plays a sound and queues no level.
	EXPECT_EQ(calls, (std::vector<std::string>{"sound 2"}));
	for (const char *t : {"town.bcl", "docks.BCL", "depot", "alley.bcl"})
		l->add(t);
	l->set_focus();
	calls.clear();
	ui_level_browser_key(32); // d
	ui_level_browser_key(18); // e
	// The keys only collect the text; the selection is checked after this call.
	ui_level_browser_type_ahead();
	EXPECT_STREQ(l->get_selection()->text, "depot");
	ui_level_browser_key(UI_KEY_ENTER);
	// "depot" has no extension, so ".bcl" is added. The level is queued before the load is
	// requested.
	EXPECT_EQ(calls, (std::vector<std::string>{"queue depot.bcl", "leave", "clear", "load"}));
	advance(1001); // the typed text runs out
	ui_level_browser_type_ahead();
	l->select(l->entry(0), false);
	// With the typed text gone, this call must leave the new selection alone.
	ui_level_browser_type_ahead();
	EXPECT_STREQ(l->get_selection()->text, "alley.bcl");
	calls.clear();
	// Esc only asks for the state to be popped; the window stays until the close below.
	ui_level_browser_key(UI_KEY_ESC);
	EXPECT_EQ(calls, (std::vector<std::string>{"pop"}));
	ui_level_browser_close();
	EXPECT_FALSE(ui_level_browser_is_open());
	EXPECT_EQ(ui_state.windows.size(), 1u); // the fixture's own window
}

} // namespace
