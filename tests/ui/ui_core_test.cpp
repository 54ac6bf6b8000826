// The toolkit's windows and gadget trees: hit tests, focus and event
// bubbling, keyboard selection and arrow navigation, tooltips, modal windows,
// UI levels and destruction during a pass.
#include <climits>
#include <memory>

#include "tests/ui/ui_fixture.h"

namespace {

using CoreTest = UiTest;

TEST_F(CoreTest, AutomaticIdsCountDownAndOwnIdsStay)
{
	UiWindow w;
	w.init(0, 0, 100, 100, 0, 0);
	EXPECT_EQ(w.get_id(), 0);
	UiButton a, b;
	a.init(&w, 0, 0, 10, 10, -5, 0, false);
	b.init(&w, 0, 0, 10, 10, -1, 0, false);
	EXPECT_LT(a.get_id(), 0);
	EXPECT_EQ(b.get_id(), a.get_id() - 1);
}

TEST_F(CoreTest, EarlierSiblingWinsTheHitTestAndIsDrawnLast)
{
	UiWindow w;
	w.init(10, 10, 200, 200, 1, 0);
	UiButton first, second;
	first.init(&w, 0, 0, 50, 50, 1, 0, false);
	second.init(&w, 25, 25, 50, 50, 2, 0, false);
	EXPECT_EQ(w.gadget_at(40, 40), &first); // overlap: the earlier one
	EXPECT_EQ(w.gadget_at(80, 80), &second);
	EXPECT_EQ(w.gadget_at(5, 5), nullptr);	 // outside the window
	EXPECT_EQ(w.gadget_at(150, 150), nullptr); // window, no gadget
	EXPECT_EQ(w.first_top_level(), &second);   // drawn first
	second.set_hidden(true);
	EXPECT_EQ(w.gadget_at(80, 80), nullptr);

	// Children are hit before their container; positions are relative to the parent.
	UiContainer box;
	box.init(&w, 100, 100, 80, 80, 3, 0, false);
	UiButton inner;
	inner.init(&w, 10, 10, 20, 20, 4, 0, false);
	inner.set_parent(&box);
	EXPECT_EQ(inner.abs_x(), 120);
	EXPECT_EQ(w.gadget_at(125, 125), &inner);
	EXPECT_EQ(w.gadget_at(170, 170), &box);
}

TEST_F(CoreTest, FocusSendsLossThenGainAndEventsBubbleToTheWindow)
{
	UiWindow w;
	EventLog window_log, box_log;
	w.init(0, 0, 200, 200, 50, 0);
	w.callback = logger(window_log);
	UiContainer box;
	box.init(&w, 0, 0, 100, 100, 60, 0, false);
	box.callback = logger(box_log);
	UiButton a, b;
	a.init(&w, 0, 0, 10, 10, 7, 0, false);
	b.init(&w, 20, 0, 10, 10, 8, 0, false);
	a.set_parent(&box);

	a.set_focus();
	a.set_focus(); // again: loses, then gains
	b.set_focus();
	const EventLog expect_window = {{3, 7}, {4, 7}, {3, 7}, {4, 7}, {3, 8}};
	EXPECT_EQ(window_log, expect_window);
	// The container saw its child's events, with the child's id.
	const EventLog expect_box = {{3, 7}, {4, 7}, {3, 7}, {4, 7}};
	EXPECT_EQ(box_log, expect_box);

	// A handled event goes no further.
	window_log.clear();
	box.callback = [](int, int) { return true; };
	a.send_event(UI_EVENT_CLICKED, UI_PARAM_SELF);
	EXPECT_TRUE(window_log.empty());

	// Hiding or disabling the focus releases it with event 4.
	window_log.clear();
	b.set_disabled(true);
	EXPECT_EQ(ui_state.focus, nullptr);
	EXPECT_EQ(window_log, (EventLog{{4, 8}}));
}

TEST_F(CoreTest, ClickOnEmptyWindowReleasesTheFocus)
{
	UiWindow w;
	EventLog log;
	w.init(0, 0, 200, 200, 1, 0);
	w.callback = logger(log);
	UiInputbox in;
	in.init(&w, 10, 10, 100, 20, 5, 0, false);
	move(20, 15);
	press();
	frame();
	EXPECT_EQ(ui_state.focus, &in);
	release();
	frame();
	log.clear();
	move(150, 150);
	press();
	frame();
	EXPECT_EQ(ui_state.focus, nullptr);
	EXPECT_EQ(count(log, UI_EVENT_FOCUS_LOST), 1);
}

TEST_F(CoreTest, SelectionFollowsTheMouseAndHidingForgetsIt)
{
	UiWindow w;
	EventLog log;
	w.init(0, 0, 200, 200, 1, 0);
	w.callback = logger(log);
	UiButton a;
	a.init(&w, 10, 10, 50, 20, 3, 0, false);
	move(20, 20);
	frame();
	EXPECT_EQ(w.get_selection(), &a);
	EXPECT_EQ(w.get_hover(), &a);
	EXPECT_EQ(log, (EventLog{{7, 3}}));
	move(150, 150);
	frame();
	EXPECT_EQ(w.get_selection(), nullptr);
	EXPECT_EQ(w.get_hover(), nullptr);
	EXPECT_EQ(log, (EventLog{{7, 3}, {8, 3}, {5, 3}}));

	move(20, 20);
	frame();
	log.clear();
	a.set_hidden(true);
	EXPECT_EQ(w.get_selection(), nullptr);
	EXPECT_EQ(w.get_hover(), nullptr);
	EXPECT_EQ(log, (EventLog{{9, 3}})); // no 5 or 8
}

// A grid of buttons; arrows move the selection by the nearest gadget that way.
class ArrowTest : public UiTest {
protected:
	UiWindow w;
	UiButton b[4];
	void make(uint32_t flags)
	{
		w.init(0, 0, 300, 300, 1, flags);
		b[0].init(&w, 10, 10, 40, 20, 0, 0, false);   // top left
		b[1].init(&w, 100, 10, 40, 20, 1, 0, false);  // top right
		b[2].init(&w, 10, 100, 40, 20, 2, 0, false);  // bottom left
		b[3].init(&w, 120, 200, 40, 20, 3, 0, false); // far bottom right
	}
};

TEST_F(ArrowTest, ArrowsMoveByDistanceAndAreConsumedWhenNothingLiesThatWay)
{
	make(UI_WINDOW_ALLOW_ARROWS);
	struct Case {
		int from, key, to;
	} cases[] = {
		{0, UI_KEY_RIGHT, 1}, {1, UI_KEY_LEFT, 0},  {0, UI_KEY_DOWN, 2}, {2, UI_KEY_UP, 0},
		{2, UI_KEY_RIGHT, 2}, {0, UI_KEY_UP, 0},    {0, UI_KEY_LEFT, 0}, {3, UI_KEY_DOWN, 3},
	};
	for (const Case &c : cases) {
		w.selected = &b[c.from];
		EXPECT_EQ(w.process(c.key), 0) << c.from << " " << c.key;
		EXPECT_EQ(w.get_selection(), &b[c.to]) << c.from << " " << c.key;
	}
	// Other keys pass on.
	EXPECT_EQ(w.process(UI_KEY_TAB), UI_KEY_TAB);
	// Without a selection: the gadget nearest the edge the arrow comes from.
	w.selected = nullptr;
	EXPECT_EQ(w.process(UI_KEY_DOWN), 0);
	EXPECT_EQ(w.get_selection(), &b[0]);
	w.selected = nullptr;
	EXPECT_EQ(w.process(UI_KEY_UP), 0);
	EXPECT_EQ(w.get_selection(), &b[3]);
}

TEST_F(ArrowTest, WrapSearchesAgainFromTheOppositeEdge)
{
	make(UI_WINDOW_ALLOW_WRAP);
	w.selected = &b[0];
	EXPECT_EQ(w.process(UI_KEY_UP), 0);
	EXPECT_EQ(w.get_selection(), &b[2]); // bottom of the same column
	w.selected = &b[1];
	EXPECT_EQ(w.process(UI_KEY_RIGHT), 0);
	EXPECT_EQ(w.get_selection(), &b[0]);
	// Without either flag the arrow passes on.
	UiWindow plain;
	plain.init(0, 0, 10, 10, 2, 0);
	EXPECT_EQ(plain.process(UI_KEY_UP), UI_KEY_UP);
}

TEST_F(CoreTest, AlwaysASelectionPicksTheFirstSelectableOrNone)
{
	UiWindow w;
	w.init(0, 0, 100, 100, 1, UI_WINDOW_ALWAYS_SELECTION);
	UiStatic label;
	label.init(&w, 0, 0, 10, 10, 1, false);
	EXPECT_EQ(frame(UI_KEY_TAB), UI_KEY_TAB);
	EXPECT_EQ(w.get_selection(), nullptr);
	UiButton b;
	b.init(&w, 50, 50, 10, 10, 2, 0, false);
	frame();
	EXPECT_EQ(w.get_selection(), &b);
	move(5, 5); // onto the static: the selection stays
	frame();
	EXPECT_EQ(w.get_selection(), &b);
}

TEST_F(CoreTest, ModalWindowCoversTheOnesBelow)
{
	UiWindow below, dialog;
	EventLog log;
	below.init(0, 0, 300, 300, 1, UI_WINDOW_MODELESS);
	below.callback = logger(log);
	UiButton b;
	b.init(&below, 10, 10, 50, 20, 4, 0, false);
	b.set_hotkey('x', 0);
	move(20, 20);
	frame();
	ASSERT_TRUE(b.is_hovered());
	dialog.init(100, 100, 100, 100, 2, UI_WINDOW_MODAL | UI_WINDOW_MODELESS);
	EXPECT_EQ(dialog.get_flags() & UI_WINDOW_MODELESS, 0u);
	EXPECT_TRUE(below.is_covered());
	EXPECT_FALSE(dialog.is_covered());
	EXPECT_TRUE(b.is_inactive());
	EXPECT_EQ(ui_top_modal_window(), &dialog);

	ui_state.sound_slots[1] = 77;
	static std::vector<int> played;
	played.clear();
	static UiGameHooks hooks{};
	hooks.play_sound = [](int s) { played.push_back(s); };
	ui_set_game_hooks(&hooks);
	press();
	frame();
	release();
	frame();
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 0);
	EXPECT_EQ(played, (std::vector<int>{77})); // the refusal (slot 2 falls back on slot 1)
	EXPECT_EQ(frame('x'), 'x');
	EXPECT_EQ(played.size(), 2u);

