#pragma once
// The sound library: the table of registered sounds (at most 2600, found by
// name without regard to case), their data loaded through the driver on first
// use, plays once, looping, streamed or at a point, the channel operations on
// the driver's channel handles, the listener with distance attenuation, pan
// and Doppler shift, and the movie player's sound stream.
//
// Registration and the table queries work at any time; everything that loads,
// plays or touches channels fails at once (-1, false, 0 or nothing) while the
// library is not started.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"
#include "ksdk/sound/eax.h"

struct OsWindow;

constexpr int SND_LIB_MAX_SOUNDS = 2600;
constexpr int SND_LIB_NAME_SIZE = 32;
// Streams and point sounds quieter than this do not start.
constexpr float SND_LIB_MIN_VOLUME = 0.05f;
// World units per second.
constexpr float SND_LIB_SPEED_OF_SOUND = 600.0f;

struct SoundEntry {
	char name[SND_LIB_NAME_SIZE]; // empty: free
	float volume;
	float min_distance;
	float max_distance;
	float rolloff;
	int record; // the driver's record while the data is loaded, else -1
	int group;
	int level_counter;
	uint8_t music;
	uint8_t paged_in;
	uint8_t looping;
	uint8_t keep;
};

// Reads the project table (fatal when it cannot be read), then starts the
// driver with the wishes; -1 when the driver does not start.
int snd_lib_init(OsWindow *window, int rate, int bits, int channels, bool want_3d, bool want_a3d_in_place,
		 bool want_a3d_device, bool want_eax);
void snd_lib_close();
// Every sound unregistered (its data released unless kept); the next
// registration takes index 0.
void snd_lib_unregister_all();
bool snd_lib_is_initialised();

// -1 for an empty name, a name of 32 characters or more, a full table, or a
// file the file system does not find. A name already registered (any case)
// gives its index and keeps its first parameters.
int snd_lib_register(const char *name, float min_distance, float volume, float rolloff, int group);
int snd_lib_find(const char *name);
int snd_lib_page_in(int sound, bool streamed, bool keep);
int snd_lib_play(int sound, float volume, float pan, int word, int already_scaled);
int snd_lib_play_looping(int sound, float volume, float pan, int word, int already_scaled);
// A sound that stands somewhere, played once or looping with a pan that places
// it (now and as the caller changes it): from the sound's mono mix. Scaled by
// the registered and group volumes unless already_scaled.
int snd_lib_play_placed(int sound, float volume, float pan, bool looping, bool already_scaled = false);
int snd_lib_play_stream(int sound, float volume, float pan);
int snd_lib_play_stream_looping(int sound, float volume, float pan);
int snd_lib_play_3d(int sound, const Vector3 &pos, bool looping, int word);
void snd_lib_stop(int channel);
void snd_lib_stop_all();
void snd_lib_cancel_fade(int channel);
void snd_lib_fade_out(int channel, int ms);
bool snd_lib_is_playing(int channel);
int snd_lib_paused_channel_handle(int channel_number);
void snd_lib_pause_all();
void snd_lib_resume_all();
void snd_lib_fade_step_all();
void snd_lib_set_volume(int channel, float volume);
void snd_lib_set_sound_volume(int sound, int channel, float volume);
void snd_lib_set_pan(int channel, float pan);
void snd_lib_set_frequency(int channel, int hz);
int snd_lib_get_frequency(int channel, int *hz);
void snd_lib_set_group(int sound, int group);
void snd_lib_set_group_volume(int group, float volume);
float snd_lib_get_group_volume(int group);
int snd_lib_count_playing();
void snd_lib_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient);
float snd_lib_calc_volume(int sound, const Vector3 &pos, float scale);
float snd_lib_calc_volume_segment(int sound, const Vector3 &start, const Vector3 &end, float scale);
float snd_lib_calc_pan(const Vector3 &pos);
float snd_lib_calc_pan_segment(const Vector3 &start, const Vector3 &end);
int snd_lib_calc_doppler(int base_hz, const Vector3 &pos, const Vector3 &source_vel);
int snd_lib_calc_doppler_segment(int base_hz, const Vector3 &start, const Vector3 &end, const Vector3 &source_vel);
float snd_lib_get_duration(int sound);
void snd_lib_get_format(int sound, int *rate, int *bits, int *channels);
int snd_lib_get_data_size(int sound);
int snd_lib_get_file_size(int sound);
SoundEntry *snd_lib_get_entry(int sound);
int snd_lib_get_entry_out(int sound, SoundEntry *out);
float snd_lib_get_max_distance(int sound);
bool snd_lib_entry_matches(const SoundEntry &e, float volume, float rolloff, float min_distance);
bool snd_lib_get_3d_enabled();
bool snd_lib_file_exists(const char *name);
void snd_lib_release_data(int sound);
void snd_lib_release_all_data();
void snd_lib_level_unload(bool keep_data);
int snd_lib_sound_count();
void snd_frame_stub();

// The preload list of the game folder (see sound_project.h).
void snd_read_sound_list();

// A movie's sound, handed over by the movie player as it decodes: a stream of
// interleaved signed 16-bit samples that plays at once (no 3D position, no
// volume class). Start gives the stream's rate and channel count; each queue
// appends frames sample frames; stop ends the stream and drops what is left.
void snd_movie_start(int sample_rate, int channels);
void snd_movie_queue(const int16_t *samples, int frames);
void snd_movie_stop();
