/*
 * Brings up the graphics device, runs its frames and takes it down, with the state kept in the
 * shared gr_d3d. Creation has a fixed order: release the old device, choose driver and adapter,
 * fill in the present parameters, create the device, derive flags from its capabilities, then make
 * buffers, textures and the first scene. Init sets ready as its last step, and no device scene
 * opens before that. A flip flushes the batch, ends the scene, presents, recovers a device that
 * needs a reset and opens the next scene.
 */
#include "ksdk/gr/directx/gr_direct3d.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/registry.h"
#include "platform/plat_exit.h"
#include "platform/plat_gl_device.h"
#include "platform/plat_msgbox.h"
#include "platform/plat_window.h"

GrD3dState gr_d3d;

namespace {

const char *const SOURCE = "ksdk/gr/directx/gr_direct3d";

// Moved out by the next create, which leaves it null, so a handed-in driver serves one create and
// a later one falls back to OpenGL.
std::unique_ptr<GfxDriver> next_driver;

// Does not return, so code after a failed check can rely on the driver, device or format being
// there.
[[noreturn]] void fatal(int line, const char *text)
{
	console_fatal_error(SOURCE, line, text);
}

// Ends the program with a message box and exit code 1 (a card the game cannot
// run on).
[[noreturn]] void refuse(const char *caption, const char *text)
{
	// The device is released before the box opens. Init calls this while ready is still false, so
	// the close skips its last clear and flush and just releases.
	gr_direct3d_close();
	plat_message_box(caption, text);
	plat_exit(1);
}

// The depth buffer format and the two-texture light pass by adapter.
void depth_format_for_adapter(const GfxAdapterIdentifier &id, int bits, uint32_t *depth, bool *light_pass)
{
	*light_pass = false;
	*depth = GFX_FMT_D16;
	// Adapters not named here get a 16-bit depth buffer and no two-texture light pass. For NVIDIA
	// the depth follows the colour depth: 16 bits per pixel gives D16, 32 gives D24S8.
	switch (id.vendor_id) {
	case GR_VENDOR_ATI:
		*light_pass = id.device_id == 0x5144;
		break;
	case GR_VENDOR_NVIDIA:
		*light_pass = id.device_id >= 0x100;
		*depth = bits == 16 ? GFX_FMT_D16 : GFX_FMT_D24S8;
		break;
	case GR_VENDOR_MATROX:
		*light_pass = id.device_id == 0x2527;
		*depth = GFX_FMT_D32;
		break;
	case GR_VENDOR_ST:
		*light_pass = id.device_id == 0x10;
		break;
	default:
		break;
	}
}

// The first format of the list that the device can make textures of.
int first_texture_format(std::initializer_list<uint32_t> formats)
{
	// The order of the list is the order of preference. Formats are returned as int so that -1 can
	// mean that none is supported.
	for (uint32_t f : formats)
		if (gr_direct3d_check_texture_format(f))
			return int(f);
	return -1;
}

// The render and stage states every device starts the game with.
void set_initial_states()
{
	// Runs at init and again after a device reset, so a state that must survive a reset belongs
	// here or in the recovery part of the flip.
	GfxDevice *d = gr_d3d.device.get();
	d->set_render_state(GFX_RS_DITHER_ENABLE,
			    gr_screen.bits_per_pixel == 16 && gr_d3d.identifier.vendor_id != GR_VENDOR_ATI);
	d->set_render_state(GFX_RS_CULL_MODE, GFX_CULL_NONE);
	const uint32_t min_filter = gr_d3d.voodoo2 ? GFX_FILTER_NONE : GFX_FILTER_LINEAR;
	for (uint32_t stage = 0; stage < 2; stage++) {
		d->set_texture_stage_state(stage, GFX_TSS_MIN_FILTER, min_filter);
		d->set_texture_stage_state(stage, GFX_TSS_MAG_FILTER, GFX_FILTER_LINEAR);
	}
	d->set_render_state(GFX_RS_SHADE_MODE, GFX_SHADE_GOURAUD);
	d->set_render_state(GFX_RS_SPECULAR_ENABLE, 0);
	d->set_render_state(GFX_RS_AMBIENT, 0xFF545454u);
	// Matches the DONOTCLIP usage of the vertex buffer: the device does no clipping, so vertices
	// must be clipped as far as needed before they are queued.
	d->set_render_state(GFX_RS_CLIPPING, 0);
	d->set_texture_stage_state(0, GFX_TSS_MIP_FILTER, GFX_FILTER_POINT);
	// Other cards leave the mip filter of stage 1 at the device default.
	if (gr_d3d.voodoo2)
		d->set_texture_stage_state(1, GFX_TSS_MIP_FILTER, GFX_FILTER_POINT);
}

void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string *out, const char *format, ...)
{
	// Longer results are cut to 1023 characters plus the terminator, so one call should add no
	// more than a short line.
	char buf[1024];
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	*out += buf;
}

