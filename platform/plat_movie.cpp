/*
 * Opens a movie file through FFmpeg, decodes one picture per call, and hands out pictures as
 * device pixels and sound as interleaved 16-bit samples. PlatMovie::open must succeed first: it
 * loads the library, checks the streams and starts the decoders. decode_next then reads packets
 * until a picture comes out, and sound packets met on the way are decoded into a bounded queue.
 * copy_picture scales the current picture into the caller's memory, and take_audio empties the
 * queue. The state is shared through Impl without locking. Picture errors end decoding for good,
 * while sound errors are merely counted.
 */
#include "platform/plat_movie.h"

#include "platform/plat_ffmpeg.h"

#include <cstring>
#include <mutex>

#include "platform/plat_device.h"

namespace {

// Containers a movie may come in. Playlists, concatenation lists and the like
// are left out on purpose: they would let a file make the decoder open other
// files.
constexpr const char *MOVIE_FORMATS =
	"bink,nut,matroska,webm,avi,mov,mp4,ogg,mpeg,mpegts,flv,ivf,asf,yuv4mpegpipe";

std::string av_error_text(int code)
{
	char buf[AV_ERROR_MAX_STRING_SIZE] = {};
	ff().av_strerror(code, buf, sizeof buf);
	return buf;
}

// Bytes per pixel of the device colour formats a picture may be written in;
// 0 for any other format.
int output_bytes(uint32_t format)
{
	// The zero for unlisted formats is what makes copy_picture refuse them before it touches the
	// destination.
	switch (format) {
	case GFX_FMT_R5G6B5:
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5:
	case GFX_FMT_A4R4G4B4:
	case GFX_FMT_X4R4G4B4:
	case GFX_FMT_R8G8B8:
	case GFX_FMT_X8R8G8B8:
	case GFX_FMT_A8R8G8B8:
		return gfx_format_bytes(format);
	default:
		return 0;
	}
}

} // namespace

// Owns each FFmpeg object of one open movie. Pointers start null and streams at -1, so an open
// that stops halfway can be destroyed like a complete one.
struct PlatMovie::Impl {
	PlatMovieInfo info;
	AVFormatContext *format = nullptr;
	AVCodecContext *video = nullptr;
	AVCodecContext *audio = nullptr;
	int video_stream = -1;
	int audio_stream = -1;
	AVPacket *packet = nullptr;
	AVFrame *picture = nullptr;
	AVFrame *sound = nullptr;
	SwsContext *scaler = nullptr;
	std::vector<uint8_t> scratch; // 32-bit pixels on their way to a narrower layout
	int scaler_key[5] = {}; // source width, height, format; target width, height and format below
	int scaler_target = -1;
	SwrContext *resampler = nullptr;
	int resampler_format = -1;
	std::vector<int16_t> audio_queue;
	// Counted in int16_t values over all channels, not in sample frames or bytes, to match
	// audio_queue.size().
	size_t audio_limit = 0;
	std::vector<int16_t> audio_buffer;
	int frames = 0;
	bool have_picture = false;
	// Set when the file has no more packets; the decoder may still hold delayed pictures then. The
	// flag ended follows once those are out too.
	bool input_done = false;
	bool ended = false;
	bool failed = false;
	int sound_errors = 0;
	std::string error;

	// FFmpeg's free functions accept null objects, so nothing is tested here. They are reached
	// through ff(), which is why open creates a PlatMovie only after the library has loaded.
	~Impl()
	{
		ff().sws_freeContext(scaler);
		ff().swr_free(&resampler);
		ff().av_frame_free(&picture);
		ff().av_frame_free(&sound);
		ff().av_packet_free(&packet);
		ff().avcodec_free_context(&video);
		ff().avcodec_free_context(&audio);
		ff().avformat_close_input(&format);
	}

	// Returns -1 so that decode_next can fail and return in one statement. The failed flag is not
	// cleared again, so later decode_next calls also give -1.
	int fail(const std::string &why)
	{
		failed = true;
		error = why;
		return -1;
	}

	bool open_audio();
	SwsContext *scaler_for(const AVFrame *f, int width, int height, AVPixelFormat out_format);
	void decode_audio(const AVPacket *pkt);
	void drain_audio();
	void queue_sound(const AVFrame *frame);
};

