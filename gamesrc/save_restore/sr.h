#pragma once
// Save and restore.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct Timestamp;

struct Player;

// What a save file's header tells without loading it.
struct SaveSummary {
	char level_filename[260] = "";
	char display_name[48] = "";
	float play_time = 0.0f;
};

// Empties the in-memory save image (a new game: no level's own box is
// known either).
void sr_clear_image();
// Reads the point-of-no-return table "ponr.tbl" (start-up).
void sr_ponr_load();
// Start-up: removes the temporary files that saves interrupted in an earlier
// run (the program killed mid-write) left in the save folder; links and files
// of any other name stay. The number removed.
int sr_remove_stale_temp_files();
// True when the file is a save that passes sr_check_save; fills the summary
// when one is given. A refused file gets a console line naming it and the check.
bool sr_read_save_summary(const char *filename, SaveSummary *summary);
// Once per frame: draws the fading quick-save notice, or cancels a pending quick
// load whose file is not a readable save.
void sr_quick_save_notice();
// Once per frame: does a requested quick save or quick load.
void sr_do_pending();
// Quick save: refused in multiplayer, without a living player entity or a
// loaded level, in the training levels and during a cutscene.
bool sr_quick_save_allowed();
// Requests for the next sr_do_pending: false when refused (quick load only in
// single player).
bool sr_request_quick_save();
bool sr_request_quick_load();
// The save folder's "quicksav.svl": written (the notice shows only when the
// save succeeded), or queued for loading when sr_check_quick_load passes it
// (a refused one leaves the running game as it was, with a console line
// saying why).
void sr_quick_save();
void sr_quick_load();
// What quick load holds a save to before anything of the running game goes:
// sr_check_save, a level that can be found (a bare name of the game's data),
// and, for a save of the level being played, sr_check_block_fits_level. The
// summary is filled when it passes; false with the reason.
bool sr_check_quick_load(const char *filename, SaveSummary *summary, std::string *reason);
// The notice's fade, 1 right after a quick save down to 0.
float sr_quick_save_notice_fade();
// Stores the current level's state in the in-memory save image before a level
// change (goals stay out: they travel only in save files).
void sr_store_level_on_exit(Player *player);
// The current level's scripts, triggers and crater records into a block, and
// back onto the freshly loaded level (links still hold uids).
struct SaveLevelBlock;
struct PlayerSaveRecord;
void sr_fill_level_block(SaveLevelBlock *block);
void sr_apply_level_block(const SaveLevelBlock *block);
void sr_write_player(PlayerSaveRecord *record, const Player *player);
// The player from its record and its entity's record (uid -999 in the entity
// section; null when the file has none, and the player keeps the entity the
// level made): the entity is made again where it was saved, of the saved
// class. True at once during a level change (the player travels); false when
// the entity cannot be made.
bool sr_read_player(const PlayerSaveRecord *record, Player *player, const uint8_t *entity_record);

// The point-of-no-return table: for a level, the stored levels it keeps when
// one must be dropped.
struct SavePonrEntry {
	char level[32] = "";
	int count = 0;
	char keep[4][32] = {};
};
constexpr int SAVE_MAX_PONR_ENTRIES = 76;
class TableParser;
// The table's text from an open parser, replacing the table: a malformed
// table, more than 76 entries or more than 4 "+Save:" names stop the program
// with the parser's error (a missing "ponr.tbl" stops sr_ponr_load).
void sr_ponr_read(TableParser &tp);
// Empties the table; its entry count.
void sr_ponr_clear();
int sr_ponr_count();
// The first entry for the level (case ignored), or null.
const SavePonrEntry *sr_ponr_find(const char *level);
// Adds an entry; false when the table's 76 entries are taken.
bool sr_ponr_add(const SavePonrEntry &entry);

