// Menu gadgets on the recording graphics device: their layout, the state
// their input changes, and the images, colours and blends they draw. Glyph
// copies into gadget bitmaps are recorded through the font hooks, which shows
// where each line of text lands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gamesrc/interface/gadget.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/input/key.h"
#include "tests/gr/font_fixture.h"
#include "tests/gr/gr_fixture.h"
#include "tests/support/recorded_quads.h"
#include "tools/imagefix.h"

namespace {

constexpr int ADV = 8;     // every glyph's advance
constexpr int HEIGHT = 10; // the font's height

// Images and fills go to the recording device, glyph copies to the font hooks, so a test can check
// both what a gadget draws and where its text was laid out in its bitmap.
class GadgetTest : public GrRecordTest {
protected:
	int font = -1;

	void SetUp() override
	{
		image("normal.tga", 100, 30);
		image("selected.tga", 100, 30);
		image("check.tga", 16, 16);
		image("marker.tga", 10, 20);
		dir.write("mono.kf", build_font(mono_source(32, 126, ADV, HEIGHT)));
		start();
		// Lists the folder, so the images and the font have to be written before this.
		file_register_path_type("", ".kf .tga", 0);
		rec = GraphicsRecord{};
		rec.bitmap_width = 100000;
		// Set before the font is loaded, so that the font works through the recording functions
		// from the start; rec is reset first, so no copies from an earlier test remain.
		font_set_graphics(&recording_graphics);
		font = font_load_default("mono.kf");
		ASSERT_GE(font, 0);
		key_init(0, true, false);
		menu_scale_x = menu_scale_y = 1.0f;
	}

	void TearDown() override
	{
		key_shutdown();
		// The fonts are freed while the recording functions are still set, and only then are those
		// taken away.
		font_free_all();
		font_set_graphics(nullptr);
		menu_scale_x = menu_scale_y = 1.0f;
		GrRecordTest::TearDown();
	}

	void image(const char *name, int w, int h)
	{
		imagefix::Tga t;
		t.width = w;
		t.height = h;
		t.data.assign((size_t)w * (size_t)h * 3, 200);
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(name, std::string(b.begin(), b.end()));
	}

	// What draw() sent to the device.
	std::vector<RecordedQuad> drawn(const std::function<void()> &draw)
	{
		// Quads are batched, so anything still waiting is sent out first and then dropped with the
		// log. The second flush sends what draw() itself queued; without it the log could miss
		// those quads.
		gr_direct3d_flush();
		log().clear();
		draw();
		gr_direct3d_flush();
		return recorded_quads(log());
	}

