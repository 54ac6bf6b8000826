#include "gamesrc/player/players_cfg.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "g_solid/light.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui.h"

PlayerVideoSettings player_video;

namespace {

PlayersCfgRecord current;

int32_t get32(const PlayersCfgRecord &r, int at)
{
	return int32_t(uint32_t(r.bytes[at]) | uint32_t(r.bytes[at + 1]) << 8 | uint32_t(r.bytes[at + 2]) << 16 |
		       uint32_t(r.bytes[at + 3]) << 24);
}

void put32(PlayersCfgRecord *r, int at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		r->bytes[at + i] = uint8_t(v >> (8 * i));
}

float getf(const PlayersCfgRecord &r, int at)
{
	const uint32_t u = uint32_t(get32(r, at));
	float f;
	std::memcpy(&f, &u, 4);
	return f;
}

void putf(PlayersCfgRecord *r, int at, float f)
{
	uint32_t u;
	std::memcpy(&u, &f, 4);
	put32(r, at, u);
}

int16_t get16(const PlayersCfgRecord &r, int at)
{
	return int16_t(uint16_t(r.bytes[at] | r.bytes[at + 1] << 8));
}

void put16(PlayersCfgRecord *r, int at, int v)
{
	const uint16_t w = uint16_t(int16_t(v));
	r->bytes[at] = uint8_t(w);
	r->bytes[at + 1] = uint8_t(w >> 8);
}

// A stored value the program indexes with: out of its range it gives the default.
int bounded(int v, int lo, int hi, int fallback)
{
	return v >= lo && v <= hi ? v : fallback;
}

// A stored volume 0..1; not a number gives full volume.
float bounded_volume(float v)
{
	return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f);
}

// A key 0..255 or a mouse binding 0..4 as stored; anything else is unbound.
int16_t bounded_key(int v)
{
	return int16_t(v >= 0 && v <= 255 ? v : -1);
}
int16_t bounded_mouse(int v)
{
	return int16_t(v >= 0 && v < CONTROL_MOUSE_BINDINGS ? v : -1);
}

// A NUL-terminated name in a field of size bytes: at most size - 1 characters.
void put_name(uint8_t *field, size_t size, const char *name)
{
	std::memset(field, 0, size);
	const size_t n = std::min(std::strlen(name), size - 1);
	std::memcpy(field, name, n);
}

// A field without its NUL gives its first size - 1 characters, as many as a
// write can store again.
void get_name(char *out, const uint8_t *field, size_t size)
{
	size_t n = 0;
	while (n + 1 < size && field[n])
		n++;
	std::memcpy(out, field, n);
	out[n] = 0;
}

// The option bits the player record holds as bytes.
struct HudOption {
	int bit;
	uint8_t Player::*byte;
};
const HudOption hud_options[] = {
	{PLAYERS_CFG_OPTION_HUD_BIT, &Player::hud_shown},
	{PLAYERS_CFG_OPTION_HUD_HEALTH_BIT, &Player::hud_health_shown},
	{PLAYERS_CFG_OPTION_HUD_AMMO_BIT, &Player::hud_ammo_shown},
	{PLAYERS_CFG_OPTION_PERSONA_BIT, &Player::persona_shown},
	{PLAYERS_CFG_OPTION_RETICLE_BIT, &Player::reticle_shown},
	{PLAYERS_CFG_OPTION_FPGUN_BIT, &Player::fpgun_shown},
	{PLAYERS_CFG_OPTION_AUTOSWITCH_BIT, &Player::autoswitch_empty},
	{PLAYERS_CFG_OPTION_AVOID_SELF_DAMAGE_BIT, &Player::avoid_self_damage},
	{PLAYERS_CFG_OPTION_SHELLS_BIT, &Player::shell_casings},
	{PLAYERS_CFG_OPTION_CROUCH_TOGGLE_BIT, &Player::crouch_toggle},
	{PLAYERS_CFG_OPTION_SUBTITLES_BIT, &Player::subtitles_shown},
};

// The display options that files have held from the start; the others came
// with the control block.
bool held_from_the_start(int bit)
{
	return bit >= PLAYERS_CFG_OPTION_HUD_BIT && bit <= PLAYERS_CFG_OPTION_PERSONA_BIT;
}

