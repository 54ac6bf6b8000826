#include "gamesrc/player/player.h"

#include <algorithm>
#include <cmath>

#include "g_solid/light.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/player/cockpit.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/weapon/fpgun.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_rate.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/multi/nw.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/os/timer.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "platform/plat_exit.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

Player *player_local = nullptr;
Player *player_local_table[PLAYER_MAX_LOCAL] = {};
int player_local_count = 0;

namespace {
// The command line's start position and direction serve the first spawn only.
bool start_pos_used = false;
bool start_dir_used = false;
} // namespace
Player *player_list = nullptr;

std::vector<Player *> player_list_snapshot()
{
	std::vector<Player *> out;
	if (Player *p = player_list) {
		do {
			out.push_back(p);
			p = p->next;
		} while (p != player_list);
	}
	return out;
}
bool player_weapon_select_active = false;
int player_debug_target = -1;

const char *const fpgun_action_names[FPGUN_ACTIONS] = {
    "fire", "alt_fire", "fire_fail", "idle_1", "idle_2", "idle_3",
    "draw", "holster", "reload", "jump", "custom_start", "custom_leave",
};

void player_init()
{
	player_reset_dead_entity_ring();
	player_debug_target = -1;
	// The gun's pictures and meshes: scope frames, ammunition digits, the
	// charge in hand, silencers, sparks, the pilot light. A dedicated server
	// draws nothing and keeps none of them.
	if (!game_settings.dedicated)
		fpgun_init();
	cockpit_init();
	// A game has its local player from the start; a dedicated server has none.
	if (player_local)
		return;
	player_respawn_press_reset();
	// A start-up begins with no players.
	while (player_list)
		player_delete(player_list);
	player_local_count = 0;
	plat_atexit(player_shutdown);
	if (game_settings.dedicated)
		return;
	Player *p = player_create(true);
	if (!p)
		return;
	// The whole screen is its view.
	p->view_x = p->view_y = 0;
	p->view_w = gr_screen_width();
	p->view_h = gr_screen_height();
}

void player_shutdown()
{
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
}

