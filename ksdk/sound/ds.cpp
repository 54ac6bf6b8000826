/*
 * Loads sounds into a table of counted records and plays them on a fixed set of channels, each
 * with its own output voice. A whole sound is decoded once into buffers that several channels may
 * share; a streamed one keeps just its format and length, and each play reads the file anew
 * through a two-second ring that a timer keeps filled. Callers hold a handle per play, and a
 * handle whose channel has moved on finds nothing. The timer shares streams and voices with the
 * other calls, so stream_lock guards them. ds_init must succeed before loads and plays do
 * anything.
 */
#include "ksdk/sound/ds.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/sound/eax.h"
#include "platform/plat_sound.h"
#include "ksdk/os/kstring.h"

namespace {

// One loaded sound. The table starts all zero, so hash reads 0 rather than -1 and the records look
// taken until ds_init has cleared them.
struct Record {
	char name[256] = {};
	char path[256] = {};
	// Handed to wave_open with path, both here and each time a stream opens the file again.
	int offset = 0;
	int hash = 0; // -1 when free
	int group = 0;
	unsigned buffer = 0; // none for a streamed sound
	// A stereo file's left and right mixed into one channel, made with the
	// buffer, for the plays that place the sound: OpenAL Soft pans and
	// positions only mono buffers. 0 for a mono file, which is its own.
	unsigned mono_buffer = 0;
	bool has_3d = false;
	bool streamed = false;
	WaveFormat file_format;
	WaveFormat pcm_format;
	WaveChunk riff;
	int64_t frames = 0; // sample frames of the decoded sound
	// Successful ds_load calls not yet matched by ds_unload; the record is released when it falls
	// to zero.
	int refs = 0;
};

// One play in progress. has_buffer means the channel is taken, and is set for a stream too,
// although its voice then has queued buffers instead of an attached one.
struct Channel {
	bool has_buffer = false;
	unsigned voice = 0; // the channel's output voice, made at start
	int record = 0;
	int stream = 0;
	int handle = 0;
	// The linear volume last asked for, which fades count down from; volume_mb is the table value
	// derived from it.
	float volume = 0.0f;
	int volume_mb = 0;
	int pan_mb = 0;
	int group = 0;
	// Linear volume taken off at each fade step.
	float fade_step = 0.0f;
	RealTimestamp fade_timer;
	int flags = 0;
};

// Stream buffers queued at the first fill (each a quarter second of the
// two-second ring), and the most the stream keeps.
constexpr int STREAM_FIRST_SEGMENTS = 8;
constexpr int STREAM_BUFFERS = 16;

// One file being played in pieces. The ring is a matter of counting: the bytes queued on the voice
// plus free_bytes add up to size, while dst_block is just the place where the next piece is
// prepared.
struct Stream {
	int record = -1;
	int channel = -1;
	uint32_t size = 0;
	uint32_t write_pos = 0;
	bool timer = false;
	// Silence queued since the data ran out; once it reaches size, the last real sound has left
	// the queue and the stream stops.
	uint32_t silent_bytes = 0;
	int flags = 0;
	// Each stream reads its own file.
	WaveFile *file = nullptr;
	WaveChunk riff;
	WaveChunk data;
	AcmStream *acm = nullptr;
	std::vector<uint8_t> src_block; // compressed bytes read
	std::vector<uint8_t> dst_block; // two seconds of PCM
	// Output buffers that hold nothing queued, and the ring bytes that have
	// played and wait to be written (the free space).
	unsigned idle[STREAM_BUFFERS] = {};
	int idle_count = 0;
	unsigned all[STREAM_BUFFERS] = {};
	uint32_t bytes[STREAM_BUFFERS] = {}; // what each of all holds
	uint32_t free_bytes = 0;
};

constexpr int STREAM_IN_USE = 1;
constexpr int STREAM_LOOPING = 2;
// Lives only from stream_fill to its caller, which clears it after handling the end of the data.
constexpr int STREAM_END = 4;

struct Driver {
	bool initialised = false;
	bool opt_3d = false;
	bool opt_a3d = false;
	bool opt_eax = false;
	// Taken from opt_3d once in ds_init, so switching 3D on or off later does not change whether
	// the listener can be set.
	bool listener = false;
	int records_in_use = 0;
	int play_count = 0;
	// Attenuation for each whole percent of volume, 0 to 100, filled by ds_init.
	int table[101] = {};
};

// The record table is large: it is built at compile time (all zero) and never
// destroyed, since writing it before main or walking it at exit would cost a
// page fault for every page of it, on a dedicated server too, which never
// opens sound. ds_close releases what the records hold.
union RecordTable {
	constexpr RecordTable() : all() {}
	~RecordTable() {}
	Record all[DS_MAX_RECORDS];
};
constinit RecordTable record_table;
Record (&records)[DS_MAX_RECORDS] = record_table.all;
constinit Driver drv;
constinit Channel channels[DS_MAX_CHANNELS];
constinit Stream streams[STREAM_MAX];
// Not recursive: the functions ending in _locked expect it held, while release_channel and
// release_record take it themselves and must be called without it.
std::mutex stream_lock;
// Gates the timer's ticks only; a direct call of stream_tick still refills.
bool stream_timer_on = true;
bool stream_service_running = false;

int name_hash(const char *s)
{
	// Rotates the 32-bit value left by 6 and mixes in each character, sign-extended. For "ab": 97,
	// then 97 * 64 = 6208, xor 98 gives 6178. An empty name gives 0.
	uint32_t h = 0;
	for (; *s; s++)
		h = ((h << 6) | (h >> 26)) ^ (uint32_t)(int32_t)(signed char)*s;
	return (int)h;
}

void clear_record(Record &r)
{
	// Forgets the buffer numbers without deleting the buffers, so the caller deletes them first.
	r.name[0] = r.path[0] = 0;
	r.offset = 0;
	r.hash = -1;
	r.group = 0;
	r.buffer = 0;
	r.mono_buffer = 0;
	r.has_3d = false;
	r.streamed = false;
	r.file_format = WaveFormat();
	r.pcm_format = WaveFormat();
	r.riff = WaveChunk();
	r.frames = 0;
	r.refs = 0;
}

void clear_channel(Channel &c)
{
	// The voice is left alone, since it belongs to the channel from ds_init to ds_close. Indexes
	// and the handle go to -1 because 0 is a valid value for each.
	c.has_buffer = false;
	c.record = -1;
	c.stream = -1;
	c.handle = -1;
	c.volume = 0.0f;
	c.volume_mb = 0;
	c.pan_mb = 0;
	c.group = 0;
	c.fade_step = 0.0f;
	c.fade_timer.invalidate();
	c.flags = 0;
}

Channel *channel_of(int handle)
{
	// Handles are not channel numbers, so the channels are searched. A handle whose channel was
	// released or reused matches none, and the calls built on this then do nothing or report
	// failure.
	if (handle < 0)
		return nullptr;
	for (Channel &c : channels)
		if (c.has_buffer && c.handle == handle)
			return &c;
	return nullptr;
}

bool record_ok(int r)
{
	return r >= 0 && r < DS_MAX_RECORDS && records[r].hash != -1;
}

void set_channel_volume(Channel &c, float v)
{
	// Leaves c.volume to the caller, which must store the linear value as well or a later fade
	// would start from the old one.
	c.volume_mb = ds_volume_to_db(v);
	plat_snd_voice_set_volume_mb(c.voice, c.volume_mb);
}

void set_channel_pan(Channel &c, float p)
{
	// The limits are tested before the cast because converting a float outside int's range is
	// undefined. A pan of 0.5 gives 500; anything from 10 up gives 10000.
	float x = p * 1000.0f;
	c.pan_mb = (x > -10000.0f && x < 10000.0f) ? (int)x : (x > 0.0f ? 10000 : -10000);
	plat_snd_voice_set_2d(c.voice, c.pan_mb);
}

bool channel_plays(const Channel &c)
{
	return plat_snd_voice_state(c.voice) == PLAT_SND_PLAYING;
}

void stream_stop_locked(int s);

void release_channel(Channel &c)
{
	if (!c.has_buffer) {
		clear_channel(c);
		return;
	}
	// The timer may be refilling this stream, so it is stopped under the lock. The stream index is
	// already -1 when the stream ended by itself or failed to start.
	if (c.flags & DS_CHANNEL_STREAMED) {
		std::lock_guard<std::mutex> lock(stream_lock);
		if (c.stream >= 0)
			stream_stop_locked(c.stream);
	}
	plat_snd_voice_stop(c.voice);
	// Detaching lets release_record delete the buffer afterwards.
	plat_snd_voice_attach(c.voice, 0);
	clear_channel(c);
}

int find_free_channel()
{
	// Takes the first channel that is empty or whose one-shot sound has finished. Looping,
	// streamed and paused channels are passed over even when their voice is not playing, so a
	// stream's channel stays taken after its data ends until something releases it. -1 when none
	// can be had.
	for (int i = 0; i < DS_MAX_CHANNELS; i++) {
		Channel &c = channels[i];
		if (!c.has_buffer)
			return i;
		if (!(c.flags & (DS_CHANNEL_LOOPING | DS_CHANNEL_STREAMED | DS_CHANNEL_PAUSED)) && !channel_plays(c)) {
			release_channel(c);
			return i;
		}
	}
	return -1;
}

int give_handle(Channel &c)
{
	// The counter is not reset by ds_init, so handles from before a close and reopen do not at
	// once come round again.
	c.handle = drv.play_count;
	drv.play_count++;
	if (drv.play_count < 0)
		drv.play_count = 0;
	return c.handle;
}

void release_record(int r)
{
	Record &rec = records[r];
	{
		// Streams of this record go first, because a refill reads the record's format.
		std::lock_guard<std::mutex> lock(stream_lock);
		for (int s = 0; s < STREAM_MAX; s++)
			if ((streams[s].flags & STREAM_IN_USE) && streams[s].record == r)
				stream_stop_locked(s);
	}
	if (rec.buffer) {
		// A channel still holding the buffer lets it go first.
		for (Channel &c : channels)
			if (c.has_buffer && c.record == r && !(c.flags & DS_CHANNEL_STREAMED))
				release_channel(c);
		// Both buffers are deleted only after the loop above, since a channel may hold either the
		// original or the mono one.
		plat_snd_buffer_delete(rec.buffer);
		if (rec.mono_buffer)
			plat_snd_buffer_delete(rec.mono_buffer);
	}
	clear_record(rec);
}

// Reads and decodes the whole data chunk into 16- or 8-bit PCM.
bool read_pcm(WaveFile *f, Record &rec, WaveChunk &data, std::vector<uint8_t> &pcm)
{
	std::vector<uint8_t> raw(data.size);
	int got = 0;
	if (data.size && wave_read(f, (int)data.size, raw.data(), &data, &got) != 0)
		return false;
	// The file may hold less than its chunk size claims; only the bytes read count.
	raw.resize(got);
	if (rec.file_format.tag == WAVE_TAG_PCM) {
		// Drops a part frame at the end: 10 bytes with 4-byte frames become 8.
		raw.resize(raw.size() - raw.size() % rec.pcm_format.block_align);
		pcm.swap(raw);
		return true;
	}
	AcmStream *acm = nullptr;
	if (acm_open_stream(&rec.file_format, &rec.pcm_format, &acm, 16) != 0)
		return false;
	int out_bytes = acm_destination_size_for(acm, got);
	pcm.resize(out_bytes);
	int made = 0, used = 0;
	int rc = acm_convert(acm, raw.data(), got, pcm.data(), out_bytes, &made, &used);
	// Closed before the result is looked at, so the failing path does not leak the converter.
	acm_close_stream(acm);
	if (rc != 0)
		return false;
	// The buffer was sized by the converter's estimate; cut it to the bytes really made.
	pcm.resize(made);
	return true;
}

// Interleaved stereo PCM (8-bit unsigned or 16-bit signed little-endian) as
// one channel, each frame the mean of its left and right samples.
std::vector<uint8_t> mix_to_mono(const std::vector<uint8_t> &stereo, int bits)
{
	std::vector<uint8_t> mono;
	if (bits == 16) {
		// Four bytes to a frame; a part frame at the end is dropped.
		size_t frames = stereo.size() / 4;
		mono.resize(frames * 2);
		for (size_t i = 0; i < frames; i++) {
			const uint8_t *f = &stereo[i * 4];
			// The cast through int16_t restores the sign: bytes 0xFF 0xFF become -1, not 65535.
			// The sum is made in int, so two full-scale samples cannot overflow.
			int left = (int16_t)(uint16_t)(f[0] | f[1] << 8);
			int right = (int16_t)(uint16_t)(f[2] | f[3] << 8);
			int m = (left + right) / 2;
			mono[i * 2] = (uint8_t)(m & 0xff);
			mono[i * 2 + 1] = (uint8_t)((m >> 8) & 0xff);
		}
	} else {
		size_t frames = stereo.size() / 2;
		mono.resize(frames);
		// Unsigned samples rest at 128, and the plain mean keeps that: 128 and 128 give 128.
		for (size_t i = 0; i < frames; i++)
			mono[i] = (uint8_t)((stereo[i * 2] + stereo[i * 2 + 1]) / 2);
	}
	return mono;
}

unsigned placed_buffer(const Record &r)
{
	// The one-channel version where there is one; a mono file's own buffer serves otherwise.
	return r.mono_buffer ? r.mono_buffer : r.buffer;
}

bool load_data(Record &rec)
{
	// On failure, buffers already made stay in the record for ds_load to delete.
	WaveFile *f = nullptr;
	if (wave_open(rec.path, rec.offset, &f, &rec.file_format, &rec.pcm_format, &rec.riff) != 0)
		return false;
	WaveChunk data;
	if (wave_find_data(f, &data, &rec.riff) != 0) {
		wave_close(f);
		return false;
	}
	const WaveFormat &ff = rec.file_format;
	if (ff.tag == WAVE_TAG_PCM) {
		rec.frames = data.size / ff.block_align;
	} else {
		// Samples per block, low byte first, from the format's extra bytes. With 0xF4 0x01 that is
		// 500, so 10240 bytes in blocks of 1024 count as 10 * 500 = 5000 frames.
		int spb = ff.extra[0] | ff.extra[1] << 8;
		rec.frames = (int64_t)(data.size / ff.block_align) * spb;
	}
	// A streamed sound needs no more than its format and length here; stream_start opens the file
	// again for each play.
	if (rec.streamed) {
		wave_close(f);
		return true;
	}
	std::vector<uint8_t> pcm;
	bool ok = read_pcm(f, rec, data, pcm);
	wave_close(f);
	if (!ok)
		return false;
	// Counted again from the decoded bytes, replacing the figure taken from the chunk size.
	rec.frames = (int64_t)pcm.size() / rec.pcm_format.block_align;
	rec.buffer = plat_snd_buffer_create(pcm.data(), (int)pcm.size(), rec.pcm_format.channels,
					    rec.pcm_format.bits, (int)rec.pcm_format.rate);
	// Fixed at load time: ds_play_3d refuses a sound loaded while 3D was off, even if it is
	// switched on later.
	rec.has_3d = drv.opt_3d;
	if (!rec.buffer)
		return false;
	if (rec.pcm_format.channels == 2) {
		std::vector<uint8_t> mono = mix_to_mono(pcm, rec.pcm_format.bits);
		rec.mono_buffer = plat_snd_buffer_create(mono.data(), (int)mono.size(), 1, rec.pcm_format.bits,
							 (int)rec.pcm_format.rate);
		if (!rec.mono_buffer)
			return false;
	}
	return true;
}

// ---- Streams ----

void stream_clear(Stream &s)
{
	// Resets the counters and flags but not the file, converter, blocks or output buffers, which
	// stream_stop_locked must already have released.
	s.record = -1;
	s.channel = -1;
	s.size = 0;
	s.write_pos = 0;
	s.timer = false;
	s.silent_bytes = 0;
	s.flags = 0;
}

// Fills up to n bytes of dst from the stream's file (converting MS-ADPCM).
// Returns the bytes filled; sets the end flag when the data ran out.
uint32_t stream_fill(Stream &s, const Record &rec, uint8_t *dst, uint32_t n)
{
	if (rec.file_format.tag == WAVE_TAG_PCM) {
		// Whole frames only, so a sample is not split between two reads.
		uint32_t want = n - n % rec.pcm_format.block_align;
		int got = 0;
		if (want && wave_read(s.file, (int)want, dst, &s.data, &got) != 0)
			got = 0;
		// A short or failed read is taken as the end of the data.
		if ((uint32_t)got < n)
			s.flags |= STREAM_END;
		return (uint32_t)got;
	}
	// The compressed bytes that fit into n bytes of output. Below 1 the space is too small for
	// now: return without the end flag, and the next refill tries again with more room.
	int src = acm_source_size_for(s.acm, (int)n);
	if (src < 1)
		return 0;
	int got = 0;
	if (wave_read(s.file, src, s.src_block.data(), &s.data, &got) != 0 || got == 0) {
		s.flags |= STREAM_END;
		return 0;
	}
	int made = 0, used = 0;
	if (acm_convert(s.acm, s.src_block.data(), got, dst, (int)n, &made, &used) != 0) {
		// A damaged block ends the data.
		s.flags |= STREAM_END;
		return 0;
	}
	// Bytes the converter left over go back to the file for the next read: of 1000 read with 768
	// used, 232 are read again.
	wave_unread(s.file, got - used, &s.data);
	if (used == 0)
		s.flags |= STREAM_END; // a part block at the end: nothing more will come
	return (uint32_t)made;
}

bool stream_queue(Stream &s, const Channel &c, const Record &rec, const uint8_t *pcm, uint32_t bytes)
{
	// On failure the output buffer goes back to the idle list and nothing is counted as queued.
	if (bytes == 0 || s.idle_count == 0)
		return false;
	unsigned b = s.idle[--s.idle_count];
	if (!plat_snd_buffer_fill(b, pcm, (int)bytes, rec.pcm_format.channels, rec.pcm_format.bits,
				  (int)rec.pcm_format.rate) ||
	    !plat_snd_voice_queue(c.voice, b)) {
		s.idle[s.idle_count++] = b;
		return false;
	}
	// Remembers the size under the buffer's number, since a refill learns only which buffers have
	// finished, not how much they held.
	for (int k = 0; k < STREAM_BUFFERS; k++)
		if (s.all[k] == b)
			s.bytes[k] = bytes;
	return true;
}

void stream_refill_locked(int si)
{
	// Needs stream_lock held. Collects the buffers that have played, fills the space they free,
	// and stops the stream once a whole ring of silence has followed the data.
	Stream &s = streams[si];
	if (!(s.flags & STREAM_IN_USE) || s.channel < 0)
		return;
	Channel &c = channels[s.channel];
	const Record &rec = records[s.record];
	unsigned done[STREAM_BUFFERS];
	int n = plat_snd_voice_unqueue(c.voice, done, STREAM_BUFFERS);
	for (int i = 0; i < n; i++) {
		// The ring space those buffers held has played: it is free again.
		for (int k = 0; k < STREAM_BUFFERS; k++)
			if (s.all[k] == done[i])
				s.free_bytes += s.bytes[k];
		s.idle[s.idle_count++] = done[i];
	}
	// For 44100 Hz 16-bit stereo the ring is 352800 bytes and a first segment 44100, so two
	// finished segments free 88200 bytes.
	uint32_t free_space = s.free_bytes;
	if (free_space == 0)
		return;
	uint8_t *dst = s.dst_block.data();
	uint32_t filled = stream_fill(s, rec, dst, free_space);
	uint32_t total = filled;
	if (s.flags & STREAM_END) {
		// A looping stream goes back to the start of its data here, but the next refill is the
		// first to read it; the rest of this piece is silence.
		s.flags &= ~STREAM_END;
		if (s.flags & STREAM_LOOPING)
			wave_find_data(s.file, &s.data, &s.riff);
		uint32_t gap = free_space - filled;
		// Silence is 128 in unsigned 8-bit samples and 0 in 16-bit ones.
		memset(dst + filled, rec.pcm_format.bits == 8 ? 128 : 0, gap);
		total += gap;
		// A looping stream starts counting again at each pass, so it never
		// stops itself.
		s.silent_bytes = (s.flags & STREAM_LOOPING) ? 0 : s.silent_bytes + gap;
	}
	if (total && stream_queue(s, c, rec, dst, total)) {
		s.free_bytes -= total;
		s.write_pos = (s.write_pos + total) % s.size;
		// The queue ran dry while it waited: go on playing.
		if (!(c.flags & DS_CHANNEL_PAUSED) && plat_snd_voice_state(c.voice) == PLAT_SND_STOPPED)
			plat_snd_voice_play(c.voice, true);
	}
	// With a 352800-byte ring and 88200 bytes of silence per refill, the stream stops at the
	// fourth such refill.
	if (s.silent_bytes >= s.size) {
		s.silent_bytes = 0;
		stream_stop_locked(si);
	}
}

void stream_stop_locked(int si)
{
	// Needs stream_lock held. Also clears up a start that failed halfway, so the file, converter
	// and buffer numbers handed to the calls below can be null or 0.
	Stream &s = streams[si];
	if (s.channel >= 0) {
		Channel &c = channels[s.channel];
		// The voice stops and lets go of its queue before the buffers in it are deleted. The
		// channel itself stays taken with stream -1, so its handle still resolves and
		// ds_is_playing turns false.
		plat_snd_voice_stop(c.voice);
		plat_snd_voice_attach(c.voice, 0);
		c.stream = -1;
		s.channel = -1;
	}
	for (unsigned b : s.all)
		plat_snd_buffer_delete(b);
	memset(s.all, 0, sizeof s.all);
	memset(s.bytes, 0, sizeof s.bytes);
	s.idle_count = 0;
	wave_close(s.file);
	s.file = nullptr;
	acm_close_stream(s.acm);
	s.acm = nullptr;
	s.src_block.clear();
	// clear alone would keep the memory, which is two seconds of sound for each stream slot.
	s.src_block.shrink_to_fit();
	s.dst_block.clear();
	s.dst_block.shrink_to_fit();
	s.timer = false;
	s.flags = 0;
	s.record = -1;
	s.free_bytes = 0;
}

} // namespace