	// Where the glyphs of bitmap were copied, in order.
	static std::vector<std::pair<int, int>> glyphs_in(int bitmap)
	{
		std::vector<std::pair<int, int>> at;
		// All glyph copies go into one list, so they are picked out by the bitmap they were copied
		// to.
		for (const BlitDraw &b : rec.blits)
			if (b.dest == bitmap)
				at.push_back({b.dx, b.dy});
		return at;
	}
};

Gadget placed(int x, int y, int w, int h)
{
	Gadget g;
	g.x = x;
	g.y = y;
	g.w = w;
	g.h = h;
	return g;
}

TEST(GadgetDefaults, UnplacedGadgetLiesOffScreenAndPositionsAddUpTheParents)
{
	Gadget g;
	EXPECT_EQ(g.x, 10000);
	EXPECT_EQ(g.y, 10000);
	EXPECT_EQ(g.hotkey, -1);
	EXPECT_EQ(g.enabled, 1);
	Gadget screen = placed(10, 20, 0, 0), panel = placed(5, 7, 0, 0), button = placed(1, 2, 0, 0);
	panel.parent = &screen;
	button.parent = &panel;
	// The offsets of the button and both parents add up: 1 + 5 + 10 = 16 across and 2 + 7 + 20 =
	// 29 down.
	EXPECT_EQ(button.abs_x(), 16);
	EXPECT_EQ(button.abs_y(), 29);
}

TEST(GadgetGroup, BoundsGrowToCoverEachChildAndStateReachesThem)
{
	GroupGadget group;
	Gadget a = placed(100, 40, 50, 20), b = placed(80, 50, 10, 10), c = placed(200, 70, 10, 10);
	// The first child sets the bounds outright. If they were grown from the group's own starting
	// position of 10000, the box would reach far off the screen.
	group.add(&a);
	EXPECT_EQ(std::vector<int>({group.x, group.y, group.w, group.h}), std::vector<int>({100, 40, 50, 20}));
	group.add(&b);
	// The second child spans 80 to 90 across and 50 to 60 down. The left edge moves to 80 while
	// the right stays at 150, so the width is 70; the height already covers it.
	EXPECT_EQ(std::vector<int>({group.x, group.y, group.w, group.h}), std::vector<int>({80, 40, 70, 20}));
	group.add(&c);
	// The third child reaches 210 across and 80 down, so the size becomes 210 - 80 = 130 by 80 -
	// 40 = 40.
	EXPECT_EQ(std::vector<int>({group.x, group.y, group.w, group.h}), std::vector<int>({80, 40, 130, 40}));

	// Under a parent the group keeps its position relative to it.
	Gadget screen = placed(30, 10, 0, 0);
	GroupGadget inner;
	inner.parent = &screen;
	Gadget d = placed(100, 40, 50, 20);
	inner.add(&d);
	// The child lies at 100, 40 and the parent at 30, 10, so the group stands at 70, 30 within it.
	EXPECT_EQ(inner.x, 70);
	EXPECT_EQ(inner.y, 30);

	group.disable();
	group.highlight();
	EXPECT_EQ(a.enabled + b.enabled + c.enabled, 0);
	EXPECT_EQ(a.highlighted + b.highlighted + c.highlighted, 3);
	Gadget late = placed(90, 45, 1, 1);
	// A child that joins later takes on the group's present state, so it ends up disabled and
	// highlighted like the others.
	group.add(&late);
	EXPECT_EQ(late.enabled, 0);
	EXPECT_EQ(late.highlighted, 1);

	GroupGadget full;
	Gadget kids[33];
	for (Gadget &k : kids) {
		k = placed(0, 0, 1, 1);
		full.add(&k);
	}
	// There is room for 32 children; the 33rd is left out and the count stays.
	EXPECT_EQ(full.child_count, 32);
}

TEST(GadgetLines, SplitAtNewlinesIntoAtMostNLines)
{
	// An array rather than a string literal, because the splitter takes writable text and hands
	// back pointers to its pieces.
	char text[] = "one\ntwo\n\nthree\nfour";
	char *lines[4] = {};
	EXPECT_EQ(text_split_lines(text, lines, 3), 3);
	EXPECT_STREQ(lines[0], "one");
	EXPECT_STREQ(lines[1], "two");
	// The empty line between "two" and "three" is skipped and takes no place in the list. The last
	// piece allowed ends at its own newline, so "four" is not joined to it.
	EXPECT_STREQ(lines[2], "three");
	char one[] = "single";
	EXPECT_EQ(text_split_lines(one, lines, 4), 1);
	EXPECT_STREQ(lines[0], "single");
	// This entry held "two" from the call before, so it shows that the places not used are set to
	// null.
	EXPECT_EQ(lines[1], nullptr);
	EXPECT_EQ(lines[3], nullptr);
}

TEST_F(GadgetTest, TextEntryRefusesWhatDoesNotFitAndTakesTheKeypad)
{
	TextEntryGadget e;
	e.create(nullptr, 0, 0, "", font, 1000);
	const int key_a = 30;
	// Typing stops at 30 characters, while set_text() further down keeps 31: the two limits differ
	// by one.
	for (int i = 0; i < 30; i++)
		ASSERT_TRUE(e.key(key_a));
	EXPECT_FALSE(e.key(key_a)) << "a 31st character";
	EXPECT_EQ(std::string(e.text), std::string(30, 'a'));

	// "abc_" is 32 pixels wide and fits; "abcd_" does not, yet the key counts as handled.
	TextEntryGadget narrow;
	narrow.create(nullptr, 0, 0, "abc", font, 4 * ADV);
	EXPECT_TRUE(narrow.key(32)); // d
	EXPECT_STREQ(narrow.text, "abc");

	TextEntryGadget pad;
	pad.create(nullptr, 0, 0, "", font, 1000);
	EXPECT_FALSE(pad.key(6 | KEY_SHIFTED)) << "'%'";
	EXPECT_FALSE(pad.key(43)) << "'\\'";
	EXPECT_FALSE(pad.key(KEY_F1));
	// The keypad's scan codes without 74 and 78. The order of the keys gives 789, 456, 123, then 0
	// and the point, which the backspace after it removes again.
	for (int code : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83})
		EXPECT_TRUE(pad.key(code));
	EXPECT_STREQ(pad.text, "789456123" "0.");
	EXPECT_TRUE(pad.key(KEY_BACKSPACE));
	EXPECT_STREQ(pad.text, "7894561230");
	EXPECT_TRUE(pad.key(2 | KEY_SHIFTED)); // '!'
	EXPECT_STREQ(pad.text, "7894561230!");

