#pragma once
// Writers of small WAVE files: PCM and MS-ADPCM (blocks and the coefficient
// table handed in), with every header field open to change so tests can build
// broken files too. Header only, so a test or a tool includes it without a
// library.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace wavefix {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, int v)
{
	b.push_back(uint8_t(v));
	b.push_back(uint8_t(v >> 8));
}

inline void put32(Bytes &b, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b.push_back(uint8_t(v >> (8 * i)));
}

inline void put_id(Bytes &b, const char *id)
{
	b.insert(b.end(), id, id + 4);
}

// The standard MS-ADPCM coefficient pairs.
inline const int16_t msadpcm_coefs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};

struct Wave {
	uint16_t tag = 1;
	uint16_t channels = 1;
	uint32_t rate = 22050;
	uint16_t bits = 16;
	uint16_t block_align = 0; // 0: channels x bits / 8
	uint32_t avg_bytes = 0;   // 0: from the rate and block alignment
	Bytes extra;              // the codec bytes after the extra-size field (tag 2 only)
	bool write_extra_size = false; // PCM: write the extra-size field anyway
	Bytes data;
	// Chunks put between "fmt " and "data".
	std::vector<std::pair<std::string, Bytes>> other_chunks;
	const char *riff_id = "RIFF";
	const char *form = "WAVE";
	int fmt_size = -1; // -1: what was written
	int64_t riff_size_delta = 0;
	int64_t data_size_delta = 0;
};

// MS-ADPCM extra bytes: samples per block, the coefficient count and pairs.
inline Bytes msadpcm_extra(int samples_per_block, const int16_t *coefs = msadpcm_coefs, int count = 7)
{
	Bytes b;
	put16(b, samples_per_block);
	put16(b, count);
	for (int i = 0; i < 2 * count; i++)
		put16(b, coefs[i]);
	return b;
}

inline Bytes wave(const Wave &w)
{
	uint16_t align = w.block_align ? w.block_align : uint16_t(w.channels * w.bits / 8);
	Bytes fmt;
	put16(fmt, w.tag);
	put16(fmt, w.channels);
	put32(fmt, w.rate);
	put32(fmt, w.avg_bytes ? w.avg_bytes : w.rate * align);
	put16(fmt, align);
	put16(fmt, w.bits);
	if (w.tag != 1 || w.write_extra_size) {
		put16(fmt, int(w.extra.size()));
		fmt.insert(fmt.end(), w.extra.begin(), w.extra.end());
	}
	Bytes body;
	put_id(body, w.form);
	put_id(body, "fmt ");
	put32(body, uint32_t(w.fmt_size >= 0 ? w.fmt_size : int(fmt.size())));
	body.insert(body.end(), fmt.begin(), fmt.end());
	if (fmt.size() & 1)
		body.push_back(0);
	for (const auto &c : w.other_chunks) {
		put_id(body, c.first.c_str());
		put32(body, uint32_t(c.second.size()));
		body.insert(body.end(), c.second.begin(), c.second.end());
		if (c.second.size() & 1)
			body.push_back(0);
	}
	put_id(body, "data");
	put32(body, uint32_t(int64_t(w.data.size()) + w.data_size_delta));
	body.insert(body.end(), w.data.begin(), w.data.end());
	if (w.data.size() & 1)
		body.push_back(0);
	Bytes out;
	put_id(out, w.riff_id);
	put32(out, uint32_t(int64_t(body.size()) + w.riff_size_delta));
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

// 16-bit samples as little-endian bytes.
inline Bytes pcm16(const std::vector<int16_t> &s)
{
	Bytes b;
	for (int16_t v : s)
		put16(b, v);
	return b;
}

// A sine tone: frames sample frames of amplitude amp at hz, the same in every channel.
inline std::vector<int16_t> tone(int frames, int channels, int rate, double hz, double amp = 12000.0)
{
	std::vector<int16_t> s;
	s.reserve(size_t(frames) * channels);
	for (int i = 0; i < frames; i++) {
		auto v = int16_t(std::lround(amp * std::sin(2.0 * M_PI * hz * i / rate)));
		for (int c = 0; c < channels; c++)
			s.push_back(v);
	}
	return s;
}

inline Bytes pcm_wave(const std::vector<int16_t> &samples, int channels, int rate)
{
	Wave w;
	w.channels = uint16_t(channels);
	w.rate = uint32_t(rate);
	w.data = pcm16(samples);
	return wave(w);
}

} // namespace wavefix
