/*
 * Draws one player's ammunition readout and reticle. hud_ammo_draw decides whose weapon counts,
 * the player's own or that of the turret or vehicle he fires, checks its indices and passes it to
 * one of three layouts: reserve only, clip with reserve, or power bar. The layouts share small
 * helpers that place images and numbers at entries of hud_points and draw in the current colour,
 * so the order of colour and draw calls matters. hud_ammo_init has to load the shared images
 * first, as an image still at -1 is skipped. hud_draw_reticle works apart from all this, with its
 * own conditions.
 */
#include "gamesrc/hud/hud_ammo.h"

#include <cmath>
#include <cstdio>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"

HudAmmoImages hud_ammo_images;

namespace {

bool game_on_top()
{
	const int s = gamestate_current();
	return s == GS_IN_GAME || s == GS_SPLITSCREEN_GAME;
}

// Both limits apply because the index goes into weapon_info as well as an entity's ai.clip. The
// helpers below index with w unchecked, so their callers test it here first.
bool weapon_in_table(int w)
{
	return w >= 0 && w < WEAPON_TYPES_MAX && w < AI_WEAPON_SLOTS;
}

// The weapon's ammunition type when it is one of the table's; -1 otherwise.
int ammo_type_of(int w)
{
	const int t = weapon_info[w].ammo_type;
	return t >= 0 && t < AMMO_TYPES_MAX && t < AI_AMMO_TYPES ? t : -1;
}

// A weapon without a usable ammunition type counts as carrying 0, which keeps a -1 from indexing
// ai.ammo.
int carried(const Entity *e, int w)
{
	const int t = ammo_type_of(w);
	return t >= 0 ? e->ai.ammo[t] : 0;
}

// Draws in whatever colour is current, so the caller sets tint and alpha first. dy shifts the
// image down from its table point, which lets the second machine pistol row reuse the points of
// the first.
void image_at(int bitmap, int point, int dy)
{
	if (bitmap >= 0)
		gr_bitmap(bitmap, hud_points[point].x, hud_points[point].y + dy, GR_MODE_HUD);
}

void signal_at(bool green, int point, int dy)
{
	image_at(green ? hud_ammo_images.signal_green : hud_ammo_images.signal_red, point, dy);
}

// Sets opaque white itself, so the icon keeps full strength even in a dimmed row.
void icon_at(int w, int point, int dy)
{
	const int t = ammo_type_of(w);
	if (t < 0 || ammo_types[t].hud_icon < 0)
		return;
	gr_set_color(255, 255, 255, 255);
	image_at(ammo_types[t].hud_icon, point, dy);
}

// Only the x of the box point is used; the y comes from the point given as at.
void number_in_box(int value, int at, int box, int dy, Color colour)
{
	char text[16];
	snprintf(text, sizeof text, "%d", value);
	gr_set_color_ptr(colour);
	font_draw_string(hud_centre_in_box(hud_points[at].x, hud_points[box].x, text, hud_font_big),
			 hud_points[at].y + dy, text, hud_font_big, gr_mode_text);
}

Color dimmed(Color c, bool dim)
{
	if (dim)
		c.a = (uint8_t)hud_dim_alpha(c.a);
	return c;
}

// Bar and signal share the colour set first, dimmed for the machine pistol row not in hand: alpha
// 70 becomes 21. The icon has to follow them because it replaces that colour.
void clip_display(const Entity *e, int w, int dy, bool dim)
{
	const int clip = e->ai.clip[w];
	gr_set_color(255, 255, 255, dim ? hud_dim_alpha(hud_ammo_backdrop_color.a) : hud_ammo_backdrop_color.a);
	image_at(hud_ammo_images.bar, HUD_POINT_AMMO_BAR, dy);
	signal_at(clip != 0, HUD_POINT_AMMO_SIGNAL, dy);
	icon_at(w, HUD_POINT_AMMO_ICON, dy);
	number_in_box(clip, HUD_POINT_CLIP_NUMBER, HUD_POINT_CLIP_BOX, dy, dimmed(hud_colors[HUD_COLOR_FULL], dim));
	number_in_box(carried(e, w), HUD_POINT_RESERVE_NUMBER, HUD_POINT_RESERVE_BOX, dy,
		      dimmed(hud_colors[HUD_COLOR_MID], dim));
}

void reserve_display(const Entity *e, int w)
{
	const int count = carried(e, w);
	gr_set_color_ptr(hud_ammo_backdrop_color);
	image_at(hud_ammo_images.noclip_bar, HUD_POINT_NOCLIP_BAR, 0);
	// With no clip to test, the signal follows the carried count.
	signal_at(count != 0, HUD_POINT_NOCLIP_SIGNAL, 0);
	icon_at(w, HUD_POINT_NOCLIP_ICON, 0);
	number_in_box(count, HUD_POINT_NOCLIP_NUMBER, HUD_POINT_NOCLIP_BOX, 0, hud_colors[HUD_COLOR_MID]);
}

void power_bar_display(const Entity *e, int w)
{
	const int clip = e->ai.clip[w];
	const int size = weapon_info[w].clip_size;
	gr_set_color_ptr(hud_ammo_backdrop_color);
	image_at(hud_ammo_images.power_bar, HUD_POINT_AMMO_BAR, 0);
	signal_at(clip != 0, HUD_POINT_AMMO_SIGNAL, 0);
	icon_at(w, HUD_POINT_AMMO_ICON, 0);
	const int count = carried(e, w);
	// Without a clip size there is no fraction to show: no bar, and the
	// carried count itself in place of a number of clips.
	if (size <= 0) {
		number_in_box(count, HUD_POINT_RESERVE_NUMBER, HUD_POINT_RESERVE_BOX, 0, hud_colors[HUD_COLOR_MID]);
		return;
	}
	const float u = (float)clip / (float)size;
	Color c = hud_power_bar_color(u);
	c.a = 50;
	const float full = (float)hud_points[HUD_POINT_POWER_SIZE].x * u;
	// The limit is applied while the value is still a float, since converting one outside int's
	// range is undefined. A clip of 25 out of 100 on a bar 80 pixels wide gives 20 pixels; an
	// empty clip draws no bar.
	const int width = full > 0.0f ? (full < 65536.0f ? (int)full : 65536) : 0;
	if (width > 0) {
		gr_set_color_ptr(c);
		gr_rect(hud_points[HUD_POINT_POWER_BAR].x, hud_points[HUD_POINT_POWER_BAR].y, width,
			hud_points[HUD_POINT_POWER_SIZE].y, GR_MODE_RECT);
	}
	// Rounds up, so a part clip counts as one: 25 carried at 10 a clip give (25 + 9) / 10 = 3. The
	// sum is taken in long long so that a huge count cannot overflow. A negative count rounds
	// towards zero, -25 giving -2.
	const int clips = count > 0 ? (int)(((long long)count + size - 1) / size) : -(-count / size);
	number_in_box(clips, HUD_POINT_RESERVE_NUMBER, HUD_POINT_RESERVE_BOX, 0, hud_colors[HUD_COLOR_MID]);
}

// The step is truncated towards zero and may be negative: from 200 to 100 at t 0.25 gives 175.
int channel(int from, int to, float t)
{
	return from + (int)(t * (float)(to - from));
}

} // namespace

