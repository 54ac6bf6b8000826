// Weapon selection: the category keys and next/previous weapon walk the
// cycle table in the player's preference order through a display in the
// upper right corner; the choice goes through the first-person gun's holster
// and draw.
#include <cstdio>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"

namespace {

// cycle() restarts this time on each press it does not refuse, so the display stays up for four
// seconds after the last one. Closing it is the work of player_render_weapon_select(), so the
// active flag can outlast the timer until the next draw.
constexpr int DISPLAY_MS = 4000;
constexpr int FAILURE_SOUND = 2;
// The category titles and the text after the name of the weapon in hand.
constexpr int CATEGORY_TITLE_XSTR = 968;
constexpr int ALREADY_IN_HAND_XSTR = 980;

// The row is an index into weapon_cycle_table, not a weapon type, and -1 means nothing is
// highlighted. The icons are indexed by the same row. Icons and font outlive a reset, so they are
// loaded once and not at each opening.
struct Display {
	int row = -1;
	Timestamp timer;
	int icons[WEAPON_CYCLE_POSITIONS];
	bool icons_set = false;
	int font = -1;
} display;

Entity *entity_of(const Player *player)
{
	return player ? entity_from_handle(player->entity_handle) : nullptr;
}

// A localised text, or the English one where the string table has none.
const char *text_of(int id, const char *english)
{
	const char *t = *xstr_get(nullptr, id);
	return t && t[0] ? t : english;
}

// A named type below zero matches nothing; without that test a weapon of -1 would equal a named
// type that is -1.
bool is_type(int w, int named)
{
	return named >= 0 && w == named;
}

// Null entities and out-of-range types give false, so callers may pass a weapon of -1 unchecked.
bool owns(const Entity *e, int w)
{
	return e && w >= 0 && w < AI_WEAPON_SLOTS && e->ai.has_weapon[w];
}

void click(const Player *player)
{
	if (player_is_local(player))
		snd_play(FAILURE_SOUND, 0, 0.0f, 1.0f);
}

void play_foley(const char *name)
{
	foley_play(foley_find(name));
}

// The table ends at its first -1 or at its full length, whichever comes first.
int row_of(int w)
{
	if (w < 0)
		return -1;
	for (int r = 0; r < WEAPON_CYCLE_POSITIONS && weapon_cycle_table[r].weapon_type != -1; r++)
		if (weapon_cycle_table[r].weapon_type == w)
			return r;
	return -1;
}

int category_of(int row)
{
	return row >= 0 && row < WEAPON_CYCLE_POSITIONS ? weapon_cycle_table[row].weapon_class : -1;
}

int weapon_of(int row)
{
	return row >= 0 && row < WEAPON_CYCLE_POSITIONS ? weapon_cycle_table[row].weapon_type : -1;
}

// The two forms of the machine pistol and of the remote charge are one
// weapon to the cycle.
int cycle_form(int w)
{
	// The row and preference slot are looked up by exact type, so both forms must be folded into
	// one before the walk.
	if (is_type(w, machine_pistol_special_weapon_type))
		return machine_pistol_weapon_type;
	if (is_type(w, remote_charge_detonator_weapon_type))
		return remote_charge_weapon_type;
	return w;
}

// The walk of the preference slots from the start row (forward or back).
// Returns the row found, -1 none.
int search(Player *player, int start_row, int start_w, int key, bool forward)
{
	const int p = player_weapon_pref_slot(player, start_w);
	const int start_category = category_of(start_row);
	int c = start_category;
	// Without a preference slot the walk could never come back to its start:
	// one pass over the slots (four when the categories turn over). With one
	// it comes back within four passes.
	const int bound = p >= 0 ? WEAPON_PREF_POSITIONS * 4 + 1 : WEAPON_PREF_POSITIONS * (key == -1 ? 4 : 1);
	// The walk steps before it looks. Without a slot, forward starts on the last one so that the
	// first step wraps to slot 0. For next weapon that wrap also turns the category, so the
	// start's own category is looked at last.
	int slot = p >= 0 ? p : (forward ? WEAPON_PREF_POSITIONS - 1 : 0);
	// A category key also stops on weapons without ammunition; next and previous pass them over.
	const int test_key = forward ? key : -1;
	for (int step = 0; step < bound; step++) {
		if (forward) {
			slot++;
			if (slot >= WEAPON_PREF_POSITIONS) {
				slot = 0;
				// Only next weapon moves on to another category, 3 being followed by 0; a category
				// key keeps going round its own.
				if (key == -1)
					c = (c + 1) % 4;
			}
		} else {
			slot--;
			if (slot < 0) {
				slot = WEAPON_PREF_POSITIONS - 1;
				// Adding 3 steps back one category without going negative: 2 becomes 1, and 0
				// becomes 3.
				c = (c + 3) % 4;
			}
		}
		// A slot without a weapon of the cycle offers nothing. (Were the
		// previous candidate tried again there, a gap next to the start's
		// slot would find the start itself, and the walk would end on it:
		// the weapon with the last preference slot could never be left.)
		const int row = row_of(player->weapon_pref[slot]);
		if (row < 0)
			continue;
		const int candidate = row;
		// Next and previous pass the start's slot once per category, so the round is over only
		// when the category matches again too. Ending on the slot alone would leave the other
		// categories unsearched.
		if (p >= 0 && slot == p && candidate == start_row && c == start_category)
			return -1;
		if (player_weapon_selectable(player, candidate, c, test_key))
			return candidate;
	}
	return -1;
}

// Moves the highlight only; the weapon in hand stays. The key is -1 for next or previous and
// otherwise a category, and the display's state decides whether the call opens it or walks on.
void cycle(Player *player, int key, bool play_sound, bool forward)
{
	Entity *e = entity_of(player);
	if (!e)
		return;
	// 1.
	if (e->current_weapon < 0 && entity_weapon_is_holstered(e)) {
		click(player);
		return;
	}
	if (entity_on_turret(e) || entity_in_vehicle(e) || entity_is_vehicle_gunner(e))
		return;
	// 2. - 3.
	display.timer.set(DISPLAY_MS);
	int start_row = -1, start_w = e->current_weapon;
	// While the display is open the walk goes on from the highlighted row, so repeated presses
	// advance although the weapon in hand has not changed.
	if (player_weapon_select_active && display.row >= 0) {
		start_row = display.row;
		start_w = weapon_of(start_row);
	}
	// 4. A category key opens that category at its first owned weapon.
	if (key >= 0 && (!player_weapon_select_active || category_of(start_row) != key)) {
		// Marking the display closed sends another category's key through the opening step below,
		// which shows the start weapon instead of stepping past it.
		player_weapon_select_active = false;
		start_row = -1;
		start_w = -1;
		for (int w : player->weapon_pref) {
			const int r = row_of(w);
			if (r >= 0 && category_of(r) == key && owns(e, w)) {
				start_w = w;
				break;
			}
		}
	}
	// 5.
	start_w = cycle_form(start_w);
	// 6.
	if (start_row < 0) {
		start_row = row_of(start_w);
		// With no weapon to start from, the first owned one in table order serves, whatever its
		// category. A weapon in hand that has no row gets no such substitute, and the display does
		// not open.
		if (start_row < 0 && start_w < 0)
			for (int r = 0; r < WEAPON_CYCLE_POSITIONS && weapon_of(r) != -1; r++)
				if (owns(e, weapon_of(r))) {
					start_row = r;
					break;
				}
		if (start_row < 0)
			return;
	}
	// 7. Opening.
	if (!player_weapon_select_active) {
		// The flag and the row must be set before the nested calls: these then find the display
		// open, start from this row and go on to the search. With the flag still clear they would
		// open it again without end.
		player_weapon_select_active = true;
		display.row = start_row;
		// Next and previous take their first step on opening, silently because the opening has its
		// own sound. A category key stays on the weapon it opened at.
		if (!forward)
			cycle(player, -1, false, false);
		else if (key == -1)
			cycle(player, -1, false, true);
		play_foley("Hud Weapon Display On");
		return;
	}
	// 8. - 9.
	const int found = search(player, start_row, start_w, key, forward);
	// A preference order that lists the start weapon in two slots can lead back to it; that counts
	// as nothing found.
	if (found >= 0 && weapon_of(found) != start_w) {
		display.row = found;
		if (play_sound)
			play_foley("Hud Weapon Display Scroll");
	} else {
		click(player);
	}
}

} // namespace