// Every resource, then the device, then the driver.
void release_device()
{
	// Also runs at the first create, when there is no device yet, so the flush and the texture
	// close called here must cope with a null device. The flush comes first, while the buffers and
	// textures that queued primitives refer to still exist.
	GrD3dState &d3d = gr_d3d;
	gr_d3d_batch.direct_write = false;
	gr_direct3d_flush();
	gr_direct3d_texture_close();
	d3d.vb.reset();
	d3d.ib.reset();
	d3d.device.reset();
	d3d.driver.reset();
	gr_direct3d_batch_reset();
	d3d.scene_depth = 0;
	d3d.ready = false;
}

const char *on_off(bool v)
{
	return v ? "on" : "off";
}

} // namespace

void gr_direct3d_use_driver(std::unique_ptr<GfxDriver> driver)
{
	next_driver = std::move(driver);
}

// Asks about textures used together with the current back-buffer format, so screen_format must be
// set before the answer means anything. Without a driver the answer is false.
bool gr_direct3d_check_texture_format(uint32_t format)
{
	return gr_d3d.driver &&
	       gr_d3d.driver->check_device_format(gr_d3d.adapter, gr_d3d.screen_format, 0, GFX_RTYPE_TEXTURE, format) ==
		       GFX_OK;
}

void gr_direct3d_create(OsWindow *window, bool, int adapter, int backbuffer_format)
{
	GrD3dState &d3d = gr_d3d;
	// A device left from an earlier start goes first (before its driver).
	release_device();
	d3d.window = window;
	gr_screen.zbuffer_kind = GR_ZBUFFER_Z;
	// A negative adapter keeps the number already in the state, which release_device leaves alone.
	if (adapter >= 0)
		d3d.adapter = uint32_t(adapter);
	// Any depth other than 16 or 32 becomes 16, with the bytes per pixel kept in step. The
	// back-buffer and depth formats below are chosen from this value.
	if (gr_screen.bits_per_pixel != 16 && gr_screen.bits_per_pixel != 32) {
		gr_screen.bits_per_pixel = 16;
		gr_screen.bytes_per_pixel = 2;
	}

	// The driver: a test's, or OpenGL on the game window.
	if (next_driver) {
		d3d.driver = std::move(next_driver);
	} else {
		std::string error;
		d3d.driver = plat_gl_driver_create(plat_window_sdl(window), &error);
		if (!d3d.driver) {
			std::fprintf(stderr, "graphics: %s\n", error.c_str());
			fatal(1792, "Unable to initialize DirectX 8.0!");
		}
	}

	GfxDisplayMode display{};
	// Reading the display mode doubles as the test that the adapter exists. A failure on a nonzero
	// adapter is retried once on adapter 0; a failure there is fatal.
	GfxResult shown = d3d.driver->display_mode(d3d.adapter, &display);
	if (shown != GFX_OK && d3d.adapter != 0) {
		// A setting naming an adapter this machine does not have.
		console_printf("Settings file %s: Selected Video Card = %u names no graphics adapter; adapter 0 is "
			       "used\n",
			       reg_file_path(), d3d.adapter);
		d3d.adapter = 0;
		shown = d3d.driver->display_mode(d3d.adapter, &display);
	}
	if (shown != GFX_OK)
		fatal(1800, "Unable to initialize DirectX 8.0!");
	if (d3d.driver->adapter_identifier(d3d.adapter, &d3d.identifier) != GFX_OK)
		fatal(1806, "Internal error.");
	// Cleared first so that no capability of an earlier device is carried over.
	d3d.caps = GfxCaps{};
	d3d.driver->device_caps(d3d.adapter, &d3d.caps);

	GfxPresentParams &p = d3d.params;
	p = GfxPresentParams{};
	p.back_buffer_width = uint32_t(gr_screen.max_w);
	p.back_buffer_height = uint32_t(gr_screen.max_h);
	p.enable_auto_depth_stencil = true;
	// Direct3D allows locking the back buffer only if it was created with this flag; the flip and
	// gr_direct3d_read_back_buffer both lock it.
	p.flags = GFX_PRESENT_FLAG_LOCKABLE_BACKBUFFER;
	if (gr_screen.window_mode == GR_WINDOW_FULLSCREEN) {
		int vsync = 0;
		reg_read_int(nullptr, "Vsync", &vsync, 0);
		p.presentation_interval = vsync ? GFX_PRESENT_INTERVAL_ONE : GFX_PRESENT_INTERVAL_IMMEDIATE;
		p.windowed = false;
		p.swap_effect = GFX_SWAP_FLIP;
		// A negative format means no setting was given. One the device rejects is reported and
		// turned into -1, so both cases end at the default for the colour depth.
		if (backbuffer_format >= 0 &&
		    d3d.driver->check_device_format(d3d.adapter, uint32_t(backbuffer_format), 0, GFX_RTYPE_SURFACE,
						    uint32_t(backbuffer_format)) != GFX_OK) {
			console_printf("Settings file %s: Resolution Backbuffer Format = %d is not a back buffer "
				       "format of this device; the default is used\n",
				       reg_file_path(), backbuffer_format);
			backbuffer_format = -1;
		}
		if (backbuffer_format >= 0)
			p.back_buffer_format = uint32_t(backbuffer_format);
		else
			p.back_buffer_format = gr_screen.bits_per_pixel == 16 ? GFX_FMT_R5G6B5 : GFX_FMT_A8R8G8B8;
	} else {
		p.windowed = true;
		p.swap_effect = GFX_SWAP_COPY;
		// In a window the back buffer takes the format of the desktop, and neither
		// backbuffer_format nor the colour depth has a say.
		p.back_buffer_format = display.format;
	}
	// Must be set before init, whose texture format checks are made against it; the read-back also
	// uses it to interpret the pixels.
	d3d.screen_format = p.back_buffer_format;

	bool light_pass = false;
	depth_format_for_adapter(d3d.identifier, gr_screen.bits_per_pixel, &p.auto_depth_stencil_format, &light_pass);
	d3d.two_texture_light_pass = light_pass;

	const GfxResult r = d3d.driver->create_device(d3d.adapter, p, &d3d.device);
	if (r != GFX_OK) {
		if (r == GFX_ERR_OUT_OF_VIDEO_MEMORY)
			fatal(1883, "Unable to initialize DirectX 8.0 -- Out of video memory!\r\n(Sometimes this can be "
				    "fixed by lowering your desktop resolution.)");
		fatal(1885, "Unable to initialize DirectX 8.0 -- Device creation failed!\r\n");
	}

	// Init comes first because the report prints the flags and formats it settles, the buffers
	// need the device it has accepted, and begin_scene opens a scene only once it has set ready.
	gr_direct3d_init();
	gr_direct3d_write_device_report();
	gr_direct3d_create_buffers();
	gr_direct3d_texture_init();
	gr_direct3d_begin_scene();

	d3d.glow_bitmap = bm_load("glograd.tga", PATH_TYPE_SEARCH_ALL, 1);
	d3d.metal_detail_bitmap = bm_load("metal_detailmap01.tga", PATH_TYPE_SEARCH_ALL, 1);
	d3d.ground_detail_bitmap = bm_load("ground_detailmap01.tga", PATH_TYPE_SEARCH_ALL, 1);
	d3d.gray_bitmap = bm_load("gray16x16.tga", PATH_TYPE_SEARCH_ALL, 1);
}

