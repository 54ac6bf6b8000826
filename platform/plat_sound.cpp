/*
 * Plays sound through OpenAL behind plain numbered handles: a device and context are opened once,
 * voices are sources held in a fixed table, and buffers are OpenAL's own names. Nearly all state
 * sits in the single st, which is reset as a whole on open, on a failed context and on close, so a
 * null st.device means closed and most calls then do nothing. Volumes and pans arrive in
 * hundredths of a decibel and 3D positions with z opposite to OpenAL's; both are converted here.
 * Reverb is an optional layer of one effect in one slot that voices send to, opened after the
 * device and closed before the voices go. A separate thread calls a periodic tick and does not
 * depend on the device being open.
 */
#include "platform/plat_sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

// The sound library's error reports while the output device opens. Without a
// sound card, each probe OpenAL Soft makes through ALSA writes a handful of
// lines to standard error; the one line that matters is ours ("no sound
// device: running silent"). OpenAL Soft's own log is off unless the person
// asked for it (ALSOFT_LOGLEVEL), and ALSA's reports go to a handler that
// drops them for the length of the open, after which ALSA's own comes back.
using AlsaErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
void drop_alsa_report(const char *, int, const char *, int, const char *, ...) {}

// Works by scope: the constructor swaps ALSA's process-wide error handler and the destructor puts
// the default back. When the library or the symbol is missing, both pointers stay null and each
// step is skipped.
class QuietDeviceOpen {
public:
	QuietDeviceOpen()
	{
		// The last argument 0 means do not overwrite, so a level the person set in the environment
		// wins.
		setenv("ALSOFT_LOGLEVEL", "0", 0);
		alsa_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
		if (alsa_)
			set_handler_ = (SetHandler)dlsym(alsa_, "snd_lib_error_set_handler");
		if (set_handler_)
			set_handler_(drop_alsa_report);
	}
	// The handler goes back before dlclose, since the function pointer came from that library
	// handle.
	~QuietDeviceOpen()
	{
		if (set_handler_)
			set_handler_(nullptr);
		if (alsa_)
			dlclose(alsa_);
	}
	// A copy would restore the handler and close the same library handle twice.
	QuietDeviceOpen(const QuietDeviceOpen &) = delete;
	QuietDeviceOpen &operator=(const QuietDeviceOpen &) = delete;

private:
	using SetHandler = int (*)(AlsaErrorHandler);
	void *alsa_ = nullptr;
	SetHandler set_handler_ = nullptr;
};

// Also the highest voice handle: handles run from 1 to 64, and 0 means no voice.
constexpr int MAX_VOICES = 64;
constexpr float ROLLOFF = 2.0f;

// One entry of the voice table. The position and mute flag are kept here because the distance
// check needs them again whenever the listener moves.
struct Voice {
	ALuint src = 0;
	bool used = false;
	bool is_3d = false;
	int volume_mb = 0;
	float pos[3] = {};
	float max_dist = 0.0f;
	// Whether the voice feeds the reverb. It is remembered while reverb is closed, so
	// plat_snd_reverb_open can apply it later.
	bool send = true;
	bool muted = false; // 3D and beyond its max distance
};

// Everything tied to one open device. The defaults are the closed state, so assigning State()
// forgets every handle; OpenAL objects must be released before that.
struct State {
	ALCdevice *device = nullptr;
	ALCcontext *context = nullptr;
	bool loopback = false;
	int rate = 0;
	Voice voices[MAX_VOICES];
	float listener[3] = {};
	// True between plat_snd_defer and plat_snd_commit, so that repeated defers start only one
	// batch.
	bool deferred = false;

	// Extension functions, looked up at run time. The deferral pair stays null when the extension
	// is absent, and updates then apply as they are made.
	LPALCRENDERSAMPLESSOFT render = nullptr;
	LPALDEFERUPDATESSOFT defer = nullptr;
	LPALPROCESSUPDATESSOFT process = nullptr;