// A record written before the options were kept has a gamma of zero (every
// gamma written since is 0.7 or more): its volumes, difficulty and switches
// are zeros, not choices.
bool holds_options(const PlayersCfgRecord &r)
{
	return get32(r, PLAYERS_CFG_GAMMA) != 0;
}

// The value at 124 as the program takes it.
float unit_value(float v)
{
	return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A multiplayer character index the table may hold, else the first.
int bounded_character(int v)
{
	return v >= 0 && v < MULTI_MAX_CHARACTERS ? v : 0;
}

// A weapon preference: a weapon index 0..63 or -1 for an empty slot.
int bounded_pref(int v)
{
	return v >= -1 && v <= 63 ? v : -1;
}

// The option bits of the renderer's switches.
struct VideoOption {
	int bit;
	uint8_t *byte;
};
const VideoOption video_options[] = {
	{PLAYERS_CFG_OPTION_DECALS_BIT, &decals_enabled},
	{PLAYERS_CFG_OPTION_DYNAMIC_LIGHTS_BIT, &player_video.dynamic_lights},
	{PLAYERS_CFG_OPTION_MIP_OFF_BIT, &player_video.mip_filter_off},
};

} // namespace

void players_cfg_file_name(char *out, size_t out_size)
{
	char mod[260];
	if (game_mod_name(mod)) {
		// The same check the mod folder gets at start-up, and a name that
		// stays one file name in the working folder.
		char folder[300];
		snprintf(folder, sizeof folder, "mods\\%s", mod);
		const bool plain = !std::strpbrk(mod, "/\\:") && std::strcmp(mod, "..") != 0 && std::strcmp(mod, ".") != 0;
		if (plain && file_name_is_safe(folder) && !file_folder_leaves_root(folder)) {
			snprintf(out, out_size, "players_%s.cfg", mod);
			return;
		}
	}
	snprintf(out, out_size, "players.cfg");
}

bool players_cfg_parse(const uint8_t *data, size_t size, PlayersCfgRecord *record, bool *bad_version)
{
	*bad_version = false;
	if (size < size_t(PLAYERS_CFG_HEADER_SIZE))
		return false;
	if (data[0] != PLAYERS_CFG_VERSION) {
		*bad_version = true;
		return false;
	}
	if (size < size_t(PLAYERS_CFG_FILE_SIZE))
		return false;
	std::memcpy(record->bytes, data + PLAYERS_CFG_HEADER_SIZE, PLAYERS_CFG_RECORD_SIZE);
	return true;
}

void players_cfg_fill_record(const Player *player, PlayersCfgRecord *record)
{
	const char *name = player->name.c_str();
	put_name(record->bytes + PLAYERS_CFG_NAME, 32, name);
	put_name(record->bytes + PLAYERS_CFG_NAME_AGAIN, 48, name);
	for (int c = 0; c < 3; c++)
		putf(record, PLAYERS_CFG_VOLUMES + 4 * c, snd_get_class_volume(c));
	put32(record, PLAYERS_CFG_DIFFICULTY, uint32_t(game_get_chosen_difficulty()));
	// Values stored as the program reads them back keep their stored bytes.
	if ((get32(*record, PLAYERS_CFG_BLOOD) != 0) != gib_blood_on)
		put32(record, PLAYERS_CFG_BLOOD, gib_blood_on ? 1u : 0u);
	if (bounded_character(get32(*record, PLAYERS_CFG_MP_CHARACTER)) != player->multi_character)
		put32(record, PLAYERS_CFG_MP_CHARACTER, uint32_t(player->multi_character));
	if (!(unit_value(getf(*record, PLAYERS_CFG_UNIT_VALUE)) == player->unit_setting))
		putf(record, PLAYERS_CFG_UNIT_VALUE, player->unit_setting);
	put32(record, PLAYERS_CFG_PRESET, uint32_t(player_video.preset));
	put32(record, PLAYERS_CFG_TEXTURE_LEVEL, uint32_t(player_video.texture_level));
	put32(record, PLAYERS_CFG_MESH_DETAIL, uint32_t(mesh_detail_option));
	putf(record, PLAYERS_CFG_GAMMA, gr_gamma);
	uint32_t options = uint32_t(get32(*record, PLAYERS_CFG_OPTIONS)) & ~PLAYERS_CFG_OPTION_SHADOWS;
	if (shadows_enabled)
		options |= PLAYERS_CFG_OPTION_SHADOWS;
	for (const VideoOption &o : video_options) {
		options &= ~(1u << o.bit);
		if (*o.byte)
			options |= 1u << o.bit;
	}
	for (const HudOption &o : hud_options) {
		options &= ~(1u << o.bit);
		if (player->*o.byte)
			options |= 1u << o.bit;
	}
	put32(record, PLAYERS_CFG_OPTIONS, options);
	for (int i = 0; i < 32; i++)
		put16(record, PLAYERS_CFG_WEAPON_PREF + 2 * i, player->weapon_pref[i]);
	controls_to_cfg(player->controls, record);
}

