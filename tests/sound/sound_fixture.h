#pragma once
// The sound tests' fixture: the driver on a loopback device (nothing plays
// unless a test renders), the stream timer off (tests refill by hand), and a
// folder for the WAVE files the tests write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ksdk/sound/ds.h"
#include "platform/plat_sound.h"
#include "tests/support/test_support.h"
#include "tools/wavefix.h"

constexpr int MIX_RATE = 44100;

class SoundTest : public ::testing::Test {
protected:
	void SetUp() override { start(false); }
	void TearDown() override
	{
		ds_close();
		stream_set_timer(true);
		plat_snd_use_loopback(false);
	}
	void start(bool eax)
	{
		ds_close();
		plat_snd_use_loopback(true, MIX_RATE);
		stream_set_timer(false);
		ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, true, false, eax), 0);
	}
	std::string write(const std::string &name, const wavefix::Bytes &b)
	{
		dir.write(name, std::string(b.begin(), b.end()));
		return dir.file(name);
	}
	// Loads a tone of seconds at hz as a new record.
	int load_tone(const std::string &name, double seconds, double hz = 440.0, int channels = 1, int rate = 22050,
		      bool streamed = false)
	{
		auto s = wavefix::tone(int(seconds * rate), channels, rate, hz);
		std::string path = write(name + ".wav", wavefix::pcm_wave(s, channels, rate));
		return ds_load(name.c_str(), path.c_str(), 0, 0, streamed);
	}
	// Interleaved stereo frames of the mix.
	std::vector<float> render(int frames)
	{
		std::vector<float> out(size_t(frames) * 2);
		plat_snd_render(out.data(), frames);
		return out;
	}
public:
	static double rms(const std::vector<float> &lr, int channel, size_t from = 0)
	{
		double sum = 0;
		size_t n = 0;
		for (size_t i = from * 2 + channel; i < lr.size(); i += 2, n++)
			sum += double(lr[i]) * lr[i];
		return n ? std::sqrt(sum / n) : 0.0;
	}

protected:
	TempDir dir;
};
