#pragma once
// The clutter section of a saved level: one 24-byte little-endian record per
// clutter (uid, skin, hidden, packed position, timer, timer sound, emitter
// timer), at most 512.
#include <cstdint>

constexpr int CLUTTER_SAVE_RECORD_SIZE = 24;
constexpr int CLUTTER_SAVE_MAX = 512;

// One record for each clutter without OF_PERSISTENT, in list order, at most
// max (the surplus is named on the console); the count written.
int clutter_save_all(uint8_t records[][CLUTTER_SAVE_RECORD_SIZE], int max);
// Makes the clutter list match the section: a clutter with a record takes its
// position (unless within 0.01 of where it is), timers, skin (its textures
// applied again) and hidden flag; one without goes. Records whose uid no
// clutter has are ignored; a skin outside the class reads as none, timers are
// clamped to a day.
void clutter_restore_all(const uint8_t records[][CLUTTER_SAVE_RECORD_SIZE], int count);
