// TGA, PCX and .m2v files read and written by name through the file system.
#include <cstring>
#include <string>
#include <vector>

#include "ksdk/bmpman/m2v.h"
#include "ksdk/bmpman/pcxutils.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/os/console.h"
#include "tests/bmpman/image_fixture.h"

using imagefix::Bytes;

namespace {

// The bytes step by 5 and repeat only after 256, so all 24 bytes of a 4 x 2 image differ and a
// shifted or swapped one is noticed.
imagefix::Tga small_tga(int w, int h)
{
	imagefix::Tga t;
	t.width = w;
	t.height = h;
	t.depth = 24;
	for (int i = 0; i < w * h * 3; i++)
		t.data.push_back(uint8_t(i * 5));
	return t;
}

} // namespace

TEST_F(ImageFilesTest, TgaNamesAndTheirFallbacks)
{
	put("art/wall.tga", imagefix::tga(small_tga(4, 2)));
	// Only the header claims 20000 pixels across; the data is still that of one pixel, and the
	// header read alone must refuse it.
	imagefix::Tga huge = small_tga(1, 1);
	huge.width = 20000;
	put("art/huge.tga", imagefix::tga(huge));
	put("art/broken.tga", Bytes{1, 2, 3});
	mount();

	int w = 0, h = 0, d = 0;
	ASSERT_EQ(tga_read_header("wall", &w, &h, &d, t_art), 0) << "found with .tga added";
	EXPECT_EQ(w, 4);
	EXPECT_EQ(h, 2);
	EXPECT_EQ(d, 24);
	EXPECT_EQ(tga_read_header("wall.png", &w, &h, &d, t_art), 1) << "a name with an extension is taken as it is";
	EXPECT_EQ(tga_read_header("missing", &w, &h, &d, t_art), 1);
	EXPECT_EQ(tga_read_header("huge.tga", &w, &h, &d, t_art), 1);
	EXPECT_EQ(tga_read_header("broken.tga", &w, &h, &d, t_art), 1);

	std::vector<uint8_t> px(4 * 2 * 3);
	// Unlike the header read above, which looks for wall.png itself and fails, the pixel read
	// swaps the extension for .tga.
	ASSERT_EQ(tga_read_pixels("wall.png", px.data(), px.size(), nullptr, t_art), 0) << "extension replaced";
	EXPECT_EQ(px, small_tga(4, 2).data);
	// The file lies in art, yet it is found in capitals through the root path type.
	ASSERT_EQ(tga_read_level("WALL.TGA", px.data(), px.size(), &w, &h, &d, nullptr, t_root), 0);
	EXPECT_EQ(w * h * d, 4 * 2 * 24);
	EXPECT_EQ(tga_read_pixels("broken.tga", px.data(), px.size(), nullptr, t_art), 1);
	// The buffer is one byte short of the 24 needed, which is an error return and not a partial
	// read.
	EXPECT_EQ(tga_read_pixels("wall.tga", px.data(), px.size() - 1, nullptr, t_art), 1);

	// A missing file ends the program here, while the header read only returns 1. The message
	// carries the name after its extension was replaced.
	EXPECT_EXIT_CODE(tga_read_pixels("missing.dds", px.data(), px.size(), nullptr, t_art), 1);
	EXPECT_NE(std::strstr(console_last_fatal_text(), "Could not open file: missing.tga"), nullptr);
}

TEST_F(ImageFilesTest, TgaWritersMakeFilesTheReaderTakes)
{
	// Mounted before anything is written, because the writers need the path type that mount()
	// registers.
	mount();
	const int w = 40, h = 30;
	std::vector<uint8_t> shot(w * h * 3);
	// Equal bytes come in runs of 97, long enough for the run-length file to shrink. As 97 is no
	// multiple of 3, some pixels mix two values.
	for (size_t i = 0; i < shot.size(); i++)
		shot[i] = uint8_t(i / 97);
	ASSERT_EQ(tga_write("shot0001.bmp", shot.data(), w, h, 24, t_root), 0);
	ASSERT_EQ(tga_write_rle("shot0002", shot.data(), w, h, 24, t_root), 0);
	EXPECT_EQ(bytes_of("shot0001.tga").size(), 18u + shot.size());
	EXPECT_LT(bytes_of("shot0002.tga").size(), 18u + shot.size());
	// The scan made at the first mount knows nothing of the two new files.
	remount();
	for (const char *name : {"shot0001.tga", "shot0002.tga"}) {
		std::vector<uint8_t> back(shot.size());
		ASSERT_EQ(tga_read_pixels(name, back.data(), back.size(), nullptr, t_root), 0) << name;
		EXPECT_EQ(back, shot) << name;
	}
	EXPECT_EQ(tga_write("bad.tga", shot.data(), 0, h, 24, t_root), -1);
	EXPECT_EQ(tga_write("../outside.tga", shot.data(), w, h, 24, t_root), -1);
}

TEST_F(ImageFilesTest, PcxByNameAndWriter)
{
	mount();
	const int w = 7, h = 3;
	std::vector<uint8_t> px(w * h), pal(768);
	// 250 has its top two bits set, which PCX reserves for run counts, so even a single such byte
	// has to be stored as a run. The ten of them fill row 0 and go on into row 1.
	for (int i = 0; i < w * h; i++)
		px[size_t(i)] = uint8_t(i < 10 ? 250 : i);
	for (int i = 0; i < 768; i++)
		pal[size_t(i)] = uint8_t(i / 3);
	std::vector<const uint8_t *> rows = {px.data(), px.data() + w, px.data() + 2 * w};
	ASSERT_EQ(pcx_write("title.bmp", w, h, rows.data(), pal.data()), PCX_ERROR_NONE);
	EXPECT_FALSE(bytes_of("title.pcx").empty());
	remount();

	int rw = 0, rh = 0, bits = 0;
	std::vector<uint8_t> rpal(768);
	ASSERT_EQ(pcx_read_header("title", &rw, &rh, &bits, rpal.data(), t_root), PCX_ERROR_NONE);
	EXPECT_EQ(rw, w);
	EXPECT_EQ(rh, h);
	EXPECT_EQ(bits, 8);
	EXPECT_EQ(rpal, pal);
	std::vector<uint8_t> back(w * h);
	ASSERT_EQ(pcx_read_pixels("TITLE.PCX", back.data(), back.size(), nullptr, t_root), PCX_ERROR_NONE);
	EXPECT_EQ(back, px);
	// A missing PCX comes back as an error code, where a missing TGA is fatal in the pixel read.
	EXPECT_EQ(pcx_read_pixels("nothing.pcx", back.data(), back.size(), nullptr, t_root), PCX_ERROR_OPENING);
	EXPECT_EQ(pcx_write("x.pcx", 0, 1, rows.data(), pal.data()), PCX_ERROR_WRITING);
}

TEST_F(ImageFilesTest, M2vSizeByName)
{
	Bytes movie = imagefix::m2v(352, 240, 100);
	put("art/intro.m2v", movie);
	put("art/stub.m2v", Bytes{0, 0, 1});
	mount();
	int w = 0, h = 0;
	EXPECT_EQ(m2v_read_size("intro", &w, &h), int(movie.size()));
	EXPECT_EQ(w, 352);
	EXPECT_EQ(h, 240);
	// A file too short for the header and a missing file both give 0, so the result alone does not
	// tell them apart.
	EXPECT_EQ(m2v_read_size("stub.m2v", &w, &h), 0);
	EXPECT_EQ(m2v_read_size("none.m2v", &w, &h), 0);
}