bool player_weapon_switch_pending(const Player *player)
{
	return player && player->fpgun_pending_weapon != -1;
}

int player_weapon_select_highlighted(const Player *)
{
	// There is one display for the whole program, so the answer does not depend on the player
	// passed.
	return player_weapon_select_active ? weapon_of(display.row) : -1;
}

// The invalid timer reads as run out in player_render_weapon_select().
void player_weapon_select_reset()
{
	player_weapon_select_active = false;
	display.row = -1;
	display.timer.invalidate();
}

int player_weapon_pref_slot(const Player *player, int w)
{
	if (!player || w < 0)
		return -1;
	for (int i = 0; i < WEAPON_PREF_POSITIONS; i++)
		if (player->weapon_pref[i] == w)
			return i;
	return -1;
}

// The sum of reserve and clip: 40 in reserve and 12 in the clip give 52. A null player gives -1, a
// player without an entity 0.
int player_get_ammo_count(const Player *player, int w)
{
	const Entity *e = entity_of(player);
	if (!player)
		return -1;
	if (!e || w < 0 || w >= WEAPON_TYPES_MAX)
		return 0;
	int n = entity_weapon_ammo(e, w);
	if (weapon_uses_clip(w) && w < AI_WEAPON_SLOTS)
		n += e->ai.clip[w];
	// A charge already placed counts as one, so the weapon does not read as empty while there is
	// something to set off.
	if ((is_type(w, remote_charge_weapon_type) || is_type(w, remote_charge_detonator_weapon_type)) &&
	    entity_has_live_remote_charge(e))
		n++;
	// The stick reports at least 1, so next and previous do not skip it and its mark is not drawn
	// as empty.
	if (is_type(w, riot_stick_weapon_type) && n == 0)
		n = 1;
	return n;
}

