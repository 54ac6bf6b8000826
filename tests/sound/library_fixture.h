#pragma once
// The game's sound on a loopback device over a game folder of the test's own:
// a project table, WAVE tones and the tables, found through the file system.
#include "tests/sound/sound_fixture.h"

#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/sound/sound_project.h"

// A project table entry: name, folder and the optional lines that follow.
inline std::string mfy_entry(const std::string &name, const std::string &extra = "$Envelope: 0\r\n$Keyoff Time: 10\r\n")
{
	return "$Sound: \"" + name + "\"\r\n$Folder: \"fx\"\r\n+Time: 7\r\n" + extra;
}

inline const std::string mfy_head = "$Sound Root: \"snd\"\r\n$PS2 Sound Root: \"ps2\\\"\r\n$Folder: \"fx\"\r\n";

class LibraryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		write_tone("a.wav", 0.5);
		write_tone("b.wav", 0.5);
		write_tone("loop.wav", 0.5, 330.0, 44100);
		write_tone("music.wav", 3.0, 220.0, 44100);
		write_tone("stereo.wav", 0.5, 330.0, 22050, 2);
		const std::string looping = "$Envelope: 0\r\n$Keyoff Time: 1\r\n+Looping Sound\r\n+Loop Start: 0\r\n";
		dir.write("mossfield.mfy", mfy_head + mfy_entry("a.wav") + mfy_entry("b.wav") + mfy_entry("loop.wav", looping) +
						   mfy_entry("music.wav", "+Music Track\r\n") + mfy_entry("stereo.wav", looping));
		file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".wav .mfy .tbl", 0);
		plat_snd_use_loopback(true, MIX_RATE);
		stream_set_timer(false);
		ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
	}
	void TearDown() override
	{
		snd_close();
		plat_snd_use_loopback(false);
		stream_set_timer(true);
		file_system_shutdown();
	}
	void write_tone(const std::string &name, double seconds, double hz = 441.0, int rate = 22050, int channels = 1)
	{
		auto s = wavefix::tone(int(seconds * rate), channels, rate, hz);
		auto b = wavefix::pcm_wave(s, channels, rate);
		dir.write(name, std::string(b.begin(), b.end()));
	}
	// Files written after the start are found once the folder is read again.
	void rescan()
	{
		file_system_shutdown();
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".wav .mfy .tbl", 0);
	}
	std::vector<float> render(int frames)
	{
		std::vector<float> out(size_t(frames) * 2);
		plat_snd_render(out.data(), frames);
		return out;
	}

	static double rms(const std::vector<float> &lr, int channel) { return SoundTest::rms(lr, channel); }

	TempDir dir;
};