	// Initial and later texts are cut to 31 characters.
	const std::string long_text(40, 'x');
	pad.set_text(long_text.c_str(), font);
	EXPECT_EQ(std::string(pad.text), std::string(31, 'x'));
}

TEST_F(GadgetTest, SliderValueFromTheMouseAtTheEdgesAndWithEqualBounds)
{
	SliderGadget s;
	s.create(nullptr, "marker.tga", "", 100, 50, 200, 20, 0.0f, 1.0f);
	EXPECT_FALSE(s.vertical);
	EXPECT_EQ(s.marker_w, 10);
	EXPECT_EQ(s.marker_h, 20);
	struct Case {
		int mouse_x;
		float scale, want;
	} cases[] = {{100, 1, 0}, {40, 1, 0}, {200, 1, 0.5f}, {301, 1, 1}, {5000, 1, 1}, {401, 2, 0.5f}};
	// The value is the distance from 100 over the full width of 200, kept within 0 and 1. At scale
	// 2 the pointer at 401 becomes 200 in whole pixels, which gives exactly 0.5; keeping the
	// fraction would give 0.5025.
	for (const Case &c : cases) {
		menu_scale_x = c.scale;
		s.set_from_mouse(c.mouse_x, 0);
		EXPECT_FLOAT_EQ(s.get_value(), c.want) << c.mouse_x << " at scale " << c.scale;
	}
	// Back to scale 1, since the scale applies to drawn positions as well.
	menu_scale_x = 1;
	s.set_value(1.0f);
	std::vector<RecordedQuad> q = drawn([&] { s.draw(); });
	ASSERT_EQ(q.size(), 1u);
	// The marker travels over the track less its own width, 190 pixels, so at the maximum it
	// starts at 290 and does not stick out.
	EXPECT_EQ(q[0].x, 100 + 200 - 10) << "the marker ends at the track's end";

	// Equal bounds: the marker at the start, the value the minimum.
	SliderGadget flat;
	flat.create(nullptr, "marker.tga", "", 100, 50, 200, 20, 5.0f, 5.0f);
	// With equal bounds the range is zero, so neither the value nor the marker's place may come
	// from dividing by it.
	flat.set_from_mouse(250, 0);
	EXPECT_EQ(flat.get_value(), 5.0f);
	q = drawn([&] { flat.draw(); });
	ASSERT_EQ(q.size(), 1u);
	EXPECT_EQ(q[0].x, 100);
	EXPECT_EQ(q[0].y, 50);

	// Vertical (taller than wide), highlighted: the highlighted marker is added over it.
	SliderGadget v;
	v.create(nullptr, "marker.tga", "selected.tga", 300, 40, 20, 200, -1.0f, 1.0f);
	EXPECT_TRUE(v.vertical);
	// A value outside the bounds is brought to the nearer one, here 7 to 1, which puts the marker
	// at the foot of the track.
	v.set_value(7.0f);
	EXPECT_EQ(v.get_value(), 1.0f);
	v.highlight();
	q = drawn([&] { v.draw(); });
	ASSERT_EQ(q.size(), 2u);
	EXPECT_EQ(q[0].y, 40 + 200 - 20);
	EXPECT_FALSE(q[0].additive);
	EXPECT_TRUE(q[1].additive);
	// The highlighted image is 100 by 30 on disk, but it takes the marker's width of 10 so that it
	// covers just the marker.
	EXPECT_EQ(q[1].w, 10) << "drawn at the marker's size";
}

