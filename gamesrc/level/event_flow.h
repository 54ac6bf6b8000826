#pragma once
// The events that shape a level script's flow rather than act on the world:
// inverters, timers and switches, the conditions watched every frame, the
// goal counters, the level countdown, the change to another level and the
// end of the game. The class operations are installed into the event class
// table; the base-class types answer through the base dispatch.
#include "gamesrc/level/event.h"

// Operations of the classes with their own.
void event_cyclic_timer_on(Event *e);
void event_cyclic_timer_off(Event *e);
void event_cyclic_timer_process(Event *e);
void event_switch_initialize(Event *e);
void event_switch_on(Event *e);
void event_goal_check_on(Event *e);
void event_goal_check_off(Event *e);
void event_goal_set_on(Event *e);
void event_goal_set_off(Event *e);
void event_when_dead_process(Event *e);
void event_when_countdown_reaches_process(Event *e);
void event_when_life_reaches_process(Event *e);
void event_when_armor_reaches_process(Event *e);
void event_countdown_begin_on(Event *e);
void event_load_level_on(Event *e);
void event_endgame_on(Event *e);
void event_nothing(Event *e);

// The base-class types of this family: true when the type is one of them
// (and its action was done).
bool event_flow_base_turn_on(Event *e);
bool event_flow_base_turn_off(Event *e);
// The per-frame tests of When_Hit, When_Countdown_Over, When_Enter_Vehicle
// and When_Try_Exit_Vehicle (after the base step).
void event_flow_base_process(Event *e);

// The countdown of the level named "station_blowup" by difficulty 0..3.
int event_named_countdown_seconds(int difficulty);
