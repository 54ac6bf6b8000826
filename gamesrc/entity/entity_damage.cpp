#include "gamesrc/entity/entity_damage.h"

#include <cmath>
#include <cstdio>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/numeric.h"

namespace {

// Any hit that leaves this little life kills.
constexpr float LETHAL_LIFE = 0.5f;
constexpr float DEAD_LIFE = -0.1f;
// A hit above this makes the entity flinch.
constexpr float FLINCH_DAMAGE = 5.0f;
// Pain needs a hit of at least this share of the class life; above the second
// share the medium pain sounds play.
constexpr float PAIN_MIN_RATIO = 0.001f;
constexpr float PAIN_MEDIUM_RATIO = 0.3f;
constexpr int PAIN_INTERVAL_MS = 1000;
// Armour soaks about half of most hits.
constexpr float ARMOR_SHARE = 0.52f;
// AI modes in which no pain sound plays (1 and the burning panic).
// Death popup and red death tint.
constexpr int DEATH_POPUP_MS = 1500;
constexpr int DEATH_TINT_MS = 750;
// The trigger and event that the ending's second body releases.
constexpr int ENDGAME_TRIGGER_UID = 4490;
constexpr int ENDGAME_EVENT_UID = 18371;
// A netgame option and a game state in which a dead player's camera stays.
constexpr uint32_t NETGAME_NO_DEATH_CAMERA = 0x20;
constexpr int GS_NO_DEATH_CAMERA = 34;
// Over a pushing floor the corpse is not laid on the ground.
constexpr uint32_t PUSH_REGION_GROUND_ONLY = 0x2;
// A multiplayer death holds the view on the body this long.
constexpr int DEATH_VIEW_MS = 1000;
// The drop item falls from a little above the entity to its feet.
constexpr float DROP_SWEEP_RADIUS = 0.15f;
constexpr float DROP_SWEEP_ABOVE = 0.5f;
constexpr float DROP_RAISE = 0.05f;
// Room for a fall: this many physics radii.
constexpr float FALL_RADII = 3.0f;
// The slime dropper squashes within these of its fall line (large bodies first).
constexpr float SLIME_BIG_RADIUS = 6.0f;
constexpr int SLIME_BIG_MS = 2000;
constexpr int SLIME_SMALL_MS = 1600;
constexpr float SLIME_DAMAGE = 1600.0f;
// A dying vehicle takes its riders with it; a turret head its base.
constexpr float VEHICLE_RIDER_DAMAGE = 10000.0f;
constexpr float TURRET_BASE_DAMAGE = 1000.0f;
// The corpse sweep: from above the feet to below them.
constexpr float CORPSE_SWEEP_ABOVE = 0.5f;
constexpr float CORPSE_SWEEP_BELOW = 1.5f;
constexpr float CORPSE_GROUND_UP = 0.5f;
constexpr float CORPSE_GROUND_AREA = 1.0f;
// Rooms without air hurt this much per second.
constexpr float AIRLESS_DAMAGE_PER_SECOND = 10.0f;
constexpr int LIQUID_KIND_LAVA = 2;
constexpr int LIQUID_KIND_ACID = 3;
constexpr int MATERIAL_FLESH = 3;
// Crushing: lighter entities are squashed by any moving vehicle; a crusher
// squashes when it moves or turns faster than this (squared).
constexpr float CRUSH_LIGHT_MASS = 30.0f;
constexpr float CRUSH_SPEED_SQ = 0.5f;
constexpr float EXPLODE_DEBRIS_SPEED = 8.0f;
constexpr int EXPLODE_DEBRIS_MS = 10000;
// Physics flag cleared at death.
constexpr uint32_t PF_MULTI_PLAYER = 0x8000;

bool single_player()
{
	return !multi_is_active() && !multi_splitscreen_active();
}

Entity *entity_by_uid(int uid)
{
	if (uid == -1)
		return nullptr;
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (e->uid == uid)
			return e;
	return nullptr;
}


const EntityClass *sound_class(const Entity *e)
{
	return e->anim_class ? e->anim_class : e->info;
}

// Credits the kill: the responsible object, or for a fire without one the one
// who set the fire (or the burning neighbour it spread from).
void credit_killer(Entity *e, int responsible, int damage_type, int source_uid)
{
	int killer = responsible;
	if (damage_type == DAMAGE_TYPE_FIRE && responsible == -1) {
		if (e->burn) {
			killer = fire_get_attacker(static_cast<const BurnRecord *>(e->burn));
		} else {
			const Entity *source = entity_by_uid(source_uid);
			killer = source ? source->handle : -1;
		}
	}
	e->killer_handle = killer;
	if (multi_is_server() && e->killer_id == 255) {
		if (const Player *p = player_from_entity_handle(responsible))
			e->killer_id = p->net ? p->net->id : 255;
		else
			e->killer_id = uint8_t(player_id_of_dead_entity(responsible));
	}
}

void fire_hit(Entity *e, int responsible, int source_uid)
{
	const EntityClass *cls = e->info;
	if (!e->burn) {
		const bool suit_holds = cls->envirosuit != 0.0f && e->armor >= cls->envirosuit * 0.5f &&
					!(e->entity_flags2 & EF2_FLAME_ALT_HIT);
		if (suit_holds) {
			if (e->entity_flags2 & EF2_SPREAD_FIRE)
				ai_flee_from_target(&e->ai, responsible, math_rand_range(3.0f, 5.0f));
		} else if (!entity_is_vehicle(e) && !entity_in_vehicle(e) && !(e->flags & OF_PLAYER)) {
			Entity *by = responsible != -1 ? entity_from_handle(responsible) : entity_by_uid(source_uid);
			bool ignite;
			if (!by)
				ignite = true;
			else if ((by->flags & OF_PLAYER) && !(e->entity_flags2 & EF2_SPREAD_FIRE))
				ignite = true;
			else
				ignite = by->friendliness != e->friendliness;
			if (ignite) {
				fire_ignite(e->handle, by ? by->handle : -1);
				if (e->burn && !(cls->flags2 & ECF2_IGNORE_FIRE))
					ai_panic(&e->ai, math_rand_range(5.0f, 10.0f), 0);
			}
		}
	}
	e->entity_flags2 &= ~(EF2_SPREAD_FIRE | EF2_FLAME_ALT_HIT);
}

bool ray_hits(const Vector3 &from, const Vector3 &to)
{
	return collide_ray(from, to, 0, nullptr);
}

// The drop item of step 6: falls to the floor under the entity.
Item *drop_item(Entity *e)
{
	GSolid *solid = level_globals.solid;
	if (e->drop_item_class < 0 || !solid)
		return nullptr;
	bool armed = false;
	for (uint8_t owned : e->ai.has_weapon)
		armed |= owned != 0;
	CollideQuery q;
	q.start = e->pos + Vector3{0.0f, DROP_SWEEP_ABOVE, 0.0f};
	q.displacement = Vector3{0.0f, -(DROP_SWEEP_ABOVE + e->ai.height), 0.0f};
	q.radius = DROP_SWEEP_RADIUS;
	q.flags = COLLIDE_INVISIBLE;
	CollideResult r;
	gsolid_collide(solid, &q, &r, true);
	if (r.hit_count == 0 || !armed)
		return nullptr;
	const Matrix3 world = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	if (e->drop_item_class >= num_item_classes)
		return nullptr;
	const ItemClass &cls = item_classes[e->drop_item_class];
	Item *item = item_spawn(e->drop_item_class, "", cls.count, e->handle, r.point, world, -1, true, false);
	if (!item)
		return nullptr;
	item->item_flags |= ITEM_FLAG_DROPPED;
	const char *name = cls.name.c_str();
	Vector3 pos = item->pos;
	if (cstr_compare_nocase(name, "medical kit") == 0 || cstr_compare_nocase(name, "riot_stick_battery") == 0) {
		pos.y += DROP_RAISE;
	} else if (item->mesh) {
		Vector3 lo, hi;
		kmesh_get_bounding_box_pub(item->mesh, &lo, &hi);
		pos += r.normal * hi.x;
	}
	obj_set_position(item, &pos);
	return item;
}

// Step 7: the entity that takes this one's place.
void release_entity(Entity *e)
{
	Entity *r = entity_from_handle(e->released_entity);
	if (!r || player_from_entity_handle(r->handle))
		return;
	obj_set_position(r, &e->pos);
	r->orient = r->physics.orient = r->physics.next_orient = e->orient;
	obj_unhide(r);
	ai_find_path_node(r->pos, r->radius, r->ai.height, true, &r->nav_node_a, &r->nav_node_b, false);
	obj_set_friendliness(r, 0);
	Entity *local = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	if (local) {
		ai_set_target(&r->ai, local->handle);
		ai_start_attack(&r->ai);
		if (Entity *vehicle = entity_from_handle(local->host_handle); vehicle && entity_is_vehicle(vehicle)) {
			vehicle->entity_flags2 |= EF2_VEHICLE_BLOCKED;
			entity_leave_vehicle(local);
			vehicle->life = 0.0f;
		}
	}
	for (Entity *f = entity_first(); f; f = entity_next(f))
		if (entity_is_fighter(f))
			f->life = 0.0f;
}

// The player who killed the entity: by its entity, else by the id the server noted.
Player *killer_player(const Entity *e)
{
	Player *killer = player_from_entity_handle(e->killer_handle);
	if (!killer && e->killer_id != 255)
		killer = multi_player_by_id(e->killer_id);
	return killer;
}

// Killing the carrier of your own team's flag scores a point.
void score_flag_carrier_kill(const Entity *e, Player *victim)
{
	if (!victim->score || !victim->score->carries_flag)
		return;
	Player *killer = killer_player(e);
	if (killer && killer != victim && killer->team != victim->team)
		player_add_score(killer, 1);
}

// The kill messages' texts in the string table (the English stands where the
// table has none). A killer's weapon is named only to the player who killed
// or died.
constexpr int TEXT_KILLED_YOURSELF = 940;
constexpr int TEXT_KILLED_HIMSELF = 941;
constexpr int TEXT_KILLED_HERSELF = 942;
constexpr int TEXT_YOU_KILLED_BY_WITH = 943;
constexpr int TEXT_YOU_KILLED_BY = 944;
constexpr int TEXT_YOU_KILLED_WITH = 945;
constexpr int TEXT_YOU_KILLED = 946;
constexpr int TEXT_KILLED_BY = 947;
constexpr int TEXT_YOU_DIED = 948;
constexpr int TEXT_DIED = 949;

// The name of the weapon in the killer's hand, or null.
const char *weapon_in_hand(const Entity *killer)
{
	const int w = killer ? killer->current_weapon : -1;
	if (w < 0 || w >= num_weapon_types || weapon_info[w].display_name.is_empty())
		return nullptr;
	return weapon_info[w].display_name.c_str();
}

// Step 10: who killed whom, in the message area, and the scores. A table's
// text is filled by the type-safe formatter: a stray conversion in it shows
// nothing rather than reading what is not there.
void kill_messages(Entity *e)
{
	Player *victim = player_from_entity_handle(e->handle);
	if (!victim)
		return;
	Player *killer = killer_player(e);
	const bool local = victim == player_local;
	const char *victim_name = e->name.c_str();
	const char *text;
	if (killer == victim) {
		if (local)
			text = multi_text(TEXT_KILLED_YOURSELF, "You killed yourself");
		else if (multi_character_is_female(victim->multi_character))
			text = format_debug_text(multi_text(TEXT_KILLED_HERSELF, "%s killed herself"), victim_name);
		else
			text = format_debug_text(multi_text(TEXT_KILLED_HIMSELF, "%s killed himself"), victim_name);
		player_add_score(victim, -1);
	} else if (killer) {
		const Entity *ke = entity_from_handle(killer->entity_handle);
		const char *killer_name = ke ? ke->name.c_str() : killer->name.c_str();
		const char *weapon = weapon_in_hand(ke);
		if (local && weapon)
			text = format_debug_text(multi_text(TEXT_YOU_KILLED_BY_WITH, "You were killed by %s with the %s"),
						 killer_name, weapon);
		else if (local)
			text = format_debug_text(multi_text(TEXT_YOU_KILLED_BY, "You were killed by %s"), killer_name);
		else if (killer == player_local && weapon)
			text = format_debug_text(multi_text(TEXT_YOU_KILLED_WITH, "You killed %s with the %s"), victim_name,
						 weapon);
		else if (killer == player_local)
			text = format_debug_text(multi_text(TEXT_YOU_KILLED, "You killed %s"), victim_name);
		else
			text = format_debug_text(multi_text(TEXT_KILLED_BY, "%s was killed by %s"), victim_name, killer_name);
		const int type = multi_get_game_type();
		const bool team_game = type == MULTI_GAME_TEAM_DEATHMATCH || type == MULTI_GAME_CTF;
		if (!team_game || killer->team != victim->team)
			player_add_score(killer, 1);
	} else {
		text = local ? multi_text(TEXT_YOU_DIED, "You died")
			     : format_debug_text(multi_text(TEXT_DIED, "%s died"), victim_name);
	}
	multi_hud_add_message(text, 0);
}

// The ground under the body: lay the corpse along it. False when no corpse is
// to be made.
bool settle_corpse(Entity *e, Matrix3 *orient)
{
	const bool turret = e->movemode && e->movemode->kind == MM_TURRET;
	const PushRegion *push = level_find_push_region(&e->pos);
	if (turret || (push && (push->flags & PUSH_REGION_GROUND_ONLY)))
		return true;
	CollideHit hit;
	hit.fraction = 1.0f;
	const Vector3 start = e->pos + Vector3{0.0f, CORPSE_SWEEP_ABOVE, 0.0f};
	const Vector3 end = e->pos - Vector3{0.0f, CORPSE_SWEEP_BELOW, 0.0f};
	if (!collide_spheres(start, end, &e->physics, &hit))
		return single_player();
	// A corpse cannot ride a moving platform: a body that died on a mover
	// brush leaves none. (The sweep meets brushes and the level, never a body.)
	if (hit.mover_handle != -1)
		return false;
	if (hit.normal.y > CORPSE_GROUND_UP && hit.face && face_area(hit.face) > CORPSE_GROUND_AREA) {
		const Vector3 up = hit.normal;
		Vector3 fwd = e->orient.fvec - up * e->orient.fvec.dot(up);
		if (fwd.length_squared() < 1e-6f)
			fwd = e->orient.uvec - up * e->orient.uvec.dot(up);
		fwd = fwd.normalized();
		*orient = Matrix3(up.cross(fwd), up, fwd);
		e->physics.contact = hit;
	}
	return true;
}

} // namespace

