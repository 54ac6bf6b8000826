/*
 * Tests the localized string store by packing a strings.tbl into tables.kpp in a temporary folder,
 * mounting that folder and letting xstr_init parse the table. The cases then read texts back
 * through xstr_get, or add more with xstr_store and xstr_add_runtime until the pool or the
 * run-time list is full. Slots, pool and file system are global state, so a case mounts its table
 * before xstr_init, and mounting again first runs the exit handlers. Malformed tables end in a
 * fatal error, which is caught as an exception and compared by its text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gamesrc/bc/localize.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

// A strings table as the game ships it: CR LF lines, a header before "#Strings".
const char *const strings_tbl =
	"Localised strings of the game\r\n"
	"\r\n"
	"#Strings\r\n"
	"\r\n"
	"#0\r\n"
	"En: \"Hello\\nworld\"\r\n"
	"Gr: \"Hallo\"\r\n"
	"Fr: \"Bonjour\"\r\n"
	"\r\n"
	"// a comment between entries\r\n"
	"#5 En: \"\\v065BC \\x \\v06\" Gr: \"Deutsch\" Fr: \"Fran\\v231ais\"\r\n"
	"#999 En: \"last\" Gr: \"letzte\" Fr: \"dernier\"\r\n"
	"#5 En: \"five\" Gr: \"fuenf\" Fr: \"cinq\"\r\n"
	"#End\r\n";

// The game folder holds tables.kpp with the given strings.tbl (none when null).
class LocalizeTest : public ::testing::Test {
protected:
	TempDir dir;
	// Runs before dir is destroyed, so the handlers finish while the folder is still there.
	void TearDown() override { plat_run_exit_handlers(); }

	void mount(const char *table)
	{
		plat_run_exit_handlers(); // a fresh file system
		std::string bytes, error;
		// The filler entry gives the pack a file even when table is null, so that case tests a
		// missing strings.tbl and not an empty pack.
		std::vector<PackSource> files = {{"other.tbl", "x"}};
		if (table)
			files.push_back({"strings.tbl", table});
		ASSERT_TRUE(packfile_build(files, bytes, &error)) << error;
		dir.write("tables.kpp", bytes);
		file_system_init(dir.path().c_str(), true);
		file_register_path_type("", ".kpp .plr .txt .map .mfy .mfz .ver", 1);
	}
	void load(int language, const std::string &table)
	{
		mount(table.c_str());
		xstr_init(language);
	}
};

// Returns the console's last fatal text if fn ends in TestExit. If fn returns normally, the test
// is marked failed and the result is empty.
std::string fatal_text(const std::function<void()> &fn)
{
	try {
		fn();
	} catch (const TestExit &) {
		return console_last_fatal_text();
	}
	ADD_FAILURE() << "expected the program to end";
	return "";
}

TEST_F(LocalizeTest, SlotsHoldTheChosenLanguage)
{
	load(XSTR_ENGLISH, "#Strings #End");
	const char **hello = xstr_get(nullptr, 0);
	EXPECT_EQ(*hello, nullptr) << "empty until the table is read";
	load(XSTR_ENGLISH, strings_tbl);
	EXPECT_EQ(xstr_get(nullptr, 0), hello) << "slots stay where they are";
	EXPECT_STREQ(*hello, "Hello\nworld");
	EXPECT_STREQ(*xstr_get(nullptr, 5), "five") << "the later entry of a number wins";
	EXPECT_STREQ(*xstr_get(nullptr, 999), "last");
	EXPECT_EQ(*xstr_get(nullptr, 1), nullptr);
	EXPECT_EQ(xstr_get_language(), XSTR_ENGLISH);

	load(XSTR_FRENCH, strings_tbl);
	EXPECT_STREQ(*xstr_get(nullptr, 0), "Bonjour");
	EXPECT_STREQ(*xstr_get(nullptr, 999), "dernier");
	// Only the French texts took pool room: each takes its length and a zero.
	const char *first = *xstr_get(nullptr, 0);
	// "Bonjour" takes 7 + 1 = 8 bytes. The first #5 text takes its 12 characters as written plus a
	// zero, 13, although its escape shrinks when decoded and a later #5 replaces it.
	EXPECT_EQ(*xstr_get(nullptr, 999) - first, 8 + 13);
}

TEST_F(LocalizeTest, Escapes)
{
	load(XSTR_ENGLISH, "#Strings #5 En: \"\\v065BC \\x \\v06\" Gr: \"\" Fr: \"\" #End");
	// \v takes exactly three decimal digits: \v065 becomes "A", while \x and the two-digit \v06
	// stay as written.
	EXPECT_STREQ(*xstr_get(nullptr, 5), "ABC \\x \\v06");
	const char *pool_text = xstr_store("Fran\\v231ais", -1);
	// Decimal 231 is 0xe7. The literal is split so that the hex escape does not take in the "a" of
	// "ais".
	EXPECT_STREQ(pool_text, "Fran\xe7" "ais");
	// The pool advances by the text as written, so the next text follows it.
	EXPECT_EQ(xstr_store_unindexed("next"), pool_text + 13);
}

TEST_F(LocalizeTest, FullPoolAndRunTimeStringsAreRefused)
{
	mount("#Strings\r\n#End\r\n");
	xstr_init(XSTR_ENGLISH);
	std::string big(XSTR_POOL_SIZE, 'a');
	EXPECT_EQ(xstr_store(big.c_str(), 0), nullptr) << "needs its zero byte too";
	// These characters and their zero leave one byte free. The empty string uses it, so "b", which
	// needs two, is refused and slot 2 stays null.
	big.resize(XSTR_POOL_SIZE - 2);
	EXPECT_NE(xstr_store(big.c_str(), 0), nullptr);
	EXPECT_NE(xstr_store("", 1), nullptr);
	EXPECT_EQ(xstr_store("b", 2), nullptr);
	EXPECT_EQ(*xstr_get(nullptr, 2), nullptr);
	EXPECT_EQ(xstr_store("b", XSTR_MAX_STRINGS), nullptr) << "past the slots";
	EXPECT_STREQ(*xstr_get(nullptr, XSTR_MAX_STRINGS), "");

	// With the pool full a run-time string is recorded empty.
	int index = xstr_add_runtime("runtime");
	EXPECT_EQ(index, 0);
	EXPECT_STREQ(*xstr_get("more", -1), "");

	// Initializing again empties the pool and the run-time list, so indices restart at 0.
	xstr_init(XSTR_ENGLISH);
	for (int i = 0; i < XSTR_MAX_RUNTIME; i++)
		ASSERT_EQ(xstr_add_runtime("r"), i);
	EXPECT_EQ(xstr_add_runtime("one too many"), -1);
	EXPECT_STREQ(*xstr_get("one too many", -7), "");
	xstr_init(XSTR_ENGLISH);
	const char **text = xstr_get("a literal", -1);
	EXPECT_STREQ(*text, "a literal");
}

TEST_F(LocalizeTest, MalformedTablesStop)
{
	struct Case {
		std::string table;
		const char *message;
	} cases[] = {
		{"#Strings\r\n#1000 En: \"x\" Gr: \"y\" Fr: \"z\"\r\n#End\r\n",
		 "at line #2\nExpected a string number from 0 to 999 but found this text:\n\n[1000 En:"},
		{"#Strings\r\n#-1 En: \"x\" Gr: \"y\" Fr: \"z\"\r\n#End\r\n", "Expected a string number from 0 to 999"},
		{"#Strings\r\n#1 En: \"x\"\r\nFr: \"z\"\r\n#End\r\n", "at line #3\nExpected \"Gr:\""},
		{"#Strings\r\n#1 En: \"x\" Gr: \"y\" Fr: \"z\"\r\n", "Expected \"#\""},
		{"#1 En: \"x\" Gr: \"y\" Fr: \"z\"\r\n#End", "Expected \"#Strings\""},
		{"#Strings\r\n#1 En: \"" + std::string(1025, 'x') + "\" Gr: \"y\" Fr: \"z\"\r\n#End",
		 "Not enough storage provided (1025) for parsed C string (len=1025)\nFile: parse"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table.substr(0, 40));
		std::string fatal = fatal_text([&] { load(XSTR_ENGLISH, c.table); });
		EXPECT_NE(fatal.find(c.message), std::string::npos) << fatal;
		// The storage message comes without "Expected", so the file name is checked just for the
		// syntax errors.
		if (fatal.find("Expected") != std::string::npos) {
			EXPECT_NE(fatal.find("Parsing file \"strings.tbl\""), std::string::npos) << fatal;
		}
	}
	// A table that cannot be opened.
	mount(nullptr);
	std::string fatal = fatal_text([] { xstr_init(XSTR_ENGLISH); });
	EXPECT_NE(fatal.find("Error: Unable to open strings.tbl\nFile: localize - Line: 377\n"), std::string::npos)
		<< fatal;

	// A text of exactly 1024 characters fits.
	load(XSTR_ENGLISH, "#Strings\r\n#1 En: \"" + std::string(1024, 'x') + "\" Gr: \"y\" Fr: \"z\"\r\n#End");
	// 1024 characters plus the zero fill the 1025 bytes named in the storage error above, so this
	// is the longest text accepted.
	EXPECT_EQ(std::string(*xstr_get(nullptr, 1)).size(), 1024u);
}

} // namespace
