// The driver on a loopback output: records, channels, volumes and pans (as
// numbers and as rendered sound), fades, pause, 3D positions.
#include "tests/sound/sound_fixture.h"

#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

namespace {

TEST(SoundTable, VolumeToHundredthsOfDecibels)
{
	// The loopback has to be chosen before the driver is opened, and it is switched off again only
	// after the close.
	plat_snd_use_loopback(true, MIX_RATE);
	ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, false, false, false), 0);
	struct {
		float volume;
		// Volumes are rounded to whole hundredths: 0.004 becomes 0 and is silent, while 0.006
		// becomes 1 and equals 0.01. Each halving costs about 1000, so 0.5 gives -999 and 0.25
		// gives -1999. Anything outside 0 to 1 is clamped.
		int mb;
	} cases[] = {{0.004f, -10000}, {0.006f, -6643}, {0.0f, -10000}, {-3.0f, -10000}, {0.01f, -6643},
		     {0.10f, -3321},   {0.25f, -1999},  {0.5f, -999},   {1.0f, 0},        {7.0f, 0}};
	for (auto c : cases)
		EXPECT_EQ(ds_volume_to_db(c.volume), c.mb) << c.volume;
	// NaN compares false with every number, so a plain range test can let it through; it has to
	// come out as silence.
	EXPECT_EQ(ds_volume_to_db(std::nanf("")), -10000);
	ds_close();
	plat_snd_use_loopback(false);
}

TEST_F(SoundTest, SameNameLoadsOnceAndCountsReferences)
{
	int a = load_tone("hit", 0.1);
	ASSERT_GE(a, 0);
	std::string path = dir.file("hit.wav");
	// Loading under a known name adds a reference to the existing record, so each load needs its
	// own unload. The record plays until the last reference is gone.
	EXPECT_EQ(ds_load("hit", path.c_str(), 0, 0, false), a);
	EXPECT_EQ(ds_record_refs(a), 2);
	ds_unload(a);
	EXPECT_EQ(ds_record_refs(a), 1);
	EXPECT_GE(ds_play(a, 1.0f, 0.0f, false), 0);
	ds_unload(a);
	EXPECT_EQ(ds_record_refs(a), 0);
	EXPECT_EQ(ds_play(a, 1.0f, 0.0f, false), -1);
}

TEST_F(SoundTest, FreedRecordIsReusedAndOneInUseNeverOverwritten)
{
	int a = load_tone("a", 0.05), b = load_tone("b", 0.05);
	ASSERT_EQ(a, 0);
	ASSERT_EQ(b, 1);
	ds_unload(a);
	int c = load_tone("c", 0.05);
	// The lowest free record is taken first: "c" gets the 0 that "a" gave up, and "d" later gets 2
	// because 0 and 1 are in use.
	EXPECT_EQ(c, 0);
	// "b" is still where it was, under its own name.
	std::string bp = dir.file("b.wav");
	EXPECT_EQ(ds_load("b", bp.c_str(), 0, 0, false), b);
	EXPECT_EQ(ds_record_refs(b), 2);
	int d = load_tone("d", 0.05);
	EXPECT_EQ(d, 2);
}

TEST_F(SoundTest, TheRecordAfterTheLastIsRefused)
{
	std::string path = write("t.wav", wavefix::pcm_wave(std::vector<int16_t>(4, 100), 1, 22050));
	// The names differ although the file is the same, since a repeated name would share a record
	// and the table would never fill.
	for (int i = 0; i < DS_MAX_RECORDS; i++)
		ASSERT_EQ(ds_load(("s" + std::to_string(i)).c_str(), path.c_str(), 0, 0, false), i);
	EXPECT_EQ(ds_load("one_more", path.c_str(), 0, 0, false), -1);
	ds_unload(17);
	EXPECT_EQ(ds_load("one_more", path.c_str(), 0, 0, false), 17);
}

