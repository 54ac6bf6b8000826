// The toolkit on the recording graphics device: masks read from real 8-bit
// bitmap files, and the fills the windows and gadgets draw.
#include <algorithm>

#include "tests/gr/gr_fixture.h"
#include "tests/support/recorded_quads.h"
#include "tests/ui/ui_fixture.h"
#include "tools/imagefix.h"

namespace {

class UiDrawTest : public GrRecordTest {
protected:
	void SetUp() override
	{
		// 4 x 3 mask values 1..12; the folder is scanned once, with it in it.
		std::vector<uint8_t> v(12);
		for (int i = 0; i < 12; i++)
			v[(size_t)i] = (uint8_t)(i + 1);
		mask_file("mask.tga", 4, 3, v);
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		start();
		file_register_path_type("", ".tga", 0);
		script = ScriptedMouse{};
		ui_set_input_source(&scripted_mouse);
		ui_init();
		ui_state.mouse = UiMouseFlags{};
		ui_state.delta_x = ui_state.delta_y = 0;
	}
	void TearDown() override
	{
		ui_destroy_all();
		ui_set_input_source(nullptr);
		GrRecordTest::TearDown();
	}
	// An 8-bit colour-mapped TGA of the given values, top row first.
	void mask_file(const char *name, int w, int h, const std::vector<uint8_t> &values)
	{
		imagefix::Tga t;
		t.image_type = 1;
		t.colour_map_type = 1;
		t.depth = 8;
		t.width = w;
		t.height = h;
		t.colour_map.assign(256 * 3, 0);
		t.data.assign(values.begin(), values.end());
		const imagefix::Bytes b = imagefix::tga(t);
		dir.write(name, std::string(b.begin(), b.end()));
	}
	std::vector<RecordedQuad> drawn()
	{
		gr_direct3d_flush();
		log().clear();
		ui_render(nullptr);
		gr_direct3d_flush();
		return recorded_quads(log());
	}
};

TEST_F(UiDrawTest, SmallMaskIsReadWithTheWindowsRowLengthAndStopsAtItsOwnEnd)
{
	// 4 x 3 values under a 10 x 10 window: index = row * 10 + column.
	UiWindow w;
	w.init(20, 20, 10, 10, 1, 0);
	w.set_mask_bitmap("mask.tga");
	ASSERT_NE(w.mask_pixels, nullptr);
	EXPECT_EQ(w.mask_value(20, 20), 1);
	EXPECT_EQ(w.mask_value(23, 20), 4);
	EXPECT_EQ(w.mask_value(20 + 9, 20), 10);     // row 0, column 9: still inside the 12 bytes
	EXPECT_EQ(w.mask_value(20 + 1, 20 + 1), 12); // 11: the last byte
	EXPECT_EQ(w.mask_value(20 + 2, 20 + 1), -1); // 12: past the mask
	EXPECT_EQ(w.mask_value(20 + 9, 20 + 9), -1);
	EXPECT_EQ(w.mask_value(19, 20), -1);	     // outside the window

	// A gadget answers to its hotspot only.
	UiButton b;
	b.init(&w, 0, 0, 10, 10, 2, 0, false);
	b.set_hotspot(4);
	EXPECT_EQ(w.gadget_at(23, 20), &b);
	EXPECT_EQ(w.gadget_at(22, 20), nullptr);
	EXPECT_EQ(w.gadget_at(25, 25), &b); // past the mask reads as no mask

	// A container's own mask: 0 is a hole, other values hit the container.
	UiContainer c;
	c.init(&w, 0, 0, 10, 10, 3, 0, false);
	c.set_mask_bitmap("mask.tga");
	ASSERT_NE(c.get_mask_pixels(), nullptr);
	EXPECT_EQ(c.hit_value(22, 21), -1);
	EXPECT_EQ(c.hit_value(21, 20), 2);
	w.destroy();
	EXPECT_EQ(w.mask_pixels, nullptr);
}

TEST_F(UiDrawTest, WindowAndGadgetsFillInTheirColourSets)
{
	UiWindow w;
	w.init(10, 20, 200, 100, 1, 1);
	UiSlider s;
	s.init(&w, 10, 10, 110, 8, true, 10, 11, 2, 0, false);
	s.set_value(5);
	UiStatic st;
	st.init(&w, 10, 50, 30, 20, 3, false);
	st.colors = nullptr;
	const std::vector<RecordedQuad> q = drawn();
	// Fills land one pixel right and down of their rectangle's corner on this device.
	auto has = [&](int x, int y, int wd, int ht, Color c) {
		return std::any_of(q.begin(), q.end(), [&](const RecordedQuad &r) {
			return r.x == x + 1 && r.y == y + 1 && r.w == wd && r.h == ht && r.r() == c.r && r.g() == c.g &&
			       r.b() == c.b && r.a() == c.a;
		});
	};
	EXPECT_TRUE(has(10, 20, 200, 100, ui_window_colors[2])); // the face
	// Track before and after the marker at 50 (half of 100).
	EXPECT_TRUE(has(20, 30, 50, 8, ui_slider_colors[3]));
	EXPECT_TRUE(has(80, 30, 50, 8, ui_slider_colors[4]));
	// The static's fill has no alpha: nothing drawn for it.
	EXPECT_FALSE(std::any_of(q.begin(), q.end(), [](const RecordedQuad &r) { return r.x == 21 && r.y == 71; }));
}

} // namespace
