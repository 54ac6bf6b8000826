#include "ksdk/bmpman/bmpman.h"

int bm_bytes_per_pixel(int format)
{
	switch (format) {
	case BM_FORMAT_565:
	case BM_FORMAT_4444:
	case BM_FORMAT_1555:
	case BM_FORMAT_TEXELS:
		return 2;
	case BM_FORMAT_888:
		return 3;
	case BM_FORMAT_8888:
		return 4;
	default:
		return 1;
	}
}

int bm_bits_per_pixel(int format)
{
	return bm_bytes_per_pixel(format) * 8;
}

bool bm_has_alpha(int format)
{
	return format == BM_FORMAT_4444 || format == BM_FORMAT_1555 || format == BM_FORMAT_8888;
}

long long bm_mip_pixel_count(int width, int height, int levels)
{
	long long total = 0;
	long long w = width, h = height;
	for (int i = 0; i < levels; i++) {
		total += w * h;
		w = w / 2 > 1 ? w / 2 : 1;
		h = h / 2 > 1 ? h / 2 : 1;
	}
	return total;
}

void bm_init()
{
}

int bm_load_animation_first(const char *, int *frames, int *fps)
{
	if (frames)
		*frames = 0;
	if (fps)
		*fps = 0;
	return -1;
}