float entity_armor_absorb(const Entity *entity, float amount, int damage_type)
{
	if (entity->armor <= 0.0f || damage_type == DAMAGE_TYPE_ENERGY || damage_type == DAMAGE_TYPE_ELECTRICAL)
		return 0.0f;
	if (damage_type == DAMAGE_TYPE_FIRE)
		return entity->armor > amount ? amount : entity->armor;
	const float share = ARMOR_SHARE * amount;
	return entity->armor > share ? share : entity->armor;
}

void entity_play_pain(Entity *entity, float ratio)
{
	const EntityClass *cls = sound_class(entity);
	if (entity->life <= 0.0f && cls->death_sound >= 0) {
		if (!(entity->entity_flags & EF_DEATH_SOUND_PLAYED)) {
			entity->entity_flags |= EF_DEATH_SOUND_PLAYED;
			foley_play_3d(cls->death_sound, entity->eye_pos);
		}
		return;
	}
	if ((obj_is_player(entity) && entity_is_dying(entity)) || entity->ai.mode == AI_MODE_INACTIVE ||
	    entity->ai.mode == AI_MODE_PANIC)
		return;
	// A timer never started has nothing left to wait for.
	if (entity->pain_timer.valid() && !entity->pain_timer.elapsed())
		return;
	entity->pain_timer.set(PAIN_INTERVAL_MS);
	const int group = ratio > PAIN_MEDIUM_RATIO ? cls->med_pain_sound : cls->low_pain_sound;
	if (group >= 0 && !snd_is_playing(entity->voice_sound))
		foley_play_3d(group, entity->eye_pos);
}