// ---- The driver ----

int ds_volume_to_db(float volume)
{
	// Rounds to the nearest percent and clamps: 0.5 gives entry 50, which is -999; below zero
	// gives entry 0 and above 1 gives entry 100.
	float x = volume * 100.0f + 0.5f;
	int i = (x >= 0.0f) ? (x < 100.0f ? (int)x : 100) : 0;
	return drv.table[i];
}

int ds_init(OsWindow *, int rate, int, int, bool want_3d, bool want_a3d_in_place, bool want_eax)
{
	if (drv.initialised)
		return 0;
	// Either A3D or EAX brings 3D with it, and A3D wins when both are asked for. If A3D then fails
	// to start, plain 3D is switched off as well.
	drv.opt_3d = want_3d;
	drv.opt_a3d = want_a3d_in_place;
	drv.opt_eax = want_eax;
	if (drv.opt_a3d || drv.opt_eax)
		drv.opt_3d = true;
	if (drv.opt_a3d && drv.opt_eax)
		drv.opt_eax = false;
	if (drv.opt_a3d && ds_init_a3d_in_place() != 0) {
		drv.opt_a3d = false;
		drv.opt_3d = false;
	}
	// The mixer runs at the device's own rate; sounds keep theirs.
	(void)rate;
	if (!plat_snd_open(0))
		return -1;
	// Without this no record would have the free mark, and ds_load would find no room.
	for (Record &r : records)
		clear_record(r);
	for (Channel &c : channels) {
		clear_channel(c);
		c.voice = plat_snd_voice_create();
		if (!c.voice) {
			plat_snd_close();
			return -1;
		}
	}
	drv.records_in_use = 0;
	stream_service_start();
	drv.listener = drv.opt_3d;
	if (drv.opt_eax && eax_init() != 0)
		drv.opt_eax = false;
	// Set by hand, as the logarithm of 0 is minus infinity and has no int value.
	drv.table[0] = -10000;
	// Each halving of the volume takes off about 1000: entry 100 is 0, and entry 25 is -1999
	// because the cast cuts -1999.5 toward zero.
	for (int i = 1; i <= 100; i++)
		drv.table[i] = (int)(1000.0 * std::log2(i / 100.0) + 0.5);
	drv.initialised = true;
	return 0;
}