	// Effects.
	bool efx = false;
	ALuint slot = 0, effect = 0;
	float slot_gain = 0.0f;
	LPALGENEFFECTS gen_effects = nullptr;
	LPALDELETEEFFECTS delete_effects = nullptr;
	LPALEFFECTI effecti = nullptr;
	LPALEFFECTF effectf = nullptr;
	LPALGENAUXILIARYEFFECTSLOTS gen_slots = nullptr;
	LPALDELETEAUXILIARYEFFECTSLOTS delete_slots = nullptr;
	LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
	LPALAUXILIARYEFFECTSLOTF slotf = nullptr;
};

State st;
// Read only by plat_snd_open, so a change of mode takes effect at the next open after a close.
bool want_loopback = false;
int loopback_rate = 44100;

// Turns a handle into its table entry: handle 1 is voices[0]. Zero, out-of-range and deleted
// handles give null, which callers treat as nothing to do. Entries are reused, so an old handle
// may later name a newer voice.
Voice *voice_of(unsigned v)
{
	if (v == 0 || v > MAX_VOICES || !st.voices[v - 1].used)
		return nullptr;
	return &st.voices[v - 1];
}

// The one place that sets a source's gain. Muting overrides the volume without losing it, so
// volume_mb returns when the voice comes back in range.
void apply_gain(Voice &v)
{
	float g = v.muted ? 0.0f : plat_snd_gain_of_mb(v.volume_mb);
	alSourcef(v.src, AL_GAIN, g);
}

// A 3D sound is silent beyond its max distance (the inverse model only stops
// falling off there).
void update_mute(Voice &v)
{
	bool muted = false;
	if (v.is_3d) {
		float dx = v.pos[0] - st.listener[0], dy = v.pos[1] - st.listener[1], dz = v.pos[2] - st.listener[2];
		// Compares squares to avoid a root. With a max distance of 100 and offsets 60, 80, 0 the
		// sum is 10000, not greater than 10000, so the voice is still heard exactly at the limit.
		muted = dx * dx + dy * dy + dz * dz > v.max_dist * v.max_dist;
	}
	// The gain is touched only on a change, since this runs for every 3D voice at each listener
	// update.
	if (muted != v.muted) {
		v.muted = muted;
		apply_gain(v);
	}
}

// Returns 0 for a layout it does not handle, and plat_snd_buffer_fill refuses on that.
ALenum format_of(int channels, int bits)
{
	if (channels == 1)
		return bits == 8 ? AL_FORMAT_MONO8 : bits == 16 ? AL_FORMAT_MONO16 : 0;
	if (channels == 2)
		return bits == 8 ? AL_FORMAT_STEREO8 : bits == 16 ? AL_FORMAT_STEREO16 : 0;
	return 0;
}