float entity_damage(Entity *entity, float amount, int responsible, int damage_type, int source_uid)
{
	const float passed = amount;
	const bool alive_before = entity->life > 0.0f;
	const EntityClass *cls = entity->info;
	float dealt;
	if (multi_is_server()) {
		// Each point of armour soaks two points of damage.
		const float soak = entity->armor * 2.0f;
		if (amount > soak) {
			entity->life -= amount - soak;
			entity->armor = 0.0f;
		} else {
			entity->armor -= amount * 0.5f;
		}
		dealt = passed;
	} else {
		if (cls && damage_type >= 0 && damage_type < DAMAGE_TYPE_SLOTS)
			amount *= cls->damage_factors[damage_type];
		if (entity->armor > 0.0f) {
			const float absorbed = entity_armor_absorb(entity, amount, damage_type);
			entity->armor -= absorbed;
			amount -= absorbed;
		}
		entity->life -= amount;
		dealt = amount;
	}
	if (entity->life >= 0.0f && entity->life <= LETHAL_LIFE)
		entity->life = DEAD_LIFE;
	if (entity->life <= 0.0f)
		credit_killer(entity, responsible, damage_type, source_uid);

	if (passed > FLINCH_DAMAGE)
		entity_flinch(entity);
	if (cls && cls->life != 0.0f && passed / cls->life > PAIN_MIN_RATIO && damage_type != DAMAGE_TYPE_SUFFOCATION)
		entity_play_pain(entity, passed / cls->life);
	if (cls && damage_type == DAMAGE_TYPE_FIRE)
		fire_hit(entity, responsible, source_uid);
	if (damage_type == DAMAGE_TYPE_ELECTRICAL && !(entity->entity_flags & EF_SPINE_AIM) &&
	    !snd_is_playing(entity->electrocution_sound))
		entity->electrocution_sound = snd_play_3d(SOUND_ELECTROCUTION, entity->pos, 1.0f, entity->pos, 0);
	// Only the screen of the player who was hit flashes.
	if (obj_is_local_player_entity(entity) && alive_before && dealt > 0.0f &&
	    damage_type != DAMAGE_TYPE_SUFFOCATION)
		player_flash_red();
	if (!obj_is_player(entity) && entity->life > 0.0f)
		ai_react_to_hit(&entity->ai, responsible, passed, 0);
	return dealt;
}

