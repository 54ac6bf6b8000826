/*
 * Sets up one PanelScreen with this menu's buttons and panels and passes the menu's entry points
 * on to it. Entering or drawing builds the gadgets on first use; after that the screen object
 * carries the slides, the focus and the input. A button press comes back through action(), which
 * opens a panel or starts the way out.
 */
#include "gamesrc/interface/menu_options.h"

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/os/timer.h"

namespace {

constexpr int BUTTON_COUNT = 5;
constexpr int BUTTON_BACK = 4;
constexpr int TEXT_OPTIONS = 114;
constexpr float PANEL_SLIDE = MENU_SIDE_PANEL_SPEED;

struct ButtonDef {
	const char *normal;
	int hotkey;
	int text;
};
// Row order is button order: the first four rows share their index with panels, so action() can
// hand a button number straight to open_panel(). The back button must stay at BUTTON_BACK.
constexpr ButtonDef button_defs[BUTTON_COUNT] = {
	{"button_more.tga", 34, 784}, {"button_more.tga", 47, 785}, {"button_more.tga", 30, 786},
	{"button_more.tga", 46, 787}, {"button.tga", 48, 772},
};

const MenuPanel *const panels[OPTIONS_PANEL_COUNT] = {&game_settings_panel, &performance_panel, &audio_panel,
						      &controls_panel};

ButtonGadget buttons[BUTTON_COUNT];
Gadget *button_list[BUTTON_COUNT];
void action(int button);
PanelScreen screen{.panels = panels,
		   .buttons = buttons,
		   .button_list = button_list,
		   .button_count = BUTTON_COUNT,
		   .back_button = BUTTON_BACK,
		   .key_handler = menu_options_key,
		   .action = action};
bool built = false;

// The column starts at menu_button_closed_x, so the main menu must have been entered before this
// runs.
void build()
{
	built = true;
	screen.titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	screen.title.create(&screen.titlebar, 140, 12, options_text(TEXT_OPTIONS), menu_font_large);
	for (int i = 0; i < BUTTON_COUNT; i++) {
		buttons[i].create(button_defs[i].normal, "button_selected.tga", 0, 0, button_defs[i].hotkey,
				  options_text(button_defs[i].text), menu_font_medium);
		button_list[i] = &buttons[i];
	}
	screen.column_x = (float)menu_button_closed_x;
	for (const MenuPanel *p : panels)
		p->init();
}

// Closes the open panel and sets the title bar and the column moving before the state is popped;
// the column runs its slide speed reversed.
void back()
{
	menu_options_panel_close();
	screen.titlebar_speed = PANEL_SLIDE;
	screen.column_speed = -screen.column_slide_speed();
	gamestate_pop();
}

void action(int button)
{
	if (button == BUTTON_BACK) {
		back();
	} else if (button >= 0 && button < OPTIONS_PANEL_COUNT) {
		screen.open_panel(button);
	} else {
		// An unknown button number does nothing and stays silent, as the sound comes after this
		// return.
		return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

} // namespace

void menu_options_key(int key)
{
	screen.key(key);
}

void menu_options_enter(int)
{
	if (!built)
		build();
	screen.enter();
	// Runs on each entry, not just in build(), so the cycle shows the difficulty now chosen.
	game_settings_sync_difficulty();
}

bool menu_options_slide_in_done()
{
	return screen.slide_in_done();
}

void menu_options_leave(int, bool)
{
	screen.leave();
	if (player_local)
		players_cfg_write(player_local);
}

bool menu_options_slide_out_done()
{
	return screen.slide_out_done();
}

void menu_options_frame(bool covered)
{
	// Rebuilds here too, so menu_options_forget() takes effect even while the menu is open.
	if (!built)
		build();
	screen.frame(covered);
}

void menu_options_panel_focus()
{
	screen.panel_focus = true;
}

void menu_options_panel_close()
{
	screen.panel_close();
}

bool menu_options_panel_has_focus()
{
	return screen.panel_focus;
}

int menu_options_current_panel()
{
	return screen.current_panel;
}

int menu_options_pending_panel()
{
	return screen.pending_panel;
}

int menu_options_selected_button()
{
	return screen.selected;
}

float menu_options_panel_x()
{
	return screen.panel_x;
}

void menu_options_press(int button)
{
	screen.selected = button;
	action(button);
}

void menu_options_forget()
{
	built = false;
}

float menu_audio_volume(int volume_class)
{
	return snd_get_class_volume(volume_class);
}
