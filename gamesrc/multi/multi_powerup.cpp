/*
 * Keeps a list of the timed power-ups players hold and switches the matching effect on their
 * entities on and off. A pickup goes through multi_powerup_apply, which adds a record and starts
 * the effect, or sets armor or life at once for the kinds that do not last. A record then leaves
 * the list through multi_powerup_end or multi_powerup_expire, and both end the effect after the
 * erase. The HUD icons go by the entity's flags instead of the list.
 */
#include "gamesrc/multi/multi_powerup.h"

#include <algorithm>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hit.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"

namespace {

// One held power-up that lasts. A player holds at most one per kind.
struct PowerupTimer {
	Player *player;
	int kind;
	Timestamp expiry;
};
std::vector<PowerupTimer> held;

constexpr float POWER_AMOUNT = 200.0f;

// The pointer goes into the vector, so a later push_back or erase on held may leave it dangling.
PowerupTimer *find(const Player *player, int kind)
{
	for (PowerupTimer &t : held)
		if (t.player == player && t.kind == kind)
			return &t;
	return nullptr;
}

Entity *entity_of(const Player *player)
{
	return player ? entity_from_handle(player->entity_handle) : nullptr;
}

void end_effect(Player *player, int kind)
{
	// The player is dereferenced only once player_in_list has found it, so a record that outlived
	// its player ends no effect.
	Entity *e = player_in_list(player) ? entity_of(player) : nullptr;
	if (!e)
		return;
	if (kind == MULTI_POWERUP_INVULNERABILITY)
		entity_end_invulnerability(e);
	else if (kind == MULTI_POWERUP_DAMAGE_AMP)
		entity_end_damage_amp(e);
}

struct Icon {
	const char *file;
	uint32_t bit;
	int x;
	int bitmap;
};
Icon icons[3] = {
	{"hud_pow_damage.tga", EF2_DAMAGE_AMP, 324, -1},
	{"hud_pow_invuln.tga", EF2_INVULNERABLE, 271, -1},
	{"hud_pow_nano.tga", EF2_NANO_POWERUP, 384, -1},
};

} // namespace

int multi_powerup_index(const char *item_name)
{
	// The order must match the MULTI_POWERUP_ constants, since the index found is the kind: "Multi
	// Super Armor" gives 2.
	static const char *const names[] = {"Multi Invulnerability", "Multi Damage Amplifier", "Multi Super Armor",
					    "Multi Super Health", "Multi Nanoshield"};
	for (int i = 0; i < 5; i++)
		if (item_name && cstr_compare_nocase(item_name, names[i]) == 0)
			return i;
	return -1;
}

void multi_powerup_apply(Player *player, int kind, int ms)
{
	if (!player || kind < 0 || kind > MULTI_POWERUP_NANOSHIELD)
		return;
	// A second pickup restarts the time; it does not add to it.
	if (PowerupTimer *t = find(player, kind)) {
		t->expiry.set(ms);
		// The effect is already running, so the return skips starting it again.
		return;
	}
	if (kind == MULTI_POWERUP_INVULNERABILITY || kind == MULTI_POWERUP_DAMAGE_AMP) {
		PowerupTimer t{player, kind, {}};
		t.expiry.set(ms);
		held.push_back(t);
	} else if (multi_is_server() && (kind == MULTI_POWERUP_SUPER_ARMOR || kind == MULTI_POWERUP_SUPER_HEALTH)) {
		if (Entity *e = entity_of(player)) {
			if (kind == MULTI_POWERUP_SUPER_ARMOR)
				e->armor = POWER_AMOUNT;
			else
				e->life = POWER_AMOUNT;
		}
		multi_play_sound(0);
	}
	if (Entity *e = entity_of(player)) {
		if (kind == MULTI_POWERUP_INVULNERABILITY)
			entity_start_invulnerability(e);
		else if (kind == MULTI_POWERUP_DAMAGE_AMP)
			entity_start_damage_amp(e);
	}
}

bool multi_powerup_has(const Player *player, int kind)
{
	return find(player, kind) != nullptr;
}

unsigned char multi_powerup_bits(const Player *player)
{
	if (!player)
		return 0;
	unsigned char bits = 0;
	if (multi_powerup_has(player, MULTI_POWERUP_DAMAGE_AMP))
		bits |= MULTI_POWERUP_BIT_DAMAGE_AMP;
	if (multi_powerup_has(player, MULTI_POWERUP_INVULNERABILITY))
		bits |= MULTI_POWERUP_BIT_INVULNERABILITY;
	if (multi_powerup_has(player, MULTI_POWERUP_NANOSHIELD))
		bits |= MULTI_POWERUP_BIT_NANOSHIELD;
	return bits;
}

int multi_powerup_time_left(const Player *player, int kind)
{
	const PowerupTimer *t = find(player, kind);
	// A timer that has run out stays listed until multi_powerup_expire runs, and its negative time
	// reads as 0.
	return t ? std::max(t->expiry.time_left(), 0) : 0;
}

void multi_powerup_end(Player *player, int kind)
{
	const auto it = std::find_if(held.begin(), held.end(),
				     [&](const PowerupTimer &t) { return t.player == player && t.kind == kind; });
	if (it == held.end())
		return;
	held.erase(it);
	end_effect(player, kind);
}

void multi_powerup_clear(Player *player)
{
	for (int kind = 0; kind <= MULTI_POWERUP_NANOSHIELD; kind++)
		multi_powerup_end(player, kind);
}

void multi_powerup_free_all()
{
	held.clear();
}

int multi_powerup_count()
{
	return (int)held.size();
}

void multi_powerup_expire()
{
	for (size_t i = 0; i < held.size();) {
		if (held[i].expiry.elapsed()) {
			Player *p = held[i].player;
			const int kind = held[i].kind;
			// The erase moves the next record into slot i, so i stays put: with A, B, C and B
			// expired, C is looked at next in slot 1.
			held.erase(held.begin() + (long)i);
			end_effect(p, kind);
		} else {
			i++;
		}
	}
}

void multi_powerup_draw_icons()
{
	const Entity *e = entity_of(player_local);
	if (!e)
		return;
	const int y = gr_clip_height() - 53;
	for (Icon &icon : icons) {
		if (!(e->entity_flags2 & icon.bit))
			continue;
		// A negative bitmap means not loaded yet. The handle is kept for later frames, and a
		// failed load is tried again at the next draw.
		if (icon.bitmap < 0)
			icon.bitmap = bm_load(icon.file);
		if (icon.bitmap < 0)
			continue;
		gr_set_color(255, 255, 255, 255);
		gr_set_bitmap(icon.bitmap);
		gr_bitmap(icon.bitmap, icon.x, y, gr_mode_bitmap_tinted);
	}
}
