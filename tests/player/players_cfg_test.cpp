// The player's settings file: where the held settings sit in it, reading
// them back, files that are short or of another version, the settings of
// parts that do not hold theirs yet kept through a read and a write, and the
// mod's own file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

// Checks the player's settings file byte by byte: a test sets settings or builds a raw file, calls
// players_cfg_read or players_cfg_write, then compares file bytes and settings. The settings live
// partly in the Player object and partly in program globals such as shadows_enabled, gr_gamma and
// player_video. GoogleTest makes a new fixture for each test, so the Player and the TempDir start
// fresh, but the globals do not; TearDown has to put them back. The command line counts as shared
// state too, since -mod changes which file is used.
class PlayersCfgTest : public ::testing::Test {
protected:
	TempDir dir;
	Player player;

	void SetUp() override
	{
		// A -mod left on the command line would send the test to another file name, so it is
		// cleared before anything is read or written.
		cmdline_cleanup();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".cfg", 0);
	}
	void TearDown() override
	{
		// A successful read changes these globals. A new setting that the file stores in a global
		// needs a line here, or its value leaks into the next test.
		shadows_enabled = 1;
		decals_enabled = 1;
		mesh_detail_option = 0;
		player_video = PlayerVideoSettings();
		for (int c = 0; c < 3; c++)
			snd_set_class_volume(c, 1.0f);
		game_set_difficulty(1);
		gr_set_gamma(1.0f);
		gib_blood_on = true;
		cmdline_cleanup();
		plat_run_exit_handlers();
	}

	std::string file(const char *name = "players.cfg") { return dir.read(name); }
	bool exists(const char *name = "players.cfg") { return std::filesystem::exists(dir.file(name)); }

	// A whole file of the given version whose record bytes are all fill.
	static std::string made(int version, uint8_t fill, size_t size = PLAYERS_CFG_FILE_SIZE)
	{
		// The size must cover at least the version byte and the 32 name bytes after it, because
		// both are written whatever size is asked for. Smaller sizes than the default give the
		// truncated files.
		std::string b(size, char(fill));
		b[0] = char(version);
		std::memset(b.data() + 1, 0, 32);
		return b;
	}
};

TEST_F(PlayersCfgTest, HeldSettingsAtTheirPlacesAndReadBack)
{
	player.name = "Ada";
	// Slot 0 gets 7, slot 1 gets 6 and the other thirty get -1, so the first three slots show
	// order, width and sign in the file.
	for (int i = 0; i < 32; i++)
		player.weapon_pref[i] = i < 2 ? 7 - i : -1;
	shadows_enabled = 0;
	mesh_detail_option = 2;
	ASSERT_TRUE(players_cfg_write(&player));

	const std::string b = file();
	ASSERT_EQ(b.size(), size_t(PLAYERS_CFG_FILE_SIZE));
	// Goes through uint8_t because char may be signed, in which case 0xFF would compare as -1.
	auto byte = [&](int at) { return uint8_t(b[size_t(at)]); };
	const int rec = PLAYERS_CFG_HEADER_SIZE;
	EXPECT_EQ(byte(0), PLAYERS_CFG_VERSION);
	EXPECT_EQ(std::string(b.c_str() + 1), "Ada");
	EXPECT_EQ(std::string(b.c_str() + rec), "Ada");
	EXPECT_EQ(std::string(b.c_str() + rec + 52), "Ada");
	EXPECT_EQ(byte(rec + 116), 2);
	// The options are a 32-bit value at record offset 120, low byte first, so bit 15 is the top
	// bit of byte 121.
	EXPECT_EQ(byte(rec + 121) & 0x80, 0) << "option bit 15: shadows off";
	// Preferences are 16 bits each from offset 200, low byte first: slot 0 is at 200, slot 1 at
	// 202 and slot 2 at 204.
	EXPECT_EQ(byte(rec + 200), 7);
	EXPECT_EQ(byte(rec + 202), 6);
	EXPECT_EQ(byte(rec + 204), 0xFF);
	EXPECT_EQ(byte(rec + 205), 0xFF) << "-1 as a 16-bit value";

	// A second Player and globals set to the opposite values make sure that what is checked below
	// came from the file and was not left over from the write.
	Player fresh;
	shadows_enabled = 1;
	mesh_detail_option = 0;
	ASSERT_TRUE(players_cfg_read(&fresh));
	EXPECT_STREQ(fresh.name.c_str(), "Ada");
	EXPECT_EQ(fresh.weapon_pref[1], 6);
	EXPECT_EQ(fresh.weapon_pref[2], -1);
	EXPECT_EQ(shadows_enabled, 0);
	EXPECT_EQ(mesh_detail_option, 2);

	// Shadows on sets the bit.
	shadows_enabled = 1;
	ASSERT_TRUE(players_cfg_write(&fresh));
	EXPECT_EQ(uint8_t(file()[size_t(rec + 121)]) & 0x80, 0x80);
}