bool player_weapon_selectable(const Player *player, int row, int category, int key)
{
	const Entity *e = entity_of(player);
	if (!e || row < 0 || row >= WEAPON_CYCLE_POSITIONS || category_of(row) != category)
		return false;
	const int w = weapon_of(row);
	if (w < 0 || !owns(e, w))
		return false;
	if (player_get_ammo_count(player, w) == 0 && key == -1)
		return false;
	// Grenades need reserve ammunition even for a category key, which accepts other empty weapons.
	if (is_type(w, grenade_weapon_type) && entity_weapon_ammo(e, w) <= 0)
		return false;
	return true;
}

void player_cycle_weapon(Player *player, int category, bool play_sound)
{
	gameplay_trace("player_cycle_weapon");
	cycle(player, category, play_sound, true);
}

void player_cycle_weapon_back(Player *player, int, bool play_sound)
{
	gameplay_trace("player_cycle_weapon_back");
	cycle(player, -1, play_sound, false);
}

void player_select_weapon(Player *player, int w, int skip_holster, int force)
{
	gameplay_trace("player_select_weapon");
	Entity *e = entity_of(player);
	// 1.
	if (!e || (!owns(e, w) && !force))
		return;
	// 2. A live charge is set off, not thrown after.
	if (is_type(w, remote_charge_weapon_type)) {
		// The detonator replaces the charge after the ownership test, which is why step 8 accepts
		// a detonator the entity does not own.
		if (entity_has_live_remote_charge(e))
			w = remote_charge_detonator_weapon_type;
		else if (entity_weapon_ammo(e, w) <= 0)
			w = remote_charge_detonator_weapon_type;
	}
	// 3. A client's choice travels to the server in its next pose block; the
	// server's answer switches the gun here.
	if (multi_is_client() && !entity_is_reloading(e)) {
		multi_set_obj_update_weapon(w);
		return;
	}
	if (multi_is_server() && !player_is_local(player))
		return;
	// 4.
	if ((entity_is_reloading(e) && !force) || entity_weapon_is_holstered(e) || entity_in_vehicle(e) ||
	    entity_on_turret(e) || (player_is_local(player) && player_is_undercover()))
		return;
	// 5.
	if (w == -1) {
		// A weapon of -1 arrives here only under force, or from step 2 when the detonator's type
		// is -1.
		if (player_is_local(player))
			hud_msg_add("no weapon", nullptr, 0, 0);
		click(player);
		return;
	}
	// 6.
	if (is_type(w, remote_charge_weapon_type))
		fpgun_request_redraw();
	if (is_type(w, grenade_weapon_type) && entity_weapon_ammo(e, w) <= 0) {
		click(player);
		return;
	}
	// 7.
	if (is_type(w, machine_pistol_weapon_type) && entity_weapon_in_alt_mode(e, w) &&
	    machine_pistol_special_weapon_type >= 0)
		w = machine_pistol_special_weapon_type;
	// 8.
	if (w == player->fpgun_pending_weapon)
		return;
	// Types are split by index, secondary ones starting at num_primary_weapon_types, and each
	// section has its own weapon in hand to compare with.
	const bool secondary = w >= num_primary_weapon_types;
	const int in_hand = secondary ? e->ai.secondary_weapon : e->current_weapon;
	if (w != in_hand || force) {
		// Force passes the first ownership test but not this one: an unowned weapon that is no
		// detonator is dropped silently. An accepted one is only noted as pending here;
		// current_weapon does not change yet.
		if (owns(e, w) || weapon_is_detonator(w)) {
			fpgun_set_pending_weapon(player, w);
			if (!skip_holster)
				fpgun_play_action(player, FPGUN_HOLSTER);
			player_reset_zoom(player);
		}
		return;
	}
	if (player_is_local(player)) {
		char text[160];
		snprintf(text, sizeof text, "%s %s", weapon_info[w].display_name.c_str(),
			 text_of(ALREADY_IN_HAND_XSTR, "is already in hand"));
		hud_msg_add(text, nullptr, 0, 0);
	}
}

