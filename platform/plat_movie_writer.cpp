/*
 * Encodes a described movie into a container file: a FFV1 picture stream and, when a sample rate
 * is given, a PCM sound stream. plat_movie_write sets up the muxer and encoders, writes the
 * header, then alternates each picture with the sound of its time span, drains both encoders and
 * writes the trailer. What FFmpeg allocates along the way hangs off one Writer, whose destructor
 * releases it on every return path.
 */
#include "platform/plat_movie_writer.h"

#include "platform/plat_ffmpeg.h"

#include <cstring>
#include <vector>

namespace {

std::string av_error_text(int code)
{
	char buf[AV_ERROR_MAX_STRING_SIZE] = {};
	ff().av_strerror(code, buf, sizeof buf);
	return buf;
}

struct Writer {
	AVFormatContext *out = nullptr;
	AVCodecContext *video = nullptr;
	AVCodecContext *audio = nullptr;
	AVStream *video_stream = nullptr;
	AVStream *audio_stream = nullptr;
	AVFrame *frame = nullptr;
	AVPacket *packet = nullptr;
	// Set once avio_open succeeded; the destructor then closes the file before it frees the
	// context, because avformat_free_context does not close pb.
	bool opened = false;
	std::string error;

	~Writer()
	{
		ff().av_frame_free(&frame);
		ff().av_packet_free(&packet);
		ff().avcodec_free_context(&video);
		ff().avcodec_free_context(&audio);
		if (out) {
			if (opened)
				ff().avio_closep(&out->pb);
			ff().avformat_free_context(out);
		}
	}

	// Returns false at all times, so a failing step can record its reason and return in one
	// expression.
	bool fail(const std::string &what, int code)
	{
		error = what + " (" + av_error_text(code) + ")";
		return false;
	}

	// Sends a frame (null: the end) and writes every packet that comes out.
	bool encode(AVCodecContext *ctx, AVStream *st, const AVFrame *f)
	{
		int r = ff().avcodec_send_frame(ctx, f);
		if (r < 0)
			return fail("encoding failed", r);
		for (;;) {
			r = ff().avcodec_receive_packet(ctx, packet);
			// EAGAIN means the encoder wants another frame and EOF that it is fully drained; both
			// are the normal end of this loop.
			if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
				return true;
			if (r < 0)
				return fail("encoding failed", r);
			// The muxer may replace a stream's time base when it writes the header, so timestamps
			// are converted from the encoder's units to the stream's current ones.
			ff().av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
			packet->stream_index = st->index;
			r = ff().av_interleaved_write_frame(out, packet);
			if (r < 0)
				return fail("writing failed", r);
		}
	}
};

} // namespace

