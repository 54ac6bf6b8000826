// Frames per second of the GL device drawing 10,000 small textured, blended
// quads per frame at 640 x 480, filled the way the renderer fills its shared
// buffers: 6000 vertices and 10000 indices, appended without overwriting and
// restarted with a discard, one draw call per batch. A frame ends like the
// renderer's page flip: end of scene, present, and a 1 x 1 back-buffer lock.
// Beside it, the clear and the present alone at 800 x 600 under the identity
// ramp and under another one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/plat_device.h"
#include "platform/plat_gl_device.h"

namespace {

struct Vertex {
	float x, y, z, rhw;
	uint32_t diffuse, specular;
	float u0, v0, u1, v1;
};

constexpr uint32_t VB_VERTICES = 6000;
constexpr uint32_t IB_INDICES = 10000;
constexpr int QUADS = 10000;

struct Scene {
	SDL_Window *window = nullptr;
	std::unique_ptr<GfxDriver> driver;
	std::unique_ptr<GfxDevice> dev;
	std::unique_ptr<GfxVertexBuffer> vb;
	std::unique_ptr<GfxIndexBuffer> ib;
	std::unique_ptr<GfxTexture> tex;
	uint32_t vertex_counter = 0, index_counter = 0;

	bool open(int quad_side)
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
		window = plat_gl_window_create_hidden(640, 480);
		if (!window)
			return false;
		std::string error;
		driver = plat_gl_driver_create(window, &error);
		if (!driver)
			return false;
		GfxPresentParams p;
		p.back_buffer_width = 640;
		p.back_buffer_height = 480;
		p.back_buffer_format = GFX_FMT_A8R8G8B8;
		p.enable_auto_depth_stencil = true;
		p.auto_depth_stencil_format = GFX_FMT_D16;
		p.flags = GFX_PRESENT_FLAG_LOCKABLE_BACKBUFFER;
		p.presentation_interval = GFX_PRESENT_INTERVAL_IMMEDIATE;
		if (driver->create_device(0, p, &dev) != GFX_OK)
			return false;
		const uint32_t usage = GFX_USAGE_WRITEONLY | GFX_USAGE_DYNAMIC;
		const uint32_t fvf = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | GFX_FVF_SPECULAR | GFX_FVF_TEX2;
		if (dev->create_vertex_buffer(VB_VERTICES * 40, usage, fvf, GFX_POOL_DEFAULT, &vb) != GFX_OK ||
		    dev->create_index_buffer(IB_INDICES * 2, usage, GFX_FMT_INDEX16, GFX_POOL_DEFAULT, &ib) != GFX_OK ||
		    dev->create_texture(16, 16, 1, 0, GFX_FMT_A4R4G4B4, GFX_POOL_MANAGED, &tex) != GFX_OK)
			return false;
		GfxLockedRect lr;
		tex->lock_rect(0, &lr, nullptr, 0);
		for (int i = 0; i < 256; i++)
			static_cast<uint16_t *>(lr.bits)[i] = uint16_t(0x8000 | (i * 0x111));
		tex->unlock_rect(0);
		dev->set_stream_source(0, vb.get(), 40);
		dev->set_indices(ib.get(), 0);
		dev->set_vertex_format(fvf);
		// A clamped bitmap times the current colour and alpha, blended.
		dev->set_render_state(GFX_RS_CULL_MODE, GFX_CULL_NONE);
		dev->set_render_state(GFX_RS_Z_ENABLE, GFX_ZB_FALSE);
		dev->set_render_state(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		dev->set_render_state(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
		dev->set_render_state(GFX_RS_DEST_BLEND, GFX_BLEND_INVSRCALPHA);
		dev->set_texture_stage_state(0, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE);
		dev->set_texture_stage_state(0, GFX_TSS_COLOR_ARG1, GFX_TA_TEXTURE);
		dev->set_texture_stage_state(0, GFX_TSS_COLOR_ARG2, GFX_TA_DIFFUSE);
		dev->set_texture_stage_state(0, GFX_TSS_ALPHA_OP, GFX_TOP_MODULATE);
		dev->set_texture_stage_state(0, GFX_TSS_ALPHA_ARG1, GFX_TA_TEXTURE);
		dev->set_texture_stage_state(0, GFX_TSS_ALPHA_ARG2, GFX_TA_DIFFUSE);
		dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_U, GFX_ADDRESS_CLAMP);
		dev->set_texture_stage_state(0, GFX_TSS_ADDRESS_V, GFX_ADDRESS_CLAMP);
		dev->set_texture_stage_state(0, GFX_TSS_MIN_FILTER, GFX_FILTER_LINEAR);
		dev->set_texture_stage_state(0, GFX_TSS_MAG_FILTER, GFX_FILTER_LINEAR);
		dev->set_texture_stage_state(1, GFX_TSS_COLOR_OP, GFX_TOP_DISABLE);
		dev->set_texture(0, tex.get());
		side = float(quad_side);
		return true;
	}

	~Scene()
	{
		tex.reset();
		vb.reset();
		ib.reset();
		dev.reset();
		driver.reset();
		plat_gl_window_destroy(window);
	}