// An object that travels with the player to the next level (one with a
// mesh; at most SAVE_MAX_TRAVELLERS per level change, a further one is
// refused, false). Its mesh is let go with the old level and made again by
// name in the new one.
constexpr int SAVE_MAX_TRAVELLERS = 24;
struct Object;
bool sr_record_traveller(Object *obj);
int sr_traveller_count();
// After a level load: each recorded object gets its mesh back by its type (an
// object of another type, or whose mesh does not load, is flagged for
// deletion); the list is then empty.
void sr_restore_travellers();
// Applies the saved state of the loaded level, if the save holds it, to the
// objects just created (save_filename "auto.svl": the in-memory image).
// A save file is read and checked whole before anything changes; true when a
// level block was applied (and, outside a level change, the player restored).
bool sr_restore_level(const char *save_filename, Player *player);
// Writes the image with the current level and the player to the file: false,
// the previous file untouched, when anything fails.
bool sr_save_game(const char *filename, Player *player);

// ---- The save image and the save file ----
// One image lives in memory while playing ("auto.svl", carried across level
// changes); a save file is the same bytes on disk. Every field is little-endian
// and sits at a fixed offset so the file stays readable by any build; the
// static_asserts below pin each offset and size.

constexpr uint32_t SAVE_HEADER_BYTES = 83544;
constexpr uint32_t SAVE_VERSION = 0x10009;
constexpr uint32_t SAVE_BLOCK_BYTES = 100128;
constexpr int SAVE_MAX_LEVELS = 4;
constexpr int SAVE_MSGLOG_ENTRIES = 80;
constexpr int SAVE_MSGLOG_ENTRY_BYTES = 264;
constexpr int SAVE_MAX_UID_FIXUPS = 1500;

// Record capacities of a level block's sections.
constexpr int SAVE_MAX_GOAL_CREATE = 8;
constexpr int SAVE_MAX_ALARM_SIREN = 8;
constexpr int SAVE_MAX_WHEN_DEAD = 20;
constexpr int SAVE_MAX_CYCLIC_TIMER = 12;
constexpr int SAVE_MAX_MAKE_INVULN = 8;
constexpr int SAVE_MAX_DELAYED_EVENTS = 32;
constexpr int SAVE_MAX_BOLTS = 16;
constexpr int SAVE_MAX_ENTITIES = 64;
constexpr int SAVE_MAX_ITEMS = 64;
constexpr int SAVE_MAX_CLUTTER = 512;
constexpr int SAVE_MAX_TRIGGERS = 96;
constexpr int SAVE_MAX_MOVERS = 128;
constexpr int SAVE_MAX_PUSH_REGIONS = 32;
constexpr int SAVE_MAX_GOALS = 10;
constexpr int SAVE_MAX_DECALS = 64;
constexpr int SAVE_MAX_WEAPONS = 8;
constexpr int SAVE_MAX_SMEARS = 16;
constexpr int SAVE_MAX_CORPSES = 32;
constexpr int SAVE_MAX_CRATERS = 128;
constexpr int SAVE_MAX_GLASS = 128;
constexpr int SAVE_MAX_ENTITY_UIDS = 64;
constexpr int SAVE_MAX_DELETED_EVENTS = 32;

#pragma pack(push, 2)
struct PlayerSaveRecord {
	int32_t vehicle_uid;
	int16_t view_rect[4]; // x, y, width, height: written, never read back
	float fov; // written, never read back
	uint8_t pad16[4];
	char name[32];
	uint16_t state_flags;
	uint16_t field54;
	int32_t entity_uid;
	uint8_t entity_class;
	uint8_t byte61;
	uint8_t pad62[2];
	Vector3 vec64;
	uint32_t item_bits;
	int32_t view_object_uid;
	uint8_t weapon_order[32];
	Matrix3 fpgun_orient;
	Vector3 fpgun_pos;
	uint8_t byte164;
	uint8_t difficulty;
	uint8_t pad166[6];
	// bit 1: a remote charge is ready to throw (clear: the detonator is in
	// hand); bit 2 undercover; bit 3 the disguise (0 suit, 1 scientist)
	uint8_t flags;
	uint8_t pad173;
};

constexpr uint8_t SAVE_PLAYER_CHARGE_READY = 0x02;
constexpr uint8_t SAVE_PLAYER_UNDERCOVER = 0x04;
constexpr uint8_t SAVE_PLAYER_DISGUISE = 0x08;

