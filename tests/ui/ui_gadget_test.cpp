// The toolkit's gadget kinds under scripted mouse and keys: the button's
// state machine and its timers, check boxes and radio buttons, the input box
// with its character sets and lengths, the slider and the static.
#include <cstring>
#include <string>

#include "tests/ui/ui_fixture.h"

namespace {

class GadgetTest : public UiTest {
protected:
	UiWindow w;
	EventLog log;
	void SetUp() override
	{
		UiTest::SetUp();
		w.init(0, 0, 400, 300, 1, 0);
		w.callback = logger(log);
	}
	// Milliseconds (from the first frame) at which event 12 arrived.
	std::vector<int> clicks_over(int frames, int ms_per_frame)
	{
		std::vector<int> at;
		for (int t = 0; t < frames; t++) {
			const size_t before = log.size();
			frame(0, 0);
			for (size_t i = before; i < log.size(); i++)
				if (log[i].first == UI_EVENT_CLICKED)
					at.push_back(t * ms_per_frame);
			advance(ms_per_frame);
		}
		return at;
	}
};

TEST_F(GadgetTest, RepeatingButtonClicksAtPressThenEvery150AfterThe450)
{
	UiButton b;
	b.init(&w, 10, 10, 40, 20, 3, UI_BUTTON_REPEATS, false);
	move(20, 20);
	press();
	// Held over it for one second, in 10 ms frames.
	EXPECT_EQ(clicks_over(100, 10), (std::vector<int>{0, 450, 600, 750, 900}));
	// Moved off and released there: no further click.
	move(300, 200);
	log.clear();
	frame(0, 500);
	release();
	frame();
	frame(0, 500);
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 0);
	EXPECT_EQ(b.state, UI_BUTTON_IDLE);
}

TEST_F(GadgetTest, PlainButtonClicksOnReleaseOverIt)
{
	UiButton b;
	b.init(&w, 10, 10, 40, 20, 3, 0, false);
	move(20, 20);
	press();
	frame();
	EXPECT_TRUE(b.is_drawn_pressed());
	move(300, 200);
	frame();
	EXPECT_FALSE(b.is_drawn_pressed());
	release();
	frame();
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 0);

	move(20, 20);
	press();
	frame();
	move(300, 200);
	frame();
	move(21, 21); // back on before the release
	frame();
	release();
	frame();
	EXPECT_EQ(log.back(), std::make_pair(int(UI_EVENT_CLICKED), 3));
	EXPECT_TRUE(b.is_clicked());
	frame();
	EXPECT_FALSE(b.is_clicked()); // a click lasts until the next pass
}

TEST_F(GadgetTest, HotkeyShowsThePressFor100MsThenClicks)
{
	UiButton b;
	b.init(&w, 10, 10, 40, 20, 3, 0, false);
	b.set_hotkey(0x4000 | 31, 0); // Ctrl+S
	EXPECT_EQ(frame(0x4000 | 31, 60), 0);
	EXPECT_TRUE(b.is_drawn_pressed());
	frame(0, 39);
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 0);
	frame(0, 1);
	frame();
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 1);
	// Enter clicks the window's selection the same way.
	w.selected = &b;
	EXPECT_EQ(frame(UI_KEY_ENTER, 100), 0);
	frame();
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 2);
}

TEST_F(GadgetTest, HotkeysGoToTheInputBoxThatHasTheFocus)
{
	UiButton b;
	b.init(&w, 10, 10, 40, 20, 3, 0, false);
	b.set_hotkey(30, 0); // 'a'
	UiInputbox in;
	in.init(&w, 10, 100, 200, 20, 4, 0, false);
	in.set_focus();
	EXPECT_EQ(frame(30, 200), 0);
	frame();
	EXPECT_STREQ(in.get_text(), "a");
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 0);
}

TEST_F(GadgetTest, KeyConsumedInsideAContainerIsNotSeenAfterIt)
{
	UiContainer box;
	box.init(&w, 0, 0, 100, 100, 5, 0, false);
	UiButton inside, after;
	inside.init(&w, 0, 0, 10, 10, 6, 0, false);
	inside.set_parent(&box);
	inside.set_hotkey(30, 0);
	// Attached first, the container comes last in the sibling list; the one
	// attached after it, first. So a second container holds the later one.
	UiContainer box2;
	box2.init(&w, 200, 0, 100, 100, 7, 0, false);
	after.init(&w, 0, 0, 10, 10, 8, 0, false);
	after.set_parent(&box2);
	after.set_hotkey(30, 0);
	// Sibling order is newest first: box2 sees the key before box.
	EXPECT_EQ(frame(30, 200), 0);
	frame();
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 1);
	EXPECT_EQ(log.back().second, 8);
}

