#pragma once
// The ammunition of the weapon in hand in the lower right of the HUD (a clip
// weapon's bar, clip and reserve; a weapon without clips' reserve; the charge
// weapons' power bar and clips; the two machine pistols' two rows) and the
// weapon's reticle at the centre of the view.
#include "ksdk/gr/grmode.h"

struct Player;
struct Entity;

// Points of the table this display uses.
constexpr int HUD_POINT_AMMO_BAR = 6;
constexpr int HUD_POINT_AMMO_SIGNAL = 7;
constexpr int HUD_POINT_AMMO_ICON = 8;
constexpr int HUD_POINT_CLIP_NUMBER = 9;
constexpr int HUD_POINT_CLIP_BOX = 10;
constexpr int HUD_POINT_RESERVE_NUMBER = 11;
constexpr int HUD_POINT_RESERVE_BOX = 12;
constexpr int HUD_POINT_NOCLIP_BAR = 14;
constexpr int HUD_POINT_NOCLIP_SIGNAL = 15;
constexpr int HUD_POINT_NOCLIP_ICON = 16;
constexpr int HUD_POINT_NOCLIP_NUMBER = 17;
constexpr int HUD_POINT_NOCLIP_BOX = 18;
constexpr int HUD_POINT_POWER_BAR = 24;
constexpr int HUD_POINT_POWER_SIZE = 25;
// How far below the first the second machine pistol row sits.
constexpr int HUD_AMMO_SECOND_ROW = 45;

struct HudAmmoImages {
	int bar = -1, power_bar = -1, noclip_bar = -1, signal_green = -1, signal_red = -1;
};
extern HudAmmoImages hud_ammo_images;

void hud_ammo_init();
void hud_ammo_draw(Player *player);
void hud_draw_reticle(Player *player);

// The power bar's colour at fill fraction u (alpha as the full colour's;
// the bar itself is drawn at alpha 50).
Color hud_power_bar_color(float u);
// An alpha of a dimmed row: trunc(a x 0.3 + 0.5).
int hud_dim_alpha(int alpha);