void ds_close()
{
	if (!drv.initialised)
		return;
	// Users go before what they use: channels let go of buffers and streams, records delete the
	// buffers, the timer is taken off, and then the voices and the device are closed.
	for (Channel &c : channels)
		release_channel(c);
	for (int r = 0; r < DS_MAX_RECORDS; r++)
		if (records[r].hash != -1)
			release_record(r);
	drv.records_in_use = 0;
	stream_service_stop();
	eax_off();
	drv.listener = false;
	for (Channel &c : channels) {
		plat_snd_voice_delete(c.voice);
		c.voice = 0;
	}
	plat_snd_close();
	acm_close();
	drv.initialised = false;
}

bool ds_is_initialised()
{
	return drv.initialised;
}

int ds_load(const char *name, const char *path, int offset, int group, bool streamed)
{
	// 255 characters and the closing zero are the most that name and path hold.
	if (!drv.initialised || !name || !path || strlen(name) >= 256 || strlen(path) >= 256)
		return -1;
	int h = name_hash(name);
	int free_record = -1;
	// One pass looks for the sound and notes the first free record. A match returns the existing
	// record with one more reference; the path, offset, group and streamed arguments are then
	// ignored.
	for (int i = 0; i < DS_MAX_RECORDS; i++) {
		Record &r = records[i];
		if (r.hash == -1) {
			if (free_record < 0)
				free_record = i;
			continue;
		}
		if (r.hash == h && cstr_compare_nocase(r.name, name) == 0) {
			r.refs++;
			return i;
		}
	}
	if (free_record < 0)
		return -1;
	Record &r = records[free_record];
	clear_record(r);
	strcpy(r.name, name);
	strcpy(r.path, path);
	r.offset = offset;
	r.group = group;
	r.streamed = streamed;
	if (!load_data(r)) {
		if (r.buffer)
			plat_snd_buffer_delete(r.buffer);
		if (r.mono_buffer)
			plat_snd_buffer_delete(r.mono_buffer);
		clear_record(r);
		return -1;
	}
	// Set last, so that a record counts as taken only after its load has succeeded.
	r.hash = h;
	r.refs++;
	drv.records_in_use++;
	return free_record;
}

