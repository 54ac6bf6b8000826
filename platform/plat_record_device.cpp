/*
 * Stands in for a graphics device without drawing geometry: calls become text lines in a shared
 * log, resources and the back buffer are plain memory, and each accepted draw is stored with
 * copies of its data and state. RecordDriver creates a RecordDevice that shares its log, and the
 * device creates the resources. A typical call is logged first, then ends early if a failure is
 * set for its name, then checks its arguments and changes state. Resources reach the device
 * through a shared slot that its destructor empties, so they may outlive it; the driver must
 * outlive the device.
 */
#include "platform/plat_record_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Declared apart from its definition to carry the attribute, which lets the compiler check
// arguments against the format.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
	// A single call yields at most 511 characters and cuts the rest, so lines of open length, such
	// as a clear with many rectangles, are joined from several calls.
	char buf[512];
	va_list ap;
	va_start(ap, f);
	std::vsnprintf(buf, sizeof buf, f, ap);
	va_end(ap);
	return buf;
}

// A null rectangle stands for the whole surface and logs as "all"; others log as left, top, right,
// bottom, for example "[0 0 64 32]".
std::string rect_text(const GfxRect *r)
{
	return r ? fmt("[%d %d %d %d]", r->left, r->top, r->right, r->bottom) : std::string("all");
}

// Empty and inverted rectangles are refused. As left and top are at least 0 and lie below right
// and bottom, the casts to unsigned never see a negative value.
bool rect_inside(const GfxRect &r, uint32_t w, uint32_t h)
{
	return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
	       uint32_t(r.bottom) <= h;
}

// Lets resources outlive their device: they hold this and find it empty.
using DeviceRef = std::shared_ptr<RecordDevice *>;

} // namespace

// A block of pixels in memory with a name for the log.
class RecordDevice::Surface final : public GfxSurface {
public:
	// A format of unknown size still gets one byte per pixel of storage, but bpp_ stays 0 and
	// lock_rect refuses it.
	Surface(DeviceRef dev, std::string name, uint32_t w, uint32_t h, uint32_t format, uint32_t type, uint32_t pool)
		: dev_(std::move(dev)), name_(std::move(name)), w_(w), h_(h), format_(format), type_(type), pool_(pool),
		  bpp_(gfx_format_bytes(format)), pixels_(size_t(w) * h * size_t(std::max(1, bpp_)), 0)
	{
	}
	GfxResult desc(GfxSurfaceDesc *out) override
	{
		if (!out)
			return GFX_ERR_INVALID_CALL;
		*out = GfxSurfaceDesc{format_, type_, 0, pool_, w_, h_};
		return GFX_OK;
	}
	// The attempt is logged before it is checked, so refused locks show up too. One lock covers
	// the whole surface: a second is refused until unlock_rect, even for a separate rectangle.
	GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override
	{
		note(fmt("%s lock %s 0x%x", name_.c_str(), rect_text(rect).c_str(), flags));
		const GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(w_), int32_t(h_)};
		if (!out || locked_ || !rect_inside(r, w_, h_) || bpp_ == 0)
			return GFX_ERR_INVALID_CALL;
		locked_ = true;
		out->pitch = int(w_) * bpp_;
		// The pitch is that of a full row even for a partial lock. On a surface 64 wide with 4
		// bytes per pixel, a rectangle at left 2, top 3 starts at byte (3 * 64 + 2) * 4 = 776,
		// with a pitch of 256.
		out->bits = pixels_.data() + (size_t(r.top) * w_ + size_t(r.left)) * size_t(bpp_);
		return GFX_OK;
	}
	GfxResult unlock_rect() override
	{
		note(name_ + " unlock");
		if (!locked_)
			return GFX_ERR_INVALID_CALL;
		locked_ = false;
		return GFX_OK;
	}
	// Does no bounds check, so the caller must pass a rectangle already clipped to the surface. A
	// format the colour cannot be converted to leaves the pixels as they were.
	void fill(const GfxRect &r, uint32_t color)
	{
		// The colour has alpha in its top byte and blue in its lowest: 0xFF102030 becomes the
		// bytes 30 20 10 FF, converted once and then copied to each pixel.
		const uint8_t bgra[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), uint8_t(color >> 24)};
		uint8_t px[4];
		if (!gfx_pixels_from_bgra8(format_, bgra, px, 1))
			return;
		for (int32_t y = r.top; y < r.bottom; y++)
			for (int32_t x = r.left; x < r.right; x++)
				std::memcpy(&pixels_[(size_t(y) * w_ + size_t(x)) * size_t(bpp_)], px, size_t(bpp_));
	}
	void note(const std::string &line)
	{
		if (*dev_)
			(*dev_)->note(line);
	}

