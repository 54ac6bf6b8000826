// WAVE files: the reader's refusals, sounds inside a pack at an offset, and
// the MS-ADPCM decoder held against FFmpeg's on files FFmpeg encodes.
#include "tests/sound/sound_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "ksdk/sound/wave.h"
#include "platform/plat_audio_codec.h"

namespace {

using wavefix::Bytes;
using wavefix::Wave;

// A noisy chirp: every step size of the coder gets used.
std::vector<int16_t> test_signal(int frames, int channels)
{
	std::vector<int16_t> s;
	// The fixed seed makes the signal identical on every run, so a mismatch can be reproduced.
	uint32_t seed = 12345;
	for (int i = 0; i < frames; i++) {
		double t = i / 22050.0;
		// The phase is (200 + 3000t)t, so the pitch heard is its derivative, 200 + 6000t: about
		// 1000 Hz by frame 3000.
		double v = 9000.0 * std::sin(2 * M_PI * (200.0 + 3000.0 * t) * t);
		for (int c = 0; c < channels; c++) {
			seed = seed * 1103515245u + 12345u;
			int noise = int((seed >> 16) % 4001) - 2000;
			// The second channel carries the tone inverted, so swapped channels would show. Ten
			// frames in every 500 jump by 20000 to force large steps. The peak is 9000 + 2000 +
			// 20000 = 31000, so the clamp matters only if these amplitudes are raised.
			int x = int(v) * (c ? -1 : 1) + noise + (i % 500 < 10 ? 20000 : 0);
			s.push_back(int16_t(std::clamp(x, -32768, 32767)));
		}
	}
	return s;
}

Wave adpcm_wave(const PlatMsAdpcm &a)
{
	Wave w;
	w.tag = WAVE_TAG_MSADPCM;
	w.channels = uint16_t(a.channels);
	w.rate = uint32_t(a.rate);
	w.bits = 4;
	w.block_align = uint16_t(a.block_align);
	w.extra = Bytes(a.extra.begin(), a.extra.end());
	w.data = Bytes(a.blocks.begin(), a.blocks.end());
	return w;
}

// Opens path and decodes all of its data through the conversion stream.
bool decode_file(const std::string &path, int offset, std::vector<int16_t> &out, WaveFormat *pcm = nullptr)
{
	WaveFile *f = nullptr;
	WaveFormat ff, pf;
	WaveChunk riff, data;
	if (wave_open(path.c_str(), offset, &f, &ff, &pf, &riff) != 0)
		return false;
	bool ok = wave_find_data(f, &data, &riff) == 0;
	std::vector<uint8_t> raw(data.size);
	int got = 0;
	// A short read counts as failure, so the conversion below always sees the whole chunk.
	ok = ok && wave_read(f, int(raw.size()), raw.data(), &data, &got) == 0 && got == int(raw.size());
	wave_close(f);
	if (!ok)
		return false;
	if (pcm)
		*pcm = pf;
	// PCM bytes are returned unconverted and taken as 16-bit samples, so this helper does not suit
	// 8-bit files.
	if (ff.tag == WAVE_TAG_PCM) {
		out.assign(reinterpret_cast<int16_t *>(raw.data()), reinterpret_cast<int16_t *>(raw.data() + got));
		return true;
	}
	AcmStream *s = nullptr;
	if (acm_open_stream(&ff, &pf, &s, 16) != 0)
		return false;
	// The stream answers in bytes while out counts 16-bit samples, hence the halving here and the
	// doubling in the call below.
	out.resize(acm_destination_size_for(s, got) / 2);
	int made = 0, used = 0;
	ok = acm_convert(s, raw.data(), got, out.data(), int(out.size() * 2), &made, &used) == 0;
	acm_close_stream(s);
	out.resize(made / 2);
	if (pcm)
		*pcm = pf;
	// Input left unconsumed is a failure too, even when the conversion itself reports success.
	return ok && used == got;
}

TEST(MsAdpcm, MatchesFfmpegSampleForSample)
{
	TempDir dir;
	// Mono blocks hold (block - 7) * 2 + 2 samples and stereo ones (block - 14) + 2 frames. The
	// first two cases fill whole blocks of 500 frames exactly; the last two need three blocks of
	// 2036 and end partway through the third.
	struct {
		int channels, block_align, frames;
	} cases[] = {{1, 256, 3000}, {2, 512, 2500}, {1, 1024, 5000}, {2, 2048, 4100}};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << c.channels << " channels, blocks of " << c.block_align);
		auto pcm = test_signal(c.frames, c.channels);
		PlatMsAdpcm a;
		std::string err;
		ASSERT_TRUE(plat_msadpcm_encode(pcm.data(), c.frames, c.channels, 22050, c.block_align, &a, &err)) << err;
		ASSERT_EQ(a.block_align, c.block_align);
		std::vector<int16_t> theirs;
		ASSERT_TRUE(plat_msadpcm_decode(a, theirs, &err)) << err;
		dir.write("a.wav", [&] {
			Bytes b = wavefix::wave(adpcm_wave(a));
			return std::string(b.begin(), b.end());
		}());
		std::vector<int16_t> ours;
		WaveFormat pf;
		ASSERT_TRUE(decode_file(dir.file("a.wav"), 0, ours, &pf));
		EXPECT_EQ(pf.bits, 16);
		EXPECT_EQ(pf.block_align, 2 * c.channels);
		// Equal sizes must be established first, because the loop below indexes both vectors by
		// the length of ours.
		ASSERT_EQ(ours.size(), theirs.size());
		// The full length stands for "no difference"; the loop stops at the first mismatch, so one
		// wrong sample gives one message instead of thousands.
		size_t first_diff = ours.size();
		for (size_t i = 0; i < ours.size() && first_diff == ours.size(); i++)
			if (ours[i] != theirs[i])
				first_diff = i;
		EXPECT_EQ(first_diff, ours.size()) << "first difference at sample " << first_diff;
		// And the decoded sound is the signal, give or take the coder's error.
		double err2 = 0, sig2 = 0;
		// Runs over the source length only, since the decoded sound may be longer by the fill of
		// its last block.
		for (size_t i = 0; i < pcm.size(); i++) {
			err2 += double(ours[i] - pcm[i]) * (ours[i] - pcm[i]);
			sig2 += double(pcm[i]) * pcm[i];
		}
		EXPECT_LT(err2, 0.05 * sig2);
	}
}

