// A window of the engine's interface toolkit with every gadget kind in it, read
// from "ui_gallery.tbl" (the demo data writes it into "ui.kpp"), on the
// engine's own window and graphics, for a person to click and type through:
// buttons (one repeats while held), check boxes, radio buttons in a
// container, an input box, a slider, statics, a sorted list of the demo
// levels (wheel, arrows, Page Up/Down, its bar, and typing jumps to a name),
// tooltips (rest the mouse on a gadget for a second) and a modal dialog that
// blocks the window below. Tab, Shift+Tab and the arrows move the selection,
// Enter presses the selected gadget, Esc closes the dialog or the gallery.
// "Level browser" (F2) shows the second page, the debug level browser: Enter
// prints the level it would queue, Esc comes back.
//
//   ui_gallery                  the interactive gallery (run from the build
//                               folder, where the demo data and its fonts are)
//   ui_gallery --shot FILE.png  sets a few gadgets, rests the mouse on the
//                               Repeat button until its tooltip shows, and
//                               writes one frame
//   ui_gallery --shot-dialog FILE.png   the same with the modal dialog open
//   ui_gallery --shot-browser FILE.png  the level browser's page
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/ui/ui_browser.h"
#include "ksdk/ui/ui_gadgets.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_system.h"
#include "platform/plat_exit.h"
#include "tests/support/png_writer.h"

