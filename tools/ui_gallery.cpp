// A window of the engine's interface toolkit with every gadget kind in it, on
// the engine's own window and graphics, for a person to click and type
// through: buttons (one repeats while held), check boxes, radio buttons in a
// container, an input box, a slider with arrow buttons, statics, tooltips
// (rest the mouse on a gadget for a second) and a modal dialog that blocks
// the window below. Tab, Shift+Tab and the arrows move the selection, Enter
// presses the selected gadget, Esc closes the dialog or the gallery.
//
//   ui_gallery                  the interactive gallery (run from the build
//                               folder, where the demo data and its fonts are)
//   ui_gallery --shot FILE.png  sets a few gadgets, rests the mouse on the
//                               Repeat button until its tooltip shows, and
//                               writes one frame
//   ui_gallery --shot-dialog FILE.png   the same with the modal dialog open
#include <cstdio>
#include <cstring>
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
#include "ksdk/ui/ui_gadgets.h"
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
	case UI_EVENT_CHAR_REFUSED:
		status("That character does not fit");
		return true;
	default:
		return false;
	}
}

void build_main_window()
{
	UiWindow &w = main_window;
	w.init(20, 20, 600, 440, 0, 2 | UI_WINDOW_ALLOW_ARROWS | UI_WINDOW_ALLOW_WRAP | UI_WINDOW_ALWAYS_SELECTION);
	w.callback = main_event;
	add_static(w, 0, 12, 600, 24, ID_TITLE, "Interface toolkit gallery", 1);

	add_button(w, 30, 60, 150, 28, ID_OPEN_DIALOG, "Open dialog", 0, "Opens a modal dialog");
	add_button(w, 30, 100, 150, 28, ID_REPEAT, "Repeat", UI_BUTTON_REPEATS, "Clicks again while held");
	add_static(w, 190, 100, 60, 28, ID_COUNT, "0");
	UiButton *q = add_button(w, 30, 140, 150, 28, ID_QUIT, "Quit", 0, "Leaves the gallery (Ctrl+Q)");
	q->set_hotkey(UI_KEY_CTRL | 16, 0);

	UiCheckbox *c = new UiCheckbox;
	c->init(&w, 320, 60, 14, 14, "Show hints", 8, 0, -1, true, ID_HINTS, true);
	c->set_tooltip("A check box", 0, 20, -1);
	c = new UiCheckbox;
	c->init(&w, 320, 90, 14, 14, "Invert mouse", 8, 0, -1, false, ID_INVERT, true);
	c->set_tooltip("Another check box", 0, 20, -1);

	UiContainer *box = new UiContainer;
	box->init(&w, 320, 140, 240, 110, ID_DIFFICULTY, 1, true);
	box->set_caption("Difficulty");
	const char *levels[] = {"Easy", "Medium", "Hard"};
	for (int i = 0; i < 3; i++) {
		UiRadioButton *r = new UiRadioButton;
		r->init(box, 16, 20 + 28 * i, 14, 14, levels[i], 8, 0, -1, ID_EASY + i, true);
	}

	add_static(w, 30, 200, 80, 24, ID_NAME_LABEL, "Name:");
	UiInputbox *in = new UiInputbox;
	in->init(&w, 110, 200, 180, 24, ID_NAME, 0, true);
	in->set_valid_characters("a-zA-Z0-9 ");
	in->set_max_length(20);

	add_static(w, 30, 280, 80, 20, ID_VOLUME_LABEL, "Volume:");
	UiSlider *s = new UiSlider;
	s->init(&w, 110, 280, 300, 16, true, 16, 11, ID_VOLUME, UI_SLIDER_ARROWS, true);
	s->set_value(5);
	add_static(w, 420, 280, 40, 20, ID_VOLUME_VALUE, "5");

	add_static(w, 30, 390, 540, 24, ID_STATUS, "Click, type, or rest the mouse on a gadget");
}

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

int write_shot(const char *path, bool with_dialog)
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
	draw_frame();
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

} // namespace

int main(int argc, char **argv)
{
	const char *shot = nullptr;
	bool shot_dialog = false;
	for (int i = 1; i < argc; i++) {
		if ((!strcmp(argv[i], "--shot") || !strcmp(argv[i], "--shot-dialog")) && i + 1 < argc) {
			shot_dialog = !strcmp(argv[i], "--shot-dialog");
			shot = argv[++i];
		} else {
			fprintf(stderr, "usage: ui_gallery [--shot FILE.png | --shot-dialog FILE.png]\n");
			return 2;
		}
	}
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
	build_main_window();

	int result = 0;
	if (shot) {
		result = write_shot(shot, shot_dialog);
	} else {
		while (!quit && !os_quit_requested()) {
			frametime_update();
			mouse_update();
			while (int key = key_inkey())
				handle_key(key);
			handle_key(0);
			draw_frame();
			game_draw_cursor();
			gr_flip();
		}
	}
	ui_destroy_all();
	gr_close();
	plat_run_exit_handlers();
	return result;
}
