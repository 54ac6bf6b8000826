/*
 * Plays the game's sounds through the sound library, keeping its own tables of playing instances
 * and ambient emitters. snd_play and its 3D forms go through play_in_slot, which pages the sound
 * in, takes a free slot and returns a handle that later calls resolve with slot_of. Placed sounds
 * get volume and pan from the stored listener, and snd_set_listener refreshes them and starts or
 * stops the emitters, so it has to run as the listener moves. Music bypasses the slots and is
 * tracked by one handle. The rest reads the sound tables into library sound indexes.
 */
#include "gamesrc/gamewide/gamesound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamesrc/gamewide/gamedisc.h"
#include "gamesrc/gameplay/gameplay.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/parse/parse.h"
#include "ksdk/sound/ds.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

namespace {

// One playing sound. The slot is free when sound is -1. volume is kept without the class factor;
// for a positional sound base_volume is the level before distance is applied too.
struct SoundInstance {
	int channel = -1;
	int sound = -1;
	int volume_class = 0;
	int serial = 0;
	float volume = 0.0f;
	float pan = 0.0f;
	Vector3 pos{0, 0, 0};
	float base_volume = 0.0f;
	bool positional = false;

	// The serial is left alone: play_in_slot counts it up on the next use, so a handle to the
	// sound that was here no longer matches.
	void reset()
	{
		channel = sound = -1;
		volume_class = 0;
		volume = base_volume = pan = 0.0f;
	}
};

struct SoundEmitter {
	int sound = -1;
	int channel = -1;
	Vector3 pos{0, 0, 0};
	float volume = 0.0f;

	void reset() { *this = SoundEmitter(); }
};

SoundInstance slots[SND_INSTANCES];
SoundEmitter emitters[SND_EMITTERS];
bool enabled = false;
float class_volumes[SND_CLASSES] = {1.0f, 1.0f, 1.0f, 1.0f};
Vector3 listener_pos{0, 0, 0};
Vector3 listener_right{-1, 0, 0};
int music_sound = -1;
// A library channel handle, not a slot handle, so snd_stop and the other slot functions must not
// be given it.
int music_handle = -1;
float music_volume = 0.0f;
int music_class = 1;

// A slot's serial stays within what a handle holds, so handles stay positive.
constexpr int SERIAL_MASK = 0x7fffff;

// Unpacks a handle and checks that it is still current. Handle 1283 is 5 * 256 + 3, so slot 3 with
// serial 5; it resolves only while slot 3 has a channel and its serial is still 5. The low byte
// can hold up to 255, hence the bound before the array is read.
int slot_of(int handle)
{
	if (handle < 0)
		return -1;
	int slot = handle & 0xff;
	if (slot >= SND_INSTANCES || slots[slot].channel == -1 || slots[slot].serial != (handle >> 8))
		return -1;
	return slot;
}

float class_volume(int c)
{
	return (c >= 0 && c < SND_CLASSES) ? class_volumes[c] : 1.0f;
}

bool looping(int sound)
{
	const SoundEntry *e = snd_lib_get_entry(sound);
	return e && e->looping;
}

// Registers and loads a streamed file; when it is not there, the second disc
// is asked for once (never without a game disc) and both are tried again.
int stream_sound(const char *filename)
{
	for (int attempt = 0; attempt < 2; attempt++) {
		int s = snd_lib_register(filename, 5.0f, 1.0f, 1.0f, 0);
		if (s >= 0 && snd_lib_page_in(s, true, false) >= 0)
			return s;
		if (attempt == 0 && !cd_wait_for_disc2())
			break;
	}
	return -1;
}

} // namespace