float clampf(float v, float lo, float hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

// The room-acoustics units of PlatSndReverb from an effect preset.
int mb_of_gain(float g)
{
	// The floor keeps the logarithm away from zero: 0.00001 is -100 dB, or -10000. Above it, a
	// gain of 0.5 gives 2000 * log10(0.5), rounded to -602.
	if (g <= 0.00001f)
		return -10000;
	return (int)std::lround(2000.0 * std::log10((double)g));
}

// The position in this table is the index plat_snd_reverb_preset takes, so reordering it changes
// which room each number selects.
const EFXEAXREVERBPROPERTIES presets[PLAT_SND_REVERB_PRESETS] = {
	EFX_REVERB_PRESET_GENERIC,     EFX_REVERB_PRESET_PADDEDCELL,  EFX_REVERB_PRESET_ROOM,
	EFX_REVERB_PRESET_BATHROOM,    EFX_REVERB_PRESET_LIVINGROOM,  EFX_REVERB_PRESET_STONEROOM,
	EFX_REVERB_PRESET_AUDITORIUM,  EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_CAVE,
	EFX_REVERB_PRESET_ARENA,       EFX_REVERB_PRESET_HANGAR,      EFX_REVERB_PRESET_CARPETEDHALLWAY,
	EFX_REVERB_PRESET_HALLWAY,     EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
	EFX_REVERB_PRESET_FOREST,      EFX_REVERB_PRESET_CITY,        EFX_REVERB_PRESET_MOUNTAINS,
	EFX_REVERB_PRESET_QUARRY,      EFX_REVERB_PRESET_PLAIN,       EFX_REVERB_PRESET_PARKINGLOT,
	EFX_REVERB_PRESET_SEWERPIPE,   EFX_REVERB_PRESET_UNDERWATER,  EFX_REVERB_PRESET_DRUGGED,
	EFX_REVERB_PRESET_DIZZY,       EFX_REVERB_PRESET_PSYCHOTIC,
};

// Loudness is set on the slot and not in the effect, so the room level can change without
// attaching the effect again. The value is kept for plat_snd_reverb_slot_gain.
void set_slot_gain(float g)
{
	st.slot_gain = g;
	st.slotf(st.slot, AL_EFFECTSLOT_GAIN, g);
}

// Re-attaches the effect so the slot takes its new parameters.
void reload_effect()
{
	st.sloti(st.slot, AL_EFFECTSLOT_EFFECT, (ALint)st.effect);
	alGetError();
}

// The timer thread.
struct Timer {
	std::mutex m;
	std::condition_variable cv;
	std::thread thread;
	void (*tick)() = nullptr;
	int ms = 0;
	bool quit = false;
	// A process that ends without closing the sound still ends cleanly.
	~Timer()
	{
		// Destroying a std::thread that is still joinable terminates the program, hence the stop
		// and join first.
		if (thread.joinable()) {
			{
				std::lock_guard<std::mutex> lock(m);
				quit = true;
			}
			cv.notify_all();
			thread.join();
		}
	}
};
Timer timer;

// Waits for the interval, then calls the tick, until quit is set. The next deadline is taken after
// the tick returns, so an interval of 10 ms with a tick of 3 ms gives starts about 13 ms apart.
void timer_run()
{
	std::unique_lock<std::mutex> lock(timer.m);
	for (;;) {
		auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(timer.ms);
		// The predicate ignores spurious wake-ups, so a tick never comes early, and a quit ends
		// the wait at once.
		timer.cv.wait_until(lock, next, [] { return timer.quit; });
		if (timer.quit)
			return;
		void (*tick)() = timer.tick;
		// The tick runs unlocked so that another thread can set quit meanwhile; the join then
		// waits for that tick to finish.
		lock.unlock();
		if (tick)
			tick();
		lock.lock();
	}
}

} // namespace

// Hundredths of a decibel to a linear gain: -2000 gives 0.1 and -600 about 0.501. Anything at or
// above 0 is held at 1, so this cannot amplify; -10000 and below is true silence.
float plat_snd_gain_of_mb(int mb)
{
	if (mb <= -10000)
		return 0.0f;
	if (mb >= 0)
		return 1.0f;
	return (float)std::pow(10.0, mb / 2000.0);
}

void plat_snd_use_loopback(bool on, int rate)
{
	want_loopback = on;
	loopback_rate = rate > 0 ? rate : 44100;
}

// Opens either a loopback device, whose output is pulled by plat_snd_render, or the default
// output. A second call while open returns true and ignores the new rate.
bool plat_snd_open(int rate)
{
	if (st.device)
		return true;
	st = State();
	if (want_loopback) {
		auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
		st.render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
		if (!open || !st.render)
			return false;
		st.device = open(nullptr);
		if (!st.device)
			return false;
		st.rate = loopback_rate;
		// Fixes the rendered format at stereo floats, which is what plat_snd_render hands out. One
		// auxiliary send is requested for the reverb.
		ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
				  ALC_FREQUENCY, st.rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
		st.context = alcCreateContext(st.device, attrs);
		st.loopback = true;
	} else {
		{
			// The inner block ends the quiet period right after the open, before our own message
			// is printed.
			QuietDeviceOpen quiet;
			st.device = alcOpenDevice(nullptr);
		}
		if (!st.device) {
			// Static, so retries after a failed open do not repeat the message.
			static bool said = false;
			if (!said)
				fputs("no sound device: running silent\n", stderr);
			said = true;
			return false;
		}
		st.rate = rate > 0 ? rate : 44100;
		ALCint attrs[] = {ALC_FREQUENCY, st.rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
		st.context = alcCreateContext(st.device, attrs);
	}
	if (!st.context || !alcMakeContextCurrent(st.context)) {
		if (st.context)
			alcDestroyContext(st.context);
		alcCloseDevice(st.device);
		st = State();
		return false;
	}
	ALCint real_rate = 0;
	// The device may not run at the rate asked for, so the real one is read back.
	alcGetIntegerv(st.device, ALC_FREQUENCY, 1, &real_rate);
	if (real_rate > 0)
		st.rate = real_rate;
	// Inverse falloff from the reference distance, held constant past the max distance. With
	// ROLLOFF 2 and a min distance of 10, a sound at 20 has gain 10 / (10 + 2 * 10), one third.
	alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
	alDopplerFactor(1.0f);
	if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
		st.defer = (LPALDEFERUPDATESSOFT)alGetProcAddress("alDeferUpdatesSOFT");
		st.process = (LPALPROCESSUPDATESSOFT)alGetProcAddress("alProcessUpdatesSOFT");
	}
	alGetError();
	return true;
}