// Switches at once, with no holster and no ownership test; player_select_weapon() is the checked
// way.
void player_set_weapon(Player *player, int w)
{
	Entity *e = entity_of(player);
	if (!e || w < 0 || w >= WEAPON_TYPES_MAX)
		return;
	// The old weapon must stop firing before current_weapon is overwritten, while its index is
	// still known.
	const int held = e->current_weapon;
	if (held >= 0 && held < AI_WEAPON_SLOTS && e->ai.weapon_firing[held])
		entity_stop_firing(e->handle, held);
	if (w >= num_primary_weapon_types) {
		e->ai.secondary_weapon = w;
		return;
	}
	e->current_weapon = w;
	e->ai.weapon = w;
	if (player_is_local(player)) {
		fpgun_preload_anims(player, w);
		fpgun_set_weapon(player, w);
	}
	entity_apply_weapon_animations(e, w);
}

void player_next_secondary_weapon(Player *player)
{
	Entity *e = entity_of(player);
	if (!e)
		return;
	const int first = num_primary_weapon_types, count = num_weapon_types - num_primary_weapon_types;
	if (count <= 0 || first < 0) {
		click(player);
		return;
	}
	// After the one held, in index order, round within the section.
	const int held = e->ai.secondary_weapon;
	// Positions count from the first secondary type. With first 10, count 4 and 12 held, the order
	// tried is 13, 10, 11, 12. Ending on the held one means a sole owned weapon is kept without a
	// click. If none is held, the search begins at the first.
	const int start = held >= first && held < num_weapon_types ? held - first : count - 1;
	for (int i = 1; i <= count; i++) {
		const int w = first + (start + i) % count;
		if (owns(e, w)) {
			e->ai.secondary_weapon = w;
			return;
		}
	}
	click(player);
}

void player_set_secondary_weapon(Player *player, int w)
{
	Entity *e = entity_of(player);
	if (owns(e, w))
		e->ai.secondary_weapon = w;
}

void player_give_weapon(Player *player, int w, int ammo)
{
	Entity *e = entity_of(player);
	if (!e || w < 0 || w >= AI_WEAPON_SLOTS || w >= WEAPON_TYPES_MAX)
		return;
	ai_give_weapon(&e->ai, w);
	const WeaponInfo &info = weapon_info[w];
	// The reserve is replaced, not added to, and capped: 150 given with a maximum of 100 leaves
	// 100. The full clip below is not taken from it.
	if (info.ammo_type >= 0 && info.ammo_type < AI_AMMO_TYPES)
		e->ai.ammo[info.ammo_type] = ammo < info.max_ammo ? ammo : info.max_ammo;
	e->ai.clip[w] = info.clip_size;
}

void player_select_if_owned(Player *player, int w)
{
	if (owns(entity_of(player), w))
		player_select_weapon(player, w, 0, 0);
}

