#pragma once
// The game side of carving: crater requests, the queue of carve events that
// waits for its turn, the driver that runs one carve one stage per frame, the
// records of every crater of the level (saved, and replayed on restore), the
// list of carves a multiplayer server applied (replayed by joining clients),
// and the two packets that carry carve events to clients.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/quaternion.h"
#include "ksdk/math/vector.h"

struct GSolid;
struct NetAddress;
struct Player;
struct ParticleEmitter;
struct Room;
class NetReader;
class NetWriter;

// Event flags.
constexpr uint32_t DELVEX_QUIET = 0x1;         // no smoke; pieces are deleted, not debris
constexpr uint32_t DELVEX_PLAIN = 0x2;         // operation 1, unscaled, no squash vectors
constexpr uint32_t DELVEX_NO_BLAST_MARK = 0x4; // no blast-mark decal
constexpr uint32_t DELVEX_DRILLER = 0x8;       // driller smoke; squash vectors zero
constexpr uint32_t DELVEX_ICE = 0x10;          // ice textures, chunks and sounds

// Flags of a crater request.
constexpr unsigned DELVEX_CRATER_QUIET = 0x1;         // quiet event, and no chunks thrown
constexpr unsigned DELVEX_CRATER_OBJECT_ORIENT = 0x4; // the object's orientation, not a random one
constexpr unsigned DELVEX_CRATER_UNIT_SCALE = 0x8;    // scale 1.0 whatever the size and ground
constexpr unsigned DELVEX_CRATER_NO_BLAST_MARK = 0x10;
constexpr unsigned DELVEX_CRATER_DRILLER = 0x20;

// The shape table's fixed order.
constexpr int DELVEX_SHAPE_HOLEY = 0;
constexpr int DELVEX_SHAPE_DRILLER_DOUBLE = 1;
constexpr int DELVEX_SHAPE_DRILLER_SINGLE = 2;
constexpr int DELVEX_SHAPE_HOLEY_APC = 3;
constexpr int DELVEX_MAX_SHAPES = 4;

constexpr int DELVEX_MAX_CRATERS = 128;
constexpr int DELVEX_RECORD_BYTES = 32;
constexpr int DELVEX_MAX_PENDING = 6;
// A client keeps every event its server sent, up to this many waiting: a
// server flooding it with more is refused rather than let it grow without end.
constexpr int DELVEX_MAX_PENDING_FROM_SERVER = 1024;
constexpr int DELVEX_SMOKE_EMITTERS = 6;
constexpr int DELVEX_MAX_PIECE_BOXES = 32;

// Packets and their payload sizes.
constexpr int DELVEX_PACKET_BOOLEAN = 41;
constexpr int DELVEX_PACKET_PREGAME_BOOLEAN = 17;
constexpr int DELVEX_BOOLEAN_BYTES = 100;
constexpr int DELVEX_PREGAME_BOOLEAN_BYTES = 96;

// One carve of the level.
struct DelvexEvent {
	int shape = 0;
	// Index in the level solid's room list of the room the crater was asked in.
	int room = 0;
	Vector3 position = {0, 0, 0};
	Matrix3 orientation = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	uint32_t flags = 0;
	// Crater size over the shape's radius, less the hardness of the ground.
	float scale = 0.0f;
	// Where the crater was made from: orients the blast mark, throws the chunks.
	Vector3 direction = {0, 0, 0};
	// Limits the geo regions put on the crater.
	Vector3 squash1 = {0, 0, 0};
	Vector3 squash2 = {0, 0, 0};
};

// A node of the applied list or the pending queue (both circular with a sentinel).
struct DelvexEventNode {
	DelvexEventNode *next = nullptr;
	DelvexEventNode *prev = nullptr;
	DelvexEvent event;
	ParticleEmitter *smoke[DELVEX_SMOKE_EMITTERS] = {};
	// The crater record this event made (-1: none, as for events from a server).
	int record = -1;
	// An event a client received from its server: never dropped from the queue.
	bool from_server = false;
};

// The record of one crater of the level, as the save file's level block keeps
// it (32 bytes, little-endian, see delvex_record_write).
struct DelvexCraterRecord {
	uint16_t shape = 0;
	uint16_t flags = 0; // the event's flags with the quiet bit set
	int32_t room = 0;
	uint16_t point[3] = {}; // the requested point in the level's box as loaded
	int16_t direction[3] = {};
	CompressedQuaternion orientation;
	float scale = 0.0f;
};