// Order matters: reverb lets go of the voices, the voices are deleted while the context is still
// current, then the context goes before its device.
void plat_snd_close()
{
	if (!st.device)
		return;
	plat_snd_reverb_close();
	for (int i = 0; i < MAX_VOICES; i++)
		if (st.voices[i].used)
			plat_snd_voice_delete(i + 1);
	alcMakeContextCurrent(nullptr);
	alcDestroyContext(st.context);
	alcCloseDevice(st.device);
	st = State();
}

bool plat_snd_is_open()
{
	return st.device != nullptr;
}

// Works only on a loopback device. The out array must hold two floats per frame, left and right.
bool plat_snd_render(float *out, int frames)
{
	if (!st.loopback || frames < 0)
		return false;
	st.render(st.device, out, frames);
	return true;
}

unsigned plat_snd_buffer_create(const void *pcm, int bytes, int channels, int bits, int rate)
{
	if (!st.device)
		return 0;
	ALuint b = 0;
	// OpenAL keeps the first error until it is read. Clearing it here makes the check below speak
	// for this call alone.
	alGetError();
	alGenBuffers(1, &b);
	if (alGetError() != AL_NO_ERROR)
		return 0;
	if (!plat_snd_buffer_fill(b, pcm, bytes, channels, bits, rate)) {
		alDeleteBuffers(1, &b);
		return 0;
	}
	return b;
}

// Replaces the buffer's samples. OpenAL refuses this for a buffer still attached to a source, and
// the result is then false.
bool plat_snd_buffer_fill(unsigned buffer, const void *pcm, int bytes, int channels, int bits, int rate)
{
	ALenum fmt = format_of(channels, bits);
	if (!st.device || !fmt || bytes < 0 || rate <= 0)
		return false;
	int block = channels * bits / 8;
	// Drops a partial last frame, which OpenAL would reject: 16-bit stereo has 4-byte frames, so
	// 1003 bytes become 1000.
	bytes -= bytes % block;
	alGetError();
	alBufferData(buffer, fmt, pcm, bytes, rate);
	return alGetError() == AL_NO_ERROR;
}

void plat_snd_buffer_delete(unsigned buffer)
{
	if (st.device && buffer) {
		ALuint b = buffer;
		// OpenAL will not delete a buffer that a source still holds, and that error is dropped, so
		// detach it from its voices first.
		alDeleteBuffers(1, &b);
		alGetError();
	}
}

// Takes the first free table entry. Returns 0 when closed, when all 64 are in use or when OpenAL
// has no source to give.
unsigned plat_snd_voice_create()
{
	if (!st.device)
		return 0;
	for (int i = 0; i < MAX_VOICES; i++) {
		Voice &v = st.voices[i];
		if (v.used)
			continue;
		alGetError();
		ALuint s = 0;
		alGenSources(1, &s);
		if (alGetError() != AL_NO_ERROR)
			return 0;
		v = Voice();
		// used and src must be set before plat_snd_voice_set_2d below, which finds the voice
		// through its handle.
		v.used = true;
		v.src = s;
		if (st.efx)
			alSource3i(s, AL_AUXILIARY_SEND_FILTER, (ALint)st.slot, 0, AL_FILTER_NULL);
		alGetError();
		plat_snd_voice_set_2d(i + 1, 0);
		apply_gain(v);
		return i + 1;
	}
	return 0;
}

