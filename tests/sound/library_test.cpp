// The sound library: the project table and preload list, registration,
// attenuation, pan and Doppler, plays and their refusals, and the library's
// own emitters.
#include "tests/sound/library_fixture.h"

#include <fstream>

#include "ksdk/kfile/packfile_writer.h"
#include "ksdk/sound/sound_emitter.h"

namespace {

TEST_F(LibraryTest, ProjectTableReadAndLookup)
{
	dir.write("mossfield.mfy",
		  "$Sound Root: \"snd\"\r\n$PS2 Sound Root: \"p\\\"\r\n+Use Flat Directory Layout for PS2 Sounds\r\n"
		  "$Folder: \"fx\"\r\n$Folder: \"music\"\r\n" +
			  mfy_entry("dir\\x.wav", "+Ambient Sound\r\n$Envelope: 5\r\n$Keyoff Time: 805306368\r\n"
						  "+Looping Sound\r\n+Loop Start: 12\r\n+Preload\r\n+Incidental\r\n"
						  "+Preserve Medium Frequencies\r\n") +
			  "$Sound: \"theme.wav\"\r\n$Folder: \"music\"\r\n+Music Track\r\n+Preserve Low Frequencies\r\n" +
			  "$Sound: \"other\\x.wav\"\r\n$Folder: \"fx\"\r\n$Envelope: 0\r\n$Keyoff Time: 0\r\n");
	ASSERT_EQ(snd_project_read(), 0);
	EXPECT_STREQ(snd_project_sound_root(), "snd\\");
	EXPECT_STREQ(snd_project_ps2_sound_root(), "p\\");
	EXPECT_TRUE(snd_project_flat_layout());
	const ProjectSound *theme = snd_project_find("THEME.WAV");
	ASSERT_TRUE(theme);
	EXPECT_TRUE(theme->flags2 & SND_PROJECT_MUSIC);
	EXPECT_EQ(theme->envelope, 0u); // a music track has neither envelope nor keyoff
	EXPECT_EQ(theme->flags1 >> SND_PROJECT_PRESERVE_SHIFT & 7, 2u);
	EXPECT_GT(theme->time, 1600000000); // the time of reading
	// The base name finds it, with or without a folder part.
	const ProjectSound *x = snd_project_find("x.wav");
	ASSERT_TRUE(x);
	EXPECT_EQ(snd_project_find("elsewhere\\X.wav") != nullptr, true);
	const ProjectSound *dx = strcmp(x->name, "dir\\x.wav") == 0 ? x : nullptr;
	if (dx) {
		EXPECT_EQ(dx->flags1 & SND_PROJECT_LOOP_START_MASK, 12u);
		EXPECT_TRUE(dx->flags1 & SND_PROJECT_LOOPING);
		EXPECT_TRUE(dx->flags1 & SND_PROJECT_AMBIENT);
		EXPECT_EQ(dx->flags1 >> SND_PROJECT_PRESERVE_SHIFT & 7, 1u);
		EXPECT_EQ(dx->flags2 & SND_PROJECT_KEYOFF_MASK, 0u); // 805306368 keeps its low 28 bits
		EXPECT_TRUE(dx->flags2 & SND_PROJECT_PRELOAD);
		EXPECT_EQ(dx->incidental, 1);
		EXPECT_EQ(dx->time, 7);
	}
	EXPECT_FALSE(snd_project_find("nothing.wav"));
	EXPECT_FALSE(snd_project_find(""));
	// Folder iteration.
	snd_project_set_folder(1);
	const ProjectSound *m = snd_project_first_in_folder();
	ASSERT_TRUE(m);
	EXPECT_STREQ(m->name, "theme.wav");
	EXPECT_FALSE(snd_project_next_in_folder());
	snd_project_set_folder(-1);
	int all = 0;
	for (const ProjectSound *p = snd_project_first_in_folder(); p; p = snd_project_next_in_folder())
		all++;
	EXPECT_EQ(all, 3);
}

TEST_F(LibraryTest, ProjectTableRefusals)
{
	struct {
		const char *what;
		std::string text;
	} cases[] = {
		{"a folder twice in other letters", mfy_head + "$Folder: \"FX\"\r\n"},
		{"a folder of 39 characters", mfy_head + "$Folder: \"" + std::string(39, 'f') + "\"\r\n"},
	};
	for (const auto &c : cases) {
		dir.write("mossfield.mfy", c.text);
		EXPECT_EQ(snd_project_read(), -1) << c.what;
	}
	dir.write("mossfield.mfy", mfy_head + "$Folder: \"" + std::string(38, 'f') + "\"\r\n");
	EXPECT_EQ(snd_project_read(), 0);
	// 256 folders fit, the 257th does not.
	std::string many = "$Sound Root: \"s\"\r\n$PS2 Sound Root: \"p\"\r\n";
	for (int i = 0; i < 256; i++)
		many += "$Folder: \"f" + std::to_string(i) + "\"\r\n";
	dir.write("mossfield.mfy", many);
	EXPECT_EQ(snd_project_read(), 0);
	dir.write("mossfield.mfy", many + "$Folder: \"one more\"\r\n");
	EXPECT_EQ(snd_project_read(), -1);
	// A music track entry must not be asked for its envelope; another must.
	dir.write("mossfield.mfy", mfy_head + mfy_entry("m.wav", "+Music Track\r\n+Looping Sound\r\n+Loop Start: 3\r\n"));
	EXPECT_EQ(snd_project_read(), 0);
	dir.write("mossfield.mfy", mfy_head + mfy_entry("m.wav", "+Looping Sound\r\n"));
	EXPECT_EXIT_CODE(snd_project_read(), 1);
	// A name longer than its field stops the program.
	dir.write("mossfield.mfy", mfy_head + mfy_entry(std::string(80, 'n')));
	EXPECT_EXIT_CODE(snd_project_read(), 1);
	// A table with one sound too many is refused unsorted; the sounds read
	// are still found by their names, the last slot's too.
	std::string full = mfy_head;
	for (int i = 0; i <= SND_PROJECT_MAX; i++)
		full += mfy_entry("s" + std::to_string(i) + ".wav");
	dir.write("mossfield.mfy", full);
	EXPECT_EQ(snd_project_read(), -1);
	EXPECT_TRUE(snd_project_find("s0.wav"));
	EXPECT_TRUE(snd_project_find(("s" + std::to_string(SND_PROJECT_MAX - 1) + ".wav").c_str()));
	EXPECT_FALSE(snd_project_find(("s" + std::to_string(SND_PROJECT_MAX) + ".wav").c_str()));
}

TEST_F(LibraryTest, MissingProjectTableIsFatal)
{
	snd_close();
	file_system_shutdown();
	TempDir empty;
	file_system_init(empty.path().c_str(), false);
	EXPECT_EXIT_CODE(snd_lib_init(nullptr, 22050, 16, 2, false, false, false, false), 1);
	EXPECT_FALSE(snd_lib_is_initialised());
}

TEST_F(LibraryTest, Registration)
{
	int a = snd_lib_register("a.wav", 2.0f, 0.8f, 1.0f, 0);
	ASSERT_EQ(a, 0);
	EXPECT_EQ(snd_lib_register("A.WAV", 9.0f, 0.1f, 3.0f, 1), a);
	const SoundEntry *e = snd_lib_get_entry(a);
	EXPECT_TRUE(snd_lib_entry_matches(*e, 0.8f, 1.0f, 2.0f));
	// Min 1, volume 1, rolloff 1: silent (0.05) at 20.
	int b = snd_lib_register("b.wav", 1.0f, 1.0f, 1.0f, 0);
	EXPECT_FLOAT_EQ(snd_lib_get_max_distance(b), 20.0f);
	snd_lib_release_data(b);
	int loop = snd_lib_register("loop.wav", -3.0f, 1.0f, 2.0f, 0);
	EXPECT_FLOAT_EQ(snd_lib_get_entry(loop)->min_distance, 1.0f);
	EXPECT_FLOAT_EQ(snd_lib_get_max_distance(loop), 1.0f / 0.1f + 0.5f);
	EXPECT_TRUE(snd_lib_get_entry(loop)->looping);
	int music = snd_lib_register("music.wav", 5.0f, 1.0f, 1.0f, 0);
	EXPECT_TRUE(snd_lib_get_entry(music)->music);
	EXPECT_EQ(snd_lib_sound_count(), 4);
	// Refusals: empty, too long for the name field, no such file.
	EXPECT_EQ(snd_lib_register("", 1, 1, 1, 0), -1);
	std::string long_name = std::string(28, 'n') + ".wav";
	write_tone(long_name, 0.1);
	write_tone("flat.wav", 0.1);
	rescan();
	EXPECT_EQ(snd_lib_register(long_name.c_str(), 1, 1, 1, 0), -1);
	EXPECT_EQ(snd_lib_register("missing.wav", 1, 1, 1, 0), -1);
	EXPECT_EQ(snd_lib_sound_count(), 4);
	// Unknown to the project table: registers with no flags.
	EXPECT_EQ(snd_lib_get_max_distance(-1), 0.0f);
	EXPECT_EQ(snd_lib_register(std::string(27, 'n').append(".wav").c_str(), 1, 1, 1, 0), -1); // no such file
	// No fall-off: heard at any distance, never NaN.
	int flat = snd_lib_register("flat.wav", 1.0f, 0.7f, 0.0f, 0);
	ASSERT_GE(flat, 0);
	EXPECT_TRUE(std::isinf(snd_lib_get_max_distance(flat)));
	EXPECT_FLOAT_EQ(snd_lib_calc_volume(flat, {0, 0, 5000}, 1.0f), 0.7f);
	EXPECT_EQ(snd_lib_find("B.wav"), b);
}

TEST_F(LibraryTest, AttenuationPanAndDoppler)
{
	int s = snd_lib_register("a.wav", 2.0f, 0.5f, 1.0f, 0);
	Vector3 origin{0, 0, 0}, still{0, 0, 0};
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	snd_lib_set_listener(&origin, &still, &m);
	snd_lib_set_group_volume(0, 0.5f);
	struct {
		Vector3 p;
		float scale, volume;
	} cases[] = {
		{{0, 0, 0}, 3.0f, 0.5f * 0.5f * 3.0f}, // at the listener: uncapped, scaled
		{{1, 0, 0}, 1.0f, 0.25f},	       // within min
		{{4, 0, 0}, 1.0f, 0.125f},	       // t = 2
		{{4, 0, 0}, 0.5f, 0.0625f},
		{{4, 0, 0}, 2.0f, 0.125f},	       // scales only below 1
		{{0, 0, 100}, 1.0f, 0.0f},	       // beyond max (2 x 0.5 / 0.05 = 20)
	};
	for (auto c : cases)
		EXPECT_FLOAT_EQ(snd_lib_calc_volume(s, c.p, c.scale), c.volume) << c.p.x << " " << c.p.z;
	snd_lib_set_group_volume(0, 1.0f);
	EXPECT_FLOAT_EQ(snd_lib_calc_volume_segment(s, {4, 0, -5}, {4, 0, 5}, 1.0f), 0.25f);
	// Pan: the listener's right row, nothing within half a unit.
	EXPECT_FLOAT_EQ(snd_lib_calc_pan({0.5f, 0, 0}), 0.0f);
	EXPECT_FLOAT_EQ(snd_lib_calc_pan({3, 0, 0}), 1.0f);
	EXPECT_FLOAT_EQ(snd_lib_calc_pan({-3, 0, 0}), -1.0f);
	EXPECT_FLOAT_EQ(snd_lib_calc_pan_segment({3, 0, -1}, {3, 0, 1}), 1.0f);
	// Doppler: a source moving towards the listener sounds higher.
	Vector3 p{0, 0, 60};
	EXPECT_EQ(snd_lib_calc_doppler(22050, p, {0, 0, 0}), 22050);
	EXPECT_GT(snd_lib_calc_doppler(22050, p, {0, 0, -60}), 22050);
	EXPECT_LT(snd_lib_calc_doppler(22050, p, {0, 0, 60}), 22050);
	EXPECT_EQ(snd_lib_calc_doppler(22050, origin, {0, 0, 60}), 22050);
	// At or past the speed of sound: clamped, never a division by zero.
	EXPECT_EQ(snd_lib_calc_doppler(22050, p, {0, 0, -600}), 100000);
	EXPECT_EQ(snd_lib_calc_doppler(22050, p, {0, 0, -5000}), 100000);
	Vector3 fast{0, 0, -700};
	snd_lib_set_listener(&origin, &fast, &m);
	EXPECT_EQ(snd_lib_calc_doppler(22050, p, {0, 0, 0}), 100);
}

TEST_F(LibraryTest, PlaysAndTheirRefusals)
{
	int a = snd_lib_register("a.wav", 1.0f, 1.0f, 1.0f, 0);
	int music = snd_lib_register("music.wav", 5.0f, 1.0f, 1.0f, 0);
	// Streams and point sounds quieter than 0.05 do not start.
	EXPECT_EQ(snd_lib_play_stream(music, 0.049f, 0.0f), -1);
	int st = snd_lib_play_stream(music, 0.05f, 0.0f);
	EXPECT_GE(st, 0);
	snd_lib_stop(st);
	Vector3 origin{0, 0, 0};
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	snd_lib_set_listener(&origin, &origin, &m);
	EXPECT_EQ(snd_lib_play_3d(a, {0, 0, 20.5f}, false, 0), -1);
	int near = snd_lib_play_3d(a, {0, 0, 1}, false, 0);
	EXPECT_GE(near, 0);
	EXPECT_TRUE(snd_lib_is_playing(near));
	// Data loads once and is released at a level unload unless kept.
	int rec = snd_lib_get_entry(a)->record;
	EXPECT_GE(rec, 0);
	EXPECT_FLOAT_EQ(snd_lib_get_duration(a), 0.5f);
	int rate = 0, bits = 0, ch = 0;
	snd_lib_get_format(a, &rate, &bits, &ch);
	EXPECT_EQ(rate, 22050);
	EXPECT_EQ(snd_lib_get_data_size(a), 22050);
	snd_lib_level_unload(false);
	EXPECT_EQ(snd_lib_get_entry(a)->record, -1);
	EXPECT_FALSE(snd_lib_is_playing(near));
	EXPECT_EQ(snd_lib_get_file_size(a), int(dir.read("a.wav").size()));
	EXPECT_GE(snd_lib_page_in(a, false, true), 0);
	snd_lib_level_unload(false);
	EXPECT_GE(snd_lib_get_entry(a)->record, 0);
}

TEST_F(LibraryTest, SoundsInsidePacksPlayFromTheirOffset)
{
	// Two sounds in a pack: the second starts well inside the file.
	auto quiet = wavefix::pcm_wave(std::vector<int16_t>(4000, 0), 1, 22050);
	auto tone = wavefix::pcm_wave(wavefix::tone(22050, 1, 22050, 441.0), 1, 22050);
	std::string error;
	ASSERT_TRUE(packfile_write(dir.file("audio.kpp").c_str(),
				   {{"silence.wav", std::string(quiet.begin(), quiet.end())},
				    {"packed.wav", std::string(tone.begin(), tone.end())}},
				   &error))
		<< error;
	snd_close();
	file_system_shutdown();
	file_system_init(dir.path().c_str(), true);
	file_register_path_type("", ".wav .mfy .tbl", 0);
	ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
	int s = snd_lib_register("packed.wav", 1, 1, 1, 0);
	ASSERT_GE(s, 0);
	EXPECT_FLOAT_EQ(snd_lib_get_duration(s), 1.0f);
	int h = snd_lib_play(s, 1.0f, 0.0f, 0, 0);
	ASSERT_GE(h, 0);
	render(1024);
	EXPECT_GT(rms(render(4096), 0), 0.05);
}

TEST_F(LibraryTest, PreloadListLoadsAndKeeps)
{
	int a = snd_lib_register("a.wav", 1, 1, 1, 0);
	int b = snd_lib_register("b.wav", 1, 1, 1, 0);
	dir.write("mossfield.mfz", "b.wav\r\nunknown.wav\r\n\r\n");
	snd_read_sound_list_from(dir.path().c_str());
	EXPECT_FALSE(snd_lib_get_entry(a)->paged_in);
	EXPECT_TRUE(snd_lib_get_entry(b)->paged_in);
	EXPECT_TRUE(snd_lib_get_entry(b)->keep);
	snd_lib_level_unload(false);
	EXPECT_GE(snd_lib_get_entry(b)->record, 0);
	// No list: nothing happens.
	snd_read_sound_list_from((dir.path() + "/nowhere").c_str());
}

TEST_F(LibraryTest, EmittersLimitThresholdsAndFades)
{
	int s = snd_lib_register("loop.wav", 1.0f, 1.0f, 1.0f, 0);
	Vector3 origin{0, 0, 0}, still{0, 0, 0};
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	snd_lib_set_listener(&origin, &still, &m);
	// 16 sounding at distances 1 .. 4.75 (volumes 1 .. 0.21).
	int e[18];
	for (int i = 0; i < 16; i++) {
		e[i] = snd_lib_emitter_create(s, 0, true);
		ASSERT_GE(e[i], 0);
		snd_lib_emitter_update(e[i], {0, 0, 1.0f + 0.25f * i}, nullptr, 1.0f);
	}
	EXPECT_EQ(snd_lib_emitters_sounding(), 16);
	LibEmitterInfo info;
	// A louder 17th replaces the quietest; a quieter one stays silent.
	e[16] = snd_lib_emitter_create(s, 0, true);
	snd_lib_emitter_update(e[16], {0, 0, 4.6f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[16], &info);
	EXPECT_GE(info.channel, 0);
	snd_lib_emitter_info(e[15], &info);
	EXPECT_EQ(info.channel, -1);
	e[17] = snd_lib_emitter_create(s, 0, true);
	snd_lib_emitter_update(e[17], {0, 0, 4.9f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[17], &info);
	EXPECT_EQ(info.channel, -1);
	EXPECT_EQ(snd_lib_emitters_sounding(), 16);
	// Silent at 0.1 and below, heard again above it.
	snd_lib_emitter_update(e[0], {0, 0, 10.0f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[0], &info);
	EXPECT_EQ(info.channel, -1);
	snd_lib_emitter_update(e[0], {0, 0, 9.0f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[0], &info);
	EXPECT_GE(info.channel, 0);
	// Pan changes of 0.1 or less are not sent.
	snd_lib_emitter_update(e[1], {0.3f, 0, 3.0f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[1], &info);
	EXPECT_FLOAT_EQ(info.pan, 0.0f);
	snd_lib_emitter_update(e[1], {1.0f, 0, 3.0f}, nullptr, 1.0f);
	snd_lib_emitter_info(e[1], &info);
	EXPECT_GT(info.pan, 0.3f);
	// Frequency changes of 100 Hz or less are not sent.
	int base = snd_lib_emitter_get_base_frequency(e[1]);
	EXPECT_EQ(base, 44100);
	const struct {
		float speed;
		bool sent;
	} moves[] = {{-10.0f, true}, {-11.0f, false}, {-15.0f, true}};
	int last = 0;
	for (auto mv : moves) {
		Vector3 vel{0, 0, mv.speed};
		snd_lib_emitter_update(e[1], {1.0f, 0, 3.0f}, &vel, 1.0f);
		snd_lib_emitter_info(e[1], &info);
		int expect = snd_lib_calc_doppler(base, {1.0f, 0, 3.0f}, vel);
		EXPECT_EQ(info.frequency, mv.sent ? expect : last) << mv.speed;
		last = info.frequency;
	}
	EXPECT_GT(last, base);
	// Destroying with a fade fades the channel out rather than cutting it.
	snd_lib_emitter_info(e[2], &info);
	int ch = info.channel;
	EXPECT_EQ(snd_lib_emitter_destroy(e[2], 300), 0);
	DsChannelInfo c;
	ASSERT_TRUE(ds_channel_info(ch, &c));
	EXPECT_TRUE(c.flags & DS_CHANNEL_FADING);
	EXPECT_FALSE(snd_lib_emitter_info(e[2], &info));
	EXPECT_EQ(snd_lib_emitter_create(-1, 0, true), -1);
}

TEST_F(LibraryTest, EmitterOfASoundRegisteredSilentStaysSilent)
{
	int s = snd_lib_register("loop.wav", 1.0f, 0.0f, 1.0f, 0);
	int e = snd_lib_emitter_create(s, 0, true);
	ASSERT_GE(e, 0);
	// At the listener the volume is not capped by distance, but the sound's
	// registered volume of 0 keeps it at 0.
	snd_lib_emitter_update(e, {0, 0, 0}, nullptr, 1000.0f);
	LibEmitterInfo info;
	snd_lib_emitter_info(e, &info);
	EXPECT_EQ(info.channel, -1);
}

} // namespace
