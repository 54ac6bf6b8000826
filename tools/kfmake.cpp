// Builds a `.kf` bitmap font from a scalable system font through FreeType.
//
//   kfmake OUT.kf FONT_FILE PIXEL_SIZE [FIRST [LAST]]
//
// Characters FIRST..LAST (default 32..126) are rasterised at PIXEL_SIZE pixels
// per em (see font_raster.h). The result is read back with the game's own
// reader before it is written.
//
// For example:
//   kfmake small.kf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 8 32 255
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/font_raster.h"

namespace {

bool parse_int(const char *text, int lo, int hi, int *out)
{
	char *end = nullptr;
	long v = strtol(text, &end, 0);
	if (!*text || *end || v < lo || v > hi)
		return false;
	*out = (int)v;
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	int size = 0, first = 32, last = 126;
	if (argc < 4 || argc > 6 || !parse_int(argv[3], 4, 128, &size) ||
	    (argc > 4 && !parse_int(argv[4], 1, 255, &first)) || (argc > 5 && !parse_int(argv[5], first, 255, &last))) {
		fprintf(stderr, "usage: %s OUT.kf FONT_FILE PIXEL_SIZE [FIRST [LAST]]\n"
				"  PIXEL_SIZE 4..128; FIRST and LAST byte codes 1..255 (default 32..126)\n",
			argv[0]);
		return 2;
	}
	FontSource src;
	std::string bytes, error;
	Font check;
	if (!font_rasterise(argv[2], size, first, last, &src, &error) ||
	    !font_raster_build(src, argv[1], &bytes, &check, &error) || !font_write(argv[1], src, &error)) {
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		return 1;
	}
	printf("%s: %d characters from %d, height %d, %zu kerning pairs, glyph page %d x %d\n", argv[1],
	       (int)src.glyphs.size(), first, src.height, src.kerning.size(), check.page_width, check.page_height);
	return 0;
}