void ds_unload(int record)
{
	if (!record_ok(record))
		return;
	// The last reference stops whatever still plays the record, through release_record.
	if (--records[record].refs <= 0) {
		release_record(record);
		drv.records_in_use--;
	}
}

int ds_record_refs(int record)
{
	return record_ok(record) ? records[record].refs : 0;
}

namespace {

int play_buffer(int record, bool placed, float volume, float pan, bool looping)
{
	// A streamed record has no buffer and is refused here; ds_play_stream is its way in.
	if (!drv.initialised || !record_ok(record) || !records[record].buffer)
		return -1;
	int ci = find_free_channel();
	if (ci < 0)
		return -1;
	Channel &c = channels[ci];
	plat_snd_voice_attach(c.voice, placed ? placed_buffer(records[record]) : records[record].buffer);
	// The voice may still carry the pitch set during an earlier play.
	plat_snd_voice_set_pitch(c.voice, 1.0f);
	plat_snd_voice_set_send(c.voice, true);
	c.has_buffer = true;
	// A free channel comes with its flags cleared, so nothing from the last play is left in them.
	if (looping)
		c.flags |= DS_CHANNEL_LOOPING;
	set_channel_volume(c, volume);
	c.volume = volume;
	c.group = records[record].group;
	set_channel_pan(c, pan);
	c.record = record;
	plat_snd_voice_play(c.voice, looping);
	return give_handle(c);
}

} // namespace