TEST_F(SoundTest, BadFilesDoNotLoad)
{
	EXPECT_EQ(ds_load("missing", dir.file("nothing.wav").c_str(), 0, 0, false), -1);
	std::string junk = write("junk.wav", {'n', 'o', 'p', 'e'});
	EXPECT_EQ(ds_load("junk", junk.c_str(), 0, 0, false), -1);
	// A failed load leaves its record free.
	EXPECT_EQ(load_tone("good", 0.05), 0);
}

TEST_F(SoundTest, ChannelsRunOutAndFinishedOnesAreReclaimedInOrder)
{
	int shortr = load_tone("short", 0.01), longr = load_tone("long", 1.0);
	std::vector<int> handles;
	// Channels 0..29: short sounds on 3, 7 and 9 (9 paused), loops elsewhere.
	for (int i = 0; i < DS_MAX_CHANNELS; i++) {
		bool is_short = i == 3 || i == 7 || i == 9;
		handles.push_back(ds_play(is_short ? shortr : longr, 1.0f, 0.0f, !is_short));
		ASSERT_GE(handles.back(), 0);
	}
	EXPECT_EQ(ds_play(shortr, 1.0f, 0.0f, false), -1);
	ds_pause(handles[9]);
	// A tenth of a second is ten times the length of the short tone, so channels 3 and 7 finish.
	// Channel 9 is paused and keeps its place.
	render(MIX_RATE / 10); // the short sounds end
	EXPECT_FALSE(ds_is_playing(handles[3]));
	EXPECT_TRUE(ds_is_playing(handles[9]));
	EXPECT_EQ(ds_paused_channel_handle(9), handles[9]);
	EXPECT_EQ(ds_paused_channel_handle(8), -1);
	DsChannelInfo info;
	int h = ds_play(longr, 1.0f, 0.0f, false);
	ASSERT_TRUE(ds_channel_info(h, &info));
	EXPECT_EQ(info.channel, 3);
	EXPECT_FALSE(ds_channel_info(handles[3], &info)); // the old handle is gone
	h = ds_play(longr, 1.0f, 0.0f, false);
	ASSERT_TRUE(ds_channel_info(h, &info));
	EXPECT_EQ(info.channel, 7);
	EXPECT_EQ(ds_play(longr, 1.0f, 0.0f, false), -1); // looping and paused channels stay
	// Handles are the running play count.
	EXPECT_EQ(h, handles[0] + DS_MAX_CHANNELS + 1);
}

TEST_F(SoundTest, FadeStepsEverySeventyFiveMilliseconds)
{
	int r = load_tone("loop", 0.5);
	int now = real_clock;
	int quick = ds_play(r, 1.0f, 0.0f, true);
	// 74 ms is shorter than a single step, so there is nothing to fade over and the sound stops at
	// once.
	ds_fade_out(quick, 74);
	EXPECT_FALSE(ds_is_playing(quick));

	int h = ds_play(r, 0.8f, 0.0f, true);
	// 150 ms makes two steps of 0.8 / 2 = 0.4: the first leaves 0.4 and the second reaches zero
	// and gives up the channel.
	ds_fade_out(h, 150);
	ds_stop(h); // ignored while fading
	DsChannelInfo c;
	ASSERT_TRUE(ds_channel_info(h, &c));
	ds_fade_step_all(); // the timer expires at once
	ASSERT_TRUE(ds_channel_info(h, &c));
	EXPECT_FLOAT_EQ(c.volume, 0.4f);
	EXPECT_EQ(c.volume_mb, ds_volume_to_db(0.4f));
	// The first step was taken at now, so the second is due at now + 75 and not a millisecond
	// sooner.
	real_clock = now + 74;
	ds_fade_step_all();
	ASSERT_TRUE(ds_channel_info(h, &c));
	EXPECT_FLOAT_EQ(c.volume, 0.4f);
	real_clock = now + 75;
	ds_fade_step_all();
	EXPECT_FALSE(ds_channel_info(h, &c));

	// A cancelled fade keeps its volume and the channel stops on request.
	h = ds_play(r, 1.0f, 0.0f, true);
	// 300 ms makes four steps of 0.25. One is taken before the cancel, which leaves 0.75, and the
	// call a second later must not take another.
	ds_fade_out(h, 300);
	ds_fade_step_all();
	ds_cancel_fade(h);
	real_clock = now + 1000;
	ds_fade_step_all();
	ASSERT_TRUE(ds_channel_info(h, &c));
	EXPECT_FLOAT_EQ(c.volume, 0.75f);
	ds_stop(h);
	EXPECT_FALSE(ds_is_playing(h));
	real_clock = now;
}

