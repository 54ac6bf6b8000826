/*
 * Builds a save image in one fixed-size string by writing little-endian values at absolute
 * offsets. The image is a header, which also holds the player record and the message log, followed
 * by four equal level blocks. Writers for a block's contents find their place through record(),
 * which combines the block number, the section table and a slot. Record counts are separate from
 * the records, so a caller sets them with count(). Writers don't check ranges, and where two
 * writes overlap the later one wins.
 */
#pragma once
// Save files byte by byte from the format's tables (offsets, record sizes and
// count positions written out here as numbers, never taken from the game's
// structs), for golden files, corrupt files and fuzz seeds. A fresh builder is
// an all-zero image with a valid header of one level.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace save_writer {

// The header plus four blocks: 83544 + 4 x 100128 = 484056.
constexpr size_t IMAGE = 484056;
constexpr size_t HEADER = 83544;
constexpr size_t BLOCK = 100128;
// The player record lies inside the header, so its position counts from the start of the image.
constexpr size_t PLAYER = 62232;

// The sections of a level block: where the records start, their size and
// capacity, and where the count is kept.
enum Section {
	// The order must match the rows of SECTIONS, which is indexed by these values.
	GOAL_CREATE, ALARM_SIREN, WHEN_DEAD, CYCLIC_TIMER, MAKE_INVULN, DELAYED_EVENTS, BOLTS, ENTITIES, ITEMS, CLUTTER,
	TRIGGERS, MOVERS, PUSH_REGIONS, GOALS, DECALS, WEAPONS, SMEARS, CORPSES, CRATERS, GLASS, ENTITY_UIDS,
	DELETED_EVENTS, NUM_SECTIONS
};
struct SectionInfo {
	// offset and count_at are relative to the start of the level block; record is in bytes,
	// capacity in records.
	size_t offset, record, capacity, count_at;
};
// Each section ends where the next begins: the first is 64 + 8 x 24 = 256, the second row's
// offset. The last ends at 99976 + 32 x 4 = 100104, where the counts start. Counts don't follow
// row order throughout: that of DECALS sits at 100111, between those of BOLTS and ENTITIES.
inline const SectionInfo SECTIONS[NUM_SECTIONS] = {
	{64, 24, 8, 100104},      {256, 24, 8, 100105},     {448, 24, 20, 100106},    {928, 32, 12, 100107},
	{1312, 24, 8, 100108},    {1504, 20, 32, 100109},   {2144, 8, 16, 100110},    {2272, 536, 64, 100112},
	{36576, 80, 64, 100113},  {41696, 24, 512, 100114}, {53984, 36, 96, 100116},  {57440, 96, 128, 100117},
	{69728, 8, 32, 100118},   {69984, 20, 10, 100119},  {70184, 100, 64, 100111}, {76584, 152, 8, 100120},
	{77800, 18, 16, 100121},  {78088, 532, 32, 100122}, {95112, 32, 128, 100123}, {99208, 4, 128, 100124},
	{99720, 4, 64, 100125},   {99976, 4, 32, 100126},
};

// These defaults reach the image only through player(). A fresh Builder has zeros there, so
// view_object_uid reads 0, not -1, until player() is called.
struct PlayerFields {
	int vehicle_uid = -1;
	int16_t view[4] = {0, 0, 640, 480};
	float fov = 90.0f;
	std::string name = "Runner";
	uint16_t state_flags = 0;
	uint16_t field54 = 0;
	int entity_uid = -999;
	uint8_t entity_class = 0;
	uint8_t byte61 = 0;
	float vec64[3] = {0, 0, 0};
	uint32_t item_bits = 0;
	int view_object_uid = -1;
	uint8_t weapon_order[32] = {};
	float fpgun_orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
	float fpgun_pos[3] = {0, 0, 0};
	uint8_t byte164 = 0;
	uint8_t difficulty = 1;
	uint8_t flags = 0;
};