int snd_init(OsWindow *window, int sample_rate, int bits, int channels, bool want_3d, bool want_a3d_in_place,
	     bool want_a3d_device, bool eax)
{
	listener_pos = {0, 0, 0};
	listener_right = {-1, 0, 0};
	for (float &v : class_volumes)
		v = 1.0f;
	for (SoundInstance &s : slots) {
		s.reset();
		s.serial = 0;
		s.positional = false;
	}
	for (SoundEmitter &e : emitters)
		e.reset();
	if (snd_lib_init(window, sample_rate, bits, channels, want_3d, want_a3d_in_place, want_a3d_device, eax) != 0)
		return -1;
	for (int i = 0; i < SND_LIB_MAX_SOUNDS; i++) {
		if (SoundEntry *e = snd_lib_get_entry(i)) {
			e->level_counter = 0;
			e->music = 0;
			e->paged_in = 0;
			e->looping = 0;
		}
	}
	music_sound = music_handle = -1;
	music_volume = 0.0f;
	enabled = true;
	return 0;
}

void snd_close()
{
	snd_lib_close();
	enabled = false;
}

bool snd_is_enabled()
{
	return enabled;
}

void snd_set_enabled(bool on)
{
	enabled = on;
}

int snd_load(const char *name, float min_distance, float volume, float rolloff)
{
	return snd_lib_register(name, min_distance, volume, rolloff, 0);
}

int snd_load_if_enabled(const char *name, float min_distance, float volume, float rolloff)
{
	return enabled ? snd_load(name, min_distance, volume, rolloff) : -1;
}

// Returns 0 when the sound is loaded or was already. paged_in is set after a successful load, so a
// failed one is tried again next time.
int snd_page_in(int sound)
{
	if (!enabled)
		return -1;
	SoundEntry *e = snd_lib_get_entry(sound);
	if (!e)
		return -1;
	if (e->paged_in)
		return 0;
	if (snd_lib_page_in(sound, false, false) < 0)
		return -1;
	e->paged_in = 1;
	return 0;
}

namespace {

// Plays in the lowest free slot, looping when the sound loops by itself or
// when asked; a placed sound plays from the sound's mono mix, so that its pan
// moves it as the listener turns.
int play_in_slot(int sound, int volume_class, float pan, float volume, bool placed, bool loop)
{
	if (!enabled || snd_page_in(sound) != 0)
		return -1;
	// Ended sounds give up their slots here, when the next sound starts. Until then a slot can
	// hold a finished sound, so snd_is_playing asks the library.
	for (SoundInstance &s : slots) {
		if (!snd_lib_is_playing(s.channel)) {
			snd_lib_stop(s.channel);
			s.reset();
		}
	}
	int slot = 0;
	while (slot < SND_INSTANCES && slots[slot].sound != -1)
		slot++;
	// With all 30 slots playing, the new sound is refused; none of the running ones is cut off.
	if (slot == SND_INSTANCES)
		return -1;
	// The library gets the class factor, the slot keeps the volume without it. With volume 0.8 and
	// a class at 0.5 the channel gets 0.4, and snd_set_class_volume can later work from the stored
	// 0.8.
	float v = volume * class_volume(volume_class);
	const bool loops = loop || looping(sound);
	int ch;
	if (placed)
		ch = snd_lib_play_placed(sound, v, pan, loops);
	else
		ch = loops ? snd_lib_play_looping(sound, v, pan, 0, 0) : snd_lib_play(sound, v, pan, 0, 0);
	if (ch < 0)
		return -1;
	// What is heard, by file: the sound tests follow the game by it.
	if (const SoundEntry *e = snd_lib_get_entry(sound))
		gameplay_trace("sound started", e->name);
	SoundInstance &s = slots[slot];
	s.channel = ch;
	s.sound = sound;
	s.volume_class = volume_class;
	s.volume = volume;
	s.pan = pan;
	s.positional = false;
	s.serial = (s.serial + 1) & SERIAL_MASK;
	return slot | (s.serial << 8);
}

// Pan and volume are worked out first, so the sound starts at the right level. The slot then keeps
// the position and undiminished volume, from which snd_set_listener recomputes both.
int play_3d(int sound, const Vector3 &pos, float volume, int volume_class, bool loop)
{
	if (!enabled)
		return -1;
	float pan = 0.0f, v = 0.0f;
	snd_calc_3d(sound, pos, &pan, &v, volume);
	int h = play_in_slot(sound, volume_class, pan, v, true, loop);
	if (h < 0)
		return -1;
	SoundInstance &s = slots[h & 0xff];
	s.pos = pos;
	s.base_volume = volume;
	s.positional = true;
	return h;
}

} // namespace