void plat_snd_voice_delete(unsigned voice)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	alSourceStop(v->src);
	// Detaching the buffer, and any queue, frees those buffers to be deleted or refilled.
	alSourcei(v->src, AL_BUFFER, 0);
	alDeleteSources(1, &v->src);
	alGetError();
	*v = Voice();
}

void plat_snd_voice_attach(unsigned voice, unsigned buffer)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	// A source's buffer cannot be changed while it plays or is paused, hence the stop. Buffer 0
	// leaves the voice empty.
	alSourceStop(v->src);
	alSourcei(v->src, AL_BUFFER, (ALint)buffer);
	alGetError();
}

void plat_snd_voice_set_2d(unsigned voice, int pan_mb)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	pan_mb = std::clamp(pan_mb, -10000, 10000);
	// The far side is attenuated by |pan| hundredths of a decibel: place the
	// sound on the unit arc where a constant-power law gives that ratio.
	double ratio = std::pow(10.0, -std::abs(pan_mb) / 2000.0);
	// For a pan of -600 the ratio is 0.501 and the angle about -0.64, which puts the sound at x
	// -0.60, z -0.80, to the left. A pan of 0 gives x 0, z -1, straight ahead.
	double angle = 2.0 * std::atan(ratio) - M_PI / 2.0; // 0 in front, -pi/2 at the side
	double x = std::sin(-angle) * (pan_mb < 0 ? -1.0 : 1.0);
	double z = -std::cos(angle);
	v->is_3d = false;
	// Relative to the listener and with no rolloff, so neither listener movement nor distance
	// changes a 2D sound.
	alSourcei(v->src, AL_SOURCE_RELATIVE, AL_TRUE);
	alSourcef(v->src, AL_ROLLOFF_FACTOR, 0.0f);
	alSource3f(v->src, AL_POSITION, (float)x, 0.0f, (float)z);
	alSource3f(v->src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
	alGetError();
	// With is_3d now false this lifts a mute left from an earlier 3D position.
	update_mute(*v);
}

void plat_snd_voice_set_3d(unsigned voice, const float pos[3], const float vel[3], float min_dist, float max_dist)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	v->is_3d = true;
	// Kept with the caller's z sign, as st.listener is, so update_mute compares like with like.
	// Only the values passed to OpenAL are negated.
	v->pos[0] = pos[0];
	v->pos[1] = pos[1];
	v->pos[2] = pos[2];
	v->max_dist = max_dist;
	alSourcei(v->src, AL_SOURCE_RELATIVE, AL_FALSE);
	alSourcef(v->src, AL_ROLLOFF_FACTOR, ROLLOFF);
	alSourcef(v->src, AL_REFERENCE_DISTANCE, min_dist > 0.0f ? min_dist : 0.0f);
	alSourcef(v->src, AL_MAX_DISTANCE, max_dist > 0.0f ? max_dist : 0.0f);
	alSource3f(v->src, AL_POSITION, pos[0], pos[1], -pos[2]);
	alSource3f(v->src, AL_VELOCITY, vel[0], vel[1], -vel[2]);
	alGetError();
	update_mute(*v);
}

void plat_snd_voice_set_volume_mb(unsigned voice, int mb)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	v->volume_mb = mb;
	apply_gain(*v);
}

void plat_snd_voice_set_pitch(unsigned voice, float pitch)
{
	Voice *v = voice_of(voice);
	// Written as a negated comparison so that NaN is refused along with zero and negative pitches.
	if (!v || !(pitch > 0.0f))
		return;
	alSourcef(v->src, AL_PITCH, pitch);
	alGetError();
}

float plat_snd_voice_pitch(unsigned voice)
{
	Voice *v = voice_of(voice);
	if (!v)
		return 0.0f;
	ALfloat p = 1.0f;
	alGetSourcef(v->src, AL_PITCH, &p);
	return p;
}

