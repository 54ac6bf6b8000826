#pragma once
// The events that act on the world and on what the player sees and hears:
// sounds, messages (plain, spoken and radio persona messages), explosions,
// spawning, showing and hiding, emitters, regions, monitors, textures, models,
// movers, navigation points and cutscenes. The class operations are installed
// into the event class table; the base-class types answer through the base
// dispatch.
#include "gamesrc/level/event.h"

struct Vector3;

void event_message_on(Event *e);
void event_play_sound_on(Event *e);
void event_play_sound_off(Event *e);
void event_play_sound_process(Event *e);
void event_spawn_object_on(Event *e);
void event_switch_model_on(Event *e);
void event_monitor_state_on(Event *e);
void event_alarm_siren_on(Event *e);
void event_alarm_siren_off(Event *e);
void event_alarm_siren_process(Event *e);
void event_fog_state_on(Event *e);
void event_fog_state_off(Event *e);
void event_enable_navpoint_on(Event *e);
void event_enable_navpoint_off(Event *e);
void event_swap_textures_on(Event *e);
void event_unhide_on(Event *e);
void event_unhide_off(Event *e);
void event_unhide_process(Event *e);
void event_music_start_on(Event *e);
void event_music_stop_on(Event *e);
void event_set_gravity_on(Event *e);
void event_play_kclip_on(Event *e);
void event_fullscreen_image_on(Event *e);
void event_fullscreen_image_off(Event *e);
void event_skybox_state_on(Event *e);
void event_mover_pause_on(Event *e);
void event_mover_pause_off(Event *e);
void event_modify_rotating_mover_on(Event *e);
void event_reverse_mover_on(Event *e);

// The base-class types of this family: true when the type is one of them
// (and its action was done).
bool event_world_base_turn_on(Event *e);
bool event_world_base_turn_off(Event *e);

// The persona a Message record's float names: -1 for NaN and anything outside
// the int range (the level data's "no persona").
int event_message_persona_of(float value);

// The line-of-sight test UnHide makes from the player's eye to a character:
// true when something blocks it. Replaceable for tests (null: the level's).
using EventSightBlocked = bool (*)(const Vector3 &from, const Vector3 &to);
void event_set_sight_test(EventSightBlocked test);
