#pragma once
// The events aimed at characters and the player: killing, healing and armour,
// invulnerability, AI targets, move modes, weapons, the player's black-out and
// shaking. The class operations are installed into the event class table;
// the base-class types answer through the base dispatch.
#include "gamesrc/level/event.h"

void event_slay_object_on(Event *e);
void event_look_at_on(Event *e);
void event_look_at_off(Event *e);
void event_attack_on(Event *e);
void event_attack_off(Event *e);
void event_heal_on(Event *e);
void event_armor_on(Event *e);
void event_set_friendliness_on(Event *e);
void event_shake_player_on(Event *e);
void event_make_invulnerable_on(Event *e);
void event_make_invulnerable_off(Event *e);
void event_make_invulnerable_process(Event *e);
void event_black_out_on(Event *e);
void event_black_out_off(Event *e);
void event_go_undercover_on(Event *e);
void event_go_undercover_off(Event *e);
void event_set_ai_mode_on(Event *e);
void event_continuous_damage_on(Event *e);
void event_alarm_on(Event *e);
void event_goto_on(Event *e);
void event_detach_on(Event *e);
void event_goto_player_on(Event *e);
void event_follow_waypoints_on(Event *e);
void event_shoot_once_on(Event *e);
void event_play_animation_on(Event *e);
void event_play_custom_animation_on(Event *e);
void event_give_item_to_player_on(Event *e);
void event_alarm_off(Event *e);

// The base-class types of this family: true when the type is one of them
// (and its action was done).
bool event_character_base_turn_on(Event *e);
bool event_character_base_turn_off(Event *e);

// The uid of the object that Fire_Weapon_No_Anim aims at when it exists.
constexpr int EVENT_FIRE_AIM_UID = 8359;
// Half-angle (radians) of the cone its shots scatter in.
constexpr float EVENT_FIRE_SCATTER_RADIANS = 0.02617994f;