void gr_direct3d_init()
{
	GrD3dState &d3d = gr_d3d;
	const GfxCaps &caps = d3d.caps;
	const GfxAdapterIdentifier &id = d3d.identifier;

	if (gr_screen.window_mode == GR_WINDOW_WINDOWED || gr_screen.window_mode == GR_WINDOW_AS_IS) {
		d3d.windowed = 1;
		int w = 0, h = 0;
		plat_window_client_size(d3d.window, &w, &h);
		// Without a window the screen size stands in for the client area. The flip uses this
		// rectangle as both source and destination, so the picture is not scaled.
		if (!d3d.window) {
			w = gr_screen.max_w;
			h = gr_screen.max_h;
		}
		d3d.present_rect = GfxRect{0, 0, w, h};
	} else if (gr_screen.window_mode == GR_WINDOW_FULLSCREEN) {
		d3d.windowed = 0;
	} else {
		fatal(1086, "Invalid window_mode passed to gr_direct3d_init\n");
	}

	// Each list is contained in the one before, so a device with just A4R4G4B4 uses it for all
	// three. One with just A1R5G5B5 fills the first two but is refused, since no format is left
	// for alpha_format.
	d3d.non_alpha_format = first_texture_format(
		{GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5, GFX_FMT_A4R4G4B4, GFX_FMT_A8R3G3B2});
	d3d.one_bit_alpha_format = first_texture_format({GFX_FMT_A1R5G5B5, GFX_FMT_A4R4G4B4, GFX_FMT_A8R3G3B2});
	d3d.alpha_format = first_texture_format({GFX_FMT_A4R4G4B4, GFX_FMT_A8R3G3B2});
	if (d3d.non_alpha_format < 0 || d3d.one_bit_alpha_format < 0 || d3d.alpha_format < 0)
		fatal(1135, "Video card does not support suitable texture formats for Bramblecort!");

	// Adapter checks.
	const bool driver_3dfx_no_ids =
		cstr_find_nocase(id.driver.c_str(), "3dfx") && id.vendor_id == 0 && id.device_id == 0;
	d3d.voodoo2 = 0;
	d3d.multitexture = 0;
	d3d.bad_guard_band = 0;
	d3d.mode_3dfx = 0;
	d3d.voodoo3_alpha = 0;
	d3d.rhw_scale = 1.0f;
	// A card is treated as a Voodoo2 by its description, or by reporting three blend stages but
	// one simultaneous texture. Two stages with two textures give multitexture instead. A card
	// matched by name keeps multitexture off whatever its capabilities say.
	if (cstr_find_nocase(id.description.c_str(), "Voodoo2")) {
		d3d.voodoo2 = 1;
	} else {
		d3d.multitexture = caps.max_texture_blend_stages >= 2 && caps.max_simultaneous_textures >= 2;
		if (!d3d.multitexture && caps.max_texture_blend_stages == 3 && caps.max_simultaneous_textures == 1)
			d3d.voodoo2 = 1;
	}
	d3d.modulate2x = (caps.texture_op_caps & gfx_texop_cap(GFX_TOP_MODULATE2X)) != 0;

	// Texture limits.
	d3d.max_tex_w = caps.max_texture_width < 16 ? 256 : int(caps.max_texture_width);
	// A reported limit below 16 is taken as not usable and replaced by 256: 0 becomes 256, while
	// 2048 is kept.
	d3d.max_tex_h = caps.max_texture_height < 16 ? 256 : int(caps.max_texture_height);
	d3d.min_tex_w = d3d.min_tex_h = 16;
	d3d.pow2_textures = (caps.texture_caps & GFX_TEXCAPS_POW2) != 0;
	d3d.square_textures = (caps.texture_caps & GFX_TEXCAPS_SQUARE_ONLY) != 0;
	gr_screen.max_tex_w = d3d.max_tex_w;
	gr_screen.max_tex_h = d3d.max_tex_h;

	// Required features.
	std::string missing;
	// The failures are collected rather than refused one by one, so the message lists all of them.
	// For each blend factor either of the two named modes is enough.
	if (!(caps.texture_op_caps & gfx_texop_cap(GFX_TOP_MODULATE)))
		missing += "Texture blending mode = Modulate\r\n";
	if (!(caps.src_blend_caps & (gfx_blend_cap(GFX_BLEND_SRCALPHA) | gfx_blend_cap(GFX_BLEND_BOTHSRCALPHA))))
		missing += "Source blending mode = SRCALPHA or BOTHSRCALPHA\r\n";
	if (!(caps.dest_blend_caps &
	      (gfx_blend_cap(GFX_BLEND_INVSRCALPHA) | gfx_blend_cap(GFX_BLEND_BOTHINVSRCALPHA))))
		missing += "Destination blending mode = INVSRCALPHA or BOTHINVSRCALPHA\r\n";
	if (!missing.empty()) {
		const std::string text =
			"Your video card is missing the following features required by Bramblecort:\r\n\r\n" + missing;
		refuse("Missing Video Card Features", text.c_str());
	}

	d3d.fog_kind = (caps.raster_caps & GFX_RASTERCAPS_FOG_VERTEX) ? 2 : -1;

	// The message names more memory than the test asks for; the test is the rule.
	if (!d3d.windowed && !d3d.voodoo2 && d3d.device->available_texture_mem() < 0x500000u)
		refuse("Missing Features", "At least 8 MB of available video memory is required to run Bramblecort!");

	// ATI cards are left out of this even when they report hardware transform and lighting.
	if ((caps.dev_caps & GFX_DEVCAPS_HW_TRANSFORM_AND_LIGHT) && id.vendor_id != GR_VENDOR_ATI)
		d3d.software_clipping = 0;

	if (id.vendor_id == GR_VENDOR_3DFX || d3d.voodoo2 || driver_3dfx_no_ids || cmdline_voodoo.found() ||
	    cmdline_voodoo3.found()) {
		// The outer test gives the 3dfx depth range and rhw scale; this narrower one adds the
		// guard band and alpha flags. A 3dfx card with device id 3 and no switches gets just the
		// outer part, while "-voodoo3" turns on both for any card.
		if (id.device_id == 5 || d3d.voodoo2 || driver_3dfx_no_ids || cmdline_voodoo3.found()) {
			d3d.bad_guard_band = 1;
			d3d.voodoo3_alpha = 1;
		}
		d3d.mode_3dfx = 1;
		d3d.rhw_scale = 0.001f;
	}

	// The guard band must reach past the screen on the right and bottom and start at or before 0
	// on the left and top. On a 1024 x 768 screen a right edge of 1024 fails and 2048 passes. The
	// test can only set the flag, so one set by the 3dfx checks stays.
	if (!(caps.guard_band_left <= 0 && caps.guard_band_top <= 0 && caps.guard_band_bottom > float(gr_screen.max_h) &&
	      caps.guard_band_right > float(gr_screen.max_w) && caps.guard_band_bottom > caps.guard_band_top &&
	      caps.guard_band_right > caps.guard_band_left))
		d3d.bad_guard_band = 1;

	set_initial_states();
	// Reads mode_3dfx, so it has to follow the adapter checks above.
	gr_direct3d_set_transforms(d3d.device.get());
	// A new device starts from its default states: nothing of an earlier
	// device's last mode holds for it.
	gr_direct3d_forget_mode();
	d3d.ready = true;
}