bool plat_movie_write(const char *path, const PlatMovieSpec &spec, std::string *error)
{
	Writer w;
	auto done = [&](bool ok) {
		if (!ok && error)
			*error = w.error;
		return ok;
	};
	if (!plat_ffmpeg_load(&w.error))
		return done(false);
	// Zero frames pass this check and give a file with a header and trailer but no pictures.
	if (!path || spec.width < 1 || spec.height < 1 || spec.rate_num < 1 || spec.rate_den < 1 || spec.frames < 0 ||
	    spec.audio_rate < 0 || (spec.audio_rate > 0 && (spec.audio_channels < 1 || spec.audio_channels > 8))) {
		w.error = "the movie's description is not valid";
		return done(false);
	}
	int r = ff().avformat_alloc_output_context2(&w.out, nullptr, spec.container, path);
	if (r < 0 || !w.out)
		return done(w.fail("no such container", r));

	const AVCodec *venc = ff().avcodec_find_encoder(AV_CODEC_ID_FFV1);
	if (!venc)
		return done(w.fail("no picture encoder", AVERROR_ENCODER_NOT_FOUND));
	w.video_stream = ff().avformat_new_stream(w.out, nullptr);
	w.video = ff().avcodec_alloc_context3(venc);
	if (!w.video_stream || !w.video)
		return done(w.fail("out of memory", AVERROR(ENOMEM)));
	w.video->width = spec.width;
	w.video->height = spec.height;
	w.video->pix_fmt = AV_PIX_FMT_BGR0;
	// One tick lasts one picture, so a frame's pts is simply its index: at 15/1 the base is 1/15 s
	// and pts 30 lies at 2 seconds.
	w.video->time_base = AVRational{spec.rate_den, spec.rate_num};
	w.video->framerate = AVRational{spec.rate_num, spec.rate_den};
	w.video->thread_count = 1;
	// Some containers keep codec setup data in their own header; the encoder has to know this
	// before avcodec_open2.
	if (w.out->oformat->flags & AVFMT_GLOBALHEADER)
		w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	if ((r = ff().avcodec_open2(w.video, venc, nullptr)) < 0)
		return done(w.fail("the picture encoder cannot start", r));
	// Copied after the encoder is open, since opening is what fills in its setup data.
	ff().avcodec_parameters_from_context(w.video_stream->codecpar, w.video);
	w.video_stream->time_base = w.video->time_base;
	w.video_stream->avg_frame_rate = w.video->framerate;

	if (spec.audio_rate > 0) {
		const AVCodec *aenc = ff().avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
		w.audio_stream = ff().avformat_new_stream(w.out, nullptr);
		w.audio = aenc ? ff().avcodec_alloc_context3(aenc) : nullptr;
		if (!w.audio_stream || !w.audio)
			return done(w.fail("no sound encoder", AVERROR_ENCODER_NOT_FOUND));
		w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
		w.audio->sample_rate = spec.audio_rate;
		ff().av_channel_layout_default(&w.audio->ch_layout, spec.audio_channels);
		w.audio->time_base = AVRational{1, spec.audio_rate};
		if (w.out->oformat->flags & AVFMT_GLOBALHEADER)
			w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
		if ((r = ff().avcodec_open2(w.audio, aenc, nullptr)) < 0)
			return done(w.fail("the sound encoder cannot start", r));
		ff().avcodec_parameters_from_context(w.audio_stream->codecpar, w.audio);
		w.audio_stream->time_base = w.audio->time_base;
	}

	w.frame = ff().av_frame_alloc();
	w.packet = ff().av_packet_alloc();
	if (!w.frame || !w.packet)
		return done(w.fail("out of memory", AVERROR(ENOMEM)));
	// The file is created after the encoders have started, so a refused description or a failed
	// encoder leaves no new file behind.
	if ((r = ff().avio_open(&w.out->pb, path, AVIO_FLAG_WRITE)) < 0)
		return done(w.fail("the file cannot be created", r));
	w.opened = true;
	if ((r = ff().avformat_write_header(w.out, nullptr)) < 0)
		return done(w.fail("the header cannot be written", r));

	std::vector<int16_t> samples;
	for (int i = 0; i < spec.frames; i++) {
		// Unref also clears the frame's fields, and the same frame carries sound below, so format
		// and size are set again for each picture.
		ff().av_frame_unref(w.frame);
		w.frame->format = w.video->pix_fmt;
		w.frame->width = spec.width;
		w.frame->height = spec.height;
		if ((r = ff().av_frame_get_buffer(w.frame, 0)) < 0)
			return done(w.fail("out of memory", r));
		// Gives the unused fourth byte a fixed value. Rows are linesize bytes apart, which can be
		// more than 4 * width.
		for (int y = 0; y < spec.height; y++)
			for (int x = 0; x < spec.width; x++)
				w.frame->data[0][y * w.frame->linesize[0] + 4 * x + 3] = 0;
		if (spec.picture)
			spec.picture(i, w.frame->data[0], w.frame->linesize[0]);
		w.frame->pts = i;
		if (!w.encode(w.video, w.video_stream, w.frame))
			return done(false);

		if (w.audio) {
			// The sound that belongs to this picture's time.
			auto sample_at = [&](int64_t f) {
				// Computed from the start each time, so rounding never accumulates: 48000 Hz at
				// 30000/1001 fps starts pictures at samples 0, 1601, 3203, 4804, 6406 and 8008.
				return f * spec.audio_rate * spec.rate_den / spec.rate_num;
			};
			int64_t first = sample_at(i);
			int count = (int)(sample_at(i + 1) - first);
			// With fewer samples than pictures per second, some pictures have no sample of their
			// own.
			if (count <= 0)
				continue;
			samples.assign((size_t)count * (size_t)spec.audio_channels, 0);
			if (spec.sound)
				spec.sound(first, samples.data(), count);
			ff().av_frame_unref(w.frame);
			w.frame->format = AV_SAMPLE_FMT_S16;
			w.frame->nb_samples = count;
			w.frame->sample_rate = spec.audio_rate;
			ff().av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
			if ((r = ff().av_frame_get_buffer(w.frame, 0)) < 0)
				return done(w.fail("out of memory", r));
			// S16 is a packed format, so all channels lie interleaved in data[0], just as the
			// callback wrote them.
			memcpy(w.frame->data[0], samples.data(), samples.size() * sizeof(int16_t));
			w.frame->pts = first;
			if (!w.encode(w.audio, w.audio_stream, w.frame))
				return done(false);
		}
	}
	// A null frame drains what the encoder still holds; this must come before the trailer.
	if (!w.encode(w.video, w.video_stream, nullptr))
		return done(false);
	if (w.audio && !w.encode(w.audio, w.audio_stream, nullptr))
		return done(false);
	if ((r = ff().av_write_trailer(w.out)) < 0)
		return done(w.fail("the file cannot be finished", r));
	return done(true);
}