void players_cfg_apply_record(Player *player, const PlayersCfgRecord &record)
{
	char name[48];
	get_name(name, record.bytes + PLAYERS_CFG_NAME_AGAIN, 48);
	player->name = name;
	for (int i = 0; i < 32; i++)
		player->weapon_pref[i] = bounded_pref(get16(record, PLAYERS_CFG_WEAPON_PREF + 2 * i));
	player->multi_character = bounded_character(get32(record, PLAYERS_CFG_MP_CHARACTER));
	player->unit_setting = unit_value(getf(record, PLAYERS_CFG_UNIT_VALUE));
	const uint32_t options = uint32_t(get32(record, PLAYERS_CFG_OPTIONS));
	const bool all = holds_options(record);
	for (const HudOption &o : hud_options)
		if (all || held_from_the_start(o.bit))
			player->*o.byte = (options >> o.bit & 1) ? 1 : 0;
	controls_from_cfg(&player->controls, record);
}

void players_cfg_apply_video(const PlayersCfgRecord &record)
{
	const uint32_t options = uint32_t(get32(record, PLAYERS_CFG_OPTIONS));
	shadows_enabled = (options & PLAYERS_CFG_OPTION_SHADOWS) ? 1 : 0;
	mesh_detail_option = bounded(get32(record, PLAYERS_CFG_MESH_DETAIL), 0, 2, 0);
	if (holds_options(record)) {
		for (const VideoOption &o : video_options)
			*o.byte = (options >> o.bit & 1) ? 1 : 0;
		player_video.preset = bounded(get32(record, PLAYERS_CFG_PRESET), 0, 3, 0);
		player_video.texture_level = bounded(get32(record, PLAYERS_CFG_TEXTURE_LEVEL), 0, 2, 0);
	}
	light_set_dynamic_lights(player_video.dynamic_lights);
	bm_set_texture_resolution(player_video.texture_level);
	gr_set_mip_filter(player_video.mip_filter_off ? 0 : 1);
}

void players_cfg_apply_settings(const PlayersCfgRecord &record)
{
	gib_blood_on = get32(record, PLAYERS_CFG_BLOOD) != 0;
	if (!holds_options(record))
		return;
	for (int c = 0; c < 3; c++)
		snd_set_class_volume(c, bounded_volume(getf(record, PLAYERS_CFG_VOLUMES + 4 * c)));
	// Out of range leaves the difficulty as it was.
	game_set_difficulty(get32(record, PLAYERS_CFG_DIFFICULTY));
	const float gamma = getf(record, PLAYERS_CFG_GAMMA);
	gr_set_gamma(std::isnan(gamma) ? 1.0f : std::clamp(gamma, 0.7f, 2.2f));
}

void controls_to_cfg(const ControlBindings &b, PlayersCfgRecord *record)
{
	putf(record, PLAYERS_CFG_SENSITIVITY, b.mouse_sensitivity);
	record->bytes[PLAYERS_CFG_MOUSE_LOOK] = b.mouse_look ? 1 : 0;
	record->bytes[PLAYERS_CFG_CONTROL_COUNT] = uint8_t(b.count);
	const int n = std::clamp(b.count, 0, CONTROL_MAX);
	for (int i = 0; i < n; i++) {
		const ControlBinding &c = b.controls[i];
		put16(record, PLAYERS_CFG_BINDINGS + 6 * i, c.key1);
		put16(record, PLAYERS_CFG_BINDINGS + 6 * i + 2, c.key2);
		put16(record, PLAYERS_CFG_BINDINGS + 6 * i + 4, c.mouse);
	}
	for (int m = 0; m < CONTROL_AXIS_MAPS; m++) {
		const ControlAxisMap &a = b.axis_maps[m];
		put32(record, PLAYERS_CFG_AXIS_MAPS + 4 * m,
		      uint32_t(a.source) << 2 | (a.invert ? 2u : 0u) | (a.enabled ? 1u : 0u));
	}
}

