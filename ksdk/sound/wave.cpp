/*
 * Reads RIFF wave data, plain or MS-ADPCM, from a file or from an offset inside a larger one, and
 * decodes ADPCM blocks to 16-bit samples. Opening checks the format and describes the matching PCM
 * output; finding the data chunk then places the file at its first byte, and reads go on from
 * there while the chunk's size counts down what is left. For ADPCM, a stream made from the file's
 * format converts whole blocks. The caller owns the file and the stream and closes both.
 */
#include "ksdk/sound/wave.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/plat_fs.h"

struct WaveFile {
	FILE *f = nullptr;
	int64_t end = 0; // file length
	int64_t pos = 0; // where the next read starts
};

// Holds its own copy of the coefficients, stored in pairs, so the file's format need not outlive
// it. A mono block of 500 samples decodes to 1000 bytes.
struct AcmStream {
	int channels = 0;
	int block_align = 0;
	int samples_per_block = 0;
	int coef_count = 0;
	int16_t coefs[WAVE_MAX_COEFS * 2] = {};
	int block_pcm_bytes() const { return samples_per_block * channels * 2; }
};

namespace {

// The first letter lands in the low byte, as le32 reads it from a file, so the two compare
// directly on any host.
constexpr uint32_t fourcc(const char *s)
{
	return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
	       uint32_t(uint8_t(s[3])) << 24;
}

uint16_t le16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_at(WaveFile *w, int64_t at, void *dst, size_t n)
{
	if (at < 0 || at + (int64_t)n > w->end)
		return false;
	// Seeks only when the file is not already there. After a short read pos still tells the true
	// place.
	if (w->pos != at && fseek(w->f, (long)at, SEEK_SET) != 0)
		return false;
	size_t got = fread(dst, 1, n, w->f);
	w->pos = at + (int64_t)got;
	return got == n;
}

// Finds the chunk id among the chunks from..end (each padded to an even size).
bool find_chunk(WaveFile *w, int64_t from, int64_t end, uint32_t id, WaveChunk *out)
{
	int64_t at = from;
	while (at + 8 <= end) {
		uint8_t h[8];
		if (!read_at(w, at, h, 8))
			return false;
		uint32_t size = le32(h + 4);
		// Thanks to this test, a chunk that is found lies wholly inside its parent.
		if (at + 8 + (int64_t)size > end)
			return false; // claims more than its parent holds
		if (le32(h) == id) {
			out->id = id;
			out->size = size;
			out->data_offset = at + 8;
			return true;
		}
		// An odd size is followed by a pad byte: a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
		at += 8 + (int64_t)size + (size & 1);
	}
	return false;
}

// The checks of an MS-ADPCM format: the block holds its headers, the samples
// per block fit the block, and the coefficient table is all there.
bool msadpcm_format_ok(const WaveFormat &f, int *spb, int *coef_count)
{
	int ch = f.channels;
	if (f.block_align < 7 * ch || f.extra.size() < 4)
		return false;
	// The channel count must already be 1 or 2, as it divides here. A block opens with 7 bytes per
	// channel that carry two samples, and each later byte holds two more: 256 bytes in mono give
	// 249 * 2 + 2 = 500.
	int max_spb = (f.block_align - 7 * ch) * 2 / ch + 2;
	int s = le16(f.extra.data());
	int n = le16(f.extra.data() + 2);
	if (s < 2 || s > max_spb || n < 1 || n > WAVE_MAX_COEFS || f.extra.size() < size_t(4 + 4 * n))
		return false;
	*spb = s;
	*coef_count = n;
	return true;
}

const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct MsChannel {
	int coef1, coef2, delta, s1, s2;
};

// Predicts from the last two samples, adds the signed nibble times delta, clamps, then rescales
// delta for the next call. With s1 100, coefficients 256 and 0, delta 16 and nibble 15 (-1), the
// result is 100 - 16 = 84, and delta falls to 14 and is raised to 16.
inline int16_t expand(MsChannel &c, int nibble)
{
	int64_t p = ((int64_t)c.s1 * c.coef1 + (int64_t)c.s2 * c.coef2) / 256;
	p += (int64_t)((nibble & 8) ? nibble - 16 : nibble) * c.delta;
	int s = p < -32768 ? -32768 : p > 32767 ? 32767 : (int)p;
	c.s2 = c.s1;
	c.s1 = s;
	c.delta = (int)(((int64_t)adaptation[nibble] * c.delta) >> 8);
	if (c.delta < 16)
		c.delta = 16;
	// Keeps delta times 768, the largest factor in the table, within an int.
	if (c.delta > INT_MAX / 768)
		c.delta = INT_MAX / 768;
	return (int16_t)s;
}

} // namespace

