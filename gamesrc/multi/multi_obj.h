#pragma once
// Replication of moving things: the map from a server's object handles to a
// client's own, obj_update (poses, weapons, life, shot records) both ways,
// weapon_fire, obj_kill, the clutter and remote-charge packets of a level in
// progress, and each player's obj_update interval.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

class NetReader;
class NetWriter;
struct Entity;
struct NetAddress;
struct NetHistory;
struct Object;
struct Player;

constexpr int MULTI_PACKET_PREGAME_REMOTE_CHARGE = 19;
constexpr int MULTI_PACKET_CLUTTER_UPDATE = 29;
constexpr int MULTI_PACKET_CLUTTER_KILL = 30;
constexpr int MULTI_PACKET_OBJ_KILL = 39;
constexpr int MULTI_PACKET_MOVER_UPDATE = 42;
constexpr int MULTI_PACKET_WEAPON_FIRE = 48;

// obj_update blocks.
constexpr uint8_t OBJ_UPDATE_POSE = 0x01;
constexpr uint8_t OBJ_UPDATE_RECEIVED = 0x02;
constexpr uint8_t OBJ_UPDATE_WEAPON = 0x04;
constexpr uint8_t OBJ_UPDATE_SHOTS = 0x08;
constexpr uint8_t OBJ_UPDATE_ALT_FIRE = 0x10;
constexpr uint8_t OBJ_UPDATE_LIFE = 0x20;
constexpr uint8_t OBJ_UPDATE_FIRING = 0x40;
constexpr uint8_t OBJ_UPDATE_POWERUPS = 0x80;
constexpr uint32_t OBJ_UPDATE_END = 0xFFFFFFFFu;
// A server's batch never grows beyond this payload.
constexpr int OBJ_UPDATE_MAX_PAYLOAD = 508;
constexpr int OBJ_UPDATE_CLIENT_MS = 50;
constexpr int OBJ_UPDATE_MIN_INTERVAL = 85;
constexpr int MULTI_MAX_SHOT_RECORDS = 32;
constexpr int MULTI_HANDLE_MAP_SIZE = 1024;

// ---- the handle map (client) ----
void multi_replication_level_init();
// The client's next obj_update goes out in the coming frame.
void multi_obj_update_due();
void multi_map_handle(int server_handle, int local_handle);
int multi_local_handle(int server_handle);
Object *multi_object_from_server_handle(int server_handle);

// ---- encodings ----
// Three bytes: the direction's x and y times 127 and the speed (0..127) with
// bit 7 for a downward z.
void multi_pack_velocity(const Vector3 &v, uint8_t out[3]);
Vector3 multi_unpack_velocity(const uint8_t in[3]);
// The entity's state bits (holstered, alternate mode, crouching, zoomed,
// primary and alternate fire actions playing).
uint8_t multi_entity_state_bits(const Entity *entity);
// The blocks of an entity's entry for the recipient (null on a client).
uint8_t multi_obj_update_flags(Player *recipient, Entity *entity);
// Writes the entity's entry: its length, 0 when nothing is chosen or it
// does not fit in cap.
int multi_obj_update_encode(Player *recipient, Entity *entity, uint8_t *out, int cap);
// The shot record of the local entity: the other players within 60 degrees
// of its view, with their entities' playback clocks (at most 32).
void multi_write_hit_history(NetWriter &out);
// Reads a shot record into the history (null: read and dropped); false when
// it declares more than 32 records or is cut short.
bool multi_read_hit_history(NetReader &in, NetHistory *history);
// The weapon the client's player selected last, for the pose blocks of its
// present body until the server shows it in hand (-1: none).
void multi_set_obj_update_weapon(int weapon);
// The weapon that a client's pose block asks for, applied when the entity
// owns it.
void multi_apply_weapon_choice(Entity *entity, int weapon);

// ---- weapons ----
// A fast weapon whose fire (primary or alternate) is neither continuous nor
// slower than one shot each 0.25 s, or is single-shot.
bool multi_weapon_is_rapid(int weapon, bool alt);
bool multi_weapon_fire_short_form(Entity *shooter, Player *recipient, int weapon, bool alt);
void multi_apply_weapon_fire(Entity *entity, int weapon, const Vector3 &origin, const Matrix3 &orient, bool alt);

// ---- joining ----
void multi_send_clutter_update(Player *player);
void multi_send_pregame_remote_charges(Player *player);
// A server tells every client that the clutter was destroyed.
void multi_send_clutter_kill(Object *clutter);

// ---- handlers ----
void multi_handle_obj_update(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_weapon_fire(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_obj_kill(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_clutter_update(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_clutter_kill(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_pregame_remote_charge(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_mover_update(NetReader &in, const NetAddress &from, Player *sender);
