#pragma once
// Disguise and alarm. (The alarm in its least form: it never sounds.)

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
// Ends the alarm once its timer has run out.
void alarm_update();
// The alarm stays up 17 s more (after every immediate shot of the player).
// (Least form until the alarm lands.)
void alarm_extend();
// An alarm is up. (Least form until the alarm lands: never.)
bool alarm_is_active();
struct Entity;
// More than a second has passed on the entity's disguise timer. (Least form
// until disguise lands: always.)
bool disguise_settled(const Entity *entity);