void gr_direct3d_set_transforms(GfxDevice *device)
{
	GfxMatrix identity{};
	for (int i = 0; i < 4; i++)
		identity.m[i][i] = 1.0f;
	device->set_transform(GFX_TS_WORLD, identity);
	device->set_transform(GFX_TS_VIEW, identity);
	// The near and far planes. The 3dfx mode uses 1 to 10.001, other cards 0.001 to 1.001.
	const float n = gr_d3d.mode_3dfx ? 1.0f : 0.001f;
	const float f = gr_d3d.mode_3dfx ? 10.001f : 1.001f;
	// With w equal to z, depth comes out as q * (z - n) / z: z = n gives 0 and z = f gives q * (f
	// - n) / f = 1. For n = 0.001 and f = 1.001, q is 1.001.
	const float q = f / (f - n);
	GfxMatrix proj{};
	proj.m[0][0] = n;
	// The aspect ratio goes into the vertical scale: on a 640 x 480 screen it is 4/3 of the
	// horizontal one.
	proj.m[1][1] = n * float(gr_screen.max_w) / float(gr_screen.max_h);
	proj.m[2][2] = q;
	proj.m[2][3] = 1.0f;
	proj.m[3][2] = -n * q;
	device->set_transform(GFX_TS_PROJECTION, proj);
}