PlatMovie::PlatMovie() : impl_(std::make_unique<Impl>()) {}
PlatMovie::~PlatMovie() = default;

const PlatMovieInfo &PlatMovie::info() const
{
	return impl_->info;
}

int PlatMovie::frames_decoded() const
{
	return impl_->frames;
}

const std::string &PlatMovie::error() const
{
	return impl_->error;
}

int PlatMovie::sound_errors() const
{
	return impl_->sound_errors;
}

std::unique_ptr<PlatMovie> PlatMovie::open(const char *path, std::string *error)
{
	std::string dummy;
	std::string &why = error ? *error : dummy;
	why.clear();
	if (!plat_ffmpeg_load(&why))
		return nullptr;
	if (!path || !path[0]) {
		why = "no file name";
		return nullptr;
	}
	std::unique_ptr<PlatMovie> movie(new PlatMovie());
	Impl &m = *movie->impl_;

	AVDictionary *options = nullptr;
	// Both lists apply while the file is opened: data is read through the file protocol alone, and
	// a container outside MOVIE_FORMATS is refused.
	ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
	ff().av_dict_set(&options, "format_whitelist", MOVIE_FORMATS, 0);
	// "file:" keeps a name that looks like another protocol a plain file.
	std::string url = std::string("file:") + path;
	int r = ff().avformat_open_input(&m.format, url.c_str(), nullptr, &options);
	ff().av_dict_free(&options);
	if (r < 0) {
		why = "cannot be read as a movie (" + av_error_text(r) + ")";
		return nullptr;
	}
	m.info.container = m.format->iformat->name;
	r = ff().avformat_find_stream_info(m.format, nullptr);
	if (r < 0) {
		why = "its streams cannot be read (" + av_error_text(r) + ")";
		return nullptr;
	}

	const AVCodec *codec = nullptr;
	m.video_stream = ff().av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
	if (m.video_stream < 0 || !codec) {
		why = m.video_stream == AVERROR_DECODER_NOT_FOUND ? "its pictures are in a format this system cannot decode"
								  : "it holds no pictures";
		return nullptr;
	}
	AVStream *st = m.format->streams[m.video_stream];
	const AVCodecParameters *par = st->codecpar;
	m.info.video_codec = ff().avcodec_get_name(par->codec_id);
	// Checked before a decoder is allocated. decode_next checks each picture again, because the
	// size inside the stream can differ from the one the container states.
	if (par->width < 1 || par->height < 1 || par->width > PLAT_MOVIE_MAX_SIDE || par->height > PLAT_MOVIE_MAX_SIDE) {
		why = "its picture size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
		      " is not accepted";
		return nullptr;
	}
	m.info.width = par->width;
	m.info.height = par->height;

	AVRational rate = st->avg_frame_rate;
	// The average rate can be unset (0/0 or 0/1); the stream's base rate is the fallback. A rate
	// exactly at PLAT_MOVIE_MAX_FPS passes.
	if (rate.num <= 0 || rate.den <= 0)
		rate = st->r_frame_rate;
	if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, AVRational{PLAT_MOVIE_MAX_FPS, 1}) > 0) {
		why = "its frame rate " + std::to_string(rate.num) + "/" + std::to_string(rate.den) + " is not accepted";
		return nullptr;
	}
	// Stores the rate in lowest terms: 50/2 becomes 25/1, while 30000/1001 stays as it is.
	ff().av_reduce(&m.info.rate_num, &m.info.rate_den, rate.num, rate.den, INT32_MAX);

	int64_t count = st->nb_frames;
	// Without a stored count, the duration is converted into units of one picture. A duration of
	// 10000 in a 1/1000 time base is 10 seconds, which at 25 pictures a second gives 250. When
	// neither is known the count stays 0.
	if (count <= 0 && st->duration > 0 && st->duration != AV_NOPTS_VALUE)
		count = ff().av_rescale_q(st->duration, st->time_base, av_inv_q(rate));
	// More than a day of pictures is no count a real movie gives.
	if (count < 0 || count > (int64_t)PLAT_MOVIE_MAX_FPS * 86400)
		count = 0;
	m.info.frame_count = (int)count;

	m.video = ff().avcodec_alloc_context3(codec);
	if (!m.video || ff().avcodec_parameters_to_context(m.video, par) < 0) {
		why = "out of memory";
		return nullptr;
	}
	m.video->thread_count = 1;
	r = ff().avcodec_open2(m.video, codec, nullptr);
	if (r < 0) {
		why = "its picture decoder cannot start (" + av_error_text(r) + ")";
		return nullptr;
	}
	m.packet = ff().av_packet_alloc();
	m.picture = ff().av_frame_alloc();
	m.sound = ff().av_frame_alloc();
	if (!m.packet || !m.picture || !m.sound) {
		why = "out of memory";
		return nullptr;
	}
	// A movie whose sound cannot be decoded still shows its pictures.
	m.open_audio();
	// Nothing else of the file is read.
	for (unsigned i = 0; i < m.format->nb_streams; i++) {
		// With no usable sound audio_stream is still -1, so the sound streams are discarded as
		// well.
		if ((int)i != m.video_stream && (int)i != m.audio_stream)
			m.format->streams[i]->discard = AVDISCARD_ALL;
	}
	return movie;
}

