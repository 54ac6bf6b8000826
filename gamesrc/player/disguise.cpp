#include "gamesrc/player/disguise.h"

#include "gamesrc/ai/ai.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/timestamp.h"

namespace {

bool undercover = false;
int disguise = 0;
// The bodies: the player's own, the suit and the scientist's coat.
int normal_class = -1;
int suit_class = -1;
int scientist_class = -1;

// The alarm: raised, its looping siren and the moment it ends unless shots
// keep it up.
constexpr int ALARM_SOUND = 51;
constexpr int ALARM_MS = 17000;
bool alarm_raised = false;
int alarm_siren = -1;
Timestamp alarm_timer;


// The local player's body swapped for one of the class, where the old one
// stood, seeing what it saw; null without a local body or when the new one
// cannot be made.
Entity *swap_body(int entity_class, bool *was_holstered)
{
	Player *p = player_local;
	Entity *old = p ? entity_from_handle(p->entity_handle) : nullptr;
	if (!old)
		return nullptr;
	entity_stop_firing(old->handle, old->current_weapon);
	// A carried corpse waits on the ground for the new body to take it up.
	const int corpse = old->ai.carried_corpse;
	if (p->fpgun_hand_mesh)
		kmesh_stop_all_actions_pub(p->fpgun_hand_mesh);
	p->pending_weapon = -1;
	*was_holstered = (old->entity_flags & EF_HOLSTERED) != 0;
	const Vector3 pos = old->pos;
	const Matrix3 orient = old->orient;
	obj_flag_for_deletion(old);
	p->entity_handle = -1;
	Entity *e = player_spawn_entity(p, entity_class, &pos, &orient, -1);
	if (!e)
		return nullptr;
	e->room = old->room;
	e->eye_orient = old->eye_orient;
	e->eye_pos = old->eye_pos;
	e->life = old->life;
	e->riot_shield_handle = old->riot_shield_handle;
	old->riot_shield_handle = -1;
	if (corpse != -1 && obj_from_handle(corpse)) {
		e->ai.carried_corpse = corpse;
		entity_set_move_speed(e, 0);
		e->entity_flags |= EF_HOLSTERED;
	}
	return e;
}

// The weapon the new body takes in hand: at once when the old one had its
// weapon holstered, else through the gun's switch.
void take_in_hand(Entity *e, int weapon, bool at_once)
{
	if (at_once && player_local && player_local->entity_handle == e->handle)
		player_set_weapon(player_local, weapon);
	else if (at_once)
		e->current_weapon = weapon;
	else
		player_select_weapon(player_local, weapon, 0, 1);
}

} // namespace

void disguise_init()
{
	normal_class = entity_class_by_name("miner1");
	suit_class = entity_class_by_name("hollis_suit");
	scientist_class = entity_class_by_name("hollis_sci");
}

void disguise_level_init()
{
	undercover = false;
	alarm_raised = false;
	alarm_siren = -1;
	alarm_timer.invalidate();
}

void player_go_undercover(int kind)
{
	if (undercover)
		return;
	bool holstered = false;
	Entity *e = swap_body(kind == 0 ? suit_class : scientist_class, &holstered);
	if (!e)
		return;
	disguise = kind;
	const int w = undercover_handgun_weapon_type;
	if (w >= 0 && w < AI_WEAPON_SLOTS) {
		// One clip: in the clip, and in the pool as far as it holds.
		player_give_weapon(player_local, w, weapon_info[w].clip_size);
		take_in_hand(e, w, holstered);
		e->alt_mode_mask |= 1u << w;
		e->silencer_mask |= 1u << w;
	}
	e->armor = 0.0f;
	e->entity_flags &= ~EF_ENVIROSUIT;
	e->ai.flags |= AIF_DISGUISED;
	undercover = true;
	e->disguise_timer.set(0);
}

void player_leave_undercover()
{
	if (!undercover)
		return;
	undercover = false;
	bool holstered = false;
	Entity *e = swap_body(normal_class, &holstered);
	if (!e)
		return;
	const int w = handgun_12mm_weapon_type;
	if (w >= 0 && w < AI_WEAPON_SLOTS)
		take_in_hand(e, w, holstered);
	e->armor = e->info ? e->info->envirosuit : 0.0f;
	e->entity_flags |= EF_ENVIROSUIT;
	e->ai.flags &= ~AIF_DISGUISED;
	e->alt_mode_mask = e->silencer_mask = 0;
	alarm_stop();
}

bool player_is_undercover()
{
	return undercover;
}

int player_disguise_kind()
{
	return disguise;
}

void alarm_start()
{
	if (alarm_raised)
		return;
	alarm_siren = snd_play(ALARM_SOUND, 0, 0.0f, 1.0f);
	alarm_timer.set(ALARM_MS);
	alarm_raised = true;
}

void alarm_stop()
{
	if (alarm_siren != -1)
		snd_stop(alarm_siren);
	alarm_siren = -1;
	alarm_raised = false;
}

void alarm_extend()
{
	alarm_timer.set(ALARM_MS);
}

void alarm_update()
{
	if (alarm_timer.elapsed()) {
		alarm_stop();
		alarm_timer.invalidate();
	}
}

bool alarm_is_active()
{
	return alarm_raised;
}

int alarm_siren_handle()
{
	return alarm_siren;
}

bool disguise_settled(const Entity *entity)
{
	return entity && (entity->ai.flags & AIF_DISGUISED) && entity->disguise_timer.valid() &&
	       entity->disguise_timer.time_since() > 1000;
}