// On failure the file is closed and *file stays null; the other outputs are written only on
// success.
int wave_open(const char *path, int offset, WaveFile **file, WaveFormat *file_format, WaveFormat *pcm_format,
	      WaveChunk *riff)
{
	*file = nullptr;
	if (!path || offset < 0)
		return -1;
	FILE *f = plat_fs_open(path, "rb");
	if (!f)
		return -1;
	auto *w = new WaveFile;
	w->f = f;
	auto fail = [&]() {
		wave_close(w);
		return -1;
	};
	if (fseek(f, 0, SEEK_END) != 0)
		return fail();
	w->end = ftell(f);
	// No real offset equals -1, so the first read has to seek away from the end of the file.
	w->pos = -1;
	uint8_t h[12];
	if (!read_at(w, offset, h, 12) || le32(h) != fourcc("RIFF") || le32(h + 8) != fourcc("WAVE"))
		return fail();
	// The size counts the WAVE tag as well, so the chunks begin 4 bytes into the data.
	WaveChunk r{fourcc("RIFF"), le32(h + 4), offset + 8};
	if (r.size < 4 || r.data_offset + (int64_t)r.size > w->end)
		return fail();
	int64_t riff_end = r.data_offset + r.size;

	WaveChunk fmt;
	if (!find_chunk(w, r.data_offset + 4, riff_end, fourcc("fmt "), &fmt) || fmt.size < 16)
		return fail();
	uint8_t b[18];
	if (!read_at(w, fmt.data_offset, b, 16))
		return fail();
	WaveFormat ff;
	ff.tag = le16(b);
	ff.channels = le16(b + 2);
	ff.rate = le32(b + 4);
	ff.avg_bytes = le32(b + 8);
	ff.block_align = le16(b + 12);
	ff.bits = le16(b + 14);
	if (ff.tag != WAVE_TAG_PCM && ff.tag != WAVE_TAG_MSADPCM)
		return fail();
	if (ff.tag != WAVE_TAG_PCM) {
		if (fmt.size < 18 || !read_at(w, fmt.data_offset + 16, b + 16, 2))
			return fail();
		ff.extra_size = le16(b + 16);
		// The extra bytes must fit in what the chunk holds after its first 18.
		if (ff.extra_size > fmt.size - 18)
			return fail();
		ff.extra.resize(ff.extra_size);
		if (ff.extra_size && !read_at(w, fmt.data_offset + 18, ff.extra.data(), ff.extra_size))
			return fail();
	}
	if (ff.channels < 1 || ff.channels > 2 || ff.rate < 1 || ff.rate > WAVE_MAX_RATE)
		return fail();
	WaveFormat pf;
	pf.tag = WAVE_TAG_PCM;
	pf.channels = ff.channels;
	pf.rate = ff.rate;
	if (ff.tag == WAVE_TAG_PCM) {
		if ((ff.bits != 8 && ff.bits != 16) || ff.block_align != ff.channels * ff.bits / 8)
			return fail();
		pf.bits = ff.bits;
	} else {
		int spb, n;
		if (!msadpcm_format_ok(ff, &spb, &n))
			return fail();
		pf.bits = 16;
	}
	// Stereo at 16 bits and 22050 Hz gives 4 bytes per frame and 88200 per second.
	pf.block_align = uint16_t(pf.bits * pf.channels / 8);
	pf.avg_bytes = pf.block_align * pf.rate;
	*file_format = std::move(ff);
	*pcm_format = pf;
	*riff = r;
	*file = w;
	return 0;
}

int wave_find_data(WaveFile *file, WaveChunk *data, const WaveChunk *riff)
{
	if (!file || !riff)
		return -1;
	WaveChunk d;
	if (!find_chunk(file, riff->data_offset + 4, riff->data_offset + riff->size, fourcc("data"), &d))
		return -1;
	// wave_read does not seek, so the file has to be left at the first data byte.
	if (fseek(file->f, (long)d.data_offset, SEEK_SET) != 0)
		return -1;
	file->pos = d.data_offset;
	*data = d;
	return 0;
}

// With 1000 bytes left, a request for 4096 reads 1000, and the next returns 0 with nothing read.
// Getting no bytes while some are still due is an error.
int wave_read(WaveFile *file, int n, void *dst, WaveChunk *data, int *read)
{
	*read = 0;
	if (!file || n < 0)
		return -1;
	uint32_t want = std::min<uint32_t>((uint32_t)n, data->size);
	if (want == 0)
		return 0;
	size_t got = fread(dst, 1, want, file->f);
	file->pos += (int64_t)got;
	if (got == 0)
		return -1;
	data->size -= (uint32_t)got;
	*read = (int)got;
	return 0;
}

// Steps back so that the last n bytes are read again; n must not exceed what was read from the
// chunk. A failed seek leaves both counters unchanged.
int wave_unread(WaveFile *file, int n, WaveChunk *data)
{
	if (!file || n <= 0)
		return 0;
	if (fseek(file->f, (long)(file->pos - n), SEEK_SET) != 0)
		return -1;
	file->pos -= n;
	data->size += (uint32_t)n;
	return 0;
}

void wave_close(WaveFile *file)
{
	if (!file)
		return;
	if (file->f)
		fclose(file->f);
	delete file;
}

int acm_start()
{
	return 0;
}

void acm_close()
{
}

