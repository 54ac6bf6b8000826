/*
 * Draws a player's status from bitmaps that hud_health_init loads once into hud_status_images, and
 * keeps the fading of the damage arrows. hud_damage_update turns the player's direction bits into
 * damage_intensity values, which hud_damage_draw later reads as alpha. hud_health_draw is the
 * entry for drawing: it looks up the entity and its vehicle, then shows either the on-foot display
 * or the vehicle's health, with the arrows in both cases. The small step and number functions turn
 * floats into image indexes and printable integers, and keep each cast within range.
 */
#include "gamesrc/hud/hud_status.h"

#include <cstdio>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "gamesrc/interface/gadget.h"
#include "ksdk/os/timer.h"

HudStatusImages hud_status_images;

namespace {

// The rotation of each direction's arrow image.
constexpr float damage_angles[HUD_DAMAGE_DIRECTIONS] = {0.0f, 4.712389f, 3.1415927f, 1.5707964f};

// The carried-body image is added onto the view.
constexpr GrMode GR_MODE_BODY = GrMode::make(1, 2, 3, 1, 0, 3);

// Folds a failed load and a placeholder picture into -1, so the drawing code needs just one test,
// handle >= 0, to skip an absent image.
int load(const char *name)
{
	const int handle = bm_load(name);
	if (handle < 0 || bm_is_placeholder(handle))
		return -1;
	return handle;
}

void draw_at(int bitmap, int point)
{
	if (bitmap >= 0)
		gr_bitmap(bitmap, hud_points[point].x, hud_points[point].y, GR_MODE_BITMAP);
}

bool game_on_top()
{
	const int s = gamestate_current();
	return s == GS_IN_GAME || s == GS_SPLITSCREEN_GAME;
}

// A number centred in the box of width point `box`.x from the left edge of `at`.
void draw_boxed_number(int value, int at, int box, Color colour, int font)
{
	// Sixteen bytes hold the longest int: a sign, ten digits and the terminator make 12.
	char text[16];
	snprintf(text, sizeof text, "%d", value);
	gr_set_color_ptr(colour);
	font_draw_string(hud_centre_in_box(hud_points[at].x, hud_points[box].x, text, font), hud_points[at].y, text,
			 font, gr_mode_text);
}

void draw_vehicle_health(const Entity *vehicle, int image, int frame_point, int image_point, int number_point)
{
	gr_set_color(255, 255, 255, 120);
	draw_at(image, image_point);
	draw_at(hud_status_images.vehicle_frame, frame_point);
	char text[16];
	snprintf(text, sizeof text, "%d", hud_health_number(vehicle->life));
	gr_set_color_ptr(hud_colors[HUD_COLOR_FULL]);
	font_draw_string(hud_points[number_point].x, hud_points[number_point].y, text, hud_font_small, gr_mode_text);
}

} // namespace

namespace {

// clamp(trunc(v), 0, 10), whatever the float holds.
int step_of(float v)
{
	// Written as a negated comparison so that NaN, for which each ordered comparison is false,
	// also gives 0. Casting NaN or a value beyond int's range is undefined, so both ends are
	// settled before the cast.
	if (!(v >= 1.0f))
		return 0;
	return v >= 10.0f ? 10 : (int)v;
}

} // namespace

// A life of 57 gives 5.7, hence step 5, the image "health50.tga". From 100 up the step stays 10.
int hud_health_step(float life)
{
	return step_of(life * 0.1f);
}

// The ratio decides, not the amount: 75 of 150 gives step 5, while 75 of 75 gives step 10.
int hud_enviro_step(float armour, float max_armour)
{
	// A class without armour shows the empty step: no division by its 0.
	if (!(max_armour > 0.0f))
		return 0;
	return step_of(armour / max_armour * 10.0f);
}

int hud_health_number(float life)
{
	// A life below 1, zero, negative or NaN shows 1, so 0.4 is not printed as 0.
	if (!(life >= 1.0f))
		return 1;
	// 2147483520 is the largest float below 2^31; the next one up would overflow the int.
	return life >= 2147483520.0f ? 2147483520 : (int)life;
}

// The vehicle and the seat are separate answers: a rider found in no seat still gets its vehicle
// through the pointer, with -1 returned. The vehicle is written as null when there is none, so a
// caller may test it without setting it first.
int hud_vehicle_seat(const Entity *entity, Entity **vehicle)
{
	Entity *v = entity ? entity_from_handle(entity->host_handle) : nullptr;
	if (!entity_is_vehicle(v))
		v = nullptr;
	if (vehicle)
		*vehicle = v;
	for (int i = 0; v && i < v->num_seats && i < 8; i++)
		if (v->seats[i].rider == entity->handle)
			return i;
	return -1;
}

// A box at 100 of width 40 with a text 24 wide starts at 108. A text wider than the box gives a
// start left of it.
int hud_centre_in_box(int left, int width, const char *text, int font)
{
	int w = 0, h = 0;
	font_get_string_size(&w, &h, text, -1, font);
	return left + (width - w) / 2;
}

