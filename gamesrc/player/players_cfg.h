#pragma once
// The player's settings file: a 33-byte header (version 27, the last player's
// name) and one 1056-byte settings record, little-endian. With a mod the file
// is "players_" + the mod's name + ".cfg" instead of "players.cfg".
//
// The record is kept as the bytes last read, and writing patches the fields
// the program holds into them, so the stored options nothing reads and the
// reserved bytes survive a read and a write unchanged. Held: the player's
// name, the volumes, the difficulty, blood, the multiplayer character, the
// video settings of the options menu (preset, texture level, mesh detail,
// shadows, decals, dynamic lights, mip filtering, gamma), the player's option
// bytes (shell casings, gun display, crouch toggle, HUD groups, persona
// messages, reticle, subtitles, weapon switches), the value at 124, the weapon
// preference order and the control block (sensitivity, mouse look, every
// control's keys and mouse button, the axis maps). A value that reads back as
// the program holds it is written back as its stored bytes.
//
// The file is outside input: every stored value is bounded when it is taken
// (a level, preset, difficulty or character out of range gives the default; a
// key outside 0..255 or an unknown mouse button reads as unbound; a weapon
// preference outside -1..63 reads as -1; volumes are clamped to 0..1, the
// gamma to 0.7..2.2 and the value at 124 to 0..1; a volume, the gamma or the
// sensitivity that is not a number gives the default). A record written
// before the options were kept (a gamma of zero) leaves the volumes, the
// difficulty, the gamma and the video and weapon switches as the program has
// them.
#include <cstddef>
#include <cstdint>

struct Player;
struct ControlBindings;

constexpr int PLAYERS_CFG_VERSION = 27;
constexpr int PLAYERS_CFG_HEADER_SIZE = 33;
constexpr int PLAYERS_CFG_RECORD_SIZE = 1056;
constexpr int PLAYERS_CFG_FILE_SIZE = PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_RECORD_SIZE;

// Record offsets of the fields held.
constexpr int PLAYERS_CFG_NAME = 0;
constexpr int PLAYERS_CFG_NAME_AGAIN = 52;
constexpr int PLAYERS_CFG_VOLUMES = 32; // three f32, volume classes 0..2
constexpr int PLAYERS_CFG_DIFFICULTY = 44;
constexpr int PLAYERS_CFG_BLOOD = 48;
constexpr int PLAYERS_CFG_MP_CHARACTER = 100;
constexpr int PLAYERS_CFG_UNIT_VALUE = 124;
constexpr int PLAYERS_CFG_PRESET = 108;
constexpr int PLAYERS_CFG_TEXTURE_LEVEL = 112;
constexpr int PLAYERS_CFG_MESH_DETAIL = 116;
constexpr int PLAYERS_CFG_OPTIONS = 120;
constexpr int PLAYERS_CFG_GAMMA = 128;
constexpr int PLAYERS_CFG_WEAPON_PREF = 200;
constexpr int PLAYERS_CFG_SENSITIVITY = 264;
constexpr int PLAYERS_CFG_MOUSE_LOOK = 268;
constexpr int PLAYERS_CFG_CONTROL_COUNT = 269;
constexpr int PLAYERS_CFG_BINDINGS = 272; // 128 x {i16 key 1, i16 key 2, i16 mouse}
constexpr int PLAYERS_CFG_AXIS_MAPS = 1040; // u32[4]: bit 0 on, bit 1 inverted, axis << 2
constexpr uint32_t PLAYERS_CFG_OPTION_SHADOWS = 1u << 15;
constexpr int PLAYERS_CFG_OPTION_AUTOSWITCH_BIT = 12;
constexpr int PLAYERS_CFG_OPTION_AVOID_SELF_DAMAGE_BIT = 13;
constexpr int PLAYERS_CFG_OPTION_DECALS_BIT = 16;
constexpr int PLAYERS_CFG_OPTION_DYNAMIC_LIGHTS_BIT = 17;
constexpr int PLAYERS_CFG_OPTION_MIP_OFF_BIT = 21;
// The HUD's display options: the HUD at all, its health group, its
// ammunition group, persona messages.
constexpr int PLAYERS_CFG_OPTION_FPGUN_BIT = 2;
constexpr int PLAYERS_CFG_OPTION_SHELLS_BIT = 1;
constexpr int PLAYERS_CFG_OPTION_CROUCH_TOGGLE_BIT = 3;
constexpr int PLAYERS_CFG_OPTION_SUBTITLES_BIT = 11;
constexpr int PLAYERS_CFG_OPTION_HUD_BIT = 6;
constexpr int PLAYERS_CFG_OPTION_HUD_HEALTH_BIT = 7;
constexpr int PLAYERS_CFG_OPTION_HUD_AMMO_BIT = 8;
constexpr int PLAYERS_CFG_OPTION_PERSONA_BIT = 9;
constexpr int PLAYERS_CFG_OPTION_RETICLE_BIT = 10;

// The video settings of the options menu that no engine switch holds itself:
// the detail preset (0 high, 1 medium, 2 low, 3 custom), the texture level
// (0..2), the dynamic-lights switch and the mip-filtering-off byte. Blob
// shadows, decals, the mesh detail and the gamma live in the renderer's own
// switches (shadows_enabled, decals_enabled, mesh_detail_option, gr_gamma).
struct PlayerVideoSettings {
	int preset = 0;
	int texture_level = 0;
	uint8_t dynamic_lights = 1;
	uint8_t mip_filter_off = 0;
};
extern PlayerVideoSettings player_video;

struct PlayersCfgRecord {
	uint8_t bytes[PLAYERS_CFG_RECORD_SIZE] = {};
};

// The file's name for the running program: "players.cfg", or the mod's when
// the mod passes the mod folder check (a name that would lead out of the game
// folder or into another folder is refused and the plain name used).
void players_cfg_file_name(char *out, size_t out_size);
// The record of a whole file's bytes: false (record untouched) for a file
// shorter than header and record; *bad_version is set for a header whose
// version is not 27.
bool players_cfg_parse(const uint8_t *data, size_t size, PlayersCfgRecord *record, bool *bad_version);
// Patches the player's held settings into the record, and takes them from it.
void players_cfg_fill_record(const Player *player, PlayersCfgRecord *record);
void players_cfg_apply_record(Player *player, const PlayersCfgRecord &record);
// Pushes the record's video options into the renderer: blob shadows, decals,
// dynamic lights, mesh detail, texture level, mip filtering; and the preset.
void players_cfg_apply_video(const PlayersCfgRecord &record);
// Sets the sound volumes, the difficulty and the gamma from the record.
void players_cfg_apply_settings(const PlayersCfgRecord &record);
// Control block of the record: the bindings of the first min(count, stored
// count) controls, the sensitivity, mouse look and the axis maps.
void controls_to_cfg(const ControlBindings &b, PlayersCfgRecord *record);
void controls_from_cfg(ControlBindings *b, const PlayersCfgRecord &record);