void entity_die(Entity *entity)
{
	if (!entity)
		return;
	// 1.
	if (multi_is_client() && !(entity->flags & OF_SERVER_KILLED))
		return;
	if (entity->entity_flags & EF_DYING)
		return;
	const EntityClass *cls = entity->info;
	Player *player = player_from_entity_handle(entity->handle);
	// Asked before the entity is marked dying, which ends its replication.
	const bool server_bot = !player && multi_is_server() && multi_entity_is_replicated(entity);

	// 2.
	entity->ai.move_input = {0, 0, 0};
	entity->ai.rot_input = {0, 0, 0};
	entity->physics.rot_vel = {0, 0, 0};
	if (!entity_is_falling(entity))
		entity->physics.vel = {0, 0, 0};
	entity->entity_flags |= EF_DYING;
	entity->physics.flags &= ~PF_MULTI_PLAYER;
	obj_remove_pairs(entity);

	// 3.
	if (player && player == player_local) {
		player->scope_active = 0;
		player->goggles = 0;
	}
	if (single_player()) {
		gameplay_death_popup_timer.set(DEATH_POPUP_MS);
		gameplay_death_flash_timer.set(DEATH_TINT_MS);
	} else if (multi_is_active() && obj_is_local_player_entity(entity)) {
		gameplay_death_flash_timer.set(DEATH_TINT_MS);
	}

	// 4.
	int action = -1;
	if (!(single_player() && obj_is_player(entity)) && !(entity->entity_flags & EF_NO_DEATH_ACTION))
		action = entity->forced_death_action >= 0 ? entity->forced_death_action
							  : entity_choose_death_action(entity);
	if (entity_has_character_mesh(entity)) {
		entity_stop_all_actions(entity);
		entity_release_spine(entity);
		entity->entity_flags &= ~EF_SPINE_AIM;
	}
	if (action >= 0 && action < ENTITY_NUM_ACTIONS && entity->actions[action].anim >= 0) {
		entity->death_action = action;
		// Held on its last frame: the corpse takes the mesh as the death
		// leaves it, lying down, rather than back in its standing pose.
		entity_play_action(entity, action, 1.0f, true, true);
		if (cls && (cls->flags & ECF_CUSTOM_CORPSE))
			entity->entity_flags |= EF_CUSTOM_DEATH;
		else
			entity->entity_flags |= EF_DEATH_ACTION;
	} else {
		entity->death_action = -1;
	}

	// 5.
	if (player && multi_splitscreen_active())
		player->splitscreen_view = 0;

	// 6.
	Item *dropped_item = drop_item(entity);
	// 7.
	release_entity(entity);
	// 8.
	if (entity->current_weapon >= 0)
		entity_stop_firing(entity->handle, entity->current_weapon);
	Object *dropped_weapon = entity_drop_weapon(entity, true);

	// 9.
	if (multi_is_server() && player) {
		if (multi_get_game_type() == MULTI_GAME_CTF) {
			score_flag_carrier_kill(entity, player);
			multi_ctf_drop_flags(player);
		}
		multi_powerup_clear(player);
		multi_state.kill_count++;
		multi_send_obj_kill(entity, dropped_item, dropped_weapon);
	} else if (server_bot) {
		// A bot lives on the clients too: without the word of its death it
		// would stand there on their screens, still and unhurt, for good.
		multi_send_obj_kill(entity, dropped_item, dropped_weapon);
	}
	// In a network game a dead thrower's charges go with him, on every
	// machine: nobody is left to set them off or take them back.
	if (multi_is_active())
		entity_remove_remote_charges(entity);
	// 10.
	if (multi_is_active())
		kill_messages(entity);

	// 11.
	if (entity->ai.mode == AI_MODE_RIDER)
		ai_leave_vehicle(&entity->ai);
	if (entity_drools_slime(entity))
		entity->ai.fire_wait.set(entity->radius > SLIME_BIG_RADIUS ? SLIME_BIG_MS : SLIME_SMALL_MS);

	// 12.
	if (entity->voice_sound >= 0) {
		snd_stop(entity->voice_sound);
		entity->voice_sound = -1;
	}
	if (entity->entity_flags & EF_END_GAME_ON_DEATH)
		endgame_start(entity->name.c_str());

	// 13.
	if (multi_is_active()) {
		if (player && player == player_local) { // a dedicated server has none
			player->death_view = 1;
			player->death_view_timer.set(DEATH_VIEW_MS);
		}
		entity->controller = nullptr;
	}

	// 14.
	if (entity->respawn_mesh) {
		kmesh_free(entity->respawn_mesh);
		entity->respawn_mesh = nullptr;
	}
}

