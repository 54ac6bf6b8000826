#pragma once
// Brings each weapon a body carries to hand as a person does, one frame at a
// time from a test's frame hook, once the weapon in hand is not reloading
// (a weapon is not changed while one reloads): by its category key (1 to 4, pressed again
// while the weapon display shows another weapon of the category) or by the
// mouse wheel (turned until the display shows it), then a click of fire on
// the display. The click comes a second after the last key or notch, so the
// display must still hold the weapon it shows by then. Each weapon taken, or
// not taken, is told in a line of the report:
//   "key <name> <1 taken, 0 not>" or "wheel <name> <1|0>".
#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/support/os_test_support.h"

namespace weapon_keys {

// Frames at 60 a second: the click waits a second after the display moved.
constexpr int CLICK_AFTER = 60, SETTLE = 6, GIVE_UP = 600, MOST_TURNS = 24;

struct Walk {
	std::vector<int> weapons; // to take, in the cycle's order
	size_t next = 0;
	bool by_wheel = false;
	bool key_only = false; // done after the keys
	int phase = 0, since = 0, turns = 0;
	bool done = false;
};

// The weapons of the cycle the body carries.
inline std::vector<int> carried(const Entity *me)
{
	std::vector<int> out;
	for (int r = 0; r < WEAPON_CYCLE_POSITIONS && weapon_cycle_table[r].weapon_type != -1; r++) {
		const int w = weapon_cycle_table[r].weapon_type;
		if (w < AI_WEAPON_SLOTS && me->ai.has_weapon[w])
			out.push_back(w);
	}
	return out;
}

// The weapon in hand stands for the one asked: the remote charges come to
// hand as the detonator while one is out.
inline bool in_hand(const Entity *me, int w)
{
	return me->current_weapon == w ||
	       (w == remote_charge_weapon_type && me->current_weapon == remote_charge_detonator_weapon_type);
}

inline SDL_Scancode category_key(int w)
{
	for (int r = 0; r < WEAPON_CYCLE_POSITIONS; r++)
		if (weapon_cycle_table[r].weapon_type == w)
			return SDL_Scancode(SDL_SCANCODE_1 + weapon_cycle_table[r].weapon_class);
	return SDL_SCANCODE_UNKNOWN;
}

// One frame of the walk; the report gets a line per weapon. Done once every
// weapon was tried both ways.
inline void step(Walk &k, Player *p, const Entity *me, FILE *report)
{
	if (k.done || !me)
		return;
	if (k.weapons.empty()) {
		k.weapons = carried(me);
		if (k.weapons.empty()) {
			k.done = true;
			return;
		}
	}
	const int w = k.weapons[k.next];
	k.since++;
	auto finish = [&](bool taken) {
		fprintf(report, "%s %s %d\n", k.by_wheel ? "wheel" : "key", weapon_info[w].name.c_str(), taken ? 1 : 0);
		fflush(report);
		k.phase = 0, k.since = 0, k.turns = 0;
		if (++k.next == k.weapons.size()) {
			k.next = 0;
			if (k.by_wheel || k.key_only)
				k.done = true;
			k.by_wheel = true;
		}
	};
	switch (k.phase) {
	case 0: // Wait for the hand to settle; a weapon in hand already is walked away from first.
		if (k.since < SETTLE || fpgun_weapon_changing(p) || entity_is_reloading(me))
			return;
		if (in_hand(me, w) && k.weapons.size() > 1) {
			// Take the next one along first, so that this one is a change.
			std::swap(k.weapons[k.next], k.weapons[(k.next + 1) % k.weapons.size()]);
			return;
		}
		k.phase = 1, k.since = 0;
		return;
	case 1: // A key or a notch, once the display has taken the last.
		if (k.since == 1) {
			if (k.by_wheel)
				push_wheel(-1);
			else
				push_key(category_key(w), true);
		} else if (k.since == 2 && !k.by_wheel) {
			push_key(category_key(w), false);
		} else if (k.since >= SETTLE) {
			if (player_weapon_select_highlighted(p) == w ||
			    (w == remote_charge_weapon_type &&
			     player_weapon_select_highlighted(p) == remote_charge_detonator_weapon_type)) {
				k.phase = 2, k.since = 0;
			} else if (++k.turns > MOST_TURNS) {
				finish(false);
			} else {
				k.since = 0;
			}
		}
		return;
	case 2: // The late click.
		if (k.since == CLICK_AFTER)
			push_button(SDL_BUTTON_LEFT, true);
		else if (k.since == CLICK_AFTER + 2)
			push_button(SDL_BUTTON_LEFT, false);
		else if (k.since > CLICK_AFTER + 2 && in_hand(me, w) && !fpgun_weapon_changing(p))
			finish(true);
		else if (k.since > CLICK_AFTER + GIVE_UP) {
			fprintf(report, "gave up: weapon %d in hand, %d shown\n", me->current_weapon,
				player_weapon_select_highlighted(p));
			finish(false);
		}
		return;
	}
}

} // namespace weapon_keys
