// Sound hot paths: MS-ADPCM decoding (ours against FFmpeg's on the same
// blocks; items are decoded samples, counting each channel's sample), one
// refill tick of the streaming timer with 16 streams playing, and one
// listener update of the game's sound front end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/sound/ds.h"
#include "ksdk/sound/wave.h"
#include "platform/plat_audio_codec.h"
#include "platform/plat_sound.h"
#include "tools/wavefix.h"

namespace {

// Ten seconds of a noisy chirp, encoded once per channel count.
const PlatMsAdpcm &encoded(int channels)
{
	// Indexed by the channel count itself, so 1 and 2 are the counts to pass. The array is static,
	// which keeps the returned reference valid and lets later runs skip the encoding.
	static PlatMsAdpcm cache[3];
	PlatMsAdpcm &a = cache[channels];
	if (a.blocks.empty()) {
		const int frames = 10 * 22050;
		std::vector<int16_t> pcm;
		uint32_t seed = 99;
		for (int i = 0; i < frames; i++)
			for (int c = 0; c < channels; c++) {
				// The unsigned product wraps, giving the same noise in each run. Its top twelve
				// bits less 2048 span -2048 to 2047, so added to a sine of height 8000 the value
				// stays within about 10,048 either way and fits int16_t.
				seed = seed * 1664525u + 1013904223u;
				double v = 8000 * std::sin(i * (0.01 + i * 1e-7)) + int(seed >> 20) - 2048;
				pcm.push_back(int16_t(v));
			}
		plat_msadpcm_encode(pcm.data(), frames, channels, 22050, 512 * channels, &a, nullptr);
	}
	return a;
}

void BM_MsAdpcmDecodeOurs(benchmark::State &state)
{
	const PlatMsAdpcm &a = encoded(int(state.range(0)));
	WaveFormat ff, pf;
	ff.tag = WAVE_TAG_MSADPCM;
	ff.channels = uint16_t(a.channels);
	ff.rate = uint32_t(a.rate);
	ff.block_align = uint16_t(a.block_align);
	ff.bits = 4;
	ff.extra_size = uint16_t(a.extra.size());
	ff.extra = a.extra;
	pf.channels = ff.channels;
	pf.rate = ff.rate;
	AcmStream *s = nullptr;
	if (acm_open_stream(&ff, &pf, &s, 16) != 0) {
		state.SkipWithError("no stream");
		return;
	}
	int src = int(a.blocks.size());
	std::vector<uint8_t> out(acm_destination_size_for(s, src));
	int made = 0, used = 0;
	for (auto _ : state) {
		acm_convert(s, a.blocks.data(), src, out.data(), int(out.size()), &made, &used);
		benchmark::DoNotOptimize(out.data());
	}
	acm_close_stream(s);
	// made counts bytes, two to a 16-bit sample: 882,000 bytes of stereo would be 441,000 samples,
	// not 220,500.
	state.SetItemsProcessed(state.iterations() * (made / 2));
}
BENCHMARK(BM_MsAdpcmDecodeOurs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MsAdpcmDecodeFfmpeg(benchmark::State &state)
{
	const PlatMsAdpcm &a = encoded(int(state.range(0)));
	std::vector<int16_t> out;
	// A 4-bit code gives one sample, so a byte yields about two; room for four per byte keeps the
	// vector from growing in the timed loop, as clear() leaves the capacity alone.
	out.reserve(a.blocks.size() * 4);
	for (auto _ : state) {
		out.clear();
		plat_msadpcm_decode(a, out, nullptr);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_MsAdpcmDecodeFfmpeg)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One timer tick with 16 streams, each with a quarter second of its ring
// played: range(0) 0 = 16-bit PCM, 1 = MS-ADPCM; 22050 Hz stereo.
void BM_StreamTick16(benchmark::State &state)
{
	bool adpcm = state.range(0) == 1;
	// The last argument, 0, keeps a driver already chosen in the environment.
	setenv("ALSOFT_DRIVERS", "null", 0);
	std::string dir = (std::filesystem::temp_directory_path() /
			   ("bc_bench_sound_" + std::to_string(std::random_device{}())))
				  .string();
	std::filesystem::create_directories(dir);
	std::string path = dir + "/music.wav";
	const int rate = 22050, frames = 60 * rate;
	auto pcm = wavefix::tone(frames, 2, rate, 440.0);
	wavefix::Bytes file;
	if (adpcm) {
		PlatMsAdpcm a;
		plat_msadpcm_encode(pcm.data(), frames, 2, rate, 1024, &a, nullptr);
		wavefix::Wave w;
		w.tag = WAVE_TAG_MSADPCM;
		w.channels = 2;
		w.rate = rate;
		w.bits = 4;
		w.block_align = uint16_t(a.block_align);
		// The extra format bytes must travel with the blocks: in MS-ADPCM they hold the samples
		// per block and the predictor coefficients.
		w.extra = wavefix::Bytes(a.extra.begin(), a.extra.end());
		w.data = wavefix::Bytes(a.blocks.begin(), a.blocks.end());
		file = wavefix::wave(w);
	} else {
		file = wavefix::pcm_wave(pcm, 2, rate);
	}
	FILE *f = fopen(path.c_str(), "wb");
	fwrite(file.data(), 1, file.size(), f);
	fclose(f);

	// Loopback is chosen before ds_init opens the device and the stream timer is turned off, so
	// the loop below decides when sound is mixed and when streams are refilled.
	plat_snd_use_loopback(true, rate);
	stream_set_timer(false);
	if (ds_init(nullptr, rate, 16, 2, true, false, false) != 0) {
		state.SkipWithError("no sound device");
		return;
	}
	int r = ds_load("music", path.c_str(), 0, 0, true);
	for (int i = 0; i < STREAM_MAX; i++)
		ds_play_stream(r, 1.0f, 0.0f, true);
	// Interleaved stereo: 11,025 floats, enough for the 5,512 frames rendered below (22050 / 4
	// rounded down), which take 11,024.
	std::vector<float> mix(2 * rate / 4);
	for (auto _ : state) {
		// Rendering plays the streams on by a quarter second, which gives the tick something to
		// refill. It stays untimed because mixing is not what is measured.
		state.PauseTiming();
		plat_snd_render(mix.data(), rate / 4);
		state.ResumeTiming();
		stream_tick();
	}
	// Sound is closed first, while the folder its streams play from still exists.
	ds_close();
	plat_snd_use_loopback(false);
	std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StreamTick16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One listener update of the front end with 30 positional sounds playing and
// 25 ambient emitters (each re-aimed; emitters crossing the audible line
// start and stop as the listener moves).
void BM_ListenerUpdate(benchmark::State &state)
{
	setenv("ALSOFT_DRIVERS", "null", 0);
	std::string dir = (std::filesystem::temp_directory_path() /
			   ("bc_bench_listener_" + std::to_string(std::random_device{}())))
				  .string();
	std::filesystem::create_directories(dir);
	auto write = [&](const std::string &name, const std::string &text) {
		FILE *f = fopen((dir + "/" + name).c_str(), "wb");
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	};
	auto tone = wavefix::pcm_wave(wavefix::tone(22050, 1, 22050, 300.0), 1, 22050);
	write("hum.wav", std::string(tone.begin(), tone.end()));
	// The table entry carries the same name that snd_load asks for below, and marks the sound as
	// looping from 0.
	write("mossfield.mfy", "$Sound Root: \"s\"\r\n$PS2 Sound Root: \"p\"\r\n$Sound: \"hum.wav\"\r\n"
			       "$Folder: \"f\"\r\n$Envelope: 0\r\n$Keyoff Time: 0\r\n+Looping Sound\r\n+Loop Start: 0\r\n");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".wav .mfy", 0);
	plat_snd_use_loopback(true, 22050);
	stream_set_timer(false);
	if (snd_init(nullptr, 22050, 16, 2, false, false, false, false) != 0) {
		state.SkipWithError("no sound device");
		return;
	}
	int s = snd_load("hum.wav", 5.0f, 1.0f, 1.0f);
	Vector3 zero{0, 0, 0};
	// Six to a row, 10 apart and centred on the origin: the first sits at x -25, z -20 and number
	// 29 at x 25, z 20.
	for (int i = 0; i < SND_INSTANCES; i++)
		snd_play_3d(s, {float(i % 6) * 10.0f - 25.0f, 0, float(i / 6) * 10.0f - 20.0f}, 1.0f, zero, 0);
	// Five to a row, 30 apart, out to 60 on each axis. The listener stays within 30 on each axis,
	// so its distance to the outer emitters changes widely.
	for (int i = 0; i < SND_EMITTERS; i++)
		snd_emitter_create(s, {float(i % 5) * 30.0f - 60.0f, 0, float(i / 5) * 30.0f - 60.0f}, 1.0f);
	Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	Vector3 vel{0, 0, 10};
	int frame = 0;
	for (auto _ : state) {
		// t runs from 0 to 59.9 in steps of 0.1, then starts again. The listener begins at x 0, z
		// 30 and jumps back there every 600 updates, from about x -17, z 2.
		float t = float(frame++ % 600) * 0.1f;
		Vector3 pos{30.0f * std::sin(t * 0.2f), 0, 30.0f * std::cos(t * 0.13f)};
		snd_set_listener(&pos, &vel, &m);
	}
	snd_close();
	plat_snd_use_loopback(false);
	file_system_shutdown();
	std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListenerUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