void plat_snd_voice_play(unsigned voice, bool looping)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	// The source type becomes AL_STREAMING once buffers have been queued on it, which is how a
	// queue is told from a single attached buffer.
	ALint type = AL_UNDETERMINED;
	alGetSourcei(v->src, AL_SOURCE_TYPE, &type);
	// A queue loops by being refilled, never through the looping flag.
	alSourcei(v->src, AL_LOOPING, (looping && type != AL_STREAMING) ? AL_TRUE : AL_FALSE);
	alSourcePlay(v->src);
	alGetError();
}

void plat_snd_voice_pause(unsigned voice)
{
	if (Voice *v = voice_of(voice)) {
		alSourcePause(v->src);
		alGetError();
	}
}

void plat_snd_voice_stop(unsigned voice)
{
	if (Voice *v = voice_of(voice)) {
		alSourceStop(v->src);
		alGetError();
	}
}

// An unknown handle reads as stopped. So does a queue that ran dry, which needs another play call
// after it is refilled.
PlatSndState plat_snd_voice_state(unsigned voice)
{
	Voice *v = voice_of(voice);
	if (!v)
		return PLAT_SND_STOPPED;
	ALint s = AL_STOPPED;
	alGetSourcei(v->src, AL_SOURCE_STATE, &s);
	switch (s) {
	case AL_INITIAL:
		return PLAT_SND_INITIAL;
	case AL_PLAYING:
		return PLAT_SND_PLAYING;
	case AL_PAUSED:
		return PLAT_SND_PAUSED;
	default:
		return PLAT_SND_STOPPED;
	}
}

bool plat_snd_voice_queue(unsigned voice, unsigned buffer)
{
	Voice *v = voice_of(voice);
	if (!v)
		return false;
	ALuint b = buffer;
	alGetError();
	alSourceQueueBuffers(v->src, 1, &b);
	return alGetError() == AL_NO_ERROR;
}

// Hands back buffers that have finished playing, oldest first, so the caller can refill and queue
// them again. At most 64 come per call; the rest wait for the next one.
int plat_snd_voice_unqueue(unsigned voice, unsigned *out, int max)
{
	Voice *v = voice_of(voice);
	if (!v || max <= 0)
		return 0;
	ALint done = 0;
	alGetSourcei(v->src, AL_BUFFERS_PROCESSED, &done);
	int n = std::min<int>(done, max);
	if (n <= 0)
		return 0;
	ALuint got[64];
	n = std::min(n, 64);
	alSourceUnqueueBuffers(v->src, n, got);
	if (alGetError() != AL_NO_ERROR)
		return 0;
	for (int i = 0; i < n; i++)
		out[i] = got[i];
	return n;
}

