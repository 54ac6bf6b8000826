#pragma once
// The sound driver: sound records (each sound file loaded once), 30 channels
// that play them with volume, pan, frequency, fades, pause and 3D positions,
// the 3D listener, and the streaming of long sounds from their files.
//
// Volumes are 0..1 and pans -1..1 for the caller; the driver keeps them as the
// hundredths of a decibel its output takes (the attenuation table, pan x 1000)
// and hands those to platform/plat_sound.h unchanged.
//
// Main thread, except the stream refill, which runs on the sound timer thread
// under the streaming lock; the driver takes that lock whenever it stops or
// releases a stream.
#include <cstdint>

#include "ksdk/sound/wave.h"

struct OsWindow;
struct Vector3;
struct Matrix3;

constexpr int DS_MAX_RECORDS = 4096;
constexpr int DS_MAX_CHANNELS = 30;
constexpr int DS_FADE_STEP_MS = 75;

// Channel flags.
constexpr int DS_CHANNEL_LOOPING = 1;
constexpr int DS_CHANNEL_PAUSED = 2;
constexpr int DS_CHANNEL_STREAMED = 4;
constexpr int DS_CHANNEL_FADING = 8;

// Starts the output. The three wishes: 3D buffers, A3D in place of the plain
// device (there is none here, so the plain device is made), the room reverb.
int ds_init(OsWindow *window, int rate, int bits, int channels, bool want_3d, bool want_a3d_in_place, bool want_eax);
void ds_close();
bool ds_is_initialised();

// Loads the sound file at path (offset bytes in for a sound in a pack) as
// record name, or takes the record already loaded under that name (any case)
// and counts one more reference. A streamed sound is only checked; it is read
// as it plays. -1 for a bad file or when all 4096 records are in use.
int ds_load(const char *name, const char *path, int offset, int group, bool streamed);
void ds_unload(int record);
// References of a record (0 when free), for tests and the library.
int ds_record_refs(int record);

int ds_play(int record, float volume, float pan, bool looping, int unused = 0);
// Plays a sound that stands somewhere: the record's mono mix (a stereo file is
// mixed down when it loads), so that the pan, now and as it changes, places it.
// ds_play keeps a stereo file as it is, where a pan cannot move it.
int ds_play_placed(int record, float volume, float pan, bool looping);
int ds_play_3d(int record, const Vector3 *pos, const Vector3 *vel, float min_dist, float max_dist, float volume,
	       bool looping, int unused = 0);
int ds_play_stream(int record, float volume, float pan, bool looping, float unused = 1.0f);
void ds_stop(int handle);
void ds_stop_all();
void ds_fade_out(int handle, int ms);
void ds_cancel_fade(int handle);
// Once a frame: advances every fade by the real clock.
void ds_fade_step_all();
void ds_pause_all();
void ds_resume_all();
void ds_pause(int handle);
void ds_resume(int handle);
// Playing or paused.
bool ds_is_playing(int handle);
int ds_paused_channel_handle(int channel);
void ds_set_volume(int handle, float volume);
void ds_set_pan(int handle, float pan);
void ds_set_frequency(int handle, int hz);
int ds_get_frequency(int handle, int *hz);
void ds_set_group_volume(int group, float volume);
int ds_count_playing();
// Seconds of the decoded sound (sample frames / rate).
float ds_get_duration(int record);
void ds_get_format(int record, int *rate, int *bits, int *channels);

bool ds_get_3d_enabled();
void ds_set_3d_enabled(bool on);
bool ds_get_eax_wanted();
void ds_disable_eax();
bool ds_get_a3d_in_place();
void ds_disable_a3d_in_place();
void ds_disable_3d_and_eax();

int ds3d_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient);
const char *ds_error_name(uint32_t code);

// Hundredths of a decibel for a volume 0..1 (the 101-entry table).
int ds_volume_to_db(float volume);

// What a channel of a handle holds, for tests and the diagnostics: false when
// no channel has the handle.
struct DsChannelInfo {
	int channel;
	int record;
	int stream;
	int flags;
	float volume;
	int volume_mb; // as handed to the output
	int pan_mb;
	unsigned voice;
};
bool ds_channel_info(int handle, DsChannelInfo *out);
// The handle of channel number i (0..29), -1 when it holds nothing.
int ds_channel_handle(int channel);

// The streaming service (the streams of ds_play_stream).
constexpr int STREAM_MAX = 16;
constexpr int STREAM_TICK_MS = 250;
int stream_service_start();
void stream_service_stop();
int stream_start(int record, int channel, bool looping);
void stream_stop(int stream);
// One refill of every stream in use: what the timer does every 250 ms.
void stream_tick();
// Whether the timer thread refills (on by default); tests refill by hand.
void stream_set_timer(bool on);
// A stream's counters, for tests: false when the stream is not in use.
struct StreamInfo {
	int record;
	int channel;
	uint32_t size;
	uint32_t write_pos;
	uint32_t silent_bytes;
	int flags;
};
bool stream_info(int stream, StreamInfo *out);