// Call it only while the display is active: after a reset the timer is invalid, and each further
// call would play the closing sound again.
void player_render_weapon_select()
{
	const Player *player = player_local;
	// 1.
	if (!display.timer.valid() || display.timer.elapsed()) {
		play_foley("Hud Weapon Display Off");
		player_weapon_select_reset();
		return;
	}
	const Entity *e = entity_of(player);
	if (!e)
		return;
	// The array starts out as zeros, and 0 would pass below for a loaded bitmap, so it is set to
	// -1 before first use.
	if (!display.icons_set) {
		for (int &i : display.icons)
			i = -1;
		display.icons_set = true;
	}
	if (display.font < 0)
		display.font = font_load("bcpc-medium.kf");
	const int w = gr_clip_width();
	const int selected_category = category_of(display.row);
	const int selected_weapon = weapon_of(display.row);
	// 2.
	gr_set_color(15, 242, 2, 255);
	if (selected_category >= 0) {
		static const char *const english[4] = {"Melee Weapons", "Semi-Auto Weapons", "Heavy Weapons",
						       "Explosive Weapons"};
		const char *title = text_of(CATEGORY_TITLE_XSTR + selected_category, english[selected_category]);
		int tw = 0, th = 0;
		font_get_string_size(&tw, &th, title, -1, display.font);
		// Centred 74 pixels from the right edge: at width 640 a title 100 wide starts at 516.
		font_draw_string(w - 74 - tw / 2, 113, title, display.font, gr_mode_text);
	}
	// 3. - 4.
	for (int i = 0; i < 4; i++) {
		gr_set_color(0, 0, 0, 128);
		gr_rect(w - 119 + 23 * i, 129, 20, 20, gr_mode_flat_blend);
		gr_set_color(15, 242, 2, 255);
		const char digit[2] = {char('1' + i), 0};
		font_draw_string(w - 114 + 23 * i, 132, digit, display.font, gr_mode_text);
	}
	if (selected_category >= 0) {
		gr_set_color(239, 213, 52, 255);
		gr_rect_outline(float(w - 120 + 23 * selected_category), 127.0f, 23.0f, 23.0f);
	}
	// 5.
	int per_category[4] = {};
	int drawn_in_selected = 0;
	for (int pw : player->weapon_pref) {
		const int row = row_of(pw);
		if (row < 0 || !owns(e, pw))
			continue;
		const int c = category_of(row);
		if (c < 0 || c > 3)
			continue;
		// The position among the owned weapons of its category, in preference order. It places
		// both the small mark and the icon: the third weapon has k = 2, its mark at 160 and its
		// icon at 246.
		const int k = per_category[c]++;
		if (player_get_ammo_count(player, pw) < 1)
			gr_set_color(254, 55, 55, 255);
		else
			gr_set_color(60, 126, 5, 255);
		gr_rect(w - 114 + 23 * c, 150 + 5 * k, 10, 3, gr_mode_flat);
		if (c != selected_category)
			continue;
		drawn_in_selected++;
		// A reference, so that a loaded icon stays in the display for later draws.
		int &icon = display.icons[row];
		if (icon < 0 && weapon_info[pw].weapon_icon_name.length() > 0)
			icon = bm_load(weapon_info[pw].weapon_icon_name.c_str());
		if (icon >= 0) {
			gr_set_color(255, 255, 255, 255);
			gr_bitmap(icon, w - 139, 176 + 35 * k, gr_mode_interface);
		}
		if (pw == selected_weapon) {
			gr_set_color(239, 213, 52, 255);
			gr_rect(w - 139, 176 + 35 * k, 128, 1, gr_mode_flat);
			gr_rect(w - 12, 176 + 35 * k, 1, 34, gr_mode_flat);
			gr_rect(w - 139, 176 + 35 * k, 1, 33, gr_mode_flat);
			gr_rect(w - 138, 209 + 35 * k, 126, 1, gr_mode_flat);
		}
	}
	// 6.
	if (selected_weapon >= 0) {
		const char *name = weapon_info[selected_weapon].display_name.c_str();
		int tw = 0, th = 0;
		font_get_string_size(&tw, &th, name, -1, display.font);
		gr_set_color(15, 242, 2, 255);
		// Placed by the number of rows drawn, one row's height below the last: after two rows the
		// name is at 281.
		font_draw_string(w - 74 - tw / 2, 211 + 35 * drawn_in_selected, name, display.font, gr_mode_text);
	}
	gr_set_color(255, 255, 255, 255);
}