// A refused read must change nothing, so size and version have to be checked before any setting is
// applied. The two refusals differ in what happens to the file: a short one stays on disk, a
// full-sized one of another version is deleted.
TEST_F(PlayersCfgTest, ShortFilesAreIgnoredAndOtherVersionsRemoved)
{
	struct Case {
		const char *what;
		std::string bytes;
		bool kept;
	} cases[] = {
		{"header only", made(27, 0x11, PLAYERS_CFG_HEADER_SIZE), true},
		{"one byte short", made(27, 0x11, PLAYERS_CFG_FILE_SIZE - 1), true},
		{"empty", std::string(), true},
		{"version 26", made(26, 0x11), false},
		{"version 28", made(28, 0x11), false},
	};
	for (const Case &c : cases) {
		// File and settings are set again for each case, since an earlier case may have deleted
		// the file.
		dir.write("players.cfg", c.bytes);
		player.name = "Kept";
		shadows_enabled = 1;
		mesh_detail_option = 1;
		EXPECT_FALSE(players_cfg_read(&player)) << c.what;
		EXPECT_STREQ(player.name.c_str(), "Kept") << c.what;
		EXPECT_EQ(shadows_enabled, 1) << c.what;
		EXPECT_EQ(mesh_detail_option, 1) << c.what;
		EXPECT_EQ(exists(), c.kept) << c.what;
	}
}

TEST_F(PlayersCfgTest, SettingsNotHeldYetSurviveAReadAndAWrite)
{
	// Blood, the multiplayer character, the reserved bytes, the value at 124
	// and the bindings of controls the program does not have: all 0x42.
	std::string b = made(27, 0x42);
	// The second name takes 48 bytes from offset 52, so the cleared part ends just before offset
	// 100, which is checked below.
	std::memset(b.data() + PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_NAME_AGAIN, 0, 48);
	dir.write("players.cfg", b);
	ASSERT_TRUE(players_cfg_read(&player));
	ASSERT_TRUE(players_cfg_write(&player));
	const std::string after = file();
	ASSERT_EQ(after.size(), b.size());
	// The offsets sit at the edges of their areas: 199 is the last byte before the weapon
	// preferences, and 272 and 1039 are the first and last bytes of the binding table, since 272 +
	// 6 * 128 = 1040.
	for (int at : {48, 100, 104, 124, 132, 199, 270, 272, 1039})
		EXPECT_EQ(after[size_t(PLAYERS_CFG_HEADER_SIZE + at)], 0x42) << at;
	// Every option bit, held or not, as it was (0x42 sets held and unheld ones).
	for (int at = 120; at < 124; at++)
		EXPECT_EQ(uint8_t(after[size_t(PLAYERS_CFG_HEADER_SIZE + at)]), 0x42) << at;
}

TEST_F(PlayersCfgTest, ModHasItsOwnFile)
{
	cmdline_parse_text("game -mod abc", false, true);
	// The game's own file is valid here, so a read that fell back to it when the mod's file was
	// refused would return true and fail the test.
	dir.write("players.cfg", made(27, 0x11));
	dir.write("players_abc.cfg", made(26, 0x11));
	EXPECT_FALSE(players_cfg_read(&player));
	EXPECT_FALSE(exists("players_abc.cfg")) << "its wrong version removed";
	EXPECT_TRUE(exists()) << "the game's own file left alone";
	player.name = "Modder";
	ASSERT_TRUE(players_cfg_write(&player));
	EXPECT_EQ(file("players_abc.cfg").size(), size_t(PLAYERS_CFG_FILE_SIZE));
	EXPECT_EQ(file(), made(27, 0x11));
}

} // namespace