bool entity_death_fall_clear(Entity *entity, bool forward)
{
	const float fall = FALL_RADII * entity->physics.radius;
	const Vector3 dir = forward ? entity->orient.fvec : entity->orient.fvec * -1.0f;
	const Vector3 &pos = entity->pos;
	const Vector3 end = pos + dir * fall;
	if (ray_hits(pos, end))
		return false;
	const Vector3 low = {0.0f, entity->radius * 0.5f, 0.0f};
	if (ray_hits(pos - low, end - low))
		return false;
	const Vector3 down = {0.0f, entity->radius + 1.0f, 0.0f};
	const Vector3 middle = pos + dir * (fall * 0.5f);
	if (!ray_hits(middle, middle - down) || !ray_hits(end, end - down))
		return false;
	for (Object *obj = obj_first(); obj; obj = obj_next(obj)) {
		if (obj->type != OBJ_TYPE_CLUTTER || !clutter_collides_with_objects(static_cast<Clutter *>(obj)))
			continue;
		const Vector3 d = obj->pos - pos;
		const float along = d.dot(dir);
		const float side = std::fabs(d.dot(entity->orient.rvec));
		if (along > 0.0f && d.length() < obj->physics.radius + fall && side < along)
			return false;
	}
	return true;
}

int entity_choose_death_action(Entity *entity)
{
	if (entity_is_crouching(entity) || entity_in_state(entity, ESTATE_COWER))
		return EACTION_DEATH_CROUCH;
	int action = entity->death_action;
	switch (action) {
	case EACTION_DEATH_BLAST_FORWARD:
	case EACTION_DEATH_HEAD_FORWARD:
	case EACTION_DEATH_CHEST_FORWARD:
		if (!entity_death_fall_clear(entity, true))
			action = -1;
		break;
	case EACTION_DEATH_BLAST_BACKWARD:
	case EACTION_DEATH_HEAD_BACKWARD:
	case EACTION_DEATH_CHEST_BACKWARD:
		if (!entity_death_fall_clear(entity, false))
			action = -1;
		break;
	default:
		break;
	}
	if (action == -1 || (action == EACTION_DEATH_CHEST_BACKWARD && os_rand() % 2 == 0)) {
		static const int generic[3] = {EACTION_DEATH_GENERIC, EACTION_DEATH_LEG_LEFT, EACTION_DEATH_LEG_RIGHT};
		action = generic[os_rand() % 3];
	}
	if (entity->actions[action].anim < 0)
		action = entity->actions[EACTION_DEATH_GENERIC].anim >= 0 ? EACTION_DEATH_GENERIC : -1;
	return action;
}

