#pragma once
// MS-ADPCM through FFmpeg's encoder and decoder: tests and benchmarks make
// compressed sounds with it and hold our own decoder against its output.
#include <cstdint>
#include <string>
#include <vector>

struct PlatMsAdpcm {
	int channels = 1;
	int rate = 22050;
	int block_align = 0;
	std::vector<uint8_t> extra;  // the format's codec bytes (samples per block, coefficients)
	std::vector<uint8_t> blocks; // the encoded data, whole blocks
};

// Encodes frames sample frames of interleaved 16-bit PCM into blocks of
// block_align bytes (the last block padded with silence). False, with the
// reason in *error, when FFmpeg cannot.
bool plat_msadpcm_encode(const int16_t *pcm, int frames, int channels, int rate, int block_align, PlatMsAdpcm *out,
			 std::string *error);
// Decodes every block with FFmpeg into interleaved 16-bit PCM (appended to out).
bool plat_msadpcm_decode(const PlatMsAdpcm &in, std::vector<int16_t> &out, std::string *error);