Player *player_create(bool is_local)
{
	if (is_local && player_local_count >= PLAYER_MAX_LOCAL)
		return nullptr;
	Player *p = new (std::nothrow) Player;
	PlayerNetData *net = p ? new (std::nothrow) PlayerNetData : nullptr;
	PlayerScore *score = net ? new (std::nothrow) PlayerScore : nullptr;
	if (!score) {
		delete net;
		delete p;
		console_fatal_error(__FILE__, __LINE__, "Failure to allocate player\n");
	}
	p->net = net;
	p->score = score;
	net->max_update_rate = multi_rate_get();
	p->name = "Default";
	// Tables without the standard body keep class 0, so a spawn still finds a class.
	int body = entity_class_by_name("miner1");
	p->entity_class = body >= 0 ? body : 0;
	p->flags = is_local ? PLAYER_FLAG_LOCAL : 0;
	fpgun_player_init(p);
	control_set_defaults(&p->controls);
	p->view_w = gr_screen_width();
	p->view_h = gr_screen_height();
	for (int i = 0; i < 32; i++)
		p->weapon_pref[i] = weapon_pref_table[i];
	if (is_local)
		player_local_table[player_local_count++] = p;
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

bool player_is_local(const Player *player)
{
	return player && (player->flags & PLAYER_FLAG_LOCAL);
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
	fpgun_release_view_bitmap(player);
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
	for (int i = 0; i < player_local_count; i++) {
		if (player_local_table[i] != player)
			continue;
		for (int j = i + 1; j < player_local_count; j++)
			player_local_table[j - 1] = player_local_table[j];
		player_local_table[--player_local_count] = nullptr;
		camera_free(player->camera_slot);
		break;
	}
	fpgun_free_hit_decals(player);
	delete player->net;
	delete player->score;
	delete player;
}
void player_level_start()
{
	for (int i = 0; i < player_local_count; i++) {
		Player *p = player_local_table[i];
		p->headlamp_light = -1;
		p->flags &= ~PLAYER_FLAG_LEVEL_START_CLEAR;
	}
}

void player_level_init()
{
	player_reset_dead_entity_ring();
	cockpit_clear_once();
	for (int i = 0; i < player_local_count; i++) {
		Player *p = player_local_table[i];
		// Bits 0 and 3-6 live across levels; the rest belong to the old level.
		p->flags &= 0x79;
		if (!multi_is_active() && p->score) {
			p->score->previous = 0;
			p->score->score = 0;
			p->score->captures = 0;
		}
		p->used_object = -1;
		p->pending_weapon = -1;
		p->fire_action_timer.invalidate();
		p->use_retry_timer.invalidate();
		p->spawn_protection_timer.set(0);
		p->fade_time = 0.0f;
		player_reset_zoom(p);
		player_reset_lock(p);
	}
	player_weapon_select_reset();
	fpgun_level_reset();
}

void player_do_frame(Player *player)
{
	if (!player)
		return;
	Entity *e = entity_from_handle(player->entity_handle);
	// 1. Without a living body there is no monitor to watch and no room to hear.
	if (!e || (e->entity_flags & EF_DYING)) {
		player->used_object = -1;
		player->flags &= ~PLAYER_FLAG_VIEWING_MONITOR;
		if (player->room_sound != -1)
			snd_stop(player->room_sound);
		player->room_sound = -1;
		return;
	}
	// 2.
	hud_player_update(player);
	if (player->collide)
		e->physics.flags |= 0x10;
	else
		e->physics.flags &= ~0x10u;
	// 3.
	if (player->use_retry_timer.valid() && player->use_retry_timer.elapsed()) {
		player_use(player);
		player->use_retry_timer.invalidate();
	}
	// 4.
	if (player_shows_fpgun(player))
		fpgun_process(player);
	else
		cockpit_process(player);
	if (entity_from_handle(e->host_handle))
		player->gun_idle_timer.set_random(20000, 40000);
	// 5.
	if (e->weapon_redraw_timer.valid() && e->weapon_redraw_timer.elapsed()) {
		entity_unholster_weapon(e);
		e->weapon_redraw_timer.invalidate();
	}
	// 6. The weapon that waited for a throw or detonation animation comes up,
	// once the throw's own shot has left.
	if (player->fire_action_timer.valid() && player->fire_action_timer.elapsed() && !player_is_firing(player)) {
		player->fire_action_timer.invalidate();
		if (player->pending_weapon == remote_charge_weapon_type && remote_charge_weapon_type >= 0) {
			player_select_weapon(player, remote_charge_weapon_type, 0, 0);
			player->charge_ready = 1;
		} else if (remote_charge_detonator_weapon_type >= 0) {
			player_select_weapon(player, remote_charge_detonator_weapon_type, 1, 1);
		}
		player->pending_weapon = -1;
	}
	// 7.
	player_do_delayed_shots(player);
	// 8.
	player_update_zoom(player);
	player_update_lock(player);
	player_update_scanner(player);
	player_update_room_sound(player);
	alarm_update();
}

void player_do_frame_all()
{
	for (int i = 0; i < player_local_count; i++)
		player_do_frame(player_local_table[i]);
}

// Texts of the name's refusal and the title of its popup.
constexpr int TEXT_NAME_EMPTY = 962, TEXT_NAME_TOO_LONG = 963, TEXT_PLAYER_NAME = 835;

bool player_set_name(const char *name)
{
	std::string n = name ? name : "";
	size_t b = 0, e = n.size();
	while (b < e && isspace((unsigned char)n[b]))
		b++;
	while (e > b && isspace((unsigned char)n[e - 1]))
		e--;
	n = n.substr(b, e - b);
	if (n.empty() || n.size() > (size_t)PLAYER_NAME_MAX) {
		// Typed on the console, the answer goes there; from a menu, a popup
		// shows it over the screen.
		const char *why = n.empty() ? multi_text(TEXT_NAME_EMPTY, "A player name cannot be empty")
					    : multi_text(TEXT_NAME_TOO_LONG, "A player name has at most 20 characters");
		if (console_is_open())
			console_printf("%s\n", why);
		else
			popup_open(multi_text(TEXT_PLAYER_NAME, "Player name"), why, nullptr, false);
		return false;
	}
	// Both characters would be read as format or path syntax by the peers that show names.
	for (char &c : n)
		if (c == '%' || c == '\\')
			c = '_';
	if (player_local)
		player_local->name = n.c_str();
	return true;
}

bool player_add_team_skin_pair(EntityClass *cls, const String *textures, int count)
{
	if (!cls || cls->num_skins < 0 || cls->num_skins + 2 > ENTITY_MAX_SKINS)
		return false;
	const bool first = !(cls->num_skins > 1 && strcmp(cls->skins[cls->num_skins - 1].name.c_str(), "default_blue") == 0);
	EntitySkin &red = cls->skins[cls->num_skins];
	EntitySkin &blue = cls->skins[cls->num_skins + 1];
	red.name = first ? "default_red" : "";
	blue.name = first ? "default_blue" : "";
	red.num_textures = blue.num_textures = 0;
	// A mesh of more textures than a skin holds keeps its first ones.
	const int n = count < ENTITY_SKIN_TEXTURES ? count : ENTITY_SKIN_TEXTURES;
	for (int i = 0; i < n; i++) {
		std::string base = textures[i].c_str();
		if (base.size() >= 4)
			base.resize(base.size() - 4);
		const bool mip = base.find("-mip") != std::string::npos || base.find("_mip") != std::string::npos;
		const std::string r = base + (mip ? "r.tga" : "_red.tga");
		const std::string bl = base + (mip ? "b.tga" : "_blue.tga");
		FileHandle fh;
		red.textures[i] = file_locate(&fh, r.c_str(), -1) ? r.c_str() : textures[i].c_str();
		blue.textures[i] = file_locate(&fh, bl.c_str(), -1) ? bl.c_str() : textures[i].c_str();
	}
	red.num_textures = blue.num_textures = n;
	cls->num_skins += 2;
	return true;
}

void mesh_get_texture_array(const Submesh *mesh, int *count, String *textures)
{
	*count = 0;
	if (!mesh)
		return;
	for (int i = 0; i < mesh->material_count && *count < ENTITY_SKIN_TEXTURES; i++)
		textures[(*count)++] = mesh->materials[i].layers[0].name;
}

void player_apply_team_skin(int character, Entity *entity)
{
	const int cls = multi_character_class(character, false);
	if (cls < 0 || cls >= num_entity_classes || !entity || !entity->mesh || !entity->mesh->character)
		return;
	EntityClass &c = entity_classes[cls];
	const BaseCharacter *base = entity->mesh->character;
	if (!base->skin)
		return;
	// A pair of team skins for each mesh of the base character.
	for (int m = 0; m < base->skin_mesh_count && m < base->skin->submesh_count; m++) {
		String textures[ENTITY_SKIN_TEXTURES];
		int n = 0;
		mesh_get_texture_array(&base->skin->submeshes[m], &n, textures);
		if (!player_add_team_skin_pair(&c, textures, n))
			break;
	}
}

void player_set_character_skin(const Player *player, Entity *entity, int character)
{
	const MultiCharacter *c = multi_character_get(character);
	if (!player || !entity || !c)
		return;
	std::string skin = c->skin;
	if (multi_state.game_type != 0) {
		// A character of the mesh's own look gets its team pair built from
		// the mesh's textures the first time it plays on a team.
		if (cstr_compare_nocase(c->skin, "default") == 0) {
			const int cls = multi_character_class(character, false);
			if (cls >= 0 && cls < num_entity_classes) {
				const EntityClass &k = entity_classes[cls];
				if (k.num_skins <= 1 || strcmp(k.skins[k.num_skins - 1].name.c_str(), "default_blue") != 0)
					player_apply_team_skin(character, entity);
			}
			skin = "default";
		}
		skin += player->team == 0 ? "_red" : "_blue";
	}
	entity_set_skin(entity, skin.c_str());
}


Entity *player_spawn_entity(Player *player, int entity_class, const Vector3 *pos, const Matrix3 *orient,
			    int multi_character)
{
	Entity *e = player_try_spawn_entity(player, entity_class, pos, orient, multi_character);
	if (!e && player)
		console_fatal_error(__FILE__, __LINE__, "Failure to create player  entity\n");
	return e;
}

Entity *player_try_spawn_entity(Player *player, int entity_class, const Vector3 *pos, const Matrix3 *orient,
				int multi_character)
{
	if (!player)
		return nullptr;
	const bool local = player_is_local(player);
	if (multi_character < 0 || multi_character_class(multi_character, false) < 0) {
		multi_character = 0;
		if (local)
			player->multi_character = 0;
	}
	if (local)
		player->flags &= ~PLAYER_FLAG_VIEWING_MONITOR;
	Vector3 p = pos ? *pos : Vector3{0, 0, 0};
	Matrix3 o = orient ? *orient : Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	if (game_settings.start_pos_set && !start_pos_used) {
		p = game_settings.start_pos;
		start_pos_used = true;
	}
	if (game_settings.start_dir_set && !start_dir_used) {
		if (game_settings.start_dir.length() > 0.0f)
			o.set_from_forward(game_settings.start_dir);
		start_dir_used = true;
	}
	Entity *e = entity_new(entity_class, player->name.c_str(), -1, p, o, ECREATE_PLAYER, multi_character);
	if (!e)
		return nullptr;
	if (multi_is_active())
		player_set_character_skin(player, e, multi_character);
	e->flags |= OF_PLAYER;
	player->entity_handle = e->handle;
	if (local) {
		e->controller = player;
		obj_set_friendliness(e, 2);
		int index = 0;
		while (index < player_local_count && player_local_table[index] != player)
			index++;
		e->uid = PLAYER_ENTITY_UID + index;
		camera_set_first_person(player->camera_slot);
	}
	// A local body starts with the starting weapon alone, not its class's own;
	// its gun is built again for its side when that weapon is taken in hand.
	if (local) {
		entity_remove_all_weapons(e);
		fpgun_set_team();
	}
	const bool multi = multi_is_active();
	const int weapon = weapon_type_by_name(game_constants.default_player_weapon);
	if (weapon >= 0 && weapon < 32) {
		// Three clips in a multiplayer game, a full load in single player.
		ai_give_weapon(&e->ai, weapon);
		const WeaponInfo &info = weapon_info[weapon];
		entity_give_ammo(e, weapon, multi ? 3 * info.clip_size : info.max_ammo);
		if (local) {
			player_set_weapon(player, weapon);
		} else {
			e->current_weapon = weapon;
			e->ai.weapon = weapon;
		}
	}
	// Every multiplayer body also carries the riot stick, with one clip.
	if (multi && riot_stick_weapon_type >= 0 && riot_stick_weapon_type < 32) {
		ai_give_weapon(&e->ai, riot_stick_weapon_type);
		entity_give_ammo(e, riot_stick_weapon_type, weapon_info[riot_stick_weapon_type].clip_size);
	}
	e->team = player->team;
	e->flags &= ~OF_BIT9;
	player_reset_zoom(player);
	e->weapon_redraw_timer.invalidate();
	if (local)
		fpgun_player_reset(player);
	return e;
}

bool player_has_no_entity(const Player *player)
{
	return !player || !entity_from_handle(player->entity_handle);
}

bool player_is_dead(const Player *player)
{
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	return e && (e->entity_flags & EF_DYING);
}

float player_get_zoom(const Player *player)
{
	if (!player || player != player_local)
		return 0.0f;
	const Entity *e = entity_from_handle(player->entity_handle);
	if ((!player->zoom_in && !player->zoom_out) || !e || (e->entity_flags & EF_DYING))
		player_reset_zoom(const_cast<Player *>(player));
	return player->zoom;
}

bool player_is_zoomed(const Player *player)
{
	return player && player->zoom_in;
}

bool player_is_scanner_on(const Player *player)
{
	return player && player->lock_locked;
}

bool player_lock_active(const Player *player)
{
	return player && player->lock_active;
}

void player_reset_zoom(Player *player)
{
	if (!player)
		return;
	player->zoom_in = player->zoom_out = 0;
	player->zoom = 0.0f;
}

void player_reset_lock(Player *player)
{
	if (!player)
		return;
	player->lock_locked = player->lock_active = 0;
	player->lock_target = -1;
	player->lock_search_timer.set(0);
}

void player_toggle_fly(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e || !e->movemode)
		return;
	const int kind = e->movemode->kind;
	if (kind == MM_RUN || kind == MM_CLIMB || kind == MM_FALL) {
		entity_set_freelook_mode(e);
	} else if (entity_is_flying(e)) {
		// Out of flight only over ground: the body would fall for ever.
		const Vector3 below = e->pos - Vector3{0.0f, 1000.0f, 0.0f};
		if (collide_ray(e->pos, below, 0, nullptr))
			entity_start_falling(e);
	}
}
void player_fade_default_done(Player *)
{
	gamestate_set(GS_END_LEVEL, false);
	snd_stop_all();
}
void player_set_view_layout(Player *player, int layout)
{
	if (!player)
		return;
	player->view_layout = layout;
	const int w = gr_screen_width(), h = gr_screen_height();
	struct Rect {
		int x, y, w, h;
		float fov;
	};
	const Rect rects[8] = {
	    {0, 0, w, h, 90.0f},	     {0, h / 8, w, h - 2 * (h / 8), 115.0f}, {0, 0, w, h / 2, 90.0f},
	    {0, h / 2, w, h / 2, 90.0f}, {0, 0, w / 2, h / 2, 90.0f},	     {w / 2, 0, w / 2, h / 2, 90.0f},
	    {0, h / 2, w / 2, h / 2, 90.0f}, {w / 2, h / 2, w / 2, h / 2, 90.0f},
	};
	// Other values only note the layout.
	if (layout < 0 || layout > 7)
		return;
	const Rect &r = rects[layout];
	player_set_view_rect(player, r.x, r.y, r.w, r.h, r.fov);
}

