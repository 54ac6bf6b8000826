// The performance panel: a detail preset that sets every row at once, the
// shadow, decal and dynamic-light switches, the texture, mesh and filtering
// levels and the gamma. Every change reaches the renderer at once.
#include <algorithm>

#include "g_solid/light.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/ui/ui.h"

namespace {

constexpr int PRESET_CUSTOM = 3;
constexpr float GAMMA_MIN = 0.7f, GAMMA_MAX = 2.2f;
// The fourth text is reached only by the preset row, where value 3 is PRESET_CUSTOM. The texture
// and mesh rows are built with a count of 3, so their values stop at 2.
const int level_texts[4] = {467, 466, 465, 161};
const int filter_texts[2] = {670, 671};

PanelBase panel;
CycleRow preset, textures, mesh, filtering;
ToggleGadget shadows, decals, lights;
SliderRow gamma_row;
LabelGadget labels[8];

// Pushes every value into the renderer and the player's settings.
void apply_all()
{
	// Shadows, decals and mesh detail have no call here: their globals are written directly by
	// performance_apply, toggle and arrow. A texture level other than 1 or 2 gives resolution 0.
	PlayerVideoSettings &v = player_video;
	light_set_dynamic_lights(v.dynamic_lights);
	bm_set_texture_resolution(v.texture_level == 1 ? 1 : v.texture_level == 2 ? 2 : 0);
	gr_set_mip_filter(v.mip_filter_off ? 0 : 1);
}

void show_all()
{
	preset.show(player_video.preset);
	shadows.checked = shadows_enabled ? 1 : 0;
	decals.checked = decals_enabled ? 1 : 0;
	lights.checked = player_video.dynamic_lights ? 1 : 0;
	textures.show(player_video.texture_level);
	mesh.show(mesh_detail_option);
	filtering.show(player_video.mip_filter_off ? 1 : 0);
}

// Preset, switch and level changes all end here. A value of 0 to 2 overwrites every switch and
// level: 2, for example, clears shadows, decals and lights, sets texture level 2 and mesh detail
// 1, and turns the mip filter off. Other values leave them as they are. Gamma belongs to no
// preset.
void performance_apply(int value)
{
	struct Preset {
		uint8_t on;
		int texture, mesh, filter;
	};
	static const Preset presets[3] = {{1, 0, 0, 0}, {1, 1, 1, 1}, {0, 2, 1, 1}};
	PlayerVideoSettings &v = player_video;
	if (value >= 0 && value < 3) {
		const Preset &p = presets[value];
		shadows_enabled = decals_enabled = v.dynamic_lights = p.on;
		v.texture_level = p.texture;
		mesh_detail_option = p.mesh;
		v.mip_filter_off = p.filter ? 1 : 0;
	}
	// A value out of range is stored as custom: 7 becomes 3, and the rows keep what they had.
	v.preset = value >= 0 && value <= PRESET_CUSTOM ? value : PRESET_CUSTOM;
	apply_all();
	show_all();
}

// Left and right arrows: most rows count up on the left arrow; filtering counts up on the right.
void arrow(CycleRow &row, bool left)
{
	// With left true, the textures row compares true with true and takes next; the filtering row
	// compares true with false and takes prev.
	if (left == (&row != &filtering))
		row.cycle.next();
	else
		row.cycle.prev();
	menu_sound(left ? MENU_SOUND_LIST_DOWN : MENU_SOUND_LIST_UP);
	const int value = row.cycle.current;
	if (&row == &preset) {
		// The preset row stops here; going on would write its value into the mip filter setting
		// and mark the choice as custom.
		performance_apply(value);
		return;
	}
	if (&row == &textures)
		player_video.texture_level = value;
	else if (&row == &mesh)
		mesh_detail_option = value;
	else
		player_video.mip_filter_off = value ? 1 : 0;
	// A row changed by hand may no longer match the named preset, so the preset becomes custom.
	// The same call pushes the new value to the renderer and refreshes the rows.
	performance_apply(PRESET_CUSTOM);
}

void toggle(ToggleGadget &box, uint8_t &value)
{
	box.checked = !box.checked;
	value = box.checked ? 1 : 0;
	panel_check_sound(box.checked);
	performance_apply(PRESET_CUSTOM);
}

void set_gamma(float g)
{
	// The value is read back from the slider, so the renderer gets what the slider holds and not
	// the raw argument.
	gamma_row.slider.set_value(g);
	gr_set_gamma(gamma_row.slider.get_value());
}

void cycle_row(CycleRow &row, int y, int ind_y, const int *texts, int count)
{
	row.build(panel, 153, y, 98, 26, 110, ind_y, texts, count, menu_font_text);
	panel.add_nav(&row.group);
}

void init()
{
	panel.build("performance_panel.tga");
	const int label_texts[8] = {657, 658, 659, 660, 664, 665, 666, 667};
	const int label_pos[8][2] = {{285, 25},  {215, 58},  {215, 84},  {215, 110},
				     {285, 152}, {285, 187}, {285, 222}, {285, 257}};
	for (int i = 0; i < 8; i++) {
		labels[i].create(&panel.background, label_pos[i][0], label_pos[i][1], options_text(label_texts[i]),
				 menu_font_text);
		panel.add_drawn(&labels[i]);
	}
	cycle_row(preset, 18, 17, level_texts, 4);
	panel_checkbox(panel, shadows, 113, 52, 31);
	panel_checkbox(panel, decals, 113, 78, 32);
	panel_checkbox(panel, lights, 113, 104, 21);
	// The cycle rows join the navigation list inside cycle_row, the check boxes here, so the list
	// runs from the top row to the bottom one.
	panel.add_nav(&shadows);
	panel.add_nav(&decals);
	panel.add_nav(&lights);
	cycle_row(textures, 145, 144, level_texts, 3);
	cycle_row(mesh, 179, 178, level_texts, 3);
	cycle_row(filtering, 213, 211, filter_texts, 2);
	gamma_row.build(panel, 145, 250, 118, 20, 110, 246, GAMMA_MIN, GAMMA_MAX);
	panel.add_nav(&gamma_row.group);

	shadows.on_click = [](int, int) { toggle(shadows, shadows_enabled); };
	decals.on_click = [](int, int) { toggle(decals, decals_enabled); };
	lights.on_click = [](int, int) { toggle(lights, player_video.dynamic_lights); };
	preset.left.on_click = [](int, int) { arrow(preset, true); };
	preset.right.on_click = [](int, int) { arrow(preset, false); };
	preset.group.on_click = [](int x, int y) { panel_group_pass(preset.group, x, y, false); };
	textures.left.on_click = [](int, int) { arrow(textures, true); };
	textures.right.on_click = [](int, int) { arrow(textures, false); };
	textures.group.on_click = [](int x, int y) { panel_group_pass(textures.group, x, y, false); };
	mesh.left.on_click = [](int, int) { arrow(mesh, true); };
	mesh.right.on_click = [](int, int) { arrow(mesh, false); };
	mesh.group.on_click = [](int x, int y) { panel_group_pass(mesh.group, x, y, false); };
	filtering.left.on_click = [](int, int) { arrow(filtering, true); };
	filtering.right.on_click = [](int, int) { arrow(filtering, false); };
	filtering.group.on_click = [](int x, int y) { panel_group_pass(filtering.group, x, y, false); };
	gamma_row.slider.on_click = gamma_row.slider.on_drag = [](int x, int y) {
		gamma_row.slider.set_from_mouse(x, y);
		gr_set_gamma(gamma_row.slider.get_value());
	};
	gamma_row.group.on_click = [](int x, int y) { panel_group_pass(gamma_row.group, x, y, false); };
	// Only the gamma group passes drags on, so its slider can follow a held button; the cycle
	// groups pass clicks alone.
	gamma_row.group.on_drag = [](int x, int y) { panel_group_pass(gamma_row.group, x, y, true); };

	// This comes last because it writes into gadgets that must already be built.
	performance_take();
}

} // namespace