TEST_F(GadgetTest, CyclePrevWrapsAndAnIndexOutOfRangeIsClampedWhenDrawn)
{
	CycleGadget c;
	c.set_rect(nullptr, 100, 100, 80, 20);
	c.prev();
	EXPECT_EQ(c.current, 0) << "nothing to cycle";
	c.add_text("a", font);
	// An empty text adds no entry, which is why the four calls leave a count of three.
	c.add_text("", font);
	c.add_text("bb", font);
	c.add_text("ccc", font);
	ASSERT_EQ(c.count, 3);
	c.prev();
	EXPECT_EQ(c.current, 2);
	c.next();
	EXPECT_EQ(c.current, 0);

	// Written straight into the field, past next() and prev(). Drawing pulls it back to the last
	// entry, "ccc", which is 24 pixels wide and so centred at 100 + 28 = 128.
	c.current = 9;
	std::vector<RecordedQuad> q = drawn([&] { c.draw(); });
	EXPECT_EQ(c.current, 2);
	ASSERT_EQ(q.size(), 1u);
	EXPECT_EQ(std::vector<int>({q[0].x, q[0].y, q[0].w, q[0].h}),
		  std::vector<int>({100 + (80 - 24) / 2, 100 + (20 - HEIGHT) / 2, 24, HEIGHT}));

	// Far more than there is room for: the surplus is ignored once MAX_IMAGES is reached.
	for (int i = 0; i < 20; i++)
		c.add_text("x", font);
	EXPECT_EQ(c.count, CycleGadget::MAX_IMAGES);
}