private:
	DeviceRef dev_;
	std::string name_;
	uint32_t w_, h_, format_, type_, pool_;
	// Must stay declared before pixels_, whose size is computed from it during construction.
	int bpp_;
	std::vector<uint8_t> pixels_;
	bool locked_ = false;
};

namespace {

// Owns one Surface per mip level and passes locks on to them, so the log names the level, as in
// "tex3.0 lock".
class RecordTexture final : public GfxTexture {
public:
	RecordTexture(DeviceRef dev, int id, std::vector<std::unique_ptr<GfxSurface>> levels, uint32_t format,
		      uint32_t usage, uint32_t pool)
		: dev_(std::move(dev)), id_(id), levels_(std::move(levels)), format_(format), usage_(usage), pool_(pool)
	{
	}
	// Also takes the texture off the stages it is bound to. Once the device is gone there is
	// neither a log nor a binding left to update.
	~RecordTexture() override
	{
		if (*dev_) {
			(*dev_)->note(fmt("tex%d release", id_));
			(*dev_)->resource_gone(this);
		}
	}
	uint32_t level_count() override { return uint32_t(levels_.size()); }
	GfxResult level_desc(uint32_t level, GfxSurfaceDesc *out) override
	{
		if (level >= levels_.size())
			return GFX_ERR_INVALID_CALL;
		GfxResult r = levels_[level]->desc(out);
		// The level describes itself as a stand-alone surface with usage 0; the caller asked about
		// a texture, so type and usage are replaced by the texture's own.
		if (r == GFX_OK)
			out->type = GFX_RTYPE_TEXTURE, out->usage = usage_, out->format = format_, out->pool = pool_;
		return r;
	}
	GfxResult lock_rect(uint32_t level, GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override
	{
		if (level >= levels_.size())
			return GFX_ERR_INVALID_CALL;
		return levels_[level]->lock_rect(out, rect, flags);
	}
	GfxResult unlock_rect(uint32_t level) override
	{
		if (level >= levels_.size())
			return GFX_ERR_INVALID_CALL;
		return levels_[level]->unlock_rect();
	}
	// Lends the level out: the texture keeps ownership, and the pointer dies with it.
	GfxResult surface_level(uint32_t level, GfxSurface **out) override
	{
		if (level >= levels_.size() || !out)
			return GFX_ERR_INVALID_CALL;
		*out = levels_[level].get();
		return GFX_OK;
	}
	int id() const { return id_; }

private:
	DeviceRef dev_;
	int id_;
	std::vector<std::unique_ptr<GfxSurface>> levels_;
	uint32_t format_, usage_, pool_;
};

// The storage, locking and logging that vertex and index buffers share; the two classes below add
// the interface type and the release.
class RecordBuffer {
public:
	RecordBuffer(DeviceRef dev, std::string name, uint32_t length)
		: dev_(std::move(dev)), name_(std::move(name)), bytes_(length, 0)
	{
	}
	GfxResult do_lock(uint32_t offset, uint32_t size, void **data, uint32_t flags)
	{
		note(fmt("%s lock %u %u 0x%x", name_.c_str(), offset, size, flags));
		if (!data || locked_ || offset >= bytes_.size())
			return GFX_ERR_INVALID_CALL;
		// Size 0 means from offset to the end: in a buffer of 100 bytes, offset 40 gives 60 bytes.
		if (size == 0)
			size = uint32_t(bytes_.size()) - offset;
		// Compares with what is left instead of adding offset and size, which could wrap around in
		// 32 bits. The check above already ensured that offset is below the length.
		if (size > bytes_.size() - offset)
			return GFX_ERR_INVALID_CALL;
		locked_ = true;
		*data = bytes_.data() + offset;
		return GFX_OK;
	}
	GfxResult do_unlock()
	{
		note(name_ + " unlock");
		if (!locked_)
			return GFX_ERR_INVALID_CALL;
		locked_ = false;
		return GFX_OK;
	}
	void note(const std::string &line)
	{
		if (*dev_)
			(*dev_)->note(line);
	}
	// Called from the derived destructors with the interface pointer, because the address of this
	// base part is not the one the device has stored.
	void gone(const void *self)
	{
		if (*dev_) {
			(*dev_)->note(name_ + " release");
			(*dev_)->resource_gone(self);
		}
	}
	const std::vector<uint8_t> &bytes() const { return bytes_; }
	bool locked() const { return locked_; }

private:
	DeviceRef dev_;
	std::string name_;
	std::vector<uint8_t> bytes_;
	bool locked_ = false;
};

class RecordVertexBuffer final : public GfxVertexBuffer, public RecordBuffer {
public:
	using RecordBuffer::RecordBuffer;
	// The cast yields the same GfxVertexBuffer address that vb_ holds; resource_gone compares
	// plain addresses, so another base's pointer would not match.
	~RecordVertexBuffer() override { gone(static_cast<GfxVertexBuffer *>(this)); }
	GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) override
	{
		return do_lock(offset, size, data, flags);
	}
	GfxResult unlock() override { return do_unlock(); }
};

class RecordIndexBuffer final : public GfxIndexBuffer, public RecordBuffer {
public:
	using RecordBuffer::RecordBuffer;
	~RecordIndexBuffer() override { gone(static_cast<GfxIndexBuffer *>(this)); }
	GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) override
	{
		return do_lock(offset, size, data, flags);
	}
	GfxResult unlock() override { return do_unlock(); }
};