TEST_F(SoundTest, PanAndVolumeAsRendered)
{
	int r = load_tone("tone", 1.0, 441.0, 1, 44100);
	struct {
		float pan;
		int pan_mb;
	} cases[] = {{-1.0f, -1000}, {0.0f, 0}, {1.0f, 1000}, {0.2567f, 256}};
	double left[4], right[4];
	for (int i = 0; i < 4; i++) {
		int h = ds_play(r, 1.0f, cases[i].pan, true);
		DsChannelInfo c;
		ASSERT_TRUE(ds_channel_info(h, &c));
		EXPECT_EQ(c.pan_mb, cases[i].pan_mb);
		auto out = render(4410);
		left[i] = rms(out, 0, 1000);
		right[i] = rms(out, 1, 1000);
		ds_stop(h);
	}
	// A full pan is 1000 hundredths, or 10 decibels, which is an amplitude ratio of about 3.16;
	// 2.5 leaves some margin.
	EXPECT_GT(left[0], 2.5 * right[0]);
	EXPECT_NEAR(left[1], right[1], 1e-4 * left[1]);
	EXPECT_GT(left[1], 0.01);
	EXPECT_GT(right[2], 2.5 * left[2]);
	EXPECT_GT(right[3], left[3]);
	EXPECT_LT(right[3], right[2]);

	// Volume 0.5 is table[50] = -999 hundredths of a decibel.
	int h = ds_play(r, 1.0f, 0.0f, true);
	auto full = render(4410);
	ds_set_volume(h, 0.5f);
	render(1024); // the gain settles
	auto half = render(4410);
	// Twenty decibels are a factor of ten in amplitude, so hundredths are divided by 2000. The
	// expected ratio is about 0.317, not 0.5.
	EXPECT_NEAR(rms(half, 0) / rms(full, 0, 1000), std::pow(10.0, -999 / 2000.0), 0.005);
	ds_set_volume(h, 0.0f);
	render(1024);
	EXPECT_LT(rms(render(4410), 0), 1e-6);
}

TEST_F(SoundTest, GroupVolumeFrequencyAndFormat)
{
	int a = load_tone("a", 1.0, 440.0, 2, 22050);
	ASSERT_GE(a, 0);
	int rate = 0, bits = 0, ch = 0;
	ds_get_format(a, &rate, &bits, &ch);
	EXPECT_EQ(rate, 22050);
	EXPECT_EQ(bits, 16);
	EXPECT_EQ(ch, 2);
	// Frames over the rate, whatever the channel count.
	EXPECT_FLOAT_EQ(ds_get_duration(a), 1.0f);
	EXPECT_EQ(ds_get_duration(-1), 0.0f);

	int h1 = ds_play(a, 1.0f, 0.0f, true), h2 = ds_play(a, 1.0f, 0.0f, true);
	ds_set_group_volume(0, 0.25f);
	DsChannelInfo c;
	ASSERT_TRUE(ds_channel_info(h2, &c));
	EXPECT_EQ(c.volume_mb, -1999);
	// The 3.0 is clamped to 1.0 before it shows up in the channel.
	ds_set_group_volume(-1, 3.0f);
	ASSERT_TRUE(ds_channel_info(h1, &c));
	EXPECT_FLOAT_EQ(c.volume, 1.0f);

	int hz = 0;
	ds_set_frequency(h1, 44100);
	ASSERT_EQ(ds_get_frequency(h1, &hz), 0);
	EXPECT_EQ(hz, 44100);
	// Only a playing buffer takes a frequency.
	ds_pause(h2);
	ds_set_frequency(h2, 11025);
	ASSERT_EQ(ds_get_frequency(h2, &hz), 0);
	// The paused channel keeps the 22050 of its record, so the 11025 was dropped and not stored
	// for later.
	EXPECT_EQ(hz, 22050);
	EXPECT_EQ(ds_get_frequency(12345, &hz), -1);
}

