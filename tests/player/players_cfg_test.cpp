// The player's settings file: where the held settings sit in it, reading
// them back, files that are short or of another version, the settings of
// parts that do not hold theirs yet kept through a read and a write, and the
// mod's own file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/players_cfg.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/ui/ui.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

class PlayersCfgTest : public ::testing::Test {
protected:
	TempDir dir;
	Player player;

	void SetUp() override
	{
		cmdline_cleanup();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".cfg", 0);
	}
	void TearDown() override
	{
		shadows_enabled = 1;
		mesh_detail_option = 0;
		cmdline_cleanup();
		plat_run_exit_handlers();
	}

	std::string file(const char *name = "players.cfg") { return dir.read(name); }
	bool exists(const char *name = "players.cfg") { return std::filesystem::exists(dir.file(name)); }

	// A whole file of the given version whose record bytes are all fill.
	static std::string made(int version, uint8_t fill, size_t size = PLAYERS_CFG_FILE_SIZE)
	{
		std::string b(size, char(fill));
		b[0] = char(version);
		std::memset(b.data() + 1, 0, 32);
		return b;
	}
};

TEST_F(PlayersCfgTest, HeldSettingsAtTheirPlacesAndReadBack)
{
	player.name = "Ada";
	for (int i = 0; i < 32; i++)
		player.weapon_pref[i] = i < 2 ? 7 - i : -1;
	shadows_enabled = 0;
	mesh_detail_option = 2;
	ASSERT_TRUE(players_cfg_write(&player));

	const std::string b = file();
	ASSERT_EQ(b.size(), size_t(PLAYERS_CFG_FILE_SIZE));
	auto byte = [&](int at) { return uint8_t(b[size_t(at)]); };
	const int rec = PLAYERS_CFG_HEADER_SIZE;
	EXPECT_EQ(byte(0), PLAYERS_CFG_VERSION);
	EXPECT_EQ(std::string(b.c_str() + 1), "Ada");
	EXPECT_EQ(std::string(b.c_str() + rec), "Ada");
	EXPECT_EQ(std::string(b.c_str() + rec + 52), "Ada");
	EXPECT_EQ(byte(rec + 116), 2);
	EXPECT_EQ(byte(rec + 121) & 0x80, 0) << "option bit 15: shadows off";
	EXPECT_EQ(byte(rec + 200), 7);
	EXPECT_EQ(byte(rec + 202), 6);
	EXPECT_EQ(byte(rec + 204), 0xFF);
	EXPECT_EQ(byte(rec + 205), 0xFF) << "-1 as a 16-bit value";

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
	// Volumes, difficulty, gamma, bindings: every record byte 0x42 but the held ones.
	std::string b = made(27, 0x42);
	std::memset(b.data() + PLAYERS_CFG_HEADER_SIZE + PLAYERS_CFG_NAME_AGAIN, 0, 48);
	dir.write("players.cfg", b);
	ASSERT_TRUE(players_cfg_read(&player));
	ASSERT_TRUE(players_cfg_write(&player));
	const std::string after = file();
	ASSERT_EQ(after.size(), b.size());
	for (int at : {32, 44, 100, 128, 264, 272, 1040, 1055})
		EXPECT_EQ(after[size_t(PLAYERS_CFG_HEADER_SIZE + at)], 0x42) << at;
	// Option bits other than the shadows' kept too.
	EXPECT_EQ(uint8_t(after[size_t(PLAYERS_CFG_HEADER_SIZE + 120)]), 0x42);
}

TEST_F(PlayersCfgTest, ModHasItsOwnFile)
{
	cmdline_parse_text("game -mod abc", false, true);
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
	EXPECT_EQ((uint8_t(b[size_t(options)]) | uint8_t(b[size_t(options + 1)]) << 8) & 0x3C0, 0x340);

	Player fresh;
	ASSERT_TRUE(players_cfg_read(&fresh));
	EXPECT_EQ(fresh.hud_shown, 1);
	EXPECT_EQ(fresh.hud_health_shown, 0);
	EXPECT_EQ(fresh.hud_ammo_shown, 1);
	EXPECT_EQ(fresh.persona_shown, 1);
}