int snd_play(int sound, int volume_class, float pan, float volume)
{
	return play_in_slot(sound, volume_class, pan, volume, false, false);
}

// The 3D setting is global, so it is put back after the call, whether or not the sound started.
int snd_play_2d_only(int sound, int volume_class, float pan, float volume)
{
	bool was = ds_get_3d_enabled();
	ds_set_3d_enabled(false);
	int h = snd_play(sound, volume_class, pan, volume);
	ds_set_3d_enabled(was);
	return h;
}

// Full volume below min_distance, then falling, and silent past max_distance or for an unknown
// sound. With min_distance 5, rolloff 1 and a distance of 10, t is (10 / 5 - 1) * 1 + 1 = 2, so
// the volume is halved. Pan is the direction's share along listener_right: 0 for a sound straight
// ahead, and 0 at distance 0, where the division is not possible. The class factor is left for
// callers to multiply in.
void snd_calc_3d(int sound, const Vector3 &pos, float *pan, float *volume, float base_volume)
{
	const SoundEntry *e = snd_lib_get_entry(sound);
	float dx = pos.x - listener_pos.x, dy = pos.y - listener_pos.y, dz = pos.z - listener_pos.z;
	float d = std::sqrt(dx * dx + dy * dy + dz * dz);
	if (!e || d > e->max_distance) {
		*pan = 0.0f;
		*volume = 0.0f;
		return;
	}
	float v = base_volume;
	if (d >= e->min_distance) {
		float t = (d / e->min_distance - 1.0f) * e->rolloff + 1.0f;
		if (t != 0.0f)
			v = base_volume / t;
	}
	if (v < 0.0f)
		v = 0.0f;
	if (v > base_volume)
		v = base_volume;
	*volume = v;
	*pan = (d == 0.0f) ? 0.0f
			   : (dx * listener_right.x + dy * listener_right.y + dz * listener_right.z) / d;
}

int snd_play_3d(int sound, const Vector3 &pos, float volume, const Vector3 &, int volume_class)
{
	return play_3d(sound, pos, volume, volume_class, false);
}

int snd_play_3d_looping(int sound, const Vector3 &pos, float volume, int volume_class)
{
	return play_3d(sound, pos, volume, volume_class, true);
}

void snd_update_3d(int handle, const Vector3 &pos, const Vector3 &, float volume)
{
	if (!enabled)
		return;
	int slot = slot_of(handle);
	if (slot < 0 || !slots[slot].positional)
		return;
	SoundInstance &s = slots[slot];
	s.base_volume = volume;
	s.pos = pos;
	float pan = 0.0f, v = 0.0f;
	snd_calc_3d(s.sound, pos, &pan, &v, volume);
	snd_lib_set_volume(s.channel, v * class_volume(s.volume_class));
	snd_lib_set_pan(s.channel, pan);
}

// For 2D sounds. A positional one is skipped because its volume and pan come from its position and
// would be overwritten on the next listener update.
void snd_set_volume_pan(int handle, float volume, float pan)
{
	if (!enabled)
		return;
	int slot = slot_of(handle);
	if (slot < 0 || slots[slot].positional)
		return;
	SoundInstance &s = slots[slot];
	s.volume = volume;
	s.pan = pan;
	snd_lib_set_volume(s.channel, volume * class_volume(s.volume_class));
	snd_lib_set_pan(s.channel, pan);
}

void snd_stop(int handle)
{
	if (!enabled)
		return;
	int slot = slot_of(handle);
	if (slot < 0)
		return;
	snd_lib_stop(slots[slot].channel);
	slots[slot].reset();
}

