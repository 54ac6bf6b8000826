// UI table files written by the test writer, read into windows: the window
// part, every gadget kind with positions made relative to their parents,
// hotkeys, nesting, and the files the reader refuses.
#include <string>

#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_table.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_tbl_writer.h"
#include "tests/ui/ui_fixture.h"
#include "tools/ui_gallery_tbl.h"

namespace {

// Leaves w uninitialised on purpose of the tests: load has to set it up from the table, so a
// failed load can be told by the window not being listed.
class TableTest : public UiTest {
protected:
	TempDir dir;
	UiWindow w;
	// Writes the text as "t.tbl" in a freshly scanned game folder and loads it.
	bool load(const std::string &text, const char *name = "t.tbl")
	{
		dir.write("t.tbl", text);
		// The file system is restarted for each load, so that a file written a moment ago is
		// found.
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".tbl", 0);
		return w.load(name, PATH_TYPE_SEARCH_ALL);
	}
	// The cast is unchecked: the caller must name the type that the table gives this id. An
	// unknown id has to be caught by the caller before use, as the test of "ok" does.
	template <typename T>
	T *get(int id)
	{
		return static_cast<T *>(w.find_gadget_by_id(id));
	}
};

TEST_F(TableTest, TheSampleLoadsEveryKindRelativeToItsParent)
{
	ASSERT_TRUE(load(ui_tbl::write(ui_tbl::sample())));
	EXPECT_TRUE(ui_window_listed(&w));
	EXPECT_EQ(w.x, 20);
	EXPECT_EQ(w.w, 600);
	EXPECT_STREQ(w.name, "Sample");
	EXPECT_EQ(w.get_id(), 7);
	EXPECT_EQ(w.get_flags(), 1u | UI_WINDOW_ALLOW_ARROWS | UI_WINDOW_ALWAYS_SELECTION);

	UiButton *ok = get<UiButton>(1);
	ASSERT_NE(ok, nullptr);
	EXPECT_EQ(ok->get_gadget_kind(), UI_GADGET_BUTTON);
	EXPECT_EQ(ok, w.find_gadget("OK")); // names ignore case
	EXPECT_EQ(ok->x, 20);
	EXPECT_EQ(ok->y, 20);
	EXPECT_EQ(ok->flags, UI_BUTTON_REPEATS);
	EXPECT_STREQ(ok->get_text(), "OK");
	// 0x4000 for Ctrl, 0x1000 for Shift and 15 for Tab make 0x500F.
	EXPECT_EQ(ok->hotkeys[0], 0x500F); // Ctrl+Shift+Tab
	EXPECT_EQ(ok->hotkeys[1], UI_KEY_ENTER);
	EXPECT_FALSE(ok->is_hotkey(UI_KEY_ESC)); // the third is left
	ASSERT_EQ(ok->tooltips.size(), 1u);
	EXPECT_STREQ(ok->tooltips[0].text, "Accepts");
	EXPECT_EQ(ok->tooltips[0].y_offset, 26);
	EXPECT_EQ(ok->tooltips[0].n, -1);

	UiContainer *box = get<UiContainer>(2);
	EXPECT_STREQ(box->caption, "Options");
	EXPECT_EQ(box->frame_style, 0u);
	UiRadioButton *first = get<UiRadioButton>(3), *second = get<UiRadioButton>(4);
	EXPECT_EQ(first->get_parent(), box);
	// Parents are taken off one by one: the container's 100 already holds the window's 20, so just
	// the container is subtracted here.
	EXPECT_EQ(first->x, 10); // 110, 60 in a container at 100, 50 (window at 20, 10)
	EXPECT_EQ(first->y, 10);
	EXPECT_EQ(first->abs_x(), 110); // screen pixels, as written
	EXPECT_TRUE(first->is_checked());
	EXPECT_FALSE(second->is_checked());
	EXPECT_EQ(second->hotkeys[0], 60); // F2
	UiContainer *inner = get<UiContainer>(5);
	EXPECT_EQ(inner->get_parent(), box);
	EXPECT_EQ(inner->x, 100);
	UiCheckbox *check = get<UiCheckbox>(6);
	EXPECT_EQ(check->get_parent(), inner);
	// Two containers deep: 100 for the outer one, 100 for the inner and 10 here put the box at 210
	// on the screen.
	EXPECT_EQ(check->x, 10);
	EXPECT_TRUE(check->is_checked());
	EXPECT_EQ(check->label_x, 4);
	EXPECT_EQ(check->tooltips[0].n, 3);

	UiInputbox *in = get<UiInputbox>(8);
	EXPECT_EQ(in->flags, UI_INPUT_PASSWORD);
	EXPECT_EQ(in->password_char, '#');
	// The set is kept in character order, digits before letters, whatever the order in the spec.
	EXPECT_STREQ(in->valid, "0123456789abcdefghijklmnopqrstuvwxyz");
	EXPECT_EQ(in->get_max_length(), 255); // 1000 asked
	EXPECT_STREQ(in->get_text(), "abc");
	EXPECT_EQ(in->vertical_justification, 2);

	UiListbox *l = get<UiListbox>(9);
	EXPECT_EQ(l->flags, UI_LIST_WRAP | UI_LIST_SORTED | UI_LIST_VSCROLL); // both: the vertical only
	EXPECT_NE(l->vbar, nullptr);
	EXPECT_EQ(l->hbar, nullptr);
	UiSlider *s = get<UiSlider>(10);
	EXPECT_EQ(s->get_positions(), 11);
	EXPECT_EQ(s->get_value(), 4);
	EXPECT_TRUE(s->horizontal);
	UiStatic *st = get<UiStatic>(11);
	EXPECT_STREQ(st->get_text(), "Hello");
	EXPECT_EQ(st->horizontal_justification, 1);

	// Everything is owned: the window frees it.
	w.destroy();
	EXPECT_TRUE(w.gadgets().empty());
}