void entity_dying_update(Entity *entity)
{
	bool finished;
	if (entity->entity_flags & EF_NO_DEATH_ACTION) {
		fire_release(static_cast<BurnRecord *>(entity->burn), false);
		entity->burn = nullptr;
		finished = true;
	} else {
		finished = entity->death_action < 0 || !entity_action_is_playing(entity, entity->death_action);
	}
	if (entity->current_weapon >= 0 && entity_weapon_is_firing(entity->handle, entity->current_weapon))
		entity_stop_firing(entity->handle, entity->current_weapon);

	if (entity_drools_slime(entity) && entity->ai.fire_wait.elapsed()) {
		Entity *local = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
		if (local) {
			const bool big = entity->radius > SLIME_BIG_RADIUS;
			const Vector3 a = entity->pos, b = entity->pos + entity->orient.fvec * entity->radius;
			const Vector3 ab = b - a;
			float t = ab.length_squared() > 0.0f ? (local->pos - a).dot(ab) / ab.length_squared() : 0.0f;
			t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
			if (vec_dist(local->pos, a + ab * t) < (big ? 2.5f : 1.5f))
				obj_apply_damage(local->handle, SLIME_DAMAGE, entity->handle, -1, -1, nullptr, -1, false);
			camera_shake(player_local->camera_slot, 0.003f, big ? 1.25f : 1.0f);
			entity->ai.fire_wait.invalidate();
		}
	}

	if (finished) {
		entity_finish_death(entity);
		// The last fight's second body opens the way to the ending.
		if (cstr_compare_nocase(entity->name.c_str(), "renata_endgame") == 0) {
			if (Trigger *t = trigger_find_by_uid(ENDGAME_TRIGGER_UID))
				trigger_enable(t);
			if (Event *ev = event_find_by_uid(ENDGAME_EVENT_UID))
				event_activate(ev->handle, -1, -1);
		}
	}
}