int hud_dim_alpha(int alpha)
{
	return (int)((float)alpha * 0.3f + 0.5f);
}

// Blends in two halves that meet at mid. The three fixed points return their table colour whole,
// alpha included, while blended colours keep the alpha of full; power_bar_display overwrites the
// alpha in either case.
Color hud_power_bar_color(float u)
{
	const Color full = hud_colors[HUD_COLOR_FULL], mid = hud_colors[HUD_COLOR_MID], low = hud_colors[HUD_COLOR_LOW];
	if (std::fabs(u - 1.0f) < 0.0001f)
		return full;
	if (std::fabs(u - 0.5f) < 0.0001f)
		return mid;
	if (std::fabs(u) < 0.0001f)
		return low;
	Color c = full;
	if (u > 0.5f) {
		const float t = (u - 0.5f) * 2.0f;
		c.r = (uint8_t)channel(mid.r, full.r, t);
		c.g = (uint8_t)channel(mid.g, full.g, t);
		c.b = (uint8_t)channel(mid.b, full.b, t);
	} else {
		// Stretches the lower half to 0..1: u = 0.25 gives t = 0.5, halfway from low to mid.
		const float t = u * 2.0f;
		c.r = (uint8_t)channel(low.r, mid.r, t);
		c.g = (uint8_t)channel(low.g, mid.g, t);
		c.b = (uint8_t)channel(low.b, mid.b, t);
	}
	return c;
}