struct SaveHeader {
	uint32_t header_size;
	uint32_t version;
	int32_t level_count;
	char level_names[SAVE_MAX_LEVELS][32];
	char display_name[48];
	int32_t current_index;
	float play_time;
	float countdown;
	uint8_t reserved[61984];
	char music[48];
	PlayerSaveRecord player;
	// The message log keeps its entries here, in the image itself.
	uint8_t msglog[SAVE_MSGLOG_ENTRIES][SAVE_MSGLOG_ENTRY_BYTES];
	uint8_t pad83526[2];
	int32_t msglog_count;
	int32_t msglog_newest;
	int32_t msglog_lines;
	uint8_t pad83540[4];
};
#pragma pack(pop)

// The start of every event record.
struct SaveEventRecord {
	int32_t uid;
	int16_t delay_x32;
	uint8_t pending_on;
	uint8_t pad7;
	int32_t delay_timer;
	int32_t activator_uid;
	int32_t source_uid;
};
struct SaveGoalCreateRecord {
	SaveEventRecord common;
	int32_t value;
};
// Alarm_Siren (its on byte) and When_Dead (its fired byte).
struct SaveEventByteRecord {
	SaveEventRecord common;
	uint8_t flag;
	uint8_t pad21[3];
};
struct SaveCyclicTimerRecord {
	SaveEventRecord common;
	uint8_t running;
	uint8_t pad21[3];
	int32_t fire_timer;
	int32_t count;
};
struct SaveMakeInvulnRecord {
	SaveEventRecord common;
	int32_t end_timer;
};
struct SaveGoalRecord {
	char name[16];
	int32_t value;
};
struct SaveTriggerRecord {
	uint32_t uid;
	uint16_t pos[3];
	uint8_t pad10[2];
	int32_t use_count;
	float last_fire_time;
	uint32_t flags;
	int32_t activator_uid;
	int32_t switch_back_timer;
	int32_t hold_timer;
};
struct SavePushRecord {
	int32_t uid;
	uint8_t on;
	uint8_t pad5[3];
};
struct SaveDecalRecord {
	Vector3 pos;
	Matrix3 orient;
	Vector3 extents;
	char bitmap[32];
	uint32_t alpha_flags; // alpha in the low byte, the flags shifted left by 8
	float tiling;
};

struct SaveLevelBlock {
	char level_name[32];
	uint32_t block_size;
	float level_time;
	Vector3 box_min;
	Vector3 box_max;
	SaveGoalCreateRecord goal_create[SAVE_MAX_GOAL_CREATE];
	SaveEventByteRecord alarm_siren[SAVE_MAX_ALARM_SIREN];
	SaveEventByteRecord when_dead[SAVE_MAX_WHEN_DEAD];
	SaveCyclicTimerRecord cyclic_timer[SAVE_MAX_CYCLIC_TIMER];
	SaveMakeInvulnRecord make_invuln[SAVE_MAX_MAKE_INVULN];
	SaveEventRecord delayed_events[SAVE_MAX_DELAYED_EVENTS];
	// The sections below are other subsystems' records, kept as their bytes.
	uint8_t bolts[SAVE_MAX_BOLTS][8];
	uint8_t entities[SAVE_MAX_ENTITIES][536];
	uint8_t items[SAVE_MAX_ITEMS][80];
	uint8_t clutter[SAVE_MAX_CLUTTER][24];
	SaveTriggerRecord triggers[SAVE_MAX_TRIGGERS];
	uint8_t movers[SAVE_MAX_MOVERS][96];
	SavePushRecord push_regions[SAVE_MAX_PUSH_REGIONS];
	SaveGoalRecord goals[SAVE_MAX_GOALS];
	SaveDecalRecord decals[SAVE_MAX_DECALS];
	uint8_t weapons[SAVE_MAX_WEAPONS][152];
	uint8_t smears[SAVE_MAX_SMEARS][18];
	uint8_t corpses[SAVE_MAX_CORPSES][532];
	uint8_t craters[SAVE_MAX_CRATERS][32];
	int32_t glass_uids[SAVE_MAX_GLASS];
	int32_t entity_uids[SAVE_MAX_ENTITY_UIDS];
	int32_t deleted_event_uids[SAVE_MAX_DELETED_EVENTS];
	// Record counts.
	uint8_t n_goal_create, n_alarm_siren, n_when_dead, n_cyclic_timer, n_make_invuln, n_delayed_events;
	uint8_t n_bolts, n_decals, n_entities, n_items;
	uint16_t n_clutter;
	uint8_t n_triggers, n_movers, n_push_regions, n_goals, n_weapons, n_smears, n_corpses, n_craters, n_glass,
		n_entity_uids, n_deleted_events;
	uint8_t pad100127;
};