void controls_from_cfg(ControlBindings *b, const PlayersCfgRecord &record)
{
	// A record that holds no controls (written before the control block was
	// kept) keeps the program's sensitivity, mouse look and axis maps too.
	if (record.bytes[PLAYERS_CFG_CONTROL_COUNT] == 0)
		return;
	const float sensitivity = getf(record, PLAYERS_CFG_SENSITIVITY);
	b->mouse_sensitivity = std::isfinite(sensitivity) ? sensitivity : CONTROL_DEFAULT_SENSITIVITY;
	b->mouse_look = record.bytes[PLAYERS_CFG_MOUSE_LOOK] ? 1 : 0;
	// The controls and their names are the program's: a file of another
	// program's count gives only the bindings of the controls both have.
	const int n = std::min({int(record.bytes[PLAYERS_CFG_CONTROL_COUNT]), b->count, CONTROL_MAX});
	for (int i = 0; i < n; i++) {
		ControlBinding &c = b->controls[i];
		c.key1 = bounded_key(get16(record, PLAYERS_CFG_BINDINGS + 6 * i));
		c.key2 = bounded_key(get16(record, PLAYERS_CFG_BINDINGS + 6 * i + 2));
		c.mouse = bounded_mouse(get16(record, PLAYERS_CFG_BINDINGS + 6 * i + 4));
	}
	for (int m = 0; m < CONTROL_AXIS_MAPS; m++) {
		const int32_t v = get32(record, PLAYERS_CFG_AXIS_MAPS + 4 * m);
		ControlAxisMap &a = b->axis_maps[m];
		a.enabled = v & 1;
		a.invert = (v >> 1) & 1;
		const int axis = v >> 2;
		a.source = axis == CONTROL_AXIS_X || axis == CONTROL_AXIS_Y ? axis : CONTROL_AXIS_NONE;
	}
}

bool players_cfg_read(Player *player)
{
	char name[300];
	players_cfg_file_name(name, sizeof name);
	FileHandle f;
	if (file_open(&f, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL, FILE_OWN_FILE) < 0)
		return false;
	uint8_t bytes[PLAYERS_CFG_FILE_SIZE];
	int got = file_read(&f, bytes, PLAYERS_CFG_FILE_SIZE);
	file_close(&f);
	if (got < 0)
		got = 0;
	PlayersCfgRecord record;
	bool bad_version = false;
	if (!players_cfg_parse(bytes, size_t(got), &record, &bad_version)) {
		// The next write makes a fresh file.
		if (bad_version) {
			FileHandle d;
			file_delete(&d, name, PATH_TYPE_SEARCH_ALL, FILE_OWN_FILE);
		}
		return false;
	}
	current = record;
	players_cfg_apply_record(player, record);
	players_cfg_apply_settings(record);
	players_cfg_apply_video(record);
	return true;
}

bool players_cfg_write(Player *player)
{
	char name[300];
	players_cfg_file_name(name, sizeof name);
	uint8_t bytes[PLAYERS_CFG_FILE_SIZE] = {};
	bytes[0] = PLAYERS_CFG_VERSION;
	// The header names the last player; a name too long for it is cut to 30.
	const char *player_name = player->name.c_str();
	char header_name[32] = {};
	std::snprintf(header_name, sizeof header_name, "%.*s", std::strlen(player_name) > 31 ? 30 : 31, player_name);
	std::memcpy(bytes + 1, header_name, 32);
	players_cfg_fill_record(player, &current);
	std::memcpy(bytes + PLAYERS_CFG_HEADER_SIZE, current.bytes, PLAYERS_CFG_RECORD_SIZE);
	FileHandle f;
	if (file_open(&f, name, FILE_MODE_WRITE, PATH_TYPE_SEARCH_ALL, FILE_OWN_FILE) < 0)
		return false;
	const int wrote = file_write(&f, bytes, PLAYERS_CFG_FILE_SIZE);
	return file_close(&f) >= 0 && wrote == PLAYERS_CFG_FILE_SIZE;
}
