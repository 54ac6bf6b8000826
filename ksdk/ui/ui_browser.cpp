/*
 * Runs a small level picker on the toolkit, with its window, list and typed prefix held as state
 * shared by the functions here. Opening builds the window and list; each frame then pumps keys
 * into the key handler, applies the typed prefix to the list and draws. A null list stands for a
 * closed browser, so the key, type-ahead and frame calls do nothing before opening or after
 * closing. Choosing a level works purely through the game's hooks, each of which may be unset.
 */
#include "ksdk/ui/ui_browser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_system.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr int TYPE_AHEAD_MS = 1000;
constexpr int REFUSAL_SOUND = 2;

// Made on open and freed on close, rather than living as static objects whose
// destructors would run in no set order at exit.
std::unique_ptr<UiWindow> window;
// A window closed during a pass, kept until the pass has let it go.
std::unique_ptr<UiWindow> closing;
UiListbox *list = nullptr; // owned by the window
char typed[64] = "";
RealTimestamp typed_timer;

// Queues the level first and asks for the load last, after the hooks that leave the client game
// and clear the save image. With nothing selected it plays the refusal sound and calls none of
// them.
void load_selected()
{
	const UiGameHooks &hooks = ui_game_hooks();
	UiListEntry *e = list ? list->get_selection() : nullptr;
	if (!e) {
		if (hooks.play_sound)
			hooks.play_sound(REFUSAL_SOUND);
		return;
	}
	char name[260];
	snprintf(name, sizeof name, "%s", e->text);
	// Cutting the extension before adding it gives one ending either way: "a.bcl" and "a" both
	// become "a.bcl".
	if (char *dot = strrchr(name, '.'))
		*dot = 0;
	if (strlen(name) + 4 < sizeof name)
		strcat(name, ".bcl");
	if (hooks.queue_level)
		hooks.queue_level(name);
	if (hooks.leave_client_game)
		hooks.leave_client_game();
	if (hooks.clear_save_image)
		hooks.clear_save_image();
	if (hooks.request_level_load)
		hooks.request_level_load();
}

} // namespace

void ui_level_browser_open()
{
	ui_level_browser_close();
	window = std::make_unique<UiWindow>();
	window->init(0, 0, 640, 480, -1, 0);
	list = new UiListbox;
	list->init(window.get(), 230, 100, 180, 200, 0, 0, -1, UI_LIST_SORTED | UI_LIST_VSCROLL, true);
	char *block = nullptr;
	int count = 0;
	// The names come back to back, each ended by a zero, and an empty name ends the block.
	if (packfile_list_entries("bcl", &block, &count, nullptr) && block) {
		for (const char *p = block; *p; p += strlen(p) + 1)
			list->add(p);
	}
	free(block);
	list->select(list->entry(0), false);
	list->set_focus();
	typed[0] = 0;
}

void ui_level_browser_key(int key)
{
	if (!list)
		return;
	// Moving by hand drops the typed prefix; otherwise the next type-ahead step would pull the
	// selection back to the match.
	if (key == UI_KEY_DOWN || key == UI_KEY_UP || key == UI_KEY_PAGE_UP || key == UI_KEY_PAGE_DOWN)
		typed[0] = 0;
	// The toolkit sees the key first, and what it hands back is handled here.
	const int left = ui_process(key, 1);
	if (left == UI_KEY_ESC) {
		if (ui_game_hooks().pop_state)
			ui_game_hooks().pop_state();
	} else if (left == UI_KEY_ENTER) {
		load_selected();
	} else if (left != 0) {
		const int c = key_to_ascii(left);
		const size_t n = strlen(typed);
		// Stops at 63 characters, which leaves room for the ending zero.
		if (c >= 32 && c <= 126 && n + 1 < sizeof typed) {
			typed[n] = (char)c;
			typed[n + 1] = 0;
			typed_timer.set(TYPE_AHEAD_MS);
		}
	}
}

void ui_level_browser_type_ahead()
{
	if (!list || !typed[0])
		return;
	if (typed_timer.elapsed()) {
		typed[0] = 0;
		return;
	}
	const size_t n = strlen(typed);
	for (int i = 0; i < list->count(); i++) {
		UiListEntry *e = list->entry(i);
		if (cstr_compare_nocase_n(e->text, typed, n) == 0) {
			list->select(e, true);
			return;
		}
	}
}

void ui_level_browser_frame()
{
	if (!list)
		return;
	if (ui_game_hooks().input_pump)
		ui_game_hooks().input_pump(ui_level_browser_key);
	ui_level_browser_type_ahead();
	gr_reset_clip();
	gr_set_color(0, 255, 0, 128);
	font_draw_string(0x8000, 10, "Load Level", -1, ui_mode_text);
	font_draw_string(0x8000, 50, "Press ESC to leave, press Enter to load selected level", -1, ui_mode_text);
	ui_render(nullptr);
}

void ui_level_browser_close()
{
	typed[0] = 0;
	if (closing && !ui_window_listed(closing.get()))
		closing.reset();
	if (window) {
		window->destroy();
		// Inside a pass the window only goes when the pass ends.
		if (ui_window_listed(window.get()))
			closing = std::move(window);
		window.reset();
	}
	// The window owned the list, so the pointer must not outlive it.
	list = nullptr;
}

bool ui_level_browser_is_open()
{
	return list != nullptr;
}

UiListbox *ui_level_browser_list()
{
	return list;
}