bool snd_is_playing(int handle)
{
	if (!enabled)
		return false;
	int slot = slot_of(handle);
	return slot >= 0 && snd_lib_is_playing(slots[slot].channel);
}

// Walks the library's channels rather than the slots, so a channel that no slot owns is stopped as
// well. A slot on a stopped channel is reset, which makes its handle invalid.
void snd_stop_all()
{
	for (int i = 0; i < DS_MAX_CHANNELS; i++) {
		int ch = snd_lib_paused_channel_handle(i);
		if (ch < 0)
			continue;
		snd_lib_stop(ch);
		for (SoundInstance &s : slots)
			if (s.channel == ch)
				s.reset();
	}
}

void snd_pause_all(bool pause, int)
{
	if (pause)
		snd_lib_pause_all();
	else
		snd_lib_resume_all();
}

// The counterpart of snd_pause_all(true) is snd_pause_all(false), not this call.
void snd_resume_all()
{
	snd_lib_fade_step_all();
}

// Playing 2D sounds of the class are set again from their stored volume. Positional ones are
// passed over by snd_set_volume_pan and take the new factor from the next snd_set_listener.
void snd_set_class_volume(int volume_class, float volume)
{
	if (volume_class < 0 || volume_class >= SND_CLASSES)
		return;
	class_volumes[volume_class] = volume;
	for (int i = 0; i < SND_INSTANCES; i++)
		if (slots[i].channel != -1 && slots[i].volume_class == volume_class)
			snd_set_volume_pan(i | (slots[i].serial << 8), slots[i].volume, slots[i].pan);
	if (volume_class == 1)
		snd_set_music_volume(volume);
}

float snd_get_class_volume(int volume_class)
{
	return class_volume(volume_class);
}

void snd_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient)
{
	if (!enabled || !pos || !vel || !orient)
		return;
	snd_lib_set_listener(pos, vel, orient);
	listener_pos = *pos;
	listener_right = orient->rvec;
	for (int i = 0; i < SND_INSTANCES; i++) {
		SoundInstance &s = slots[i];
		if (s.sound != -1 && s.positional)
			snd_update_3d(i | (s.serial << 8), s.pos, s.pos, s.base_volume);
	}
	for (SoundEmitter &e : emitters) {
		if (e.sound == -1)
			continue;
		float pan = 0.0f, v = 0.0f;
		snd_calc_3d(e.sound, e.pos, &pan, &v, e.volume);
		v *= class_volumes[0];
		// An emitter gets a channel once it is loud enough and gives it up below 0.1; with volume
		// 1, min_distance 5 and rolloff 1 that limit lies at distance 50, unless max_distance is
		// nearer. One that does not loop plays once per approach, since its channel stays noted
		// until the volume drops.
		if (e.channel == -1) {
			if (v >= SND_EMITTER_AUDIBLE)
				e.channel = snd_lib_play_placed(e.sound, v, pan, looping(e.sound));
		} else if (v < SND_EMITTER_AUDIBLE) {
			snd_lib_stop(e.channel);
			e.channel = -1;
		} else if (looping(e.sound)) {
			snd_lib_set_volume(e.channel, snd_lib_calc_volume(e.sound, e.pos, 1.0f));
			// A hum keeps sounding from where it stands as the listener
			// walks round it.
			snd_lib_set_pan(e.channel, pan);
		}
	}
}

float snd_get_duration(int sound)
{
	return enabled ? snd_lib_get_duration(sound) : 0.0f;
}

float snd_get_max_distance(int sound)
{
	return snd_lib_get_max_distance(sound);
}

int snd_get_sound_count()
{
	return snd_lib_sound_count();
}

// Takes the first free place but starts nothing; the next snd_set_listener does that if the volume
// there is high enough. The result is an emitter index, not a sound handle.
int snd_emitter_create(int sound, const Vector3 &pos, float volume)
{
	if (!enabled || sound < 0 || sound >= SND_LIB_MAX_SOUNDS)
		return -1;
	for (int i = 0; i < SND_EMITTERS; i++) {
		if (emitters[i].sound == -1) {
			emitters[i].sound = sound;
			emitters[i].channel = -1;
			emitters[i].pos = pos;
			emitters[i].volume = volume;
			return i;
		}
	}
	return -1;
}