struct SaveImage {
	SaveHeader header;
	SaveLevelBlock blocks[SAVE_MAX_LEVELS];
};

#define SR_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f)
static_assert(sizeof(PlayerSaveRecord) == 174);
SR_AT(PlayerSaveRecord, vehicle_uid, 0);
SR_AT(PlayerSaveRecord, view_rect, 4);
SR_AT(PlayerSaveRecord, fov, 12);
SR_AT(PlayerSaveRecord, name, 20);
SR_AT(PlayerSaveRecord, state_flags, 52);
SR_AT(PlayerSaveRecord, field54, 54);
SR_AT(PlayerSaveRecord, entity_uid, 56);
SR_AT(PlayerSaveRecord, entity_class, 60);
SR_AT(PlayerSaveRecord, byte61, 61);
SR_AT(PlayerSaveRecord, vec64, 64);
SR_AT(PlayerSaveRecord, item_bits, 76);
SR_AT(PlayerSaveRecord, view_object_uid, 80);
SR_AT(PlayerSaveRecord, weapon_order, 84);
SR_AT(PlayerSaveRecord, fpgun_orient, 116);
SR_AT(PlayerSaveRecord, fpgun_pos, 152);
SR_AT(PlayerSaveRecord, byte164, 164);
SR_AT(PlayerSaveRecord, difficulty, 165);
SR_AT(PlayerSaveRecord, flags, 172);

static_assert(sizeof(SaveHeader) == SAVE_HEADER_BYTES);
SR_AT(SaveHeader, header_size, 0);
SR_AT(SaveHeader, version, 4);
SR_AT(SaveHeader, level_count, 8);
SR_AT(SaveHeader, level_names, 12);
SR_AT(SaveHeader, display_name, 140);
SR_AT(SaveHeader, current_index, 188);
SR_AT(SaveHeader, play_time, 192);
SR_AT(SaveHeader, countdown, 196);
SR_AT(SaveHeader, reserved, 200);
SR_AT(SaveHeader, music, 62184);
SR_AT(SaveHeader, player, 62232);
SR_AT(SaveHeader, msglog, 62406);
SR_AT(SaveHeader, msglog_count, 83528);
SR_AT(SaveHeader, msglog_newest, 83532);
SR_AT(SaveHeader, msglog_lines, 83536);

static_assert(sizeof(SaveEventRecord) == 20);
SR_AT(SaveEventRecord, delay_x32, 4);
SR_AT(SaveEventRecord, pending_on, 6);
SR_AT(SaveEventRecord, delay_timer, 8);
SR_AT(SaveEventRecord, activator_uid, 12);
SR_AT(SaveEventRecord, source_uid, 16);
static_assert(sizeof(SaveGoalCreateRecord) == 24 && offsetof(SaveGoalCreateRecord, value) == 20);
static_assert(sizeof(SaveEventByteRecord) == 24 && offsetof(SaveEventByteRecord, flag) == 20);
static_assert(sizeof(SaveCyclicTimerRecord) == 32);
SR_AT(SaveCyclicTimerRecord, running, 20);
SR_AT(SaveCyclicTimerRecord, fire_timer, 24);
SR_AT(SaveCyclicTimerRecord, count, 28);
static_assert(sizeof(SaveMakeInvulnRecord) == 24 && offsetof(SaveMakeInvulnRecord, end_timer) == 20);
static_assert(sizeof(SaveGoalRecord) == 20 && offsetof(SaveGoalRecord, value) == 16);
static_assert(sizeof(SaveTriggerRecord) == 36);
SR_AT(SaveTriggerRecord, pos, 4);
SR_AT(SaveTriggerRecord, use_count, 12);
SR_AT(SaveTriggerRecord, last_fire_time, 16);
SR_AT(SaveTriggerRecord, flags, 20);
SR_AT(SaveTriggerRecord, activator_uid, 24);
SR_AT(SaveTriggerRecord, switch_back_timer, 28);
SR_AT(SaveTriggerRecord, hold_timer, 32);
static_assert(sizeof(SavePushRecord) == 8 && offsetof(SavePushRecord, on) == 4);
static_assert(sizeof(SaveDecalRecord) == 100);
SR_AT(SaveDecalRecord, orient, 12);
SR_AT(SaveDecalRecord, extents, 48);
SR_AT(SaveDecalRecord, bitmap, 60);
SR_AT(SaveDecalRecord, alpha_flags, 92);
SR_AT(SaveDecalRecord, tiling, 96);

