// The level's text table and the material tables, read from files our
// writers make: language choice, slots, voices; prefixes, the hit-sound files
// and their picking, sound sets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/material.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/sound/sound.h"
#include "tests/support/materials_tbl_writer.h"
#include "tests/support/test_support.h"

namespace level_text_material_test {

class Tables : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The file system keeps the first root it is given: the folder of a
		// suite before when it left one, else ours, stopped again after the
		// test for the suites that start their own.
		static const std::string folder = process_temp_folder("level_text");
		sound_was_on = snd_is_enabled();
		own_file_system = !file_system_initialized();
		if (own_file_system)
			file_system_init(folder.c_str(), false);
		write("strings.tbl", "#Strings\r\n#End\r\n");
		write("foley.tbl", "#Entity Sounds\r\n#End\r\n");
		snd_lib_unregister_all();
		level_text_init();
		level_text_clear();
	}
	void TearDown() override
	{
		xstr_init(XSTR_ENGLISH);
		snd_set_enabled(false);
		snd_lib_unregister_all();
		level_text_clear();
		// Back to a table with plain values for the tests that follow.
		write("materials.tbl", materials_tbl::write(materials_tbl::standard()));
		write("foley.tbl", "#Entity Sounds\r\n#End\r\n");
		material_init();
		if (own_file_system)
			file_system_shutdown();
		snd_set_enabled(sound_was_on);
	}
	void register_files()
	{
		for (const char *ext : {".tbl", ".wav"})
			file_register_path_type("", ext, 0);
	}
	void write(const std::string &name, const std::string &text)
	{
		std::ofstream out(std::string(file_root()) + name, std::ios::binary | std::ios::trunc);
		out << text;
		out.close();
		register_files();
	}
	bool sound_was_on = false;
	bool own_file_system = false;
};

TEST_F(Tables, LevelTextSlotsLanguagesAndVoices)
{
	write("voice1.wav", "RIFF");
	write("l1s1_text.tbl",
	      level_text_tbl::write({{0, "voice1.wav", {"Hello", "Hallo", "Bonjour"}},
				     {3, "", {"no voice"}},
				     {4, "none", {"none either"}},
				     {5, "voice1.wav", {"first"}},
				     {5, "", {"second"}},
				     {64, "voice1.wav", {"out of the table"}},
				     {-1, "", {"nor this"}},
				     {63, "", {"last"}}}));
	xstr_init(XSTR_FRENCH);
	ASSERT_TRUE(level_text_load("l1s1.bcl"));
	String text;
	int sound = -2;
	EXPECT_TRUE(level_text_get(0, &text, &sound));
	EXPECT_STREQ(text.c_str(), "Bonjour");
	EXPECT_GE(sound, 0);
	EXPECT_NEAR(snd_lib_get_entry(sound)->min_distance, 7.0f, 1e-6f);
	EXPECT_NEAR(snd_lib_get_entry(sound)->volume, 0.9f, 1e-6f);
	for (int slot : {3, 4}) {
		EXPECT_TRUE(level_text_get(slot, &text, &sound));
		EXPECT_EQ(sound, -1) << slot;
	}
	// A slot written twice keeps the later entry.
	level_text_get(5, &text, &sound);
	EXPECT_STREQ(text.c_str(), "second");
	EXPECT_EQ(sound, -1);
	level_text_get(63, &text, &sound);
	EXPECT_STREQ(text.c_str(), "last");
	EXPECT_FALSE(level_text_get(64, &text, &sound));
	EXPECT_STREQ(text.c_str(), "");
	EXPECT_FALSE(level_text_get(-1, &text, &sound));

	// A level without a text table keeps the lines it had.
	EXPECT_FALSE(level_text_load("l1s2.bcl"));
	level_text_get(0, &text, &sound);
	EXPECT_STREQ(text.c_str(), "Bonjour");
	xstr_init(XSTR_ENGLISH);
	ASSERT_TRUE(level_text_load("L1S1.BCL"));
	level_text_get(0, &text, &sound);
	EXPECT_STREQ(text.c_str(), "Hello");
	char name[300];
	level_text_file_name("levels/a.b/demo01.bcl", name, (int)sizeof name);
	EXPECT_STREQ(name, "levels/a.b/demo01_text.tbl");
}

TEST_F(Tables, MaterialsPrefixesValuesAndDebris)
{
	materials_tbl::Table t = materials_tbl::standard();
	t.materials[1].prefixes = {"Rck", "stone"};
	t.materials[2].prefixes = {"mtl"};
	t.materials[0].friction = 0.25f;
	t.materials[8].traction = 0.2f;
	t.materials[8].debris_bitmap = "ice";
	write("materials.tbl", materials_tbl::write(t));
	material_init();
	EXPECT_EQ(material_by_bitmap_prefix("Rck_Default.tga"), 1);
	EXPECT_EQ(material_by_bitmap_prefix("STONE_wall_a.tga"), 1);
	EXPECT_EQ(material_by_bitmap_prefix("mtl_x.tga"), 2);
	EXPECT_EQ(material_by_bitmap_prefix("Rck.tga"), 0);
	EXPECT_EQ(material_by_bitmap_prefix("Rckx_a.tga"), 0);
	EXPECT_EQ(material_of_bitmap(-1), 0);
	EXPECT_EQ(material_get_traction(8), 0.2f);
	EXPECT_EQ(material_get_friction(12), 0.25f);
	EXPECT_EQ(material_get_friction(-3), 0.25f);
	int frames = -1;
	EXPECT_EQ(material_get_debris_bitmap(8, &frames), -1); // a name under five characters is none
	EXPECT_EQ(frames, 0);
	EXPECT_EQ(material_get_debris_bitmap(0, &frames), -1);
	EXPECT_EQ(material_type_by_name("ice"), 8);
	EXPECT_EQ(material_type_by_name("mud"), 0);
}