void gr_direct3d_create_buffers()
{
	// Called at creation and again after a device reset, when both buffers have been released. It
	// also restores the stream, index and vertex format bindings, which a reset loses.
	GrD3dState &d3d = gr_d3d;
	const bool system_memory = d3d.identifier.vendor_id == GR_VENDOR_ATI && d3d.identifier.device_id == 0x5144;
	const uint32_t pool = system_memory ? GFX_POOL_SYSTEMMEM : GFX_POOL_DEFAULT;
	const uint32_t usage =
		GFX_USAGE_WRITEONLY | GFX_USAGE_SOFTWAREPROCESSING | GFX_USAGE_DONOTCLIP | GFX_USAGE_DYNAMIC;
	if (d3d.device->create_vertex_buffer(GR_D3D_VERTICES * GR_D3D_VERTEX_SIZE, usage, GR_D3D_VERTEX_FVF, pool,
					     &d3d.vb) != GFX_OK)
		fatal(689, "Unable to create main vertex buffer for D3d!");
	// Two bytes for each index, to match GFX_FMT_INDEX16.
	if (d3d.device->create_index_buffer(GR_D3D_INDICES * 2, usage, GFX_FMT_INDEX16, pool, &d3d.ib) != GFX_OK)
		fatal(697, "Unable to create main index buffer for D3d!");
	gr_direct3d_batch_reset();
	// The first lock discards the old contents. Later locks append with NOOVERWRITE, a promise to
	// leave alone the vertices the device may still be reading, so the batch must write only past
	// what it has already handed over. Buffers in system memory are locked with DISCARD each time.
	gr_d3d_batch.first_lock_flag = GFX_LOCK_DISCARD;
	gr_d3d_batch.append_lock_flag = system_memory ? GFX_LOCK_DISCARD : GFX_LOCK_NOOVERWRITE;
	d3d.device->set_stream_source(0, d3d.vb.get(), GR_D3D_VERTEX_SIZE);
	d3d.device->set_indices(d3d.ib.get(), 0);
	d3d.device->set_vertex_format(GR_D3D_VERTEX_FVF);
}