	dialog.set_hidden(true);
	EXPECT_FALSE(below.is_covered());
	EXPECT_EQ(ui_top_modal_window(), nullptr);
}

TEST_F(CoreTest, PushingALevelHidesEveryWindowUntilThePop)
{
	UiWindow w;
	w.init(0, 0, 100, 100, 1, 0);
	UiButton b;
	b.init(&w, 0, 0, 50, 50, 1, 0, false);
	ui_push_level();
	EXPECT_TRUE(w.is_hidden());
	EXPECT_EQ(w.gadget_at(10, 10), nullptr);
	UiWindow upper;
	upper.init(0, 0, 10, 10, 2, 0);
	EXPECT_FALSE(upper.is_hidden());
	ui_pop_level();
	EXPECT_FALSE(w.is_hidden());
	EXPECT_TRUE(upper.is_hidden());
	EXPECT_EQ(w.gadget_at(10, 10), &b);
}

TEST_F(CoreTest, TooltipAppearsAfterTheMouseRestsOneSecond)
{
	UiWindow w;
	w.init(0, 0, 200, 200, 1, 0);
	UiButton b;
	b.init(&w, 10, 10, 50, 20, 1, 0, false);
	b.set_tooltip("Press me", 0, 25, -1);
	move(20, 20);
	frame(0, 500);
	EXPECT_EQ(ui_state.tooltip_object, &b);
	frame(0, 499);
	EXPECT_FALSE(ui_state.tooltip_shown);
	frame(0, 1);
	frame();
	EXPECT_TRUE(ui_state.tooltip_shown);
	move(21, 20); // a shown tooltip stays while the mouse moves over its object
	frame();
	EXPECT_TRUE(ui_state.tooltip_shown);
	press(); // holding the button hides it
	frame(0, 2000);
	EXPECT_FALSE(ui_state.tooltip_shown);
	move(150, 150);
	release();
	frame();
	EXPECT_EQ(ui_state.tooltip_object, &w); // the window itself (no mask)
}