// The hit files of a pair: the first stem counts from 1, the second goes on;
// distances 5 k, volumes 1 then falling by a third per file.
TEST_F(Tables, HitSoundFilesAndPicking)
{
	materials_tbl::Table t = materials_tbl::standard();
	t.hit_counts[2][1] = 3; // Metal's row, Rock's column: Rock_hit_Metal1..3
	t.hit_counts[1][2] = 2; // Rock's row, Metal's column: Metal_hit_Rock4..5
	t.hit_counts[8][8] = -2; // nothing
	write("materials.tbl", materials_tbl::write(t));
	for (const char *f : {"Rock_hit_Metal1.wav", "Rock_hit_Metal2.wav", "Rock_hit_Metal3.wav", "Metal_hit_Rock4.wav"})
		write(f, "RIFF");
	snd_set_enabled(true);
	material_init();
	ASSERT_EQ(material_hit_sound_count(1, 2), 5);
	ASSERT_EQ(material_hit_sound_count(2, 1), 5);
	struct Expect {
		const char *file;
		float min_distance, volume;
	};
	const Expect files[] = {{"Rock_hit_Metal1.wav", 5, 1.0f},
				{"Rock_hit_Metal2.wav", 10, 0.667f},
				{"Rock_hit_Metal3.wav", 15, 0.334f},
				{"Metal_hit_Rock4.wav", 20, 1.0f}};
	for (int i = 0; i < 4; i++) {
		const SoundEntry *e = snd_lib_get_entry(material_hit_sound(1, 2, i));
		ASSERT_NE(e, nullptr) << i;
		EXPECT_STREQ(e->name, files[i].file);
		EXPECT_NEAR(e->min_distance, files[i].min_distance, 1e-5f);
		EXPECT_NEAR(e->volume, files[i].volume, 1e-5f);
	}
	// Metal_hit_Rock5.wav is not there.
	EXPECT_EQ(material_hit_sound(1, 2, 4), -1);
	EXPECT_EQ(material_pick_hit_sound(2, 1, 1.0f), material_hit_sound(1, 2, 0));
	EXPECT_EQ(material_pick_hit_sound(1, 2, 0.0f), material_hit_sound(1, 2, 4));
	EXPECT_EQ(material_pick_hit_sound(1, 2, 0.5f), material_hit_sound(1, 2, 2));
	EXPECT_EQ(material_pick_hit_sound(1, 2, 7.0f), material_hit_sound(1, 2, 0));
	EXPECT_EQ(material_hit_sound_count(8, 8), 0);
	EXPECT_EQ(material_pick_hit_sound(8, 8, 1.0f), -1);
	EXPECT_EQ(material_pick_hit_sound(3, 40, 1.0f), -1);
	// (Default, Default) holds none when it would be empty.
	EXPECT_EQ(material_hit_sound_count(0, 0), 1);
	EXPECT_EQ(material_hit_sound(0, 0, 0), -1);

	// With sound off no list is filled but that one.
	snd_set_enabled(false);
	material_init();
	EXPECT_EQ(material_hit_sound_count(1, 2), 0);
	EXPECT_EQ(material_hit_sound_count(0, 0), 1);
}

TEST_F(Tables, SoundSetsFromFoley)
{
	write("materials.tbl", materials_tbl::write(materials_tbl::standard()));
	write("foley.tbl", "#Entity Sounds\r\n$Name: \"step\"\r\n$Sound: \"thud.wav\" 1.0 1.0\r\n#End\r\n" +
				   materials_tbl::sound_sets_section(
					   {{"Big Debris", {{"rock", {{"thud.wav", 2, 0.5f}}}, {"Metal", {{"clank.wav"}, {"clank.wav"}}}}},
					    {"anything", {{"all", {{"thud.wav"}}}}}}));
	material_init();
	EXPECT_EQ(sound_set_count(), 2);
	const SoundSet *debris = sound_set_by_name("big debris");
	ASSERT_NE(debris, nullptr);
	EXPECT_FALSE(debris->all);
	EXPECT_EQ(debris->count[1], 1);
	EXPECT_EQ(debris->count[2], 2);
	EXPECT_EQ(sound_set_pick(debris, 1), debris->sounds[1][0]);
	EXPECT_EQ(sound_set_pick(debris, 4), -1);
	const SoundSet *any = sound_set_by_name("ANYTHING");
	ASSERT_NE(any, nullptr);
	EXPECT_TRUE(any->all);
	EXPECT_EQ(sound_set_pick(any, 7), any->sounds[0][0]);
	EXPECT_EQ(sound_set_by_name("none such"), nullptr);
}

} // namespace level_text_material_test
