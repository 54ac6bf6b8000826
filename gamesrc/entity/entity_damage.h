#pragma once
// The entity side of damage and death: class factors and armour, killer credit,
// pain, flinch, fire and the AI's reaction to a hit; then dying (the death
// action, drops, multiplayer bookkeeping), the body handed to the corpses, the
// explosion of classes that blow up, the damage rooms and liquids do every
// frame, and whether a vehicle or crusher squashes what it touches.
#include <cstdint>

struct Entity;
struct Vector3;

// Bits of the first entity flag word used by dying.
constexpr uint32_t EF_WEAPON_DRAWN = 1u << 9;
constexpr uint32_t EF_NO_DEATH_ACTION = 1u << 7;
constexpr uint32_t EF_OCCUPIED = 1u << 16;
constexpr uint32_t EF_END_GAME_ON_DEATH = 1u << 22;
constexpr uint32_t EF_CUSTOM_DEATH = 1u << 25;
constexpr uint32_t EF_CORPSE_FADES = 1u << 26;
// Bits of the second word: touched by spreading fire, hit by the
// flamethrower's alternate fire.
constexpr uint32_t EF2_SPREAD_FIRE = 1u << 13;
constexpr uint32_t EF2_FLAME_ALT_HIT = 1u << 15;
// A bullet killed it through the head sphere, or through the chest sphere:
// its corpse bleeds under the eye or the spine.
constexpr uint32_t EF_HEAD_SHOT_DEATH = 1u << 27;
constexpr uint32_t EF_CHEST_SHOT_DEATH = 1u << 28;

// Death actions by index.
constexpr int EACTION_DEATH_GENERIC = 5;
constexpr int EACTION_DEATH_BLAST_FORWARD = 6;
constexpr int EACTION_DEATH_BLAST_BACKWARD = 7;
constexpr int EACTION_DEATH_HEAD_FORWARD = 8;
constexpr int EACTION_DEATH_HEAD_BACKWARD = 9;
constexpr int EACTION_DEATH_HEAD_NEUTRAL = 10;
constexpr int EACTION_DEATH_CHEST_FORWARD = 11;
constexpr int EACTION_DEATH_CHEST_BACKWARD = 12;
constexpr int EACTION_DEATH_LEG_LEFT = 14;
constexpr int EACTION_DEATH_LEG_RIGHT = 15;
constexpr int EACTION_DEATH_CROUCH = 16;

// Fixed sounds.
constexpr int SOUND_ELECTROCUTION = 35;

// A hit on an entity (only obj_apply_damage calls it): the damage dealt. On a
// multiplayer server no class factor applies and each point of armour soaks two
// points of damage; elsewhere the class's factor of the type applies, then the
// armour takes its part. Any hit that leaves 0 to 0.5 life kills. source_uid
// names the entity whose spreading fire did it (-1 none); it is credited with a
// fire kill that has no responsible object.
float entity_damage(Entity *entity, float amount, int responsible, int damage_type, int source_uid);
// The part of the amount that the armour takes.
float entity_armor_absorb(const Entity *entity, float amount, int damage_type);
// The death sound once, or a pain sound by the damage relative to the class life.
void entity_play_pain(Entity *entity, float ratio);

// entity_die (declared with the entity) starts dying; entity_move calls it
// when life is 0 or below.
// The death action that suits the last hit, or -1.
int entity_choose_death_action(Entity *entity);
// Whether the body has room to fall forward (or backward).
bool entity_death_fall_clear(Entity *entity, bool forward);
// Every frame while dying; finishes when the death action has played.
void entity_dying_update(Entity *entity);
// The dead entity goes and its corpse stays.
void entity_finish_death(Entity *entity);
// The class's explosion clip and debris.
void entity_explode(Entity *entity);

// Damage of rooms without air and of lava and acid, scaled by the frame time.
void entity_airless_damage(Entity *entity);
void entity_liquid_damage(Entity *entity);

// Whether the crusher (a vehicle or a "crusher" class) simply collides with the
// other entity; false when it squashed it or passes it by.
bool entity_crush_check(Entity *crusher, Entity *other);
