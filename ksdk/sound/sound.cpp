/*
 * Keeps a table of named sounds and plays them through the driver. Registering a name gives a
 * sound number; playing that number loads the file if needed, works out the volume and returns the
 * driver's channel handle. Volume, pan and pitch for a place in the world are computed against the
 * listener stored here. snd_lib_init must succeed before sounds can play, and channel calls do
 * nothing unless device is 1. The movie sound at the end is separate: it feeds its own platform
 * voice from a queue of buffers.
 */
#include "ksdk/sound/sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/console.h"
#include "ksdk/sound/ds.h"
#include "ksdk/sound/sound_emitter.h"
#include "ksdk/sound/sound_project.h"
#include "platform/plat_exit.h"
#include "platform/plat_sound.h"
#include "ksdk/os/kstring.h"

namespace {

// The index is the sound number handed to callers. A slot is in use while its name is not empty,
// and its record is -1 until the data is loaded.
SoundEntry entries[SND_LIB_MAX_SOUNDS];
// Slots 0 to count - 1 are filled in order; they are emptied all together, not one by one.
int count = 0;
bool initialised = false;
// Outlives snd_lib_close, so the table is prepared on the first start only.
bool ever_started = false;
bool exit_registered = false;
// 1 is the plain driver, 2 the positional device; the driver calls for channels and records depend
// on 1.
int device = 1;
float group_volumes[2] = {1.0f, 1.0f};
// Kept here as well as in the driver, because the volume, pan and pitch calculations below need
// it.
Vector3 listener_pos{0, 0, 0};
Vector3 listener_vel{0, 0, 0};
Matrix3 listener_orient({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
// The last diagnostic composed (never shown).
char note[300];

bool index_ok(int i)
{
	return i >= 0 && i < SND_LIB_MAX_SOUNDS && entries[i].name[0];
}

// Group 1 has its own volume; every other group number, such as 5, uses slot 0.
float group_volume_of(const SoundEntry &e)
{
	return group_volumes[(e.group == 1) ? 1 : 0];
}

// The caller's volume, the sound's own and its group's multiply: 0.5 x 0.8 x 0.5 gives 0.2.
float scaled(const SoundEntry &e, float v)
{
	return v * e.volume * group_volume_of(e);
}

float clamp01(float v)
{
	return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

bool same_point(const Vector3 &a, const Vector3 &b)
{
	return a.x == b.x && a.y == b.y && a.z == b.z;
}

float distance(const Vector3 &a, const Vector3 &b)
{
	float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The point of the segment closest to the listener, so a sound spread along a line is heard from
// its nearest part.
Vector3 nearest_on(const Vector3 &start, const Vector3 &end)
{
	Vector3 out = start;
	math_closest_on_segment(listener_pos, start, end, &out);
	return out;
}

// Common path of the one-shot, looping and placed calls. scale is false when the caller's volume
// already includes the sound's and group's factors. word reaches the driver only for a sound that
// is not placed.
int play(int sound, float volume, float pan, int word, bool scale, bool looping, bool placed = false)
{
	if (!initialised || sound < 0 || !index_ok(sound))
		return -1;
	int record = snd_lib_page_in(sound, false, false);
	if (record < 0)
		return -1;
	if (scale)
		volume = scaled(entries[sound], volume);
	if (device != 1)
		return -1;
	if (placed)
		return ds_play_placed(record, volume, pan, looping);
	return ds_play(record, volume, pan, looping, word);
}

// Unlike play, this scales every time and refuses a volume below SND_LIB_MIN_VOLUME. The test
// comes after loading, so a refused sound still keeps its record.
int play_stream(int sound, float volume, float pan, bool looping)
{
	if (!initialised || !index_ok(sound))
		return -1;
	int record = snd_lib_page_in(sound, true, false);
	if (record < 0)
		return -1;
	volume = scaled(entries[sound], volume);
	if (volume < SND_LIB_MIN_VOLUME || device != 1)
		return -1;
	return ds_play_stream(record, volume, pan, looping, 1.0f);
}

} // namespace

int snd_lib_init(OsWindow *window, int rate, int bits, int channels, bool want_3d, bool want_a3d_in_place,
		 bool want_a3d_device, bool want_eax)
{
	if (initialised)
		return 0;
	// Has to come before any registration, which takes the music and looping flags from the
	// project data.
	if (snd_project_read() != 0)
		console_fatal_error("ksdk/sound/sound", 606,
				    "Unable to read project sound information.  Is mossfield.mfy missing?");
	if (want_a3d_device && a3d_init(window) == 0) {
		device = 2;
	} else {
		device = 1;
		if (ds_init(window, rate, bits, channels, want_3d, want_a3d_in_place, want_eax) != 0)
			return -1;
	}
	// Every start resets both groups to full, so volumes set before snd_lib_init are lost.
	group_volumes[0] = group_volumes[1] = 1.0f;
	snd_lib_emitter_init();
	// Later starts can skip this because snd_lib_close leaves the names empty and the used records
	// at -1.
	if (!ever_started) {
		for (SoundEntry &e : entries) {
			e.name[0] = 0;
			e.record = -1;
			e.music = 0;
		}
		ever_started = true;
	}
	initialised = true;
	// The library may be closed and started again, but the exit handler is wanted only once.
	if (!exit_registered) {
		plat_atexit(snd_lib_close);
		exit_registered = true;
	}
	return 0;
}

// Sound numbers handed out earlier become invalid, since count restarts at 0 and the slots are
// reused.
void snd_lib_unregister_all()
{
	for (int i = 0; i < count; i++) {
		SoundEntry &e = entries[i];
		if (e.record >= 0 && !e.keep && initialised && device == 1)
			ds_unload(e.record);
		e.record = -1;
		e.paged_in = 0;
		e.keep = 0;
		e.name[0] = 0;
	}
	count = 0;
}

void snd_lib_close()
{
	if (!initialised)
		return;
	// The movie voice, the emitters and the records go while the driver is still open. initialised
	// is cleared last because unloading records tests it.
	snd_movie_stop();
	snd_lib_emitter_close();
	snd_lib_unregister_all();
	if (device == 1)
		ds_close();
	else
		a3d_close();
	for (SoundEntry &e : entries)
		e.name[0] = 0;
	initialised = false;
}

bool snd_lib_is_initialised()
{
	return initialised;
}

int snd_lib_register(const char *name, float min_distance, float volume, float rolloff, int group)
{
	// The length test protects the strcpy below: the name and its terminator must fit in
	// SND_LIB_NAME_SIZE.
	if (!name || !name[0] || strlen(name) >= SND_LIB_NAME_SIZE)
		return -1;
	const ProjectSound *p = snd_project_find(name);
	if (!p)
		p = snd_project_fallback();
	// A name already registered, in any case, returns its old number and keeps its old volume,
	// distances and group; the new arguments are ignored.
	int found = snd_lib_find(name);
	if (found >= 0)
		return found;
	if (count >= SND_LIB_MAX_SOUNDS || !snd_lib_file_exists(name))
		return -1;
	SoundEntry &e = entries[count];
	memset(&e, 0, sizeof e);
	strcpy(e.name, name);
	e.volume = volume;
	e.group = group;
	// snd_lib_calc_volume divides by this distance, so zero or less becomes 1.
	e.min_distance = min_distance <= 0.0f ? 1.0f : min_distance;
	// max_distance below is the fall-off of snd_lib_calc_volume solved for the distance where
	// volume / t equals SND_LIB_MIN_VOLUME. The group volume is not part of it. With min_distance
	// 10, volume 0.8 and rolloff 2 it is 4 / SND_LIB_MIN_VOLUME + 5.
	e.rolloff = rolloff;
	// The distance at which the attenuation brings the volume down to the
	// quietest that plays. Without fall-off (rolloff 0) a sound has no such
	// distance.
	if (rolloff > 0.0f)
		e.max_distance = e.min_distance * volume / (SND_LIB_MIN_VOLUME * rolloff) +
				 e.min_distance * (1.0f - 1.0f / rolloff);
	else
		e.max_distance = INFINITY;
	e.record = -1;
	e.music = (p->flags2 & SND_PROJECT_MUSIC) ? 1 : 0;
	e.looping = (p->flags1 & SND_PROJECT_LOOPING) ? 1 : 0;
	return count++;
}

int snd_lib_find(const char *name)
{
	if (!name || !name[0])
		return -1;
	for (int i = 0; i < count; i++)
		if (cstr_compare_nocase(entries[i].name, name) == 0)
			return i;
	return -1;
}

// Returns the driver record of a sound, loading it on first use, or -1 on failure. A later call
// can try again after a failure, because record stays negative.
int snd_lib_page_in(int sound, bool streamed, bool keep)
{
	if (!initialised || !index_ok(sound))
		return -1;
	SoundEntry &e = entries[sound];
	// A loaded record is returned as it is; streamed and keep count only for the call that loads.
	if (e.record >= 0)
		return e.record;
	// Every way out from here on has to call console_load_end to close this bracket.
	console_load_begin(7, e.name);
	FileHandle h;
	if (!file_locate(&h, e.name, PATH_TYPE_SEARCH_ALL) || !h.found) {
		snprintf(note, sizeof note, "Sound file not found: %s\n", e.name);
		console_load_end();
		return -1;
	}
	char path[FILE_MAX_PATH];
	int64_t offset = 0;
	// A packed sound is read from the pack file itself at an offset. ds_load takes that offset as
	// an int, so one beyond INT32_MAX is refused rather than cut off.
	if (h.pack_entry) {
		if (!file_pack_location(&h, path, sizeof path, &offset) || offset > INT32_MAX) {
			console_load_end();
			return -1;
		}
	} else {
		snprintf(path, sizeof path, "%s", file_get_path(&h));
	}
	if (device == 1)
		e.record = ds_load(e.name, path, (int)offset, e.group, streamed);
	// A kept sound is passed over by snd_lib_release_data.
	e.keep = keep ? 1 : 0;
	console_load_end();
	if (e.record < 0)
		snprintf(note, sizeof note, "Error loading sound: %s\n", e.name);
	return e.record;
}

int snd_lib_play(int sound, float volume, float pan, int word, int already_scaled)
{
	return play(sound, volume, pan, word, already_scaled == 0, false);
}

int snd_lib_play_looping(int sound, float volume, float pan, int word, int already_scaled)
{
	// Only the value 1 skips scaling here, while snd_lib_play skips it for any nonzero value.
	return play(sound, volume, pan, word, already_scaled != 1, true);
}

int snd_lib_play_placed(int sound, float volume, float pan, bool looping, bool already_scaled)
{
	return play(sound, volume, pan, 0, !already_scaled, looping, true);
}

int snd_lib_play_stream(int sound, float volume, float pan)
{
	return play_stream(sound, volume, pan, false);
}

int snd_lib_play_stream_looping(int sound, float volume, float pan)
{
	return play_stream(sound, volume, pan, true);
}

int snd_lib_play_3d(int sound, const Vector3 &pos, bool looping, int word)
{
	if (!initialised || !index_ok(sound))
		return -1;
	int record = snd_lib_page_in(sound, false, false);
	if (record < 0)
		return -1;
	// Decides first whether the sound can be heard from here; one that is too quiet returns -1 and
	// takes no channel.
	float v = snd_lib_calc_volume(sound, pos, 1.0f);
	if (v < SND_LIB_MIN_VOLUME || device != 1)
		return -1;
	const SoundEntry &e = entries[sound];
	if (ds_get_3d_enabled()) {
		Vector3 still{0, 0, 0};
		// With 3D on, the driver gets the sound's own volume and its distances instead of v, and
		// the source counts as standing still.
		return ds_play_3d(record, &pos, &still, e.min_distance, e.max_distance, e.volume, looping, word);
	}
	float pan = snd_lib_calc_pan(pos);
	// v already holds the sound's volume, the group's and the fall-off, so scaling again would
	// apply them twice.
	return snd_lib_play_placed(sound, v, pan, looping, true);
}

void snd_lib_stop(int channel)
{
	if (initialised && device == 1)
		ds_stop(channel);
}

void snd_lib_stop_all()
{
	if (initialised && device == 1)
		ds_stop_all();
}

void snd_lib_cancel_fade(int channel)
{
	if (initialised && device == 1)
		ds_cancel_fade(channel);
}

void snd_lib_fade_out(int channel, int ms)
{
	if (initialised && device == 1)
		ds_fade_out(channel, ms);
}

bool snd_lib_is_playing(int channel)
{
	return initialised && device == 1 && ds_is_playing(channel);
}

int snd_lib_paused_channel_handle(int channel_number)
{
	return (initialised && device == 1) ? ds_paused_channel_handle(channel_number) : -1;
}

void snd_lib_pause_all()
{
	if (initialised && device == 1)
		ds_pause_all();
}

void snd_lib_resume_all()
{
	if (initialised && device == 1)
		ds_resume_all();
}

void snd_lib_fade_step_all()
{
	if (initialised && device == 1)
		ds_fade_step_all();
}

// Sets the channel's volume directly, without the sound's or group's factors;
// snd_lib_set_sound_volume applies those.
void snd_lib_set_volume(int channel, float volume)
{
	if (initialised && device == 1)
		ds_set_volume(channel, clamp01(volume));
}

void snd_lib_set_sound_volume(int sound, int channel, float volume)
{
	if (initialised && device == 1 && index_ok(sound))
		ds_set_volume(channel, scaled(entries[sound], clamp01(volume)));
}

void snd_lib_set_pan(int channel, float pan)
{
	if (initialised && device == 1)
		ds_set_pan(channel, pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan);
}

// Holds the rate to 100..100000, the same range snd_lib_calc_doppler returns.
void snd_lib_set_frequency(int channel, int hz)
{
	if (initialised && device == 1)
		ds_set_frequency(channel, hz < 100 ? 100 : hz > 100000 ? 100000 : hz);
}

int snd_lib_get_frequency(int channel, int *hz)
{
	return (initialised && device == 1) ? ds_get_frequency(channel, hz) : -1;
}

// Affects volumes computed from now on; the driver is not told, so a playing channel is not
// adjusted here.
void snd_lib_set_group(int sound, int group)
{
	if (index_ok(sound))
		entries[sound].group = group;
}

void snd_lib_set_group_volume(int group, float volume)
{
	if (group < 0 || group > 1)
		return;
	group_volumes[group] = clamp01(volume);
	if (initialised && device == 1)
		ds_set_group_volume(group, group_volumes[group]);
}

float snd_lib_get_group_volume(int group)
{
	return (group >= 0 && group <= 1) ? group_volumes[group] : 0.0f;
}

int snd_lib_count_playing()
{
	return (initialised && device == 1) ? ds_count_playing() : 0;
}

// A null argument keeps the previous value, and the driver still receives all three. The values
// are stored even before the library starts.
void snd_lib_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient)
{
	if (pos)
		listener_pos = *pos;
	if (vel)
		listener_vel = *vel;
	if (orient)
		listener_orient = *orient;
	if (initialised && device == 1)
		ds3d_set_listener(&listener_pos, &listener_vel, &listener_orient);
}

float snd_lib_calc_volume(int sound, const Vector3 &pos, float scale)
{
	if (!index_ok(sound))
		return 0.0f;
	const SoundEntry &e = entries[sound];
	if (same_point(pos, listener_pos))
		return group_volume_of(e) * e.volume * scale;
	float d = distance(pos, listener_pos);
	float v = e.volume;
	// Away from the listener's exact position scale can only lower the volume; 1 or more has no
	// effect.
	if (scale < 1.0f)
		v *= scale;
	if (d > e.max_distance)
		return 0.0f;
	// Full volume up to min_distance, then divided by a factor growing with distance. With
	// min_distance 10, rolloff 1 and volume 0.8, a sound 20 away has t = 2 and plays at 0.4 before
	// the group volume.
	if (d > e.min_distance) {
		float t = (d / e.min_distance - 1.0f) * e.rolloff + 1.0f;
		v = (t == 0.0f) ? 0.0f : v / t;
	}
	v *= group_volume_of(e);
	return v > 1.0f ? 1.0f : v;
}

float snd_lib_calc_volume_segment(int sound, const Vector3 &start, const Vector3 &end, float scale)
{
	return snd_lib_calc_volume(sound, nearest_on(start, end), scale);
}

float snd_lib_calc_pan(const Vector3 &pos)
{
	if (!initialised || same_point(pos, listener_pos))
		return 0.0f;
	float d = distance(pos, listener_pos);
	// Very close sounds stay centred, so a small movement does not throw them from side to side.
	if (d <= 0.5f)
		return 0.0f;
	const Vector3 &r = listener_orient.rvec;
	// The share of the direction that lies along the listener's right vector. With r = (1, 0, 0)
	// and a source at (3, 0, 4) from the listener, d is 5 and the pan 0.6.
	return ((pos.x - listener_pos.x) * r.x + (pos.y - listener_pos.y) * r.y + (pos.z - listener_pos.z) * r.z) / d;
}

float snd_lib_calc_pan_segment(const Vector3 &start, const Vector3 &end)
{
	return snd_lib_calc_pan(nearest_on(start, end));
}

int snd_lib_calc_doppler(int base_hz, const Vector3 &pos, const Vector3 &source_vel)
{
	if (!initialised)
		return 11025;
	// Also keeps the division by d below from dividing by zero.
	if (same_point(pos, listener_pos))
		return base_hz;
	float d = distance(pos, listener_pos);
	// u points from the listener to the source. A listener moving along it approaches and raises
	// the pitch; a source moving along it recedes and lowers it. For a still listener and a source
	// receding at the speed of sound, 22050 becomes 11025.
	Vector3 u{(pos.x - listener_pos.x) / d, (pos.y - listener_pos.y) / d, (pos.z - listener_pos.z) / d};
	float to_listener = u.x * listener_vel.x + u.y * listener_vel.y + u.z * listener_vel.z;
	float to_source = u.x * source_vel.x + u.y * source_vel.y + u.z * source_vel.z;
	// A source at or past the speed of sound would divide by zero or flip
	// the sign: the denominator stays positive and the result within what a
	// channel takes.
	float denom = SND_LIB_SPEED_OF_SOUND + to_source;
	if (denom < 1.0f)
		denom = 1.0f;
	double f = (double)base_hz * (SND_LIB_SPEED_OF_SOUND + to_listener) / denom;
	// Written as a negated test so that a result that is not a number also ends up at 100.
	if (!(f >= 100.0))
		f = 100.0;
	if (f > 100000.0)
		f = 100000.0;
	return (int)f;
}

int snd_lib_calc_doppler_segment(int base_hz, const Vector3 &start, const Vector3 &end, const Vector3 &source_vel)
{
	return snd_lib_calc_doppler(base_hz, nearest_on(start, end), source_vel);
}

float snd_lib_get_duration(int sound)
{
	if (!initialised || !index_ok(sound))
		return 0.0f;
	// Asking for the duration loads the sound if it is not loaded yet; snd_lib_get_format does the
	// same.
	int record = snd_lib_page_in(sound, false, false);
	return record >= 0 ? ds_get_duration(record) : 0.0f;
}

void snd_lib_get_format(int sound, int *rate, int *bits, int *channels)
{
	if (!initialised || !index_ok(sound))
		return;
	int record = snd_lib_page_in(sound, false, false);
	if (record >= 0)
		ds_get_format(record, rate, bits, channels);
}

int snd_lib_get_data_size(int sound)
{
	// Does not load anything: a sound without a record gives 0.
	if (!initialised || !index_ok(sound) || entries[sound].record < 0)
		return 0;
	int rate = 0, bits = 0, ch = 0;
	ds_get_format(entries[sound].record, &rate, &bits, &ch);
	return (int)((double)rate * bits * ds_get_duration(entries[sound].record)) / 8;
}

int snd_lib_get_file_size(int sound)
{
	if (!index_ok(sound))
		return 0;
	// A loaded sound answers with its data size, an unloaded one with the size of its file, so the
	// result can change once it has played.
	if (initialised && entries[sound].record >= 0)
		return snd_lib_get_data_size(sound);
	return file_size(nullptr, entries[sound].name, PATH_TYPE_SEARCH_ALL);
}

SoundEntry *snd_lib_get_entry(int sound)
{
	// Points into the live table: writes through it change the sound, and unregistering empties
	// the slot behind it.
	return index_ok(sound) ? &entries[sound] : nullptr;
}

int snd_lib_get_entry_out(int sound, SoundEntry *out)
{
	if (!index_ok(sound) || !out)
		return -1;
	*out = entries[sound];
	return 0;
}

float snd_lib_get_max_distance(int sound)
{
	return (sound >= 0 && sound < SND_LIB_MAX_SOUNDS) ? entries[sound].max_distance : 0.0f;
}

bool snd_lib_entry_matches(const SoundEntry &e, float volume, float rolloff, float min_distance)
{
	// Compares exactly with the stored values; a sound registered with min_distance 0 holds 1 and
	// matches on 1.
	return e.volume == volume && e.min_distance == min_distance && e.rolloff == rolloff;
}

bool snd_lib_get_3d_enabled()
{
	return ds_get_3d_enabled();
}

bool snd_lib_file_exists(const char *name)
{
	FileHandle h;
	return name && file_locate(&h, name, PATH_TYPE_SEARCH_ALL) && h.found;
}

// Drops the data but keeps the registration, so the sound number stays valid and the next play
// loads the file again.
void snd_lib_release_data(int sound)
{
	if (!initialised || !index_ok(sound))
		return;
	SoundEntry &e = entries[sound];
	if (e.keep || e.record < 0)
		return;
	if (device == 1)
		ds_unload(e.record);
	e.record = -1;
	e.paged_in = 0;
}

void snd_lib_release_all_data()
{
	for (int i = 0; i < SND_LIB_MAX_SOUNDS; i++)
		snd_lib_release_data(i);
}

void snd_lib_level_unload(bool keep_data)
{
	// Stopped first, so that no channel is still playing from a record about to be unloaded.
	snd_lib_stop_all();
	if (!keep_data)
		snd_lib_release_all_data();
}

int snd_lib_sound_count()
{
	return count;
}

void snd_frame_stub()
{
}

namespace {

// The movie's sound: one 2D voice fed a queue of buffers, each holding what
// one decoded picture brought. Played buffers are filled again.
struct MovieStream {
	// 0 means no movie sound is active; queueing then does nothing.
	unsigned voice = 0;
	int rate = 0;
	int channels = 0;
	std::vector<unsigned> buffers; // every buffer made, for the stop
	// Buffers not waiting in the voice's queue. They are also listed in buffers, so deletion goes
	// through that list alone.
	std::vector<unsigned> free_buffers;
};
MovieStream movie;

} // namespace

void snd_movie_start(int sample_rate, int channels)
{
	snd_movie_stop();
	if (!plat_snd_is_open() || sample_rate <= 0 || channels < 1 || channels > 2)
		return;
	movie.voice = plat_snd_voice_create();
	if (!movie.voice)
		return;
	plat_snd_voice_set_2d(movie.voice, 0);
	// Keeps the movie out of the room reverb.
	plat_snd_voice_set_send(movie.voice, false);
	movie.rate = sample_rate;
	movie.channels = channels;
}

void snd_movie_queue(const int16_t *samples, int frames)
{
	if (!movie.voice || !samples || frames <= 0)
		return;
	unsigned played[16];
	// Collects the finished buffers, up to 16 at a time, until none are left. Without this each
	// picture would need a new buffer and the list would grow for the whole movie.
	for (int n; (n = plat_snd_voice_unqueue(movie.voice, played, 16)) > 0;)
		movie.free_buffers.insert(movie.free_buffers.end(), played, played + n);
	// A frame holds one sample per channel: 1024 stereo frames are 4096 bytes.
	const int bytes = frames * movie.channels * (int)sizeof(int16_t);
	unsigned buffer = 0;
	if (!movie.free_buffers.empty()) {
		buffer = movie.free_buffers.back();
		movie.free_buffers.pop_back();
		if (!plat_snd_buffer_fill(buffer, samples, bytes, movie.channels, 16, movie.rate)) {
			// Back on the free list, so a failed fill loses this picture's sound but not the
			// buffer.
			movie.free_buffers.push_back(buffer);
			return;
		}
	} else {
		buffer = plat_snd_buffer_create(samples, bytes, movie.channels, 16, movie.rate);
		if (!buffer)
			return;
		// Listed before queueing, so snd_movie_stop deletes it even if the queue call fails.
		movie.buffers.push_back(buffer);
	}
	if (!plat_snd_voice_queue(movie.voice, buffer)) {
		movie.free_buffers.push_back(buffer);
		return;
	}
	// A voice that ran dry (or never started) goes on with what came now.
	if (plat_snd_voice_state(movie.voice) != PLAT_SND_PLAYING)
		plat_snd_voice_play(movie.voice, false);
}

void snd_movie_stop()
{
	if (movie.voice) {
		plat_snd_voice_stop(movie.voice);
		// The voice lets go of its buffers and is deleted before they are, so none is deleted
		// while still in use.
		plat_snd_voice_attach(movie.voice, 0);
		plat_snd_voice_delete(movie.voice);
	}
	for (unsigned b : movie.buffers)
		plat_snd_buffer_delete(b);
	// Resets voice to 0 and empties both lists, so a repeated stop, as from snd_movie_start or
	// snd_lib_close, does nothing.
	movie = MovieStream{};
}