int ds_play(int record, float volume, float pan, bool looping, int)
{
	return play_buffer(record, false, volume, pan, looping);
}

int ds_play_placed(int record, float volume, float pan, bool looping)
{
	return play_buffer(record, true, volume, pan, looping);
}

int ds_play_3d(int record, const Vector3 *pos, const Vector3 *vel, float min_dist, float max_dist, float volume,
	       bool looping, int)
{
	// Beyond a loaded buffer this needs has_3d, which depends on the 3D option at the time of
	// loading.
	if (!drv.initialised || !record_ok(record) || !records[record].buffer || !records[record].has_3d || !pos ||
	    !vel)
		return -1;
	int ci = find_free_channel();
	if (ci < 0)
		return -1;
	Channel &c = channels[ci];
	plat_snd_voice_attach(c.voice, placed_buffer(records[record]));
	plat_snd_voice_set_pitch(c.voice, 1.0f);
	plat_snd_voice_set_send(c.voice, true);
	c.has_buffer = true;
	c.group = records[record].group;
	set_channel_volume(c, volume);
	float p[3] = {pos->x, pos->y, pos->z}, v[3] = {vel->x, vel->y, vel->z};
	// Placed before the voice starts, so the sound does not begin somewhere else.
	plat_snd_voice_set_3d(c.voice, p, v, min_dist, max_dist);
	c.pan_mb = 0;
	if (looping)
		c.flags |= DS_CHANNEL_LOOPING;
	c.volume = volume;
	c.record = record;
	plat_snd_voice_play(c.voice, looping);
	return give_handle(c);
}