void player_set_view_rect(Player *player, int x, int y, int w, int h, float fov)
{
	if (!player)
		return;
	player->view_x = x;
	player->view_y = y;
	player->view_w = w;
	player->view_h = h;
	player->fov = fov;
}

bool player_is_viewing_monitor(const Player *player)
{
	return player && (player->flags & PLAYER_FLAG_VIEWING_MONITOR);
}

void player_set_viewing_monitor(Player *player)
{
	if (player)
		player->flags |= PLAYER_FLAG_VIEWING_MONITOR;
}

void player_clear_viewing_monitor(Player *player)
{
	if (player)
		player->flags &= ~PLAYER_FLAG_VIEWING_MONITOR;
}

void player_render(Player *player)
{
	if (!player_shows_fpgun(player) || fpgun_render(player))
		return;
	fpgun_restart_idle_timer(player);
	player_render_carried(player);
}

void player_render_carried(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	Corpse *c = e ? corpse_from_handle(e->ai.carried_corpse) : nullptr;
	if (!c)
		return;
	// The body travels with its carrier; its own room must not draw it too.
	obj_hide(c);
	if (c->carry_anim >= 0)
		corpse_pose_to_end(c, c->carry_anim);
	// From the carrier's own eyes the body is out of sight, except in a
	// monitor's picture of the carrier.
	if (camera_get_mode(player->camera_slot) == CAMERA_FIRST_PERSON && !monitor_rendering_view())
		return;
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	if (!e->mesh || !cls || cls->carry_point < 0)
		return;
	Vector3 at;
	Matrix3 orient;
	kmesh_get_node_world_transform(e->mesh, cls->carry_point, &e->orient, &e->pos, &orient, &at);
	corpse_render_at(c, at, orient);
}
void player_screen_flash_render(Player *player)
{
	if (!player || player->screen_flash_alpha < 1)
		return;
	gr_set_color(player->screen_flash_r, player->screen_flash_g, player->screen_flash_b,
		     std::min(player->screen_flash_alpha, 255));
	gr_rect(0, 0, gr_screen_width(), gr_screen_height(), gr_mode_flat_blend);
	// The fade is taken whole and the alpha truncated after it: truncating
	// each frame's step (2 where 2.83 is due at 60 frames a second) kept a
	// hit's red up half as long again as its 0.75 s.
	if (!game_is_paused())
		player->screen_flash_alpha =
			std::max(int((float)player->screen_flash_alpha - frame_time * 170.0f), 0);
}