TEST_F(GadgetTest, CheckboxTogglesOnReleaseOverItAndRefusesWhenDisabled)
{
	UiCheckbox c;
	c.init(&w, 10, 10, 12, 12, "", 4, 0, -1, false, 9, false);
	EXPECT_EQ(c.w, 16);
	move(15, 15);
	frame();
	press();
	frame();
	EXPECT_EQ(c.look, UI_LOOK_PRESSED);
	EXPECT_FALSE(c.is_checked());
	release();
	frame();
	EXPECT_TRUE(c.is_checked());
	EXPECT_EQ(count(log, UI_EVENT_TOGGLED), 1);
	c.set_hotkey(30, 0);
	EXPECT_EQ(frame(30), 0);
	EXPECT_FALSE(c.is_checked());

	static int refusals;
	refusals = 0;
	static UiGameHooks hooks{};
	hooks.play_sound = [](int) { refusals++; };
	ui_set_game_hooks(&hooks);
	ui_state.sound_slots[3] = 5;
	c.set_disabled(true);
	EXPECT_EQ(frame(30), 30);
	EXPECT_EQ(refusals, 1);
	EXPECT_EQ(c.look, UI_LOOK_DISABLED);
}

TEST_F(GadgetTest, OneRadioButtonCheckedPerContainer)
{
	UiContainer box;
	box.init(&w, 0, 0, 300, 200, 5, 0, false);
	UiRadioButton r[3];
	r[0].init(&box, 10, 10, 10, 10, "", 0, 0, -1, 20, false);
	r[1].init(&box, 10, 40, 10, 10, "", 0, 0, -1, 21, false);
	r[2].init(&box, 10, 70, 10, 10, "", 0, 0, -1, 22, false);
	UiCheckbox other;
	other.init(&w, 100, 10, 10, 10, "", 0, 0, -1, true, 23, false);
	other.set_parent(&box);
	EXPECT_TRUE(r[0].is_checked()); // the first child starts checked
	EXPECT_FALSE(r[1].is_checked());

	// By mouse.
	move(15, 45);
	frame();
	press();
	frame();
	release();
	frame();
	EXPECT_FALSE(r[0].is_checked());
	EXPECT_TRUE(r[1].is_checked());
	EXPECT_TRUE(other.is_checked()); // only radio buttons are touched
	// The checked one clicked again stays checked and sends nothing.
	log.clear();
	press();
	frame();
	release();
	frame();
	EXPECT_TRUE(r[1].is_checked());
	EXPECT_EQ(count(log, UI_EVENT_TOGGLED), 0);
	// By hotkey and by Enter.
	r[2].set_hotkey(30, 0);
	EXPECT_EQ(frame(30), 0);
	EXPECT_TRUE(r[2].is_checked());
	EXPECT_FALSE(r[1].is_checked());
	w.selected = &r[0];
	EXPECT_EQ(frame(UI_KEY_ENTER), 0);
	EXPECT_TRUE(r[0].is_checked());
	EXPECT_FALSE(r[2].is_checked());
}

TEST(CharacterSpec, RangesSingleCharactersAndMalformedSpecs)
{
	struct Case {
		const char *spec;
		bool ok;
		const char *set;
	} cases[] = {
		{"0-9", true, "0123456789"},
		{"a-dA-C_", true, "ABC_abcd"},
		{"a--", true, "-a"},
		{"+-a", true, "+-a"},
		{"x", true, "x"},
		{"", true, ""},
		{"a-Z", false, nullptr},
		{"a-", false, nullptr},
		{"0-a", false, nullptr},
		{"A-9", false, nullptr},
	};
	for (const Case &c : cases) {
		char set[256] = "unchanged";
		EXPECT_EQ(ui_parse_char_spec(c.spec, set), c.ok) << c.spec;
		EXPECT_STREQ(set, c.ok ? c.set : "unchanged") << c.spec;
	}
	char set[256] = "same";
	EXPECT_FALSE(ui_parse_char_spec(nullptr, set));
	EXPECT_STREQ(set, "same");
}

class InputTest : public GadgetTest {
protected:
	UiInputbox in;
	void SetUp() override
	{
		GadgetTest::SetUp();
		in.init(&w, 10, 10, 300, 20, 4, 0, false);
		in.set_focus();
		log.clear();
	}
	int type(char c)
	{
		static const char row[] = "qwertyuiop";
		const char *p = strchr(row, c);
		return frame(p ? 16 + int(p - row) : 0);
	}
};

TEST_F(InputTest, LengthDefaultsTo80AndIsHeldTo255)
{
	EXPECT_EQ(in.get_max_length(), 80);
	for (int i = 0; i < 80; i++)
		type('q');
	EXPECT_EQ(strlen(in.get_text()), 80u);
	log.clear();
	EXPECT_EQ(type('q'), 0);
	EXPECT_EQ(strlen(in.get_text()), 80u);
	EXPECT_EQ(count(log, UI_EVENT_CHAR_REFUSED), 1);

	in.set_max_length(100000);
	EXPECT_EQ(in.get_max_length(), 255);
	for (int i = 0; i < 200; i++)
		type('w');
	EXPECT_EQ(strlen(in.get_text()), 255u);
	EXPECT_FALSE(in.set_text(std::string(256, 'x').c_str()));
	EXPECT_TRUE(in.set_text(std::string(255, 'x').c_str()));
	in.set_max_length(3);
	EXPECT_STREQ(in.get_text(), "xxx");
	EXPECT_FALSE(in.set_text("four"));
}