bool PlatMovie::Impl::open_audio()
{
	const AVCodec *codec = nullptr;
	// Passing the video stream makes FFmpeg prefer sound that belongs to the same program as the
	// pictures.
	int s = ff().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video_stream, &codec, 0);
	if (s < 0 || !codec)
		return false;
	const AVCodecParameters *par = format->streams[s]->codecpar;
	int channels = par->ch_layout.nb_channels;
	if (channels < 1 || channels > PLAT_MOVIE_MAX_CHANNELS || par->sample_rate < 1 || par->sample_rate > 384000)
		return false;
	audio = ff().avcodec_alloc_context3(codec);
	if (!audio || ff().avcodec_parameters_to_context(audio, par) < 0 || ff().avcodec_open2(audio, codec, nullptr) < 0) {
		// Freeing also sets audio back to null, which decode_next tests before it flushes the
		// sound decoder. audio_stream is assigned only after this point, so packets reach
		// decode_audio only when a decoder is open.
		ff().avcodec_free_context(&audio);
		return false;
	}
	audio_stream = s;
	info.audio_codec = ff().avcodec_get_name(par->codec_id);
	info.audio_rate = audio->sample_rate;
	info.audio_channels = audio->ch_layout.nb_channels;
	// Widened to size_t before multiplying so the product does not overflow int. Stereo at 48000
	// Hz takes 96000 values for each second allowed.
	audio_limit = (size_t)info.audio_rate * (size_t)info.audio_channels * PLAT_MOVIE_MAX_AUDIO_SECONDS;
	return true;
}

void PlatMovie::Impl::queue_sound(const AVFrame *frame)
{
	// The rate and channel count in info hold for the whole movie, so a frame that differs is
	// counted and dropped rather than mixed into the queue.
	if (frame->ch_layout.nb_channels != info.audio_channels || frame->sample_rate != info.audio_rate ||
	    frame->nb_samples <= 0) {
		sound_errors++;
		return;
	}
	// Built on the first frame and again when the sample format changes. Input and output rates
	// are equal, so it converts only sample format and channel layout.
	if (!resampler || resampler_format != frame->format) {
		ff().swr_free(&resampler);
		AVChannelLayout out_layout;
		ff().av_channel_layout_default(&out_layout, info.audio_channels);
		AVChannelLayout in_layout;
		if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
			ff().av_channel_layout_default(&in_layout, info.audio_channels);
		else
			ff().av_channel_layout_copy(&in_layout, &frame->ch_layout);
		int r = ff().swr_alloc_set_opts2(&resampler, &out_layout, AV_SAMPLE_FMT_S16, info.audio_rate, &in_layout,
					    (AVSampleFormat)frame->format, info.audio_rate, 0, nullptr);
		ff().av_channel_layout_uninit(&in_layout);
		ff().av_channel_layout_uninit(&out_layout);
		if (r < 0 || ff().swr_init(resampler) < 0) {
			// Leaves resampler null, so the next frame tries to build it afresh.
			ff().swr_free(&resampler);
			sound_errors++;
			return;
		}
		resampler_format = frame->format;
	}
	// An upper bound in samples per channel; swr_convert reports how many it really wrote.
	int room = ff().swr_get_out_samples(resampler, frame->nb_samples);
	if (room <= 0)
		return;
	audio_buffer.resize((size_t)room * (size_t)info.audio_channels);
	// AV_SAMPLE_FMT_S16 is interleaved, so one output plane holds all channels.
	uint8_t *out[1] = {reinterpret_cast<uint8_t *>(audio_buffer.data())};
	int got = ff().swr_convert(resampler, out, room, (const uint8_t **)frame->extended_data, frame->nb_samples);
	if (got < 0) {
		sound_errors++;
		return;
	}
	// Samples per channel become queue values: 1024 stereo samples are 2048. A block that would
	// pass audio_limit is dropped whole and is not counted as a sound error, so the queue stays
	// bounded when take_audio is not called.
	size_t n = (size_t)got * (size_t)info.audio_channels;
	if (audio_queue.size() + n > audio_limit)
		return;
	audio_queue.insert(audio_queue.end(), audio_buffer.begin(), audio_buffer.begin() + (ptrdiff_t)n);
}

