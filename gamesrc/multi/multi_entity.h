#pragma once
// Multiplayer characters ("pc_multi.tbl", section "#Characters") with the red
// and blue team skins they add to their entity classes, and the packets that
// create a player's entity on the clients (entity_create), end it (suicide),
// hurt it by a fall (fall_damage) and replay the level's broken glass for a
// joining client (pregame_glass).
#include <cstdint>

#include "ksdk/os/kstring.h"

class NetReader;
struct Entity;
struct GSolid;
struct NetAddress;
struct Player;
struct Room;
class TableParser;

constexpr int MULTI_PACKET_PREGAME_GLASS = 18;
constexpr int MULTI_PACKET_SUICIDE = 20;
constexpr int MULTI_PACKET_FALL_DAMAGE = 49;

// A new body cannot fire for this long (milliseconds): the spawn's click does
// not become a shot.
constexpr int MULTI_SPAWN_FIRE_WAIT_MS = 250;
constexpr int MULTI_MAX_CHARACTERS = 31;
constexpr int MULTI_CHARACTER_NAME_MAX = 30;
constexpr int MULTI_CHARACTER_SKIN_MAX = 16;
constexpr int MULTI_CUSTOM_FPGUNS = 64;
// The character a player whose choice is outside the table becomes.
constexpr const char *MULTI_FALLBACK_CHARACTER = "hollis";

struct MultiCharacter {
	int image = -1;          // portrait bitmap, -1 none
	int entity_class = -1;   // "$EntityType:", -1 unknown
	int anim_class = -1;     // "$EntityAnimType:", -1 unknown
	char name[MULTI_CHARACTER_NAME_MAX + 1] = "";
	const char *screen_name = ""; // the stored "En:" text
	char skin[MULTI_CHARACTER_SKIN_MAX + 1] = "";
	int custom_fpgun[MULTI_CUSTOM_FPGUNS] = {}; // by weapon type, -1 none
};

// Reads "#Characters" to "#End" (parse errors and unknown weapon or
// first-person gun names are fatal). A table past 31 characters keeps the
// first 31 and says so once. Each character's red and blue skins join its
// class, their textures loaded at once.
void multi_read_characters(TableParser &tp);
// The character of that name (case ignored), -1 when none.
int multi_character_find(const char *name);
const MultiCharacter *multi_character_get(int index);
// Whether the character's animation class is "multi_female".
bool multi_character_is_female(int index);
// Team skin textures: the name without its last 5 characters, then "r.tga" /
// "b.tga" for a name holding "-mip" or "_mip", else "_red.tga" / "_blue.tga";
// the texture itself when that file cannot be found.
String multi_team_skin_texture(const char *texture, int team);

// entity_create (type 44) from the server. A player's character outside the
// table becomes "hollis", or character 0 when no character has that name.
void multi_handle_entity_create(NetReader &in, const NetAddress &from, Player *sender);
// suicide (20) and fall_damage (49) on the server; each player's suicides are
// paced to one per 500 ms.
void multi_handle_suicide(NetReader &in, const NetAddress &from, Player *sender);
void multi_handle_fall_damage(NetReader &in, const NetAddress &from, Player *sender);

// The level's glass rooms for the network (at most 128, in the solid's
// detail-room order): built at level load, the server marking every room
// intact; a room whose glass broke is marked broken.
constexpr int MULTI_MAX_GLASS_ROOMS = 128;
void multi_glass_table_build(GSolid *solid, bool server);
int multi_glass_room_count();
bool multi_glass_room_intact(int index);
void multi_glass_room_broken(const Room *room);
// pregame_glass (18): the server tells a joining player which glass rooms are
// intact; the client deletes the faces of the broken ones.
void multi_send_pregame_glass(Player *player);
void multi_handle_pregame_glass(NetReader &in, const NetAddress &from, Player *sender);
