#include "gamesrc/weapon/fpgun.h"

#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"

void fpgun_table_load() {}
void fpgun_render_hands(Player *) {}
void fpgun_render_scope(Player *) {}

bool fpgun_get_muzzle(Player *, Vector3 *)
{
	return false;
}

void fpgun_process(Player *) {}

bool fpgun_in_state(const Player *, int)
{
	return false;
}

int fpgun_clip_eject_tag(Player *player, WeaponInfo *weapon)
{
	if (!weapon)
		return -1;
	if (weapon->clip_eject_tag == -1 && player && player->fpgun_hand_mesh) {
		KMesh *mesh = player->fpgun_hand_mesh;
		weapon->clip_eject_tag = kmesh_find_prop_point_pub(mesh, "clip_eject_1");
		if (weapon->clip_eject_tag == -1)
			weapon->clip_eject_tag = kmesh_find_prop_point_pub(mesh, "shell_eject_1");
	}
	return weapon->clip_eject_tag;
}

void fpgun_on_reload(Player *)
{
	gameplay_trace("fpgun_on_reload");
}

void fpgun_on_holster(Player *)
{
	gameplay_trace("fpgun_on_holster");
}

void fpgun_on_draw(Player *)
{
	gameplay_trace("fpgun_on_draw");
}

void fpgun_custom_start(Player *, int)
{
	gameplay_trace("fpgun_custom_start");
}

void fpgun_custom_leave(Player *, int)
{
	gameplay_trace("fpgun_custom_leave");
}

void fpgun_on_fire(Player *, bool)
{
	gameplay_trace("fpgun_on_fire");
}

void fpgun_on_fire_fail(Player *)
{
	gameplay_trace("fpgun_on_fire_fail");
}

float fpgun_action_seconds(const Player *, const char *)
{
	return 0.0f;
}

bool fpgun_is_switching(const Player *)
{
	return false;
}

bool fpgun_in_custom_transition(const Player *)
{
	return false;
}

bool fpgun_shield_break_playing(const Player *)
{
	return false;
}

void fpgun_idle_restart(Player *) {}
