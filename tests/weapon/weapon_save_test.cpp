/*
 * Checks the saved form of live weapons in both directions. weapon_save_live packs them into
 * fixed-size records, at most eight, that name other objects by uid; weapon_restore_live makes
 * weapons from such bytes, and sr_resolve_uid_fixups then turns the uids into handles, so it has
 * to run after the restore. The tests compare one record with an independently written one,
 * overfill the buffer, take a weapon through the round trip and feed damaged records in.
 */
#include <cmath>
#include <limits>

#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/sr.h"
#include "tests/support/weapon_save_writer.h"
#include "tests/weapon/weapon_obj_fixture.h"

namespace {

using weapon_save::Record;

// The level's box is x 0..30, y 0..10, z 0..10 (grown by the solid's tolerance).
class WeaponSaveTest : public WeaponObjTest {
protected:
	// The buffer has room for the full eight records and is filled with 0xEE, so a byte the writer
	// did not touch can be told from a zero it wrote.
	std::vector<uint8_t> save(int *count)
	{
		std::vector<uint8_t> out(WEAPON_SAVE_MAX * WEAPON_SAVE_RECORD_SIZE, 0xEE);
		uint8_t n = 0;
		weapon_save_live(out.data(), &n);
		*count = n;
		return out;
	}
};

// The record's bytes against the layout table, field by field.
TEST_F(WeaponSaveTest, GoldenBytesOfARecord)
{
	Entity *host = guard({10, 1, 5});
	Entity *target = guard({15, 1, 5});
	Weapon *w = fire(CHARGE, {5, 5, 5}, {0, 0, 1});
	ASSERT_TRUE(host && target && w);
	w->physics.vel = {1, -2, 0.5f};
	// The word is replaced as a whole, so that the expected record does not depend on what
	// creation put there.
	w->physics.flags = 0x80000870u;
	w->physics.ang_momentum = {0.25f, 0, -1};
	w->life = 10;
	w->lifetime_left = 7.5f;
	w->weapon_flags = WF_STUCK | WF_ALT_FIRE;
	w->stuck_handle = host->handle;
	w->stick_pos = {0.5f, 1, -0.25f};
	w->stick_orient = mat_identity;
	w->shooter_friendliness = 2;
	w->target_handle = target->handle;
	w->pierce_power_left = 0.75f;
	w->thrust_left = 0.125f;
	w->launch_pos = {1, 2, 3};
	int count = 0;
	std::vector<uint8_t> bytes = save(&count);
	ASSERT_EQ(count, 1);
	const Vector3 lo = level->solid.box_min, hi = level->solid.box_max;
	// Positions are stored as 16-bit fractions of the level's box on each axis. Over a box of 30
	// m, x 5 becomes floor(5 * 65536 / 30) = 10922, slightly different once the box has its
	// tolerance. The box is therefore read from the solid.
	auto packed = [&](int k, float p) { return std::floor((p - lo[k]) * 65536.0f / (hi[k] - lo[k])); };
	const std::vector<uint8_t> expect = weapon_save::write(
		Record()
			.set("uid", {double(w->uid)})
			.set("parent uid", {-1})
			.set("life x 8", {80})
			.set("armour x 8", {0})
			.set("packed position", {packed(0, 5), packed(1, 5), packed(2, 5)})
			.set("velocity x 32", {32, -64, 16})
			.set("friendliness", {1})
			.set("host prop", {255})
			.set("orientation", {0, 0, 0, 16383})
			.set("flags", {double(w->flags)})
			.set("host uid", {-1})
			.set("angular momentum", {0.25, 0, -1})
			.set("physics flags", {double(0x80000870u)})
			.set("type", {CHARGE})
			.set("lifetime left", {7.5})
			.set("weapon flags", {double(WF_STUCK | WF_ALT_FIRE)})
			.set("stuck uid", {double(host->uid)})
			.set("stick position", {0.5, 1, -0.25})
			.set("stick orientation", {1, 0, 0, 0, 1, 0, 0, 0, 1})
			.set("shooter friendliness", {2})
			.set("target uid", {double(target->uid)})
			.set("pierce power left", {0.75})
			.set("thrust left", {0.125})
			.set("launch position", {1, 2, 3}));
	const std::vector<uint8_t> got(bytes.begin(), bytes.begin() + WEAPON_SAVE_RECORD_SIZE);
	// Comparing field by field makes a failure name the field that differs instead of the whole
	// record.
	for (const weapon_save::Field &f : weapon_save::layout()) {
		const int size = (f.kind == weapon_save::I32 || f.kind == weapon_save::U32 || f.kind == weapon_save::F32)
					 ? 4
					 : (f.kind == weapon_save::U8 || f.kind == weapon_save::PAD ? 1 : 2);
		const std::vector<uint8_t> a(got.begin() + f.offset, got.begin() + f.offset + size * f.count);
		const std::vector<uint8_t> b(expect.begin() + f.offset, expect.begin() + f.offset + size * f.count);
		EXPECT_EQ(a, b) << f.name;
	}
	// The type at 60 and the lifetime at 64, spelled out.
	EXPECT_EQ(std::vector<uint8_t>(got.begin() + 60, got.begin() + 68),
		  (std::vector<uint8_t>{5, 0, 0, 0, 0x00, 0x00, 0xF0, 0x40}));
	EXPECT_EQ(bytes[WEAPON_SAVE_RECORD_SIZE], 0xEE) << "nothing past the one record";
}

TEST_F(WeaponSaveTest, ANinthLiveWeaponIsNotSaved)
{
	for (int i = 0; i < 10; i++)
		ASSERT_NE(fire(CHARGE, {5, 5, 1.0f + float(i) * 0.5f}, {0, 0, 1}), nullptr);
	// Nine of the ten charges may now be saved, one more than fits, so the records hold the second
	// to the ninth.
	weapon_first()->flags |= OF_NO_SAVE;
	int count = 0;
	std::vector<uint8_t> bytes = save(&count);
	EXPECT_EQ(count, 8);
	// The first was skipped; the record of the ninth (the tenth made) is not there.
	EXPECT_EQ(obj_find_by_uid((int)(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24)),
		  weapon_next(weapon_first()));
}

TEST_F(WeaponSaveTest, RestoreRoundTripWithUidFixups)
{
	Entity *host = guard({10, 1, 5});
	Weapon *w = fire(CHARGE, {5, 5, 5}, {1, 0, 0});
	w->stuck_handle = host->handle;
	w->stick_pos = {0, 1, 0};
	w->lifetime_left = 3;
	w->pierce_power_left = 0.5f;
	int count = 0;
	std::vector<uint8_t> bytes = save(&count);
	const int uid = w->uid;
	// The weapon goes but its host stays, so the host's uid can be resolved to the same handle
	// later.
	obj_delete(w);
	ASSERT_EQ(weapon_count_live(), 0);

	weapon_restore_live(bytes.data(), (int)bytes.size(), count);
	// Until this runs the stuck and target handles are not final.
	sr_resolve_uid_fixups();
	Weapon *r = weapon_first();
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->uid, uid);
	EXPECT_EQ(r->info_index, CHARGE);
	EXPECT_FLOAT_EQ(r->lifetime_left, 3);
	EXPECT_FLOAT_EQ(r->pierce_power_left, 0.5f);
	EXPECT_EQ(r->stuck_handle, host->handle);
	EXPECT_EQ(r->target_handle, -1);
	// One packing step along x is about 30 / 65536 = 0.0005 m, well inside this tolerance.
	EXPECT_NEAR(r->pos.x, 5, 0.01f);
	EXPECT_NEAR(r->orient.fvec.x, 1, 1e-3f);
}

