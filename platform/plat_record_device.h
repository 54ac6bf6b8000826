#pragma once
// A graphics device that draws nothing and writes down every call, for tests
// of the renderer. Locks hand out real memory (buffers, texture levels, image
// surfaces and a back buffer), so code that fills buffers works unchanged;
// each draw keeps a copy of the indices and vertices it would have drawn and
// of the states and textures in force. Clears fill the back buffer's pixels.
//
// Log lines are "name arg arg ..." with numbers in decimal (colours, flags and
// lock flags in 0x hex) and resources named tex<n>, vb<n>, ib<n>, surf<n>
// (image surfaces), tex<n>.<level> (texture levels) and backbuffer. Examples:
//   set_render_state 7 1
//   set_texture_stage_state 0 1 4
//   set_texture 0 tex3
//   vb1 lock 0 240000 0x2000
//   draw_indexed_primitive 4 0 4 0 2
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/plat_device.h"

struct RecordedDraw {
	uint32_t type, min_index, num_vertices, start_index, primitive_count;
	uint32_t fvf, stride, base_vertex;
	std::vector<uint16_t> indices; // the indices the draw reads
	std::vector<uint8_t> vertices; // num_vertices x stride bytes from vertex base_vertex + min_index
	int texture[GFX_MAX_STAGES];   // texture number per stage, 0 = none
	uint32_t render_state[GFX_RENDER_STATE_COUNT];
	uint32_t stage_state[GFX_MAX_STAGES][GFX_STAGE_STATE_COUNT];
	GfxViewport viewport;
};

struct RecordLog {
	std::vector<std::string> calls;
	std::vector<RecordedDraw> draws;
	// Calls whose line starts with prefix.
	size_t count(const std::string &prefix) const;
	// Lines starting with prefix, in order.
	std::vector<std::string> matching(const std::string &prefix) const;
	void clear();
};

class RecordDevice;

class RecordDriver final : public GfxDriver {
public:
	RecordDriver();

	GfxResult display_mode(uint32_t adapter, GfxDisplayMode *out) override;
	GfxResult adapter_identifier(uint32_t adapter, GfxAdapterIdentifier *out) override;
	GfxResult device_caps(uint32_t adapter, GfxCaps *out) override;
	GfxResult check_device_format(uint32_t adapter, uint32_t display_format, uint32_t usage, uint32_t type,
				      uint32_t format) override;
	GfxResult create_device(uint32_t adapter, const GfxPresentParams &params,
				std::unique_ptr<GfxDevice> *out) override;

	// What the driver reports; tests change these before creating a device.
	// The defaults are the GL device's capability set.
	GfxCaps caps{};
	GfxAdapterIdentifier identifier;
	GfxDisplayMode mode{};
	std::set<uint32_t> texture_formats;
	// Calls named here (for example "create_device") fail with the result given.
	std::map<std::string, GfxResult> fail;
	// The texture memory the devices it makes report.
	uint32_t texture_mem = 256u << 20;
	// Adapters 0 .. adapter_count - 1 exist; the others are refused.
	uint32_t adapter_count = 1;

	std::shared_ptr<RecordLog> log;
	RecordDevice *device = nullptr; // the device made last, while it lives
};

class RecordDevice final : public GfxDevice {
public:
	RecordDevice(RecordDriver *driver, std::shared_ptr<RecordLog> log, const GfxPresentParams &params);
	~RecordDevice() override;

	GfxResult test_cooperative_level() override;
	GfxResult reset(const GfxPresentParams &params) override;
	GfxResult present(const GfxRect *src, const GfxRect *dst) override;
	GfxResult back_buffer(GfxSurface **out) override;
	uint32_t available_texture_mem() override;
	GfxResult resource_manager_discard_bytes(uint32_t bytes) override;
	void set_gamma_ramp(uint32_t flags, const GfxGammaRamp &ramp) override;
	GfxResult begin_scene() override;
	GfxResult end_scene() override;
	GfxResult clear(uint32_t count, const GfxRect *rects, uint32_t flags, uint32_t color, float z,
			uint32_t stencil) override;
	GfxResult set_viewport(const GfxViewport &vp) override;
	GfxResult get_viewport(GfxViewport *out) override;
	GfxResult set_transform(uint32_t which, const GfxMatrix &m) override;
	GfxResult set_render_state(uint32_t state, uint32_t value) override;
	GfxResult get_render_state(uint32_t state, uint32_t *value) override;
	GfxResult set_texture_stage_state(uint32_t stage, uint32_t state, uint32_t value) override;
	GfxResult get_texture_stage_state(uint32_t stage, uint32_t state, uint32_t *value) override;
	GfxResult set_texture(uint32_t stage, GfxTexture *texture) override;
	GfxResult create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
				 uint32_t pool, std::unique_ptr<GfxTexture> *out) override;
	GfxResult create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
				       std::unique_ptr<GfxVertexBuffer> *out) override;
	GfxResult create_index_buffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
				      std::unique_ptr<GfxIndexBuffer> *out) override;
	GfxResult create_image_surface(uint32_t width, uint32_t height, uint32_t format,
				       std::unique_ptr<GfxSurface> *out) override;
	GfxResult copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
			     const GfxPoint *points) override;
	GfxResult set_stream_source(uint32_t stream, GfxVertexBuffer *vb, uint32_t stride) override;
	GfxResult set_indices(GfxIndexBuffer *ib, uint32_t base_vertex) override;
	GfxResult set_vertex_format(uint32_t fvf) override;
	GfxResult draw_indexed_primitive(uint32_t type, uint32_t min_index, uint32_t num_vertices,
					 uint32_t start_index, uint32_t primitive_count) override;

	// Knobs for tests.
	GfxResult cooperative_level = GFX_OK; // what test_cooperative_level answers
	uint32_t texture_mem = 256u << 20;
	std::map<std::string, GfxResult> fail; // calls named here fail with that result
	GfxGammaRamp gamma{};
	GfxMatrix transforms[3]{}; // world, view, projection

	// Called by resources.
	void note(const std::string &line);
	void resource_gone(const void *resource);
	const std::shared_ptr<RecordLog> &log() const { return log_; }

private:
	class Surface;
	GfxResult failing(const std::string &name, const std::string &line);
	void reset_states();

	RecordDriver *driver_;
	std::shared_ptr<RecordLog> log_;
	GfxPresentParams params_;
	std::unique_ptr<Surface> back_buffer_;
	uint32_t rs_[GFX_RENDER_STATE_COUNT];
	uint32_t tss_[GFX_MAX_STAGES][GFX_STAGE_STATE_COUNT];
	GfxTexture *stage_tex_[GFX_MAX_STAGES] = {};
	GfxViewport viewport_{};
	GfxVertexBuffer *vb_ = nullptr;
	GfxIndexBuffer *ib_ = nullptr;
	uint32_t stride_ = 0, base_vertex_ = 0, fvf_ = 0;
	bool in_scene_ = false;
	int next_id_ = 1;
	// Shared with every resource; emptied when the device goes, so resources
	// may outlive it.
	std::shared_ptr<RecordDevice *> self_;
};