TEST_F(CoreTest, TwoWindowsSeeTheSameClickAndTheLowerGivesTheTooltipObject)
{
	UiWindow lower, upper;
	EventLog log;
	lower.init(0, 0, 200, 200, 1, 0);
	upper.init(50, 50, 200, 200, 2, 0);
	UiButton a, b;
	a.init(&lower, 60, 60, 20, 20, 1, 0, false);
	b.init(&upper, 10, 10, 20, 20, 2, 0, false);
	a.callback = logger(log);
	b.callback = logger(log);
	move(65, 65);
	frame();
	EXPECT_EQ(ui_state.tooltip_object, &a);
	press();
	frame();
	release();
	frame();
	// Both buttons clicked: the second window saw the flags the first used.
	EXPECT_EQ(count(log, UI_EVENT_CLICKED), 2);
	EXPECT_GT(script.clears, 0);
}

// Destroys its window from a callback during the pass.
TEST_F(CoreTest, WindowDestroyedFromItsOwnCallbackFinishesItsPassFirst)
{
	auto lower = std::make_unique<UiWindow>();
	auto upper = std::make_unique<UiWindow>();
	EventLog lower_log;
	lower->init(0, 0, 100, 100, 1, 0);
	lower->callback = logger(lower_log);
	UiButton *lb = new UiButton;
	lb->init(lower.get(), 0, 0, 50, 50, 11, 0, true);
	lb->set_hotkey('y', 0);
	upper->init(0, 0, 100, 100, 2, 0);
	UiButton *button = new UiButton;
	button->init(upper.get(), 0, 0, 20, 20, 3, UI_BUTTON_REPEATS, true);
	button->set_hotkey('q', 1);
	bool destroyed_inside = false;
	UiWindow *up = upper.get();
	button->callback = [&](int e, int) {
		if (e == UI_EVENT_CLICKED) {
			up->destroy();
			destroyed_inside = ui_window_listed(up);
		}
		return false;
	};
	move(10, 10);
	press();
	frame('y');
	EXPECT_TRUE(destroyed_inside); // still listed while its pass ran
	EXPECT_FALSE(ui_window_listed(up));
	EXPECT_EQ(ui_state.windows.size(), 1u);
	// The lower window was still processed this frame: it took the hotkey.
	advance(200);
	frame();
	EXPECT_EQ(count(lower_log, UI_EVENT_CLICKED), 1);
	release();
	frame();
}

