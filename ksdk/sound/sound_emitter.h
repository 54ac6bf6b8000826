#pragma once
// The library's own positional emitters: a sound bound to a point or a
// segment that its owner moves, re-aimed at each update (volume, pan and
// Doppler shift), stopped when it falls silent and started again when it is
// heard. At most 16 sound at once; a louder new one takes the place of the
// quietest.
#include "ksdk/math/vector.h"

constexpr int SND_LIB_EMITTERS = 128;
constexpr int SND_LIB_EMITTERS_SOUNDING = 16;
// At or below this volume an emitter is silent.
constexpr float SND_LIB_EMITTER_SILENT = 0.1f;
// Changes this small or smaller are not sent.
constexpr float SND_LIB_EMITTER_PAN_STEP = 0.1f;
constexpr int SND_LIB_EMITTER_FREQUENCY_STEP = 100;

void snd_lib_emitter_init();
void snd_lib_emitter_close();
int snd_lib_emitter_create(int sound, int interval_ms, bool looping);
int snd_lib_emitter_create_segment(int sound, const Vector3 &start, const Vector3 &end, int interval_ms, bool looping);
// vel may be null (no motion).
void snd_lib_emitter_update(int emitter, const Vector3 &pos, const Vector3 *vel, float scale);
void snd_lib_emitter_move(int emitter, const Vector3 *start, const Vector3 *end, const Vector3 *vel, float scale);
int snd_lib_emitter_destroy(int emitter, int fade_ms);
void snd_lib_emitter_pause(int emitter);
void snd_lib_emitter_resume(int emitter);
void snd_lib_emitter_set_base_frequency(int emitter, int hz);
int snd_lib_emitter_get_base_frequency(int emitter);
int snd_lib_emitter_get_sound(int emitter);
bool snd_lib_emitter_is_playing(int emitter);

// What an emitter holds, for tests: false for one not in use.
struct LibEmitterInfo {
	int sound;
	int channel;
	float volume;
	float pan;
	int frequency;
	int flags;
};
bool snd_lib_emitter_info(int emitter, LibEmitterInfo *out);
int snd_lib_emitters_sounding();
