#include "gamesrc/interface/menu_options.h"

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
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
constexpr ButtonDef button_defs[BUTTON_COUNT] = {
	{"button_more.tga", 34, 784}, {"button_more.tga", 47, 785}, {"button_more.tga", 30, 786},
	{"button_more.tga", 46, 787}, {"button.tga", 48, 772},
};

const MenuPanel *const panels[OPTIONS_PANEL_COUNT] = {&game_settings_panel, &performance_panel, &audio_panel,
						      &controls_panel};

BitmapGadget titlebar;
LabelGadget title;
ButtonGadget buttons[BUTTON_COUNT];
Gadget *button_list[BUTTON_COUNT];
float titlebar_x = (float)menu_closed_x, titlebar_speed = 0.0f;
float panel_x = (float)menu_closed_x, panel_speed = 0.0f;
float column_x = (float)MENU_BUTTON_X, column_speed = 0.0f;
int current_panel = -1;
int pending_panel = -1;
int selected = 0;
bool panel_focus = false;
bool active = false;
bool built = false;

float column_slide_speed()
{
	return 4.0f * (float)buttons[0].w;
}

void build()
{
	built = true;
	titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	title.create(&titlebar, 140, 12, options_text(TEXT_OPTIONS), menu_font_large);
	for (int i = 0; i < BUTTON_COUNT; i++) {
		buttons[i].create(button_defs[i].normal, "button_selected.tga", 0, 0, button_defs[i].hotkey,
				  options_text(button_defs[i].text), menu_font_medium);
		button_list[i] = &buttons[i];
	}
	column_x = (float)menu_button_closed_x;
	for (const MenuPanel *p : panels)
		p->init();
}

void back()
{
	menu_options_panel_close();
	titlebar_speed = PANEL_SLIDE;
	column_speed = -column_slide_speed();
	gamestate_pop();
}

void action(int button)
{
	if (button == BUTTON_BACK) {
		back();
	} else if (button >= 0 && button < OPTIONS_PANEL_COUNT) {
		if (button == current_panel) {
			menu_options_panel_close();
		} else {
			// The shown panel slides out first; the frame swaps them at the edge.
			panel_speed = PANEL_SLIDE;
			pending_panel = button;
			panel_focus = true;
		}
	} else {
		return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

void select_button(int button)
{
	if (button != selected)
		menu_sound(MENU_SOUND_FOCUS);
	selected = button;
}

void mouse_step()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const int hit = menu_hit_test(mx, my, button_list, BUTTON_COUNT);
	if (hit >= 0) {
		if (mouse_press_count(MOUSE_LEFT) > 0) {
			select_button(hit);
			action(hit);
		} else if (!panel_focus) {
			int dx = 0, dy = 0, dz = 0;
			mouse_get_delta(&dx, &dy, &dz);
			if (dx || dy || column_speed != 0.0f)
				select_button(hit);
		}
	}
	if (current_panel >= 0)
		panels[current_panel]->mouse(mx, my);
}

} // namespace

void menu_options_key(int key)
{
	// The input pump ends every frame's keys with a 0.
	if (key == 0)
		return;
	if (panel_focus) {
		// The panel sliding in has the keys before it is current.
		const int p = pending_panel >= 0 ? pending_panel : current_panel;
		if (p >= 0)
			panels[p]->key(key);
		return;
	}
	switch (key) {
	case KEY_ESC: action(BUTTON_BACK); return;
	case KEY_TAB:
	case KEY_DOWN:
		selected = (selected + 1) % BUTTON_COUNT;
		menu_sound(MENU_SOUND_FOCUS);
		return;
	case KEY_UP:
	case KEY_TAB | KEY_SHIFTED:
		selected = (selected + BUTTON_COUNT - 1) % BUTTON_COUNT;
		menu_sound(MENU_SOUND_FOCUS);
		return;
	case KEY_ENTER: action(selected); return;
	default: break;
	}
	for (int i = 0; i < BUTTON_COUNT; i++)
		if (buttons[i].hotkey == key) {
			selected = i;
			action(i);
			return;
		}
}

void menu_options_enter(int)
{
	if (!built)
		build();
	titlebar_speed = -PANEL_SLIDE;
	current_panel = pending_panel = -1;
	column_speed = column_slide_speed();
	selected = 0;
	panel_focus = false;
	panel_speed = 0.0f;
	titlebar_x = (float)menu_closed_x;
	panel_x = (float)menu_closed_x;
	game_settings_sync_difficulty();
	active = true;
}

bool menu_options_slide_in_done()
{
	return (int)column_x == MENU_BUTTON_X;
}

void menu_options_leave(int, bool)
{
	titlebar_speed = PANEL_SLIDE;
	column_speed = -column_slide_speed();
	panel_speed = PANEL_SLIDE;
	if (player_local)
		players_cfg_write(player_local);
	active = false;
}

bool menu_options_slide_out_done()
{
	return (int)column_x == menu_button_closed_x;
}

void menu_options_frame(bool covered)
{
	if (!built)
		build();
	for (ButtonGadget &b : buttons)
		b.unhighlight();
	if (!covered && active) {
		game_input_pump(menu_options_key);
		mouse_step();
		if (!panel_focus)
			buttons[selected].highlight();
	}
	gr_reset_clip();
	menu_draw_background();

	menu_slide(&titlebar_x, &titlebar_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	titlebar.x = (int)titlebar_x;
	titlebar.draw();
	title.draw();

	menu_side_panel_slide(&panel_x, &panel_speed, &current_panel, &pending_panel);
	if (current_panel >= 0)
		panels[current_panel]->draw((int)panel_x);

	menu_slide(&column_x, &column_speed, (float)menu_button_closed_x, (float)MENU_BUTTON_X);
	int k = 0;
	for (ButtonGadget &b : buttons) {
		if (!b.enabled)
			continue;
		b.x = (int)column_x;
		b.y = MENU_BUTTON_Y + MENU_BUTTON_STEP * k++;
		b.draw();
	}
	menu_draw_frame();
}

void menu_options_panel_focus()
{
	panel_focus = true;
}

void menu_options_panel_close()
{
	panel_focus = false;
	if (current_panel >= 0) {
		panel_speed = PANEL_SLIDE;
		pending_panel = -1;
	}
}

bool menu_options_panel_has_focus()
{
	return panel_focus;
}

int menu_options_current_panel()
{
	return current_panel;
}

int menu_options_pending_panel()
{
	return pending_panel;
}

int menu_options_selected_button()
{
	return selected;
}

float menu_options_panel_x()
{
	return panel_x;
}

void menu_options_press(int button)
{
	selected = button;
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
