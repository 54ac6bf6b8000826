#include "gamesrc/player/player.h"

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/nw.h"
#include "ksdk/gr/gr.h"

Player *player_local = nullptr;
Player *player_list = nullptr;
bool player_weapon_select_active = false;

void player_init()
{
	// A game has its local player from the start; a dedicated server has none.
	if (game_settings.dedicated || player_local)
		return;
	Player *p = player_create(true);
	// The whole screen is its view.
	p->view_x = p->view_y = 0;
	p->view_w = gr_screen_width();
	p->view_h = gr_screen_height();
}

Player *player_create(bool is_local)
{
	Player *p = new Player;
	p->net = new PlayerNetData;
	if (!player_list) {
		p->next = p->prev = p;
		player_list = p;
	} else {
		p->prev = player_list->prev;
		p->next = player_list;
		player_list->prev->next = p;
		player_list->prev = p;
	}
	if (is_local && !player_local)
		player_local = p;
	return p;
}

bool player_in_list(const Player *player)
{
	if (!player || !player_list)
		return false;
	const Player *p = player_list;
	do {
		if (p == player)
			return true;
		p = p->next;
	} while (p != player_list);
	return false;
}

void player_delete(Player *player)
{
	if (!player_in_list(player))
		return;
	if (player->net && multi_is_server()) {
		NetAddress addr = player->net->addr;
		nw_NewCloseSocket(&player->net->reliable_socket, false);
		nw_close_sockets_to_address(addr, false);
	}
	if (player->next == player) {
		player_list = nullptr;
	} else {
		player->prev->next = player->next;
		player->next->prev = player->prev;
		if (player_list == player)
			player_list = player->next;
	}
	if (player_local == player)
		player_local = nullptr;
	delete player->net;
	delete player;
}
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

void player_action_timer_start(int) {}

Player *player_from_entity_handle(int handle)
{
	if (handle == -1 || !player_list)
		return nullptr;
	Player *p = player_list;
	do {
		if (p->entity_handle == handle)
			return p;
		p = p->next;
	} while (p && p != player_list);
	return nullptr;
}

bool player_has_item(const Player *player, int item_class)
{
	return player && item_class >= 0 && item_class < 32 && player->items[item_class] != 0;
}

int player_damage_direction(const Player *, const Vector3 &)
{
	return 0;
}

void player_add_damage_direction(Player *player, int bits)
{
	if (player)
		player->damage_direction_flags |= (uint32_t)bits;
}

bool player_weapon_switch_pending(const Player *)
{
	return false;
}

void player_select_weapon(Player *, int, int, int) {}

void player_screen_flash(Player *, int, int, int, int) {}