// An entity record (536 bytes): the common object record, then the entity's
// own fields; the AI path is written as "no path".
struct EntityFields {
	int uid = -1, parent_uid = -1, host_uid = -1;
	float life = 0, armor = 0;
	uint16_t pos[3] = {0, 0, 0};
	uint8_t friendliness = 0;
	int16_t quat[4] = {0, 0, 0, 16383}; // x, y, z, w x 16383: no turn
	uint32_t obj_flags = 0, physics_flags = 0;
	int weapon = -1, secondary = -1, class_index = 0;
	uint16_t ammo[32] = {};
	uint16_t clip[64] = {};
	uint32_t owned = 0;
	uint8_t mode = 0, submode = 0;
	int target = -1, look_target = -1, shoot_target = -1, carried_corpse = -1;
	float heal_pool = 200.0f;
	uint32_t ai_flags = 0;
	float eye_pos[3] = {0, 0, 0};
	float eye_orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
	uint32_t flags = 0, flags2 = 0;
	float eye_angles[3] = {0, 0, 0};
	int state = 0, next_state = -1;
	uint8_t silencer = 0, speed = 1;
	// Uids of the remembered attackers (at most 8 written).
	std::vector<int> attackers;
	uint8_t move_mode = 1;
	int mode_param1 = 0, mode_param2 = 0;
	// The AI path: navigation list indices (-1 none), the points passed and
	// steered to, packed positions, the waypoint list and its place.
	int16_t path_nodes[4] = {-1, -1, -1, -1};
	int16_t path_current = -1, path_next = -1;
	uint16_t goal_point[3] = {0, 0, 0};
	int16_t from_node = -1, from_node2 = -1;
	int16_t list = -1, list_index = 0;
	uint8_t reverse = 0, list_flags = 0;
	int16_t pause_look[3] = {0, 0, 0};
	uint8_t spare = 0;
	uint16_t start_eye[3] = {0, 0, 0}, goal[3] = {0, 0, 0};
	float rot_input[3] = {0, 0, 0}, move_input[3] = {0, 0, 0};
	uint8_t direct_turn = 0;
	float wish_move[3] = {0, 0, 0};
	float body_angles[3] = {0, 0, 0}, ride_vel[3] = {0, 0, 0};
	float fade_time = 0, fade_elapsed = 0, spin_angle = 0, spin_speed = 0;
	uint8_t pistols = 0, climb_region = 255;
};

struct Builder {
	// Must keep its length of IMAGE while writers are used, since they index it without a bounds
	// check.
	std::string b = std::string(IMAGE, '\0');

	Builder() { header({"one.bcl"}, 0); }

	// Keeps the low eight bits, so -1 is stored as 255.
	void u8(size_t at, int v) { b[at] = char(uint8_t(v)); }
	void u16(size_t at, int v)
	{
		u8(at, v & 0xff);
		u8(at + 1, (v >> 8) & 0xff);
	}
	void u32(size_t at, uint32_t v)
	{
		// Shifting the value out byte by byte gives little-endian order on any host.
		for (int i = 0; i < 4; i++)
			u8(at + i, int(v >> (8 * i)));
	}
	void i32(size_t at, int32_t v) { u32(at, uint32_t(v)); }
	void f32(size_t at, float v)
	{
		// Copies the float's bits rather than converting its value: 1.0f becomes 0x3f800000,
		// stored as 00 00 80 3f.
		uint32_t u;
		std::memcpy(&u, &v, 4);
		u32(at, u);
	}
	// The text and its NUL, the rest of the field left as it is.
	void str(size_t at, const std::string &s)
	{
		std::memcpy(&b[at], s.data(), s.size());
		b[at + s.size()] = 0;
	}
	// Valid for i from 0 to 3: block(1) is 183672, while block(4) would equal IMAGE, one past the
	// end.
	static size_t block(int i) { return HEADER + size_t(i) * BLOCK; }