// The greys of each kind of gadget by its highlighted and enabled state, and
// which of its images are added rather than blended.
TEST_F(GadgetTest, ColoursAndOverlaysByState)
{
	LabelGadget label;
	label.create(nullptr, 10, 10, "label", font);
	// The label's own colour shows only while it is enabled and not highlighted; the other states
	// replace it with greys.
	label.color = Color(10, 20, 30, 255);
	ButtonGadget button;
	button.create("normal.tga", "selected.tga", 50, 50, -1, "GO", font);
	ToggleGadget toggle;
	toggle.create("", "selected.tga", "check.tga", 50, 100, -1, "", font);
	toggle.checked = 1;
	CycleGadget cycle;
	cycle.set_rect(nullptr, 0, 200, 100, 20);
	cycle.add_text("value", font);
	TextEntryGadget entry;
	entry.create(nullptr, 0, 300, "name", font, 200);

	struct Shade {
		uint32_t argb;
		bool additive;
	};
	const uint32_t WHITE = 0xFFFFFFFF;
	// Packs the alpha into the top byte and the same value into red, green and blue: grey(48, 128)
	// is 0x80303030.
	auto grey = [](int v, int a = 255) { return (uint32_t)a << 24 | (uint32_t)v << 16 | (uint32_t)v << 8 | (uint32_t)v; };
	struct Case {
		const char *what;
		Gadget *g;
		bool highlighted, enabled;
		std::vector<Shade> want;
	} cases[] = {
		{"label", &label, false, true, {{0xFF0A141E, false}}},
		{"label", &label, true, true, {{grey(240), false}}},
		{"label", &label, true, false, {{grey(48, 128), false}}},
		{"label", &label, false, false, {{grey(48, 128), false}}},
		{"button", &button, true, true, {{WHITE, false}, {WHITE, true}, {grey(240), false}}},
		{"button", &button, true, false, {{WHITE, false}, {grey(96), false}}},
		{"button", &button, false, true, {{WHITE, false}, {grey(192), false}}},
		{"button", &button, false, false, {{WHITE, false}, {grey(96), false}}},
		{"toggle", &toggle, true, true, {{WHITE, true}, {WHITE, true}, {0xFFFF8080, false}}},
		{"toggle", &toggle, true, false, {{WHITE, true}, {0xFF800000, false}}},
		{"cycle", &cycle, true, true, {{grey(255), false}}},
		{"cycle", &cycle, false, true, {{grey(192), false}}},
		{"cycle", &cycle, true, false, {{grey(96), false}}},
		{"entry", &entry, true, true, {{grey(240), false}}},
		{"entry", &entry, true, false, {{grey(192), false}}},
	};
	for (const Case &c : cases) {
		// The same gadget serves several cases, so both flags are set anew each time and nothing
		// carries over from the case before.
		c.g->highlighted = c.highlighted;
		c.g->enabled = c.enabled;
		const std::vector<RecordedQuad> q = drawn([&] { c.g->draw(); });
		// The count has to match before the loop indexes the wanted list by the drawn one. It also
		// catches an overlay drawn for a disabled gadget: a highlighted button gives three quads
		// when enabled and two when not.
		ASSERT_EQ(q.size(), c.want.size()) << c.what << " highlighted " << c.highlighted << " enabled " << c.enabled;
		for (size_t i = 0; i < q.size(); i++) {
			EXPECT_EQ(q[i].argb, c.want[i].argb) << c.what << " image " << i;
			EXPECT_EQ(q[i].additive, c.want[i].additive) << c.what << " image " << i;
		}
	}
}

TEST_F(GadgetTest, PositionsAndSizesAreConvertedEachOnItsOwn)
{
	Gadget screen = placed(10, 10, 0, 0);
	BitmapGadget b;
	b.set("normal.tga", 101, 33);
	b.parent = &screen;
	// The size comes from the image, 100 by 30, and not from the numbers passed to set(), which
	// are its position.
	EXPECT_EQ(b.w, 100);
	EXPECT_EQ(b.h, 30);
	// Two different scales, so a mix-up of the axes would show. Position and size are each cut to
	// whole pixels on their own, so 177 + 160 need not equal the scaled right edge.
	menu_scale_x = 1.6f;
	menu_scale_y = 1.25f;
	const std::vector<RecordedQuad> q = drawn([&] { b.draw(); });
	ASSERT_EQ(q.size(), 1u);
	// 111 x 1.6 = 177.6, 43 x 1.25 = 53.75, 100 x 1.6 = 160, 30 x 1.25 = 37.5.
	EXPECT_EQ(std::vector<int>({q[0].x, q[0].y, q[0].w, q[0].h}), std::vector<int>({177, 53, 160, 37}));
	EXPECT_EQ(q[0].argb, 0xFFFFFFFFu);
}

TEST_F(GadgetTest, LabelGrowsForALongerTextAndNeverShrinks)
{
	LabelGadget l;
	l.create(nullptr, 0, 0, "abc", font);
	EXPECT_EQ(l.w, 3 * ADV);
	EXPECT_EQ(l.h, HEIGHT);
	int bw = 0, bh = 0;
	bm_get_size(l.bitmap, &bw, &bh);
	EXPECT_EQ(bw, 3 * ADV + 2) << "room for the text one pixel in";
	EXPECT_EQ(glyphs_in(l.bitmap).front(), std::make_pair(1, 0));

	const int first = l.bitmap;
	// 64 pixels do not fit the first bitmap of 26, so a new one is made. It is exactly as wide as
	// the text, without the two extra pixels the first one had.
	l.set_text("abcdefgh", font);
	EXPECT_NE(l.bitmap, first);
	EXPECT_EQ(l.w, 8 * ADV);
	bm_get_size(l.bitmap, &bw, &bh);
	EXPECT_EQ(bw, 8 * ADV);
	EXPECT_EQ(bh, HEIGHT);

	const int grown = l.bitmap;
	// A shorter text reuses the bitmap. The label keeps its width of 64 while text_w follows the
	// text down to 8, so code that needs the visible width has to read text_w.
	l.set_text("a", font);
	EXPECT_EQ(l.bitmap, grown);
	EXPECT_EQ(l.w, 8 * ADV);
	EXPECT_EQ(l.text_w, ADV);
	l.set_text("a\nb", font);
	EXPECT_EQ(l.h, 2 * HEIGHT) << "taller grows too";
	EXPECT_EQ(l.w, 8 * ADV);
}