TEST_F(PlayersCfgTest, HudDisplayOptionsAreOptionBitsSixToNine)
{
	Player defaults;
	EXPECT_EQ(defaults.hud_shown + defaults.hud_health_shown + defaults.hud_ammo_shown + defaults.persona_shown, 4)
		<< "all shown by default";
	player.hud_health_shown = 0;
	ASSERT_TRUE(players_cfg_write(&player));
	const std::string b = file();
	const int options = PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_OPTIONS;
	// The mask 0x3C0 covers bits 6 to 9. With health off, 0x340 remains, which is bits 6, 8 and 9,
	// so health is bit 7.
	EXPECT_EQ((uint8_t(b[size_t(options)]) | uint8_t(b[size_t(options + 1)]) << 8) & 0x3C0, 0x340);

	Player fresh;
	ASSERT_TRUE(players_cfg_read(&fresh));
	EXPECT_EQ(fresh.hud_shown, 1);
	EXPECT_EQ(fresh.hud_health_shown, 0);
	EXPECT_EQ(fresh.hud_ammo_shown, 1);
	EXPECT_EQ(fresh.persona_shown, 1);
}

namespace {

// Offsets in these three helpers count from the start of the record; the header is added here.
// Bytes go low first, so -1 becomes FF FF and -7 becomes F9 FF.
void put16(std::string &b, int at, int v)
{
	b[size_t(PLAYERS_CFG_HEADER_SIZE + at)] = char(v & 0xFF);
	b[size_t(PLAYERS_CFG_HEADER_SIZE + at + 1)] = char((v >> 8) & 0xFF);
}
void put32(std::string &b, int at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b[size_t(PLAYERS_CFG_HEADER_SIZE + at + i)] = char(v >> (8 * i));
}
void putf(std::string &b, int at, float f)
{
	// Copies the bits unchanged, so a NaN can be put into the file as well.
	uint32_t u;
	std::memcpy(&u, &f, 4);
	put32(b, at, u);
}

} // namespace