TEST_F(SoundTest, PauseAndResumeAll)
{
	int r = load_tone("r", 1.0);
	int h = ds_play(r, 1.0f, 0.0f, false);
	EXPECT_EQ(ds_count_playing(), 1);
	ds_pause_all();
	EXPECT_EQ(ds_count_playing(), 0);
	// A paused sound is left out of the playing count, yet its handle stays live and still reports
	// as playing.
	EXPECT_TRUE(ds_is_playing(h));
	EXPECT_LT(rms(render(2048), 0), 1e-6);
	ds_resume_all();
	EXPECT_EQ(ds_paused_channel_handle(0), -1);
	EXPECT_GT(rms(render(2048), 0), 0.01);
	ds_stop_all();
	EXPECT_FALSE(ds_is_playing(h));
}

TEST_F(SoundTest, PositionalSoundsFollowTheListener)
{
	int r = load_tone("r", 1.0, 441.0, 1, 44100);
	Vector3 origin{0, 0, 0}, still{0, 0, 0};
	// The matrix takes the right, up and forward axes in that order.
	Matrix3 facing_z({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	ASSERT_EQ(ds3d_set_listener(&origin, &still, &facing_z), 0);
	// The game's x is the listener's right when it faces +z.
	Vector3 right{5, 0, 0};
	int h = ds_play_3d(r, &right, &still, 1.0f, 50.0f, 1.0f, true);
	ASSERT_GE(h, 0);
	auto out = render(4410);
	EXPECT_GT(rms(out, 1, 1000), 2.0 * rms(out, 0, 1000));
	// Turned around (facing -z), the same sound is on the left.
	Matrix3 facing_back({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
	ds3d_set_listener(&origin, &still, &facing_back);
	render(2048);
	out = render(4410);
	EXPECT_GT(rms(out, 0), 2.0 * rms(out, 1));
	// Beyond the max distance it is silent.
	Vector3 far_away{-60, 0, 0};
	// The sound stands at x = 5 and the listener at -60, so they are 65 apart against a maximum of
	// 50.
	ds3d_set_listener(&far_away, &still, &facing_z);
	render(2048);
	EXPECT_LT(rms(render(4410), 0), 1e-6);
	ds_stop(h);

	// A record loaded without 3D buffers does not play in 3D.
	ds_set_3d_enabled(false);
	int flat = load_tone("flat", 0.2);
	EXPECT_EQ(ds_play_3d(flat, &right, &still, 1.0f, 50.0f, 1.0f, false), -1);
	EXPECT_GE(ds_play(flat, 1.0f, 0.0f, false), 0);
}

TEST(SoundDriver, ErrorNamesAndClosedDriver)
{
	EXPECT_STREQ(ds_error_name(0x88780078), "DSERR_NODRIVER");
	EXPECT_STREQ(ds_error_name(0), "DS_OK");
	EXPECT_STREQ(ds_error_name(0x1234), "unknown");
	// This test has no fixture and opens no driver, so the calls below have to refuse with -1.
	EXPECT_FALSE(ds_is_initialised());
	EXPECT_EQ(ds_play(0, 1.0f, 0.0f, false), -1);
	EXPECT_EQ(ds_load("x", "x.wav", 0, 0, false), -1);
	Vector3 v{0, 0, 0};
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	EXPECT_EQ(ds3d_set_listener(&v, &v, &m), -1);
}

} // namespace