void snd_emitter_set_volume(int emitter, float volume)
{
	if (enabled && emitter >= 0 && emitter < SND_EMITTERS && emitters[emitter].sound != -1)
		emitters[emitter].volume = volume;
}

void snd_emitter_set_position(int emitter, const Vector3 &pos)
{
	if (enabled && emitter >= 0 && emitter < SND_EMITTERS && emitters[emitter].sound != -1)
		emitters[emitter].pos = pos;
}

int snd_emitter_channel(int emitter)
{
	return (emitter >= 0 && emitter < SND_EMITTERS) ? emitters[emitter].channel : -1;
}

int snd_channel_of(int handle)
{
	int slot = slot_of(handle);
	return slot >= 0 ? slots[slot].channel : -1;
}

// music_handle is overwritten, so music that still plays has to be stopped first. The music mark
// on the entry, set once the stream runs, lets snd_set_music_volume find it and makes
// snd_mark_level_sounds leave it out.
int music_play(const char *filename, float volume)
{
	int s = stream_sound(filename);
	music_sound = s;
	if (s < 0)
		return -1;
	float v = volume * class_volume(music_class);
	int h = looping(s) ? snd_lib_play_stream_looping(s, v, 0.0f) : snd_lib_play_stream(s, v, 0.0f);
	music_handle = h;
	if (h < 0)
		return -1;
	snd_lib_get_entry(s)->music = 1;
	return 0;
}

// For streams other than music: the music state is untouched, so music_stop does not reach them.
// The result is the library's own channel handle, which snd_stop does not understand.
int snd_play_stream(const char *filename, float volume)
{
	int s = stream_sound(filename);
	if (s < 0)
		return -1;
	return snd_lib_play_stream(s, class_volumes[0] * volume, 0.0f);
}

bool music_is_playing()
{
	return music_handle != -1;
}

void music_stop()
{
	if (music_handle != -1)
		snd_lib_stop(music_handle);
	music_handle = -1;
	music_sound = -1;
}

void music_stop_immediate()
{
	if (music_handle != -1)
		snd_lib_cancel_fade(music_handle);
	music_stop();
}

void music_fade_out(int ms)
{
	if (music_handle != -1)
		snd_lib_fade_out(music_handle, ms);
}

// Entries marked as music are matched to running streams by record number, without using
// music_handle. The level, limited to 0 to 1, replaces the volume given to music_play instead of
// scaling it.
void snd_set_music_volume(float volume)
{
	music_volume = volume;
	float v = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
	for (int i = 0; i < SND_LIB_MAX_SOUNDS; i++) {
		const SoundEntry *e = snd_lib_get_entry(i);
		if (!e || !e->music || e->record < 0)
			continue;
		for (int st = 0; st < STREAM_MAX; st++) {
			StreamInfo info;
			if (stream_info(st, &info) && info.record == e->record && info.channel >= 0)
				snd_lib_set_volume(ds_channel_handle(info.channel), v);
		}
	}
}

int music_get_current()
{
	return (music_handle != -1 && music_sound != -1) ? music_sound : -1;
}

void music_set_class(int volume_class)
{
	music_class = volume_class;
}

// Call this before snd_level_unload for sounds that should outlast it: a counter of 1 goes to 2,
// and the unload stops those at 1 or less. Entries at 0 stay there.
void snd_mark_level_sounds()
{
	for (int i = 0; i < SND_LIB_MAX_SOUNDS; i++) {
		SoundEntry *e = snd_lib_get_entry(i);
		if (e && e->level_counter > 0 && !e->music)
			e->level_counter++;
	}
	snd_frame_stub();
}