static_assert(sizeof(SaveLevelBlock) == SAVE_BLOCK_BYTES);
SR_AT(SaveLevelBlock, block_size, 32);
SR_AT(SaveLevelBlock, level_time, 36);
SR_AT(SaveLevelBlock, box_min, 40);
SR_AT(SaveLevelBlock, box_max, 52);
SR_AT(SaveLevelBlock, goal_create, 64);
SR_AT(SaveLevelBlock, alarm_siren, 256);
SR_AT(SaveLevelBlock, when_dead, 448);
SR_AT(SaveLevelBlock, cyclic_timer, 928);
SR_AT(SaveLevelBlock, make_invuln, 1312);
SR_AT(SaveLevelBlock, delayed_events, 1504);
SR_AT(SaveLevelBlock, bolts, 2144);
SR_AT(SaveLevelBlock, entities, 2272);
SR_AT(SaveLevelBlock, items, 36576);
SR_AT(SaveLevelBlock, clutter, 41696);
SR_AT(SaveLevelBlock, triggers, 53984);
SR_AT(SaveLevelBlock, movers, 57440);
SR_AT(SaveLevelBlock, push_regions, 69728);
SR_AT(SaveLevelBlock, goals, 69984);
SR_AT(SaveLevelBlock, decals, 70184);
SR_AT(SaveLevelBlock, weapons, 76584);
SR_AT(SaveLevelBlock, smears, 77800);
SR_AT(SaveLevelBlock, corpses, 78088);
SR_AT(SaveLevelBlock, craters, 95112);
SR_AT(SaveLevelBlock, glass_uids, 99208);
SR_AT(SaveLevelBlock, entity_uids, 99720);
SR_AT(SaveLevelBlock, deleted_event_uids, 99976);
SR_AT(SaveLevelBlock, n_goal_create, 100104);
SR_AT(SaveLevelBlock, n_alarm_siren, 100105);
SR_AT(SaveLevelBlock, n_when_dead, 100106);
SR_AT(SaveLevelBlock, n_cyclic_timer, 100107);
SR_AT(SaveLevelBlock, n_make_invuln, 100108);
SR_AT(SaveLevelBlock, n_delayed_events, 100109);
SR_AT(SaveLevelBlock, n_bolts, 100110);
SR_AT(SaveLevelBlock, n_decals, 100111);
SR_AT(SaveLevelBlock, n_entities, 100112);
SR_AT(SaveLevelBlock, n_items, 100113);
SR_AT(SaveLevelBlock, n_clutter, 100114);
SR_AT(SaveLevelBlock, n_triggers, 100116);
SR_AT(SaveLevelBlock, n_movers, 100117);
SR_AT(SaveLevelBlock, n_push_regions, 100118);
SR_AT(SaveLevelBlock, n_goals, 100119);
SR_AT(SaveLevelBlock, n_weapons, 100120);
SR_AT(SaveLevelBlock, n_smears, 100121);
SR_AT(SaveLevelBlock, n_corpses, 100122);
SR_AT(SaveLevelBlock, n_craters, 100123);
SR_AT(SaveLevelBlock, n_glass, 100124);
SR_AT(SaveLevelBlock, n_entity_uids, 100125);
SR_AT(SaveLevelBlock, n_deleted_events, 100126);
static_assert(sizeof(SaveImage) == 484056 && offsetof(SaveImage, blocks) == SAVE_HEADER_BYTES);
#undef SR_AT
static_assert(std::endian::native == std::endian::little, "the save layout is the machine's own");