void player_action_timer_start(int ms)
{
	for (int i = 0; i < player_local_count; i++)
		player_local_table[i]->spawn_protection_timer.set(ms);
}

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

int player_damage_direction(const Player *player, const Vector3 &direction)
{
	if (direction.x == 0.0f && direction.z == 0.0f)
		return 15;
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return 0;
	const Vector3 d = direction.rotated(e->orient);
	if (std::fabs(d.x) >= std::fabs(d.z))
		return d.x > 0.0f ? 2 : 8;
	return d.z > 0.0f ? 4 : 1;
}

void player_add_damage_direction(Player *player, int bits)
{
	if (player)
		player->damage_direction_flags |= (uint32_t)bits;
}

int player_get_current_weapon(const Player *player)
{
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return -1;
	// Riding a vehicle or a turret, its weapon is the one fired.
	const Entity *host = entity_from_handle(e->host_handle);
	if (host && host->info && (host->info->use == USE_TYPE_VEHICLE || host->info->use == ENTITY_USE_TURRET))
		return host->current_weapon;
	return e->current_weapon;
}

void player_use_key(Player *player)
{
	if (player) {
		gameplay_trace("player_use_key");
		player_use(player);
	}
}

void player_screen_flash(Player *player, int r, int g, int b, int alpha)
{
	if (!player)
		return;
	player->screen_flash_r = uint8_t(std::clamp(r, 0, 255));
	player->screen_flash_g = uint8_t(std::clamp(g, 0, 255));
	player->screen_flash_b = uint8_t(std::clamp(b, 0, 255));
	player->screen_flash_alpha = std::clamp(alpha, 0, 255);
}

