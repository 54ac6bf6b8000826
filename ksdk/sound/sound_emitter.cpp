/*
 * Keeps a fixed pool of emitters, each a sound tied to a point or a segment, and turns position
 * updates into volume, pan and frequency changes on library channels. Creation fills a slot and
 * links it into a list but plays nothing; an update works out the volume, then starts, adjusts or
 * silences the channel. Emitters that hold a channel are counted, and at the limit a new one must
 * win its place from the quietest. Init has to run before creation, and the slot index is the
 * caller's handle until destruction.
 */
#include "ksdk/sound/sound_emitter.h"

#include <cmath>
#include <cstdio>

#include "ksdk/math/timestamp.h"
#include "ksdk/sound/sound.h"

namespace {

constexpr int IN_USE = 1, PAUSED = 2, SEGMENT = 4, LOOPING = 8;

// Slots link by index, with -1 for no neighbour. channel is -1 while the emitter holds none, and
// sounding must change together with it.
struct LibEmitter {
	int next, prev;
	int sound;
	int channel;
	float volume;
	float pan;
	float volume_scale;
	int frequency;
	int base_frequency;
	Vector3 pos, prev_pos, vel;
	int interval;
	RealTimestamp timer;
	int flags;
	Vector3 seg_start, seg_end;
};

LibEmitter emitters[SND_LIB_EMITTERS];
bool started = false;
int head = -1;
int sounding = 0;
char note[200];

void reset(LibEmitter &e)
{
	e.next = e.prev = -1;
	e.sound = -1;
	e.channel = -1;
	e.volume = 0.0f;
	e.pan = 0.0f;
	e.volume_scale = -1.0f;
	e.frequency = 0;
	e.base_frequency = 11025;
	e.pos = e.prev_pos = e.vel = Vector3{0, 0, 0};
	e.interval = 0;
	e.timer.invalidate();
	e.flags = 0;
	e.seg_start = e.seg_end = Vector3{0, 0, 0};
}

bool valid(int i)
{
	return started && i >= 0 && i < SND_LIB_EMITTERS && (emitters[i].flags & IN_USE);
}

// The emitter lets go of its channel even when a fade is asked for: the library carries the fade
// on, and the place counts as free at once.
void silence(LibEmitter &e, int fade_ms)
{
	if (e.channel < 0)
		return;
	if (fade_ms > 0)
		snd_lib_fade_out(e.channel, fade_ms);
	else
		snd_lib_stop(e.channel);
	e.channel = -1;
	sounding--;
}

// The caller sets e.volume first, since it decides the contest for a place. With all places taken
// and the quietest at 0.3, an emitter at 0.3 replaces it, while one at 0.2 stays without a
// channel.
void start(LibEmitter &e)
{
	if (sounding >= SND_LIB_EMITTERS_SOUNDING) {
		LibEmitter *quietest = nullptr;
		float lowest = 1000.0f;
		for (int i = head; i >= 0; i = emitters[i].next) {
			LibEmitter &o = emitters[i];
			if (o.channel >= 0 && o.volume < lowest) {
				lowest = o.volume;
				quietest = &o;
			}
		}
		if (!quietest || quietest->volume > e.volume)
			return;
		silence(*quietest, 0);
	}
	if (e.flags & LOOPING) {
		const SoundEntry *s = snd_lib_get_entry(e.sound);
		// A sound registered at volume 0 stays silent rather than dividing by it.
		if (!s || s->volume <= 0.0f)
			return;
		// The wanted volume is divided by the registered one: 0.4 for a sound registered at 0.8 is
		// passed as 0.5.
		e.channel = snd_lib_play_looping(e.sound, e.volume / s->volume, 0.0f, 0, 0);
	} else {
		e.channel = snd_lib_play_3d(e.sound, e.pos, false, 0);
	}
	if (e.channel >= 0)
		sounding++;
}

int create(int sound, int interval, bool looping)
{
	if (!started || sound < 0)
		return -1;
	int i = 0;
	while (i < SND_LIB_EMITTERS && (emitters[i].flags & IN_USE))
		i++;
	if (i == SND_LIB_EMITTERS)
		return -1;
	const SoundEntry *s = snd_lib_get_entry(sound);
	if (!s || !snd_lib_file_exists(s->name)) {
		snprintf(note, sizeof note, "Failed to create sound emitter since sound file missing: %s\n",
			 s ? s->name : "");
		return -1;
	}
	LibEmitter &e = emitters[i];
	reset(e);
	e.flags = IN_USE | (looping ? LOOPING : 0);
	e.sound = sound;
	e.interval = interval;
	e.timer.set(0);
	int rate = 11025;
	snd_lib_get_format(sound, &rate, nullptr, nullptr);
	e.base_frequency = rate;
	// Appended to the list.
	if (head < 0) {
		head = i;
	} else {
		int last = head;
		while (emitters[last].next >= 0)
			last = emitters[last].next;
		emitters[last].next = i;
		e.prev = last;
	}
	return i;
}

} // namespace

void snd_lib_emitter_init()
{
	if (started)
		return;
	for (LibEmitter &e : emitters)
		reset(e);
	head = -1;
	sounding = 0;
	started = true;
}

void snd_lib_emitter_close()
{
	// Runs before started is cleared, because destroy refuses to work once it is false and head
	// would then never advance.
	while (head >= 0)
		snd_lib_emitter_destroy(head, 0);
	started = false;
}

int snd_lib_emitter_create(int sound, int interval_ms, bool looping)
{
	return create(sound, interval_ms, looping);
}

