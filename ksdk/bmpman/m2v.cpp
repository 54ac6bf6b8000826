#include "ksdk/bmpman/m2v.h"

#include <climits>

int m2v_parse_size(const uint8_t *data, size_t size, int *width, int *height)
{
	if (!data || size < 8 || size > size_t(INT_MAX))
		return 0;
	if (width)
		*width = data[4] << 4 | data[5] >> 4;
	if (height)
		*height = (data[5] & 15) << 8 | data[6];
	return int(size);
}
