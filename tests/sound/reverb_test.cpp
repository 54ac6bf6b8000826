// Room reverb: environments by name, pause and resume of the room level, the
// settings file, the per-sound mute, the console words, and what is heard.
#include "tests/sound/sound_fixture.h"

#include <fstream>

#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/registry.h"
#include "ksdk/sound/eax.h"
#include "platform/plat_settings.h"

namespace {

class ReverbTest : public SoundTest {
protected:
	void SetUp() override { start(true); }
	// A 50 ms burst, then what follows it: the energy of the tail.
	double tail_after_burst(int handle_of_burst_record)
	{
		int h = ds_play(handle_of_burst_record, 1.0f, 0.0f, false);
		last = h;
		render(MIX_RATE / 20 + 256);
		auto tail = render(MIX_RATE / 5);
		return rms(tail, 0) + rms(tail, 1);
	}
	int last = -1;
};

TEST_F(ReverbTest, EnvironmentsByName)
{
	ASSERT_TRUE(eax_is_on());
	EXPECT_EQ(eax_set_environment("UnderWater"), 0);
	EXPECT_EQ(eax_get_environment(), 22);
	EXPECT_EQ(eax_listener().environment, 22);
	EXPECT_EQ(eax_set_environment("submarine"), -1);
	EXPECT_EQ(eax_get_environment(), 22);
	struct {
		const char *name;
		int index;
	} cases[] = {{"generic", 0}, {"PSYCHOTIC", 25}, {"carpetedhallway", 11}, {"", 0}, {"SewerPipe", 21}};
	for (auto c : cases) {
		EXPECT_EQ(eax_set_environment(c.name), 0) << c.name;
		EXPECT_EQ(eax_get_environment(), c.index) << c.name;
	}
	// Each environment carries its own room level into the slot.
	EXPECT_FLOAT_EQ(plat_snd_reverb_slot_gain(), plat_snd_gain_of_mb(eax_listener().room));
}

TEST_F(ReverbTest, PauseSavesTheRoomLevelOnce)
{
	eax_set_environment("hangar");
	int room = eax_listener().room;
	EXPECT_LT(room, 0);
	EXPECT_GT(room, -10000);
	eax_pause();
	EXPECT_EQ(plat_snd_reverb_slot_gain(), 0.0f);
	eax_pause();
	EXPECT_TRUE(eax_is_paused());
	// While paused a named environment does nothing; "" still applies.
	EXPECT_EQ(eax_set_environment("cave"), 0);
	EXPECT_EQ(eax_get_environment(), 10);
	eax_resume();
	EXPECT_FALSE(eax_is_paused());
	EXPECT_EQ(eax_listener().room, room);
	EXPECT_FLOAT_EQ(plat_snd_reverb_slot_gain(), plat_snd_gain_of_mb(room));
	eax_pause();
	EXPECT_EQ(eax_set_environment(""), 0);
	EXPECT_EQ(eax_get_environment(), 0);
	eax_resume();
}

TEST_F(ReverbTest, SettingsFileRoundTrips)
{
	eax_set_environment("auditorium");
	PlatSndReverb saved = eax_listener();
	ASSERT_EQ(eax_save_settings(dir.file("room.txt").c_str()), 1);
	std::ifstream in(dir.file("room.txt"));
	int lines = 0;
	for (std::string line; std::getline(in, line);)
		lines++;
	EXPECT_EQ(lines, 14);
	eax_set_environment("plain");
	ASSERT_EQ(eax_load_settings(dir.file("room.txt").c_str()), 1);
	const PlatSndReverb &r = eax_listener();
	EXPECT_EQ(r.room, saved.room);
	EXPECT_EQ(r.reflections, saved.reflections);
	EXPECT_NEAR(r.decay_time, saved.decay_time, 1e-5);
	EXPECT_EQ(r.environment, 6);
	EXPECT_EQ(r.flags, saved.flags);
	EXPECT_EQ(eax_load_settings(dir.file("none.txt").c_str()), 0);
	EXPECT_EQ(eax_save_settings(dir.file("no/such/folder/x.txt").c_str()), 0);
	// Values out of the effect's range are held to it, never refused.
	dir.write("wild.txt", "-20000\n5000\n99\n-1\n1e9\n9999\n-5\n8000\n7\n3\n0\n2\n-9999\n255\n");
	EXPECT_EQ(eax_load_settings(dir.file("wild.txt").c_str()), 1);
	EXPECT_EQ(plat_snd_reverb_slot_gain(), 0.0f);
}

TEST_F(ReverbTest, TheEnvironmentChangesTheTail)
{
	auto burst = wavefix::tone(MIX_RATE / 20, 1, MIX_RATE, 700.0, 20000.0);
	std::string path = write("burst.wav", wavefix::pcm_wave(burst, 1, MIX_RATE));
	int r = ds_load("burst", path.c_str(), 0, 0, false);
	ASSERT_GE(r, 0);
	eax_set_environment("paddedcell");
	double padded = tail_after_burst(r);
	eax_set_environment("hangar");
	double hangar = tail_after_burst(r);
	EXPECT_GT(hangar, 4 * padded);
	EXPECT_GT(hangar, 1e-3);
	render(MIX_RATE * 2); // the hall dies away
	eax_pause();
	EXPECT_LT(tail_after_burst(r), 1e-6);
	eax_resume();
	// One sound taken out of the room has a dry tail.
	eax_set_environment("generic");
	render(MIX_RATE * 6); // the hall's tail dies away in the shorter room
	int h = ds_play(r, 1.0f, 0.0f, false);
	eax_mute_buffer_room(h);
	render(MIX_RATE / 20 + 256);
	auto tail = render(MIX_RATE / 5);
	EXPECT_LT(rms(tail, 0) + rms(tail, 1), 1e-6);
	// The next play on that channel is in the room again.
	render(MIX_RATE);
	EXPECT_GT(tail_after_burst(r), 1e-3);
}

TEST_F(ReverbTest, ConsoleWords)
{
	if (!console_is_initialised())
		console_init(false);
	auto last_line = []() { return std::string(console_line((console_current_line() + 499) % 500).text); };
	console_mode_run = true;
	eax_console_set_environment("arena");
	EXPECT_EQ(last_line(), "Environement set to arena");
	eax_console_set_environment("moon");
	EXPECT_EQ(last_line(), "Unrecognized environment moon");
	eax_cmd_environment_name();
	EXPECT_EQ(last_line(), "Environment name: arena");
	eax_pause();
	eax_cmd_paused();
	EXPECT_EQ(last_line(), "EAX paused");
	eax_cmd_environment_name();
	EXPECT_EQ(last_line(), "Environment name: [none]");
	eax_resume();
	eax_cmd_paused();
	EXPECT_EQ(last_line(), "EAX unpaused");
	eax_cmd_off();
	EXPECT_EQ(last_line(), "EAX turned off");
	EXPECT_EQ(eax_set_environment("cave"), -1);
	eax_cmd_init();
	EXPECT_EQ(last_line(), "EAX initialized properly");
	EXPECT_EQ(eax_listener().environment, 8);
	ds_disable_eax();
	eax_off();
	eax_cmd_init();
	EXPECT_EQ(last_line(), "EAX failed to initialize properly");
	console_mode_run = false;
}

TEST_F(ReverbTest, EnableStoresTheChoice)
{
	plat_settings_open(dir.file("settings.ini"));
	reg_set_root("Kestrine", "Bramblecort");
	int stored = -1;
	eax_enable(false);
	EXPECT_FALSE(eax_is_on());
	reg_read_int(nullptr, "EAX", &stored, -1);
	EXPECT_EQ(stored, 0);
	eax_enable(true); // the driver's wish is still set
	EXPECT_TRUE(eax_is_on());
	reg_read_int(nullptr, "EAX", &stored, -1);
	EXPECT_EQ(stored, 1);
	ds_disable_eax();
	eax_off();
	eax_enable(true);
	EXPECT_FALSE(eax_is_on());
	reg_read_int(nullptr, "EAX", &stored, -1);
	EXPECT_EQ(stored, 0);
	plat_settings_open(parked_settings_path());
}

TEST(SoundOptions, NoThirdPartyDevice)
{
	EXPECT_EQ(a3d_init(nullptr), -1);
	EXPECT_EQ(ds_init_a3d_in_place(), -1);
	plat_snd_use_loopback(true, MIX_RATE);
	// Asking for it in place falls back to the plain device without 3D.
	ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, false, true, true), 0);
	EXPECT_FALSE(ds_get_a3d_in_place());
	EXPECT_FALSE(ds_get_eax_wanted());
	EXPECT_FALSE(ds_get_3d_enabled());
	ds_close();
	plat_snd_use_loopback(false);
}

} // namespace
