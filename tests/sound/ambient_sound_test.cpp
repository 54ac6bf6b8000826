// The level's ambient sounds: records, start with and without a delay on the
// game clock, mute and unmute by uid, the chunk reader and the dedicated server.
#include "tests/sound/library_fixture.h"

#include "gamesrc/bc/game_main.h"
#include "gamesrc/level/ambient_sound.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/timestamp.h"
#include "tests/support/level_writer.h"

namespace {

// Each test starts with no ambient records and the listener at the origin, facing +z.
class AmbientSoundTest : public LibraryTest {
protected:
	void SetUp() override
	{
		LibraryTest::SetUp();
		ambient_sound_init();
		face_origin();
	}
	void TearDown() override
	{
		// The records go while the sound library is still up. The dedicated flag is global, so it
		// is reset here in case a test stops at a failed assertion while it is set.
		ambient_sound_clear();
		game_settings.dedicated = false;
		LibraryTest::TearDown();
	}
	// Emitters gain and lose their channels in the listener update, so tests call this again after
	// a change before they look at a channel.
	void face_origin()
	{
		Vector3 at{0, 0, 0}, still{0, 0, 0};
		Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		snd_set_listener(&at, &still, &m);
	}
	// Reads the chunk payload of the writer's last chunk.
	bool read_chunk(LevelWriter &w)
	{
		const std::string &p = w.chunks.back().payload;
		DataStream s;
		s.open_memory(p.data(), (int)p.size(), "ambient");
		// The record layout depends on the version, so it has to be set before the reader runs.
		s.set_version((int)w.version);
		return level_read_ambient_sounds(&s) && s.error() == 0;
	}
};

TEST_F(AmbientSoundTest, DelayZeroPlaysAtOnceAndADelayWaitsForTheGameClock)
{
	ASSERT_EQ(ambient_sound_create(5, "loop.wav", {0, 0, 1}, 1.0f, 1.0f, 1.0f, 0), 5);
	ASSERT_EQ(ambient_sound_create(6, "loop.wav", {0, 0, 1}, 1.0f, 1.0f, 1.0f, 2000), 6);
	EXPECT_EQ(ambient_sound_count(), 2);
	ambient_sound_start_all();
	AmbientSound *now = ambient_sound_find(5), *later = ambient_sound_find(6);
	ASSERT_TRUE(now && later);
	// An emitter of -1 means the sound has not been started; 0 is a valid emitter.
	EXPECT_GE(now->emitter, 0);
	EXPECT_EQ(later->emitter, -1);
	EXPECT_TRUE(later->timer.valid());
	EXPECT_EQ(later->timer.time_left(), 2000);

	// Stops one millisecond short of the 2000, so the next advance lands exactly on the limit. The
	// timer then turns invalid, which marks the delay as used up.
	timestamp_advance(1999);
	ambient_sound_update_all();
	EXPECT_EQ(later->emitter, -1);
	timestamp_advance(1);
	ambient_sound_update_all();
	EXPECT_GE(later->emitter, 0);
	EXPECT_FALSE(later->timer.valid());
	// A second start leaves playing sounds as they are.
	const int emitter = now->emitter;
	ambient_sound_start_all();
	EXPECT_EQ(now->emitter, emitter);
}

TEST_F(AmbientSoundTest, MuteAndUnmuteByUid)
{
	ASSERT_EQ(ambient_sound_create(7, "loop.wav", {0, 0, 1}, 1.0f, 1.0f, 1.0f, 0), 7);
	ambient_sound_start_all();
	AmbientSound *a = ambient_sound_find(7);
	face_origin();
	EXPECT_GE(snd_emitter_channel(a->emitter), 0);
	EXPECT_TRUE(ambient_sound_mute(7));
	face_origin();
	EXPECT_EQ(snd_emitter_channel(a->emitter), -1);
	EXPECT_TRUE(ambient_sound_unmute(7));
	face_origin();
	EXPECT_GE(snd_emitter_channel(a->emitter), 0);
	// An unknown uid changes nothing.
	EXPECT_FALSE(ambient_sound_mute(8));
	EXPECT_FALSE(ambient_sound_unmute(8));
	face_origin();
	EXPECT_GE(snd_emitter_channel(a->emitter), 0);
}

TEST_F(AmbientSoundTest, UnloadableSoundMakesNoRecordAndClearingTwiceIsHarmless)
{
	EXPECT_EQ(ambient_sound_create(1, "missing.wav", {0, 0, 0}, 1, 1, 1, 0), -1);
	EXPECT_EQ(ambient_sound_count(), 0);
	EXPECT_EQ(ambient_sound_create(2, "loop.wav", {0, 0, 0}, 1, 1, 1, 0), 2);
	ambient_sound_start_all();
	// Freeing and then clearing makes the second call work on an empty list.
	ambient_sound_free_all();
	ambient_sound_clear();
	EXPECT_EQ(ambient_sound_count(), 0);
	EXPECT_EQ(ambient_sound_first(), nullptr);
}

TEST_F(AmbientSoundTest, ChunkRecordsAtEachLayoutAndNoneOnADedicatedServer)
{
	// Rolloff and delay count from version 103. Versions 66 and 102 therefore give 1.0 and 0
	// whatever the writer was handed, while 200 gives 2.5 and 300.
	for (uint32_t version : {66u, 102u, 200u}) {
		SCOPED_TRACE(version);
		LevelWriter w;
		w.version = version;
		LevelWriter::Ambient a;
		a.uid = 11;
		a.pos[0] = 3;
		a.file_name = "loop.wav";
		a.min_distance = 2.0f;
		a.volume = 0.5f;
		a.rolloff = 2.5f;
		a.delay = 300;
		// The same record goes in twice: a repeated uid is not merged, so the count is 2.
		w.ambient_sounds({a, a});
		ASSERT_TRUE(read_chunk(w));
		ASSERT_EQ(ambient_sound_count(), 2);
		AmbientSound *s = ambient_sound_find(11);
		EXPECT_EQ(s->pos.x, 3.0f);
		EXPECT_STREQ(s->file_name.c_str(), "loop.wav");
		EXPECT_EQ(s->min_distance, 2.0f);
		EXPECT_EQ(s->volume, 0.5f);
		EXPECT_EQ(s->rolloff, version >= 103 ? 2.5f : 1.0f);
		EXPECT_EQ(s->delay, version >= 103 ? 300 : 0);
		ambient_sound_clear();
	}
	LevelWriter w;
	w.ambient_sounds({LevelWriter::Ambient()});
	game_settings.dedicated = true;
	// The dedicated server still reads the chunk successfully; it just keeps no records.
	ASSERT_TRUE(read_chunk(w));
	EXPECT_EQ(ambient_sound_count(), 0);
	// A count beyond the payload is refused before anything is made.
	game_settings.dedicated = false;
	// Byte 1 belongs to the count, which was 1. With 0x7f there it claims thousands of records
	// while the payload holds one.
	w.chunks.back().payload[1] = 0x7f;
	EXPECT_FALSE(read_chunk(w));
	EXPECT_EQ(ambient_sound_count(), 0);
}

} // namespace