void gr_direct3d_begin_scene()
{
	// The counters restart even when the scene is already open or the device is not ready. The
	// device call itself is guarded by scene_depth, which is 0 or 1, so scenes do not nest.
	gr_d3d_batch.vertex_counter = 0;
	gr_d3d_batch.index_counter = 0;
	if (gr_d3d.ready && gr_d3d.scene_depth == 0) {
		gr_d3d.scene_depth = 1;
		gr_d3d.device->begin_scene();
	}
}

void gr_direct3d_end_scene()
{
	if (gr_d3d.ready && gr_d3d.scene_depth == 1) {
		gr_d3d.scene_depth = 0;
		gr_d3d.device->end_scene();
	}
}

void gr_direct3d_flip()
{
	GrD3dState &d3d = gr_d3d;
	if (!d3d.device)
		return;
	// Queued primitives must reach the device while its scene is still open, and Direct3D wants
	// the scene ended before the present.
	gr_direct3d_flush();
	gr_direct3d_end_scene();
	if (d3d.windowed)
		d3d.device->present(&d3d.present_rect, &d3d.present_rect);
	else
		d3d.device->present(nullptr, nullptr);

	// Direct3D refuses to reset a device while buffers in the default pool exist, so both are
	// released first and made anew afterwards. Fog and gamma are then sent again from the front
	// end's values, as the reset dropped them.
	if (d3d.device->test_cooperative_level() == GFX_ERR_DEVICE_NOT_RESET) {
		d3d.vb.reset();
		d3d.ib.reset();
		d3d.device->reset(d3d.params);
		gr_direct3d_create_buffers();
		// A reset device is back at its default states: set the game's own
		// again and let the next mode go to the device whatever the last was.
		set_initial_states();
		gr_direct3d_set_transforms(d3d.device.get());
		gr_direct3d_forget_mode();
		gr_direct3d_texture_unbind_all();
		gr_direct3d_fog();
		gr_direct3d_set_gamma();
	}

	// Locks a single pixel and changes nothing. Under Direct3D a lock of the back buffer waits for
	// the rendering queued on it, and a failure here is ignored.
	GfxSurface *bb = nullptr;
	if (d3d.device->back_buffer(&bb) == GFX_OK && bb) {
		const GfxRect one = {0, 0, 1, 1};
		GfxLockedRect lr{};
		if (bb->lock_rect(&lr, &one, GFX_LOCK_NO_DIRTY_UPDATE) == GFX_OK)
			bb->unlock_rect();
	}
	// The scene was closed above, so this opens the one for the next frame and restarts the batch
	// counters.
	gr_direct3d_begin_scene();
}

