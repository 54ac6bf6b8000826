// WAVE sound files: the RIFF reader, the MS-ADPCM conversion in pieces of
// every size, and the driver's load of the same file (on a loopback device)
// with a play of it.
//
// The input is the file's bytes.
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/sound/ds.h"
#include "ksdk/sound/wave.h"
#include "platform/plat_audio_codec.h"
#include "platform/plat_sound.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/wavefix.h"

namespace {

// Decoded bytes looked at per input.
constexpr int MAX_PCM = 4 << 20;

std::string str(const wavefix::Bytes &b)
{
	return std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	using namespace wavefix;
	std::vector<FuzzSeed> out;
	out.push_back({"pcm-mono16", str(pcm_wave(tone(300, 1, 22050, 440.0), 1, 22050))});
	Wave w8;
	w8.channels = 2;
	w8.bits = 8;
	w8.data = Bytes(64, 128);
	// Five bytes is an odd size, and RIFF pads odd chunks to an even one, so the reader has to
	// step over the pad byte to find what follows.
	w8.other_chunks = {{"LIST", Bytes(5, 'i')}};
	out.push_back({"pcm-stereo8", str(wave(w8))});
	for (int ch = 1; ch <= 2; ch++) {
		auto pcm = tone(600, ch, 22050, 330.0);
		PlatMsAdpcm a;
		// If the encoder refuses, that seed is left out and the others still stand. Block size
		// grows with the channels: 128 bytes for mono, 256 for stereo.
		if (!plat_msadpcm_encode(pcm.data(), 600, ch, 22050, 128 * ch, &a, nullptr))
			continue;
		Wave w;
		w.tag = 2;
		w.channels = uint16_t(ch);
		w.bits = 4;
		w.block_align = uint16_t(a.block_align);
		w.extra = Bytes(a.extra.begin(), a.extra.end());
		w.data = Bytes(a.blocks.begin(), a.blocks.end());
		out.push_back({ch == 1 ? "adpcm-mono" : "adpcm-stereo", str(wave(w))});
	}
	return out;
}

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fuzz.wav";
	// Loopback is chosen before ds_init opens the device. With the stream timer off, streams
	// advance by the explicit stream_tick() below, not by the clock.
	plat_snd_use_loopback(true, 22050);
	stream_set_timer(false);
	if (ds_init(nullptr, 22050, 16, 2, true, false, false) != 0)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	try {
		WaveFile *f = nullptr;
		WaveFormat ff, pf;
		WaveChunk riff, chunk;
		int rc = wave_open(file_path.c_str(), 0, &f, &ff, &pf, &riff);
		// A failed open must hand back no file, so the early return has nothing to close.
		FUZZ_CHECK((rc == 0) == (f != nullptr));
		if (rc != 0)
			return 0;
		FUZZ_CHECK(ff.tag == WAVE_TAG_PCM || ff.tag == WAVE_TAG_MSADPCM);
		FUZZ_CHECK(pf.channels >= 1 && pf.channels <= 2 && (pf.bits == 8 || pf.bits == 16));
		FUZZ_CHECK(ff.extra.size() == ff.extra_size);
		bool has_data = wave_find_data(f, &chunk, &riff) == 0;
		if (has_data && ff.tag == WAVE_TAG_MSADPCM) {
			AcmStream *s = nullptr;
			FUZZ_CHECK(acm_open_stream(&ff, &pf, &s, 16) == 0);
			// Convert in pieces whose size the input's last byte picks.
			int piece = 1 + data[size - 1] * 7;
			std::vector<uint8_t> src;
			int total = 0;
			for (;;) {
				int want = acm_source_size_for(s, piece * 4);
				// A small piece may ask for less than one ADPCM block, which cannot be decoded
				// alone, so at least a whole block is read.
				if (want < ff.block_align)
					want = ff.block_align;
				src.resize(want);
				int got = 0;
				if (wave_read(f, want, src.data(), &chunk, &got) != 0 || got == 0)
					break;
				int cap = acm_destination_size_for(s, got);
				// The vector holds at least one byte so that data() is a real pointer, while the
				// converter is still told the true cap.
				std::vector<uint8_t> dst(cap > 0 ? cap : 1);
				int made = 0, used = 0;
				if (acm_convert(s, src.data(), got, dst.data(), cap, &made, &used) != 0)
					break;
				// Output must end on a whole 16-bit frame: a multiple of 2 bytes for mono, 4 for
				// stereo.
				FUZZ_CHECK(made <= cap && used <= got && made % (2 * pf.channels) == 0);
				if (used == 0)
					break;
				total += made;
				// Tested after adding, so the total can pass the limit by one piece.
				if (total > MAX_PCM)
					break;
			}
			acm_close_stream(s);
		}
		wave_close(f);
		int r = ds_load("fuzz", file_path.c_str(), 0, 0, false);
		if (r >= 0) {
			// The driver may refuse a file the reader opened, but must not load one in which the
			// reader found no data.
			FUZZ_CHECK(has_data);
			FUZZ_CHECK(ds_get_duration(r) >= 0.0f);
			int h = ds_play(r, 1.0f, 0.0f, false);
			// Room for 64 stereo frames, matching the two channels given to ds_init.
			float mix[2 * 64];
			plat_snd_render(mix, 64);
			ds_stop(h);
			ds_unload(r);
		}
		int s = ds_load("fuzz_stream", file_path.c_str(), 0, 0, true);
		if (s >= 0) {
			// The low bit of the input's first byte picks the last argument, so both values can be
			// reached.
			int h = ds_play_stream(s, 1.0f, 0.0f, data[0] & 1);
			if (h >= 0) {
				stream_tick();
				ds_stop(h);
			}
			ds_unload(s);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
