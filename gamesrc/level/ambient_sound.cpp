/*
 * Keeps the level's ambient sounds in a circular list of heap records and drives their emitters.
 * level_read_ambient_sounds fills the list through ambient_sound_create, ambient_sound_start_all
 * then plays each sound or arms its timer, and ambient_sound_update_all starts the delayed ones
 * when due. The functions that walk the list first check that the sentinel is linked, so they do
 * nothing before it is set up.
 */
#include "gamesrc/level/ambient_sound.h"

#include <cstdlib>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/kfile/fileio.h"

namespace {

// Sentinel of the circular list.
AmbientSound head;
int count = 0;
bool exit_registered = false;

void reset_head()
{
	head.next = &head;
	head.prev = &head;
}

bool list_ready()
{
	return head.next != nullptr;
}

void unlink_free(AmbientSound *a)
{
	if (a->emitter != -1)
		snd_emitter_set_volume(a->emitter, 0.0f);
	a->prev->next = a->next;
	a->next->prev = a->prev;
	delete a;
	count--;
}

// Uid, position, the hidden flag, an empty name and two floats.
constexpr int AMBIENT_RECORD_MIN_BYTES = 4 + 12 + 1 + 2 + 4 + 4;

} // namespace

void ambient_sound_init()
{
	reset_head();
	count = 0;
	if (!exit_registered) {
		exit_registered = true;
		atexit(ambient_sound_free_all);
	}
}

int ambient_sound_create(int uid, const char *file_name, const Vector3 &pos, float min_distance, float volume,
			 float rolloff, int delay)
{
	if (!list_ready())
		reset_head();
	// Loaded before the record is allocated, so a failure leaves nothing to undo.
	int sound = snd_load_if_enabled(file_name, min_distance, volume, rolloff);
	if (sound == -1)
		return -1;
	AmbientSound *a = new AmbientSound;
	a->uid = uid;
	a->sound = sound;
	a->pos = pos;
	a->file_name = file_name;
	a->min_distance = min_distance;
	a->volume = volume;
	a->rolloff = rolloff;
	a->delay = delay;
	a->prev = head.prev;
	a->next = &head;
	head.prev->next = a;
	head.prev = a;
	count++;
	return uid;
}

void ambient_sound_free_all()
{
	if (!list_ready())
		return;
	while (head.next != &head)
		unlink_free(head.next);
}

void ambient_sound_clear()
{
	// Frees before the reset: relinking the sentinel first would lose the records.
	ambient_sound_free_all();
	reset_head();
	count = 0;
}

void ambient_sound_start_all()
{
	if (!list_ready())
		return;
	for (AmbientSound *a = head.next; a != &head; a = a->next) {
		// A sound already playing is left alone, so a second call does not double it.
		if (a->emitter != -1)
			continue;
		if (a->delay == 0)
			a->emitter = snd_emitter_create(a->sound, a->pos, a->volume);
		else
			a->timer.set(a->delay);
	}
}

void ambient_sound_update_all()
{
	if (!list_ready())
		return;
	for (AmbientSound *a = head.next; a != &head; a = a->next) {
		if (a->emitter != -1) {
			snd_emitter_set_position(a->emitter, a->pos);
		} else if (a->timer.valid() && a->timer.elapsed()) {
			a->emitter = snd_emitter_create(a->sound, a->pos, a->volume);
			// The delay is used up after one attempt, whatever emitter came back.
			a->timer.invalidate();
		}
	}
}

AmbientSound *ambient_sound_find(int uid)
{
	if (!list_ready())
		return nullptr;
	for (AmbientSound *a = head.next; a != &head; a = a->next)
		if (a->uid == uid)
			return a;
	return nullptr;
}

bool ambient_sound_mute(int uid)
{
	AmbientSound *a = ambient_sound_find(uid);
	if (!a)
		return false;
	snd_emitter_set_volume(a->emitter, 0.0f);
	return true;
}

bool ambient_sound_unmute(int uid)
{
	AmbientSound *a = ambient_sound_find(uid);
	if (!a)
		return false;
	snd_emitter_set_volume(a->emitter, a->volume);
	return true;
}

int ambient_sound_count()
{
	return count;
}

AmbientSound *ambient_sound_first()
{
	return list_ready() && head.next != &head ? head.next : nullptr;
}

bool level_read_ambient_sounds(DataStream *s)
{
	int n = s->read_int(0, 0);
	if (n < 0)
		n = 0;
	// A record takes at least 27 bytes, so a count of 10 needs 270 left in the stream. The 64-bit
	// product keeps a huge count from wrapping past the check.
	if ((int64_t)n * AMBIENT_RECORD_MIN_BYTES > s->remaining())
		return false;
	String text;
	for (int i = 0; i < n && s->error() == 0; i++) {
		int uid = s->read_int(0, -1);
		Vector3 pos;
		s->read_vector(&pos, 0, Vector3{0, 0, 0});
		// Older files hold an extra text here. It is read and dropped, as is the flag after it, to
		// keep the stream in step.
		if (s->version() < 67)
			s->read_string_versioned(&text, 0, "");
		s->read_bool(0, true);
		String name;
		s->read_string_versioned(&name, 0, "");
		float min_distance = s->read_float(0, 0.0f);
		float volume = s->read_float(0, 1.0f);
		// The rolloff and the delay came with version 103, which is why the minimum record size
		// leaves them out.
		float rolloff = s->read_float(103, 1.0f);
		int delay = s->read_int(103, 0);
		if (s->error() == 0 && !game_settings.dedicated)
			ambient_sound_create(uid, name.c_str(), pos, min_distance, volume, rolloff, delay);
	}
	return true;
}