void PlatMovie::Impl::drain_audio()
{
	for (;;) {
		int r = ff().avcodec_receive_frame(audio, sound);
		// Neither code is an error: the first means the decoder wants another packet, the second
		// that it is fully flushed.
		if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
			return;
		if (r < 0) {
			sound_errors++;
			return;
		}
		queue_sound(sound);
		ff().av_frame_unref(sound);
	}
}

void PlatMovie::Impl::decode_audio(const AVPacket *pkt)
{
	int r = ff().avcodec_send_packet(audio, pkt);
	// The decoder takes no input while its output is waiting. The packet was not consumed, so it
	// is sent again after draining.
	if (r == AVERROR(EAGAIN)) {
		drain_audio();
		r = ff().avcodec_send_packet(audio, pkt);
	}
	if (r < 0 && r != AVERROR_EOF)
		sound_errors++;
	drain_audio();
}

SwsContext *PlatMovie::Impl::scaler_for(const AVFrame *f, int width, int height, AVPixelFormat out_format)
{
	// The scaler is reused while source size, source format, target size and target format all
	// stay the same; a change in one of them rebuilds it.
	int key[5] = {f->width, f->height, f->format, width, height};
	if (scaler && memcmp(key, scaler_key, sizeof key) == 0 && scaler_target == out_format)
		return scaler;
	ff().sws_freeContext(scaler);
	scaler = ff().sws_alloc_context();
	if (!scaler)
		return nullptr;
	// These options must be set before sws_init_context, which fixes the conversion.
	ff().av_opt_set_int(scaler, "srcw", f->width, 0);
	ff().av_opt_set_int(scaler, "srch", f->height, 0);
	ff().av_opt_set_int(scaler, "src_format", f->format, 0);
	ff().av_opt_set_int(scaler, "dstw", width, 0);
	ff().av_opt_set_int(scaler, "dsth", height, 0);
	ff().av_opt_set_int(scaler, "dst_format", out_format, 0);
	ff().av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, 0);
	if (ff().sws_init_context(scaler, nullptr, nullptr) < 0) {
		ff().sws_freeContext(scaler);
		scaler = nullptr;
		return nullptr;
	}
	memcpy(scaler_key, key, sizeof key);
	scaler_target = out_format;
	return scaler;
}

