#pragma once
// Writes the level file's lightmap section (chunk 0x1200): a signed 32-bit page
// count, then per page a signed 32-bit width and height and its texels, all
// little-endian. From version 128 a texel is three bytes r, g, b; before, one
// 16-bit word with 5 bits each of red (bits 10-14), green (5-9) and blue (0-4).
#include <cstdint>
#include <vector>

constexpr uint32_t LIGHTMAP_CHUNK_ID = 0x1200;

struct LightmapPageData {
	int width = 0, height = 0;
	// r, g, b per texel, row after row (written from version 128).
	std::vector<uint8_t> rgb;
	// 16-bit texels, written before version 128 when given; otherwise each
	// channel of rgb >> 3.
	std::vector<uint16_t> words;
};

class LightmapSectionWriter {
public:
	explicit LightmapSectionWriter(int version) : version_(version) {}

	// The count as given (it may disagree with the pages that follow).
	LightmapSectionWriter &count(int n)
	{
		s32(n);
		return *this;
	}
	// A page's width and height alone (a damaged section: no texels follow).
	LightmapSectionWriter &page_size(int width, int height)
	{
		s32(width);
		s32(height);
		return *this;
	}
	LightmapSectionWriter &page(const LightmapPageData &p)
	{
		s32(p.width);
		s32(p.height);
		const size_t n = size_t(p.width > 0 ? p.width : 0) * size_t(p.height > 0 ? p.height : 0);
		for (size_t i = 0; i < n; i++) {
			if (version_ >= 128) {
				for (int k = 0; k < 3; k++)
					bytes_.push_back(i * 3 + k < p.rgb.size() ? p.rgb[i * 3 + k] : 0);
			} else {
				uint16_t w;
				if (i < p.words.size())
					w = p.words[i];
				else {
					auto c = [&](int k) { return i * 3 + k < p.rgb.size() ? p.rgb[i * 3 + k] >> 3 : 0; };
					w = uint16_t(c(0) << 10 | c(1) << 5 | c(2));
				}
				bytes_.push_back(uint8_t(w));
				bytes_.push_back(uint8_t(w >> 8));
			}
		}
		return *this;
	}
	// A whole section: the count, then every page.
	static std::vector<uint8_t> section(int version, const std::vector<LightmapPageData> &pages)
	{
		LightmapSectionWriter w(version);
		w.count(int(pages.size()));
		for (const LightmapPageData &p : pages)
			w.page(p);
		return w.bytes();
	}
	// The section behind its chunk header {u32 id, u32 size}.
	static std::vector<uint8_t> chunk(int version, const std::vector<LightmapPageData> &pages)
	{
		const std::vector<uint8_t> body = section(version, pages);
		std::vector<uint8_t> out;
		for (uint32_t v : {LIGHTMAP_CHUNK_ID, uint32_t(body.size())})
			for (int k = 0; k < 4; k++)
				out.push_back(uint8_t(v >> (8 * k)));
		out.insert(out.end(), body.begin(), body.end());
		return out;
	}

	const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
	void s32(int v)
	{
		for (int k = 0; k < 4; k++)
			bytes_.push_back(uint8_t(uint32_t(v) >> (8 * k)));
	}

	int version_;
	std::vector<uint8_t> bytes_;
};