TEST(UiKeyNames, NamesGiveTheirCodes)
{
	// The modifiers have codes of their own here, though a hotkey made of Shift alone is refused
	// when a table is read.
	EXPECT_EQ(ui_key_code_by_name("Tab"), 15);
	EXPECT_EQ(ui_key_code_by_name("pad enter"), 156);
	EXPECT_EQ(ui_key_code_by_name("Shift"), 42);
	EXPECT_EQ(ui_key_code_by_name("Alt"), 56);
	EXPECT_EQ(ui_key_code_by_name("\\"), 43);
	EXPECT_EQ(ui_key_code_by_name("Delete"), 211);
	// 256 stands for no such key. It does not fit in the low byte that holds a key's code, so it
	// cannot be mistaken for one.
	EXPECT_EQ(ui_key_code_by_name("Nothing"), 256);
	EXPECT_EQ(ui_key_code_by_name(""), 256);
}

TEST_F(TableTest, ASliderWithItsOwnArrowButtonsKeepsTheAutomaticOnesToo)
{
	ui_tbl::Window t;
	t.gadgets.push_back(ui_tbl::Gadget("Slider", 1, 100, 100)
				    .add("$Size: 200, 12")
				    .add("$Horizontal")
				    .add("$Marker size: 12")
				    .add("+Left button")
				    .add("$Id: 2\n$Position: 80, 100\n$Size: 12, 12")
				    .add("+Right button")
				    .add(": \"more\"\n$Id: 3\n$Position: 310, 100\n$Size: 12, 12"));
	ASSERT_TRUE(load(ui_tbl::write(t)));
	UiSlider *s = get<UiSlider>(1);
	// The written 100 plus a 12 pixel button and 1 pixel more.
	EXPECT_EQ(s->x, 113); // made room for the automatic buttons
	int children = 0;
	for (UiGadget *c = s->first_child(); c; c = c->next_sibling())
		children++;
	// Two automatic buttons and the two from the table. The pointers checked next lead to the
	// table's own, so those are the ones the slider works with.
	EXPECT_EQ(children, 4);
	EXPECT_EQ(s->decrement, get<UiButton>(2));
	EXPECT_EQ(s->increment, get<UiButton>(3));
	// The table text does not ask for repeating, so the flag comes from the slider.
	EXPECT_EQ(s->increment->flags & UI_BUTTON_REPEATS, UI_BUTTON_REPEATS);
	EXPECT_EQ(s->increment->abs_x(), 310);
}