namespace {

enum {
	ID_TITLE = 1,
	ID_OPEN_DIALOG = 2,
	ID_REPEAT = 3,
	ID_COUNT = 4,
	ID_QUIT = 5,
	ID_HINTS = 10,
	ID_INVERT = 11,
	ID_DIFFICULTY = 20,
	ID_EASY = 21,
	ID_MEDIUM = 22,
	ID_HARD = 23,
	ID_NAME_LABEL = 30,
	ID_NAME = 31,
	ID_VOLUME_LABEL = 39,
	ID_VOLUME = 40,
	ID_VOLUME_VALUE = 41,
	ID_STATUS = 50,
	ID_BROWSER = 6,
	ID_LEVELS = 60,
	ID_DIALOG_TEXT = 100,
	ID_DIALOG_CLOSE = 101,
};

UiWindow main_window;
UiWindow dialog;
bool quit = false;
int repeat_count = 0;

template <typename T>
T *gadget(UiWindow &w, int id)
{
	return static_cast<T *>(w.find_gadget_by_id(id));
}

void open_browser();

void status(const char *text)
{
	if (UiStatic *s = gadget<UiStatic>(main_window, ID_STATUS))
		s->set_text(text);
}

UiStatic *add_static(UiWindow &w, int x, int y, int wd, int ht, int id, const char *text, int justify = 0)
{
	UiStatic *s = new UiStatic;
	s->init(&w, x, y, wd, ht, id, true);
	s->set_text(text);
	s->horizontal_justification = justify;
	return s;
}

UiButton *add_button(UiWindow &w, int x, int y, int wd, int ht, int id, const char *text, uint32_t flags,
		     const char *tip)
{
	UiButton *b = new UiButton;
	b->init(&w, x, y, wd, ht, id, flags, true);
	b->set_text(text);
	if (tip)
		b->set_tooltip(tip, 0, ht + 4, -1);
	return b;
}

bool dialog_event(int event, int id)
{
	if (event == UI_EVENT_CLICKED && id == ID_DIALOG_CLOSE) {
		dialog.destroy();
		status("The dialog closed");
		return true;
	}
	return false;
}

void open_dialog()
{
	if (ui_window_listed(&dialog))
		return;
	dialog.init(190, 170, 260, 130, 200, 3 | UI_WINDOW_MODAL | UI_WINDOW_ALWAYS_SELECTION);
	dialog.callback = dialog_event;
	add_static(dialog, 20, 20, 220, 20, ID_DIALOG_TEXT, "A modal dialog: the window", 1);
	add_static(dialog, 20, 40, 220, 20, ID_DIALOG_TEXT + 1, "below takes no input", 1);
	UiButton *close = add_button(dialog, 80, 80, 100, 26, ID_DIALOG_CLOSE, "Close", 0, "Closes this dialog");
	close->set_hotkey(UI_KEY_ENTER, 0);
	status("The dialog opened");
}

bool main_event(int event, int id)
{
	char text[300];
	switch (event) {
	case UI_EVENT_CLICKED:
		if (id == ID_OPEN_DIALOG) {
			open_dialog();
		} else if (id == ID_REPEAT) {
			snprintf(text, sizeof text, "%d", ++repeat_count);
			gadget<UiStatic>(main_window, ID_COUNT)->set_text(text);
		} else if (id == ID_QUIT) {
			quit = true;
		} else if (id == ID_BROWSER) {
			open_browser();
		}
		return true;
	case UI_EVENT_TOGGLED:
		if (id == ID_HINTS || id == ID_INVERT) {
			UiCheckbox *c = gadget<UiCheckbox>(main_window, id);
			snprintf(text, sizeof text, "%s: %s", c->label, c->is_checked() ? "on" : "off");
			status(text);
		} else if (id >= ID_EASY && id <= ID_HARD) {
			snprintf(text, sizeof text, "Difficulty: %s", gadget<UiRadioButton>(main_window, id)->label);
			status(text);
		}
		return true;
	case UI_EVENT_TEXT_CHANGED:
		snprintf(text, sizeof text, "Name: %s", gadget<UiInputbox>(main_window, ID_NAME)->get_text());
		status(text);
		return true;
	case UI_EVENT_SELECTION_CHANGED:
		if (UiListEntry *e = gadget<UiListbox>(main_window, ID_LEVELS)->get_selection()) {
			snprintf(text, sizeof text, "Level: %s", e->text);
			status(text);
		}
		return true;
	case UI_EVENT_CHAR_REFUSED:
		status("That character does not fit");
		return true;
	default:
		return false;
	}
}

// The window as "ui_gallery.tbl" describes it, the demo levels in its list.
bool build_main_window()
{
	UiWindow &w = main_window;
	if (!w.load("ui_gallery.tbl", PATH_TYPE_SEARCH_ALL)) {
		fprintf(stderr, "ui_gallery: \"ui_gallery.tbl\" is not in the demo data (run in build/)\n");
		return false;
	}
	w.callback = main_event;
	UiListbox *levels = gadget<UiListbox>(w, ID_LEVELS);
	char *block = nullptr;
	int count = 0;
	if (levels && packfile_list_entries("bcl", &block, &count, nullptr) && block)
		for (const char *p = block; *p; p += strlen(p) + 1)
			levels->add(p);
	free(block);
	return true;
}

// ---- the second page: the level browser ----

bool browsing = false;

void browser_pump(void (*key_callback)(int key))
{
	mouse_update();
	while (int key = key_inkey())
		key_callback(key);
	key_callback(0);
}

void browser_queue(const char *file)
{
	printf("The level browser would queue \"%s\"\n", file);
	fflush(stdout);
}

void close_browser()
{
	ui_level_browser_close();
	ui_pop_level();
	browsing = false;
	status("Back from the level browser");
}

void open_browser()
{
	ui_push_level();
	ui_level_browser_open();
	browsing = true;
}

const UiGameHooks gallery_hooks = {
	nullptr, browser_queue, nullptr, nullptr, nullptr, close_browser, browser_pump,
};

// Tab and Shift+Tab step the selection through the window's selectable
// gadgets in attach order.
void step_selection(UiWindow &w, bool back)
{
	std::vector<UiGadget *> order;
	for (UiGadget *g : w.gadgets())
		if (g->is_selectable())
			order.push_back(g);
	if (order.empty())
		return;
	size_t at = order.size();
	for (size_t i = 0; i < order.size(); i++)
		if (order[i] == w.get_selection())
			at = i;
	if (at == order.size())
		at = back ? 0 : order.size() - 1;
	w.selected = order[(at + (back ? order.size() - 1 : 1)) % order.size()];
}

void handle_key(int key)
{
	const int left = ui_process(key, 1);
	UiWindow &top = ui_window_listed(&dialog) ? dialog : main_window;
	if (left == UI_KEY_TAB || left == (UI_KEY_SHIFT | UI_KEY_TAB))
		step_selection(top, left != UI_KEY_TAB);
	else if (left == UI_KEY_ESC && &top == &dialog)
		dialog.destroy();
	else if (left == UI_KEY_ESC)
		quit = true;
}

void update_labels()
{
	char text[16];
	snprintf(text, sizeof text, "%d", gadget<UiSlider>(main_window, ID_VOLUME)->get_value());
	gadget<UiStatic>(main_window, ID_VOLUME_VALUE)->set_text(text);
}

void draw_frame()
{
	gr_reset_clip();
	gr_set_color(24, 28, 36, 255);
	gr_clear();
	update_labels();
	ui_render(nullptr);
}

// ---- the picture of --shot ----

struct ShotMouse {
	int x = 0, y = 0;
} shot_mouse;

const UiInputSource shot_input = {
	[](int *x, int *y) {
		*x = shot_mouse.x;
		*y = shot_mouse.y;
	},
	[](int *dx, int *dy, int *dz) { *dx = *dy = *dz = 0; },
	[](int) { return false; },
	[](int) { return 0; },
	[](int) { return 0; },
	[](int) { return false; },
	[] {},
};

int write_shot(const char *path, bool with_dialog, bool browser)
{
	ui_set_input_source(&shot_input);
	gadget<UiInputbox>(main_window, ID_NAME)->set_text("Ada");
	gadget<UiCheckbox>(main_window, ID_INVERT)->set_checked(true);
	UiRadioButton *hard = gadget<UiRadioButton>(main_window, ID_HARD);
	hard->send_event(UI_EVENT_TOGGLED, UI_PARAM_SELF);
	for (UiGadget *g = hard->get_parent()->first_child(); g; g = g->next_sibling())
		static_cast<UiRadioButton *>(g)->set_checked(g == hard);
	gadget<UiSlider>(main_window, ID_VOLUME)->set_value(7);
	gadget<UiInputbox>(main_window, ID_NAME)->set_focus();
	main_window.selected = gadget<UiGadget>(main_window, ID_OPEN_DIALOG);
	UiGadget *rest = gadget<UiGadget>(main_window, ID_REPEAT);
	if (with_dialog) {
		open_dialog();
		rest = dialog.find_gadget_by_id(ID_DIALOG_CLOSE);
	}
	shot_mouse.x = rest->abs_x() + 20;
	shot_mouse.y = rest->abs_y() + 10;
	for (int i = 0; i < 70; i++) {
		ui_process(0, 1);
		timestamp_advance(16);
	}
	if (browser) {
		open_browser();
		gr_reset_clip();
		gr_set_color(24, 28, 36, 255);
		gr_clear();
		ui_level_browser_frame();
	} else {
		draw_frame();
	}
	std::vector<uint32_t> px((size_t)640 * 480);
	if (gr_read_back_buffer(0, 0, 640, 480, px.data()) == 0) {
		fprintf(stderr, "ui_gallery: the frame could not be read back\n");
		return 1;
	}
	std::vector<uint8_t> rgb(px.size() * 3);
	for (size_t i = 0; i < px.size(); i++) {
		rgb[3 * i] = (uint8_t)(px[i] >> 16);
		rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
		rgb[3 * i + 2] = (uint8_t)px[i];
	}
	if (!png_write_rgb(path, 640, 480, rgb.data())) {
		fprintf(stderr, "ui_gallery: cannot write %s\n", path);
		return 1;
	}
	printf("wrote %s\n", path);
	return 0;
}

// The engine writes its graphics report ("bcd3d.id") into the game folder as
// the graphics start; the gallery's goes to a temporary data folder of its own,
// removed at the gallery's end, so that a run leaves the build folder as it
// was.
struct ScratchWrites {
	std::string folder;
	ScratchWrites()
	{
		const char *tmp = std::getenv("TMPDIR");
		std::string t = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/ui_gallery-XXXXXX";
		if (!mkdtemp(t.data()))
			return;
		folder = t;
		setenv("XDG_DATA_HOME", folder.c_str(), 1);
		file_set_write_probe([](const char *) { return false; });
	}
	~ScratchWrites()
	{
		std::error_code ec;
		if (!folder.empty())
			std::filesystem::remove_all(folder, ec);
	}
};

} // namespace