// Image surfaces own a device reference of their own so that they can log
// their release.
class RecordImageSurface final : public GfxSurface {
public:
	RecordImageSurface(DeviceRef dev, int id, std::unique_ptr<GfxSurface> body)
		: dev_(std::move(dev)), id_(id), body_(std::move(body))
	{
	}
	// Image surfaces are not bound to any stage or stream, so logging is enough and resource_gone
	// is not needed.
	~RecordImageSurface() override
	{
		if (*dev_)
			(*dev_)->note(fmt("surf%d release", id_));
	}
	GfxResult desc(GfxSurfaceDesc *out) override { return body_->desc(out); }
	GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override
	{
		return body_->lock_rect(out, rect, flags);
	}
	GfxResult unlock_rect() override { return body_->unlock_rect(); }

private:
	DeviceRef dev_;
	int id_;
	std::unique_ptr<GfxSurface> body_;
};

} // namespace

// ---- log ----------------------------------------------------------------------

size_t RecordLog::count(const std::string &prefix) const
{
	// Matches plain text at the start of a line: "set_texture" also counts
	// "set_texture_stage_state" lines, while "set_texture " with a trailing space does not. An
	// empty prefix counts everything.
	return size_t(std::count_if(calls.begin(), calls.end(),
				    [&](const std::string &c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// Uses the same prefix rule as count and returns copies in call order, which stay valid after
// clear.
std::vector<std::string> RecordLog::matching(const std::string &prefix) const
{
	std::vector<std::string> out;
	for (const std::string &c : calls)
		if (c.compare(0, prefix.size(), prefix) == 0)
			out.push_back(c);
	return out;
}

void RecordLog::clear()
{
	calls.clear();
	draws.clear();
}

// ---- driver ---------------------------------------------------------------------

RecordDriver::RecordDriver() : log(std::make_shared<RecordLog>())
{
	caps.raster_caps = GFX_RASTERCAPS_FOG_VERTEX;
	for (uint32_t op : {GFX_TOP_DISABLE, GFX_TOP_SELECTARG1, GFX_TOP_SELECTARG2, GFX_TOP_MODULATE,
			    GFX_TOP_MODULATE2X, GFX_TOP_ADD, GFX_TOP_ADDSIGNED})
		caps.texture_op_caps |= gfx_texop_cap(op);
	// Walks the blend constants as one unbroken range, both ends included.
	for (uint32_t b = GFX_BLEND_ZERO; b <= GFX_BLEND_INVDESTCOLOR; b++)
		caps.src_blend_caps |= gfx_blend_cap(b);
	caps.dest_blend_caps = caps.src_blend_caps;
	caps.max_texture_width = caps.max_texture_height = 1024;
	caps.max_texture_blend_stages = caps.max_simultaneous_textures = GFX_MAX_STAGES;
	caps.guard_band_left = caps.guard_band_top = -32768.0f;
	caps.guard_band_right = caps.guard_band_bottom = 32768.0f;
	identifier.driver = "record";
	identifier.description = "recording device";
	mode = GfxDisplayMode{1024, 768, 60, GFX_FMT_X8R8G8B8};
	texture_formats = {GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5,
			   GFX_FMT_A1R5G5B5, GFX_FMT_A4R4G4B4, GFX_FMT_X4R4G4B4, GFX_FMT_A8};
}

GfxResult RecordDriver::display_mode(uint32_t adapter, GfxDisplayMode *out)
{
	log->calls.push_back(fmt("display_mode %u", adapter));
	// An entry in fail decides the result before the arguments are looked at, and *out stays
	// untouched; the other driver calls follow the same pattern.
	if (auto it = fail.find("display_mode"); it != fail.end())
		return it->second;
	if (!out || adapter >= adapter_count)
		return GFX_ERR_INVALID_CALL;
	*out = mode;
	return GFX_OK;
}

GfxResult RecordDriver::adapter_identifier(uint32_t adapter, GfxAdapterIdentifier *out)
{
	log->calls.push_back(fmt("adapter_identifier %u", adapter));
	if (auto it = fail.find("adapter_identifier"); it != fail.end())
		return it->second;
	if (!out || adapter >= adapter_count)
		return GFX_ERR_INVALID_CALL;
	*out = identifier;
	return GFX_OK;
}

GfxResult RecordDriver::device_caps(uint32_t adapter, GfxCaps *out)
{
	log->calls.push_back(fmt("device_caps %u", adapter));
	if (auto it = fail.find("device_caps"); it != fail.end())
		return it->second;
	if (!out || adapter >= adapter_count)
		return GFX_ERR_INVALID_CALL;
	*out = caps;
	return GFX_OK;
}

GfxResult RecordDriver::check_device_format(uint32_t adapter, uint32_t display_format, uint32_t usage,
					    uint32_t type, uint32_t format)
{
	log->calls.push_back(
		fmt("check_device_format %u %u 0x%x %u %u", adapter, display_format, usage, type, format));
	if (auto it = fail.find("check_device_format"); it != fail.end())
		return it->second;
	// Textures are limited to the configured set, while other resource types accept any format
	// with a known pixel size. Adapter, display format and usage are logged but do not affect the
	// answer.
	if (type == GFX_RTYPE_TEXTURE)
		return texture_formats.count(format) ? GFX_OK : GFX_ERR_NOT_AVAILABLE;
	return gfx_format_bytes(format) ? GFX_OK : GFX_ERR_NOT_AVAILABLE;
}

GfxResult RecordDriver::create_device(uint32_t adapter, const GfxPresentParams &p, std::unique_ptr<GfxDevice> *out)
{
	log->calls.push_back(fmt("create_device %u %ux%u fmt %u windowed %d depth %d fmt %u swap %u flags 0x%x "
				 "interval 0x%x",
				 adapter, p.back_buffer_width, p.back_buffer_height, p.back_buffer_format,
				 int(p.windowed), int(p.enable_auto_depth_stencil), p.auto_depth_stencil_format,
				 p.swap_effect, p.flags, p.presentation_interval));
	if (auto it = fail.find("create_device"); it != fail.end())
		return it->second;
	if (!out || p.back_buffer_width == 0 || p.back_buffer_height == 0)
		return GFX_ERR_INVALID_CALL;
	auto d = std::make_unique<RecordDevice>(this, log, p);
	// Copied at creation, so changing the driver's value later does not reach this device.
	d->texture_mem = texture_mem;
	// A non-owning pointer to the newest device: the caller owns it through *out, and the device's
	// destructor clears this again.
	device = d.get();
	*out = std::move(d);
	return GFX_OK;
}

// ---- device -----------------------------------------------------------------------

RecordDevice::RecordDevice(RecordDriver *driver, std::shared_ptr<RecordLog> log, const GfxPresentParams &params)
	: driver_(driver), log_(std::move(log)), params_(params)
{
	// The slot must exist before the back buffer is made, which takes a share of it. Each resource
	// holds the same slot and sees it turn null when the device dies.
	self_ = std::make_shared<RecordDevice *>(this);
	const uint32_t f = params.back_buffer_format == GFX_FMT_UNKNOWN ? uint32_t(GFX_FMT_X8R8G8B8)
									 : params.back_buffer_format;
	back_buffer_ = std::make_unique<Surface>(self_, "backbuffer", params.back_buffer_width,
						 params.back_buffer_height, f, GFX_RTYPE_SURFACE, GFX_POOL_DEFAULT);
	reset_states();
}

// Resources still alive keep the emptied slot, so their own destructors later skip both the log
// and resource_gone.
RecordDevice::~RecordDevice()
{
	note("release device");
	back_buffer_.reset();
	*self_ = nullptr;
	// A newer device may have taken this place already; its pointer must not be cleared by an
	// older one going away.
	if (driver_->device == this)
		driver_->device = nullptr;
}

void RecordDevice::note(const std::string &line)
{
	log_->calls.push_back(line);
}

// The common start of the device's calls: the line is logged even when the call is made to fail.
// Callers treat any nonzero result as the failure to return, so an entry holding GFX_OK lets the
// call go on.
GfxResult RecordDevice::failing(const std::string &name, const std::string &line)
{
	note(line);
	auto it = fail.find(name);
	return it == fail.end() ? GFX_OK : it->second;
}

// Clears each binding to a resource being destroyed; otherwise the next draw would follow a
// dangling pointer. The address is compared without being dereferenced.
void RecordDevice::resource_gone(const void *resource)
{
	for (GfxTexture *&t : stage_tex_)
		if (t == resource)
			t = nullptr;
	if (vb_ == resource)
		vb_ = nullptr;
	if (ib_ == resource)
		ib_ = nullptr;
}

// Used at creation and after a successful reset. Bindings are dropped and states go back to their
// defaults, but transforms and gamma are left as they are. It reads params_, so those must be set
// first.
void RecordDevice::reset_states()
{
	for (uint32_t i = 0; i < uint32_t(GFX_RENDER_STATE_COUNT); i++)
		rs_[i] = gfx_default_render_state(i, params_.enable_auto_depth_stencil);
	for (int s = 0; s < GFX_MAX_STAGES; s++) {
		for (uint32_t i = 0; i < uint32_t(GFX_STAGE_STATE_COUNT); i++)
			tss_[s][i] = gfx_default_stage_state(s, i);
		stage_tex_[s] = nullptr;
	}
	viewport_ = GfxViewport{0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
	vb_ = nullptr;
	ib_ = nullptr;
	stride_ = base_vertex_ = fvf_ = 0;
	in_scene_ = false;
}

GfxResult RecordDevice::test_cooperative_level()
{
	note("test_cooperative_level");
	// Reports whatever value is set in cooperative_level, which a successful reset puts back to
	// GFX_OK.
	return cooperative_level;
}

// A failed or refused reset leaves the old parameters, back buffer and states in place.
GfxResult RecordDevice::reset(const GfxPresentParams &p)
{
	if (GfxResult r = failing("reset", fmt("reset %ux%u fmt %u windowed %d", p.back_buffer_width,
					       p.back_buffer_height, p.back_buffer_format, int(p.windowed))))
		return r;
	if (p.back_buffer_width == 0 || p.back_buffer_height == 0)
		return GFX_ERR_INVALID_CALL;
	params_ = p;
	const uint32_t f = p.back_buffer_format == GFX_FMT_UNKNOWN ? uint32_t(GFX_FMT_X8R8G8B8) : p.back_buffer_format;
	// Replaces the surface, so pointers handed out earlier by back_buffer are no longer valid.
	// Textures and buffers survive, though unbound.
	back_buffer_ = std::make_unique<Surface>(self_, "backbuffer", p.back_buffer_width,
						 p.back_buffer_height, f, GFX_RTYPE_SURFACE, GFX_POOL_DEFAULT);
	reset_states();
	cooperative_level = GFX_OK;
	return GFX_OK;
}

GfxResult RecordDevice::present(const GfxRect *src, const GfxRect *dst)
{
	return failing("present", "present " + rect_text(src) + " " + rect_text(dst));
}

// The device keeps ownership; the pointer holds until the next successful reset or the device's
// end.
GfxResult RecordDevice::back_buffer(GfxSurface **out)
{
	if (GfxResult r = failing("back_buffer", "back_buffer"))
		return r;
	if (!out)
		return GFX_ERR_INVALID_CALL;
	*out = back_buffer_.get();
	return GFX_OK;
}

uint32_t RecordDevice::available_texture_mem()
{
	note("available_texture_mem");
	return texture_mem;
}

GfxResult RecordDevice::resource_manager_discard_bytes(uint32_t bytes)
{
	return failing("resource_manager_discard_bytes", fmt("resource_manager_discard_bytes %u", bytes));
}

void RecordDevice::set_gamma_ramp(uint32_t flags, const GfxGammaRamp &ramp)
{
	// Logs three sample points of the red curve; the full ramp is kept in gamma.
	note(fmt("set_gamma_ramp %u %u %u %u", flags, ramp.red[0], ramp.red[128], ramp.red[255]));
	gamma = ramp;
}

GfxResult RecordDevice::begin_scene()
{
	if (GfxResult r = failing("begin_scene", "begin_scene"))
		return r;
	// Scenes do not nest: a second begin_scene without an end_scene in between is refused, as is
	// an end_scene without a begin.
	if (in_scene_)
		return GFX_ERR_INVALID_CALL;
	in_scene_ = true;
	return GFX_OK;
}

GfxResult RecordDevice::end_scene()
{
	if (GfxResult r = failing("end_scene", "end_scene"))
		return r;
	if (!in_scene_)
		return GFX_ERR_INVALID_CALL;
	in_scene_ = false;
	return GFX_OK;
}

GfxResult RecordDevice::clear(uint32_t count, const GfxRect *rects, uint32_t flags, uint32_t color, float z,
			      uint32_t stencil)
{
	std::string line = fmt("clear %u", count);
	// The check of rects keeps the log loop from reading a null array when count is above 0; that
	// case is refused after it has been logged.
	for (uint32_t i = 0; rects && i < count; i++)
		line += " " + rect_text(&rects[i]);
	line += fmt(" 0x%x 0x%08x %g %u", flags, color, double(z), stencil);
	if (GfxResult r = failing("clear", line))
		return r;
	if (count > 0 && !rects)
		return GFX_ERR_INVALID_CALL;
	// There is no depth or stencil storage, so a clear without the target flag succeeds with its
	// log line as the only effect.
	if (!(flags & GFX_CLEAR_TARGET))
		return GFX_OK;
	const GfxRect vp = {int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
			    int32_t(viewport_.y + viewport_.height)};
	// A count of 0 still makes one pass, which fills the whole viewport.
	for (uint32_t i = 0; i < (count ? count : 1); i++) {
		const GfxRect r = count ? rects[i] : vp;
		// Clears never leave the viewport: with one of 100 x 100 at the origin, the rectangle [-10
		// 20 50 200] is cut to [0 20 50 100]. One that lies fully outside comes out empty and is
		// skipped.
		const GfxRect c = {std::max(r.left, vp.left), std::max(r.top, vp.top), std::min(r.right, vp.right),
				   std::min(r.bottom, vp.bottom)};
		if (c.left < c.right && c.top < c.bottom)
			back_buffer_->fill(c, color);
	}
	return GFX_OK;
}

GfxResult RecordDevice::set_viewport(const GfxViewport &vp)
{
	if (GfxResult r = failing("set_viewport", fmt("set_viewport %u %u %u %u %g %g", vp.x, vp.y, vp.width,
						      vp.height, double(vp.min_z), double(vp.max_z))))
		return r;
	// Added in 64 bits, since x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass.
	if (vp.width == 0 || vp.height == 0 || uint64_t(vp.x) + vp.width > params_.back_buffer_width ||
	    uint64_t(vp.y) + vp.height > params_.back_buffer_height)
		return GFX_ERR_INVALID_CALL;
	viewport_ = vp;
	return GFX_OK;
}

GfxResult RecordDevice::get_viewport(GfxViewport *out)
{
	if (!out)
		return GFX_ERR_INVALID_CALL;
	*out = viewport_;
	return GFX_OK;
}

GfxResult RecordDevice::set_transform(uint32_t which, const GfxMatrix &m)
{
	std::string line = fmt("set_transform %u", which);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			line += fmt(" %g", double(m.m[r][c]));
	if (GfxResult r = failing("set_transform", line))
		return r;
	// Slots 0, 1 and 2 hold world, view and projection; any other transform is logged and then
	// refused.
	const int slot = which == GFX_TS_WORLD ? 0 : which == GFX_TS_VIEW ? 1 : which == GFX_TS_PROJECTION ? 2 : -1;
	if (slot < 0)
		return GFX_ERR_INVALID_CALL;
	transforms[slot] = m;
	return GFX_OK;
}

GfxResult RecordDevice::set_render_state(uint32_t state, uint32_t value)
{
	if (GfxResult r = failing("set_render_state", fmt("set_render_state %u %u", state, value)))
		return r;
	if (state >= uint32_t(GFX_RENDER_STATE_COUNT))
		return GFX_ERR_INVALID_CALL;
	// Kept as a raw number without checking its meaning; each recorded draw copies the whole
	// table.
	rs_[state] = value;
	return GFX_OK;
}

GfxResult RecordDevice::get_render_state(uint32_t state, uint32_t *value)
{
	if (state >= uint32_t(GFX_RENDER_STATE_COUNT) || !value)
		return GFX_ERR_INVALID_CALL;
	*value = rs_[state];
	return GFX_OK;
}

GfxResult RecordDevice::set_texture_stage_state(uint32_t stage, uint32_t state, uint32_t value)
{
	if (GfxResult r = failing("set_texture_stage_state",
				  fmt("set_texture_stage_state %u %u %u", stage, state, value)))
		return r;
	if (stage >= uint32_t(GFX_MAX_STAGES) || state >= uint32_t(GFX_STAGE_STATE_COUNT))
		return GFX_ERR_INVALID_CALL;
	tss_[stage][state] = value;
	return GFX_OK;
}

GfxResult RecordDevice::get_texture_stage_state(uint32_t stage, uint32_t state, uint32_t *value)
{
	if (stage >= uint32_t(GFX_MAX_STAGES) || state >= uint32_t(GFX_STAGE_STATE_COUNT) || !value)
		return GFX_ERR_INVALID_CALL;
	*value = tss_[stage][state];
	return GFX_OK;
}

GfxResult RecordDevice::set_texture(uint32_t stage, GfxTexture *texture)
{
	// Anything but a RecordTexture logs as "foreign" and is refused, because drawing needs its id.
	// Null is allowed and unbinds the stage.
	auto *t = texture ? dynamic_cast<RecordTexture *>(texture) : nullptr;
	const std::string name = t ? fmt("tex%d", t->id()) : std::string(texture ? "foreign" : "none");
	if (GfxResult r = failing("set_texture", fmt("set_texture %u %s", stage, name.c_str())))
		return r;
	if (stage >= uint32_t(GFX_MAX_STAGES) || (texture && !t))
		return GFX_ERR_INVALID_CALL;
	// The stage does not own the texture; the texture's destructor clears this pointer through
	// resource_gone.
	stage_tex_[stage] = texture;
	return GFX_OK;
}

GfxResult RecordDevice::create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
				       uint32_t format, uint32_t pool, std::unique_ptr<GfxTexture> *out)
{
	// Taken before the outcome is known, so a failed create uses up a number too. Textures,
	// buffers and image surfaces share the counter: the buffer made right after tex5 is vb6.
	const int id = next_id_++;
	if (GfxResult r = failing("create_texture", fmt("create_texture %u %u %u 0x%x %u %u -> tex%d", width, height,
							levels, usage, format, pool, id)))
		return r;
	// Counts the full mip chain down to 1 x 1, halving each side but not below 1: 64 x 16 goes
	// through 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, giving 7. Asking for 0 levels means all of them,
	// and more than that is refused.
	uint32_t full = 1;
	for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
		full++;
	if (levels == 0)
		levels = full;
	if (!out || width == 0 || height == 0 || width > driver_->caps.max_texture_width ||
	    height > driver_->caps.max_texture_height || levels > full || !driver_->texture_formats.count(format))
		return GFX_ERR_INVALID_CALL;
	std::vector<std::unique_ptr<GfxSurface>> surfaces;
	for (uint32_t i = 0, w = width, h = height; i < levels; i++, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
		surfaces.push_back(std::make_unique<Surface>(self_, fmt("tex%d.%u", id, i), w, h, format,
							     GFX_RTYPE_SURFACE, pool));
	*out = std::make_unique<RecordTexture>(self_, id, std::move(surfaces), format, usage, pool);
	return GFX_OK;
}

GfxResult RecordDevice::create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
					     std::unique_ptr<GfxVertexBuffer> *out)
{
	const int id = next_id_++;
	if (GfxResult r = failing("create_vertex_buffer", fmt("create_vertex_buffer %u 0x%x 0x%x %u -> vb%d", length,
							      usage, fvf, pool, id)))
		return r;
	if (!out || length == 0)
		return GFX_ERR_INVALID_CALL;
	*out = std::make_unique<RecordVertexBuffer>(self_, fmt("vb%d", id), length);
	return GFX_OK;
}

GfxResult RecordDevice::create_index_buffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
					    std::unique_ptr<GfxIndexBuffer> *out)
{
	const int id = next_id_++;
	if (GfxResult r = failing("create_index_buffer", fmt("create_index_buffer %u 0x%x %u %u -> ib%d", length,
							     usage, format, pool, id)))
		return r;
	// Index buffers are 16-bit throughout; draw_indexed_primitive relies on this when it counts 2
	// bytes per index.
	if (!out || length == 0 || format != GFX_FMT_INDEX16)
		return GFX_ERR_INVALID_CALL;
	*out = std::make_unique<RecordIndexBuffer>(self_, fmt("ib%d", id), length);
	return GFX_OK;
}

GfxResult RecordDevice::create_image_surface(uint32_t width, uint32_t height, uint32_t format,
					     std::unique_ptr<GfxSurface> *out)
{
	const int id = next_id_++;
	if (GfxResult r = failing("create_image_surface",
				  fmt("create_image_surface %u %u %u -> surf%d", width, height, format, id)))
		return r;
	// Unlike textures, image surfaces ignore the driver's size limits and format set; a known
	// pixel size is enough.
	if (!out || width == 0 || height == 0 || gfx_format_bytes(format) == 0)
		return GFX_ERR_INVALID_CALL;
	auto body = std::make_unique<Surface>(self_, fmt("surf%d", id), width, height, format,
					      GFX_RTYPE_SURFACE, GFX_POOL_SYSTEMMEM);
	*out = std::make_unique<RecordImageSurface>(self_, id, std::move(body));
	return GFX_OK;
}

GfxResult RecordDevice::copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
				   const GfxPoint *points)
{
	std::string line = fmt("copy_rects %u", count);
	// With points given, each rectangle is followed by its target corner, as in "[0 0 8 8]->4,4".
	for (uint32_t i = 0; rects && i < count; i++)
		line += " " + rect_text(&rects[i]) + (points ? fmt("->%d,%d", points[i].x, points[i].y) : "");
	if (GfxResult r = failing("copy_rects", line))
		return r;
	return gfx_copy_rects(src, rects, count, dst, points);
}

GfxResult RecordDevice::set_stream_source(uint32_t stream, GfxVertexBuffer *vb, uint32_t stride)
{
	if (GfxResult r = failing("set_stream_source", fmt("set_stream_source %u %s %u", stream,
							   vb ? "vb" : "none", stride)))
		return r;
	// A single vertex stream is supported. A null buffer is accepted and unbinds it, which makes
	// later draws fail.
	if (stream != 0 || (vb && !dynamic_cast<RecordVertexBuffer *>(vb)))
		return GFX_ERR_INVALID_CALL;
	vb_ = vb;
	stride_ = stride;
	return GFX_OK;
}

GfxResult RecordDevice::set_indices(GfxIndexBuffer *ib, uint32_t base_vertex)
{
	if (GfxResult r = failing("set_indices", fmt("set_indices %s %u", ib ? "ib" : "none", base_vertex)))
		return r;
	if (ib && !dynamic_cast<RecordIndexBuffer *>(ib))
		return GFX_ERR_INVALID_CALL;
	ib_ = ib;
	base_vertex_ = base_vertex;
	return GFX_OK;
}

GfxResult RecordDevice::set_vertex_format(uint32_t fvf)
{
	if (GfxResult r = failing("set_vertex_format", fmt("set_vertex_format 0x%x", fvf)))
		return r;
	// A vertex format whose size comes out as 0 is refused, and the previous one stays in force.
	if (gfx_fvf_size(fvf) == 0)
		return GFX_ERR_INVALID_CALL;
	fvf_ = fvf;
	return GFX_OK;
}

GfxResult RecordDevice::draw_indexed_primitive(uint32_t type, uint32_t min_index, uint32_t num_vertices,
					       uint32_t start_index, uint32_t primitive_count)
{
	if (GfxResult r = failing("draw_indexed_primitive", fmt("draw_indexed_primitive %u %u %u %u %u", type,
								min_index, num_vertices, start_index,
								primitive_count)))
		return r;
	// An unbound buffer is null, which the cast passes on, so the check below covers missing
	// buffers as well.
	auto *vb = dynamic_cast<RecordVertexBuffer *>(vb_);
	auto *ib = dynamic_cast<RecordIndexBuffer *>(ib_);
	const uint32_t count = gfx_primitive_index_count(type, primitive_count);
	const int vsize = gfx_fvf_size(fvf_);
	// The stride may exceed the vertex size, leaving gaps, but may not be smaller. Buffers must be
	// unlocked before they are drawn from.
	if (!vb || !ib || vb->locked() || ib->locked() || count == 0 || num_vertices == 0 || vsize == 0 ||
	    stride_ < uint32_t(vsize))
		return GFX_ERR_INVALID_CALL;
	// With base vertex 100, min_index 20, 30 vertices and stride 32, the range is vertices 120 to
	// 149, or bytes 3840 up to 4800. The sum is made in 64 bits so that it cannot wrap.
	const uint64_t first_vertex = uint64_t(base_vertex_) + min_index;
	if ((uint64_t(start_index) + count) * 2 > ib->bytes().size() ||
	    (first_vertex + num_vertices) * stride_ > vb->bytes().size())
		return GFX_ERR_INVALID_CALL;
	RecordedDraw d{};
	d.type = type, d.min_index = min_index, d.num_vertices = num_vertices, d.start_index = start_index;
	d.primitive_count = primitive_count, d.fvf = fvf_, d.stride = stride_, d.base_vertex = base_vertex_;
	d.indices.resize(count);
	// Indices are stored as they were, while the vertex copy begins at base_vertex + min_index:
	// with min_index 20, an index of 25 means vertex 5 of the copy.
	std::memcpy(d.indices.data(), ib->bytes().data() + size_t(start_index) * 2, size_t(count) * 2);
	d.vertices.assign(vb->bytes().begin() + std::ptrdiff_t(first_vertex * stride_),
			  vb->bytes().begin() + std::ptrdiff_t((first_vertex + num_vertices) * stride_));
	for (int s = 0; s < GFX_MAX_STAGES; s++) {
		auto *t = dynamic_cast<RecordTexture *>(stage_tex_[s]);
		// 0 marks a stage without a texture.
		d.texture[s] = t ? t->id() : 0;
	}
	// Both state tables are copied whole, so the record keeps the values of this moment however
	// the device changes afterwards.
	std::memcpy(d.render_state, rs_, sizeof rs_);
	std::memcpy(d.stage_state, tss_, sizeof tss_);
	d.viewport = viewport_;
	log_->draws.push_back(std::move(d));
	return GFX_OK;
}
