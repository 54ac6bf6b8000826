#pragma once
// WAVE files: the RIFF reader (for loose sound files and sounds inside pack
// files) and the MS-ADPCM decoder that turns compressed sounds into 16-bit PCM.
//
// Sound files come in user packs, so every size the file claims is checked
// against the file: the RIFF chunk must fit in the file and every chunk in the
// RIFF chunk, the format's extra bytes in its chunk; only mono and stereo
// 8- and 16-bit PCM and MS-ADPCM with a consistent block size and coefficient
// table are accepted, and a block whose header names a coefficient pair the
// table lacks fails to convert.
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint16_t WAVE_TAG_PCM = 1;
constexpr uint16_t WAVE_TAG_MSADPCM = 2;
// Highest sample rate accepted.
constexpr uint32_t WAVE_MAX_RATE = 192000;
// Most MS-ADPCM coefficient pairs accepted.
constexpr int WAVE_MAX_COEFS = 256;

// A WAVE format record (the file's, or the PCM one sound plays in).
struct WaveFormat {
	uint16_t tag = 0;
	uint16_t channels = 0;
	uint32_t rate = 0;
	uint32_t avg_bytes = 0; // bytes per second
	uint16_t block_align = 0;
	uint16_t bits = 0;
	uint16_t extra_size = 0;
	std::vector<uint8_t> extra; // the codec's bytes (extra_size of them)
};

// A chunk: its id, its size (for the data chunk: the bytes left to read) and
// where its contents start in the file.
struct WaveChunk {
	uint32_t id = 0;
	uint32_t size = 0;
	int64_t data_offset = 0;
};

struct WaveFile;

// Opens the WAVE file at path (starting offset bytes in, for a sound inside a
// pack file): checks the RIFF/WAVE header, reads the "fmt " chunk into
// file_format and builds the PCM format the sound plays in (16 bits for
// MS-ADPCM). 0 on success; -1 (nothing open) for a missing or bad file.
int wave_open(const char *path, int offset, WaveFile **file, WaveFormat *file_format, WaveFormat *pcm_format,
	      WaveChunk *riff);
// Moves to the start of the "data" chunk; data->size is then the whole data.
int wave_find_data(WaveFile *file, WaveChunk *data, const WaveChunk *riff);
// Reads up to n bytes of the data (fewer at its end; data->size counts down).
// 0 and the count in *read; -1 with 0 read when the file fails.
int wave_read(WaveFile *file, int n, void *dst, WaveChunk *data, int *read);
// Goes back n bytes in the data (bytes read but not used).
int wave_unread(WaveFile *file, int n, WaveChunk *data);
void wave_close(WaveFile *file);

// The MS-ADPCM conversion.
struct AcmStream;
// Always 0: the decoder is our own.
int acm_start();
void acm_close();
// Opens a conversion from an MS-ADPCM file format; pcm_format gets bits (16)
// with its block alignment and bytes per second. -1 for another format.
int acm_open_stream(const WaveFormat *file_format, WaveFormat *pcm_format, AcmStream **stream, int bits);
void acm_close_stream(AcmStream *stream);
// Converts the whole blocks of src that fit into dst. -1 (nothing reported
// used) when a block header is bad.
int acm_convert(AcmStream *stream, const void *src, int src_bytes, void *dst, int dst_capacity, int *dst_bytes,
		int *src_used);
// Source bytes (whole blocks) that give at most dst_bytes of PCM; -1 for no stream.
int acm_source_size_for(AcmStream *stream, int dst_bytes);
// PCM bytes that src_bytes (whole blocks) give; -1 for no stream.
int acm_destination_size_for(AcmStream *stream, int src_bytes);

// One MS-ADPCM block of block_bytes bytes into samples_per_block interleaved
// 16-bit frames. False when the block is too short or names a coefficient pair
// beyond coef_count.
bool msadpcm_decode_block(const uint8_t *block, int block_bytes, int channels, int samples_per_block,
			  const int16_t *coefs, int coef_count, int16_t *out);