int gr_direct3d_read_back_buffer(int x, int y, int w, int h, void *dest)
{
	if (!dest)
		return 3;
	if (!gr_d3d.device || w <= 0 || h <= 0)
		return 0;
	// Brings primitives still waiting in the batch into the picture that is read.
	gr_direct3d_flush();
	GfxSurface *bb = nullptr;
	if (gr_d3d.device->back_buffer(&bb) != GFX_OK || !bb)
		return 0;
	const GfxRect r = {x, y, x + w, y + h};
	GfxLockedRect lr{};
	if (bb->lock_rect(&lr, &r, GFX_LOCK_READONLY) != GFX_OK)
		return 0;
	int format = 0, bpp = 0;
	// Picks the returned format code and the bytes per pixel. An unlisted format leaves both at 0,
	// so nothing is copied, but the surface is still unlocked below.
	switch (gr_d3d.screen_format) {
	case GFX_FMT_R8G8B8: format = 6, bpp = 3; break;
	case GFX_FMT_A8R8G8B8:
	case GFX_FMT_X8R8G8B8: format = 7, bpp = 4; break;
	case GFX_FMT_R5G6B5: format = 3, bpp = 2; break;
	case GFX_FMT_X1R5G5B5:
	case GFX_FMT_A1R5G5B5: format = 5, bpp = 2; break;
	case GFX_FMT_A4R4G4B4:
	case GFX_FMT_X4R4G4B4: format = 4, bpp = 2; break;
	default: break;
	}
	if (format) {
		// Rows are packed in dest but lie pitch bytes apart in the surface, so they are copied one
		// at a time. A 100 x 50 read at 4 bytes per pixel copies 400 bytes per row and needs 20000
		// bytes in dest.
		const size_t row = size_t(w) * size_t(bpp);
		for (int i = 0; i < h; i++)
			std::memcpy(static_cast<uint8_t *>(dest) + size_t(i) * row,
				    static_cast<const uint8_t *>(lr.bits) + size_t(i) * size_t(lr.pitch), row);
	}
	bb->unlock_rect();
	return format;
}

