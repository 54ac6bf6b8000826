// Streams: the two-second ring refilled every tick, silence after the data,
// the self-stop, the looping rewind, and the limits.
#include "tests/sound/sound_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "ksdk/sound/sound.h"
#include "platform/plat_audio_codec.h"

namespace {

constexpr int RATE = 44100;          // the mix rate too: samples pass unchanged
constexpr int TICK = RATE / 4;       // frames played between two refills
constexpr uint32_t RING = 4 * RATE;  // two seconds of 16-bit mono, in bytes

// A sound whose every sample is non-zero and tells its position.
std::vector<int16_t> marked(int frames)
{
	std::vector<int16_t> s(frames);
	for (int i = 0; i < frames; i++)
		s[i] = int16_t(500 + (i * 7919) % 20000);
	return s;
}

class StreamTest : public SoundTest {
protected:
	int load_stream(const std::string &name, const std::vector<int16_t> &s, int channels = 1, int rate = RATE)
	{
		std::string path = write(name + ".wav", wavefix::pcm_wave(s, channels, rate));
		return ds_load(name.c_str(), path.c_str(), 0, 0, true);
	}
	int stream_of(int handle)
	{
		DsChannelInfo c;
		return ds_channel_info(handle, &c) ? c.stream : -1;
	}
	// Plays one tick's worth and refills; the left channel comes back.
	std::vector<float> play_tick()
	{
		auto out = render(TICK);
		stream_tick();
		std::vector<float> left(TICK);
		for (int i = 0; i < TICK; i++)
			left[i] = out[2 * i];
		return left;
	}
};

TEST_F(StreamTest, ShortStreamPlaysItsDataThenStopsAfterTwoSecondsOfSilence)
{
	int r = load_stream("short", marked(RATE / 2));
	ASSERT_GE(r, 0);
	int h = ds_play_stream(r, 1.0f, 0.0f, false);
	ASSERT_GE(h, 0);
	int s = stream_of(h);
	ASSERT_GE(s, 0);
	StreamInfo info;
	ASSERT_TRUE(stream_info(s, &info));
	EXPECT_EQ(info.size, RING);
	EXPECT_EQ(info.silent_bytes, 0u);
	std::vector<float> heard;
	for (int tick = 1; tick <= 8; tick++) {
		auto part = play_tick();
		heard.insert(heard.end(), part.begin(), part.end());
		if (tick < 8) {
			ASSERT_TRUE(stream_info(s, &info)) << tick;
			EXPECT_EQ(info.silent_bytes, uint32_t(tick) * TICK * 2);
			EXPECT_TRUE(ds_is_playing(h));
		}
	}
	// Eight refills of silence make two seconds: the stream has stopped, and
	// its channel with it, which stays taken until it is stopped.
	EXPECT_FALSE(stream_info(s, &info));
	EXPECT_FALSE(ds_is_playing(h));
	EXPECT_EQ(stream_of(h), -1);
	// Half a second of sound, then silence.
	double sound = 0, quiet = 0;
	for (int i = 0; i < RATE / 2 - 64; i++)
		sound = std::max(sound, double(std::fabs(heard[i])));
	for (size_t i = RATE / 2 + 64; i < heard.size(); i++)
		quiet = std::max(quiet, double(std::fabs(heard[i])));
	EXPECT_GT(sound, 0.1);
	EXPECT_LT(quiet, 1e-6);
	DsChannelInfo c;
	ASSERT_TRUE(ds_channel_info(h, &c));
	EXPECT_EQ(c.flags & DS_CHANNEL_STREAMED, DS_CHANNEL_STREAMED);
	ds_stop(h);
	EXPECT_FALSE(ds_channel_info(h, &c));
}

TEST_F(StreamTest, LoopingStreamRepeatsItsSamplesWithTheEndOfDataGap)
{
	const int n = RATE * 3 / 10; // 0.3 s
	auto data = marked(n);
	int r = load_stream("loop", data);
	int h = ds_play_stream(r, 1.0f, 0.0f, true);
	ASSERT_GE(h, 0);
	// What the ring receives: the first fill (the data, then the silence of a
	// fresh ring), then each refill a tick's room: data from where the file
	// is, and when it ends, silence for the rest of that refill and a rewind.
	std::vector<int16_t> expect(data);
	expect.resize(2 * RATE, 0);
	size_t file_pos = n;
	const int ticks = 14;
	for (int t = 0; t < ticks; t++) {
		size_t room = TICK, take = std::min<size_t>(room, n - file_pos);
		expect.insert(expect.end(), data.begin() + file_pos, data.begin() + file_pos + take);
		file_pos += take;
		if (take < room) {
			expect.insert(expect.end(), room - take, 0);
			file_pos = 0;
		}
	}
	std::vector<float> heard;
	for (int t = 0; t < ticks; t++) {
		auto part = play_tick();
		heard.insert(heard.end(), part.begin(), part.end());
	}
	double gain = heard[1000] / expect[1000];
	ASSERT_GT(gain, 1e-6);
	size_t bad = heard.size();
	for (size_t i = 256; i < heard.size() && bad == heard.size(); i++)
		if (std::fabs(heard[i] - gain * expect[i]) > 1e-3)
			bad = i;
	EXPECT_EQ(bad, heard.size()) << "differs from sample " << bad;
	// It never stops itself, however long it runs.
	for (int t = 0; t < 20; t++)
		play_tick();
	StreamInfo info;
	EXPECT_TRUE(stream_info(stream_of(h), &info));
	EXPECT_EQ(info.silent_bytes, 0u);
}

TEST_F(StreamTest, TwoStreamsOfOneSoundReadOnTheirOwn)
{
	auto data = marked(3 * RATE);
	int r = load_stream("long", data);
	int a = ds_play_stream(r, 1.0f, 0.0f, false);
	int b = ds_play_stream(r, 1.0f, 0.0f, false);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	ds_stop(a);
	auto part = play_tick();
	double gain = part[1000] / data[1000];
	for (int i : {300, 5000, 11000})
		EXPECT_NEAR(part[i], gain * data[i], 1e-3) << i;
}

TEST_F(StreamTest, SeventeenthStreamIsRefusedAndStopsFreeTheirRecords)
{
	int r = load_stream("s", marked(RATE / 10));
	std::vector<int> h;
	for (int i = 0; i < STREAM_MAX; i++) {
		h.push_back(ds_play_stream(r, 1.0f, 0.0f, true));
		ASSERT_GE(h.back(), 0) << i;
	}
	EXPECT_EQ(ds_play_stream(r, 1.0f, 0.0f, true), -1);
	// The refused stream gave its channel back.
	EXPECT_EQ(ds_count_playing(), STREAM_MAX);
	ds_stop(h[5]);
	int again = ds_play_stream(r, 1.0f, 0.0f, true);
	ASSERT_GE(again, 0);
	EXPECT_EQ(stream_of(again), 5);
	// Unloading the record stops its streams.
	ds_unload(r);
	StreamInfo info;
	for (int i = 0; i < STREAM_MAX; i++)
		EXPECT_FALSE(stream_info(i, &info)) << i;
	// Static records do not stream and streamed ones play only as streams.
	int st = load_tone("static", 0.1);
	EXPECT_EQ(ds_play_stream(st, 1.0f, 0.0f, false), -1);
}

TEST_F(StreamTest, CompressedStereoAtFullRateStreams)
{
	// Two seconds of 44.1 kHz stereo are 352800 bytes of PCM.
	auto pcm = wavefix::tone(3 * RATE, 2, RATE, 440.0);
	PlatMsAdpcm a;
	ASSERT_TRUE(plat_msadpcm_encode(pcm.data(), 3 * RATE, 2, RATE, 2048, &a, nullptr));
	wavefix::Wave w;
	w.tag = WAVE_TAG_MSADPCM;
	w.channels = 2;
	w.rate = RATE;
	w.bits = 4;
	w.block_align = uint16_t(a.block_align);
	w.extra = wavefix::Bytes(a.extra.begin(), a.extra.end());
	w.data = wavefix::Bytes(a.blocks.begin(), a.blocks.end());
	std::string path = write("music.wav", wavefix::wave(w));
	int r = ds_load("music", path.c_str(), 0, 0, true);
	ASSERT_GE(r, 0);
	int h = ds_play_stream(r, 1.0f, 0.0f, false);
	ASSERT_GE(h, 0);
	StreamInfo info;
	ASSERT_TRUE(stream_info(stream_of(h), &info));
	EXPECT_EQ(info.size, 2u * 4 * RATE);
	double loud = 0;
	for (int t = 0; t < 16; t++) {
		auto part = play_tick();
		if (t < 10)
			for (float v : part)
				loud = std::max(loud, double(std::fabs(v)));
	}
	EXPECT_GT(loud, 0.1);
	EXPECT_FALSE(stream_info(stream_of(h), &info)); // ended by its silence
}

// A movie's sound plays as the player hands it over, picture by picture, in
// order and at its own rate; a pause in the hand-over is silence, not the end;
// the stop drops what is left.
TEST_F(StreamTest, MovieSoundIsHeardAsItIsHandedOver)
{
	snd_movie_start(RATE, 1);
	const std::vector<int16_t> first = marked(TICK), second(TICK, 12000);
	snd_movie_queue(first.data(), TICK);
	snd_movie_queue(second.data(), TICK);
	// The centred voice's gain, the same for every sample of both buffers.
	auto out = render(TICK);
	const float gain = out[0] / (first[0] / 32768.0f);
	EXPECT_GT(gain, 0.3f);
	for (int i : {1, TICK / 2, TICK - 1})
		EXPECT_NEAR(out[2 * i], gain * first[i] / 32768.0f, 2e-3f) << i;
	out = render(TICK);
	EXPECT_NEAR(out[0], gain * 12000 / 32768.0f, 2e-3f);
	EXPECT_NEAR(out[2 * TICK - 2], gain * 12000 / 32768.0f, 2e-3f);
	// Nothing more handed over yet: silence until the next picture's sound.
	EXPECT_EQ(rms(render(TICK), 0), 0.0);
	snd_movie_queue(second.data(), TICK);
	EXPECT_GT(rms(render(TICK / 2), 0), 0.1);
	snd_movie_stop();
	EXPECT_EQ(rms(render(TICK), 0), 0.0);
	// Without an output device the movie plays silent.
	snd_movie_stop();
	ds_close();
	snd_movie_start(RATE, 1);
	snd_movie_queue(first.data(), TICK);
	snd_movie_stop();
}

TEST(SoundTimer, TicksUntilStopped)
{
	static std::atomic<int> ticks{0};
	plat_snd_set_timer([] { ticks++; }, 10);
	// A loaded machine may delay the thread; wait for the ticks rather than a fixed time.
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (ticks.load() < 3 && std::chrono::steady_clock::now() < give_up)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	plat_snd_set_timer(nullptr, 0);
	int seen = ticks.load();
	EXPECT_GE(seen, 3);
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(ticks.load(), seen);
}

} // namespace