void performance_take()
{
	// The slider takes over the engine's current gamma; nothing is sent back to the renderer here.
	gamma_row.slider.set_value(gr_gamma);
	// A stored preset 0..2 sets every row again; custom keeps the stored values.
	performance_apply(player_video.preset);
}

namespace {

void key(int k)
{
	if (panel.options_key(k))
		return;
	switch (k) {
	// Up and down end here, so they never reach the hotkey search below.
	case KEY_UP:
	case KEY_DOWN: return;
	case KEY_LEFT:
	case KEY_RIGHT: {
		const bool left = k == KEY_LEFT;
		if (panel.lit(&gamma_row.group)) {
			// One press moves gamma by 0.1, for example from 1.0 to 1.1 with the right arrow.
			set_gamma(gamma_row.slider.get_value() + (left ? -0.1f : 0.1f));
			menu_sound(left ? MENU_SOUND_LIST_DOWN : MENU_SOUND_LIST_UP);
			return;
		}
		for (CycleRow *row : {&preset, &textures, &mesh, &filtering})
			if (panel.lit(&row->group)) {
				arrow(*row, left);
				return;
			}
		// With a check box current, the arrows change nothing and are not tried as hotkeys.
		return;
	}
	default: break;
	}
	if (panel.hotkey(k))
		menu_sound(MENU_SOUND_PRESS);
}

void mouse(int x, int y)
{
	panel.mouse(x, y, false);
	// Highlighting follows the mouse pass because that pass can change the current row.
	panel.highlight();
}

} // namespace

const MenuPanel performance_panel = {init, [](int x) { panel.draw(x); }, key, mouse};