void gr_direct3d_fog()
{
	GfxDevice *d = gr_d3d.device.get();
	if (!d)
		return;
	// Primitives already queued keep the fog they were made under.
	gr_direct3d_flush();
	if (!gr_screen.fog_on) {
		d->set_render_state(GFX_RS_FOG_TABLE_MODE, GFX_FOG_NONE);
		d->set_render_state(GFX_RS_FOG_VERTEX_MODE, GFX_FOG_NONE);
		d->set_render_state(GFX_RS_RANGE_FOG_ENABLE, 0);
		return;
	}
	const Color c = gr_screen.fog_color;
	// Packed as ARGB with full alpha: r 0x10, g 0x20, b 0x30 gives 0xFF102030.
	d->set_render_state(GFX_RS_FOG_COLOR, 255u << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
	d->set_render_state(GFX_RS_FOG_VERTEX_MODE, GFX_FOG_LINEAR);
	// Render states are 32-bit integers, so the distances are passed as the bit pattern of the
	// float: 1.0 goes over as 0x3F800000.
	d->set_render_state(GFX_RS_FOG_START, gfx_float_bits(gr_screen.fog_near));
	d->set_render_state(GFX_RS_FOG_END, gfx_float_bits(gr_screen.fog_far));
}

void gr_direct3d_set_gamma()
{
	if (!gr_d3d.device)
		return;
	GfxGammaRamp ramp;
	// The ramp has 16-bit entries, so each table value moves to the high byte: 128 becomes 0x8000
	// and 255 becomes 0xFF00. The three channels share one curve.
	for (int i = 0; i < 256; i++)
		ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(gr_gamma_table[i] << 8);
	gr_d3d.device->set_gamma_ramp(0, ramp);
}

void gr_direct3d_set_mip_filter(int on)
{
	if (!gr_d3d.device || (on != 0 && on != 1))
		return;
	// Primitives already queued must be drawn with the filter they were made under.
	gr_direct3d_flush();
	gr_d3d.device->set_texture_stage_state(0, GFX_TSS_MIP_FILTER, on ? GFX_FILTER_LINEAR : GFX_FILTER_POINT);
}

void gr_direct3d_write_device_report()
{
	const GrD3dState &d3d = gr_d3d;
	const GfxAdapterIdentifier &id = d3d.identifier;
	std::string s;
	s += "----------------------------\nD3D Device Information:\n\n";
	appendf(&s, "Device Description: %s\n", id.description.c_str());
	appendf(&s, "Vendor ID: %d\n", int(id.vendor_id));
	appendf(&s, "Device ID: %d\n", int(id.device_id));
	appendf(&s, "Subsystem ID: %d\n", int(id.subsys_id));
	appendf(&s, "Revision: %d\n", int(id.revision));
	s += "\n----------------------------\nD3D Driver Information:\n\n";
	appendf(&s, "Driver filename: %s\n", id.driver.c_str());
	// The 64-bit version holds four 16-bit parts, highest first: 0x0004000500060007 prints as 0x4,
	// 0x5, 0x6 and 0x7.
	const uint32_t hi = uint32_t(id.driver_version >> 32), lo = uint32_t(id.driver_version);
	appendf(&s, "Product: 0x%x\n", hi >> 16);
	appendf(&s, "Version: 0x%x\n", hi & 0xFFFF);
	appendf(&s, "SubVersion: 0x%x\n", lo >> 16);
	appendf(&s, "Build: 0x%x\n", lo & 0xFFFF);
	// A driver with no file of its own on the search path (the OpenGL one)
	// names itself by its version text; the date of a file it does not have
	// is 0.
	if (!id.version_text.empty()) {
		appendf(&s, "Driver Location: %s\n", id.version_text.c_str());
		appendf(&s, "Driver Date: 0x%x\n", 0u);
	} else {
		s += "Unable to locate driver in path.\n";
	}
	s += "\n----------------------------\nBC D3D State Information:\n\n";
	appendf(&s, "AlphaTextureFormat: %d\n", d3d.alpha_format);
	appendf(&s, "NonAlphaTextureFormat: %d\n", d3d.non_alpha_format);
	appendf(&s, "ARGB1555TextureFormat: %d\n", d3d.one_bit_alpha_format);
	appendf(&s, "ScreenFormat: %d\n", int(d3d.screen_format));
	appendf(&s, "D3Dsc: %s\n", on_off(d3d.software_clipping));
	appendf(&s, "D3Dbgb: %s\n", on_off(d3d.bad_guard_band));
	appendf(&s, "D3Dvm: %s\n", on_off(d3d.mode_3dfx));
	appendf(&s, "D3Dv2m: %s\n", on_off(d3d.voodoo2));
	appendf(&s, "D3Dzm: %f\n", double(mesh_depth_scale));
	appendf(&s, "D3Drhw: %f\n", double(d3d.rhw_scale));
	appendf(&s, "D3Dst: %s\n", on_off(d3d.square_textures));
	appendf(&s, "D3Dp2t: %s\n", on_off(d3d.pow2_textures));
	appendf(&s, "D3Dmt: %s\n", on_off(d3d.multitexture));
	appendf(&s, "D3Dm2x: %s\n", on_off(d3d.modulate2x));

	// A text file of this system: every line ends with CR LF.
	std::string text;
	// The extra 64 bytes leave room for the added CRs; the string still grows by itself if there
	// are more lines.
	text.reserve(s.size() + 64);
	for (char c : s) {
		if (c == '\n')
			text += '\r';
		text += c;
	}
	// The report belongs in the game folder (the write folder when that one is
	// read-only); without a file system there is nowhere to put it.
	char path[FILE_MAX_PATH];
	// The report is optional: if no path can be made or the file cannot be opened, start-up goes
	// on without it.
	if (!file_system_initialized() || !file_make_write_path(0, "bcd3d.id", path, sizeof path))
		return;
	FileHandle f;
	if (file_open(&f, path, FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME) != FILE_OK)
		return;
	file_write(&f, text.data(), int(text.size()));
	file_close(&f);
}

void gr_direct3d_close()
{
	GrD3dState &d3d = gr_d3d;
	// The screen is cleared and the scene ended only on a device that finished init. The release
	// below runs either way, so this also cleans up after a start that stopped halfway.
	if (d3d.ready) {
		gr_reset_clip();
		gr_clear();
		gr_direct3d_flush();
		gr_direct3d_end_scene();
	}
	release_device();
}