int ds_play_stream(int record, float volume, float pan, bool looping, float)
{
	if (!drv.initialised || !record_ok(record) || !records[record].streamed)
		return -1;
	int ci = find_free_channel();
	if (ci < 0)
		return -1;
	Channel &c = channels[ci];
	// Nothing may be attached, because stream_start queues the sound on this voice in pieces.
	plat_snd_voice_attach(c.voice, 0);
	plat_snd_voice_set_pitch(c.voice, 1.0f);
	plat_snd_voice_set_send(c.voice, true);
	c.has_buffer = true;
	c.group = records[record].group;
	c.flags |= DS_CHANNEL_STREAMED;
	c.volume = volume;
	set_channel_volume(c, volume);
	set_channel_pan(c, pan);
	c.record = record;
	// Fills and queues the whole ring, so there is sound waiting before the voice is started.
	int s = stream_start(record, ci, looping);
	if (s < 0) {
		// The channel's stream is still -1, so this frees the channel without touching a stream.
		release_channel(c);
		return -1;
	}
	c.stream = s;
	plat_snd_voice_play(c.voice, true);
	return give_handle(c);
}

void ds_stop(int handle)
{
	Channel *c = channel_of(handle);
	// A fading channel is left to its fade, which releases it at zero; call ds_cancel_fade first
	// to stop it at once.
	if (!c || (c->flags & DS_CHANNEL_FADING))
		return;
	release_channel(*c);
}

void ds_stop_all()
{
	for (Channel &c : channels)
		if (!(c.flags & DS_CHANNEL_FADING))
			release_channel(c);
}

void ds_fade_out(int handle, int ms)
{
	Channel *c = channel_of(handle);
	if (!c)
		return;
	// Also keeps the division below from having a zero divisor.
	if (ms < DS_FADE_STEP_MS) {
		release_channel(*c);
		return;
	}
	c->flags |= DS_CHANNEL_FADING;
	c->fade_timer.set(0);
	// The step count is a whole number: a fade of four steps from volume 0.8 takes 0.2 off each
	// time.
	c->fade_step = c->volume / (float)(ms / DS_FADE_STEP_MS);
}

void ds_cancel_fade(int handle)
{
	// The volume stays where the fade had brought it.
	if (Channel *c = channel_of(handle))
		c->flags &= ~DS_CHANNEL_FADING;
}

void ds_fade_step_all()
{
	// Has to be called regularly for fades to move. A channel takes at most one step per call, so
	// late calls stretch a fade instead of making it jump.
	for (Channel &c : channels) {
		if (!c.has_buffer || !(c.flags & DS_CHANNEL_FADING) || (c.flags & DS_CHANNEL_PAUSED))
			continue;
		if (!ds_is_playing(c.handle))
			continue;
		if (!c.fade_timer.elapsed())
			continue;
		c.fade_timer.set(DS_FADE_STEP_MS);
		float v = c.volume - c.fade_step;
		if (v <= 0.0f) {
			c.flags &= ~DS_CHANNEL_FADING;
			release_channel(c);
		} else {
			set_channel_volume(c, v);
			c.volume = v;
		}
	}
}

void ds_pause_all()
{
	// Held so that a refill sees the voice's pause and the paused flag change together; it starts
	// a stopped voice again unless that flag is set.
	std::lock_guard<std::mutex> lock(stream_lock);
	for (Channel &c : channels) {
		if (c.has_buffer && channel_plays(c)) {
			plat_snd_voice_pause(c.voice);
			c.flags |= DS_CHANNEL_PAUSED;
		}
	}
}

static void resume_channel(Channel &c)
{
	// Needs stream_lock held. Passes the same looping argument as the first play, which is true
	// for every stream.
	plat_snd_voice_play(c.voice, (c.flags & (DS_CHANNEL_LOOPING | DS_CHANNEL_STREAMED)) != 0);
	c.flags &= ~DS_CHANNEL_PAUSED;
}

void ds_resume_all()
{
	std::lock_guard<std::mutex> lock(stream_lock);
	for (Channel &c : channels)
		if (c.has_buffer && (c.flags & DS_CHANNEL_PAUSED))
			resume_channel(c);
}

void ds_pause(int handle)
{
	std::lock_guard<std::mutex> lock(stream_lock);
	Channel *c = channel_of(handle);
	if (c && channel_plays(*c)) {
		plat_snd_voice_pause(c->voice);
		c->flags |= DS_CHANNEL_PAUSED;
	}
}

void ds_resume(int handle)
{
	std::lock_guard<std::mutex> lock(stream_lock);
	Channel *c = channel_of(handle);
	if (c && (c->flags & DS_CHANNEL_PAUSED))
		resume_channel(*c);
}

bool ds_is_playing(int handle)
{
	Channel *c = channel_of(handle);
	if (!c)
		return false;
	// Paused counts as playing, so a caller waiting for the end of a sound does not take a pause
	// for it.
	if (c->flags & DS_CHANNEL_PAUSED)
		return true;
	// A stream's ring plays until the stream stops, even while its queue
	// waits for the next refill.
	if ((c->flags & DS_CHANNEL_STREAMED) && c->stream >= 0)
		return true;
	return channel_plays(*c);
}

