/*
 * Converts 16-bit PCM to MS-ADPCM blocks and back through FFmpeg's codec library, reached through
 * ff(). Each call makes sure the library is loaded, builds its own codec context, frame and
 * packet, and frees them on every way out. The encoder's extradata and block size travel in
 * PlatMsAdpcm, and the decoder is set up from them before it opens.
 */
#include "platform/plat_audio_codec.h"

#include "platform/plat_ffmpeg.h"

#include <cstring>

namespace {

bool fail(std::string *error, const char *why)
{
	if (error)
		*error = why;
	return false;
}

struct Ctx {
	AVCodecContext *c = nullptr;
	AVFrame *f = nullptr;
	AVPacket *p = nullptr;
	// The free calls accept members that are still null, so a half-built set can be dropped too.
	// The codec context takes its extradata with it.
	~Ctx()
	{
		ff().av_frame_free(&f);
		ff().av_packet_free(&p);
		ff().avcodec_free_context(&c);
	}
};

} // namespace

bool plat_msadpcm_encode(const int16_t *pcm, int frames, int channels, int rate, int block_align, PlatMsAdpcm *out,
			 std::string *error)
{
	if (!plat_ffmpeg_load(error))
		return false;
	const AVCodec *codec = ff().avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS);
	if (!codec)
		return fail(error, "no MS-ADPCM encoder");
	Ctx x;
	x.c = ff().avcodec_alloc_context3(codec);
	x.f = ff().av_frame_alloc();
	x.p = ff().av_packet_alloc();
	if (!x.c || !x.f || !x.p)
		return fail(error, "out of memory");
	x.c->sample_fmt = AV_SAMPLE_FMT_S16;
	x.c->sample_rate = rate;
	ff().av_channel_layout_default(&x.c->ch_layout, channels);
	// The option must be set before the codec opens; the size in force is read back afterwards.
	if (block_align > 0)
		ff().av_opt_set_int(x.c, "block_size", block_align, AV_OPT_SEARCH_CHILDREN);
	if (ff().avcodec_open2(x.c, codec, nullptr) < 0)
		return fail(error, "the encoder does not open");
	out->channels = channels;
	out->rate = rate;
	out->block_align = x.c->block_align;
	out->extra.assign(x.c->extradata, x.c->extradata + x.c->extradata_size);
	out->blocks.clear();
	int fs = x.c->frame_size;
	auto drain = [&]() {
		while (ff().avcodec_receive_packet(x.c, x.p) == 0) {
			out->blocks.insert(out->blocks.end(), x.p->data, x.p->data + x.p->size);
			ff().av_packet_unref(x.p);
		}
	};
	for (int at = 0; at < frames; at += fs) {
		ff().av_frame_unref(x.f);
		x.f->nb_samples = fs;
		x.f->format = AV_SAMPLE_FMT_S16;
		x.f->sample_rate = rate;
		ff().av_channel_layout_copy(&x.f->ch_layout, &x.c->ch_layout);
		if (ff().av_frame_get_buffer(x.f, 0) < 0)
			return fail(error, "out of memory");
		// The last frame is padded with silence: with fs 1000, 2500 input frames make three
		// encoder frames, the third with 500 real samples per channel. Decoding can therefore
		// return more than was put in.
		int n = frames - at < fs ? frames - at : fs;
		auto *dst = reinterpret_cast<int16_t *>(x.f->data[0]);
		memset(dst, 0, sizeof(int16_t) * fs * channels);
		memcpy(dst, pcm + (size_t)at * channels, sizeof(int16_t) * n * channels);
		if (ff().avcodec_send_frame(x.c, x.f) < 0)
			return fail(error, "the encoder refuses a frame");
		drain();
	}
	// A null frame marks the end of input, so the encoder hands out what it still holds.
	ff().avcodec_send_frame(x.c, nullptr);
	drain();
	return true;
}

bool plat_msadpcm_decode(const PlatMsAdpcm &in, std::vector<int16_t> &out, std::string *error)
{
	if (!plat_ffmpeg_load(error))
		return false;
	const AVCodec *codec = ff().avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
	if (!codec)
		return fail(error, "no MS-ADPCM decoder");
	// The loop below steps by this size, so zero would never advance.
	if (in.block_align <= 0)
		return fail(error, "no block size");
	Ctx x;
	x.c = ff().avcodec_alloc_context3(codec);
	x.f = ff().av_frame_alloc();
	x.p = ff().av_packet_alloc();
	if (!x.c || !x.f || !x.p)
		return fail(error, "out of memory");
	x.c->sample_rate = in.rate;
	x.c->block_align = in.block_align;
	ff().av_channel_layout_default(&x.c->ch_layout, in.channels);
	if (!in.extra.empty()) {
		// FFmpeg wants zeroed padding behind extradata and frees it with its own allocator.
		x.c->extradata = static_cast<uint8_t *>(ff().av_mallocz(in.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
		memcpy(x.c->extradata, in.extra.data(), in.extra.size());
		x.c->extradata_size = (int)in.extra.size();
	}
	if (ff().avcodec_open2(x.c, codec, nullptr) < 0)
		return fail(error, "the decoder does not open");
	// Only whole blocks are decoded: 2500 bytes at block size 1024 give two, and the last 452 are
	// ignored. Samples are appended, so anything already in out stays in front.
	for (size_t at = 0; at + in.block_align <= in.blocks.size(); at += in.block_align) {
		if (ff().av_new_packet(x.p, in.block_align) < 0)
			return fail(error, "out of memory");
		memcpy(x.p->data, in.blocks.data() + at, in.block_align);
		int rc = ff().avcodec_send_packet(x.c, x.p);
		ff().av_packet_unref(x.p);
		if (rc < 0)
			return fail(error, "the decoder refuses a block");
		while (ff().avcodec_receive_frame(x.c, x.f) == 0) {
			int ch = x.f->ch_layout.nb_channels;
			if (x.f->format == AV_SAMPLE_FMT_S16) {
				auto *s = reinterpret_cast<const int16_t *>(x.f->data[0]);
				out.insert(out.end(), s, s + (size_t)x.f->nb_samples * ch);
			} else if (x.f->format == AV_SAMPLE_FMT_S16P) {
				for (int i = 0; i < x.f->nb_samples; i++)
					for (int c = 0; c < ch; c++)
						out.push_back(reinterpret_cast<const int16_t *>(x.f->extended_data[c])[i]);
			} else {
				return fail(error, "unexpected sample format");
			}
			ff().av_frame_unref(x.f);
		}
	}
	return true;
}