// A save file is outside input: the count byte, the type and the floats are
// checked before anything is made.
TEST_F(WeaponSaveTest, HostileRecordsAreSkipped)
{
	for (int i = 0; i < 3; i++)
		fire(CHARGE, {5, 5, 2.0f + float(i)}, {0, 0, 1});
	int count = 0;
	std::vector<uint8_t> bytes = save(&count);
	// The damage below is done to the second and third records, so all three have to be there.
	ASSERT_EQ(count, 3);
	obj_delete_all_but_persistent();
	weapon_list_init();
	// The type of the second record is past the table; the third holds a NaN.
	bytes[WEAPON_SAVE_RECORD_SIZE + 60] = 99;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	std::memcpy(&bytes[2 * WEAPON_SAVE_RECORD_SIZE + 64], &nan, 4);
	// A count byte of 255 over three records' bytes reads three.
	weapon_restore_live(bytes.data(), 3 * WEAPON_SAVE_RECORD_SIZE, 255);
	sr_resolve_uid_fixups();
	EXPECT_EQ(weapon_count_live(), 1);
	// Never more than eight, whatever the count and the bytes say.
	std::vector<uint8_t> many(12 * WEAPON_SAVE_RECORD_SIZE);
	// Twelve copies of the first, undamaged record. They share one uid, which does not stop them
	// from being made.
	for (int i = 0; i < 12; i++)
		std::memcpy(&many[i * WEAPON_SAVE_RECORD_SIZE], bytes.data(), WEAPON_SAVE_RECORD_SIZE);
	obj_delete_all_but_persistent();
	weapon_list_init();
	weapon_restore_live(many.data(), (int)many.size(), 12);
	sr_resolve_uid_fixups();
	EXPECT_EQ(weapon_count_live(), 8);
}

} // namespace