// Reads a file in which every field is filled, checks a sample of the settings, then writes it and
// demands the same bytes back. This catches a field that is moved, dropped or rewritten in another
// form.
TEST_F(PlayersCfgTest, ARoundTripKeepsEveryFieldHeldOrNot)
{
	control_set_defaults(&player.controls);
	const int count = player.controls.count;
	ASSERT_GT(count, 0);
	// There must be binding slots past the program's own controls, or the round trip would not
	// show that unused slots are kept.
	ASSERT_LT(count, CONTROL_MAX);
	// Every byte a pattern, then the held fields set to values they can hold.
	std::string b(PLAYERS_CFG_FILE_SIZE, '\0');
	// The step of 7 is odd, so any 256 bytes in a row are all different, and a field written at a
	// wrong offset shows up in the comparison.
	for (size_t i = 0; i < b.size(); i++)
		b[i] = char(i * 7 + 3);
	b[0] = char(PLAYERS_CFG_VERSION);
	std::memset(b.data() + 1, 0, 32);
	std::memcpy(b.data() + 1, "Ada", 3);
	std::memset(b.data() + PLAYERS_CFG_HEADER_SIZE, 0, 32);
	std::memcpy(b.data() + PLAYERS_CFG_HEADER_SIZE, "Ada", 3);
	std::memset(b.data() + PLAYERS_CFG_HEADER_SIZE + 52, 0, 48);
	std::memcpy(b.data() + PLAYERS_CFG_HEADER_SIZE + 52, "Ada", 3);
	putf(b, 32, 0.25f), putf(b, 36, 0.5f), putf(b, 40, 0.75f);
	put32(b, 44, 3);
	put32(b, 108, 2), put32(b, 112, 1), put32(b, 116, 2);
	// The set bits are 0, 1, 3 to 5, 8 to 12, 14, 17, 19 and 21.
	put32(b, 120, 0x002A5F3Bu); // a mix of held and unheld option bits
	putf(b, 128, 1.5f);
	putf(b, 264, 0.35f);
	b[size_t(PLAYERS_CFG_HEADER_SIZE + 268)] = 1;
	b[size_t(PLAYERS_CFG_HEADER_SIZE + 269)] = char(count);
	// A binding is six bytes: first key, second key and mouse button, 16 bits each, with -1 for
	// none. Control 1 gets key 3, second key 101 and no button; control 3 gets no first key,
	// second key 103 and button 3.
	for (int i = 0; i < count; i++) {
		put16(b, 272 + 6 * i, i % 3 == 0 ? -1 : 2 + i);
		put16(b, 272 + 6 * i + 2, i % 4 == 0 ? -1 : 100 + i);
		put16(b, 272 + 6 * i + 4, i % 3 == 0 ? i % 5 : -1);
	}
	// An axis map holds its source above two flag bits. 1u << 2 | 3 is 7, source 1 with both flags
	// set; 0xFFFFFFFC has all source bits set and both flags clear, and must read as no source.
	put32(b, 1040, 0u << 2 | 1), put32(b, 1044, 1u << 2 | 3), put32(b, 1048, 0xFFFFFFFCu), put32(b, 1052, 2);
	for (int i = 0; i < 32; i++)
		put16(b, 200 + 2 * i, i % 5 == 0 ? -1 : 63 - i);
	// 0x100 has a zero low byte, so blood is only read as on if the whole 32-bit value is tested.
	// It must also be written back as 0x100, not as a plain 1.
	put32(b, 48, 0x100), put32(b, 100, 4);
	putf(b, 124, 0.625f);
	dir.write("players.cfg", b);
	gib_blood_on = false;

	ASSERT_TRUE(players_cfg_read(&player));
	EXPECT_TRUE(gib_blood_on) << "any value but 0 is on";
	EXPECT_EQ(player.multi_character, 4);
	EXPECT_EQ(player.unit_setting, 0.625f);
	EXPECT_EQ(player.weapon_pref[0], -1);
	EXPECT_EQ(player.weapon_pref[1], 62);
	// Option bits 1 (shells), 3 (crouch toggle) and 11 (subtitles): 0x002A5F3B has 1 and 3 set, 11 set.
	EXPECT_EQ(player.shell_casings, 1);
	EXPECT_EQ(player.crouch_toggle, 1);
	EXPECT_EQ(player.subtitles_shown, 1);
	EXPECT_FLOAT_EQ(snd_get_class_volume(1), 0.5f);
	EXPECT_EQ(game_get_chosen_difficulty(), 3);
	EXPECT_EQ(player_video.preset, 2);
	EXPECT_EQ(player_video.texture_level, 1);
	EXPECT_EQ(mesh_detail_option, 2);
	EXPECT_FLOAT_EQ(gr_gamma, 1.5f);
	EXPECT_FLOAT_EQ(player.controls.mouse_sensitivity, 0.35f);
	EXPECT_EQ(player.controls.controls[1].key1, 3);
	EXPECT_EQ(player.controls.controls[3].mouse, 3);
	EXPECT_EQ(player.controls.axis_maps[1].invert, 1);
	EXPECT_EQ(player.controls.axis_maps[2].source, CONTROL_AXIS_NONE);
	// Option bits: 0x002A5F3B has bit 12 (autoswitch) and bit 13 set, 16 clear, 17 set, 21 set.
	EXPECT_EQ(player.autoswitch_empty, 1);
	EXPECT_EQ(player.avoid_self_damage, 0);
	EXPECT_EQ(decals_enabled, 0);
	EXPECT_EQ(player_video.dynamic_lights, 1);
	EXPECT_EQ(player_video.mip_filter_off, 1);

	ASSERT_TRUE(players_cfg_write(&player));
	const std::string after = file();
	ASSERT_EQ(after.size(), b.size());
	// ASSERT stops at the first differing byte; one shifted field would otherwise report hundreds
	// of failures.
	for (size_t i = 0; i < b.size(); i++)
		ASSERT_EQ(uint8_t(after[i]), uint8_t(b[i])) << "file offset " << i;
}