void plat_snd_voice_set_send(unsigned voice, bool on)
{
	Voice *v = voice_of(voice);
	if (!v)
		return;
	v->send = on;
	if (st.efx) {
		alSource3i(v->src, AL_AUXILIARY_SEND_FILTER, on ? (ALint)st.slot : AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
		alGetError();
	}
}

bool plat_snd_set_listener(const float pos[3], const float vel[3], const float fwd[3], const float up[3])
{
	if (!st.device)
		return false;
	st.listener[0] = pos[0];
	st.listener[1] = pos[1];
	st.listener[2] = pos[2];
	alListener3f(AL_POSITION, pos[0], pos[1], -pos[2]);
	alListener3f(AL_VELOCITY, vel[0], vel[1], -vel[2]);
	// OpenAL wants the forward vector and then the up vector in one array.
	ALfloat orient[6] = {fwd[0], fwd[1], -fwd[2], up[0], up[1], -up[2]};
	alListenerfv(AL_ORIENTATION, orient);
	alDopplerFactor(1.0f);
	// A moved listener can bring any 3D voice into or out of range, so each is checked again.
	for (Voice &v : st.voices)
		if (v.used && v.is_3d)
			update_mute(v);
	return alGetError() == AL_NO_ERROR;
}

void plat_snd_defer()
{
	if (st.device && st.defer && !st.deferred) {
		st.defer();
		st.deferred = true;
	}
}

// Applies the updates held since plat_snd_defer together. Without a defer before it, it only
// reports and clears the pending OpenAL error.
bool plat_snd_commit()
{
	if (!st.device)
		return false;
	if (st.deferred && st.process)
		st.process();
	st.deferred = false;
	return alGetError() == AL_NO_ERROR;
}

// Needs an open device with the effects extension. Repeated calls succeed without building
// anything again.
bool plat_snd_reverb_open()
{
	if (!st.device)
		return false;
	if (st.efx)
		return true;
	if (!alcIsExtensionPresent(st.device, "ALC_EXT_EFX"))
		return false;
	st.gen_effects = (LPALGENEFFECTS)alGetProcAddress("alGenEffects");
	st.delete_effects = (LPALDELETEEFFECTS)alGetProcAddress("alDeleteEffects");
	st.effecti = (LPALEFFECTI)alGetProcAddress("alEffecti");
	st.effectf = (LPALEFFECTF)alGetProcAddress("alEffectf");
	st.gen_slots = (LPALGENAUXILIARYEFFECTSLOTS)alGetProcAddress("alGenAuxiliaryEffectSlots");
	st.delete_slots = (LPALDELETEAUXILIARYEFFECTSLOTS)alGetProcAddress("alDeleteAuxiliaryEffectSlots");
	st.sloti = (LPALAUXILIARYEFFECTSLOTI)alGetProcAddress("alAuxiliaryEffectSloti");
	st.slotf = (LPALAUXILIARYEFFECTSLOTF)alGetProcAddress("alAuxiliaryEffectSlotf");
	if (!st.gen_effects || !st.delete_effects || !st.effecti || !st.effectf || !st.gen_slots || !st.delete_slots ||
	    !st.sloti || !st.slotf)
		return false;
	alGetError();
	st.gen_slots(1, &st.slot);
	if (alGetError() != AL_NO_ERROR)
		return false;
	st.gen_effects(1, &st.effect);
	st.effecti(st.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
	if (alGetError() != AL_NO_ERROR) {
		st.delete_effects(1, &st.effect);
		st.delete_slots(1, &st.slot);
		alGetError();
		st.effect = st.slot = 0;
		return false;
	}
	// Set before the preset and send calls below, since both do nothing to OpenAL while it is
	// false.
	st.efx = true;
	PlatSndReverb r;
	plat_snd_reverb_preset(0, &r);
	for (Voice &v : st.voices)
		if (v.used)
			plat_snd_voice_set_send((unsigned)(&v - st.voices) + 1, v.send);
	return true;
}

// Undoes the links from the outside in: voices drop the slot, the slot drops the effect, and then
// both can be deleted, as OpenAL refuses to delete a slot in use. Each voice keeps its send flag
// for a later open.
void plat_snd_reverb_close()
{
	if (!st.efx)
		return;
	for (Voice &v : st.voices)
		if (v.used)
			alSource3i(v.src, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
	st.sloti(st.slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
	st.delete_slots(1, &st.slot);
	st.delete_effects(1, &st.effect);
	alGetError();
	st.efx = false;
	st.slot = st.effect = 0;
}

// Loads a whole preset into the effect and, when out is given, reports it in the units
// plat_snd_reverb_apply accepts, so a caller can adjust a few values and apply them.
bool plat_snd_reverb_preset(int index, PlatSndReverb *out)
{
	if (!st.efx || index < 0 || index >= PLAT_SND_REVERB_PRESETS)
		return false;
	const EFXEAXREVERBPROPERTIES &p = presets[index];
	PlatSndReverb r;
	r.room = mb_of_gain(p.flGain);
	r.room_hf = mb_of_gain(p.flGainHF);
	r.room_rolloff = p.flRoomRolloffFactor;
	r.decay_time = p.flDecayTime;
	r.decay_hf_ratio = p.flDecayHFRatio;
	r.reflections = mb_of_gain(p.flReflectionsGain);
	r.reflections_delay = p.flReflectionsDelay;
	r.reverb = mb_of_gain(p.flLateReverbGain);
	r.reverb_delay = p.flLateReverbDelay;
	r.environment = index;
	r.environment_diffusion = p.flDiffusion;
	r.air_absorption_hf = (float)mb_of_gain(p.flAirAbsorptionGainHF);
	// Bit 0x20 carries the preset's decay limit flag; plat_snd_reverb_apply reads the same bit.
	r.flags = p.iDecayHFLimit ? 0x20 : 0;
	ALuint e = st.effect;
	// The full preset, including what the parameters above do not carry.
	st.effectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
	st.effectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
	st.effectf(e, AL_EAXREVERB_GAIN, 1.0f); // the level is the slot's
	st.effectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
	st.effectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
	st.effectf(e, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
	st.effectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
	st.effectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
	st.effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
	st.effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
	st.effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
	st.effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
	st.effectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
	st.effectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
	st.effectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
	st.effectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
	st.effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
	st.effectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
	st.effectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
	st.effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
	st.effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
	alGetError();
	reload_effect();
	set_slot_gain(plat_snd_gain_of_mb(r.room));
	if (out)
		*out = r;
	return true;
}

// Sets only what PlatSndReverb carries. Density, echo, modulation and the low-frequency values
// stay as the last preset left them, and r.environment is not read. Out-of-range input is clamped,
// because OpenAL would reject the value and keep the old one.
bool plat_snd_reverb_apply(const PlatSndReverb &r)
{
	if (!st.efx)
		return false;
	ALuint e = st.effect;
	auto gain = [](int mb, float hi) { return clampf(plat_snd_gain_of_mb(std::min(mb, 10000)), 0.0f, hi); };
	st.effectf(e, AL_EAXREVERB_GAIN, 1.0f);
	st.effectf(e, AL_EAXREVERB_GAINHF, gain(r.room_hf, 1.0f));
	st.effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, clampf(r.room_rolloff, 0.0f, 10.0f));
	st.effectf(e, AL_EAXREVERB_DECAY_TIME, clampf(r.decay_time, 0.1f, 20.0f));
	st.effectf(e, AL_EAXREVERB_DECAY_HFRATIO, clampf(r.decay_hf_ratio, 0.1f, 2.0f));
	// Reflections and reverb may be above 0 dB.
	auto boost = [](int mb, float hi) {
		if (mb <= -10000)
			return 0.0f;
		// Unlike plat_snd_gain_of_mb this can exceed 1: 200 gives about 1.26. A reflections value
		// of 1000 gives 3.162 and is cut to 3.16.
		return clampf((float)std::pow(10.0, std::min(mb, 2000) / 2000.0), 0.0f, hi);
	};
	st.effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, boost(r.reflections, 3.16f));
	st.effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, clampf(r.reflections_delay, 0.0f, 0.3f));
	st.effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, boost(r.reverb, 10.0f));
	st.effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, clampf(r.reverb_delay, 0.0f, 0.1f));
	st.effectf(e, AL_EAXREVERB_DIFFUSION, clampf(r.environment_diffusion, 0.0f, 1.0f));
	st.effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
		   clampf(plat_snd_gain_of_mb((int)std::lround(std::clamp(r.air_absorption_hf, -10000.0f, 0.0f))), 0.892f, 1.0f));
	st.effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, (r.flags & 0x20) ? AL_TRUE : AL_FALSE);
	alGetError();
	reload_effect();
	set_slot_gain(plat_snd_gain_of_mb(r.room));
	return true;
}

bool plat_snd_reverb_set_room(int room_mb)
{
	if (!st.efx)
		return false;
	set_slot_gain(plat_snd_gain_of_mb(room_mb));
	return alGetError() == AL_NO_ERROR;
}

float plat_snd_reverb_slot_gain()
{
	return st.efx ? st.slot_gain : 0.0f;
}

// Stops and joins the old thread before touching the fields, so they are written with no reader. A
// null tick or an interval of 0 or less just stops the timer. It must not be called from the tick,
// since a thread cannot join itself.
void plat_snd_set_timer(void (*tick)(), int ms)
{
	if (timer.thread.joinable()) {
		{
			std::lock_guard<std::mutex> lock(timer.m);
			timer.quit = true;
		}
		timer.cv.notify_all();
		timer.thread.join();
	}
	timer.quit = false;
	timer.tick = tick;
	timer.ms = ms;
	if (tick && ms > 0)
		timer.thread = std::thread(timer_run);
}