	// One batch: lock from the counters (restarting at 0 with a discard when
	// less than 640 vertices or 960 indices remain), write quads until the
	// batch is full or the frame's quads are done, draw once.
	int batch(int first_quad, int quads_left)
	{
		if (vertex_counter + 640 > VB_VERTICES || index_counter + 960 > IB_INDICES)
			vertex_counter = index_counter = 0;
		const uint32_t flag = vertex_counter == 0 ? GFX_LOCK_DISCARD : GFX_LOCK_NOOVERWRITE;
		void *vp = nullptr, *ip = nullptr;
		vb->lock(vertex_counter * 40, (VB_VERTICES - vertex_counter) * 40, &vp, flag);
		ib->lock(index_counter * 2, (IB_INDICES - index_counter) * 2, &ip, flag);
		Vertex *v = static_cast<Vertex *>(vp);
		uint16_t *idx = static_cast<uint16_t *>(ip);
		const uint32_t start_vertex = vertex_counter, start_index = index_counter;
		int n = 0;
		while (n < quads_left && vertex_counter + 4 <= VB_VERTICES && index_counter + 6 <= IB_INDICES) {
			const int q = first_quad + n;
			const float x = float((q * 37) % 632), y = float((q * 53) % 472);
			const uint32_t c = 0xC0000000u | uint32_t(q * 2654435761u >> 8 & 0xFFFFFF);
			const float xs[4] = {x - 0.5f, x + side - 0.5f, x + side - 0.5f, x - 0.5f};
			const float ys[4] = {y - 0.5f, y - 0.5f, y + side - 0.5f, y + side - 0.5f};
			const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
			for (int k = 0; k < 4; k++)
				*v++ = Vertex{xs[k], ys[k], 0.99f, 1.0f, c, 0xFF000000u, us[k], vs[k], us[k], vs[k]};
			const uint16_t b = uint16_t(vertex_counter);
			for (uint16_t o : {0, 1, 2, 0, 2, 3})
				*idx++ = uint16_t(b + o);
			vertex_counter += 4;
			index_counter += 6;
			n++;
		}
		vb->unlock();
		ib->unlock();
		dev->draw_indexed_primitive(GFX_PT_TRIANGLELIST, start_vertex, vertex_counter - start_vertex, start_index,
					    (index_counter - start_index) / 3);
		return n;
	}

	void frame()
	{
		dev->begin_scene();
		dev->clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, 0xFF203040u, 0.0f, 0);
		for (int done = 0; done < QUADS;)
			done += batch(done, QUADS - done);
		dev->end_scene();
		dev->present(nullptr, nullptr);
		GfxSurface *bb = nullptr;
		dev->back_buffer(&bb);
		const GfxRect one = {0, 0, 1, 1};
		GfxLockedRect lr;
		if (bb->lock_rect(&lr, &one, GFX_LOCK_READONLY) == GFX_OK)
			bb->unlock_rect();
	}

	float side = 8;
};

void BM_TexturedQuads(benchmark::State &state)
{
	Scene s;
	if (!s.open(int(state.range(0)))) {
		state.SkipWithError("no GL device");
		return;
	}
	s.frame(); // builds the combiner program
	const GlDeviceStats before = plat_gl_device_stats(s.dev.get());
	for (auto _ : state)
		s.frame();
	const GlDeviceStats after = plat_gl_device_stats(s.dev.get());
	const double frames = double(state.iterations());
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
	state.counters["draws/frame"] = double(after.draw_calls - before.draw_calls) / frames;
	state.counters["gl_state_calls/frame"] = double(after.state_calls - before.state_calls) / frames;
	state.counters["quads/frame"] = QUADS;
}

// Frames of an 800 x 600 back buffer cleared and presented into a window of
// the same size: the cost of the present pass, under the identity ramp
// (ramp:0) and under a brightening one (ramp:1), which the present applies
// per pixel.
void BM_ClearAndPresent(benchmark::State &state)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
	SDL_Window *window = plat_gl_window_create_hidden(800, 600);
	std::string error;
	std::unique_ptr<GfxDriver> driver = window ? plat_gl_driver_create(window, &error) : nullptr;
	std::unique_ptr<GfxDevice> dev;
	GfxPresentParams p;
	p.back_buffer_width = 800;
	p.back_buffer_height = 600;
	p.back_buffer_format = GFX_FMT_X8R8G8B8;
	p.enable_auto_depth_stencil = true;
	p.auto_depth_stencil_format = GFX_FMT_D16;
	p.presentation_interval = GFX_PRESENT_INTERVAL_IMMEDIATE;
	if (!driver || driver->create_device(0, p, &dev) != GFX_OK) {
		state.SkipWithError("no GL device");
		dev.reset();
		driver.reset();
		if (window)
			plat_gl_window_destroy(window);
		return;
	}
	if (state.range(0)) {
		GfxGammaRamp ramp;
		for (int i = 0; i < 256; i++) {
			const int v = std::min(255, i + 40);
			ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(v << 8 | v);
		}
		dev->set_gamma_ramp(0, ramp);
	}
	auto frame = [&] {
		dev->begin_scene();
		dev->clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
		dev->end_scene();
		dev->present(nullptr, nullptr);
	};
	frame(); // the rasterizer compiles the present's program on its first use
	for (auto _ : state)
		frame();
	state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	dev.reset();
	driver.reset();
	plat_gl_window_destroy(window);
}

} // namespace

BENCHMARK(BM_ClearAndPresent)->Arg(0)->Arg(1)->ArgName("ramp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TexturedQuads)->Arg(8)->Arg(16)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();