void entity_finish_death(Entity *entity)
{
	const EntityClass *cls = entity->info;
	// 1.
	obj_flag_for_deletion(entity);
	// 2.
	if (entity_is_vehicle(entity))
		for (Entity *r = entity_first(); r; r = entity_next(r))
			if (r->host_handle == entity->handle && player_from_entity_handle(r->handle))
				obj_apply_damage(r->handle, VEHICLE_RIDER_DAMAGE, -1, -1, DAMAGE_TYPE_EXPLOSIVE, nullptr, -1,
						 false);
	// 3.
	if (entity->ai.flags & AIF_TURRET_HEAD)
		if (Entity *base = entity_from_handle(entity->host_handle))
			obj_apply_damage(base->handle, TURRET_BASE_DAMAGE, -1, -1, -1, nullptr, -1, false);
	if (entity->host_handle != -1)
		entity_leave_vehicle(entity);
	for (int i = 0; i < entity->num_seats; i++) {
		Entity *rider = entity_from_handle(entity->seats[i].rider);
		if (!rider)
			continue;
		if (rider->ai.flags & AIF_TURRET_HEAD)
			rider->life = 0.0f;
		obj_detach(rider);
		if (rider->info && rider->info->detach_sound >= 0)
			foley_play_3d(rider->info->detach_sound, rider->pos);
		entity->seats[i].rider = -1;
	}
	// 4. (The player forgets its entity here; the camera step below still needs it.)
	Player *owner = player_from_entity_handle(entity->handle);
	if (owner)
		player_on_entity_died(owner);
	// 5.
	if (cls && cls->explode_clip >= 0) {
		entity->death_action = -1;
		entity_explode(entity);
	}
	// 6.
	Corpse *corpse = nullptr;
	if (!(entity->entity_flags & EF_NO_DEATH_ACTION) &&
	    (entity->death_action >= 0 || (cls && !cls->corpse_mesh_file.is_empty()))) {
		const char *pose = nullptr;
		if (entity->death_action >= 0) {
			const int def = entity->actions[entity->death_action].def;
			const EntityClass *src = entity->anim_class ? entity->anim_class : cls;
			if (src && def >= 0 && def < src->actions.count)
				pose = src->actions.defs[def].name.c_str();
		}
		Matrix3 orient = entity->orient;
		if (settle_corpse(entity, &orient)) {
			corpse = corpse_create(entity, pose, entity->pos, orient, 0, 0);
			if (corpse && (entity->entity_flags & EF_CORPSE_FADES)) {
				corpse_start_fade(corpse);
				entity->entity_flags &= ~EF_WEAPON_DRAWN;
			}
		}
	}
	// 7. Only this machine's own player has a camera: another player's
	// record keeps the default slot, which is the local view's.
	if (owner && owner == player_local && player_in_list(owner) && multi_is_active() && !(multi_state.netgame_flags & NETGAME_NO_DEATH_CAMERA) &&
	    gamestate_current() != GS_NO_DEATH_CAMERA)
		camera_next_fixed(owner->camera_slot);
	if (entity->burn && corpse) {
		fire_move_to_corpse(static_cast<BurnRecord *>(entity->burn), corpse->handle);
		entity->burn = nullptr;
	}
	// 8.
	if (entity->burn) {
		fire_release(static_cast<BurnRecord *>(entity->burn), false);
		entity->burn = nullptr;
	}
}