// Beside each crater record: where the crater went and its squash vectors
// (later craters' geo-region rules read them).
struct DelvexCraterPlacement {
	Vector3 position = {0, 0, 0};
	Vector3 squash1 = {0, 0, 0};
	Vector3 squash2 = {0, 0, 0};
};

// ---- Start-up and level start ----
void delvex_applied_list_init();
void delvex_applied_list_reset();
void delvex_applied_list_add(const DelvexEvent &event);
int delvex_applied_count();
// The applied list's sentinel: its next is the oldest applied event.
const DelvexEventNode *delvex_applied_list();

void delvex_pending_list_init();
// Level start: empties the queue, clears the running flag, looks up the smoke types.
void delvex_level_init();
void delvex_pending_free(DelvexEventNode *node);
int delvex_pending_count();
// The queue's sentinel: its next is the oldest waiting event.
const DelvexEventNode *delvex_pending_list();

// Level start: the blast mark, the piece lists, the idle stage, no crater records.
void delvex_crater_init();
// Once the level's solid is read (before a restore replays its craters): what
// the first crater would otherwise pay for, done here. The piece search's bound
// from one search of the whole level, and the carve's own storage.
void delvex_level_loaded();

// ---- The shape table ----
void delvex_shapes_init();
int delvex_shape_add(const char *name);
int delvex_shape_find(const char *name);
GSolid *delvex_shape_get(int index);
int delvex_shape_count();

// ---- Craters and carving ----
// Once per main-loop frame: one stage of the running carve, or the next event.
void delvex_do_frame(float frame_seconds);
// Makes the event the current carve at stage 0.
void delvex_start_event(const DelvexEvent &event);
// Runs the current carve's next stage; true while it still runs.
bool delvex_do_carve();
// The current carve's stage: -1 idle, 0 begin, 1 stepping, 2 pieces, 3 finish.
int delvex_stage();
// The crater entry point; false when no crater is made.
bool delvex_create_crater(float size, int object_handle, Room *room, const Vector3 &point, const Vector3 &direction,
			  int shape_index, unsigned crater_flags);
// Replays every crater record at once (restore).
void delvex_replay_craters();
// The size of the largest hollow a carve of this level opened within reach of
// the point (its centre within its size plus reach), 0 when there is none.
float delvex_hollow_size_at(const Vector3 &point, float reach);

// ---- Crater records ----
int delvex_crater_count();
const DelvexCraterRecord *delvex_crater_record(int index);
const DelvexCraterPlacement *delvex_crater_placement(int index);
// The 32 bytes of a record and back.
void delvex_record_write(const DelvexCraterRecord &record, uint8_t out[DELVEX_RECORD_BYTES]);
void delvex_record_read(const uint8_t in[DELVEX_RECORD_BYTES], DelvexCraterRecord *record);
// The save block: the count byte, then 128 records of 32 bytes (unused ones zero).
constexpr int DELVEX_SAVE_BLOCK_BYTES = 1 + DELVEX_MAX_CRATERS * DELVEX_RECORD_BYTES;
void delvex_save_craters(uint8_t out[DELVEX_SAVE_BLOCK_BYTES]);
// Copies the records of a save block back (before delvex_replay_craters); a
// count above 128 is refused (false) and leaves no records.
bool delvex_restore_craters(const uint8_t in[DELVEX_SAVE_BLOCK_BYTES]);

// ---- Outside input ----
// Whether an event from a packet or a save can be carved in the loaded level:
// a known shape, a room of the level, finite numbers, a position within the
// level's box grown by the crater's size, an orthonormal orientation and a
// scale above 0.0001 and at most the level's diagonal over the shape's radius,
// squash vectors zero or between 0.0001 and the grown box's farthest corner
// from the origin long, and a direction of unit length or zero.
// A bad one is named on the console with the source.
bool delvex_event_is_valid(const DelvexEvent &event, const char *source);

// ---- Packets ----
void delvex_write_boolean(NetWriter &out, const DelvexEvent &event);
bool delvex_read_boolean(NetReader &in, DelvexEvent *event);
void delvex_write_pregame_boolean(NetWriter &out, const DelvexEvent &event);
bool delvex_read_pregame_boolean(NetReader &in, DelvexEvent *event);
// A client's handlers of the two packets.
void delvex_handle_boolean(NetReader &in, const NetAddress &from, Player *sender);
void delvex_handle_pregame_boolean(NetReader &in, const NetAddress &from, Player *sender);