void hud_ammo_init()
{
	hud_ammo_images.bar = hud_load_bitmap_0("ammo_bar.tga");
	hud_ammo_images.power_bar = hud_load_bitmap_0("ammo_bar_power.tga");
	hud_ammo_images.noclip_bar = hud_load_bitmap_0("noclip_ammo_bar.tga");
	hud_ammo_images.signal_green = hud_load_bitmap_0("ammo_signal_green.tga");
	hud_ammo_images.signal_red = hud_load_bitmap_0("ammo_signal_red.tga");
}

void hud_ammo_draw(Player *player)
{
	const Entity *owner = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!owner)
		return;
	const Entity *e = owner;
	int w = owner->current_weapon;
	// Tested before the host is looked up, so a player with no current weapon gets no readout even
	// at a turret.
	if (w < 0)
		return;
	if (entity_in_vehicle(owner) && !entity_is_vehicle_gunner(owner))
		return;
	if (w == riot_shield_weapon_type)
		return;
	const Entity *host = entity_from_handle(owner->host_handle);
	// e and w have to change together, since clip and reserve are read from e by w.
	if (host && (entity_is_usable_turret(host) || entity_is_vehicle_gunner(owner))) {
		e = host;
		w = host->current_weapon;
	}
	if (!game_on_top())
		return;
	// A weapon or an ammunition type that a save brought from outside the
	// tables has nothing to show.
	if (!weapon_in_table(w) || (weapon_info[w].ammo_type >= 0 && ammo_type_of(w) < 0))
		return;
	const bool mp = w == machine_pistol_weapon_type, special = w == machine_pistol_special_weapon_type;
	if (weapon_info[w].clip_size <= 0) {
		reserve_display(e, w);
	} else if (mp || special) {
		// Both rows appear whichever of the two is in hand, the other one dimmed; multiplayer has
		// the first row only. Each type is checked again because it need not be the w tested
		// above.
		if (weapon_in_table(machine_pistol_weapon_type))
			clip_display(owner, machine_pistol_weapon_type, 0, !mp);
		if (!multi_is_active() && weapon_in_table(machine_pistol_special_weapon_type))
			clip_display(owner, machine_pistol_special_weapon_type, HUD_AMMO_SECOND_ROW, !special);
	} else if (w == riot_stick_weapon_type || w == flamethrower_weapon_type) {
		power_bar_display(e, w);
	} else {
		clip_display(e, w, 0, false);
	}
}

void hud_draw_reticle(Player *player)
{
	if (!player || hud_elements().scoreboard_shown() || !player->hud_shown || player->scanner_on)
		return;
	const Entity *e = entity_from_handle(player->entity_handle);
	if (!e || player_is_dead(player) || cutscene_is_running())
		return;
	// A handle whose object no longer exists does not hide the reticle.
	if (player->used_object != -1 && obj_from_handle(player->used_object))
		return;
	const bool gunner = entity_is_vehicle_gunner(e);
	const Entity *vehicle = entity_in_vehicle(e) ? entity_from_handle(e->host_handle) : nullptr;
	// Of those riding in a vehicle, only gunners and the occupants of an APC get past this;
	// drivers are turned away further down.
	if (vehicle && !gunner && !entity_is_apc(vehicle))
		return;
	const int w = player_get_current_weapon(player);
	if (w < 0)
		return;
	if (entity_weapon_is_holstered(e) && !gunner)
		return;
	if (entity_is_vehicle_driver(e) || !player->reticle_shown || player_is_zoomed(player))
		return;
	if (!weapon_in_table(w) || (weapon_info[w].ammo_type >= 0 && ammo_type_of(w) < 0))
		return;
	const WeaponInfo &info = weapon_info[w];
	// Without a locked image the weapon's normal reticle is used.
	const int bitmap = player_is_scanner_on(player) && info.hud_locked_reticle >= 0 ? info.hud_locked_reticle
										   : info.hud_reticle;
	if (bitmap < 0)
		return;
	int bw = 0, bh = 0;
	bm_get_size(bitmap, &bw, &bh);
	gr_set_color(255, 255, 255, 255);
	// Centred in the clip area: 800 wide with an image 64 wide puts the left edge at 368.
	gr_bitmap(bitmap, (gr_clip_width() - bw) / 2, (gr_clip_height() - bh) / 2, GR_MODE_HUD);
}
