#pragma once
// The 2D quads a recording graphics device was asked to draw, in order: their
// screen rectangles, vertex colours, blends and textures, read back from the
// draws' vertices and states. For tests of code that draws images and text
// through the front end (gadgets, the HUD).
#include <cmath>
#include <cstring>
#include <vector>

#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "platform/plat_device.h"
#include "platform/plat_record_device.h"

struct RecordedQuad {
	int x, y, w, h;   // screen pixels (the half-pixel offset taken off)
	uint32_t argb;    // the first vertex's colour
	bool additive;    // blended onto the screen by adding, not over it
	int texture;      // the device's texture number (0: none)

	int r() const { return (int)(argb >> 16 & 255); }
	int g() const { return (int)(argb >> 8 & 255); }
	int b() const { return (int)(argb & 255); }
	int a() const { return (int)(argb >> 24); }
};

// Every four vertices of every triangle-list draw make one quad.
inline std::vector<RecordedQuad> recorded_quads(const RecordLog &log)
{
	std::vector<RecordedQuad> out;
	for (const RecordedDraw &d : log.draws) {
		const size_t n = d.vertices.size() / sizeof(BatchVertex);
		std::vector<BatchVertex> v(n);
		if (n)
			std::memcpy(v.data(), d.vertices.data(), n * sizeof(BatchVertex));
		const bool additive = d.render_state[GFX_RS_DEST_BLEND] == GFX_BLEND_ONE;
		for (size_t i = 0; i + 3 < n; i += 4) {
			const float x0 = v[i].x + 0.5f, y0 = v[i].y + 0.5f;
			const float x1 = v[i + 2].x + 0.5f, y1 = v[i + 2].y + 0.5f;
			out.push_back({(int)std::lround(x0), (int)std::lround(y0), (int)std::lround(x1 - x0),
				       (int)std::lround(y1 - y0), v[i].diffuse, additive, d.texture[0]});
		}
	}
	return out;
}