TEST(MsAdpcm, BadBlocksFailToConvert)
{
	std::vector<int16_t> pcm = test_signal(1000, 1);
	PlatMsAdpcm a;
	ASSERT_TRUE(plat_msadpcm_encode(pcm.data(), 1000, 1, 22050, 256, &a, nullptr));
	int16_t coefs[14];
	// The extra bytes are little-endian words: samples per block, pair count, then seven
	// coefficient pairs from byte 4. The cast restores the sign of negative coefficients.
	for (int i = 0; i < 14; i++)
		coefs[i] = int16_t(a.extra[4 + 2 * i] | a.extra[5 + 2 * i] << 8);
	int spb = a.extra[0] | a.extra[1] << 8;
	std::vector<int16_t> out(spb);
	// The control: this block decodes, so each refusal below comes from the one thing changed.
	EXPECT_TRUE(msadpcm_decode_block(a.blocks.data(), 256, 1, spb, coefs, 7, out.data()));
	Bytes bad(a.blocks.begin(), a.blocks.begin() + 256);
	bad[0] = 7; // no eighth coefficient pair
	EXPECT_FALSE(msadpcm_decode_block(bad.data(), 256, 1, spb, coefs, 7, out.data()));
	// 100 bytes can hold only (100 - 7) * 2 + 2 = 188 samples, fewer than the 500 asked for.
	EXPECT_FALSE(msadpcm_decode_block(a.blocks.data(), 100, 1, spb, coefs, 7, out.data())); // too short
	EXPECT_FALSE(msadpcm_decode_block(a.blocks.data(), 256, 3, spb, coefs, 7, out.data()));
	// Extreme header values decode without overflow.
	Bytes wild(256, 0xff);
	// Index 0 keeps the coefficient pair valid. The bytes left at 0xff make both starting samples
	// -1 and every 4-bit code -1.
	wild[0] = 0;
	wild[1] = 0xff;
	wild[2] = 0x7f; // delta 32767
	EXPECT_TRUE(msadpcm_decode_block(wild.data(), 256, 1, spb, coefs, 7, out.data()));

	// A file with a bad block does not load.
	TempDir dir;
	PlatMsAdpcm broken = a;
	// 1000 samples make two blocks of 500, and byte 256 is the second one's coefficient index. The
	// first block stays good, so the failure has to be noticed partway through the data.
	broken.blocks[256] = 9;
	Bytes b = wavefix::wave(adpcm_wave(broken));
	dir.write("b.wav", std::string(b.begin(), b.end()));
	std::vector<int16_t> ours;
	EXPECT_FALSE(decode_file(dir.file("b.wav"), 0, ours));
}