int main(int argc, char **argv)
{
	const char *shot = nullptr;
	bool shot_dialog = false, shot_browser = false;
	for (int i = 1; i < argc; i++) {
		if ((!strcmp(argv[i], "--shot") || !strcmp(argv[i], "--shot-dialog") || !strcmp(argv[i], "--shot-browser")) &&
		    i + 1 < argc) {
			shot_dialog = !strcmp(argv[i], "--shot-dialog");
			shot_browser = !strcmp(argv[i], "--shot-browser");
			shot = argv[++i];
		} else {
			fprintf(stderr, "usage: ui_gallery [--shot | --shot-dialog | --shot-browser FILE.png]\n");
			return 2;
		}
	}
	ScratchWrites scratch;
	os_init("Kestrine", "Interface toolkit gallery", false, false);
	timer_init();
	file_system_init(nullptr, true);
	game_register_path_types();
	game_register_packs();
	bm_init(false);
	key_init(0, true, false);
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_WINDOWED, os_get_hwnd(), -1, -1);
	mouse_init(640, 480);
	font_load_default("bcpc-large.kf", -1);
	font_set_default("bcpc-medium.kf");
	ui_init();
	ui_set_game_hooks(&gallery_hooks);
	if (!build_main_window()) {
		gr_close();
		plat_run_exit_handlers();
		return 1;
	}

	int result = 0;
	if (shot) {
		result = write_shot(shot, shot_dialog, shot_browser);
	} else {
		while (!quit && !os_quit_requested()) {
			frametime_update();
			if (browsing) {
				gr_reset_clip();
				gr_set_color(24, 28, 36, 255);
				gr_clear();
				ui_level_browser_frame();
			} else {
				mouse_update();
				while (int key = key_inkey())
					handle_key(key);
				handle_key(0);
				draw_frame();
			}
			game_draw_cursor();
			gr_flip();
		}
	}
	ui_destroy_all();
	gr_close();
	plat_run_exit_handlers();
	return result;
}
