#pragma once
// The player's settings file: a 33-byte header (version 27, the last player's
// name) and one 1056-byte settings record, little-endian. With a mod the file
// is "players_" + the mod's name + ".cfg" instead of "players.cfg".
//
// The record is kept as the bytes last read, and writing patches the fields
// the program holds into them, so settings of parts that do not hold theirs
// yet survive a read and a write unchanged. Held now: the player's name, the
// weapon preference order, the HUD's display options (option bits 6 to 9),
// the blob shadows switch (option bit 15) and the mesh detail choice.
#include <cstddef>
#include <cstdint>

struct Player;

constexpr int PLAYERS_CFG_VERSION = 27;
constexpr int PLAYERS_CFG_HEADER_SIZE = 33;
constexpr int PLAYERS_CFG_RECORD_SIZE = 1056;
constexpr int PLAYERS_CFG_FILE_SIZE = PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_RECORD_SIZE;

// Record offsets of the fields held.
constexpr int PLAYERS_CFG_NAME = 0;
constexpr int PLAYERS_CFG_NAME_AGAIN = 52;
constexpr int PLAYERS_CFG_MESH_DETAIL = 116;
constexpr int PLAYERS_CFG_OPTIONS = 120;
constexpr int PLAYERS_CFG_WEAPON_PREF = 200;
constexpr uint32_t PLAYERS_CFG_OPTION_SHADOWS = 1u << 15;
// The HUD's display options: the HUD at all, its health group, its
// ammunition group, persona messages.
constexpr int PLAYERS_CFG_OPTION_FPGUN_BIT = 2;
constexpr int PLAYERS_CFG_OPTION_HUD_BIT = 6;
constexpr int PLAYERS_CFG_OPTION_HUD_HEALTH_BIT = 7;
constexpr int PLAYERS_CFG_OPTION_HUD_AMMO_BIT = 8;
constexpr int PLAYERS_CFG_OPTION_PERSONA_BIT = 9;
constexpr int PLAYERS_CFG_OPTION_RETICLE_BIT = 10;

struct PlayersCfgRecord {
	uint8_t bytes[PLAYERS_CFG_RECORD_SIZE] = {};
};

// The file's name for the running program: "players.cfg", or the mod's.
void players_cfg_file_name(char *out, size_t out_size);
// The record of a whole file's bytes: false (record untouched) for a file
// shorter than header and record; *bad_version is set for a header whose
// version is not 27.
bool players_cfg_parse(const uint8_t *data, size_t size, PlayersCfgRecord *record, bool *bad_version);
// Patches the player's held settings into the record, and takes them from it.
void players_cfg_fill_record(const Player *player, PlayersCfgRecord *record);
void players_cfg_apply_record(Player *player, const PlayersCfgRecord &record);
// Pushes the record's display options (blob shadows, mesh detail) into the renderer.
void players_cfg_apply_video(const PlayersCfgRecord &record);
// The record last read or written (all zero before either).
const PlayersCfgRecord &players_cfg_current();
