#pragma once
// The weapons a character carries: ammunition pools and clips, gifts and
// costs, the start of a reload and the fall-back to the class's own weapon.
// The inventory itself lives in the AI record.

struct AiInfo;
struct Entity;

// Clip times and drop pauses in the table are in units of 2/3 s.
constexpr float ENTITY_RELOAD_TIME_MS = 666.6f;

// Pool of the weapon's ammunition type (0 for a weapon without one).
int entity_weapon_ammo(const Entity *entity, int weapon_type);
// Pool + clip of the weapon; 0 for a negative weapon.
int entity_weapon_total_ammo(const Entity *entity, int weapon_type);
int entity_current_weapon_total_ammo(const Entity *entity);
int entity_secondary_weapon_total_ammo(const Entity *entity);
// The current weapon's clip holds its active clip size.
bool entity_clip_is_full(const Entity *entity);
bool entity_is_reloading(const Entity *entity);

// Adds to the pool of the weapon's type (a negative pool counts as 0),
// clamped to the type's maximum; an empty clip of the weapon in hand reloads.
void entity_give_ammo(Entity *entity, int weapon_type, int amount);
// The cost of a player's shot the server replays.
void entity_consume_ammo(Entity *entity, int weapon_type, bool alt);
// One round from the weapon's clip, or from its pool when it has no clip.
void entity_use_clip_round(Entity *entity, int weapon_type);

// Starts a reload of the weapon in hand: true when one started. silent: no
// click when there is nothing to reload; force: reload a full clip too.
bool entity_start_reload(Entity *entity, bool silent, bool force);
// Each frame: the automatic reload of an empty clip and the reload's timers.
void entity_update_reload(Entity *entity);
// The spent clip of the weapon falls as debris (from the gun in view for the
// local player in first person, else from the held weapon), only when the
// weapon has a clip model and the local camera is within 8 units.
void entity_eject_clip(Entity *entity, int weapon_type);

// The AI takes its class's default primary with full ammunition.
void entity_switch_to_default_weapon(AiInfo *ai);
// Takes every weapon and its ammunition; nothing in hand, not holstered.
void entity_remove_all_weapons(Entity *entity);

// Holstering: the weapon in hand is put away (0 when done; refused when already
// away, with nothing in hand, or while a player's holster timer runs) and drawn
// again (only while the entity still owns it).
bool entity_weapon_is_holstered(const Entity *entity);
int entity_holster_weapon(Entity *entity);
void entity_unholster_weapon(Entity *entity);

// The per-weapon alternate mode and silencer (weapons 0..31; any other index
// does nothing and reads false). The handguns' alternate mode fits the
// silencer; the machine pistol's hands the player its special form.
bool entity_weapon_in_alt_mode(const Entity *entity, int weapon_type);
bool entity_weapon_zoomed(const Entity *entity, int weapon_type);
void entity_weapon_alt_mode_on(Entity *entity, int weapon_type);
void entity_weapon_alt_mode_off(Entity *entity, int weapon_type);