int snd_lib_emitter_create_segment(int sound, const Vector3 &start_pt, const Vector3 &end, int interval_ms,
				   bool looping)
{
	int i = create(sound, interval_ms, looping);
	if (i >= 0) {
		emitters[i].seg_start = start_pt;
		emitters[i].seg_end = end;
		emitters[i].flags |= SEGMENT;
	}
	return i;
}

void snd_lib_emitter_update(int emitter, const Vector3 &pos, const Vector3 *vel, float scale)
{
	if (!valid(emitter))
		return;
	LibEmitter &e = emitters[emitter];
	// A call that comes before the interval has run out is dropped whole, its position and
	// velocity included.
	if (!e.timer.elapsed())
		return;
	e.timer.set(e.interval);
	e.pos = pos;
	e.vel = vel ? *vel : Vector3{0, 0, 0};
	if (e.flags & PAUSED)
		return;
	bool seg = (e.flags & SEGMENT) != 0;
	float v = seg ? snd_lib_calc_volume_segment(e.sound, e.seg_start, e.seg_end, scale)
		      : snd_lib_calc_volume(e.sound, e.pos, scale);
	bool looping = (e.flags & LOOPING) != 0;
	// A looping sound gives up its channel here, while a one-shot runs on at volume 0, so it can
	// be heard again further into its data. At 0 it is also the first to lose its place.
	if (v <= SND_LIB_EMITTER_SILENT) {
		if (looping) {
			silence(e, 0);
		} else if (e.channel >= 0) {
			snd_lib_set_volume(e.channel, 0.0f);
			e.volume = 0.0f;
		} else {
			e.volume = 0.0f;
		}
	} else if (e.channel < 0) {
		// Stored before the start, which compares it with the quietest emitter.
		e.volume = v;
		start(e);
	} else if (looping && !snd_lib_is_playing(e.channel)) {
		// The loop's channel has ended outside this code, so the stale handle and its count are
		// cleared before starting again.
		e.volume = v;
		silence(e, 0);
		start(e);
	} else {
		snd_lib_set_volume(e.channel, v);
		e.volume = v;
	}
	if ((looping || snd_lib_is_playing(e.channel)) && e.channel >= 0 && e.volume > 0.0f) {
		float pan = seg ? snd_lib_calc_pan_segment(e.seg_start, e.seg_end) : snd_lib_calc_pan(e.pos);
		// The comparison is with the last pan sent, so slow drift adds up: after 0.30, a pan of
		// 0.38 is held back and 0.42 is sent.
		if (std::fabs(pan - e.pan) > SND_LIB_EMITTER_PAN_STEP) {
			snd_lib_set_pan(e.channel, pan);
			e.pan = pan;
		}
		if (e.vel.x != 0.0f || e.vel.y != 0.0f || e.vel.z != 0.0f) {
			int f = seg ? snd_lib_calc_doppler_segment(e.base_frequency, e.seg_start, e.seg_end, e.vel)
				    : snd_lib_calc_doppler(e.base_frequency, e.pos, e.vel);
			if (std::abs(f - e.frequency) > SND_LIB_EMITTER_FREQUENCY_STEP) {
				e.frequency = f;
				snd_lib_set_frequency(e.channel, f);
			}
		}
		e.prev_pos = e.pos;
	}
}

void snd_lib_emitter_move(int emitter, const Vector3 *start_pt, const Vector3 *end, const Vector3 *vel, float scale)
{
	if (!valid(emitter))
		return;
	LibEmitter &e = emitters[emitter];
	if (start_pt)
		e.seg_start = *start_pt;
	if (end)
		e.seg_end = *end;
	// The new ends are kept even if the update is held back by its timer. A point emitter takes
	// the start as its position.
	snd_lib_emitter_update(emitter, e.seg_start, vel, scale);
}

int snd_lib_emitter_destroy(int emitter, int fade_ms)
{
	if (!started)
		return -1;
	if (!valid(emitter))
		return 0;
	LibEmitter &e = emitters[emitter];
	silence(e, fade_ms);
	if (e.prev >= 0)
		emitters[e.prev].next = e.next;
	else
		head = e.next;
	if (e.next >= 0)
		emitters[e.next].prev = e.prev;
	// Comes last, as it wipes the links read above and frees the slot.
	reset(e);
	return 0;
}

void snd_lib_emitter_pause(int emitter)
{
	if (!valid(emitter))
		return;
	LibEmitter &e = emitters[emitter];
	// The channel is muted but kept, so it still counts as sounding; after a resume, the next
	// update that passes the timer restores the volume.
	e.flags |= PAUSED;
	if (e.channel >= 0)
		snd_lib_set_volume(e.channel, 0.0f);
}

void snd_lib_emitter_resume(int emitter)
{
	if (valid(emitter))
		emitters[emitter].flags &= ~PAUSED;
}

void snd_lib_emitter_set_base_frequency(int emitter, int hz)
{
	if (valid(emitter))
		emitters[emitter].base_frequency = hz;
}

int snd_lib_emitter_get_base_frequency(int emitter)
{
	return valid(emitter) ? emitters[emitter].base_frequency : 11025;
}

int snd_lib_emitter_get_sound(int emitter)
{
	return valid(emitter) ? emitters[emitter].sound : -1;
}

bool snd_lib_emitter_is_playing(int emitter)
{
	return valid(emitter) && snd_lib_is_playing(emitters[emitter].channel);
}

bool snd_lib_emitter_info(int emitter, LibEmitterInfo *out)
{
	if (!valid(emitter) || !out)
		return false;
	const LibEmitter &e = emitters[emitter];
	*out = {e.sound, e.channel, e.volume, e.pan, e.frequency, e.flags};
	return true;
}

int snd_lib_emitters_sounding()
{
	return sounding;
}
