// The audio panel: one volume slider for each of the sound classes 0, 1
// (music too) and 2.
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/options_panel.h"
#include "ksdk/input/key.h"

namespace {

constexpr int CLASSES = 3;

PanelBase panel;
SliderRow rows[CLASSES];
LabelGadget labels[CLASSES];

// Moves the slider first and then reads its value back, so the class volume is what the slider
// settled on, not a figure worked out from the mouse.
void slide(int c, int x, int y)
{
	rows[c].slider.set_from_mouse(x, y);
	snd_set_class_volume(c, rows[c].slider.get_value());
}

// A handler is given only a position, so the class index is a template argument and each row gets
// handlers of its own.
template <int C> void row_click(int x, int y)
{
	slide(C, x, y);
}

template <int C> void group_click(int x, int y)
{
	panel_group_pass(rows[C].group, x, y, false);
}

template <int C> void group_drag(int x, int y)
{
	panel_group_pass(rows[C].group, x, y, true);
}

void init()
{
	panel.build("audio_panel.tga");
	// Set after build, which replaces the whole panel and would drop these two values.
	panel.shade_top = 65;
	panel.shade_cut = 75;
	struct Row {
		int slider_y, h, ind_y, text, label_y;
	};
	const Row defs[CLASSES] = {{74, 20, 70, 672, 79}, {108, 21, 104, 673, 112}, {142, 20, 138, 674, 145}};
	const GadgetHandler clicks[CLASSES] = {row_click<0>, row_click<1>, row_click<2>};
	const GadgetHandler groups[CLASSES] = {group_click<0>, group_click<1>, group_click<2>};
	const GadgetHandler drags[CLASSES] = {group_drag<0>, group_drag<1>, group_drag<2>};
	for (int c = 0; c < CLASSES; c++) {
		const Row &d = defs[c];
		labels[c].create(&panel.background, 285, d.label_y, options_text(d.text), menu_font_text);
		panel.add_drawn(&labels[c]);
		rows[c].build(panel, 141, d.slider_y, 118, d.h, 110, d.ind_y, 0.0f, 1.0f);
		// The panel finds only the group under the mouse; the group's handler then passes the
		// click or drag on to this one.
		rows[c].slider.on_click = rows[c].slider.on_drag = clicks[c];
		rows[c].group.on_click = groups[c];
		rows[c].group.on_drag = drags[c];
		panel.add_nav(&rows[c].group);
	}
	// The sliders are built without a volume, so the current ones are loaded last.
	audio_take();
}

} // namespace

void audio_take()
{
	for (int c = 0; c < CLASSES; c++)
		rows[c].slider.set_value(menu_audio_volume(c));
}

namespace {

void key(int k)
{
	switch (k) {
	case KEY_ESC:
		menu_options_panel_close();
		menu_sound(MENU_SOUND_PRESS);
		return;
	case KEY_TAB: panel.step(1); return;
	case KEY_TAB | KEY_SHIFTED: panel.step(-1); return;
	case KEY_LEFT:
	case KEY_RIGHT:
		for (int c = 0; c < CLASSES; c++) {
			// At most one row is lit, and its slider moves by a tenth of the 0 to 1 range: 0.5
			// becomes 0.6 on the right arrow.
			if (!panel.lit(&rows[c].group))
				continue;
			SliderGadget &s = rows[c].slider;
			s.set_value(s.get_value() + (k == KEY_LEFT ? -0.1f : 0.1f));
			snd_set_class_volume(c, s.get_value());
			menu_sound(k == KEY_LEFT ? MENU_SOUND_LIST_DOWN : MENU_SOUND_LIST_UP);
			return;
		}
		return;
	default: return;
	}
}

void mouse(int x, int y)
{
	panel.mouse(x, y, false);
	// Comes after the mouse step, which may have moved the panel's index.
	panel.highlight();
}

} // namespace

const MenuPanel audio_panel = {init, [](int x) { panel.draw(x); }, key, mouse};