// Bad values are handled by kind. Volumes, gamma and the value at 124 are clamped to their range,
// a NaN volume or gamma becomes 1.0, choices fall back to 0, bindings to -1, and a bad difficulty
// leaves the current one.
TEST_F(PlayersCfgTest, StoredValuesOutOfRangeGiveTheirDefaults)
{
	control_set_defaults(&player.controls);
	const int count = player.controls.count;
	std::string b = made(27, 0);
	const float nan = std::nanf("");
	putf(b, 32, nan), putf(b, 36, 7.0f), putf(b, 40, -1.0f);
	put32(b, 44, 5);
	put32(b, 108, 7), put32(b, 112, 9), put32(b, 116, uint32_t(-3));
	putf(b, 128, nan);
	putf(b, 264, nan);
	b[size_t(PLAYERS_CFG_HEADER_SIZE + 269)] = char(count);
	// The zeros from made would bind every control to key 0 and button 0, so all are unbound first
	// and only the bad values below stand out.
	for (int i = 0; i < count; i++)
		put16(b, 272 + 6 * i, -1), put16(b, 272 + 6 * i + 2, -1), put16(b, 272 + 6 * i + 4, -1);
	put16(b, 272, 300);      // control 0: key 300
	put16(b, 272 + 2, -7);   // its second key
	put16(b, 272 + 6 + 4, 9); // control 1: mouse button 9
	// Source 57 does not exist, so the map must end up with no source.
	put32(b, 1040, 57u << 2 | 1);
	dir.write("players.cfg", b);
	game_set_difficulty(2);

	ASSERT_TRUE(players_cfg_read(&player));
	EXPECT_FLOAT_EQ(snd_get_class_volume(0), 1.0f);
	EXPECT_FLOAT_EQ(snd_get_class_volume(1), 1.0f);
	EXPECT_FLOAT_EQ(snd_get_class_volume(2), 0.0f);
	EXPECT_EQ(game_get_chosen_difficulty(), 2) << "kept";
	EXPECT_EQ(player_video.preset, 0);
	EXPECT_EQ(player_video.texture_level, 0);
	EXPECT_EQ(mesh_detail_option, 0);
	EXPECT_FLOAT_EQ(gr_gamma, 1.0f);
	EXPECT_FLOAT_EQ(player.controls.mouse_sensitivity, CONTROL_DEFAULT_SENSITIVITY);
	EXPECT_EQ(player.controls.controls[0].key1, -1);
	EXPECT_EQ(player.controls.controls[0].key2, -1);
	EXPECT_EQ(player.controls.controls[1].mouse, -1);
	EXPECT_EQ(player.controls.axis_maps[0].source, CONTROL_AXIS_NONE);

	// Gamma, the value at 124, weapon preferences and the character at and past their ends.
	const struct {
		// Each row is one file: four stored values, then what a read must make of them. The first
		// two rows lie outside the ranges, the last one on their upper ends, which must be
		// accepted unchanged: gamma 2.2, unit 1.0, weapon 63 and character 30.
		float gamma, unit;
		int pref, character;
		float want_gamma, want_unit;
		int want_pref, want_character;
	} ends[] = {
		{0.1f, -3.0f, 64, 31, 0.7f, 0.0f, -1, 0},
		{9.0f, 7.0f, -2, -1, 2.2f, 1.0f, -1, 0},
		{2.2f, 1.0f, 63, 30, 2.2f, 1.0f, 63, 30},
	};
	for (const auto &e : ends) {
		putf(b, 128, e.gamma);
		putf(b, 124, e.unit);
		put16(b, 200, e.pref);
		put32(b, 100, uint32_t(e.character));
		dir.write("players.cfg", b);
		ASSERT_TRUE(players_cfg_read(&player));
		EXPECT_FLOAT_EQ(gr_gamma, e.want_gamma) << e.gamma;
		EXPECT_EQ(player.unit_setting, e.want_unit) << e.unit;
		EXPECT_EQ(player.weapon_pref[0], e.want_pref) << e.pref;
		EXPECT_EQ(player.multi_character, e.want_character) << e.character;
	}
	gr_set_gamma(1.5f);
	gr_set_gamma(nan);
	EXPECT_FLOAT_EQ(gr_gamma, 1.5f) << "not a number leaves the gamma";
}