namespace {
constexpr int DEAD_RING_SIZE = 64;
struct DeadEntity {
	int handle = -1;
	int player_id = 255;
};
DeadEntity dead_ring[DEAD_RING_SIZE];
int dead_ring_next = 0;
} // namespace

void player_flash_red()
{
	gameplay_trace("player_flash_red");
	player_screen_flash(player_local, 255, 0, 0, 128);
}

void player_record_dead_entity(Player *player)
{
	// Only a multiplayer kill needs the credit of a body that is gone.
	if (!player || !multi_is_active() || !player->net || player->entity_handle == -1)
		return;
	dead_ring[dead_ring_next] = {player->entity_handle, player->net ? player->net->id : 255};
	dead_ring_next = (dead_ring_next + 1) % DEAD_RING_SIZE;
}

int player_id_of_dead_entity(int entity_handle)
{
	if (!multi_is_active())
		return 255;
	for (const DeadEntity &d : dead_ring)
		if (d.handle != -1 && d.handle == entity_handle)
			return d.player_id;
	return 255;
}

void player_reset_dead_entity_ring()
{
	for (DeadEntity &d : dead_ring)
		d = DeadEntity{};
	dead_ring_next = 0;
}

void player_on_entity_died(Player *player)
{
	if (!player)
		return;
	if (multi_is_active())
		player_record_dead_entity(player);
	player->entity_handle = -1;
	player->scope_active = 0;
	if (multi_splitscreen_active())
		player->pending_weapon = -1;
	// Forced respawn brings a local player straight back.
	if (multi_is_active() && player_is_local(player) && (multi_netgame_flags() & 0x20)) {
		if (multi_is_server())
			multi_respawn_player(player);
		else
			multi_send_respawn_request(player->multi_character, player->net ? player->net->id : 255);
	}
}

