#include "gamesrc/player/player.h"

#include "gamesrc/entity/entity.h"

Player *player_local = nullptr;
bool player_weapon_select_active = false;

void player_init() {}
void player_level_start() {}
void player_level_init() {}
void player_do_frame_all() {}

void players_cfg_read(Player *) {}
void players_cfg_write(Player *) {}

Entity *player_spawn_entity(Player *, int, const Vector3 *, const Matrix3 *, int)
{
	return nullptr;
}

bool player_has_no_entity(const Player *player)
{
	return !player || !entity_from_handle(player->entity_handle);
}

bool player_is_dead(const Player *)
{
	return false;
}

bool player_can_crouch(const Player *)
{
	return false;
}

float player_get_zoom(const Player *)
{
	return 0.0f;
}

void player_read_controls(Player *) {}
void player_do_action(Player *, int, bool) {}
void player_toggle_fly(Player *) {}
void player_fade_default_done(Player *) {}
void player_set_view_layout(Player *, int) {}

bool player_is_viewing_monitor(const Player *)
{
	return false;
}

void player_set_viewing_monitor(Player *) {}
void player_clear_viewing_monitor(Player *) {}
void player_vehicle_view_point(Player *, Entity *, Vector3 *, Matrix3 *) {}

void player_render(Player *) {}
void player_render_weapon_select() {}
void player_screen_flash_render(Player *) {}