TEST_F(PlayersCfgTest, AFileFromBeforeTheOptionsKeepsTheProgramsVolumesGammaAndSwitches)
{
	// Written when only the name, the weapon order, the HUD options, shadows
	// and mesh detail were kept: every other field is zero.
	std::string b = made(27, 0);
	// Bits 15 and 7, which is 0x8080: shadows and the health display on, every other option bit
	// clear.
	put32(b, 120, 1u << 15 | 1u << PLAYERS_CFG_OPTION_HUD_HEALTH_BIT);
	put32(b, 116, 1);
	dir.write("players.cfg", b);
	for (int c = 0; c < 3; c++)
		snd_set_class_volume(c, 0.8f);
	// A stored gamma of zero must count as not stored. Clamped like the 0.1 in the range test, it
	// would come out as 0.7 instead of 1.2.
	gr_set_gamma(1.2f);
	game_set_difficulty(2);
	// Their option bits are clear in this file, so taking the bits at face value would turn both
	// off. The HUD bits are different: hud_shown is expected to follow its clear bit.
	player.fpgun_shown = player.reticle_shown = 1;
	ASSERT_TRUE(players_cfg_read(&player));
	for (int c = 0; c < 3; c++)
		EXPECT_FLOAT_EQ(snd_get_class_volume(c), 0.8f) << c;
	EXPECT_FLOAT_EQ(gr_gamma, 1.2f);
	EXPECT_EQ(game_get_chosen_difficulty(), 2);
	EXPECT_EQ(player.fpgun_shown, 1);
	EXPECT_EQ(player.reticle_shown, 1);
	EXPECT_EQ(player_video.dynamic_lights, 1);
	// What such a file did hold is taken.
	EXPECT_EQ(player.hud_health_shown, 1);
	EXPECT_EQ(player.hud_shown, 0);
	EXPECT_EQ(shadows_enabled, 1);
	EXPECT_EQ(mesh_detail_option, 1);
}

// A mod name becomes part of a file name, so one with a slash, a backslash or two dots is dropped
// and the game's own players.cfg is used instead.
TEST_F(PlayersCfgTest, AModNameThatLeavesTheFolderIsRefused)
{
	for (const char *mod : {"../x", "a/b", "..\\up", ".."}) {
		SCOPED_TRACE(mod);
		// Removes the previous pass's -mod, so that each name is tried alone.
		cmdline_cleanup();
		cmdline_parse_text((std::string("game -mod ") + mod).c_str(), false, true);
		char name[300];
		players_cfg_file_name(name, sizeof name);
		EXPECT_STREQ(name, "players.cfg");
		player.name = "Safe";
		ASSERT_TRUE(players_cfg_write(&player));
	}
	const std::filesystem::path folder(dir.path());
	EXPECT_FALSE(std::filesystem::exists(folder / ".." / "x.cfg"));
	size_t files = 0;
	// The listing also shows subfolders, so a folder created from part of a mod name would fail
	// here just as a stray file would.
	for (const auto &e : std::filesystem::directory_iterator(folder)) {
		EXPECT_EQ(e.path().filename(), "players.cfg");
		files++;
	}
	EXPECT_EQ(files, 1u);
}

// The control count at offset 269 is zero here, and that must leave the whole control block alone.
// Read literally, the zeros would give a sensitivity of 0, disabled axes and mouse button 0 on the
// first control.
TEST_F(PlayersCfgTest, ARecordWithoutControlsKeepsTheProgramsControls)
{
	control_set_defaults(&player.controls);
	// Copied before the read, because the read works on player.controls itself.
	const ControlBindings before = player.controls;
	dir.write("players.cfg", made(27, 0));
	ASSERT_TRUE(players_cfg_read(&player));
	EXPECT_FLOAT_EQ(player.controls.mouse_sensitivity, before.mouse_sensitivity);
	for (int m = 0; m < CONTROL_AXIS_MAPS; m++)
		EXPECT_EQ(player.controls.axis_maps[m].enabled, before.axis_maps[m].enabled) << m;
	EXPECT_EQ(player.controls.controls[0].mouse, before.controls[0].mouse);
}