// Checks a whole save file's bytes before anything uses them: saves are swapped
// between players, so every count and index a restore would follow is held to
// the layout. False with the failed check in reason (when given).
bool sr_check_save(const void *data, size_t size, std::string *reason);
// Whether a level block fits the level as loaded: its box holds the level's
// own box (own_min, own_max) and lies within it grown by its diagonal on every
// side (the most craters can add), so no packed position unpacks far outside
// the level; and the player's saved body stands in a room of solid (not looked
// at for a null solid, or a block with craters, whose body may stand in one
// the solid lacks until they are made again). False with the reason. A restore
// from a file holds the file's current block to it before anything changes.
struct GSolid;
bool sr_check_block_fits_level(const SaveLevelBlock &block, const Vector3 &own_min, const Vector3 &own_max,
			       GSolid *solid, std::string *reason);
// Reads a save file whole and checks it; false (reason filled) when it cannot
// be read or fails the check. out holds the file's bytes only on success.
bool sr_load_save_file(const char *filename, SaveImage *out, std::string *reason);

// The in-memory image ("auto.svl").
SaveImage *sr_image();
// The message log lives in the image's header.
int sr_msglog_count();
void sr_msglog_set_count(int count);
int sr_msglog_newest();
void sr_msglog_set_newest(int index);
int sr_msglog_lines();
void sr_msglog_set_lines(int lines);
// Entry i (0..79) of the message log; null outside.
uint8_t *sr_msglog_entry(int i);

// Save-file encodings. A position inside the box (both ends included) packs
// each axis to (p - min) x 65536 / (max - min), at most 65535, and an axis of no
// extent to 0; a position outside the box packs to all zeros.
void sr_pack_pos(const Vector3 &box_min, const Vector3 &box_max, const Vector3 &pos, uint16_t out[3]);
void sr_unpack_pos(const Vector3 &box_min, const Vector3 &box_max, const uint16_t in[3], Vector3 *out);
// A direction, normalised, as three components x 32767 (truncated); a zero
// vector packs to zeros, and zeros unpack to (1, 0, 0), so a unit vector
// always comes back.
void sr_pack_dir(const Vector3 &dir, int16_t out[3]);
void sr_unpack_dir(const int16_t in[3], Vector3 *out);
// Scaled floats: value x 32 and x 8, truncated; a value beyond the s16 range
// keeps the nearest end and NaN packs to 0, so no float leaks through as an
// unrelated number.
int16_t sr_pack_x32(float value);
float sr_unpack_x32(int16_t value);
int16_t sr_pack_x8(float value);
float sr_unpack_x8(int16_t value);
void sr_pack_vec_x32(const Vector3 &v, int16_t out[3]);
void sr_unpack_vec_x32(const int16_t in[3], Vector3 *out);
// A timer as the milliseconds left (-1 when not set), and back from now.
int32_t sr_pack_timestamp(const Timestamp &t);
void sr_unpack_timestamp(Timestamp *t, int32_t ms_left);
// A saved weapon-order byte: a weapon class index 0..63, anything else -1 so a
// swapped file cannot name a weapon that does not exist.
int sr_unpack_weapon_order(uint8_t byte);

// Handles restored from uids: each section reader notes the field and the
// saved uid, and the restore writes all handles at the end, once every object
// exists. At most SAVE_MAX_UID_FIXUPS per restore; a further one is refused
// (false) and its field set to -1 at once.
bool sr_add_uid_fixup(int uid, int *handle_field);
// Writes each noted field: the handle of the object with that uid, or -1 when
// the uid is -1 or names no object; the list is then empty.
void sr_resolve_uid_fixups();
void sr_clear_uid_fixups();
int sr_uid_fixup_count();