void player_add_score(Player *player, int n)
{
	if (!player || !player->score)
		return;
	player->score->score = int16_t(player->score->score + n);
	// A kill counts for the team; bonuses of several points do not.
	if (n == 1 && multi_is_active() && multi_get_game_type() == MULTI_GAME_TEAM_DEATHMATCH && player->team <= 1)
		player->team == 0 ? multi_tdm_red_score_add() : multi_tdm_blue_score_add();
}

void player_add_captures(Player *player, int n)
{
	if (player && player->score)
		player->score->captures = int16_t(player->score->captures + n);
}

void player_reset_score(Player *player)
{
	if (!player || !player->score)
		return;
	player->score->score = 0;
	player->score->captures = 0;
	player->score->carries_flag = 0;
}

void player_delete_all_remote()
{
	for (Player *p : player_list_snapshot())
		if (p != player_local)
			player_delete(p);
}

void player_start_fade(Player *player, float seconds, void (*done)(Player *player))
{
	if (!player)
		return;
	player->fade_duration = seconds;
	// Any time above 0 starts the fade; the renderer advances it from here.
	player->fade_time = 1e-7f;
	player->fade_done = done ? done : player_fade_default_done;
}

void player_kill_self(Player *player)
{
	if (!player)
		return;
	if (multi_is_active()) {
		multi_suicide(player);
		return;
	}
	if (Entity *e = entity_from_handle(player->entity_handle))
		obj_apply_damage(e->handle, 1000.0f, -1, -1, -1, nullptr, -1, false);
}

