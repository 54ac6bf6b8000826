#include "gamesrc/player/players_cfg.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/ui/ui.h"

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
};

} // namespace

void players_cfg_file_name(char *out, size_t out_size)
{
	char mod[260];
	if (game_mod_name(mod))
		snprintf(out, out_size, "players_%s.cfg", mod);
	else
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
	put32(record, PLAYERS_CFG_MESH_DETAIL, uint32_t(mesh_detail_option));
	uint32_t options = uint32_t(get32(*record, PLAYERS_CFG_OPTIONS)) & ~PLAYERS_CFG_OPTION_SHADOWS;
	if (shadows_enabled)
		options |= PLAYERS_CFG_OPTION_SHADOWS;
	for (const HudOption &o : hud_options) {
		options &= ~(1u << o.bit);
		if (player->*o.byte)
			options |= 1u << o.bit;
	}
	put32(record, PLAYERS_CFG_OPTIONS, options);
	for (int i = 0; i < 32; i++) {
		const uint16_t w = uint16_t(int16_t(player->weapon_pref[i]));
		record->bytes[PLAYERS_CFG_WEAPON_PREF + 2 * i] = uint8_t(w);
		record->bytes[PLAYERS_CFG_WEAPON_PREF + 2 * i + 1] = uint8_t(w >> 8);
	}
}

void players_cfg_apply_record(Player *player, const PlayersCfgRecord &record)
{
	char name[48];
	get_name(name, record.bytes + PLAYERS_CFG_NAME_AGAIN, 48);
	player->name = name;
	for (int i = 0; i < 32; i++) {
		const int at = PLAYERS_CFG_WEAPON_PREF + 2 * i;
		player->weapon_pref[i] = int16_t(uint16_t(record.bytes[at] | record.bytes[at + 1] << 8));
	}
	const uint32_t options = uint32_t(get32(record, PLAYERS_CFG_OPTIONS));
	for (const HudOption &o : hud_options)
		player->*o.byte = (options >> o.bit & 1) ? 1 : 0;
}

void players_cfg_apply_video(const PlayersCfgRecord &record)
{
	shadows_enabled = (uint32_t(get32(record, PLAYERS_CFG_OPTIONS)) & PLAYERS_CFG_OPTION_SHADOWS) ? 1 : 0;
	mesh_detail_option = get32(record, PLAYERS_CFG_MESH_DETAIL);
}

const PlayersCfgRecord &players_cfg_current()
{
	return current;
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
