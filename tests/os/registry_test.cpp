/*
 * Runs the registry-style settings calls against a real file in a temporary directory and checks
 * return codes, output values and the exact text on disk. The fixture points the process-wide
 * settings store at that file and sets the root key; a test then either writes the file by hand
 * and reloads it, or calls the writers and reads the file back. Reads return 0 when a value of the
 * wanted type is found and -1 otherwise; writes and deletes return -1 when they are refused or
 * cannot be saved. A malformed root name ends the program, which the tests catch as exit code 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <string>

#include "ksdk/os/console.h"
#include "ksdk/os/registry.h"
#include "platform/plat_settings.h"
#include "tests/support/test_support.h"

namespace {

// The store outlives a test while dir does not, so opening and parking the store must bracket the
// directory's life.
class RegistryTest : public ::testing::Test {
protected:
	TempDir dir;
	void SetUp() override
	{
		// The file does not exist yet, so a test starts from an empty store.
		plat_settings_open(dir.file("settings.ini"));
		// These two names make up the key that a null key name stands for,
		// Software\Kestrine\Bramblecort; a name such as "Version" is taken relative to it.
		reg_set_root("Kestrine", "Bramblecort");
	}
	// gtest destroys the members after TearDown, so the store is moved to another path while dir
	// still exists.
	void TearDown() override { plat_settings_open(parked_settings_path()); }
	// Replaces the settings file with hand-written text and reloads it.
	void hand_edit(const std::string &text)
	{
		dir.write("settings.ini", text);
		// The load is expected to return an empty result; the test with unreadable lines opens the
		// store itself instead of coming through here.
		EXPECT_TRUE(plat_settings_open(dir.file("settings.ini")).empty());
	}
};

// Every read misses. Calls that take a default must store it and still return -1; the two string
// reads without a default must leave the caller's text alone.
TEST_F(RegistryTest, EmptyStoreGivesDefaultsAndWritesNothing)
{
	// One default is -1, the same number as the miss code, so the return value and the output are
	// checked separately.
	const struct {
		const char *name;
		int def;
	} ints[] = {
		{"Geometry Cache Size", 8}, {"ForcePort", 7755}, {"Resolution Bit Depth", 16},
		{"Resolution Width", 640}, {"Resolution Height", 480}, {"Resolution Backbuffer Format", -1},
		{"Selected Video Card", 0}, {"EAX", 0}, {"Fast Animations", 1}, {"ListLAN", 0},
		{"ServerPasswordChecked", 0}, {"ServerListSimultaneous_ping", 16}, {"MultiServerListBinDerDunDat", 0},
		{"UpdateRate", 2600},
	};
	for (const auto &v : ints) {
		// Not a default of any row, so the second check passes only if the call stored something.
		int out = 12345;
		EXPECT_EQ(reg_read_int(nullptr, v.name, &out, v.def), -1) << v.name;
		EXPECT_EQ(out, v.def) << v.name;
	}
	int major = 77;
	EXPECT_EQ(reg_read_int("Version", "Major", &major, 0), -1);

	char buf[REG_TEXT_BUF] = "untouched";
	EXPECT_EQ(reg_read_string_buf(nullptr, "Soundcard", buf, sizeof buf), -1);
	EXPECT_STREQ(buf, "untouched");
	// Same buffer as before: with a default given, a miss now replaces the text.
	EXPECT_EQ(reg_read_string_default(nullptr, "ConnectionSpeed", buf, sizeof buf, "None"), -1);
	EXPECT_STREQ(buf, "None");
	std::string s = "kept";
	EXPECT_EQ(reg_read_string(nullptr, "GameTracker", &s), -1);
	EXPECT_EQ(s, "kept");
	float f = 0;
	EXPECT_EQ(reg_read_float(nullptr, "Gamma", &f, 1.5f), -1);
	EXPECT_EQ(f, 1.5f);

	// A read that stored its default on a miss would leave an entry here or create the file.
	EXPECT_EQ(plat_settings().size(), 0u);
	EXPECT_FALSE(std::ifstream(dir.file("settings.ini")).good());
}

// Covers what a person may type: names in other capitals, a comment line, blanks around the equals
// sign, and decimal, negative and hexadecimal numbers.
TEST_F(RegistryTest, HandEditedValuesAreHonoured)
{
	const std::string text = "; my settings\n"
				 "[software\\KESTRINE\\bramblecort]\n"
				 "Resolution Width = dword:1024\n"
				 "Resolution Backbuffer Format = dword:-1\n"
				 "ServerName = string:  My Server\n"
				 "[Software\\Kestrine\\Bramblecort\\Version]\n"
				 "major = dword:0x7\n";
	hand_edit(text);
	int w = 0, fmt = 0, major = 0;
	EXPECT_EQ(reg_read_int(nullptr, "resolution width", &w, 640), 0);
	EXPECT_EQ(w, 1024);
	// The default is 0 here, so the -1 can only come from the file.
	EXPECT_EQ(reg_read_int(nullptr, "Resolution Backbuffer Format", &fmt, 0), 0);
	EXPECT_EQ(fmt, -1);
	EXPECT_EQ(reg_read_int("Version", "Major", &major, 0), 0);
	EXPECT_EQ(major, 7);
	std::string name;
	EXPECT_EQ(reg_read_string(nullptr, "ServerName", &name), 0);
	// Blanks before the type belong to the syntax, but everything after "string:" is the value, so
	// its two leading spaces survive.
	EXPECT_EQ(name, "  My Server");
	// Writing what is already there leaves the person's file as it is.
	EXPECT_EQ(reg_write_int("Version", "Major", 7), 0);
	EXPECT_EQ(reg_write_string(nullptr, "ServerName", "  My Server"), 0);
	// Compared byte for byte: a save that dropped the comment line or turned 0x7 into 7 would fail
	// here.
	EXPECT_EQ(dir.read("settings.ini"), text);
}

// A typed read takes only its own type: a text where a number is read is not
// its bytes (which once stopped the game at the graphics device), but the
// default, named once on the console with the file.
TEST_F(RegistryTest, ValuesOfAnotherTypeGiveTheDefault)
{
	// Bits and Gamma hold the same 32 bits, 0x3fc00000, which is 1.5 as a float; Gamma lists them
	// low byte first as 00 00 c0 3f. They differ only in their stored type.
	hand_edit("[Software\\Kestrine\\Bramblecort]\n"
		  "Resolution Height = string:480\n"
		  "OneByte = binary:05\n"
		  "Bits = dword:0x3fc00000\n"
		  "Gamma = binary:0000c03f\n"
		  "Short = string:ab\n");
	// Capture has to start before the first typed read, because a mismatch is reported when the
	// value is read.
	testing::internal::CaptureStderr();
	struct Case {
		const char *name;
		int value, result;
	};
	// Gamma has the four bytes of an int and is refused all the same, since it is binary and not a
	// dword.
	const Case ints[] = {{"Resolution Height", 480, -1}, {"OneByte", 480, -1}, {"Gamma", 480, -1},
			     {"Bits", 0x3fc00000, 0}};
	for (const Case &c : ints) {
		// The second round must give the same result as the first; the search further down checks
		// that it adds no second message for Resolution Height.
		for (int twice = 0; twice < 2; twice++) {
			int v = -9;
			EXPECT_EQ(reg_read_int(nullptr, c.name, &v, 480), c.result) << c.name;
			EXPECT_EQ(v, c.value) << c.name;
		}
	}
	float f = 0;
	// A float comes only from a four-byte binary: Bits has the right bits under the wrong type,
	// OneByte the right type but one byte.
	EXPECT_EQ(reg_read_float(nullptr, "Bits", &f, 2.0f), -1);
	EXPECT_EQ(f, 2.0f);
	EXPECT_EQ(reg_read_float(nullptr, "OneByte", &f, 2.0f), -1);
	EXPECT_EQ(f, 2.0f);
	EXPECT_EQ(reg_read_float(nullptr, "Gamma", &f, 2.0f), 0);
	EXPECT_EQ(f, 1.5f);
	std::string s = "kept";
	EXPECT_EQ(reg_read_string(nullptr, "Bits", &s), -1);
	EXPECT_EQ(s, "kept");
	char buf[16] = "kept";
	EXPECT_EQ(reg_read_string_default(nullptr, "OneByte", buf, sizeof buf, "def"), -1);
	EXPECT_STREQ(buf, "def");
	std::string said = testing::internal::GetCapturedStderr();
	const std::string file = dir.file("settings.ini");
	EXPECT_NE(said.find("Settings file " + file + ": Resolution Height is not a number (dword:<number>); its "
			    "default is used\n"),
		  std::string::npos)
		<< said;
	EXPECT_NE(said.find("Bits is not 4 bytes"), std::string::npos) << said;
	// OneByte has already missed as an int and as a float, yet its miss as a text is still
	// expected in the output.
	EXPECT_NE(said.find("OneByte is not a text"), std::string::npos) << said;
	// Once per value and load, however often it is read.
	size_t first = said.find("Resolution Height is not");
	// Searching from one character past the first hit finds only a repeat.
	EXPECT_EQ(said.find("Resolution Height is not", first + 1), std::string::npos) << said;

	// The raw read gives whatever is stored: it clears the whole buffer and
	// says how much it placed.
	unsigned char raw[8];
	// The pattern makes bytes that the read did not clear visible.
	memset(raw, 0xaa, sizeof raw);
	// Goes in as the room in the buffer and comes back as the bytes stored: 2 for "ab", with no
	// terminator counted.
	size_t size = sizeof raw;
	EXPECT_EQ(reg_read_value(nullptr, "Short", raw, &size), 0);
	EXPECT_EQ(size, 2u);
	EXPECT_EQ(raw[0], 'a');
	EXPECT_EQ(raw[2], 0);
	EXPECT_EQ(raw[7], 0);
	// Exactly the length of "480": the value fits although no room is left for a terminator.
	size = 3;
	EXPECT_EQ(reg_read_value(nullptr, "Resolution Height", raw, &size), 0);
	EXPECT_EQ(size, 3u);
	EXPECT_EQ(memcmp(raw, "480", 3), 0);
}

// A file with lines the game cannot read, or one its owner made read-only, is
// named in one line when the settings are first used, and never changed:
// writes hold for the run without a message each.
TEST_F(RegistryTest, AFileTheGameWillNotChangeIsNamedOnce)
{
	struct Case {
		// A std::string, because one case has a zero byte in the middle of its text.
		std::string text;
		bool read_only;
		// What follows the file's path in the message; the path is known only at run time.
		const char *said;
	};
	const Case cases[] = {
		{"[Software\\Kestrine\\Bramblecort]\nA = dword:1x\nForcePort = dword:27000\nB = float:2\n", false,
		 ": lines 2, 4 cannot be read; the game reads the rest and will not change the file\n"},
		{"[Software\\Kestrine\\Bramblecort]\nForcePort = dword:27000\nName = string:a" + std::string(1, '\0') +
			 "b\n",
		 false, ": line 3 cannot be read; the game reads the rest and will not change the file\n"},
		{"[Software\\Kestrine\\Bramblecort]\nForcePort = dword:27000\n", true,
		 " is read-only: its values are used and the game will not save settings\n"},
	};
	for (const Case &c : cases) {
		dir.write("settings.ini", c.text);
		// Set after the write, since a file with mode 0400 would refuse it.
		chmod(dir.file("settings.ini").c_str(), c.read_only ? 0400 : 0600);
		testing::internal::CaptureStderr();
		plat_settings_open(dir.file("settings.ini"));
		int port = 0;
		EXPECT_EQ(reg_read_int(nullptr, "ForcePort", &port, 7755), 0);
		EXPECT_EQ(port, 27000);
		// -1 says the value was not saved, not that it was lost: Minor reads back as 20 below.
		EXPECT_EQ(reg_write_int("Version", "Major", 1), -1);
		EXPECT_EQ(reg_write_int("Version", "Minor", 20), -1);
		EXPECT_EQ(reg_write_int(nullptr, "ForcePort", 28000), -1);
		EXPECT_EQ(reg_delete(nullptr, "ForcePort"), -1);
		std::string said = testing::internal::GetCapturedStderr();
		// Tested for equality over the open, the read, the three writes and the delete, so a
		// second message from any of them fails.
		EXPECT_EQ(said, "Settings file " + dir.file("settings.ini") + c.said);
		EXPECT_EQ(dir.read("settings.ini"), c.text);
		EXPECT_EQ(reg_read_int("Version", "Minor", &port, 0), 0) << "the value holds for the run";
		EXPECT_EQ(port, 20);
	}
	// Takes back the 0400 that the last case left on the file.
	chmod(dir.file("settings.ini").c_str(), 0600);
}

TEST_F(RegistryTest, TextReadsStayInsideTheirBuffers)
{
	const std::string long_text(3000, 'x');
	hand_edit("[Software\\Kestrine\\Bramblecort]\nLong = string:" + long_text + "\n");
	std::string s;
	EXPECT_EQ(reg_read_string(nullptr, "Long", &s), 0);
	// A read into a std::string is cut as well, to the text buffer less its terminator, and the
	// cut still counts as success.
	EXPECT_EQ(s, std::string(REG_TEXT_BUF - 1, 'x'));
	char small[8];
	EXPECT_EQ(reg_read_string_default(nullptr, "Long", small, sizeof small, "d"), 0);
	EXPECT_STREQ(small, "xxxxxxx");
	EXPECT_EQ(reg_read_string_default(nullptr, "Missing", small, sizeof small, "a long default"), -1);
	// A default obeys the same limit: seven characters and the terminator fill the eight bytes.
	EXPECT_STREQ(small, "a long ");
}

TEST_F(RegistryTest, WritesReachTheFileAndSurviveAReload)
{
	EXPECT_EQ(reg_write_int(nullptr, "UpdateRate", -5), 0);
	EXPECT_EQ(reg_write_float(nullptr, "Gamma", 1.5f), 0);
	EXPECT_EQ(reg_write_string(nullptr, "ServerName", "Bramble Yard"), 0);
	EXPECT_EQ(reg_write_int("Version", "Build", 3), 0);
	const std::string text = dir.read("settings.ini");
	EXPECT_NE(text.find("[Software\\Kestrine\\Bramblecort]\n"), std::string::npos);
	// A dword is written unsigned, so -5 becomes 4294967296 - 5 = 4294967291; the read after the
	// reload must turn it back into -5.
	EXPECT_NE(text.find("UpdateRate = dword:4294967291\n"), std::string::npos);
	EXPECT_NE(text.find("Gamma = binary:0000c03f\n"), std::string::npos);
	EXPECT_NE(text.find("ServerName = string:Bramble Yard\n"), std::string::npos);
	EXPECT_NE(text.find("[Software\\Kestrine\\Bramblecort\\Version]\nBuild = dword:3\n"), std::string::npos);

	// Reloading makes the reads below depend on the file's text and not on values still in memory.
	ASSERT_TRUE(plat_settings_open(dir.file("settings.ini")).empty());
	int rate = 0;
	float gamma = 0;
	std::string name;
	EXPECT_EQ(reg_read_int(nullptr, "UpdateRate", &rate, 0), 0);
	EXPECT_EQ(rate, -5);
	EXPECT_EQ(reg_read_float(nullptr, "Gamma", &gamma, 0), 0);
	EXPECT_EQ(gamma, 1.5f);
	EXPECT_EQ(reg_read_string(nullptr, "ServerName", &name), 0);
	EXPECT_EQ(name, "Bramble Yard");

	// A value the file could not hold is refused and the file stays as it was.
	EXPECT_EQ(reg_write_string(nullptr, "ServerName", "two\nlines"), -1);
	// An equals sign separates name and value in the file, so it cannot be part of a name; an
	// empty name is refused too.
	EXPECT_EQ(reg_write_int(nullptr, "a=b", 1), -1);
	EXPECT_EQ(reg_write_int(nullptr, "", 1), -1);
	// A dword is four bytes and only two are given.
	EXPECT_EQ(reg_write_value(nullptr, "Odd", REG_TYPE_DWORD, "ab", 2), -1);
	// text was taken before the reload, so this also shows that opening and reading left the file
	// alone.
	EXPECT_EQ(dir.read("settings.ini"), text);
}

TEST_F(RegistryTest, Delete)
{
	reg_write_int("Version", "Major", 1);
	reg_write_int("Version", "Minor", 20);
	reg_write_int(nullptr, "EAX", 1);
	EXPECT_EQ(reg_delete("Version", "Minor"), 0);
	// Deleting what is already gone is reported as a failure.
	EXPECT_EQ(reg_delete("Version", "Minor"), -1);
	int v = 0;
	EXPECT_EQ(reg_read_int("Version", "Minor", &v, 99), -1);
	// The root has a sub-key, so it cannot go; the sub-key can.
	EXPECT_EQ(reg_delete(nullptr, nullptr), -1);
	// Major is still inside: values do not keep a key from being deleted, sub-keys do. The root
	// goes the same way with EAX in it.
	EXPECT_EQ(reg_delete("Version", nullptr), 0);
	EXPECT_EQ(reg_read_int("Version", "Major", &v, 99), -1);
	EXPECT_EQ(reg_delete(nullptr, nullptr), 0);
	EXPECT_EQ(plat_settings().size(), 0u);
	EXPECT_EQ(dir.read("settings.ini").find("EAX"), std::string::npos);
}

// reg_split_key parts a name into root and sub-key, and reg_store_key makes the section name from
// them. Current-user keys are stored without a prefix; the other roots keep theirs in capitals,
// however it was typed.
TEST_F(RegistryTest, KeyNamesAndRoots)
{
	struct Case {
		const char *key;
		RegHkey root;
		const char *subkey;
		const char *store_key;
	};
	const Case cases[] = {
		{nullptr, REG_HKEY_CURRENT_USER, "Software\\Kestrine\\Bramblecort", "Software\\Kestrine\\Bramblecort"},
		{"Version", REG_HKEY_CURRENT_USER, "Software\\Kestrine\\Bramblecort\\Version",
		 "Software\\Kestrine\\Bramblecort\\Version"},
		{"HKEY_LOCAL_MACHINE\\Software\\X", REG_HKEY_LOCAL_MACHINE, "Software\\X", "HKEY_LOCAL_MACHINE\\Software\\X"},
		{"hkey_Classes_Root\\a\\b", REG_HKEY_CLASSES_ROOT, "a\\b", "HKEY_CLASSES_ROOT\\a\\b"},
		{"HKEY_USERS", REG_HKEY_USERS, "", "HKEY_USERS"},
		{"HKEY_CURRENT_USER\\Software\\Y", REG_HKEY_CURRENT_USER, "Software\\Y", "Software\\Y"},
		{"HKEY_CURRENT_USER", REG_HKEY_CURRENT_USER, "", ""},
	};
	for (const Case &c : cases) {
		// Filled beforehand, so a bare root name must actively set the sub-key to empty.
		std::string sub = "junk";
		EXPECT_EQ(reg_split_key(c.key, &sub), c.root) << (c.key ? c.key : "null");
		EXPECT_EQ(sub, c.subkey);
		EXPECT_EQ(reg_store_key(c.root, sub), c.store_key);
	}

	// A name that starts with HKEY must match a root in full: neither "hkeyword" nor a root with
	// an extra X may pass as something else.
	const char *bogus[] = {"HKEY_FOO\\Software", "hkeyword", "HKEY_LOCAL_MACHINEX\\a", "HKEY_"};
	for (const char *key : bogus) {
		std::string sub;
		EXPECT_EXIT_CODE(reg_split_key(key, &sub), 1);
		EXPECT_NE(std::string(console_last_fatal_text()).find("Bogus HKEY_ string: "), std::string::npos) << key;
	}
	EXPECT_EXIT_CODE(reg_parse_hkey("HKEY_FOO"), 1);
	EXPECT_NE(std::string(console_last_fatal_text()).find("Bogus HKEY_ string: HKEY_FOO\n"), std::string::npos);
	// The source file is named from the top of the source tree, never by the
	// build machine's folders.
	EXPECT_NE(std::string(console_last_fatal_text()).find("\nFile: ksdk/os/registry.cpp - Line: "),
		  std::string::npos)
		<< console_last_fatal_text();
	// The default does not help here: a bad root ends the program even in a typed read.
	int v = 0;
	EXPECT_EXIT_CODE(reg_read_int("HKEY_FOO\\Software", "x", &v, 0), 1);
}

TEST_F(RegistryTest, OtherRootsAreSeparateTreesInTheSameFile)
{
	// Both sections have the path Software\X and differ only in the root, so a mix-up would return
	// the other text.
	hand_edit("[HKEY_LOCAL_MACHINE\\Software\\X]\nPath = string:/srv/game\n"
		  "[Software\\X]\nPath = string:mine\n");
	std::string s;
	EXPECT_EQ(reg_read_string("HKEY_LOCAL_MACHINE\\Software\\X", "Path", &s), 0);
	EXPECT_EQ(s, "/srv/game");
	EXPECT_EQ(reg_read_string("hkey_current_user\\Software\\X", "Path", &s), 0);
	EXPECT_EQ(s, "mine");
	EXPECT_EQ(reg_write_int("HKEY_USERS\\S-1\\Cfg", "N", 2), 0);
	EXPECT_EQ(reg_write_int("HKEY_CURRENT_USER", "Top", 3), 0);
	const std::string text = dir.read("settings.ini");
	EXPECT_NE(text.find("[HKEY_USERS\\S-1\\Cfg]\nN = dword:2\n"), std::string::npos);
	// The current-user root itself has an empty store name, hence the empty section header.
	EXPECT_NE(text.find("[]\nTop = dword:3\n"), std::string::npos);
	// The file the game wrote reads back whole.
	EXPECT_TRUE(plat_settings_open(dir.file("settings.ini")).empty());
	int v = 0;
	EXPECT_EQ(reg_read_int("HKEY_CURRENT_USER", "Top", &v, 0), 0);
	EXPECT_EQ(v, 3);
	// Without its root the same path is looked up below Software\Kestrine\Bramblecort, where
	// nothing was stored.
	EXPECT_EQ(reg_read_int("S-1\\Cfg", "N", &v, 0), -1);
}

} // namespace