	// Also rewrites the head of each named block, putting its level time and bounds back to the
	// defaults, so call block_head() with other values after this.
	void header(const std::vector<std::string> &names, int current, const std::string &display = "One",
		    float play_time = 0.0f, float countdown = 0.0f, const std::string &music = "")
	{
		u32(0, 83544);
		u32(4, 0x10009);
		// The count is stored as given, but at most four names and blocks are written; five names
		// store a count of 5.
		i32(8, (int)names.size());
		// Name slots are 32 bytes apart, so a name has room for 31 characters and its NUL.
		for (size_t i = 0; i < names.size() && i < 4; i++)
			str(12 + 32 * i, names[i]);
		str(140, display);
		i32(188, current);
		f32(192, play_time);
		f32(196, countdown);
		str(62184, music);
		for (size_t i = 0; i < names.size() && i < 4; i++)
			block_head((int)i, names[i]);
	}
	void player(const PlayerFields &p)
	{
		const size_t o = PLAYER;
		i32(o + 0, p.vehicle_uid);
		for (int i = 0; i < 4; i++)
			u16(o + 4 + 2 * i, p.view[i]);
		f32(o + 12, p.fov);
		// The field ends at offset 52, where state_flags is written next, so the name can have at
		// most 31 characters.
		str(o + 20, p.name);
		u16(o + 52, p.state_flags);
		u16(o + 54, p.field54);
		i32(o + 56, p.entity_uid);
		u8(o + 60, p.entity_class);
		u8(o + 61, p.byte61);
		for (int k = 0; k < 3; k++)
			f32(o + 64 + 4 * k, p.vec64[k]);
		u32(o + 76, p.item_bits);
		i32(o + 80, p.view_object_uid);
		for (int i = 0; i < 32; i++)
			u8(o + 84 + i, p.weapon_order[i]);
		for (int k = 0; k < 9; k++)
			f32(o + 116 + 4 * k, p.fpgun_orient[k]);
		for (int k = 0; k < 3; k++)
			f32(o + 152 + 4 * k, p.fpgun_pos[k]);
		u8(o + 164, p.byte164);
		u8(o + 165, p.difficulty);
		u8(o + 172, p.flags);
	}
	// Log entry i (0..79) at 62406 + 264 i: 260 bytes of text, the speaker's
	// persona and the height (16 bits each).
	void msglog_entry(int i, const std::string &text, int persona, int height)
	{
		const size_t o = 62406 + 264 * size_t(i);
		// Clearing first removes what is left of a longer earlier text. A text of 260 bytes or
		// more fills the field and has no NUL.
		std::memset(&b[o], 0, 260);
		std::memcpy(&b[o], text.data(), text.size() < 260 ? text.size() : 260);
		u16(o + 260, persona);
		u16(o + 262, height);
	}
	void msglog(int count, int newest, int lines)
	{
		// Stored as given; msglog_entry() doesn't update them.
		i32(83528, count);
		i32(83532, newest);
		i32(83536, lines);
	}
	void block_head(int i, const std::string &name, float level_time = 0.0f, const float min[3] = nullptr,
			const float max[3] = nullptr)
	{
		const size_t o = block(i);
		str(o, name);
		u32(o + 32, 100128);
		f32(o + 36, level_time);
		// Without min or max the bounds run from -100 to 100 on each axis.
		for (int k = 0; k < 3; k++) {
			f32(o + 40 + 4 * k, min ? min[k] : -100.0f);
			f32(o + 52 + 4 * k, max ? max[k] : 100.0f);
		}
	}
	// The slot isn't checked against the capacity: slot 8 of GOAL_CREATE is slot 0 of ALARM_SIREN.
	// Entity slot 1 of block 0 is at 83544 + 2272 + 536 = 86352.
	size_t record(int i, Section s, size_t slot) const { return block(i) + SECTIONS[s].offset + slot * SECTIONS[s].record; }
	void count(int i, Section s, int n)
	{
		// Clutter holds up to 512 records, too many for one byte. Writing two bytes for the others
		// would overwrite a neighbour: the high byte for BOLTS would land on the count of DECALS.
		if (s == CLUTTER)
			u16(block(i) + SECTIONS[s].count_at, n);
		else
			u8(block(i) + SECTIONS[s].count_at, n);
	}
	// The common start of an event record; returns where the type's own fields go.
	size_t event(int i, Section s, size_t slot, int uid, int16_t delay_x32 = 0, bool pending_on = false,
		     int delay_timer = -1, int activator = -1, int source = -1)
	{
		const size_t o = record(i, s, slot);
		i32(o, uid);
		u16(o + 4, uint16_t(delay_x32));
		u8(o + 6, pending_on);
		i32(o + 8, delay_timer);
		i32(o + 12, activator);
		i32(o + 16, source);
		// Room after this depends on the section: 4 bytes in a 24-byte record, 12 in CYCLIC_TIMER,
		// none in DELAYED_EVENTS, where this is already the next record.
		return o + 20;
	}
	// A clutter record (24 bytes).
	void clutter(int i, size_t slot, int uid, int skin, bool hidden, const uint16_t pos[3], int timer_ms = -1,
		     int timer_sound = -1, int emitter_ms = -1)
	{
		const size_t o = record(i, CLUTTER, slot);
		i32(o, uid);
		u8(o + 4, skin);
		u8(o + 5, hidden ? 1 : 0);
		for (int k = 0; k < 3; k++)
			u16(o + 6 + 2 * k, pos[k]);
		i32(o + 12, timer_ms);
		i32(o + 16, timer_sound);
		i32(o + 20, emitter_ms);
	}
	void trigger(int i, size_t slot, uint32_t uid, const uint16_t pos[3], int use_count, float last_fire,
		     uint32_t flags, int activator = -1, int switch_back = -1, int hold = -1)
	{
		// Bytes 10 and 11, between the position and use_count, are left as they were.
		const size_t o = record(i, TRIGGERS, slot);
		u32(o, uid);
		for (int k = 0; k < 3; k++)
			u16(o + 4 + 2 * k, pos[k]);
		i32(o + 12, use_count);
		f32(o + 16, last_fire);
		u32(o + 20, flags);
		i32(o + 24, activator);
		i32(o + 28, switch_back);
		i32(o + 32, hold);
	}
	void goal(int i, size_t slot, const std::string &name, int value)
	{
		const size_t o = record(i, GOALS, slot);
		// The value at offset 16 is written after the name, so the name can have at most 15
		// characters if its NUL is to survive.
		str(o, name);
		i32(o + 16, value);
	}
	// Fills the whole record only in sections with 4-byte records: GLASS, ENTITY_UIDS and
	// DELETED_EVENTS.
	void uid_entry(int i, Section s, size_t slot, int uid) { i32(record(i, s, slot), uid); }
	// Offsets are absolute within the 536-byte record, so the order of these writes doesn't
	// matter. Bytes not written here keep their earlier content.
	void entity(int i, size_t slot, const EntityFields &e)
	{
		const size_t o = record(i, ENTITIES, slot);
		i32(o, e.uid);
		i32(o + 4, e.parent_uid);
		// Stored in eighths, cut to a whole number: 12.3 becomes 98, which is 12.25. Values from
		// 8192 up wrap in the 16 bits.
		u16(o + 8, int(e.life * 8));
		u16(o + 10, int(e.armor * 8));
		for (int k = 0; k < 3; k++)
			u16(o + 12 + 2 * k, e.pos[k]);
		u8(o + 24, e.friendliness);
		u8(o + 25, 255);
		for (int k = 0; k < 4; k++)
			u16(o + 26 + 2 * k, e.quat[k]);
		u32(o + 36, e.obj_flags);
		i32(o + 40, e.host_uid);
		u32(o + 56, e.physics_flags);
		// A weapon of -1, for none, is stored as 255.
		u8(o + 60, e.weapon);
		u8(o + 61, e.secondary);
		u16(o + 62, e.class_index);
		for (int k = 0; k < 32; k++)
			u16(o + 64 + 2 * k, e.ammo[k]);
		for (int k = 0; k < 64; k++)
			u16(o + 128 + 2 * k, e.clip[k]);
		u32(o + 256, e.owned);
		u8(o + 293, e.mode);
		u8(o + 294, e.submode);
		i32(o + 304, e.target);
		i32(o + 308, e.look_target);
		i32(o + 312, e.shoot_target);
		// With three attackers this writes three uids, the next loop fills the other five places
		// with -1, and the count is 3. With twelve, the first eight are kept and the count is 8.
		for (int k = 0; k < 8 && k < (int)e.attackers.size(); k++)
			i32(o + 260 + 4 * k, e.attackers[size_t(k)]);
		for (size_t k = e.attackers.size(); k < 8; k++)
			i32(o + 260 + 4 * k, -1);
		u8(o + 292, e.attackers.size() < 8 ? int(e.attackers.size()) : 8);
		u8(o + 295, e.move_mode);
		i32(o + 296, e.mode_param1);
		i32(o + 300, e.mode_param2);
		for (int k = 0; k < 4; k++)
			u16(o + 316 + 2 * k, uint16_t(e.path_nodes[k]));
		u16(o + 324, uint16_t(e.path_current));
		u16(o + 326, uint16_t(e.path_next));
		for (int k = 0; k < 3; k++)
			u16(o + 328 + 2 * k, e.goal_point[k]);
		u16(o + 334, uint16_t(e.from_node));
		u16(o + 336, uint16_t(e.from_node2));
		u16(o + 338, uint16_t(e.list));
		u16(o + 340, uint16_t(e.list_index));
		u8(o + 342, e.reverse);
		u8(o + 343, e.list_flags);
		for (int k = 0; k < 3; k++)
			u16(o + 344 + 2 * k, uint16_t(e.pause_look[k]));
		u8(o + 350, e.spare);
		for (int k = 0; k < 3; k++) {
			u16(o + 352 + 2 * k, e.start_eye[k]);
			u16(o + 358 + 2 * k, e.goal[k]);
			f32(o + 364 + 4 * k, e.rot_input[k]);
			f32(o + 376 + 4 * k, e.move_input[k]);
			f32(o + 400 + 4 * k, e.wish_move[k]);
			f32(o + 472 + 4 * k, e.body_angles[k]);
			f32(o + 496 + 4 * k, e.ride_vel[k]);
		}
		u8(o + 388, e.direct_turn);
		i32(o + 392, e.carried_corpse);
		f32(o + 396, e.heal_pool);
		u32(o + 412, e.ai_flags);
		for (int k = 0; k < 3; k++)
			f32(o + 416 + 4 * k, e.eye_pos[k]);
		for (int k = 0; k < 9; k++)
			f32(o + 428 + 4 * k, e.eye_orient[k]);
		u32(o + 464, e.flags);
		u32(o + 468, e.flags2);
		for (int k = 0; k < 3; k++)
			f32(o + 484 + 4 * k, e.eye_angles[k]);
		u16(o + 508, e.state);
		// The default -1 is stored as 65535.
		u16(o + 510, e.next_state);
		u16(o + 512, 0xffff);
		u16(o + 514, 0xffff);
		f32(o + 516, e.fade_time);
		f32(o + 520, e.fade_elapsed);
		f32(o + 524, e.spin_angle);
		f32(o + 528, e.spin_speed);
		u8(o + 532, e.pistols);
		u8(o + 533, e.silencer);
		u8(o + 534, e.speed);
		// The record's last byte, 535 of 0 to 535.
		u8(o + 535, e.climb_region);
	}
};

} // namespace save_writer
