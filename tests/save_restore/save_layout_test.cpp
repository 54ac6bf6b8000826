// The save image's layout against the byte builder, and the packing helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "gamesrc/save_restore/sr.h"
#include "ksdk/math/timestamp.h"
#include "tests/script/script_fixture.h"
#include "tests/support/save_writer.h"

namespace {

using namespace save_writer;

// The same save written field by field through the structs and through the
// builder's offset tables must be the same bytes.
TEST(SaveLayout, StructsWriteTheBuilderBytes)
{
	Builder w;
	w.header({"one.bcl", "two.bcl"}, 1, "Two", 75.5f, 30.0f, "theme.wav");
	PlayerFields p;
	p.vehicle_uid = 77;
	p.name = "Runner";
	p.state_flags = 0x1234;
	p.entity_uid = -999;
	p.entity_class = 3;
	p.item_bits = 0x80000001u;
	p.weapon_order[0] = 5;
	p.weapon_order[31] = 63;
	p.fpgun_pos[1] = 2.5f;
	p.difficulty = 2;
	p.flags = 0x0c;
	w.player(p);
	w.msglog(3, 2, 7);
	const float mn[3] = {-10, -20, -30}, mx[3] = {10, 20, 30};
	w.block_head(1, "two.bcl", 12.25f, mn, mx);
	// event() returns the offset of the record's own fields behind the common part, which is where
	// the Goal_Create value goes.
	size_t own = w.event(1, GOAL_CREATE, 0, 500, 80, true, 1500, 9, 10);
	w.i32(own, 42);
	// Only record 1 is written although the count is 2, so record 0 stays zero on both sides and a
	// wrong record stride would show.
	own = w.event(1, CYCLIC_TIMER, 1, 501);
	w.u8(own, 1);
	// The running flag takes one byte, and the next field starts four bytes in, so the struct must
	// leave the same three bytes between them.
	w.i32(own + 4, 250);
	w.i32(own + 8, 6);
	w.count(1, GOAL_CREATE, 1);
	w.count(1, CYCLIC_TIMER, 2);
	const uint16_t tp[3] = {1, 2, 65535};
	w.trigger(1, 0, 900, tp, 2, 4.5f, 0x21, 11, -1, 300);
	w.count(1, TRIGGERS, 1);
	w.goal(1, 0, "found_key", 1);
	w.count(1, GOALS, 1);
	w.uid_entry(1, DELETED_EVENTS, 0, 333);
	w.count(1, DELETED_EVENTS, 1);
	// 300 does not fit in a byte, so a one-byte count would differ here.
	w.count(1, CLUTTER, 300);

	auto img = std::make_unique<SaveImage>();
	// The comparison covers every byte, padding and unused records included, so the whole image
	// must start from zero.
	std::memset(img.get(), 0, sizeof *img);
	SaveHeader &h = img->header;
	h.header_size = SAVE_HEADER_BYTES;
	h.version = SAVE_VERSION;
	h.level_count = 2;
	std::strcpy(h.level_names[0], "one.bcl");
	std::strcpy(h.level_names[1], "two.bcl");
	std::strcpy(h.display_name, "Two");
	h.current_index = 1;
	h.play_time = 75.5f;
	h.countdown = 30.0f;
	std::strcpy(h.music, "theme.wav");
	PlayerSaveRecord &r = h.player;
	r.vehicle_uid = 77;
	// PlayerFields p never sets the view rectangle, fov, view object or gun orientation, so these
	// must equal what the builder writes by default.
	r.view_rect[2] = 640;
	r.view_rect[3] = 480;
	r.fov = 90.0f;
	std::strcpy(r.name, "Runner");
	r.state_flags = 0x1234;
	r.entity_uid = -999;
	r.entity_class = 3;
	r.item_bits = 0x80000001u;
	r.view_object_uid = -1;
	r.weapon_order[0] = 5;
	r.weapon_order[31] = 63;
	r.fpgun_orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	r.fpgun_pos = Vector3{0, 2.5f, 0};
	r.difficulty = 2;
	r.flags = 0x0c;
	h.msglog_count = 3;
	h.msglog_newest = 2;
	h.msglog_lines = 7;
	// The builder gives each named level a name, a size and a default box. Level 0 keeps that box,
	// while level 1 replaces it below.
	for (int i = 0; i < 2; i++) {
		SaveLevelBlock &b = img->blocks[i];
		std::strcpy(b.level_name, h.level_names[i]);
		b.block_size = SAVE_BLOCK_BYTES;
		b.box_min = Vector3{-100, -100, -100};
		b.box_max = Vector3{100, 100, 100};
	}
	SaveLevelBlock &b = img->blocks[1];
	b.level_time = 12.25f;
	b.box_min = Vector3{-10, -20, -30};
	b.box_max = Vector3{10, 20, 30};
	// In the common part, 80 is a delay of 2.5 seconds in steps of 1/32, 1500 the milliseconds
	// left, and 9 and 10 the uids of activator and source.
	b.goal_create[0] = {{500, 80, 1, 0, 1500, 9, 10}, 42};
	b.cyclic_timer[1].common = {501, 0, 0, 0, -1, -1, -1};
	b.cyclic_timer[1].running = 1;
	b.cyclic_timer[1].fire_timer = 250;
	b.cyclic_timer[1].count = 6;
	b.n_goal_create = 1;
	b.n_cyclic_timer = 2;
	SaveTriggerRecord &t = b.triggers[0];
	t.uid = 900;
	t.pos[0] = 1;
	t.pos[1] = 2;
	t.pos[2] = 65535;
	t.use_count = 2;
	t.last_fire_time = 4.5f;
	t.flags = 0x21;
	t.activator_uid = 11;
	t.switch_back_timer = -1;
	t.hold_timer = 300;
	b.n_triggers = 1;
	std::strcpy(b.goals[0].name, "found_key");
	b.goals[0].value = 1;
	b.n_goals = 1;
	b.deleted_event_uids[0] = 333;
	b.n_deleted_events = 1;
	b.n_clutter = 300;

	// Checking the size first keeps the loop from reading past the struct.
	ASSERT_EQ(w.b.size(), sizeof(SaveImage));
	const auto *bytes = reinterpret_cast<const char *>(img.get());
	for (size_t i = 0; i < w.b.size(); i++)
		ASSERT_EQ(bytes[i], w.b[i]) << "first difference at byte " << i;
}

// A fresh image is all zero; the message log's accessors reach its entries
// inside the header.
TEST(SaveLayout, ClearedImageAndMessageLog)
{
	sr_clear_image();
	const auto *p = reinterpret_cast<const uint8_t *>(sr_image());
	EXPECT_EQ(std::count(p, p + sizeof(SaveImage), 0), (long)sizeof(SaveImage));
	sr_msglog_set_count(80);
	sr_msglog_set_newest(79);
	sr_msglog_set_lines(200);
	// The header opens the image, so entry 0 lies at byte 62406 and each entry takes 264 bytes.
	EXPECT_EQ(sr_msglog_entry(1) - p, 62406 + 264);
	// With 80 entries the last index is 79. The indexes just outside give null instead of an
	// address in a neighbouring field.
	EXPECT_EQ(sr_msglog_entry(80), nullptr);
	EXPECT_EQ(sr_msglog_entry(-1), nullptr);
	EXPECT_EQ(sr_image()->header.msglog_count + sr_image()->header.msglog_newest + sr_image()->header.msglog_lines,
		  80 + 79 + 200);
	sr_clear_image();
}

TEST(SavePacking, Positions)
{
	// Each axis is scaled to 65536 steps across the box: x = 0 gives (0 + 10) / 20 * 65536 =
	// 32768. The far corner would reach 65536, one more than the field holds. The y axis has no
	// width to divide by.
	const Vector3 mn{-10, 0, 5}, mx{10, 0, 7};
	struct Case {
		Vector3 pos;
		uint16_t want[3];
	} cases[] = {
		{{-10, 0, 5}, {0, 0, 0}},
		{{10, 0, 7}, {65535, 0, 65535}},      // the far corner saturates
		{{0, 0, 6}, {32768, 0, 32768}},
		{{10.001f, 0, 6}, {0, 0, 0}},         // outside on one axis: all zero
		{{0, 0.001f, 6}, {0, 0, 0}},          // the flat axis admits only its value
		{{NAN, 0, 6}, {0, 0, 0}},
	};
	for (const Case &c : cases) {
		// Starting at 9 shows that a rejected point really has its zeros written. The result is
		// then the same as for the low corner, so a reader cannot tell the two apart.
		uint16_t out[3] = {9, 9, 9};
		sr_pack_pos(mn, mx, c.pos, out);
		EXPECT_EQ(out[0], c.want[0]) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
		EXPECT_EQ(out[1], c.want[1]);
		EXPECT_EQ(out[2], c.want[2]);
	}
	// 16384 is a quarter of the way: 5 + 2 * 0.25 = 5.5. On the flat axis even 65535 gives back
	// the one value.
	const uint16_t mid[3] = {32768, 65535, 16384};
	Vector3 back;
	sr_unpack_pos(mn, mx, mid, &back);
	EXPECT_FLOAT_EQ(back.x, 0.0f);
	EXPECT_FLOAT_EQ(back.y, 0.0f);
	EXPECT_FLOAT_EQ(back.z, 5.5f);
}

TEST(SavePacking, DirectionsScalarsTimersAndWeaponOrder)
{
	int16_t d[3];
	// The vector is normalised to (0, 0.6, 0.8) and scaled by 32767, then truncated: 26213.6
	// becomes 26213.
	sr_pack_dir({0, 3, 4}, d);
	EXPECT_EQ(d[0], 0);
	EXPECT_EQ(d[1], 19660);
	EXPECT_EQ(d[2], 26213);
	// A zero vector has no length to divide by and must pack to zeros. The OR is zero only if all
	// three are.
	sr_pack_dir({0, 0, 0}, d);
	EXPECT_EQ(d[0] | d[1] | d[2], 0);
	Vector3 v{9, 9, 9};
	sr_unpack_dir(d, &v); // a zero record still gives a unit vector
	EXPECT_EQ(v.x, 1.0f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_EQ(v.z, 0.0f);

	// x32 and x8 count steps of 1/32 and 1/8. 5000 overflows in both and clamps to the int16_t
	// limits instead of wrapping, and NaN becomes 0.
	struct Scalar {
		float value;
		int16_t x32, x8;
	} scalars[] = {
		{2.5f, 80, 20},
		{-1.99f, -63, -15}, // truncated toward zero
		{1023.0f, 32736, 8184},
		{5000.0f, 32767, 32767},
		{-5000.0f, -32768, -32768},
		{1e30f, 32767, 32767},
		{std::numeric_limits<float>::quiet_NaN(), 0, 0},
	};
	for (const Scalar &s : scalars) {
		EXPECT_EQ(sr_pack_x32(s.value), s.x32) << s.value;
		EXPECT_EQ(sr_pack_x8(s.value), s.x8) << s.value;
	}
	EXPECT_EQ(sr_unpack_x32(80), 2.5f);
	EXPECT_EQ(sr_unpack_x8(-20), -2.5f);

	// A timestamp that was never set packs to -1, and -1 unpacks to an invalid one. Otherwise the
	// record holds the time left, not an absolute time.
	Timestamp t;
	EXPECT_EQ(sr_pack_timestamp(t), -1);
	t.set(1500);
	EXPECT_EQ(sr_pack_timestamp(t), 1500);
	sr_unpack_timestamp(&t, -1);
	EXPECT_FALSE(t.valid());
	sr_unpack_timestamp(&t, 250);
	EXPECT_EQ(t.time_left(), 250);
	sr_unpack_timestamp(&t, 2000000000); // a swapped file's nonsense stays on the near side
	EXPECT_EQ(t.time_left(), TIMESTAMP_HALF);

	// Slots are stored as bytes, so an empty slot of -1 is saved as 255 and must come back as -1,
	// like any index above 63.
	EXPECT_EQ(sr_unpack_weapon_order(0), 0);
	EXPECT_EQ(sr_unpack_weapon_order(63), 63);
	EXPECT_EQ(sr_unpack_weapon_order(64), -1);
	EXPECT_EQ(sr_unpack_weapon_order(255), -1);
}

class SaveFixups : public ScriptTest {};

TEST_F(SaveFixups, ResolveToHandlesAndStopAtCapacity)
{
	Object *o = make(OBJ_TYPE_CLUTTER);
	ASSERT_TRUE(o);
	// The fixup list is shared state, so leftovers would upset the count checked below.
	sr_clear_uid_fixups();
	int a = 5, b = 5, c = 5;
	EXPECT_TRUE(sr_add_uid_fixup(o->uid, &a));
	// Adding does not look the uid up: -1 and an unknown uid are both accepted, and their fields
	// end as -1 on resolving.
	EXPECT_TRUE(sr_add_uid_fixup(-1, &b));
	EXPECT_TRUE(sr_add_uid_fixup(123456, &c));
	sr_resolve_uid_fixups();
	EXPECT_EQ(a, o->handle);
	EXPECT_EQ(b, -1);
	EXPECT_EQ(c, -1);
	EXPECT_EQ(sr_uid_fixup_count(), 0);

	// The list holds the address of each field until it is resolved, so the fields must live at
	// least that long.
	static int fields[SAVE_MAX_UID_FIXUPS + 1];
	for (int i = 0; i < SAVE_MAX_UID_FIXUPS; i++)
		ASSERT_TRUE(sr_add_uid_fixup(o->uid, &fields[i]));
	// A full list refuses the entry but still sets the field to -1, so no stale value passes for a
	// handle.
	fields[SAVE_MAX_UID_FIXUPS] = 7;
	EXPECT_FALSE(sr_add_uid_fixup(o->uid, &fields[SAVE_MAX_UID_FIXUPS]));
	EXPECT_EQ(fields[SAVE_MAX_UID_FIXUPS], -1);
	sr_resolve_uid_fixups();
	EXPECT_EQ(fields[0], o->handle);
	EXPECT_EQ(fields[SAVE_MAX_UID_FIXUPS - 1], o->handle);
}

} // namespace
