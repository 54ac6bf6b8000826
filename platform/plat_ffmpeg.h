/*
 * Turns one list of FFmpeg function names into a table of typed function pointers that is filled
 * at run time. The list is expanded twice: below, to declare the table's members, and in the
 * loader, to look each name up with dlsym. The FFmpeg headers supply the types and the major
 * versions from which the loader builds the library names. A caller first needs true from
 * plat_ffmpeg_load, then calls through ff(), as in ff().av_frame_alloc(). Load runs under a once
 * flag and its outcome is kept, so a failed load is not tried again and later calls report the
 * same reason.
 */
#pragma once
// The FFmpeg functions the platform layer uses, loaded on first use rather
// than linked. Linked, FFmpeg and the libraries it depends on (well over a
// hundred shared objects) are mapped and relocated at every start of the game,
// of each tool and of each test process, a third of a second of work each time,
// although only movies and compressed sounds need them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

// Each entry hands its name to whatever macro is passed as X, which uses it both as a C++
// identifier and, in the loader, as the text given to dlsym. A name must therefore be declared by
// the headers above and be exported by one of the loaded libraries; a macro or a static inline
// function such as av_q2d would not be found. Every entry is mandatory: one missing symbol makes
// the whole load fail, even for callers that never use it. The order only decides the member order
// and which missing name is reported first.
#define PLAT_FFMPEG_FUNCTIONS(X)                                                                                   \
	X(av_channel_layout_copy)                                                                                  \
	X(av_channel_layout_default)                                                                               \
	X(av_channel_layout_uninit)                                                                                \
	X(av_dict_free)                                                                                            \
	X(av_dict_set)                                                                                             \
	X(av_frame_alloc)                                                                                          \
	X(av_frame_free)                                                                                           \
	X(av_frame_get_buffer)                                                                                     \
	X(av_frame_unref)                                                                                          \
	X(av_log_set_level)                                                                                        \
	X(av_mallocz)                                                                                              \
	X(av_opt_set_int)                                                                                          \
	X(av_reduce)                                                                                               \
	X(av_rescale_q)                                                                                            \
	X(av_strerror)                                                                                             \
	X(av_new_packet)                                                                                           \
	X(av_packet_alloc)                                                                                         \
	X(av_packet_free)                                                                                          \
	X(av_packet_rescale_ts)                                                                                    \
	X(av_packet_unref)                                                                                         \
	X(avcodec_alloc_context3)                                                                                  \
	X(avcodec_find_decoder)                                                                                    \
	X(avcodec_find_encoder)                                                                                    \
	X(avcodec_free_context)                                                                                    \
	X(avcodec_get_name)                                                                                        \
	X(avcodec_open2)                                                                                           \
	X(avcodec_parameters_from_context)                                                                         \
	X(avcodec_parameters_to_context)                                                                           \
	X(avcodec_receive_frame)                                                                                   \
	X(avcodec_receive_packet)                                                                                  \
	X(avcodec_send_frame)                                                                                      \
	X(avcodec_send_packet)                                                                                     \
	X(av_find_best_stream)                                                                                     \
	X(av_interleaved_write_frame)                                                                              \
	X(av_read_frame)                                                                                           \
	X(av_write_trailer)                                                                                        \
	X(avformat_alloc_output_context2)                                                                          \
	X(avformat_close_input)                                                                                    \
	X(avformat_find_stream_info)                                                                               \
	X(avformat_free_context)                                                                                   \
	X(avformat_new_stream)                                                                                     \
	X(avformat_open_input)                                                                                     \
	X(avformat_write_header)                                                                                   \
	X(swr_alloc_set_opts2)                                                                                     \
	X(swr_convert)                                                                                             \
	X(swr_free)                                                                                                \
	X(swr_get_out_samples)                                                                                     \
	X(swr_init)                                                                                                \
	X(sws_alloc_context)                                                                                       \
	X(sws_init_context)                                                                                        \
	X(sws_scale)                                                                                                \
	X(sws_freeContext)                                                                                          \
	X(avio_open)                                                                                                \
	X(avio_closep)

// The one table has static storage, so its pointers are null until the load fills them. A load
// that stops halfway leaves it partly filled: if sws_scale were missing, the entries listed before
// it would be set while it and those after it stayed null. A non-null member is thus no proof of a
// complete load; only the result of plat_ffmpeg_load is.
struct PlatFfmpeg {
// The pointer type comes from the header's own declaration, so the signatures can't drift from it.
// decltype does not evaluate its operand, so naming the function here creates no link dependency
// on FFmpeg. The leading :: picks the global function rather than the member of the same name. For
// example, av_frame_alloc becomes a member of type AVFrame *(*)(void).
#define PLAT_FFMPEG_MEMBER(name) decltype(&::name) name;
	// Because the loader expands this same list, no member can be declared here without also being
	// resolved there. The helper macro is dropped right after use, while the list stays defined
	// for the loader.
	PLAT_FFMPEG_FUNCTIONS(PLAT_FFMPEG_MEMBER)
#undef PLAT_FFMPEG_MEMBER
};

// Loads the libraries once (thread-safe); false with the reason in *error (may
// be null) when a library or one of its functions is missing. Every entry
// point that decodes or encodes calls it before using ff().
bool plat_ffmpeg_load(std::string *error);
// The loaded functions; only valid after plat_ffmpeg_load returned true.
const PlatFfmpeg &ff();