// A good mono MS-ADPCM file of two blocks, for breaking.
Wave good_adpcm()
{
	Wave w;
	w.tag = WAVE_TAG_MSADPCM;
	w.bits = 4;
	w.block_align = 64;
	// 57 bytes after the 7-byte header give 114 samples, plus the two stored in the header: 116.
	w.extra = wavefix::msadpcm_extra((64 - 7) * 2 + 2);
	w.data = Bytes(128, 0x11);
	for (int b = 0; b < 2; b++) {
		w.data[b * 64] = 0;
		// The low byte of the starting delta, 16; the two starting samples keep the fill value
		// 0x1111.
		w.data[b * 64 + 1] = 16;
		w.data[b * 64 + 2] = 0;
	}
	return w;
}

TEST(WaveReader, RefusesBadHeaders)
{
	TempDir dir;
	Wave pcm;
	pcm.data = wavefix::pcm16({1, 2, 3, 4});
	struct Case {
		const char *what;
		Wave w;
		bool opens;
	};
	std::vector<Case> cases;
	cases.push_back({"good PCM", pcm, true});
	cases.push_back({"good MS-ADPCM", good_adpcm(), true});
	// Takes the wave by value, so each change is made to a fresh copy and cases cannot affect one
	// another.
	auto add = [&](const char *what, Wave w, auto change) {
		change(w);
		cases.push_back({what, w, false});
	};
	add("not RIFF", pcm, [](Wave &w) { w.riff_id = "RIFX"; });
	add("not WAVE", pcm, [](Wave &w) { w.form = "AVI "; });
	add("fmt shorter than 16", pcm, [](Wave &w) { w.fmt_size = 14; });
	add("tag 3", pcm, [](Wave &w) { w.tag = 3; });
	add("no channels", pcm, [](Wave &w) { w.channels = 0; });
	add("three channels", pcm, [](Wave &w) { w.channels = 3; });
	add("rate 0", pcm, [](Wave &w) { w.rate = 0; });
	add("12-bit PCM", pcm, [](Wave &w) { w.bits = 12; });
	add("PCM block alignment", pcm, [](Wave &w) { w.block_align = 4; });
	add("RIFF longer than the file", pcm, [](Wave &w) { w.riff_size_delta = 100; });
	add("fmt longer than RIFF", pcm, [](Wave &w) { w.fmt_size = 1000; });
	// After the 16 basic bytes and the 2-byte extra length, only two bytes remain for the extra
	// data.
	add("extra bytes beyond fmt", good_adpcm(), [](Wave &w) { w.fmt_size = 20; });
	add("no coefficient count", good_adpcm(), [](Wave &w) { w.extra.resize(2); });
	// 20 bytes leave room for four coefficient pairs after the two leading words.
	add("coefficients cut short", good_adpcm(), [](Wave &w) { w.extra.resize(20); });
	add("no coefficients", good_adpcm(), [](Wave &w) { w.extra = wavefix::msadpcm_extra(116, nullptr, 0); });
	add("block smaller than its header", good_adpcm(), [](Wave &w) { w.block_align = 6; });
	// Raises the low byte of the samples per block from 116 to 200.
	add("more samples than the block holds", good_adpcm(), [](Wave &w) { w.extra[0] = 200; });
	// Stereo needs 7 header bytes per channel, 14 in all, so 13 is one short.
	add("stereo block smaller than headers", good_adpcm(), [](Wave &w) {
		w.channels = 2;
		w.block_align = 13;
	});
	for (const Case &c : cases) {
		Bytes b = wavefix::wave(c.w);
		dir.write("x.wav", std::string(b.begin(), b.end()));
		WaveFile *f = nullptr;
		WaveFormat ff, pf;
		WaveChunk riff;
		int rc = wave_open(dir.file("x.wav").c_str(), 0, &f, &ff, &pf, &riff);
		EXPECT_EQ(rc == 0, c.opens) << c.what;
		EXPECT_EQ(f != nullptr, c.opens) << c.what;
		// Reached for refused files too, where f is expected to be null, so wave_close has to
		// accept null.
		wave_close(f);
	}
}