void player_update_headlamp(Player *player)
{
	if (!player)
		return;
	if (player->headlamp_light != -1)
		light_release(player->headlamp_light);
	player->headlamp_light = -1;
	Entity *e = entity_from_handle(player->entity_handle);
	if (!e || !entity_headlamp_is_on(e))
		return;
	constexpr float REACH = 14.0f;
	constexpr float SHORT_OF_HIT = 0.5f;
	const Vector3 &forward = e->eye_orient.fvec;
	Vector3 end = e->eye_pos + forward * REACH;
	CollideHit hit;
	// The nearest of level and mover brushes: the light stays in front of it.
	if (collide_ray(e->eye_pos, end, 0, &hit))
		end = hit.point - forward * SHORT_OF_HIT;
	player->headlamp_light = light_create_point(&end, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1, 0, 0);
}

void player_update_room_sound(Player *player)
{
	if (!player)
		return;
	constexpr int AIRLESS_ROOM_SOUND = 50;
	const Entity *e = entity_from_handle(player->entity_handle);
	if (e && entity_in_airless_room(e) && e->armor <= 0.0f) {
		if (player->room_sound == -1 || !snd_is_playing(player->room_sound))
			player->room_sound = snd_play(AIRLESS_ROOM_SOUND, 0, 0.0f, 1.0f);
		return;
	}
	if (player->room_sound != -1)
		snd_stop(player->room_sound);
	player->room_sound = -1;
}

void fpgun_play_action(Player *player, int action)
{
	if (!player_is_local(player) || action < 0 || action >= FPGUN_ACTIONS || !player->fpgun_hand_mesh)
		return;
	Entity *e = entity_from_handle(player->entity_handle);
	if (!e || e->current_weapon < 0)
		return;
	const int i = weapon_find_anim(e->current_weapon, fpgun_action_names[action], false);
	if (i < 0)
		return;
	const WeaponAnim &anim = weapon_info[e->current_weapon].actions[i];
	// One action at a time: what still sounds of the others stops with them.
	for (int &h : player->gun_action_sound) {
		if (h != -1 && snd_is_playing(h))
			snd_stop(h);
		h = -1;
	}
	kmesh_stop_all_actions_pub(player->fpgun_hand_mesh);
	kmesh_play_anim_pub(player->fpgun_hand_mesh, anim.anim, 1.0f, false);
	const int h = foley_play_3d(anim.sound, e->eye_pos);
	if (h >= 0)
		player->gun_action_sound[action] = h;
}

// ---- console words: "name" renames the local player (in a multiplayer game
// the others are told and a server's game takes the new name); "kill" kills
// the local player's body ----

namespace {

// String numbers of the localised usage words.
constexpr int TEXT_USAGE = 886;

void name_usage()
{
	console_printf("%s\n", multi_text(TEXT_USAGE, "Usage:"));
	console_printf("     name <%s>\n", multi_text(TEXT_PLAYER_NAME, "Player name"));
}

void cmd_name()
{
	if (console_mode_run && player_local) {
		console_get_arg(CONARG_WORD | CONARG_QUOTED | CONARG_END, true);
		if (console_arg_kind & CONARG_END) {
			name_usage();
			return;
		}
		if (player_set_name(console_arg_text) && multi_is_active()) {
			multi_send_name_change();
			if (multi_is_server())
				multi_state.server_name = (std::string(player_local->name.c_str()) + "'s game").c_str();
		}
	}
	// A run also sets the status flag; a rename that worked needs no usage
	// line after it, so only "help name" and "? name" print it here.
	if (console_mode_help || (console_mode_status && !console_mode_run))
		name_usage();
}

void cmd_kill()
{
	if (console_mode_run && player_local)
		player_kill_self(player_local);
	if (console_mode_help)
		console_print("Kill yourself\n");
}

ConsoleCommand name_command("name", "Set player name", cmd_name);
ConsoleCommand kill_command("kill", "Kill yourself", cmd_kill);

} // namespace