int ds_paused_channel_handle(int channel)
{
	// Takes a channel number, not a handle, so that a caller can walk the channels for paused
	// sounds; -1 for the others.
	if (channel < 0 || channel >= DS_MAX_CHANNELS)
		return -1;
	const Channel &c = channels[channel];
	return (c.has_buffer && (c.flags & DS_CHANNEL_PAUSED)) ? c.handle : -1;
}

void ds_set_volume(int handle, float volume)
{
	if (Channel *c = channel_of(handle)) {
		// A fade under way goes on from the new volume with its old step.
		set_channel_volume(*c, volume);
		c->volume = volume;
	}
}

void ds_set_pan(int handle, float pan)
{
	if (Channel *c = channel_of(handle))
		set_channel_pan(*c, pan);
}

void ds_set_frequency(int handle, int hz)
{
	Channel *c = channel_of(handle);
	if (!c || !channel_plays(*c) || hz <= 0)
		return;
	// Pitch is relative to the sound's own rate: asking 44100 Hz of a 22050 Hz sound gives 2.0.
	plat_snd_voice_set_pitch(c->voice, (float)hz / (float)records[c->record].pcm_format.rate);
}

int ds_get_frequency(int handle, int *hz)
{
	Channel *c = channel_of(handle);
	if (!c || !hz)
		return -1;
	*hz = (int)std::lround(plat_snd_voice_pitch(c->voice) * (float)records[c->record].pcm_format.rate);
	return 0;
}

void ds_set_group_volume(int group, float volume)
{
	// Clamped to 0 to 1 before it is stored as the channels' volume; group -1 means all groups,
	// and paused channels are included.
	volume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
	for (Channel &c : channels) {
		if (c.has_buffer && (group == -1 || c.group == group)) {
			set_channel_volume(c, volume);
			c.volume = volume;
		}
	}
}

int ds_count_playing()
{
	// Asks the voices themselves, so a stream whose queue has run dry is not counted here although
	// ds_is_playing reports it as playing.
	int n = 0;
	for (const Channel &c : channels)
		if (c.has_buffer && channel_plays(c))
			n++;
	return n;
}

float ds_get_duration(int record)
{
	// The rate is the divisor and must not be zero; 44100 frames at 22050 Hz give 2 seconds.
	if (!record_ok(record) || records[record].pcm_format.rate == 0)
		return 0.0f;
	return (float)((double)records[record].frames / records[record].pcm_format.rate);
}

void ds_get_format(int record, int *rate, int *bits, int *channels_out)
{
	// An invalid record leaves the outputs unchanged; null outputs are skipped.
	if (!record_ok(record))
		return;
	const WaveFormat &f = records[record].pcm_format;
	if (rate)
		*rate = (int)f.rate;
	if (bits)
		*bits = f.bits;
	if (channels_out)
		*channels_out = f.channels;
}

bool ds_get_3d_enabled()
{
	return drv.opt_3d;
}

void ds_set_3d_enabled(bool on)
{
	// Affects sounds loaded from now on; records already loaded and the listener keep their
	// setting.
	drv.opt_3d = on;
}

bool ds_get_eax_wanted()
{
	return drv.opt_eax;
}

void ds_disable_eax()
{
	drv.opt_eax = false;
}

bool ds_get_a3d_in_place()
{
	return drv.opt_a3d;
}

void ds_disable_a3d_in_place()
{
	drv.opt_a3d = false;
}

void ds_disable_3d_and_eax()
{
	drv.opt_3d = false;
	drv.opt_eax = false;
}

int ds3d_set_listener(const Vector3 *pos, const Vector3 *vel, const Matrix3 *orient)
{
	if (!drv.initialised || !drv.listener || !pos || !vel || !orient)
		return -1;
	float p[3] = {pos->x, pos->y, pos->z}, v[3] = {vel->x, vel->y, vel->z};
	float f[3] = {orient->fvec.x, orient->fvec.y, orient->fvec.z};
	float u[3] = {orient->uvec.x, orient->uvec.y, orient->uvec.z};
	// Deferred until the commit, so position, velocity and orientation take effect together.
	plat_snd_defer();
	plat_snd_set_listener(p, v, f, u);
	return plat_snd_commit() ? 0 : -1;
}

const char *ds_error_name(uint32_t code)
{
	static const struct {
		uint32_t code;
		const char *name;
	} names[] = {
		{0x00000000, "DS_OK"},
		{0x80004001, "DSERR_UNSUPPORTED"},
		{0x80004005, "DSERR_GENERIC"},
		{0x80040110, "DSERR_NOAGGREGATION"},
		{0x80070057, "DSERR_INVALIDPARAM"},
		{0x8007000E, "DSERR_OUTOFMEMORY"},
		{0x8878000A, "DSERR_ALLOCATED"},
		{0x8878001E, "DSERR_CONTROLUNAVAIL"},
		{0x88780032, "DSERR_INVALIDCALL"},
		{0x88780046, "DSERR_PRIOLEVELNEEDED"},
		{0x88780064, "DSERR_BADFORMAT"},
		{0x88780078, "DSERR_NODRIVER"},
		{0x88780082, "DSERR_ALREADYINITIALIZED"},
		{0x88780096, "DSERR_BUFFERLOST"},
		{0x887800A0, "DSERR_OTHERAPPHASPRIO"},
		{0x887800AA, "DSERR_UNINITIALIZED"},
	};
	for (const auto &n : names)
		if (n.code == code)
			return n.name;
	return "unknown";
}