TEST(WaveReader, FindsDataAtAnOffsetPastOtherChunks)
{
	TempDir dir;
	Wave w;
	w.channels = 2;
	w.bits = 8;
	w.data = {10, 20, 30, 40, 50};
	// The 7-byte chunk has an odd size, and RIFF pads chunks to even lengths, so a reader that
	// ignores the padding would miss the next header.
	w.other_chunks = {{"LIST", Bytes(7, 'x')}, {"fact", Bytes(4, 0)}};
	Bytes file = wavefix::wave(w);
	// Filler on both sides shows up in the samples if the reader seeks from the start of the pack
	// or runs past the chunk.
	Bytes pack(333, 0xAB);
	pack.insert(pack.end(), file.begin(), file.end());
	pack.insert(pack.end(), 50, 0xCD);
	dir.write("pack.bin", std::string(pack.begin(), pack.end()));
	WaveFile *f = nullptr;
	WaveFormat ff, pf;
	WaveChunk riff, data;
	ASSERT_EQ(wave_open(dir.file("pack.bin").c_str(), 333, &f, &ff, &pf, &riff), 0);
	EXPECT_EQ(pf.bits, 8);
	EXPECT_EQ(pf.avg_bytes, 2u * 22050u);
	ASSERT_EQ(wave_find_data(f, &data, &riff), 0);
	EXPECT_EQ(data.size, 5u);
	uint8_t buf[8] = {};
	int got = 0;
	ASSERT_EQ(wave_read(f, 3, buf, &data, &got), 0);
	EXPECT_EQ(got, 3);
	// Asks for 8 with 2 left: the count carries over between calls through data, and the read is
	// cut at the chunk's end.
	ASSERT_EQ(wave_read(f, 8, buf + 3, &data, &got), 0);
	EXPECT_EQ(got, 2);
	EXPECT_EQ(Bytes(buf, buf + 5), w.data);
	// The end of the chunk is a successful read of nothing, not an error, although the pack has
	// more bytes.
	ASSERT_EQ(wave_read(f, 8, buf, &data, &got), 0);
	EXPECT_EQ(got, 0);
	wave_close(f);

	// No data chunk: opens, but has no data to find.
	Wave nodata;
	nodata.data.clear();
	Bytes b = wavefix::wave(nodata);
	// Cuts off the empty data chunk's 8-byte header, then corrects the RIFF size to match.
	// Patching one byte is enough while the file is this small.
	b.resize(b.size() - 8);
	b[4] = uint8_t(b.size() - 8);
	dir.write("n.wav", std::string(b.begin(), b.end()));
	ASSERT_EQ(wave_open(dir.file("n.wav").c_str(), 0, &f, &ff, &pf, &riff), 0);
	EXPECT_EQ(wave_find_data(f, &data, &riff), -1);
	wave_close(f);
	// A data chunk longer than the RIFF chunk.
	Wave longdata;
	longdata.data = {1, 2};
	longdata.data_size_delta = 10;
	b = wavefix::wave(longdata);
	dir.write("l.wav", std::string(b.begin(), b.end()));
	// Opening still succeeds, because the data chunk's size is checked only when it is looked for.
	ASSERT_EQ(wave_open(dir.file("l.wav").c_str(), 0, &f, &ff, &pf, &riff), 0);
	EXPECT_EQ(wave_find_data(f, &data, &riff), -1);
	wave_close(f);
	EXPECT_EQ(wave_open(dir.file("pack.bin").c_str(), 100000, &f, &ff, &pf, &riff), -1);
}

TEST_F(SoundTest, MsAdpcmSoundsLoadAsSixteenBitPcm)
{
	auto pcm = test_signal(4000, 2);
	PlatMsAdpcm a;
	ASSERT_TRUE(plat_msadpcm_encode(pcm.data(), 4000, 2, 22050, 512, &a, nullptr));
	Wave w = adpcm_wave(a);
	w.bits = 0; // whatever the file says
	std::string path = write("a.wav", wavefix::wave(w));
	int r = ds_load("a", path.c_str(), 0, 0, false);
	ASSERT_GE(r, 0);
	int rate = 0, bits = 0, ch = 0;
	ds_get_format(r, &rate, &bits, &ch);
	EXPECT_EQ(bits, 16);
	EXPECT_EQ(ch, 2);
	// In stereo each byte after the 14 header bytes holds one code per channel, so it yields one
	// frame: 500 per block.
	int spb = (512 - 14) + 2;
	// Duration is counted in whole blocks: 4000 frames fill eight, about 0.18 seconds.
	int frames = int(a.blocks.size() / 512) * spb;
	EXPECT_FLOAT_EQ(ds_get_duration(r), float(frames / 22050.0));
	int h = ds_play(r, 1.0f, 0.0f, false);
	EXPECT_GT(rms(render(4096), 0, 1000), 0.01);
	ds_stop(h);
	// Streamed, the same sound is only checked at load.
	int s = ds_load("a_stream", path.c_str(), 0, 0, true);
	ASSERT_GE(s, 0);
	EXPECT_FLOAT_EQ(ds_get_duration(s), float(frames / 22050.0));
	EXPECT_EQ(ds_play(s, 1.0f, 0.0f, false), -1);
}

} // namespace