TEST_F(CoreTest, DestroyAllInsideAPassDefersAndEnds)
{
	UiWindow *a = new UiWindow, *b = new UiWindow;
	a->init(0, 0, 100, 100, 1, 0);
	b->init(0, 0, 100, 100, 2, 0);
	UiButton *button = new UiButton;
	button->init(b, 0, 0, 20, 20, 3, 0, true);
	button->callback = [](int e, int) {
		if (e == UI_EVENT_CLICKED) {
			ui_destroy_all();
			EXPECT_EQ(ui_state.windows.size(), 2u);
		}
		return false;
	};
	// A self-destroying gadget: its window goes, the gadget is freed after the pass.
	move(10, 10);
	press();
	frame();
	release();
	frame();
	EXPECT_TRUE(ui_state.windows.empty());
	EXPECT_EQ(ui_state.tooltip_object, nullptr);
	EXPECT_EQ(ui_state.last_pressed, nullptr);
	delete a;
	delete b;
	// Outside a pass it empties the list at once.
	UiWindow c, d;
	c.init(0, 0, 1, 1, 1, 0);
	d.init(0, 0, 1, 1, 2, 0);
	ui_destroy_all();
	EXPECT_TRUE(ui_state.windows.empty());
}

TEST_F(CoreTest, HotkeyIndexOutsideTheTwoChangesNothing)
{
	UiWindow w;
	w.init(0, 0, 10, 10, 1, 0);
	UiButton b;
	b.init(&w, 0, 0, 5, 5, 1, 0, false);
	b.set_hotkey(30, 0);
	b.set_hotkey(31, 1);
	b.set_hotkey(32, 2);
	b.set_hotkey(33, -1);
	EXPECT_EQ(b.hotkeys[0], 30);
	EXPECT_EQ(b.hotkeys[1], 31);
	EXPECT_TRUE(b.is_hotkey(31));
	EXPECT_FALSE(b.is_hotkey(32));
	EXPECT_EQ(b.get_hotspot(), 0);
	b.set_hotspot(-4);
	EXPECT_EQ(b.get_hotspot(), 0);
}

TEST(UiMaskRead, IndexIsCheckedAgainstTheMasksOwnSize)
{
	// A 4 x 2 mask under an owner 10 pixels wide: rows are read 10 apart.
	const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	EXPECT_EQ(ui_mask_read(px, 4, 2, 10, 0, 0), 1);
	EXPECT_EQ(ui_mask_read(px, 4, 2, 10, 7, 0), 8); // the last byte
	EXPECT_EQ(ui_mask_read(px, 4, 2, 10, 8, 0), -1);
	EXPECT_EQ(ui_mask_read(px, 4, 2, 10, 0, 1), -1);
	EXPECT_EQ(ui_mask_read(px, 4, 2, 10, -1, 0), -1);
	EXPECT_EQ(ui_mask_read(nullptr, 4, 2, 10, 0, 0), -1);
}

} // namespace
