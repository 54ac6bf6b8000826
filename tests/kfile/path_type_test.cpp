/*
 * Checks how folders become path type numbers, how those numbers turn back into full paths, and
 * how names are split, judged and rewritten. The fixture tests call mount() first, which starts
 * the file system and hands out the types that the checks rely on. The name helpers work on plain
 * text, so their test runs without a mounted folder. The root and the registered types are shared
 * state that lasts until the shutdown.
 */
#include "tests/kfile/kfile_fixture.h"

#include <cstring>

namespace {

TEST_F(KfileTest, RegistrationGivesStartUpTypesAndReusesEqualFolders)
{
	mount();
	EXPECT_EQ(t_root, 0);
	EXPECT_EQ((std::vector<int>{t_movies, t_data, t_save, t_multi, t_single}), (std::vector<int>{1, 2, 3, 4, 5}));
	// The same folder in another spelling is the same type, its list unchanged.
	EXPECT_EQ(file_register_path_type("DATA/Movies", ".txt", 0), t_movies);
	EXPECT_EQ(file_register_path_type("data\\movies\\", "", 0), t_movies);
	// A folder that would lead out of the game folder is refused.
	EXPECT_EQ(file_register_path_type("..\\elsewhere", ".kpp", 0), -1);
	// One step down and two up ends above the game folder, so looking only at a leading .. would
	// miss this one.
	EXPECT_EQ(file_register_path_type("mods\\..\\..\\x", ".kpp", 0), -1);
	EXPECT_EQ(file_register_path_type("/etc", ".kpp", 0), -1);
	EXPECT_EQ(file_register_path_type("c:\\games", ".kpp", 0), -1);

	// Types 0 to 5 exist after mount(), so the loop takes the numbers from 6 up to the limit.
	// Starting at -1 makes the check fail if nothing gets registered.
	int last = -1;
	for (int i = 6; i < MAX_PATH_TYPES; i++)
		last = file_register_path_type(("extra" + std::to_string(i)).c_str(), ".x", 0);
	EXPECT_EQ(last, MAX_PATH_TYPES - 1);
	EXPECT_EQ(file_register_path_type("one_too_many", ".x", 0), -1);
}

TEST_F(KfileTest, PathTypeValidity)
{
	mount();
	// 6 is the first number past the registered 0 to 5: a type must be registered, not just small
	// enough.
	const struct {
		int type;
		bool valid;
	} cases[] = {
		{0, true}, {5, true}, {6, false}, {511, false}, {512, false}, {-1, false},
		{PATH_TYPE_SEARCH_ALL, true}, {PATH_TYPE_ANY_CD, false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(file_path_type_valid(c.type), c.valid) << c.type;
}

TEST_F(KfileTest, PathBuildersUseTheRealFolderSpelling)
{
	dir.write("Data/Movies/Intro.BIK", "x");
	mount();
	const std::string root = file_root();
	ASSERT_FALSE(root.empty());
	EXPECT_EQ(root.back(), '/');
	char out[FILE_MAX_PATH];
	// The folder part takes the spelling on disk, but the file part stays as the caller wrote it,
	// so Intro.BIK still comes out as intro.bik.
	ASSERT_TRUE(file_make_path(t_movies, "intro.bik", out, sizeof out));
	EXPECT_EQ(std::string(out), root + "Data/Movies/intro.bik");
	ASSERT_TRUE(file_make_path(t_root, "a\\b.txt", out, sizeof out));
	EXPECT_EQ(std::string(out), root + "a/b.txt");
	// A folder that does not exist yet keeps the registered spelling.
	ASSERT_TRUE(file_path_of_type(t_save, out, sizeof out));
	EXPECT_EQ(std::string(out), root + "savegame");
	// The folder of type 0 comes without the closing slash that file_root() has.
	ASSERT_TRUE(file_path_of_type(0, out, sizeof out));
	EXPECT_EQ(std::string(out) + "/", root);
	// Even data/players.cfg alone needs more than 8 bytes. A failed build leaves an empty string,
	// not a cut path that could name something else.
	char small[8];
	EXPECT_FALSE(file_make_path(t_data, "players.cfg", small, sizeof small));
	EXPECT_STREQ(small, "");
	// No disc root: disc paths are relative texts.
	ASSERT_TRUE(file_make_cd_path(t_movies, "intro.bik", out, sizeof out));
	EXPECT_STREQ(out, "data/movies/intro.bik");
}

TEST(KfileNames, Helpers)
{
	EXPECT_TRUE(file_is_absolute("c:\\x"));
	EXPECT_TRUE(file_is_absolute("/x"));
	EXPECT_TRUE(file_is_absolute("\\x"));
	EXPECT_TRUE(file_is_absolute("x:"));
	// A drive is a single character before the colon, so a colon in third place does not count.
	EXPECT_FALSE(file_is_absolute("ab:c"));
	EXPECT_FALSE(file_is_absolute(""));
	EXPECT_FALSE(file_is_absolute(nullptr));

	// Two dots count only as a whole path part: a..b.txt passes, while a\.. is refused even though
	// it leads no higher than where it began.
	const struct {
		const char *name;
		bool safe;
	} safety[] = {
		{"entity.tbl", true}, {"data\\players.cfg", true}, {"a..b.txt", true}, {"...", true},
		{"..", false}, {"..\\x", false}, {"a/../../x", false}, {"a\\..", false},
		{"/etc/passwd", false}, {"\\x", false}, {"c:x", false},
	};
	for (const auto &c : safety)
		EXPECT_EQ(file_name_is_safe(c.name), c.safe) << c.name;

	EXPECT_STREQ(file_extension_of("a.b.tbl"), ".tbl");
	EXPECT_STREQ(file_extension_of("noext"), "");
	char out[64];
	file_name_of(out, "data\\movies/intro.bik", sizeof out);
	EXPECT_STREQ(out, "intro.bik");
	file_name_of(out, "bare", sizeof out);
	EXPECT_STREQ(out, "bare");
	file_strip_extension(out, "level1.bcl", sizeof out);
	EXPECT_STREQ(out, "level1");
	file_strip_extension(out, "noext", sizeof out);
	EXPECT_STREQ(out, "noext");
	// The new extension may be given with or without its dot; the result has one dot either way.
	file_replace_extension(out, "shot.tga", "jpg", sizeof out);
	EXPECT_STREQ(out, "shot.jpg");
	file_replace_extension(out, "levelstart.kcs", ".txt", sizeof out);
	EXPECT_STREQ(out, "levelstart.txt");
	// The size includes the closing zero, so 8 leaves room for seven characters.
	file_name_of(out, "a_long_name_that_does_not_fit", 8);
	EXPECT_STREQ(out, "a_long_");
	char slashes[] = "data/movies/x.bik";
	file_fix_slashes(slashes);
	EXPECT_STREQ(slashes, "data\\movies\\x.bik");
}

TEST_F(KfileTest, InitRunsOnceAndShutdownForgetsEverything)
{
	dir.write("readme.txt", "r");
	mount();
	TempDir other;
	// A second start reports success but keeps the first root.
	EXPECT_EQ(file_system_init(other.path().c_str(), true), 0);
	EXPECT_EQ(std::string(file_root()).find(other.path()), std::string::npos);
	{
		FileHandle h;
		EXPECT_TRUE(file_locate(&h, "readme.txt", 0));
	}
	file_system_shutdown();
	EXPECT_FALSE(file_system_initialized());
	EXPECT_STREQ(file_root(), "");
	EXPECT_FALSE(file_path_type_valid(1));
	FileHandle h;
	EXPECT_FALSE(file_locate(&h, "readme.txt", 0));
}

} // namespace
