// UI table files: the text is read into a fresh toolkit window, which then
// takes one input pass (a scripted mouse, with keys) and one drawing pass on
// the recording graphics device. A malformed file ends in the table
// parser's fatal error: a pass.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_system.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/ui_tbl_writer.h"

namespace {


// The mouse for the current input: set once before the window loads, then read by the callbacks
// below.
struct Mouse {
	int x = 0, y = 0;
	bool left = false;
} mouse;

// The callbacks are matched by position, so their order must follow UiInputSource. For button 0
// the fourth and fifth give opposite answers: 1 and 0 while left is set, 0 and 1 otherwise. Other
// buttons give 0 in both.
const UiInputSource scripted = {
	[](int *x, int *y) {
		*x = mouse.x;
		*y = mouse.y;
	},
	[](int *dx, int *dy, int *dz) {
		*dx = 1;
		*dy = 0;
		*dz = mouse.left ? 120 : -120;
	},
	[](int b) { return b == 0 && mouse.left; },
	[](int b) { return b == 0 && mouse.left ? 1 : 0; },
	[](int b) { return b == 0 && !mouse.left ? 1 : 0; },
	[](int) { return mouse.left; },
	[] {},
};

std::vector<FuzzSeed> seeds()
{
	ui_tbl::Window arrows;
	arrows.lines = {"+Modal dialog", "+Allow wrap"};
	arrows.gadgets.push_back(ui_tbl::Gadget("Slider", 1, 100, 100)
					 .add("$Size: 200, 12")
					 .add("$Horizontal")
					 .add("$Marker size: 12")
					 .add("+Scrollbar")
					 .add("+Positions: 5")
					 .add("+Left button")
					 .add("$Id: 2\n$Position: 80, 100\n$Size: 12, 12")
					 .add("+Right button")
					 .add("$Id: 3\n$Position: 310, 100\n$Size: 12, 12\n+Text: \">\""));
	// The content is 200 high in a box of 60, so this listbox has something to scroll vertically.
	arrows.gadgets.push_back(ui_tbl::Gadget("Listbox", 4, 10, 10)
					 .add("$Size: 100, 60")
					 .add("$Content size: 50, 200")
					 .add("+Allow wrap")
					 .add("+Align view with bottom")
					 .add("+Add horizontal scrollbar")
					 .add("+Vertical scrollbar")
					 .add("$Id: 5\n$Position: 0, 0\n$Size: 1, 1\n$Vertical\n$Marker size: 9\n+Scrollbar"));
	return {
		{"sample", ui_tbl::write(ui_tbl::sample())},
		{"arrows", ui_tbl::write(arrows)},
		{"empty", ui_tbl::write(ui_tbl::Window{})},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	// There before the folder is registered, so the lookup by name finds it.
	fuzz_write_file(dir + "/ui_fuzz.tbl", "");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".tbl", 0);
	bm_init();
	// Chosen before gr_init, so that graphics start on the recording device.
	fuzz_use_record_device();
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	key_init(0, true, false);
	ui_set_input_source(&scripted);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_forget_drawing();
	const std::string text((const char *)data, size);
	// A failed write would leave the previous input's text to be tested under this input's name,
	// so the run stops.
	if (!fuzz_write_file(fuzz_scratch_dir() + "/ui_fuzz.tbl", text))
		abort();
	// The mouse comes from the input's length, which keeps it repeatable and inside the 640 by 480
	// screen. Length 101 gives x 67 (707 % 640), y 353 (1313 % 480) and the left button down, as
	// the length is odd.
	mouse.x = (int)(size * 7 % 640);
	mouse.y = (int)(size * 13 % 480);
	mouse.left = (size & 1) != 0;
	{
		// Declared outside the try, so that destroy() below also runs when loading ends in
		// FuzzExit or returns false.
		UiWindow w;
		try {
			if (w.load("ui_fuzz.tbl", PATH_TYPE_SEARCH_ALL)) {
				FUZZ_CHECK(ui_window_listed(&w));
				for (UiGadget *g : w.gadgets()) {
					// The bound is that of a sum of two values, each within 32767 of zero.
					FUZZ_CHECK(g->x >= -32767 - 32767 && g->x <= 32767 + 32767);
					FUZZ_CHECK(strlen(g->name) < sizeof g->name);
					// The kind must be checked before the static_cast, which checks nothing
					// itself.
					if (g->get_gadget_kind() == UI_GADGET_INPUTBOX) {
						const UiInputbox *in = static_cast<const UiInputbox *>(g);
						FUZZ_CHECK(in->get_max_length() >= 1 && in->get_max_length() <= 255);
						FUZZ_CHECK(strlen(in->get_text()) <= 255);
					}
				}
				// Three passes run on the same window before it is drawn, so state from one
				// carries into the next. The mouse stays put throughout; the middle pass sends the
				// down key.
				ui_process(30, 1);
				ui_process(UI_KEY_DOWN, 1);
				ui_process(0, 1);
				ui_render(nullptr);
			}
		} catch (const FuzzExit &) {
		}
		w.destroy();
	}
	ui_destroy_all();
	// Focus is global and outlives the window, so it is cleared lest the next input start with a
	// pointer to a gadget that is gone.
	ui_state.focus = nullptr;
	gr_direct3d_flush();
	return 0;
}
