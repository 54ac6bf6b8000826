#include "ksdk/bmpman/jpegwrite.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "platform/plat_fs.h"

namespace {

struct JpegError {
	jpeg_error_mgr mgr;
	std::jmp_buf jump;
};

// The library's own error exit ends the process; ours returns to the encoder.
[[noreturn]] void error_exit(j_common_ptr cinfo)
{
	std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void no_output(j_common_ptr)
{
}

// Output into the caller's vector through a fixed chunk; nothing is allocated
// that a library error could leave behind.
struct VectorDest {
	jpeg_destination_mgr pub;
	std::vector<uint8_t> *out;
	JOCTET chunk[65536];
};

void dest_init(j_compress_ptr cinfo)
{
	auto *d = reinterpret_cast<VectorDest *>(cinfo->dest);
	d->pub.next_output_byte = d->chunk;
	d->pub.free_in_buffer = sizeof d->chunk;
}

boolean dest_empty(j_compress_ptr cinfo)
{
	auto *d = reinterpret_cast<VectorDest *>(cinfo->dest);
	d->out->insert(d->out->end(), d->chunk, d->chunk + sizeof d->chunk);
	d->pub.next_output_byte = d->chunk;
	d->pub.free_in_buffer = sizeof d->chunk;
	return TRUE;
}

void dest_term(j_compress_ptr cinfo)
{
	auto *d = reinterpret_cast<VectorDest *>(cinfo->dest);
	d->out->insert(d->out->end(), d->chunk, d->chunk + (sizeof d->chunk - d->pub.free_in_buffer));
}

// Only plain C objects live in this frame, so the long jump out of the library
// skips no destructor. False after a library error.
bool encode(const uint8_t *pixels, int width, int height, VectorDest *dest)
{
	jpeg_compress_struct cinfo;
	JpegError err;
	cinfo.err = jpeg_std_error(&err.mgr);
	err.mgr.error_exit = error_exit;
	err.mgr.output_message = no_output;
	if (setjmp(err.jump)) {
		jpeg_destroy_compress(&cinfo);
		return false;
	}
	jpeg_create_compress(&cinfo);
	dest->pub.init_destination = dest_init;
	dest->pub.empty_output_buffer = dest_empty;
	dest->pub.term_destination = dest_term;
	cinfo.dest = &dest->pub;
	cinfo.image_width = JDIMENSION(width);
	cinfo.image_height = JDIMENSION(height);
	cinfo.input_components = 3;
	cinfo.in_color_space = JCS_RGB;
	jpeg_set_defaults(&cinfo);
	cinfo.dct_method = JDCT_FLOAT;
	jpeg_start_compress(&cinfo, TRUE);
	// One row at a time: any height.
	const size_t row_bytes = size_t(width) * 3;
	while (cinfo.next_scanline < cinfo.image_height) {
		JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * row_bytes);
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);
	return true;
}

} // namespace

bool jpeg_encode_rgb(std::vector<uint8_t> &out, const uint8_t *pixels, int width, int height)
{
	out.clear();
	if (!pixels || width < 1 || height < 1 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
		return false;
	auto dest = std::make_unique<VectorDest>();
	dest->out = &out;
	if (!encode(pixels, width, height, dest.get()))
		out.clear();
	return !out.empty();
}

void jpeg_write_rgb(const char *file_name, const uint8_t *pixels, int width, int height)
{
	if (!file_name)
		return;
	std::vector<uint8_t> data;
	if (!jpeg_encode_rgb(data, pixels, width, height))
		return;
	// A file written in full replaces the old one; a failed write leaves nothing.
	FILE *f = plat_fs_open(file_name, "wb");
	if (!f)
		return;
	std::fwrite(data.data(), 1, data.size(), f);
	std::fclose(f);
}
