#pragma once
// Multiplayer power-ups: the list of held power-ups with their expiry (server),
// their effect on the holder's entity, and their icons on the local HUD.
// (multi_powerup_index, _apply, _clear and _expire are declared in multi.h.)
struct Player;

constexpr int MULTI_POWERUP_INVULNERABILITY = 0;
constexpr int MULTI_POWERUP_DAMAGE_AMP = 1;
constexpr int MULTI_POWERUP_SUPER_ARMOR = 2;
constexpr int MULTI_POWERUP_SUPER_HEALTH = 3;
constexpr int MULTI_POWERUP_NANOSHIELD = 4;

// The power-up bits of the entity packets: which of the three lasting or
// shown power-ups the player holds.
constexpr unsigned MULTI_POWERUP_BIT_DAMAGE_AMP = 0x01;
constexpr unsigned MULTI_POWERUP_BIT_INVULNERABILITY = 0x02;
constexpr unsigned MULTI_POWERUP_BIT_NANOSHIELD = 0x04;

bool multi_powerup_has(const Player *player, int kind);
// The bits above for the player (0 for none).
unsigned char multi_powerup_bits(const Player *player);
// Milliseconds until it runs out; 0 when not held.
int multi_powerup_time_left(const Player *player, int kind);
// Removes the held power-up and ends its effect.
void multi_powerup_end(Player *player, int kind);
// Forgets every held power-up without touching entities (level start).
void multi_powerup_free_all();
// Held power-ups of every player.
int multi_powerup_count();
// The local player's power-up icons.
void multi_powerup_draw_icons();