// Slots and emitters let go of their sounds before the library unloads, so none is left pointing
// at a sound that goes away. Dropped emitters have to be created again.
void snd_level_unload(bool keep_data)
{
	for (SoundInstance &s : slots) {
		const SoundEntry *e = snd_lib_get_entry(s.sound);
		if (!e || e->level_counter <= 1) {
			snd_lib_stop(s.channel);
			s.reset();
		}
	}
	for (SoundEmitter &em : emitters) {
		const SoundEntry *e = snd_lib_get_entry(em.sound);
		if (!e || e->level_counter <= 1) {
			snd_lib_stop(em.channel);
			em.reset();
		}
	}
	snd_lib_level_unload(keep_data);
}

void snd_cmd_enable()
{
	if (!console_mode_run)
		return;
	console_get_arg(CONARG_TRUE | CONARG_FALSE | CONARG_END, false);
	bool on = (console_arg_kind & CONARG_TRUE) ? true : (console_arg_kind & CONARG_FALSE) ? false : !enabled;
	console_print(on ? "Sound enabled\n" : "Sound disabled\n");
	enabled = on;
}

// ---- The tables ----

namespace {

// The group owns sounds, an array of count library indexes that foley_free_all deletes. A member
// can be -1, so the play functions check for it.
struct FoleyGroup {
	char name[FOLEY_NAME_SIZE];
	int material;
	int count;
	int *sounds;
};

FoleyGroup groups[FOLEY_MAX_GROUPS];
int group_count = 0;
bool free_registered = false;

const struct {
	const char *word;
	int code;
} materials[] = {{"default", 0}, {"rock", 1}, {"metal", 2}, {"flesh", 3}, {"water", 4},   {"laval", 5},
		 {"solid", 6},   {"sand", 7}, {"ice", 8},   {"glass", 9}, {"ladder", 1}, {"chain fence", 2}};

bool group_ok(int g)
{
	return g >= 0 && g < group_count;
}

// One group; false when none is left.
bool foley_parse_entry(TableParser &tp)
{
	if (!parse_find_string(tp, "$Name:", nullptr)) {
		parse_skip_to(tp, "#End", nullptr);
		return false;
	}
	if (group_count >= FOLEY_MAX_GROUPS)
		console_fatal_error("gamesrc/gamewide/gamesound", 380, "Too many foley groups in foley.tbl");
	parse_required_string(tp, "$Name:");
	FoleyGroup &g = groups[group_count];
	parse_read_delimited_string(tp, g.name, FOLEY_NAME_SIZE, '"', '"');
	// Without a $Sounds: line the group has one sound. At least one is required, which
	// foley_get_random_sound relies on when it reads sounds[0].
	int n = 1;
	if (parse_optional_string(tp, "$Sounds:"))
		n = parse_read_int(tp);
	if (n < 1 || n > 4096)
		console_fatal_error("gamesrc/gamewide/gamesound", 390, "A foley group of foley.tbl needs 1 to 4096 sounds");
	g.material = 0;
	if (parse_optional_string(tp, "$Material:")) {
		char word[256];
		parse_read_delimited_string(tp, word, sizeof word, '"', '"');
		bool known = false;
		for (const auto &m : materials)
			if (cstr_compare_nocase(word, m.word) == 0) {
				g.material = m.code;
				known = true;
			}
		if (!known) {
			char text[300];
			snprintf(text, sizeof text, "\"%s\" is not a recognized material type!", word);
			console_fatal_error("gamesrc/gamewide/gamesound", 405, text);
		}
	}
	g.sounds = new int[n];
	g.count = n;
	group_count++;
	for (int i = 0; i < n; i++) {
		parse_required_string(tp, "$Sound:");
		g.sounds[i] = gamesound_parse_sound_ref(tp);
	}
	return true;
}

} // namespace

