#pragma once
// Disguise and alarm. Undercover, the local player's body carries the AI flag
// AIF_DISGUISED, which the AI reads. The alarm is a global state with a
// looping siren that level events raise and the player's shots keep up.

// Looks up the three bodies of the disguise.
void disguise_init();
// A level starts with the player in its own body.
void disguise_level_init();
// The local player's body is swapped for the suit (kind 0) or the
// scientist's coat (any other kind), carrying the undercover handgun; nothing
// when already undercover or without a local body.
void player_go_undercover(int kind);
// Back into the player's own body with the 12mm handgun; nothing when not
// undercover.
void player_leave_undercover();
bool player_is_undercover();
// The kind of the last disguise put on (0 suit, 1 scientist).
int player_disguise_kind();
// Raises the alarm (nothing when raised): the looping siren (sound 51)
// starts and the alarm ends in 17 s.
void alarm_start();
// Lowers the alarm and stops the siren.
void alarm_stop();
// The alarm ends 17 s from now (after every immediate shot of the player).
void alarm_extend();
// Per frame: ends the alarm once its time has run out.
void alarm_update();
bool alarm_is_active();
// The siren's sound handle (-1 none).
int alarm_siren_handle();
struct Entity;
// The entity is disguised and more than a second has passed on its disguise
// timer (set when it went undercover).
bool disguise_settled(const Entity *entity);
