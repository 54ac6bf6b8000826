#pragma once
// Use-key indicators: four pulsing corner brackets around each switch the
// player can work with the use key, shown while the player stands inside the
// switch's use trigger and can see it; green while it can be used, red while
// its trigger resets or refuses the player.
#include "ksdk/math/timestamp.h"

struct Player;

constexpr int MAX_USE_INDICATORS = 32;

struct UseIndicator {
	int object = -1;  // the switch
	int trigger = -1; // the use trigger that lists it
	Timestamp refusal; // set while the switch resets
	bool blocked = false; // the last sight line from the switch to the eye hit the level
};

// Appends an entry (nothing once 32 exist, or when the pair is already in the table).
void hud_use_indicator_add(int object_handle, int trigger_handle);
// Removes the first entry of the object; the later ones move down.
void hud_use_indicator_remove(int object_handle);
// The first entry of the object turns red for that many milliseconds of game time.
void hud_use_indicator_set_timeout(int object_handle, int timeout_ms);
// Level start: the table is empty.
void hud_use_indicators_reset();
// Once the level's objects exist: an entry for every clutter that a use
// trigger lists.
void hud_use_indicators_level_start();
void hud_use_indicators_draw(Player *player);

int hud_use_indicator_count();
const UseIndicator *hud_use_indicator_get(int i);