// pcm_format must arrive with its channels and rate set, as the sizes are worked out from them.
int acm_open_stream(const WaveFormat *file_format, WaveFormat *pcm_format, AcmStream **stream, int bits)
{
	*stream = nullptr;
	int spb, n;
	if (acm_start() != 0 || !file_format || file_format->tag != WAVE_TAG_MSADPCM || bits != 16 ||
	    file_format->channels < 1 || file_format->channels > 2 || !msadpcm_format_ok(*file_format, &spb, &n))
		return -1;
	pcm_format->bits = uint16_t(bits);
	pcm_format->block_align = uint16_t(bits * pcm_format->channels / 8);
	pcm_format->avg_bytes = pcm_format->block_align * pcm_format->rate;
	auto *s = new AcmStream;
	s->channels = file_format->channels;
	s->block_align = file_format->block_align;
	s->samples_per_block = spb;
	s->coef_count = n;
	for (int i = 0; i < 2 * n; i++)
		s->coefs[i] = (int16_t)le16(file_format->extra.data() + 4 + 2 * i);
	*stream = s;
	return 0;
}

void acm_close_stream(AcmStream *stream)
{
	delete stream;
}

// Converts as many whole blocks as both buffers allow; the caller keeps the rest of the source.
// With 256-byte mono blocks of 500 samples, 1000 source bytes and room for 4000 convert 3 blocks:
// 768 used, 3000 written. If a block is refused, both counts stay 0.
int acm_convert(AcmStream *s, const void *src, int src_bytes, void *dst, int dst_capacity, int *dst_bytes,
		int *src_used)
{
	*dst_bytes = 0;
	*src_used = 0;
	if (!s || src_bytes < 0 || dst_capacity < 0)
		return -1;
	int blocks = std::min(src_bytes / s->block_align, dst_capacity / s->block_pcm_bytes());
	auto *in = static_cast<const uint8_t *>(src);
	auto *out = static_cast<int16_t *>(dst);
	for (int i = 0; i < blocks; i++) {
		if (!msadpcm_decode_block(in + (size_t)i * s->block_align, s->block_align, s->channels,
					  s->samples_per_block, s->coefs, s->coef_count,
					  out + (size_t)i * s->samples_per_block * s->channels))
			return -1;
	}
	*dst_bytes = blocks * s->block_pcm_bytes();
	*src_used = blocks * s->block_align;
	return 0;
}

// Rounds down to whole blocks: with those same blocks, 2500 output bytes need 512 source bytes.
int acm_source_size_for(AcmStream *s, int dst_bytes)
{
	if (!s)
		return -1;
	return dst_bytes < 0 ? 0 : dst_bytes / s->block_pcm_bytes() * s->block_align;
}

int acm_destination_size_for(AcmStream *s, int src_bytes)
{
	if (!s)
		return -1;
	return src_bytes < 0 ? 0 : src_bytes / s->block_align * s->block_pcm_bytes();
}

// out must hold samples_per_block * channels values. The block's header is grouped by field, not
// by channel: the predictor indexes, then the deltas, then the newer samples, then the older ones.
bool msadpcm_decode_block(const uint8_t *block, int block_bytes, int channels, int samples_per_block,
			  const int16_t *coefs, int coef_count, int16_t *out)
{
	if (channels < 1 || channels > 2 || samples_per_block < 2 ||
	    block_bytes < 7 * channels + ((samples_per_block - 2) * channels + 1) / 2)
		return false;
	MsChannel c[2];
	const uint8_t *p = block;
	for (int i = 0; i < channels; i++) {
		int pred = p[i];
		// The index comes from the data and must stay inside the coefficient table.
		if (pred >= coef_count)
			return false;
		c[i].coef1 = coefs[2 * pred];
		c[i].coef2 = coefs[2 * pred + 1];
	}
	p += channels;
	for (int i = 0; i < channels; i++, p += 2)
		c[i].delta = (int16_t)le16(p);
	for (int i = 0; i < channels; i++, p += 2)
		c[i].s1 = (int16_t)le16(p);
	for (int i = 0; i < channels; i++, p += 2)
		c[i].s2 = (int16_t)le16(p);
	// s2 is the older of the two header samples, so it goes out first.
	for (int i = 0; i < channels; i++)
		*out++ = (int16_t)c[i].s2;
	for (int i = 0; i < channels; i++)
		*out++ = (int16_t)c[i].s1;
	int nibbles = (samples_per_block - 2) * channels;
	// In stereo the high nibble belongs to the first channel and the low one to the second, so the
	// nibble count is even and no tail remains.
	if (channels == 2) {
		for (int n = 0; n < nibbles; n += 2) {
			uint8_t b = *p++;
			*out++ = expand(c[0], b >> 4);
			*out++ = expand(c[1], b & 15);
		}
	} else {
		int n = 0;
		for (; n + 1 < nibbles; n += 2) {
			uint8_t b = *p++;
			*out++ = expand(c[0], b >> 4);
			*out++ = expand(c[0], b & 15);
		}
		// An odd count ends on a high nibble: 5 mono samples leave 3 nibbles, and the low half of
		// the second byte is ignored.
		if (n < nibbles)
			*out++ = expand(c[0], *p >> 4);
	}
	return true;
}