TEST_F(GadgetTest, CaptionOfTwoLinesIsCentredAtThirdsOfTheFreeHeight)
{
	ButtonGadget one;
	one.create("normal.tga", "", 0, 0, 57, "OK", font);
	EXPECT_EQ(one.hotkey, 57);
	// A single line is centred both ways: (100 - 16) / 2 = 42 and (30 - 10) / 2 = 10.
	EXPECT_EQ(glyphs_in(one.text_bitmap).front(), std::make_pair((100 - 16) / 2, (30 - HEIGHT) / 2));

	ButtonGadget two;
	two.create("normal.tga", "", 0, 0, -1, "ONE\nTWO2", font);
	const std::vector<std::pair<int, int>> at = glyphs_in(two.text_bitmap);
	// Three glyphs for the first line and four for the second; the newline itself copies none, so
	// the second line starts at index 3.
	ASSERT_EQ(at.size(), 7u);
	EXPECT_EQ(at[0], std::make_pair((100 - 24) / 2, (30 - HEIGHT) / 3));
	// The free height is 20, so the lines start at 20 / 3 = 6 and 40 / 3 = 13 in whole pixels.
	// Each line is centred across on its own, at 38 and 34.
	EXPECT_EQ(at[3], std::make_pair((100 - 32) / 2, 2 * (30 - HEIGHT) / 3));
	// text_x and text_y keep the place of the last line drawn, not of the first.
	EXPECT_EQ(two.text_x, 34);
	EXPECT_EQ(two.text_y, 13);

	// Neither bitmap: nothing to size the button, and nothing is drawn.
	ButtonGadget bare;
	bare.create("", "", 0, 0, -1, "X", font);
	EXPECT_EQ(bare.w, 0);
	EXPECT_EQ(bare.h, 0);
}

TEST_F(GadgetTest, WrappedLabelDrawsAsManyLinesAsItsHeightTakes)
{
	LabelGadget three;
	// 35 pixels take three whole rows of 10, so "d" is not drawn and the remaining 5 pixels stay
	// empty.
	three.create_wrapped(nullptr, 0, 0, 100, 3 * HEIGHT + 5, "a\nb\nc\nd", font);
	EXPECT_EQ(glyphs_in(three.bitmap),
		  (std::vector<std::pair<int, int>>{{1, 0}, {1, HEIGHT}, {1, 2 * HEIGHT}}));
	// The height of one row, not of all three together.
	EXPECT_EQ(three.text_h, HEIGHT);

	LabelGadget tall;
	// The height would take nine rows, so here it is the limit on lines that leaves out "e".
	tall.create_wrapped(nullptr, 0, 0, 100, 9 * HEIGHT, "a\nb\nc\nd\ne", font);
	EXPECT_EQ(glyphs_in(tall.bitmap).size(), 4u) << "four lines at most";

	LabelGadget low;
	// 15 pixels hold a single row. Its glyphs start one pixel in and stand one advance apart, at 1
	// and 9.
	low.create_wrapped(nullptr, 0, 0, 100, HEIGHT + 5, "ab", font);
	EXPECT_EQ(glyphs_in(low.bitmap), (std::vector<std::pair<int, int>>{{1, 0}, {1 + ADV, 0}}));
}

} // namespace
