#pragma once
// Where a hit lands on a humanoid and how much that hurts, the single and
// multiplayer sets of those factors, the nano shield, and the three
// multiplayer power-up bits of an entity.
#include <cstdint>

struct Entity;
struct Vector3;
struct Weapon;

// Bits of the entity's second flag word (the damage amplifier's is with the
// entity).
constexpr uint32_t EF2_INVULNERABLE = 1u << 18;
constexpr uint32_t EF2_NANO_POWERUP = 1u << 19;

// Sounds of the power-ups.
constexpr int SOUND_DAMAGE_AMP = 84;
constexpr int SOUND_INVULNERABILITY = 86;
constexpr int SOUND_INVULNERABLE_HIT = 87;

// The damage factor of the collision sphere the hit belongs to; its index goes
// to *sphere (left alone when the answer does not come from a sphere). 1.0 for
// entities that are not humanoid, and for a player's entity hit by a projectile
// whose owner is not a player.
float entity_hit_damage_factor(const Entity *entity, const Weapon *projectile, const Vector3 *hit, int *sphere);
// Every loaded class's spheres take their single-player or their multiplayer
// factors.
void entity_classes_use_single_player_hit_factors();
void entity_classes_use_multiplayer_hit_factors();

// entity_nano_shield_active (obj_helpers.h) tells whether the shield is up.
// The shield is gone: the entity falls, and its class (so every entity made
// from it later) gets its table speed and the "run" move mode back.
void entity_destroy_nano_shield(Entity *entity, bool play_effect);

void entity_start_damage_amp(Entity *entity);
void entity_end_damage_amp(Entity *entity);
void entity_start_invulnerability(Entity *entity);
void entity_end_invulnerability(Entity *entity);
void entity_set_nano_powerup(Entity *entity);
void entity_clear_nano_powerup(Entity *entity);