TEST_F(TableTest, MalformedFilesEndInTheParsersError)
{
	// Each window breaks one rule, so that a refusal has a single cause: no end mark, a radio
	// button outside a container, numbers beyond the signed 16-bit range, a modifier without a
	// key, a missing size, a text of 64 characters and too deep a nesting.
	ui_tbl::Window no_end;
	no_end.end = false;
	ui_tbl::Window radio_outside;
	radio_outside.gadgets.push_back(ui_tbl::Gadget("Radio button", 1, 0, 0).add("$Box size: 1, 1").add("$Label: \"r\""));
	ui_tbl::Window far;
	far.gadgets.push_back(ui_tbl::Gadget("Static", 1, 40000, 0).add("$Size: 1, 1"));
	ui_tbl::Window big_id;
	big_id.gadgets.push_back(ui_tbl::Gadget("Static", -40000, 0, 0).add("$Size: 1, 1"));
	ui_tbl::Window shift_alone;
	shift_alone.gadgets.push_back(ui_tbl::Gadget("Button", 1, 0, 0).add("$Size: 1, 1").add("+Hotkey: Shift"));
	ui_tbl::Window no_size;
	no_size.gadgets.push_back(ui_tbl::Gadget("Button", 1, 0, 0));
	ui_tbl::Window long_text;
	long_text.gadgets.push_back(
		ui_tbl::Gadget("Static", 1, 0, 0).add("$Size: 1, 1").add("+Text: \"" + std::string(64, 'x') + "\""));
	// 65 containers, one in the other.
	ui_tbl::Gadget deep("Container", 100, 0, 0);
	deep.add("$Size: 1, 1");
	// Wraps the container so far in a new one 64 times, which makes 65 with the first. The
	// innermost has id 100, clear of the 0 to 63 used here, so that no id occurs twice.
	for (int i = 0; i < 64; i++) {
		ui_tbl::Gadget outer("Container", i, 0, 0);
		outer.add("$Size: 1, 1").child(deep);
		deep = outer;
	}
	ui_tbl::Window nested;
	nested.gadgets.push_back(deep);
	// The parser ends the process with code 1 instead of returning false, unlike a file that
	// cannot be opened.
	for (const ui_tbl::Window *t : {&no_end, &radio_outside, &far, &big_id, &shift_alone, &no_size, &long_text, &nested})
		EXPECT_EXIT_CODE(load(ui_tbl::write(*t)), 1);
	// 64 deep is fine.
	ui_tbl::Window ok;
	// Taking the outermost container off leaves 64, the deepest nesting accepted.
	ok.gadgets.push_back(deep.children[0]);
	EXPECT_TRUE(load(ui_tbl::write(ok)));
}

TEST_F(TableTest, TheGallerysOwnTableHoldsEveryKind)
{
	ASSERT_TRUE(load(ui_gallery_tbl()));
	// Indexed by gadget kind, so the kind codes must stay below 9.
	bool kinds[9] = {};
	for (UiGadget *g : w.gadgets())
		kinds[g->get_gadget_kind()] = true;
	for (int k = UI_GADGET_CONTAINER; k <= UI_GADGET_LISTBOX; k++)
		EXPECT_TRUE(kinds[k]) << k;
}

TEST_F(TableTest, AFileThatCannotBeOpenedMakesNothing)
{
	// load still writes "t.tbl", but asks for a name that is not in the folder. The window must
	// not be half made: it is neither listed nor counted.
	EXPECT_FALSE(load("", "missing.tbl"));
	EXPECT_FALSE(ui_window_listed(&w));
	EXPECT_TRUE(ui_state.windows.empty());
}

} // namespace
