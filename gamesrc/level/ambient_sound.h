#pragma once
// The level's ambient sounds: looping positional sounds placed in the level
// file (running water, machinery, wind). Each record becomes a sound emitter
// at level start, at once or after its delay; events and triggers mute and
// unmute them by uid.
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class DataStream;

struct AmbientSound {
	AmbientSound *next = nullptr;
	AmbientSound *prev = nullptr;
	// -1 for sounds made at run time.
	int uid = -1;
	int sound = -1;
	// The playing emitter, or -1.
	int emitter = -1;
	Vector3 pos = {0, 0, 0};
	String file_name;
	float min_distance = 0.0f;
	float volume = 1.0f;
	float rolloff = 1.0f;
	// Milliseconds after level start; 0 starts at once.
	int delay = 0;
	// Set while a delayed sound waits.
	Timestamp timer;
};

// Start-up: an empty list.
void ambient_sound_init();
// A new record, or -1 when the sound does not load (or sound is off).
int ambient_sound_create(int uid, const char *file_name, const Vector3 &pos, float min_distance, float volume,
			 float rolloff, int delay);
// Silences and frees every record.
void ambient_sound_free_all();
// ambient_sound_free_all, then an empty list (level init).
void ambient_sound_clear();
// Level start: every record without an emitter plays now or arms its delay.
void ambient_sound_start_all();
// Each frame: delayed sounds whose time has come start; playing ones follow
// their record's position.
void ambient_sound_update_all();
// The first record with that uid, or null.
AmbientSound *ambient_sound_find(int uid);
// Volume 0, or back to the record's volume; false for an unknown uid.
bool ambient_sound_mute(int uid);
bool ambient_sound_unmute(int uid);
int ambient_sound_count();
// The first record of the list, or null (then follow next until null).
AmbientSound *ambient_sound_first();

// The level file's ambient sound chunk; a dedicated server reads the records
// and makes nothing. false for a count the payload cannot hold.
bool level_read_ambient_sounds(DataStream *file);