void hud_health_init()
{
	HudStatusImages &im = hud_status_images;
	// The index must agree with hud_health_step and hud_enviro_step: slot 3 holds "health30.tga"
	// and "enviro30.tga".
	for (int i = 0; i < HUD_HEALTH_STEPS; i++) {
		char name[32];
		snprintf(name, sizeof name, "health%d.tga", i * 10);
		im.health[i] = hud_load_bitmap_0(name);
		snprintf(name, sizeof name, "enviro%d.tga", i * 10);
		im.enviro[i] = hud_load_bitmap_0(name);
	}
	im.damage = load("damage_indicator.tga");
	im.vehicle_damage = load("vdamage_indicator.tga");
	im.damage_v = load("damage_indicator_v.tga");
	im.vehicle_damage_v = load("vdamage_indicator_v.tga");
	im.body = load("body_indicator.tga");
	im.jeep = load("health_jeep.tga");
	im.driller = load("health_driller.tga");
	im.vehicle_frame = load("health_vehicleframe.tga");
}

void hud_health_level_init()
{
	for (Player *p : player_list_snapshot())
		for (float &f : p->damage_intensity)
			f = 0.0f;
	// Clears the local player as well, whether or not the snapshot contained it; a second clearing
	// changes nothing.
	if (player_local)
		for (float &f : player_local->damage_intensity)
			f = 0.0f;
}

void hud_damage_update(Player *player)
{
	if (!player)
		return;
	for (int i = 0; i < HUD_DAMAGE_DIRECTIONS; i++) {
		float &f = player->damage_intensity[i];
		if (player->damage_direction_flags & (1u << i)) {
			f = 1.0f;
		} else {
			// An unlit arrow loses frame_time per call, so a full one takes one second to go dark.
			// The test below stops it at 0.
			f -= frame_time;
			if (!(f > 0.0f))
				f = 0.0f;
		}
	}
	// 15 covers the four direction bits; higher bits are kept. This has to follow the loop, which
	// still reads them.
	player->damage_direction_flags &= ~15u;
}

void hud_damage_draw(Player *player)
{
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return;
	const int image = entity_in_vehicle(e) ? hud_status_images.vehicle_damage : hud_status_images.damage;
	if (image < 0)
		return;
	for (int i = 0; i < HUD_DAMAGE_DIRECTIONS; i++) {
		const float f = player->damage_intensity[i];
		// An intensity of 0.5 gives alpha 127. The upper test caps the alpha at 255, and an arrow
		// with alpha 0 is skipped.
		const int alpha = f >= 1.0f ? 255 : f > 0.0f ? (int)(f * 255.0f) : 0;
		if (alpha <= 0)
			continue;
		gr_set_color(255, 255, 255, alpha);
		const HudPoint at = hud_points[HUD_POINT_DAMAGE + i];
		gr_rotated_bitmap(image, (float)at.x, (float)at.y, 1.0f, damage_angles[i], GR_MODE_BITMAP);
	}
}

void hud_health_draw(Player *player)
{
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return;
	const HudStatusImages &im = hud_status_images;
	Entity *vehicle = nullptr;
	const int seat = hud_vehicle_seat(e, &vehicle);
	if (!vehicle) {
		// Just the images and numbers depend on the game state being on top; the arrows and the
		// body notice below are drawn in other states too.
		if (game_on_top()) {
			gr_set_color(255, 255, 255, 120);
			draw_at(im.health[hud_health_step(e->life)], HUD_POINT_HEALTH_IMAGE);
			const float max_armour = e->info ? e->info->envirosuit : 0.0f;
			draw_at(im.enviro[hud_enviro_step(e->armor, max_armour)], HUD_POINT_ENVIRO_IMAGE);
			draw_boxed_number(hud_health_number(e->life), HUD_POINT_HEALTH_NUMBER, HUD_POINT_HEALTH_BOX,
					  hud_colors[HUD_COLOR_FULL], hud_font_small);
			const float armour = e->armor;
			// Armour may read 0, unlike life, whose number starts at 1. The upper cap is the same
			// as in hud_health_number.
			const int shown = !(armour > 0.0f) ? 0 : armour >= 2147483520.0f ? 2147483520 : (int)armour;
			draw_boxed_number(shown, HUD_POINT_ENVIRO_NUMBER, HUD_POINT_ENVIRO_BOX, hud_colors[HUD_COLOR_MID],
					  hud_font_small);
		}
		hud_damage_draw(player);
		if (entity_is_carrying_corpse(e)) {
			gr_set_color(255, 255, 255, 255);
			if (im.body >= 0)
				gr_bitmap(im.body, hud_points[HUD_POINT_BODY_IMAGE].x, hud_points[HUD_POINT_BODY_IMAGE].y,
					  GR_MODE_BODY);
			const char *text = *xstr_get(nullptr, 5);
			gr_set_color_ptr(hud_colors[HUD_COLOR_BODY_MSG]);
			if (text)
				font_draw_string(hud_points[HUD_POINT_BODY_TEXT].x, hud_points[HUD_POINT_BODY_TEXT].y, text, -1,
						 gr_mode_text);
		}
		return;
	}
	hud_damage_draw(player);
	if (seat == 0 || seat == 1)
		draw_vehicle_health(vehicle, im.jeep, HUD_POINT_JEEP_FRAME, HUD_POINT_JEEP_IMAGE, HUD_POINT_JEEP_NUMBER);
	else if (entity_is_driller(vehicle))
		draw_vehicle_health(vehicle, im.driller, HUD_POINT_DRILLER_FRAME, HUD_POINT_DRILLER_IMAGE,
				    HUD_POINT_DRILLER_NUMBER);
}
