// Play_Sound events on the real sound library: a second start within the
// duration replaces the first, the duration ends the last one, and an off
// sound becomes the event's sound. Remove_Object silences an ambient sound
// named by its uid.
#include "tests/sound/library_fixture.h"

#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

namespace {

class EventSoundTest : public LibraryTest {
protected:
	void SetUp() override
	{
		LibraryTest::SetUp();
		// Shutting down before the init gives each test an empty object system, whatever ran
		// before it.
		obj_system_shutdown();
		obj_system_init();
		event_system_init();
		timestamp_advance(100);
	}
	void TearDown() override
	{
		// Recording of deletions is off only while the objects are torn down, and back on at once
		// so that the next test finds it set.
		event_set_record_deleted(false);
		obj_system_shutdown();
		event_set_record_deleted(true);
		event_free_all();
		ambient_sound_clear();
		LibraryTest::TearDown();
	}
	// The duration is in seconds, and 0 sets no time limit. A failed load leaves a negative sound
	// index, which the caller has to check.
	EventPlaySound *play_sound(const char *file, float duration)
	{
		auto *e = static_cast<EventPlaySound *>(event_create_at({0, 0, 0}, EVENT_PLAY_SOUND));
		e->sound_file = file;
		e->sound = snd_load(file, 0.0f, 1.0f, 1.0f);
		e->duration = duration;
		return e;
	}
	// The clock moves first, so a duration that runs out within these milliseconds is acted on in
	// the same call.
	static void frame(int ms)
	{
		timestamp_advance(ms);
		event_process_all();
	}
};

TEST_F(EventSoundTest, ASecondStartWithinTheDurationReplacesTheFirstAndTheDurationEndsIt)
{
	EventPlaySound *e = play_sound("a.wav", 3.0f);
	ASSERT_GE(e->sound, 0);
	event_trigger(e, -1, -1, true);
	const int first = e->playing_handle;
	ASSERT_TRUE(snd_is_playing(first));
	frame(1000);
	event_trigger(e, -1, -1, true);
	const int second = e->playing_handle;
	EXPECT_NE(second, first);
	EXPECT_FALSE(snd_is_playing(first)) << "the first is stopped";
	EXPECT_TRUE(snd_is_playing(second));
	// This is 3.9 s after the first start but 2.9 s after the second, so the sound still plays;
	// the next 200 ms make it 3.1 s and end it.
	frame(2900);
	EXPECT_TRUE(snd_is_playing(second)) << "3 s count from the second start";
	frame(200);
	EXPECT_FALSE(snd_is_playing(second));
	EXPECT_EQ(e->playing_handle, -1);
	EXPECT_EQ(e->playing, 0);
}

TEST_F(EventSoundTest, TheOffSoundBecomesTheEventsSoundAndReturnsWithTheDuration)
{
	const int off_sound = snd_load("b.wav", 0.0f, 1.0f, 1.0f);
	ASSERT_GE(off_sound, 0);
	EventPlaySound *e = play_sound("a.wav", 0.0f);
	e->off_sound_file = "b.wav";
	event_trigger(e, -1, -1, true);
	const int on_handle = e->playing_handle;
	// Turning the event off stops its sound, puts the off sound in its place and starts that,
	// which is why playing stays 1.
	event_trigger(e, -1, -1, false);
	EXPECT_EQ(e->sound, off_sound);
	EXPECT_FALSE(snd_is_playing(on_handle));
	EXPECT_TRUE(snd_is_playing(e->playing_handle));
	EXPECT_EQ(e->playing, 1);
	event_trigger(e, -1, -1, true);
	EXPECT_EQ(e->sound, off_sound) << "a later start plays the off sound";

	// With a duration the process turns it off again: the off sound again.
	e->duration = 1.0f;
	event_trigger(e, -1, -1, true);
	const int before = e->playing_handle;
	// 1.1 s is past the duration, so processing turns the event off. That starts the off sound
	// under a new handle instead of leaving -1.
	frame(1100);
	EXPECT_NE(e->playing_handle, before);
	EXPECT_TRUE(snd_is_playing(e->playing_handle));
	EXPECT_EQ(e->playing, 1);
}

TEST_F(EventSoundTest, RemoveObjectSilencesAnAmbientSoundByUid)
{
	ambient_sound_init();
	Vector3 at{0, 0, 0}, still{0, 0, 0};
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	ASSERT_EQ(ambient_sound_create(7, "loop.wav", {0, 0, 1}, 1.0f, 1.0f, 1.0f, 0), 7);
	ambient_sound_start_all();
	AmbientSound *a = ambient_sound_find(7);
	snd_set_listener(&at, &still, &m);
	ASSERT_GE(snd_emitter_channel(a->emitter), 0);
	Event *remove = event_create_at({0, 0, 0}, EVENT_REMOVE_OBJECT);
	// The link holds the ambient sound's uid; no object with that number is made here.
	remove->links.push(7);
	event_trigger(remove, -1, -1, true);
	// The channel is given up in the listener update, so one is needed before the check.
	snd_set_listener(&at, &still, &m);
	EXPECT_EQ(snd_emitter_channel(a->emitter), -1);
}

} // namespace