// Returns the number of entries read, or 0 when the table is missing. Each entry must register
// under its own position, which needs a library where nothing was registered before.
int gamesound_read_sounds_tbl()
{
	TableParser tp;
	if (parse_open(tp, "sounds.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		return 0;
	parse_required_string(tp, "#Sounds Start");
	int i = 0;
	if (!parse_optional_string(tp, "#Sounds End")) {
		for (; i < SOUNDS_TBL_MAX; i++) {
			char name[256];
			parse_read_delimited_string(tp, name, sizeof name, '"', '"');
			// Separate declarators are read left to right; as arguments of one call the order of
			// the three reads would be open.
			float min = parse_read_float(tp), vol = parse_read_float(tp), rolloff = parse_read_float(tp);
			if (snd_load(name, min, vol, rolloff) != i)
				console_fatal_error("gamesrc/gamewide/gamesound", 301,
						    "Error parsing sounds.tbl -- sound handle does not match gamesound enum!");
			if (parse_optional_string(tp, "#Sounds End")) {
				i++;
				break;
			}
		}
	}
	return i;
}

// When no name is read the result is -1 and the two numbers are not read, so none should follow it
// in the table.
int gamesound_parse_sound_ref(TableParser &tp)
{
	char name[256];
	if (parse_read_delimited_string(tp, name, sizeof name, '"', '"') == 0)
		return -1;
	float min = parse_read_float(tp), vol = parse_read_float(tp);
	return snd_load(name, min, vol, 1.0f);
}

void foley_free_all()
{
	for (int i = 0; i < group_count; i++) {
		delete[] groups[i].sounds;
		groups[i] = FoleyGroup();
	}
	group_count = 0;
}

void foley_read_tbl()
{
	foley_free_all();
	TableParser tp;
	if (parse_open(tp, "foley.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("gamesrc/gamewide/gamesound", 425, "Unable to open foley.tbl");
	parse_required_string(tp, "#Entity Sounds");
	while (foley_parse_entry(tp)) {
	}
}

// sounds.tbl comes first because its entries need the indexes from 0 on, while foley sounds take
// whatever index they are given. The exit call is registered once, even if this runs again.
void gamesound_init()
{
	if (snd_is_enabled())
		gamesound_read_sounds_tbl();
	foley_read_tbl();
	if (!free_registered) {
		plat_atexit(foley_free_all);
		free_registered = true;
	}
}

int foley_find(const char *name)
{
	if (!name || !name[0])
		return -1;
	for (int i = 0; i < group_count; i++)
		if (cstr_compare_nocase(groups[i].name, name) == 0)
			return i;
	return -1;
}

int foley_get_sound(int group, int member)
{
	if (!group_ok(group) || member < 0 || member >= groups[group].count)
		return -1;
	return groups[group].sounds[member];
}

// A group of one needs no random number. Otherwise the remainder picks the member: a draw of 10 in
// a group of 4 gives member 2.
int foley_get_random_sound(int group)
{
	if (!group_ok(group))
		return -1;
	const FoleyGroup &g = groups[group];
	if (g.count <= 1)
		return g.sounds[0];
	return g.sounds[os_rand() % g.count];
}

int foley_play_3d(int group, const Vector3 &pos, float volume, int volume_class)
{
	const int sound = foley_get_random_sound(group);
	if (sound < 0)
		return -1;
	char id[16];
	snprintf(id, sizeof id, "%d", sound);
	gameplay_trace("snd_play_3d", id);
	return snd_play_3d(sound, pos, volume, pos, volume_class);
}

int foley_play(int group, int volume_class, float pan, float volume)
{
	const int sound = foley_get_random_sound(group);
	return sound < 0 ? -1 : snd_play(sound, volume_class, pan, volume);
}

int foley_get_count(int group)
{
	return group_ok(group) ? groups[group].count : -1;
}

int foley_get_material(int group)
{
	return group_ok(group) ? groups[group].material : -1;
}

const int *foley_get_sounds(int group)
{
	return group_ok(group) ? groups[group].sounds : nullptr;
}

void foley_page_in(int group)
{
	if (!group_ok(group))
		return;
	for (int i = 0; i < groups[group].count; i++)
		snd_page_in(groups[group].sounds[i]);
}

int foley_group_count()
{
	return group_count;
}