TEST_F(InputTest, EditingKeysAndRefusals)
{
	static int refusals;
	refusals = 0;
	static UiGameHooks hooks{};
	hooks.play_sound = [](int) { refusals++; };
	ui_set_game_hooks(&hooks);
	ui_state.sound_slots[5] = 9;
	EXPECT_EQ(frame(UI_KEY_BACKSPACE), 0);
	EXPECT_EQ(refusals, 1);
	EXPECT_EQ(count(log, UI_EVENT_TEXT_CHANGED), 0);
	type('t');
	type('e');
	EXPECT_STREQ(in.get_text(), "te");
	EXPECT_EQ(frame(UI_KEY_LEFT), 0);
	EXPECT_STREQ(in.get_text(), "t");
	EXPECT_EQ(frame(UI_KEY_ESC), 0);
	EXPECT_STREQ(in.get_text(), "");
	in.flags |= UI_INPUT_IGNORE_ESC;
	type('r');
	EXPECT_EQ(frame(UI_KEY_ESC), 0);
	EXPECT_STREQ(in.get_text(), "r");
	EXPECT_EQ(frame(0x4000 | 16), 0); // Ctrl+Q: consumed, nothing typed
	EXPECT_STREQ(in.get_text(), "r");
	EXPECT_EQ(frame(73), 0); // keypad 9 types the digit
	EXPECT_STREQ(in.get_text(), "r9");

	ASSERT_TRUE(in.set_valid_characters("0-9"));
	EXPECT_EQ(type('y'), 21); // not allowed: the key goes back unconsumed
	EXPECT_STREQ(in.get_text(), "r9");
	EXPECT_FALSE(in.set_valid_characters("a-Z"));
	EXPECT_STREQ(in.valid, "0123456789");
	ASSERT_TRUE(in.set_valid_characters(""));
	ASSERT_TRUE(in.set_invalid_characters("q"));
	EXPECT_EQ(type('q'), 16);
	EXPECT_EQ(type('w'), 0);
}

TEST_F(GadgetTest, SliderValueIsHeldWhenSetAndByTheDrawing)
{
	UiSlider s;
	s.init(&w, 100, 100, 110, 10, true, 10, 11, 5, 0, false);
	s.set_value(50);
	EXPECT_EQ(s.get_value(), 10);
	s.set_value(-3);
	EXPECT_EQ(s.get_value(), 0);
	int mx, my, mw, mh;
	s.marker_rect(&mx, &my, &mw, &mh);
	EXPECT_EQ(mx, 0);

	// Dragging the marker past its track: outside the range until drawn.
	move(105, 105);
	frame();
	press();
	frame();
	EXPECT_EQ(s.drag_state, 1);
	move(300, 105); // 195 pixels: 19.5 -> 20 steps
	frame();
	EXPECT_EQ(s.get_value(), 20);
	s.render();
	EXPECT_EQ(s.get_value(), 10);
	press(1); // the right button cancels the drag
	frame();
	EXPECT_EQ(s.get_value(), 0);
	EXPECT_EQ(s.drag_state, 0);
	release(1);
	release();
	frame();

	// Paging: a press after the marker, then every 150 ms after 450 ms.
	s.set_page_step(2);
	move(150, 105);
	frame();
	press();
	frame(0, 450);
	EXPECT_EQ(s.get_value(), 2);
	frame(0, 150);
	EXPECT_EQ(s.get_value(), 4);
	frame();
	EXPECT_EQ(s.get_value(), 6);
	release();
	frame();

	// A single position keeps the marker at the start.
	UiSlider one;
	one.init(&w, 0, 200, 100, 10, true, 10, 1, 6, 0, false);
	one.value = 5;
	one.marker_rect(&mx, &my, &mw, &mh);
	EXPECT_EQ(mx, 0);
}

TEST_F(GadgetTest, SliderArrowButtonsStepTheValue)
{
	UiSlider s;
	s.init(&w, 100, 100, 130, 10, true, 10, 5, 5, UI_SLIDER_ARROWS, false);
	EXPECT_EQ(s.x, 111);
	EXPECT_EQ(s.w, 108);
	ASSERT_NE(s.increment, nullptr);
	EXPECT_EQ(s.increment->abs_x(), 111 + 109);
	move(s.increment->abs_x() + 2, 105);
	frame();
	press();
	frame();
	frame();
	EXPECT_EQ(s.get_value(), 1);
	release();
	frame();
}

TEST_F(GadgetTest, StaticSendsOneEventPerLeftPress)
{
	UiStatic st;
	st.init(&w, 10, 10, 50, 20, 12, false);
	move(15, 15);
	press();
	frame();
	frame();
	release();
	frame();
	EXPECT_EQ(count(log, UI_EVENT_STATIC_CLICKED), 1);
	EXPECT_FALSE(st.is_selectable());
}

} // namespace
