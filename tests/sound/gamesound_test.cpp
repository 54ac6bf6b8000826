// The game's sound front end (handles, classes, positional sounds, emitters,
// music) and its tables ("sounds.tbl", "foley.tbl").
#include "tests/sound/library_fixture.h"

#include "ksdk/math/rand.h"

namespace {

class GameSoundTest : public LibraryTest {
protected:
	void face_z(const Vector3 &at = {0, 0, 0})
	{
		Vector3 still{0, 0, 0};
		Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		snd_set_listener(&at, &still, &m);
	}
	float channel_volume(int handle)
	{
		DsChannelInfo c;
		return ds_channel_info(snd_channel_of(handle), &c) ? c.volume : -1.0f;
	}
};

TEST_F(GameSoundTest, HandlesAndSlots)
{
	int a = snd_load("a.wav", 1.0f, 1.0f, 1.0f);
	int loop = snd_load("loop.wav", 1.0f, 1.0f, 1.0f);
	std::vector<int> h;
	for (int i = 0; i < SND_INSTANCES; i++) {
		h.push_back(snd_play(loop, 0, 0.0f, 1.0f));
		ASSERT_GE(h.back(), 0);
		EXPECT_EQ(h.back() & 0xff, i);
	}
	EXPECT_EQ(snd_play(a, 0, 0.0f, 1.0f), -1);
	snd_stop(h[4]);
	int again = snd_play(a, 0, 0.0f, 1.0f);
	EXPECT_EQ(again & 0xff, 4);
	EXPECT_NE(again, h[4]);
	// The old handle is stale: not playing, and its stop does nothing.
	EXPECT_FALSE(snd_is_playing(h[4]));
	snd_stop(h[4]);
	EXPECT_TRUE(snd_is_playing(again));
	EXPECT_FALSE(snd_is_playing(-1));
	EXPECT_FALSE(snd_is_playing(31));
	// A finished sound's slot is reclaimed at the next play.
	render(22050 * 2);
	EXPECT_FALSE(snd_is_playing(again));
	EXPECT_EQ(snd_play(a, 0, 0.0f, 1.0f) & 0xff, 4);
	// Stop-all stops paused sounds only.
	snd_stop_all();
	EXPECT_TRUE(snd_is_playing(h[0]));
	snd_pause_all(true, -1);
	EXPECT_TRUE(snd_is_playing(h[0]));
	snd_stop_all();
	EXPECT_FALSE(snd_is_playing(h[0]));
	EXPECT_EQ(snd_lib_count_playing(), 0);
}

TEST_F(GameSoundTest, SoundOffFailsAtOnce)
{
	int a = snd_load("a.wav", 1.0f, 1.0f, 1.0f);
	snd_set_enabled(false);
	EXPECT_EQ(snd_play(a, 0, 0.0f, 1.0f), -1);
	EXPECT_EQ(snd_load_if_enabled("b.wav", 1, 1, 1), -1);
	EXPECT_EQ(snd_emitter_create(a, {0, 0, 0}, 1.0f), -1);
	EXPECT_EQ(snd_get_duration(a), 0.0f);
	EXPECT_FLOAT_EQ(snd_get_max_distance(a), 20.0f);
	EXPECT_EQ(snd_get_sound_count(), 1);
	snd_set_enabled(true);
}

TEST_F(GameSoundTest, ClassVolumesAndMusic)
{
	int a = snd_load("a.wav", 1.0f, 1.0f, 1.0f);
	int h = snd_play(a, 1, 0.25f, 0.8f);
	ASSERT_EQ(music_play("music.wav", 0.9f), 0);
	EXPECT_TRUE(music_is_playing());
	int m = music_get_current();
	EXPECT_EQ(m, snd_lib_find("music.wav"));
	snd_set_class_volume(1, 0.5f);
	EXPECT_FLOAT_EQ(channel_volume(h), 0.4f);
	// The music stream takes the class volume itself.
	DsChannelInfo c;
	bool found = false;
	for (int i = 0; i < DS_MAX_CHANNELS; i++)
		if (ds_channel_info(ds_channel_handle(i), &c) && (c.flags & DS_CHANNEL_STREAMED)) {
			EXPECT_FLOAT_EQ(c.volume, 0.5f);
			found = true;
		}
	EXPECT_TRUE(found);
	music_stop_immediate();
	EXPECT_FALSE(music_is_playing());
	EXPECT_EQ(music_get_current(), -1);
	// Music that scales below 0.05 does not play.
	snd_set_class_volume(1, 1.0f);
	EXPECT_EQ(music_play("music.wav", 0.049f), -1);
	// A missing file with no game disc to ask for: -1 at once.
	EXPECT_EQ(music_play("nothing.wav", 1.0f), -1);
	EXPECT_EQ(snd_play_stream("nothing.wav", 1.0f), -1);
	EXPECT_GE(snd_play_stream("music.wav", 1.0f), 0);
	EXPECT_FALSE(music_is_playing());
}

TEST_F(GameSoundTest, PositionalSoundsAndTheListener)
{
	int a = snd_load("loop.wav", 1.0f, 1.0f, 1.0f);
	face_z();
	float pan = 1, vol = 1;
	snd_calc_3d(a, {0, 0, 0}, &pan, &vol, 0.7f);
	EXPECT_EQ(pan, 0.0f);
	EXPECT_FLOAT_EQ(vol, 0.7f);
	snd_calc_3d(a, {0, 0, 25}, &pan, &vol, 1.0f); // beyond max distance 20
	EXPECT_EQ(pan, 0.0f);
	EXPECT_EQ(vol, 0.0f);
	snd_calc_3d(a, {4, 0, 0}, &pan, &vol, 1.0f);
	EXPECT_FLOAT_EQ(pan, 1.0f);
	EXPECT_FLOAT_EQ(vol, 0.25f);
	// Far away it starts silent, and the listener update re-aims it.
	Vector3 zero{0, 0, 0};
	int h = snd_play_3d(a, {0, 0, 25}, 1.0f, zero, 0);
	ASSERT_GE(h, 0);
	EXPECT_FLOAT_EQ(channel_volume(h), 0.0f);
	face_z({0, 0, 23});
	EXPECT_FLOAT_EQ(channel_volume(h), 0.5f);
	DsChannelInfo c;
	ASSERT_TRUE(ds_channel_info(snd_channel_of(h), &c));
	EXPECT_EQ(c.pan_mb, 0);
	// Turned to face +x (right is -z), the sound ahead at +z is on the left.
	Vector3 still{0, 0, 0}, at{0, 0, 23};
	Matrix3 turned({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
	snd_set_listener(&at, &still, &turned);
	ASSERT_TRUE(ds_channel_info(snd_channel_of(h), &c));
	EXPECT_EQ(c.pan_mb, -1000);
	auto out = render(4410);
	EXPECT_GT(rms(out, 0), 2.0 * rms(out, 1));
	// A 2D sound does not follow the listener; a positional one ignores 2D changes.
	snd_set_volume_pan(h, 0.1f, 1.0f);
	ASSERT_TRUE(ds_channel_info(snd_channel_of(h), &c));
	EXPECT_EQ(c.pan_mb, -1000);
}

// Placed sounds are heard from where they stand, a stereo file included (it
// plays from its mono mix): a sound to the listener's right is louder in the
// right channel, and a looping emitter moves to the other ear as the listener
// turns round.
TEST_F(GameSoundTest, PlacedSoundsAreLouderInTheNearEar)
{
	struct Case {
		const char *file;
		bool emitter;
	};
	const Case cases[] = {{"loop.wav", false}, {"stereo.wav", false}, {"loop.wav", true}, {"stereo.wav", true}};
	const int left = 0, right = 1;
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.file) + (c.emitter ? " from an emitter" : " played at a point"));
		int sound = snd_load(c.file, 1.0f, 1.0f, 1.0f);
		ASSERT_GE(sound, 0);
		face_z();
		const Vector3 at_right{3, 0, 1};
		int handle = -1;
		if (c.emitter) {
			ASSERT_GE(snd_emitter_create(sound, at_right, 1.0f), 0);
			face_z();
		} else {
			handle = snd_play_3d(sound, at_right, 1.0f, {0, 0, 0}, 0);
			ASSERT_GE(handle, 0);
		}
		render(1024);
		auto out = render(4410);
		EXPECT_GT(rms(out, left), 0.001);
		EXPECT_GT(rms(out, right), 2.0 * rms(out, left));

		// Turned to face -z the sound stands at the left.
		Vector3 still{0, 0, 0}, origin{0, 0, 0};
		Matrix3 about({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
		snd_set_listener(&origin, &still, &about);
		render(1024);
		out = render(4410);
		EXPECT_GT(rms(out, left), 2.0 * rms(out, right));
		if (handle >= 0)
			snd_stop(handle);
		snd_level_unload(false);
	}
}

// A sound that plays once by itself goes round and round when played as a
// looping positional sound (a projectile's flight), until it is stopped.
TEST_F(GameSoundTest, ALoopingPositionalSoundPlaysUntilStopped)
{
	int a = snd_load("a.wav", 1.0f, 1.0f, 1.0f);
	face_z();
	const Vector3 zero{0, 0, 0};
	const int once = snd_play_3d(a, {0, 0, 1}, 1.0f, zero, 0);
	const int on = snd_play_3d_looping(a, {0, 0, 1}, 1.0f, 0);
	ASSERT_GE(once, 0);
	ASSERT_GE(on, 0);
	render(MIX_RATE * 2); // four times the sound's length
	EXPECT_FALSE(snd_is_playing(once));
	ASSERT_TRUE(snd_is_playing(on));
	EXPECT_GT(rms(render(4410), 0), 0.01);
	snd_stop(on);
	EXPECT_FALSE(snd_is_playing(on));
}

TEST_F(GameSoundTest, ClassVolumeRendersAtTheTable)
{
	int loop = snd_load("loop.wav", 1.0f, 1.0f, 1.0f);
	int h = snd_play(loop, 2, 0.0f, 1.0f);
	render(1024);
	auto full = render(4410);
	snd_set_class_volume(2, 0.5f);
	render(1024);
	auto half = render(4410);
	EXPECT_NEAR(rms(half, 0) / rms(full, 0), std::pow(10.0, -999 / 2000.0), 0.005);
	snd_stop(h);
}

TEST_F(GameSoundTest, AmbientEmittersStartAtAudibleVolume)
{
	int loop = snd_load("loop.wav", 1.0f, 1.0f, 1.0f);
	face_z();
	// At distance 10 the volume is exactly 1/10 of the emitter's.
	int loud = snd_emitter_create(loop, {0, 0, 10}, 1.0f);
	int quiet = snd_emitter_create(loop, {0, 0, 10}, 0.999f);
	face_z();
	EXPECT_GE(snd_emitter_channel(loud), 0);
	EXPECT_EQ(snd_emitter_channel(quiet), -1);
	snd_emitter_set_position(loud, {0, 0, 15});
	face_z();
	EXPECT_EQ(snd_emitter_channel(loud), -1);
	for (int i = 2; i < SND_EMITTERS; i++)
		EXPECT_GE(snd_emitter_create(loop, {0, 0, 0}, 1.0f), 0);
	EXPECT_EQ(snd_emitter_create(loop, {0, 0, 0}, 1.0f), -1);
	snd_level_unload(false);
	EXPECT_EQ(snd_emitter_create(loop, {0, 0, 0}, 1.0f), 0);
}

// ---- Tables ----

class TablesTest : public LibraryTest {
protected:
	void read(const std::string &sounds, const std::string &foley)
	{
		if (!sounds.empty())
			dir.write("sounds.tbl", sounds);
		dir.write("foley.tbl", foley);
		rescan();
		gamesound_init();
	}
};

TEST_F(TablesTest, SoundsTableEntriesAreTheirPositions)
{
	read("#Sounds Start\r\n\"a.wav\" 2.0 0.5 1.0\r\n\"b.wav\" 1 1 1\r\n#Sounds End\r\n", "#Entity Sounds\r\n#End\r\n");
	EXPECT_EQ(snd_lib_find("a.wav"), 0);
	EXPECT_EQ(snd_lib_find("b.wav"), 1);
	EXPECT_TRUE(snd_lib_entry_matches(*snd_lib_get_entry(0), 0.5f, 1.0f, 2.0f));
	EXPECT_EQ(foley_group_count(), 0);
}

TEST_F(TablesTest, SoundsTableRefusals)
{
	// An empty list is no error, nor is a missing table.
	read("#Sounds Start\r\n#Sounds End\r\n", "#Entity Sounds\r\n");
	EXPECT_EQ(snd_get_sound_count(), 0);
	struct {
		const char *what;
		std::string text;
	} fatal[] = {
		{"a missing file", "#Sounds Start\r\n\"a.wav\" 1 1 1\r\n\"none.wav\" 1 1 1\r\n#Sounds End\r\n"},
		{"a repeated name", "#Sounds Start\r\n\"a.wav\" 1 1 1\r\n\"A.wav\" 1 1 1\r\n#Sounds End\r\n"},
		{"no start", "\"a.wav\" 1 1 1\r\n"},
	};
	for (const auto &f : fatal) {
		SCOPED_TRACE(f.what);
		snd_close();
		ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
		dir.write("sounds.tbl", f.text);
		rescan();
		EXPECT_EXIT_CODE(gamesound_read_sounds_tbl(), 1);
	}
}

TEST_F(TablesTest, FoleyGroups)
{
	write_tone("s1.wav", 0.05);
	write_tone("s2.wav", 0.05);
	write_tone("s3.wav", 0.05);
	read("", "#Entity Sounds\r\n"
		 "$Name: \"steps\"\r\n$Sounds: 3\r\n$Material: \"Rock\"\r\n"
		 "$Sound: \"s1.wav\" 1 1\r\n$Sound: \"s2.wav\" 1 1\r\n$Sound: \"s3.wav\" 1 1\r\n"
		 "$Name: \"climb\"\r\n$Material: \"ladder\"\r\n$Sound: \"s1.wav\" 1 1\r\n"
		 "$Name: \"fence\"\r\n$Material: \"chain fence\"\r\n$Sound: \"gone.wav\" 1 1\r\n"
		 "$Name: \"quiet\"\r\n$Sound: \"\"\r\n"
		 "#End\r\n");
	ASSERT_EQ(foley_group_count(), 4);
	int steps = foley_find("STEPS"), climb = foley_find("climb"), fence = foley_find("fence");
	EXPECT_EQ(foley_get_material(steps), 1);
	EXPECT_EQ(foley_get_material(climb), 1);
	EXPECT_EQ(foley_get_material(fence), 2);
	EXPECT_EQ(foley_get_count(climb), 1);
	EXPECT_EQ(foley_get_sound(fence, 0), -1); // a missing file plays nothing
	EXPECT_EQ(foley_get_random_sound(foley_find("quiet")), -1);
	EXPECT_EQ(foley_get_random_sound(climb), snd_lib_find("s1.wav"));
	EXPECT_EQ(foley_get_sound(steps, 3), -1);
	EXPECT_EQ(foley_find(""), -1);
	EXPECT_EQ(foley_get_count(9), -1);
	int seen[3] = {};
	os_srand(5);
	for (int i = 0; i < 300; i++) {
		int s = foley_get_random_sound(steps);
		for (int k = 0; k < 3; k++)
			if (s == foley_get_sound(steps, k))
				seen[k]++;
	}
	for (int k = 0; k < 3; k++)
		EXPECT_GT(seen[k], 60) << k;
	EXPECT_EQ(seen[0] + seen[1] + seen[2], 300);
}

TEST_F(TablesTest, FoleyRefusals)
{
	std::string many = "#Entity Sounds\r\n";
	for (int i = 0; i <= FOLEY_MAX_GROUPS; i++)
		many += "$Name: \"g" + std::to_string(i) + "\"\r\n$Sound: \"\"\r\n";
	struct {
		const char *what;
		std::string text;
	} fatal[] = {
		{"an unknown material", "#Entity Sounds\r\n$Name: \"x\"\r\n$Material: \"cheese\"\r\n$Sound: \"\"\r\n"},
		{"no sounds", "#Entity Sounds\r\n$Name: \"x\"\r\n$Sounds: 0\r\n"},
		{"over 640 groups", many},
		{"a name too long", "#Entity Sounds\r\n$Name: \"" + std::string(32, 'n') + "\"\r\n$Sound: \"\"\r\n"},
	};
	for (const auto &f : fatal) {
		SCOPED_TRACE(f.what);
		EXPECT_EXIT_CODE(read("", f.text), 1);
	}
	dir.write("foley.tbl", "");
	std::remove(dir.file("foley.tbl").c_str());
	rescan();
	EXPECT_EXIT_CODE(foley_read_tbl(), 1);
}

} // namespace