bool ds_channel_info(int handle, DsChannelInfo *out)
{
	Channel *c = channel_of(handle);
	if (!c || !out)
		return false;
	// The distance from the start of the array is the channel number.
	out->channel = (int)(c - channels);
	out->record = c->record;
	out->stream = c->stream;
	out->flags = c->flags;
	out->volume = c->volume;
	out->volume_mb = c->volume_mb;
	out->pan_mb = c->pan_mb;
	out->voice = c->voice;
	return true;
}

int ds_channel_handle(int channel)
{
	if (channel < 0 || channel >= DS_MAX_CHANNELS || !channels[channel].has_buffer)
		return -1;
	return channels[channel].handle;
}

// ---- The streaming service ----

namespace {
void timer_tick()
{
	if (stream_timer_on)
		stream_tick();
}
} // namespace

int stream_service_start()
{
	std::lock_guard<std::mutex> lock(stream_lock);
	// The slots are reset before the timer is set, so the first tick finds no stream in use.
	for (Stream &s : streams)
		stream_clear(s);
	stream_service_running = true;
	plat_snd_set_timer(timer_tick, STREAM_TICK_MS);
	return 0;
}

void stream_service_stop()
{
	{
		std::lock_guard<std::mutex> lock(stream_lock);
		for (int s = 0; s < STREAM_MAX; s++)
			if (streams[s].flags & STREAM_IN_USE)
				stream_stop_locked(s);
		stream_service_running = false;
	}
	// Done after the lock is released, because a tick in progress needs it; such a tick finds no
	// stream in use.
	plat_snd_set_timer(nullptr, 0);
}

int stream_start(int record, int channel, bool looping)
{
	// The caller has already taken the channel and starts its voice afterwards. Returns the
	// stream's index, or -1 with the slot free again.
	if (!record_ok(record) || channel < 0 || channel >= DS_MAX_CHANNELS)
		return -1;
	std::lock_guard<std::mutex> lock(stream_lock);
	int si = -1;
	for (int i = 0; i < STREAM_MAX && si < 0; i++)
		if (!(streams[i].flags & STREAM_IN_USE))
			si = i;
	if (si < 0)
		return -1;
	Stream &s = streams[si];
	Record &rec = records[record];
	Channel &c = channels[channel];
	stream_clear(s);
	WaveFormat ff, pf;
	// Nothing has been acquired yet, so this failure needs no clearing up.
	if (wave_open(rec.path, rec.offset, &s.file, &ff, &pf, &s.riff) != 0)
		return -1;
	auto fail = [&]() {
		stream_stop_locked(si);
		stream_clear(s);
		return -1;
	};
	if (wave_find_data(s.file, &s.data, &s.riff) != 0)
		return fail();
	if (ff.tag == WAVE_TAG_MSADPCM && acm_open_stream(&ff, &pf, &s.acm, 16) != 0)
		return fail();
	s.size = 2 * pf.avg_bytes;
	// Two seconds of any format, and the compressed bytes that make them.
	s.dst_block.resize(s.size);
	// One block more than two seconds need, as room for a part block.
	if (s.acm)
		s.src_block.resize(acm_source_size_for(s.acm, (int)s.size) + ff.block_align);
	for (int i = 0; i < STREAM_BUFFERS; i++) {
		s.all[i] = plat_snd_buffer_create(nullptr, 0, pf.channels, pf.bits, (int)pf.rate);
		if (!s.all[i])
			return fail();
		s.idle[s.idle_count++] = s.all[i];
	}
	// Set only once all resources exist: a failure before this point finds channel -1 and leaves
	// the voice alone.
	s.record = record;
	s.channel = channel;
	s.flags = STREAM_IN_USE | (looping ? STREAM_LOOPING : 0);
	s.write_pos = 0;
	s.silent_bytes = 0;
	// The first fill: the whole ring from the start of the data; what the file
	// does not fill stays silent.
	uint8_t *dst = s.dst_block.data();
	uint32_t filled = stream_fill(s, rec, dst, s.size);
	// A sound shorter than the ring meets its end again at the next refill, which is where looping
	// and the count of silence are handled.
	s.flags &= ~STREAM_END;
	memset(dst + filled, pf.bits == 8 ? 128 : 0, s.size - filled);
	// Queued in pieces so that space comes free while the rest still plays. For 22050 Hz 16-bit
	// mono, 88200 / 8 = 11025 is cut to 11024 for whole frames; seven such pieces go out and the
	// last takes the remaining 11032.
	uint32_t seg = s.size / STREAM_FIRST_SEGMENTS;
	seg -= seg % pf.block_align;
	if (seg == 0)
		seg = s.size;
	for (uint32_t at = 0; at < s.size;) {
		uint32_t n = (s.size - at < 2 * seg) ? s.size - at : seg;
		if (!stream_queue(s, c, rec, dst + at, n))
			return fail();
		at += n;
	}
	s.timer = true;
	return si;
}

void stream_stop(int stream)
{
	if (stream < 0 || stream >= STREAM_MAX)
		return;
	std::lock_guard<std::mutex> lock(stream_lock);
	// The channel stays taken; ds_stop releases it as well.
	if (streams[stream].flags & STREAM_IN_USE)
		stream_stop_locked(stream);
}

void stream_tick()
{
	std::lock_guard<std::mutex> lock(stream_lock);
	for (int s = 0; s < STREAM_MAX; s++)
		stream_refill_locked(s);
}

void stream_set_timer(bool on)
{
	stream_timer_on = on;
}

bool stream_info(int stream, StreamInfo *out)
{
	if (stream < 0 || stream >= STREAM_MAX || !out)
		return false;
	// Copied under the lock, so the values all belong to the same moment between refills.
	std::lock_guard<std::mutex> lock(stream_lock);
	const Stream &s = streams[stream];
	if (!(s.flags & STREAM_IN_USE))
		return false;
	*out = {s.record, s.channel, s.size, s.write_pos, s.silent_bytes, s.flags};
	return true;
}
