#pragma once
// Disguise and alarm. (Least form until players land.)

// Looks up the disguise gun and its textures.
void disguise_init();
void disguise_level_init();
// Ends the alarm once its timer has run out.
void alarm_update();
// The alarm stays up 17 s more (after every immediate shot of the player).
// (Least form until the alarm lands.)
void alarm_extend();
