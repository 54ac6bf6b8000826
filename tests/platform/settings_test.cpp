/*
 * Exercises SettingsStore, which files typed values under a key and a name and moves them between
 * memory and a text file. The tests bring text in through parse or load, change values with set
 * and remove, and judge the result with find, serialize or the bytes that save leaves on disk.
 * Reading and writing are tied together by the damaged state: once a line could not be read, save
 * returns false. Tests that touch real files work in a TempDir of their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/plat_settings.h"
#include "tests/support/test_support.h"

TEST(SettingsStore, RoundTripKeepsTypesAndIgnoresCase)
{
	TempDir dir;
	SettingsStore s;
	s.set_path(dir.file("cfg/sub/settings.ini"));
	SettingValue d;
	// The type stays at its default, which the store treats as a dword. The number lies above the
	// signed 32-bit range, so a signed conversion on the way out or in would show.
	d.dword = 0xfffffffeu;
	s.set("Software\\A", "Width", d);
	SettingValue t;
	t.type = SettingType::String;
	// Holds both '=' and ';', so it survives only if a line is split at its first '=' and a ';'
	// inside a value starts no comment.
	t.text = "hello = world; with spaces";
	s.set("Software\\A", "Name", t);
	SettingValue b;
	b.type = SettingType::Binary;
	b.bytes = {0x00, 0xff, 0x10};
	s.set("Software\\B", "Blob", b);
	ASSERT_TRUE(s.save());

	// The test makes no cfg/sub itself; it exists once save has returned, and both folder and file
	// are open to their owner alone.
	struct stat st;
	ASSERT_EQ(stat(dir.file("cfg/sub/settings.ini").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	ASSERT_EQ(stat(dir.file("cfg/sub").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);

	SettingsStore r;
	std::vector<std::string> errors;
	ASSERT_TRUE(r.load(dir.file("cfg/sub/settings.ini"), &errors));
	EXPECT_TRUE(errors.empty());
	ASSERT_NE(r.find("software\\a", "WIDTH"), nullptr);
	EXPECT_EQ(r.find("software\\a", "WIDTH")->dword, 0xfffffffeu);
	EXPECT_EQ(r.find("SOFTWARE\\A", "name")->text, "hello = world; with spaces");
	EXPECT_EQ(r.find("Software\\B", "Blob")->bytes, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
	// A name counts only within its key: Width was set under Software\A, not here.
	EXPECT_EQ(r.find("Software\\B", "Width"), nullptr);
}

TEST(SettingsStore, HandEditedFileIsHonoured)
{
	SettingsStore s;
	std::vector<std::string> errors;
	// Blanks around a key line, a name or the '=' are dropped, and so is the '\r' of each line
	// end. An empty string is a valid value.
	s.parse("; comment\n# another\r\n\n  [Software\\X]  \r\n  Port=dword:0x10 \r\nNeg = dword:-1\nText=string:\n",
		&errors);
	EXPECT_TRUE(errors.empty());
	EXPECT_FALSE(s.damaged());
	EXPECT_EQ(s.find("Software\\X", "Port")->dword, 16u);
	// A negative number is kept as its 32-bit pattern, so -1 becomes 0xffffffff.
	EXPECT_EQ(s.find("Software\\X", "Neg")->dword, 0xffffffffu);
	EXPECT_EQ(s.find("Software\\X", "Text")->text, "");
}

// A file as large as the reader takes (1 MB) of distinct values used to take
// seconds to read, one search of every earlier value per line.
TEST(SettingsStore, ValuesSeenAgainKeepTheLastAndLargeFilesRead)
{
	SettingsStore s;
	std::vector<std::string> errors;
	std::string text = "[Software\\X]\nPort = dword:1\n[software\\x]\nPORT = string:second\n[Other]\nport = dword:3\n";
	// Stopping 64 bytes short leaves room for the last round (28 bytes with five-digit numbers)
	// and the 21 bytes added below, so the text stays under 1 MB.
	for (int i = 0; text.size() < (1u << 20) - 64; i++)
		text += "[Many]\nv" + std::to_string(i) + " = dword:" + std::to_string(i) + "\n";
	text += "[MANY]\nV0 = dword:99\n";
	s.parse(text, &errors);
	EXPECT_TRUE(errors.empty());
	ASSERT_NE(s.find("Software\\X", "port"), nullptr);
	// The later line replaces the type as well as the value: Port was dword 1 and is now a string.
	EXPECT_EQ(s.find("Software\\X", "port")->text, "second");
	EXPECT_EQ(s.find("other", "Port")->dword, 3u);
	EXPECT_EQ(s.find("many", "v0")->dword, 99u);
	EXPECT_EQ(s.find("many", "v1000")->dword, 1000u);
	// Parsing into a store that already holds values updates them in place.
	s.parse("[Other]\nPort = dword:4\n", &errors);
	EXPECT_EQ(s.find("other", "port")->dword, 4u);
	// Repeated values were merged while reading, so the written text must give the same count when
	// read back.
	size_t n = s.size();
	SettingsStore again;
	again.parse(s.serialize(), &errors);
	EXPECT_EQ(again.size(), n);
	EXPECT_TRUE(errors.empty());
}

TEST(SettingsStore, BadLinesAreReportedAndTheFileIsNotRewritten)
{
	// Each text holds one fault, hence exactly one error apiece. 4294967296 is 2^32, one past the
	// largest dword, and is refused rather than wrapped to 0.
	const char *bad[] = {
		"Name = dword:1\n",                 // value before any key
		"[Software]\nName = dword:12x\n",   // not a number
		"[Software]\nName = dword:4294967296\n",
		"[Software]\nName = float:1\n",     // unknown type
		"[Software]\nName = binary:abc\n",  // odd hex
		"[Software]\n= dword:1\n",          // no name
		"[Software\n",                      // unclosed key
		"[Software]\nno equals sign\n",
	};
	for (const char *text : bad) {
		// A new store for each text, so the damage from one cannot pass for that of the next.
		SettingsStore s;
		std::vector<std::string> errors;
		s.parse(text, &errors);
		EXPECT_TRUE(s.damaged()) << text;
		EXPECT_EQ(errors.size(), 1u) << text;
		s.set_path("/nonexistent/never-written.ini");
		EXPECT_FALSE(s.save());
	}
}

TEST(SettingsStore, MissingFileIsEmptyAndUnreadableFileIsAnError)
{
	TempDir dir;
	SettingsStore s;
	std::vector<std::string> errors;
	// A file that does not exist is a normal start, not an error: load succeeds and the store is
	// empty.
	EXPECT_TRUE(s.load(dir.file("missing.ini"), &errors));
	EXPECT_EQ(s.size(), 0u);
	// A folder where the file should be cannot be read.
	EXPECT_FALSE(s.load(dir.path(), &errors));
	EXPECT_FALSE(errors.empty());
	EXPECT_TRUE(s.damaged());
}

TEST(SettingsStore, EntriesTheFileCannotHoldAreRefused)
{
	struct Case {
		const char *key;
		const char *name;
		const char *text;
	};
	// Written as a line, these would read back as something else: outer blanks are trimmed, '='
	// would end the name early, a leading ';', '#' or '[' makes a comment or a key, and a line
	// break cuts the entry in two. So set refuses them before anything is stored.
	const Case cases[] = {
		{"K", "", "x"},     {"K", " lead", "x"}, {"K", "trail ", "x"}, {"K", "a=b", "x"},
		{"K", ";c", "x"},   {"K", "#c", "x"},    {"K", "[c", "x"},     {"K", "a\nb", "x"},
		{"a\nb", "N", "x"}, {" K", "N", "x"},    {"K\t", "N", "x"},    {"K", "N", "two\nlines"},
		{"K", "N", "cr\r"},
	};
	for (const Case &c : cases) {
		SettingsStore s;
		SettingValue v;
		v.type = SettingType::String;
		v.text = c.text;
		EXPECT_FALSE(s.set(c.key, c.name, v)) << c.key << "/" << c.name << "/" << c.text;
		EXPECT_EQ(s.size(), 0u);
	}
}

TEST(SettingsStore, WrittenTextReadsBackTheSame)
{
	TempDir dir;
	SettingsStore s;
	s.set_path(dir.file("settings.ini"));
	SettingValue t;
	t.type = SettingType::String;
	t.text = "  [odd] = ; text # \t ";
	// The empty key needs a key line in the file too, since a value ahead of any key is an error.
	// In the next entry the ']' must come back as part of the key, not end it.
	ASSERT_TRUE(s.set("", "Top", t));
	ASSERT_TRUE(s.set("a]b", "x y", t));
	// Trailing blanks cannot survive the line form, so they go at once.
	EXPECT_EQ(s.find("", "top")->text, "  [odd] = ; text #");
	ASSERT_TRUE(s.save());
	SettingsStore r;
	std::vector<std::string> errors;
	ASSERT_TRUE(r.load(dir.file("settings.ini"), &errors)) << (errors.empty() ? "" : errors[0]);
	EXPECT_EQ(r.find("", "Top")->text, "  [odd] = ; text #");
	EXPECT_EQ(r.find("A]B", "X Y")->text, "  [odd] = ; text #");
}

// A person's file keeps its comments, blank lines, order and spelling through
// the game's writes: only changed values change, new ones join their key's
// section, and a new key (the first run's "Version") is added at the end.
TEST(SettingsStore, CommentsAndLayoutSurviveEveryWrite)
{
	TempDir dir;
	// Starts with a UTF-8 byte order mark and gives ForcePort twice; the last one counts. 0x6978
	// is 27000, so both lines agree.
	const std::string text = "\xEF\xBB\xBF; my machine\r\n"
				 "[Software\\Kestrine\\Bramblecort]\r\n"
				 "  ForcePort=dword:27000\r\n"
				 "# the card\r\n"
				 "Soundcard = string:no sound\r\n"
				 "ForcePort = dword:0x6978\r\n"
				 "\r\n"
				 "; trailing words\r\n";
	dir.write("settings.ini", text);
	SettingsStore s;
	std::vector<std::string> errors;
	ASSERT_TRUE(s.load(dir.file("settings.ini"), &errors)) << (errors.empty() ? "" : errors[0]);
	EXPECT_EQ(s.find("Software\\Kestrine\\Bramblecort", "ForcePort")->dword, 0x6978u);

	SettingValue v;
	v.dword = 1;
	ASSERT_TRUE(s.set("Software\\Kestrine\\Bramblecort\\Version", "Major", v));
	v.dword = 7755;
	ASSERT_TRUE(s.set("software\\kestrine\\bramblecort", "forceport", v));
	v.dword = 2;
	ASSERT_TRUE(s.set("Software\\Kestrine\\Bramblecort", "EAX", v));
	ASSERT_TRUE(s.save());
	// The earlier ForcePort line is gone, while the last is rewritten in place, in decimal and
	// with the file's spelling, not the "forceport" passed to set. EAX goes after the section's
	// last value, ahead of the blank line. Added lines end in "\r\n" like the rest.
	EXPECT_EQ(dir.read("settings.ini"), "\xEF\xBB\xBF; my machine\r\n"
					    "[Software\\Kestrine\\Bramblecort]\r\n"
					    "# the card\r\n"
					    "Soundcard = string:no sound\r\n"
					    "ForcePort = dword:7755\r\n"
					    "EAX = dword:2\r\n"
					    "\r\n"
					    "; trailing words\r\n"
					    "\r\n"
					    "[Software\\Kestrine\\Bramblecort\\Version]\r\n"
					    "Major = dword:1\r\n");
	ASSERT_TRUE(s.remove("Software\\Kestrine\\Bramblecort", "Soundcard"));
	ASSERT_TRUE(s.save());
	SettingsStore r;
	ASSERT_TRUE(r.load(dir.file("settings.ini"), &errors));
	EXPECT_EQ(r.find("Software\\Kestrine\\Bramblecort", "Soundcard"), nullptr);
	EXPECT_EQ(r.find("Software\\Kestrine\\Bramblecort\\Version", "Major")->dword, 1u);
	EXPECT_NE(dir.read("settings.ini").find("# the card\r\n"), std::string::npos);
}

// A zero byte would cut a value short wherever it is used: its line is
// unreadable like any other, and the file is never rewritten without it.
TEST(SettingsStore, AZeroByteMakesALineUnreadable)
{
	// The lengths are passed because a string built from a bare literal would stop at the zero
	// byte.
	for (const std::string &line : {std::string("Name = string:a\0b", 17), std::string("Na\0me = dword:1", 15),
					std::string("[Soft\0ware]", 11)}) {
		SettingsStore s;
		std::vector<std::string> errors;
		s.parse("[Software]\n" + line + "\nOther = dword:1\n", &errors);
		EXPECT_TRUE(s.damaged());
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_EQ(errors[0].compare(0, 8, "line 2: "), 0) << errors[0];
		EXPECT_EQ(s.find("Software", "Name"), nullptr);
	}
}

TEST(SettingsStore, AReadOnlyFileIsReadAndKept)
{
	TempDir dir;
	const std::string text = "[K]\nPort = dword:27000\n";
	dir.write("settings.ini", text);
	chmod(dir.file("settings.ini").c_str(), 0400);
	SettingsStore s;
	std::vector<std::string> errors;
	ASSERT_TRUE(s.load(dir.file("settings.ini"), &errors));
	EXPECT_TRUE(s.read_only());
	EXPECT_EQ(s.find("K", "Port")->dword, 27000u);
	SettingValue v;
	v.dword = 1;
	// The change is accepted in memory; only the save is refused, leaving the file's bytes and
	// mode as they were.
	ASSERT_TRUE(s.set("K", "Port", v));
	EXPECT_FALSE(s.save());
	EXPECT_EQ(dir.read("settings.ini"), text);
	struct stat st;
	ASSERT_EQ(stat(dir.file("settings.ini").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0400u);
}

// The user's own link is written through (the link stays a link); a link
// planted where the old temporary file was made is never followed.
TEST(SettingsStore, LinksAtTheFileAndBesideIt)
{
	TempDir dir;
	dir.write("real.ini", "; mine\n[K]\nPort = dword:1\n");
	chmod(dir.file("real.ini").c_str(), 0644);
	// The link's target is relative, so it resolves from the link's own folder, not the working
	// directory.
	ASSERT_EQ(symlink("real.ini", dir.file("settings.ini").c_str()), 0);
	dir.write("victim", "precious");
	chmod(dir.file("victim").c_str(), 0644);
	ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("settings.ini.tmp").c_str()), 0);

	SettingsStore s;
	std::vector<std::string> errors;
	ASSERT_TRUE(s.load(dir.file("settings.ini"), &errors));
	SettingValue v;
	v.dword = 2;
	ASSERT_TRUE(s.set("K", "Port", v));
	ASSERT_TRUE(s.save());
	struct stat st;
	ASSERT_EQ(lstat(dir.file("settings.ini").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(dir.read("real.ini"), "; mine\n[K]\nPort = dword:2\n");
	ASSERT_EQ(stat(dir.file("real.ini").c_str(), &st), 0);
	// Saving narrows the real file from 0644 to 0600, while the victim below keeps its 0644.
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_EQ(dir.read("victim"), "precious");
	ASSERT_EQ(stat(dir.file("victim").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u);

	// A pipe in the file's place is not waited on.
	ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
	// An ordinary blocking open would hang here until a writer came. The store had loaded and
	// saved well before, so damaged comes from this load.
	EXPECT_FALSE(s.load(dir.file("pipe.ini"), &errors));
	EXPECT_TRUE(s.damaged());
}