void entity_explode(Entity *entity)
{
	const EntityClass *cls = entity->info;
	const Vector3 &o = cls->explode_offset;
	const Matrix3 &m = entity->orient;
	const Vector3 pos = entity->pos + m.rvec * o.x + m.uvec * o.y + m.fvec * o.z;
	game_explosion(cls->explode_clip, entity->room, nullptr, &pos, cls->explode_radius, 1.0f, nullptr);
	if (!cls->debris_file.is_empty())
		debris_spawn_set(entity, cls->debris_file.c_str(), 0, EXPLODE_DEBRIS_MS, EXPLODE_DEBRIS_SPEED, nullptr);
}

void entity_airless_damage(Entity *entity)
{
	if (!entity_in_airless_room(entity) || !entity_is_humanoid(entity) ||
	    (entity->info->flags2 & ECF2_MUTANT))
		return;
	const bool exposed = obj_is_player(entity) ? entity->armor <= 0.0f : !(entity->entity_flags & EF_ENVIROSUIT);
	if (!exposed)
		return;
	obj_apply_damage(entity->handle, AIRLESS_DAMAGE_PER_SECOND * frame_time, -1, -1, DAMAGE_TYPE_SUFFOCATION,
			 nullptr, -1, false);
	if (obj_is_local_player_entity(entity))
		player_add_damage_direction(player_local, player_damage_direction(player_local, {0, 0, 0}));
}

void entity_liquid_damage(Entity *entity)
{
	if (entity_in_vehicle(entity) || !entity->room ||
	    !(entity->entity_flags & (EF_BODY_IN_LIQUID | EF_EYE_UNDERWATER)))
		return;
	const int kind = entity->room->liquid_kind;
	if (kind == LIQUID_KIND_LAVA && entity->material == MATERIAL_FLESH)
		obj_apply_damage(entity->handle, game_constants.lava_damage_per_second * frame_time, -1, -1,
				 DAMAGE_TYPE_FIRE, nullptr, -1, false);
	else if (kind == LIQUID_KIND_ACID)
		obj_apply_damage(entity->handle, game_constants.acid_damage_per_second * frame_time, -1, -1,
				 DAMAGE_TYPE_ACID, nullptr, -1, false);
}

bool entity_crush_check(Entity *crusher, Entity *other)
{
	if (entity_is_vehicle(crusher)) {
		if (entity_nano_shield_active(other))
			return true;
		if (other->physics.mass < CRUSH_LIGHT_MASS) {
			if (crusher->physics.vel.length_squared() > 0.0f || crusher->physics.rot_vel.length_squared() > 0.0f)
				entity_squash(other);
			return false;
		}
	}
	if (entity_class_flag(crusher, ECF_CRUSHER) && crusher->physics.contact.material == MATERIAL_FLESH) {
		if (crusher->physics.vel.length_squared() > CRUSH_SPEED_SQ ||
		    crusher->physics.rot_vel.length_squared() > CRUSH_SPEED_SQ ||
		    (entity_is_apc(crusher) && (crusher->entity_flags & EF_OCCUPIED)))
			entity_squash(other);
		return false;
	}
	return !obj_is_player(other);
}
