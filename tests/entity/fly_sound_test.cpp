// An entity's fly-sound loop on the loopback sound device: it plays from the
// entity's creation, and deleting the living entity silences it and lets it
// go (emitters are only freed together, when the level goes).
#include "gamesrc/gamewide/gamesound.h"
#include "tests/entity/entity_fixture.h"
#include "tests/sound/library_fixture.h"

namespace fly_sound_test {

using entity_tbl::Class;

class FlySound : public EntityTest {
protected:
	void SetUp() override
	{
		auto tone = wavefix::tone(22050, 1, 44100, 330.0);
		auto wave = wavefix::pcm_wave(tone, 1, 44100);
		dir.write("loop.wav", std::string(wave.begin(), wave.end()));
		dir.write("mossfield.mfy",
			  mfy_head + mfy_entry("loop.wav", "$Envelope: 0\r\n$Keyoff Time: 1\r\n+Looping Sound\r\n+Loop Start: 0\r\n"));
		EntityTest::SetUp();
		file_register_path_type("", ".wav .mfy .tbl", 0);
		plat_snd_use_loopback(true, MIX_RATE);
		stream_set_timer(false);
		ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
		read({Class("flyer").set("$FlySnd:", "\"loop.wav\" 10.0 1.0")});
	}
	void TearDown() override
	{
		EntityTest::TearDown();
		snd_close();
		plat_snd_use_loopback(false);
		stream_set_timer(true);
	}
};

// (Pins a changed behaviour: the loop played on after its entity was gone.)
TEST_F(FlySound, DeletingTheEntitySilencesItsLoop)
{
	const Vector3 at = {0, 0, 0}, still = {0, 0, 0};
	const Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	Entity *e = entity_new(entity_class_by_name("flyer"), "", -1, {0, 0, 1}, m, 0, -1);
	ASSERT_NE(e, nullptr);
	const int emitter = e->fly_sound_emitter;
	ASSERT_GE(emitter, 0);
	snd_set_listener(&at, &still, &m);
	EXPECT_GE(snd_emitter_channel(emitter), 0) << "it plays";
	obj_delete(e);
	snd_set_listener(&at, &still, &m);
	EXPECT_EQ(snd_emitter_channel(emitter), -1) << "silent once its entity is gone";
}

} // namespace fly_sound_test