int PlatMovie::decode_next()
{
	Impl &m = *impl_;
	if (m.failed)
		return -1;
	if (m.ended)
		return 0;
	// Each round asks for a picture first and feeds a packet only when the decoder reports EAGAIN.
	// That order means the decoder has room for the packet, so a negative result from sending one
	// is treated as a real failure.
	for (;;) {
		int r = ff().avcodec_receive_frame(m.video, m.picture);
		if (r == 0) {
			if (m.picture->width < 1 || m.picture->height < 1 || m.picture->width > PLAT_MOVIE_MAX_SIDE ||
			    m.picture->height > PLAT_MOVIE_MAX_SIDE) {
				m.have_picture = false;
				return m.fail("picture " + std::to_string(m.frames + 1) + " has a size that is not accepted");
			}
			m.frames++;
			m.have_picture = true;
			return 1;
		}
		if (r == AVERROR_EOF) {
			m.ended = true;
			return 0;
		}
		if (r != AVERROR(EAGAIN))
			return m.fail("picture " + std::to_string(m.frames + 1) + " cannot be decoded (" + av_error_text(r) +
				      ")");
		if (m.input_done) {
			// The decoder waits for input the file no longer has.
			m.ended = true;
			return 0;
		}
		r = ff().av_read_frame(m.format, m.packet);
		if (r == AVERROR_EOF) {
			m.input_done = true;
			// A null packet starts flushing. The loop then goes on receiving, so pictures held
			// back for reordering still come out before the end is reported.
			ff().avcodec_send_packet(m.video, nullptr);
			if (m.audio) {
				ff().avcodec_send_packet(m.audio, nullptr);
				m.drain_audio();
			}
			continue;
		}
		if (r < 0)
			return m.fail("the file cannot be read after picture " + std::to_string(m.frames) + " (" +
				      av_error_text(r) + ")");
		if (m.packet->stream_index == m.video_stream) {
			r = ff().avcodec_send_packet(m.video, m.packet);
			ff().av_packet_unref(m.packet);
			if (r < 0)
				return m.fail("picture " + std::to_string(m.frames + 1) + " cannot be decoded (" +
					      av_error_text(r) + ")");
		} else {
			if (m.packet->stream_index == m.audio_stream)
				m.decode_audio(m.packet);
			ff().av_packet_unref(m.packet);
		}
	}
}

bool PlatMovie::copy_picture(void *dst, int pitch, int width, int height, uint32_t format)
{
	Impl &m = *impl_;
	int bytes = output_bytes(format);
	if (!m.have_picture || !dst || bytes == 0)
		return false;
	// Rows must fit the pitch: 640 pixels of 2 bytes need at least 1280. This also rules out a
	// negative pitch, meaning a bottom-up destination.
	if (width < 1 || height < 1 || width > PLAT_MOVIE_MAX_SIDE || height > PLAT_MOVIE_MAX_SIDE ||
	    pitch < width * bytes)
		return false;
	const AVFrame *f = m.picture;
	SwsContext *scaler = m.scaler_for(f, width, height, AV_PIX_FMT_BGR0);
	if (!scaler) {
		// Sets the error text but not the failed flag, so decoding can go on after a picture that
		// could not be converted.
		m.error = "the pictures' pixel format cannot be converted";
		return false;
	}
	// The library scales into 32-bit pixels; narrower layouts are made from
	// those by our own rounding, so a flat area stays flat and every pixel is
	// opaque whatever the layout.
	bool direct = bytes == 4;
	uint8_t *target = static_cast<uint8_t *>(dst);
	int target_pitch = pitch;
	if (!direct) {
		// Holds the whole scaled picture at 4 bytes a pixel with no row padding, so at width 640
		// row 2 starts at byte 5120.
		m.scratch.resize((size_t)width * (size_t)height * 4);
		target = m.scratch.data();
		target_pitch = width * 4;
	}
	uint8_t *planes[4] = {target, nullptr, nullptr, nullptr};
	int strides[4] = {target_pitch, 0, 0, 0};
	// sws_scale returns the number of rows written; fewer than asked counts as failure.
	if (ff().sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides) != height) {
		m.error = "a picture could not be converted";
		return false;
	}
	for (int y = 0; y < height; y++) {
		uint8_t *row = target + (size_t)y * (size_t)target_pitch;
		// The fourth byte of BGR0 has no defined value after scaling, so it is set to 255 before a
		// narrower format may read it as alpha.
		for (int x = 0; x < width; x++)
			row[4 * x + 3] = 0xFF;
		if (!direct)
			gfx_pixels_from_bgra8(format, row, static_cast<uint8_t *>(dst) + (size_t)y * (size_t)pitch, width);
	}
	return true;
}

void PlatMovie::take_audio(std::vector<int16_t> &out)
{
	Impl &m = *impl_;
	// Appends, keeping what out already holds. Clearing the queue afterwards makes room under
	// audio_limit for the next packets.
	out.insert(out.end(), m.audio_queue.begin(), m.audio_queue.end());
	m.audio_queue.clear();
}
