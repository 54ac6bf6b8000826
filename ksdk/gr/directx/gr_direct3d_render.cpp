/*
 * Translates packed drawing modes into device render and texture stage states, and writes bitmaps,
 * lines, polygons and solid faces as screen-space vertices into the shared batch gr_d3d_batch. A
 * draw normally sets its textures and mode first, then reserves room, checks that the batch is
 * open, writes vertices and advances the batch counters. Setting a mode or a texture leaves flags
 * and coordinate scales in gr_d3d_render, which the vertex writers read. States act at draw time
 * while vertices wait in the batch, so a state change, clear or viewport change has to deal with
 * the queued vertices first. The last mode is cached, and an unchanged mode costs no device calls.
 */
#include "ksdk/gr/directx/gr_direct3d_render.h"

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/bmpman/bmpman.h"
#include "g_solid/gsolid.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/grclip.h"

// The mode starts as -1, the same value gr_direct3d_forget_mode stores, so that the first real
// mode differs from it and is sent to the device in full. Scales of 1 leave texture coordinates
// unchanged until a texture is bound.
GrD3dRender gr_d3d_render = {GrMode(-1), true, true, false, {1.0f, 1.0f}, {1.0f, 1.0f}};

namespace {

// The 2D writers' vertices are never fogged.
constexpr uint32_t NO_FOG = 0xFF000000u;

// There is no null check here or in tss: the public entry points test gr_d3d.device before they
// get this far.
void rs(uint32_t state, uint32_t value)
{
	gr_d3d.device->set_render_state(state, value);
}

void tss(uint32_t stage, uint32_t state, uint32_t value)
{
	gr_d3d.device->set_texture_stage_state(stage, state, value);
}

void stage_address(uint32_t stage, uint32_t u, uint32_t v)
{
	tss(stage, GFX_TSS_ADDRESS_U, u);
	tss(stage, GFX_TSS_ADDRESS_V, v);
}

constexpr uint32_t WRAP = GFX_ADDRESS_WRAP, CLAMP = GFX_ADDRESS_CLAMP;

// Works through the mode in four passes: arguments and filters, addressing, colour operations,
// alpha operations. Texture sources 1 to 3 use one stage, the handled sources from 4 up use two.
// States not named for a source keep their earlier values on the device.
void set_texture_stages(GrMode mode)
{
	const int ts = mode.texture_source(), cs = mode.color_source(), as = mode.alpha_source();
	// Without a texture, stage 0 passes the vertex colour and alpha through. Null scale pointers
	// leave the stored scales alone while both stages are unbound.
	if (ts == 0) {
		gr_direct3d_set_texture(0, -1, 0, nullptr, nullptr, 1);
		gr_direct3d_set_texture(1, -1, 0, nullptr, nullptr, 1);
		tss(0, GFX_TSS_COLOR_OP, GFX_TOP_SELECTARG1);
		tss(0, GFX_TSS_COLOR_ARG1, GFX_TA_DIFFUSE);
		tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG1);
		tss(0, GFX_TSS_ALPHA_ARG1, GFX_TA_DIFFUSE);
		tss(1, GFX_TSS_COLOR_OP, GFX_TOP_DISABLE);
		return;
	}
	// These sources have no setup of their own; the stages stay as the previous mode left them.
	if (ts == 7 || ts > 11)
		return;

	// Stage 0's arguments and filters.
	tss(0, GFX_TSS_COLOR_ARG1, GFX_TA_TEXTURE);
	tss(0, GFX_TSS_COLOR_ARG2, GFX_TA_DIFFUSE);
	tss(0, GFX_TSS_ALPHA_ARG1, GFX_TA_TEXTURE);
	tss(0, GFX_TSS_ALPHA_ARG2, GFX_TA_DIFFUSE);
	const uint32_t filter = ts == 3 ? GFX_FILTER_POINT : GFX_FILTER_LINEAR;
	tss(0, GFX_TSS_MIN_FILTER, filter);
	tss(0, GFX_TSS_MAG_FILTER, filter);
	// A disabled colour operation ends the stage chain, so stage 0's result is the final one.
	if (ts <= 3) {
		tss(1, GFX_TSS_COLOR_OP, GFX_TOP_DISABLE);
	} else {
		// Stage 1 reads the second coordinate pair, u1 and v1, so a writer used with a two-stage
		// mode has to fill that pair.
		tss(0, GFX_TSS_TEXCOORD_INDEX, 0);
		tss(1, GFX_TSS_TEXCOORD_INDEX, 1);
		tss(1, GFX_TSS_MIN_FILTER, GFX_FILTER_LINEAR);
		tss(1, GFX_TSS_MAG_FILTER, GFX_FILTER_LINEAR);
		tss(1, GFX_TSS_COLOR_ARG1, GFX_TA_TEXTURE);
		tss(1, GFX_TSS_COLOR_ARG2, GFX_TA_CURRENT);
	}

	// Addressing, and stage 1's alpha arguments.
	switch (ts) {
	case 1: stage_address(0, WRAP, WRAP); break;
	case 2:
	case 3: stage_address(0, CLAMP, CLAMP); break;
	case 4:
	case 5:
	case 6:
	case 8:
	case 9:
		// Sources 4 and 5 wrap both ways and 6 clamps both ways. Source 8 wraps u and clamps v,
		// and 9 clamps u and wraps v. The second texture is clamped for all five.
		stage_address(0, ts == 6 || ts == 9 ? CLAMP : WRAP, ts == 6 || ts == 8 ? CLAMP : WRAP);
		stage_address(1, CLAMP, CLAMP);
		tss(1, GFX_TSS_ALPHA_ARG1, GFX_TA_TEXTURE);
		tss(1, GFX_TSS_ALPHA_ARG2, GFX_TA_CURRENT);
		break;
	case 10:
	case 11:
		stage_address(0, ts == 10 ? WRAP : CLAMP, ts == 10 ? WRAP : CLAMP);
		stage_address(1, WRAP, WRAP);
		tss(1, GFX_TSS_MIP_FILTER, GFX_FILTER_LINEAR);
		tss(1, GFX_TSS_ALPHA_ARG1, GFX_TA_CURRENT);
		break;
	}

	// Colour operations.
	const uint32_t modulate_or_select = cs == 2 ? GFX_TOP_MODULATE : GFX_TOP_SELECTARG1;
	switch (ts) {
	case 1:
	case 2: {
		static const uint32_t ops[5] = {GFX_TOP_SELECTARG1, GFX_TOP_SELECTARG1, GFX_TOP_MODULATE, GFX_TOP_ADD,
						GFX_TOP_MODULATE2X};
		// The colour source indexes the table: 0 and 1 show the plain texture, 2 multiplies by the
		// vertex colour, 3 adds it and 4 multiplies and doubles. The test keeps larger values from
		// reading past the five entries.
		tss(0, GFX_TSS_COLOR_OP, cs <= 4 ? ops[cs] : GFX_TOP_SELECTARG1);
		break;
	}
	case 3: tss(0, GFX_TSS_COLOR_OP, cs == 3 ? GFX_TOP_ADD : GFX_TOP_MODULATE); break;
	case 4:
		tss(0, GFX_TSS_COLOR_OP, GFX_TOP_SELECTARG1);
		tss(1, GFX_TSS_COLOR_OP, cs == 3 ? GFX_TOP_ADD : GFX_TOP_MODULATE);
		break;
	case 5:
	case 8:
	case 9:
		tss(0, GFX_TSS_COLOR_OP, modulate_or_select);
		tss(1, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE2X);
		break;
	case 6:
		tss(0, GFX_TSS_COLOR_OP, GFX_TOP_SELECTARG1);
		tss(1, GFX_TSS_COLOR_OP, cs == 3 ? GFX_TOP_ADD : GFX_TOP_MODULATE2X);
		break;
	case 10:
		tss(0, GFX_TSS_COLOR_OP, modulate_or_select);
		tss(1, GFX_TSS_COLOR_OP, GFX_TOP_ADDSIGNED);
		break;
	case 11:
		tss(0, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE);
		tss(1, GFX_TSS_COLOR_OP, GFX_TOP_MODULATE2X);
		break;
	}

	// Alpha operations.
	const uint32_t voodoo_or = gr_d3d.voodoo3_alpha ? GFX_TOP_SELECTARG1 : GFX_TOP_SELECTARG2;
	switch (ts) {
	case 1:
	case 6:
		if (as == 0)
			tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG2);
		else if (as == 2)
			tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG1);
		else if (as == 3)
			tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_MODULATE);
		if (ts == 6)
			tss(1, GFX_TSS_ALPHA_OP, voodoo_or);
		break;
	case 2:
	case 5:
	case 8:
	case 9:
	case 10:
		tss(0, GFX_TSS_ALPHA_OP, as == 3 ? GFX_TOP_MODULATE : GFX_TOP_SELECTARG1);
		if (ts == 5)
			tss(1, GFX_TSS_ALPHA_OP, voodoo_or);
		else if (ts == 8 || ts == 9)
			tss(1, GFX_TSS_ALPHA_OP, gr_d3d.voodoo3_alpha ? GFX_TOP_SELECTARG1 : GFX_TOP_DISABLE);
		else if (ts == 10)
			tss(1, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG1);
		break;
	case 3:
	case 11:
		tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_MODULATE);
		if (ts == 11)
			tss(1, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG1);
		break;
	case 4:
		tss(0, GFX_TSS_ALPHA_OP, GFX_TOP_SELECTARG1);
		tss(1, GFX_TSS_ALPHA_OP, GFX_TOP_DISABLE);
		break;
	}
}

// Blend 0 is opaque, 1 adds, 2 and 4 add weighted by source alpha, and 3 is ordinary transparency.
// 5 multiplies the screen by the source and 6 gives source x (1 - screen). 7 gives twice source x
// screen, so a source of 0.5 leaves the screen unchanged: 0.5d + 0.5d = d.
void set_blending(int blend)
{
	const uint32_t src_caps = gr_d3d.caps.src_blend_caps;
	switch (blend) {
	case 0: rs(GFX_RS_ALPHA_BLEND_ENABLE, 0); break;
	case 1:
		rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		rs(GFX_RS_SRC_BLEND, GFX_BLEND_ONE);
		rs(GFX_RS_DEST_BLEND, GFX_BLEND_ONE);
		break;
	case 2:
	case 4:
		rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		rs(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
		rs(GFX_RS_DEST_BLEND, GFX_BLEND_ONE);
		break;
	case 3:
		rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		if (src_caps & gfx_blend_cap(GFX_BLEND_SRCALPHA)) {
			rs(GFX_RS_SRC_BLEND, GFX_BLEND_SRCALPHA);
			rs(GFX_RS_DEST_BLEND, GFX_BLEND_INVSRCALPHA);
		} else {
			// This source factor implies the inverse source alpha for the destination as well,
			// which is why no destination factor is set.
			rs(GFX_RS_SRC_BLEND, GFX_BLEND_BOTHSRCALPHA);
		}
		break;
	case 5:
		if (src_caps & gfx_blend_cap(GFX_BLEND_DESTCOLOR)) {
			rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
			rs(GFX_RS_SRC_BLEND, GFX_BLEND_DESTCOLOR);
			rs(GFX_RS_DEST_BLEND, GFX_BLEND_ZERO);
		}
		break;
	case 6:
		rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		rs(GFX_RS_SRC_BLEND, GFX_BLEND_INVDESTCOLOR);
		rs(GFX_RS_DEST_BLEND, GFX_BLEND_ZERO);
		break;
	case 7:
		rs(GFX_RS_ALPHA_BLEND_ENABLE, 1);
		rs(GFX_RS_SRC_BLEND, GFX_BLEND_DESTCOLOR);
		rs(GFX_RS_DEST_BLEND, GFX_BLEND_SRCCOLOR);
		break;
	default: break;
	}
}

// Chooses the depth test, depth writes and alpha test together. Type 5 is the only one with the
// alpha test, so the other types switch it off explicitly to keep it from lingering.
void set_depth(int ztype)
{
	const int kind = gr_screen.zbuffer_kind;
	// The two buffer kinds run in opposite directions: with a Z buffer larger values are nearer,
	// with a W buffer smaller ones are. The comparison here and the clear value in
	// gr_direct3d_zbuffer_clear must agree on this.
	const uint32_t test_on = kind == GR_ZBUFFER_Z ? GFX_ZB_TRUE : kind == GR_ZBUFFER_W ? GFX_ZB_USEW : GFX_ZB_FALSE;
	const uint32_t func = kind == GR_ZBUFFER_Z ? GFX_CMP_GREATEREQUAL : GFX_CMP_LESSEQUAL;
	switch (ztype) {
	case 0:
		rs(GFX_RS_ALPHA_TEST_ENABLE, 0);
		rs(GFX_RS_Z_ENABLE, GFX_ZB_FALSE);
		rs(GFX_RS_Z_WRITE_ENABLE, 0);
		break;
	case 1:
	// Both test without writing. Type 2 passes only where the depth equals what is stored, which
	// suits a second pass over a surface already drawn.
	case 2:
		rs(GFX_RS_ALPHA_TEST_ENABLE, 0);
		rs(GFX_RS_Z_ENABLE, test_on);
		rs(GFX_RS_Z_WRITE_ENABLE, 0);
		rs(GFX_RS_Z_FUNC, ztype == 2 ? GFX_CMP_EQUAL : func);
		break;
	case 3:
		rs(GFX_RS_ALPHA_TEST_ENABLE, 0);
		rs(GFX_RS_Z_ENABLE, GFX_ZB_FALSE);
		rs(GFX_RS_Z_WRITE_ENABLE, 1);
		break;
	case 4:
		rs(GFX_RS_ALPHA_TEST_ENABLE, 0);
		rs(GFX_RS_Z_ENABLE, test_on);
		rs(GFX_RS_Z_WRITE_ENABLE, 1);
		rs(GFX_RS_Z_FUNC, func);
		break;
	// Pixels with alpha below 16 are rejected before they touch colour or depth: alpha 15 is
	// dropped, 16 is kept. The holes in a cut-out texture therefore do not hide what is drawn
	// behind them later.
	case 5:
		rs(GFX_RS_Z_ENABLE, test_on);
		rs(GFX_RS_Z_WRITE_ENABLE, 1);
		rs(GFX_RS_Z_FUNC, func);
		rs(GFX_RS_ALPHA_TEST_ENABLE, 1);
		rs(GFX_RS_ALPHA_REF, 16);
		rs(GFX_RS_ALPHA_FUNC, GFX_CMP_GREATEREQUAL);
		break;
	default: break;
	}
}

void set_fog(int fog)
{
	if (fog < 0 || fog > 3)
		return;
	// Fog types 0 to 2 follow the screen's fog switch and 3 forces fog off. The switch is read
	// only when a mode is really applied, so after fog_on changes, an unchanged mode needs
	// gr_direct3d_forget_mode to pick it up.
	if (fog < 3 && gr_screen.fog_on) {
		rs(GFX_RS_FOG_ENABLE, 1);
		gr_d3d_render.vertex_fog = gr_d3d.fog_kind == 2;
	} else {
		rs(GFX_RS_FOG_ENABLE, 0);
		gr_d3d_render.vertex_fog = false;
	}
}

// The writers' vertex colour; fold folds alpha into the colour on devices that
// cannot take it from the vertex.
uint32_t vertex_color(bool fold)
{
	const Color c = gr_screen.current_color;
	uint32_t r = 255, g = 255, b = 255, a = 255;
	// A channel the mode does not take from the vertex stays at 255, which is neutral when the
	// stage multiplies.
	if (gr_d3d_render.vertex_color)
		r = c.r, g = c.g, b = c.b;
	if (gr_d3d_render.vertex_alpha)
		a = c.a;
	const uint32_t ops = gr_d3d.caps.texture_op_caps;
	// Folding happens only when the device offers neither operation. Red 200 with alpha 128
	// becomes 200 x 128 / 255 = 100, and alpha is then set to 255 so that it is not applied twice.
	if (fold && !(ops & (gfx_texop_cap(GFX_TOP_MODULATE) | gfx_texop_cap(GFX_TOP_SELECTARG2)))) {
		r = r * a / 255;
		g = g * a / 255;
		b = b * a / 255;
		a = 255;
	}
	return a << 24 | r << 16 | g << 8 | b;
}

// Needs an open batch with room for 4 vertices and 6 indices, which the caller reserves. Corners
// run clockwise on screen from the top left.
void put_quad(float x0, float y0, float x1, float y1, float lu, float tv, float ru, float bv, uint32_t color,
	      bool both_pairs)
{
	BatchVertex *v = gr_direct3d_next_vertex();
	const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
	const float us[4] = {lu, ru, ru, lu}, vs[4] = {tv, tv, bv, bv};
	for (int i = 0; i < 4; i++) {
		v[i].x = xs[i];
		v[i].y = ys[i];
		// An rhw of 1 turns perspective correction off, so the texture is mapped evenly over the
		// quad.
		v[i].z = 0.99f;
		v[i].rhw = 1.0f;
		v[i].diffuse = color;
		v[i].specular = NO_FOG;
		v[i].u0 = us[i];
		v[i].v0 = vs[i];
		if (both_pairs) {
			v[i].u1 = us[i];
			v[i].v1 = vs[i];
		}
	}
	GrD3dBatch &b = gr_d3d_batch;
	uint16_t *idx = b.indices + b.indices_written;
	// Two triangles share the diagonal from corner 0 to corner 2: a base of 8 gives 8, 9, 10 and
	// 8, 10, 11. The base is taken before the counters advance.
	const uint16_t base = uint16_t(b.vertex_counter);
	idx[0] = base, idx[1] = uint16_t(base + 1), idx[2] = uint16_t(base + 2);
	idx[3] = base, idx[4] = uint16_t(base + 2), idx[5] = uint16_t(base + 3);
	b.vertex_counter += 4;
	b.vertices_written += 4;
	b.indices_written += 6;
}

// The caller must have begun a line batch. The flush at the end sends the line at once, so its
// two-index primitive does not mix with triangles queued later.
void write_line(float x1, float y1, float z1, float rhw1, float x2, float y2, float z2, float rhw2, uint32_t color)
{
	GrD3dBatch &b = gr_d3d_batch;
	if (!b.open)
		return;
	BatchVertex *v = gr_direct3d_next_vertex();
	v[0] = BatchVertex{x1, y1, z1, rhw1, color, NO_FOG, 0, 0, 0, 0};
	v[1] = BatchVertex{x2, y2, z2, rhw2, color, NO_FOG, 0, 0, 0, 0};
	uint16_t *idx = b.indices + b.indices_written;
	idx[0] = uint16_t(b.vertex_counter);
	idx[1] = uint16_t(b.vertex_counter + 1);
	b.indices_written += 2;
	b.vertex_counter += 2;
	b.vertices_written += 2;
	gr_direct3d_flush();
}

} // namespace

// Needed whenever device states may have changed by another route than gr_direct3d_set_mode;
// otherwise the cache would skip states that are no longer in force.
void gr_direct3d_forget_mode()
{
	gr_d3d_render.last_mode = GrMode(-1);
}

void gr_direct3d_set_mode(GrMode mode)
{
	if (!gr_d3d.device)
		return;
	// The replacement comes before the comparison, so that the cache holds the mode really in use.
	// Done after it, a repeated source 4 would never match the stored 5 and would resend
	// everything.
	if (mode.texture_source() == 4 && gr_d3d.modulate2x)
		mode.set_texture_source(5);
	if (mode == gr_d3d_render.last_mode)
		return;
	// Queued triangles were meant for the old states, so the batch is turned over before the first
	// state changes.
	if (gr_d3d_batch.open)
		gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
	gr_d3d_render.last_mode = mode;
	// A negative bias picks sharper mip levels. The state takes 32-bit integers, so the float is
	// passed as its bit pattern.
	tss(0, GFX_TSS_MIPMAP_LOD_BIAS, gfx_float_bits(-0.75f));
	set_texture_stages(mode);
	const int cs = mode.color_source(), as = mode.alpha_source();
	// These flags tell the vertex writers whether to use real colours or plain 255. Colour source
	// 1 and alpha source 2 take the texture alone.
	if (cs == 0 || cs == 2 || cs == 3 || cs == 4)
		gr_d3d_render.vertex_color = true;
	else if (cs == 1)
		gr_d3d_render.vertex_color = false;
	if (as == 0 || as == 1 || as == 3)
		gr_d3d_render.vertex_alpha = true;
	else if (as == 2)
		gr_d3d_render.vertex_alpha = false;
	set_blending(mode.alpha_blend());
	set_depth(mode.zbuffer_type());
	set_fog(mode.fog_type());
}

// Textures are bound first and their scales stored for the vertex writers; a negative handle skips
// that stage's binding. Without a first texture nothing may have opened a batch yet, so one is
// begun here unless vertices are being written directly.
void gr_direct3d_apply(GrMode mode, int tex0, int tex1)
{
	if (!gr_d3d.device)
		return;
	if (tex0 > -1)
		gr_direct3d_set_texture(0, tex0, 0, &gr_d3d_render.u_scale[0], &gr_d3d_render.v_scale[0], 1);
	else if (!gr_d3d_batch.open && !gr_d3d_batch.direct_write)
		gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
	if (tex1 > -1)
		gr_direct3d_set_texture(1, tex1, 0, &gr_d3d_render.u_scale[1], &gr_d3d_render.v_scale[1], 1);
	gr_direct3d_set_mode(mode);
}

// Uses the same texture call as drawing, but with 0 as the last argument where drawing passes 1.
// It hands over stage 0's stored scales too, so a draw must bind its own texture afterwards rather
// than rely on the earlier one.
void gr_direct3d_page_in_bitmap(int handle)
{
	if (handle > -1)
		gr_direct3d_set_texture(0, handle, 0, &gr_d3d_render.u_scale[0], &gr_d3d_render.v_scale[0], 0);
}

// Sends no colour to the device: the writers read gr_screen.current_color themselves as they fill
// vertices.
void gr_direct3d_set_color()
{
	gr_direct3d_flush();
}

void gr_direct3d_depth_bias(int)
{
}

namespace {
// The clip edges are inclusive while the rectangle's right and bottom are exclusive, hence the +
// 1. With offset 10 and clip 0 to 639 the result runs from 10 to 650, which is 640 pixels.
GfxRect clip_screen_rect()
{
	const GrScreen &s = gr_screen;
	return GfxRect{s.offset_x + s.clip_left, s.offset_y + s.clip_top, s.offset_x + s.clip_right + 1,
		       s.offset_y + s.clip_bottom + 1};
}
} // namespace

// Fills only the clip rectangle, with the current colour at full alpha, and leaves the depth
// buffer alone.
void gr_direct3d_clear()
{
	if (!gr_d3d.device)
		return;
	gr_direct3d_apply(GrMode::make(0, 0, 0, 0, 0, 0), -1, -1);
	// What was queued before the clear is drawn before it.
	gr_direct3d_flush();
	const Color c = gr_screen.current_color;
	const GfxRect r = clip_screen_rect();
	gr_d3d.device->clear(1, &r, GFX_CLEAR_TARGET,
			     255u << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b), 0.0f, 0);
}

void gr_direct3d_zbuffer_clear()
{
	if (!gr_d3d.device || gr_screen.zbuffer_kind == GR_ZBUFFER_NONE)
		return;
	gr_direct3d_apply(GrMode::make(0, 0, 0, 0, 4, 0), -1, -1);
	gr_direct3d_flush();
	const GfxRect r = clip_screen_rect();
	// Clears to the farthest value of the buffer kind, 0 for Z and 1 for W, so that whatever is
	// drawn next passes the comparison chosen in set_depth.
	gr_d3d.device->clear(1, &r, GFX_CLEAR_ZBUFFER, 0, gr_screen.zbuffer_kind == GR_ZBUFFER_Z ? 0.0f : 1.0f, 0);
}

void gr_direct3d_set_viewport()
{
	if (!gr_d3d.device)
		return;
	// Queued vertices belong to the old viewport and have to be drawn before it changes.
	gr_direct3d_flush();
	const GfxRect r = clip_screen_rect();
	gr_d3d.device->set_viewport(GfxViewport{uint32_t(r.left), uint32_t(r.top), uint32_t(gr_screen.clip_width),
						uint32_t(gr_screen.clip_height), 0.0f, 1.0f});
}

// Sources from 4 up need two texture stages. Source 4 is accepted even on devices that can double,
// where gr_direct3d_set_mode turns it into 5.
bool gr_direct3d_mode_supported(GrMode mode)
{
	if (gr_d3d.multitexture)
		return mode.texture_source() != 5 || gr_d3d.modulate2x;
	return mode.texture_source() < 4;
}

// Draws the source rectangle sx, sy, sw, sh stretched over the screen rectangle x, y, w, h. A
// source that runs past the bitmap is trimmed while the screen size stays as given. A bitmap held
// in one texture is a single quad; a larger one gets a quad for each visible section.
void gr_direct3d_bitmap(int handle, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
			bool mirror_y, GrMode mode)
{
	if (!gr_d3d.device || w < 1 || h < 1)
		return;
	int bw = 0, bh = 0;
	bm_get_size(handle, &bw, &bh);
	if (sx + sw > bw) {
		sw = bw - sx;
		if (sw < 1)
			return;
	}
	if (sy + sh > bh) {
		sh = bh - sy;
		if (sh < 1)
			return;
	}
	const uint32_t color = vertex_color(true);
	const GrScreen &s = gr_screen;
	const int sections = gr_direct3d_section_count(handle);
	if (sections == 1) {
		gr_direct3d_apply(mode, handle, s.current_bitmap2);
		gr_direct3d_make_room(4, 6);
		if (!gr_d3d_batch.open)
			return;
		const float us = gr_d3d_render.u_scale[0], vs = gr_d3d_render.v_scale[0];
		// Half a texel inward when the picture is scaled, so that bilinear
		// filtering never reaches past the source rectangle; half a texel of
		// the texture, which is larger than the bitmap when the device rounds
		// its size up.
		const float du = sw != w ? 0.5f / float(bw) * us : 0.0f;
		// A bitmap 100 texels wide in a 128 texel texture has a scale of 0.78125, so the inset is
		// 0.5 / 100 x 0.78125 = 0.5 / 128, exactly half a texture texel.
		const float dv = sh != h ? 0.5f / float(bh) * vs : 0.0f;
		float lu = float(sx) * us / float(bw) + du, ru = float(sx + sw) * us / float(bw) - du;
		float tv = float(sy) * vs / float(bh) + dv, bv = float(sy + sh) * vs / float(bh) - dv;
		// Mirroring swaps the edges after the insets, which stay inside the
		// source rectangle either way.
		if (mirror_x)
			std::swap(lu, ru);
		if (mirror_y)
			std::swap(tv, bv);
		// Direct3D 9 and earlier put pixel centres at whole coordinates, so edges lie half a pixel
		// before them. A quad at 0 with width 4 spans -0.5 to 3.5, covers pixels 0 to 3, and
		// matches texels to pixels one to one.
		const float x0 = float(s.offset_x + x) - 0.5f, x1 = float(s.offset_x + x + w) - 0.5f;
		const float y0 = float(s.offset_y + y) - 0.5f, y1 = float(s.offset_y + y + h) - 0.5f;
		put_quad(x0, y0, x1, y1, lu, tv, ru, bv, color, true);
		return;
	}
	if (sections < 1)
		return;

	// A bitmap larger than one texture: each section that overlaps the source
	// rectangle, clamped.
	GrMode clamped = mode;
	// Source 2 clamps, so filtering at a section's edge does not pull in texels from its opposite
	// side.
	clamped.set_texture_source(2);
	gr_direct3d_apply(clamped, handle, s.current_bitmap2);
	gr_direct3d_make_room(4 * sections, 6 * sections);
	for (int i = 0; i < sections; i++) {
		float us = 1.0f, vs = 1.0f;
		gr_direct3d_set_texture(0, handle, i, &us, &vs, 1);
		gr_d3d_render.u_scale[0] = us;
		gr_d3d_render.v_scale[0] = vs;
		int qx, qy, qw, qh;
		gr_direct3d_section_rect(handle, i, &qx, &qy, &qw, &qh);
		// The first two comparisons of each axis also let through a section that merely touches
		// the source's left or top edge. Its used size comes out as 0 and the later test drops it.
		if (!(qx + qw >= sx && qx < sx + sw && qy + qh >= sy && qy < sy + sh))
			continue;
		// j and l are where the used part starts inside the section, k and m its size. For a
		// source from 100 to 400 and sections 256 wide, the first gives j = 100, k = 156 and the
		// second j = 0, k = 144, together the full 300.
		const int j = sx - qx > 0 ? sx - qx : 0;
		const int l = sy - qy > 0 ? sy - qy : 0;
		const int k = (qx + qw < sx + sw ? qx + qw : sx + sw) - (qx + j);
		const int m = (qy + qh < sy + sh ? qy + qh : sy + sh) - (qy + l);
		if (k <= 0 || m <= 0)
			continue;
		const float du = sw != w ? 0.5f / float(qw) * us : 0.0f;
		const float dv = sh != h ? 0.5f / float(qh) * vs : 0.0f;
		// Edges are computed from positions in the whole source, not by adding up widths, so
		// neighbours meet exactly. With sw = 300 and w = 600, the first section's right and the
		// second's left are both 312 from x.
		const float left = float(s.offset_x + x) + float(w) * float(j + qx - sx) / float(sw);
		const float top = float(s.offset_y + y) + float(h) * float(l + qy - sy) / float(sh);
		const float right = float(s.offset_x + x) + float(w) * float(j + k + qx - sx) / float(sw);
		const float bottom = float(s.offset_y + y) + float(h) * float(l + m + qy - sy) / float(sh);
		if (!(left < float(s.max_w) && top < float(s.max_h)))
			continue;
		gr_direct3d_make_room(4, 6);
		if (!gr_d3d_batch.open)
			return;
		const float lu = float(j) / float(qw) * us + du, ru = float(j + k) / float(qw) * us - du;
		const float tv = float(l) / float(qh) * vs + dv, bv = float(l + m) / float(qh) * vs - dv;
		put_quad(left, top, right, bottom, lu, tv, ru, bv, color, false);
	}
}

void gr_direct3d_line(float x1, float y1, float x2, float y2, GrMode mode)
{
	if (!gr_d3d.device)
		return;
	gr_direct3d_apply(mode, -1, -1);
	// Queued triangles go out first, since a line batch uses another primitive type.
	gr_direct3d_flush();
	gr_direct3d_begin_batch(GR_D3D_PRIM_LINES, 2);
	const uint32_t color = vertex_color(false);
	const int ix1 = int(x1), iy1 = int(y1), ix2 = int(x2), iy2 = int(y2);
	float ax = float(gr_screen.offset_x + ix1), ay = float(gr_screen.offset_y + iy1);
	float bx = float(gr_screen.offset_x + ix2), by = float(gr_screen.offset_y + iy2);
	// The far end of a horizontal or vertical line is pushed half a pixel on,
	// so that its last pixel is drawn.
	if (ix1 == ix2) {
		// Two ends on the same pixel also come through here: the else branch moves the first end
		// by half a pixel, so the line does not have zero length.
		if (iy2 > iy1)
			by += 0.5f;
		else
			ay += 0.5f;
	} else if (iy1 == iy2) {
		if (ix2 > ix1)
			bx += 0.5f;
		else
			ax += 0.5f;
	}
	write_line(ax, ay, 0.99f, 1.0f, bx, by, 0.99f, 1.0f, color);
}

// The ends are already in screen space, so no screen offset is added, and they carry real depth
// and rhw, which lets the line be hidden by the scene. Unlike gr_direct3d_line, alpha may be
// folded into the colour.
void gr_direct3d_line_projected(const RenderVertex &a, const RenderVertex &b, GrMode mode)
{
	if (!gr_d3d.device)
		return;
	gr_direct3d_apply(mode, -1, -1);
	gr_direct3d_flush();
	gr_direct3d_begin_batch(GR_D3D_PRIM_LINES, 2);
	const uint32_t color = vertex_color(true);
	write_line(a.sx, a.sy, gr_direct3d_vertex_depth(a), a.rhw, b.sx, b.sy, gr_direct3d_vertex_depth(b), b.rhw,
		   color);
}

// Draws already projected corners as a fan around the first, so the polygon should be convex. Five
// corners take 5 vertices and 3 x 3 = 9 indices.
void gr_direct3d_tmapper(int n, RenderVertex **verts, int tmap_flags, GrMode mode)
{
	if (!gr_d3d.device || n < 3)
		return;
	gr_direct3d_apply(mode, gr_screen.current_bitmap, -1);
	if (!gr_d3d_batch.open)
		return;
	gr_direct3d_make_room(n, 3 * (n - 2));
	if (!gr_d3d_batch.open)
		return;
	const GrScreen &s = gr_screen;
	const GrD3dRender &r = gr_d3d_render;
	BatchVertex *out = gr_direct3d_next_vertex();
	for (int i = 0; i < n; i++) {
		const RenderVertex &v = *verts[i];
		BatchVertex &o = out[i];
		o.x = v.sx;
		o.y = v.sy;
		o.z = mesh_lod_scale(v.rhw);
		o.rhw = gr_d3d.rhw_scale * v.rhw;
		uint32_t a = 255, cr = 255, cg = 255, cb = 255;
		// The mode decides first whether alpha and colour are used at all; the flags then choose
		// between the corner's own values and the current colour.
		if (r.vertex_alpha)
			a = (tmap_flags & TMAP_FLAG_ALPHA) ? v.a : s.current_color.a;
		if (r.vertex_color) {
			if (tmap_flags & TMAP_FLAG_RGB) {
				// Corner colours are indices into the gamma table, while the current colour below
				// is used as it is.
				cr = uint32_t(gr_gamma_table[v.r]);
				cg = uint32_t(gr_gamma_table[v.g]);
				cb = uint32_t(gr_gamma_table[v.b]);
			} else {
				cr = s.current_color.r, cg = s.current_color.g, cb = s.current_color.b;
			}
		}
		o.diffuse = a << 24 | cr << 16 | cg << 8 | cb;
		// Direct3D takes the vertex fog factor from the top byte of the specular colour, where 255
		// means no fog.
		o.specular = uint32_t(mesh_fog_alpha(v.z)) << 24;
		if (tmap_flags & TMAP_FLAG_TEXTURED) {
			o.u0 = v.u * r.u_scale[0];
			o.v0 = v.v * r.v_scale[0];
		} else {
			o.u0 = o.v0 = 0.0f;
		}
		o.u1 = o.v1 = 0.0f;
	}
	gr_direct3d_add_fan(n);
}

// Draws one face whose vertices already have view_pos and clip codes. With codes of 0 the face
// goes straight to the batch; otherwise it is clipped first. False means that nothing was drawn.
bool gr_direct3d_face(const GSolid *, const GFace *face, GrMode mode, int texture, uint8_t codes)
{
	constexpr int MAX_CORNERS = 25;
	if (!gr_d3d.device || !face->vertices)
		return false;
	const GrView &view = gr_view;
	const uint32_t color = vertex_color(false);
	auto write = [&](BatchVertex &o, float x, float y, float z, float u, float v) {
		// The division needs a z above zero: the unclipped path relies on codes being 0 for that,
		// the other on the clipper.
		const float rhw = 1.0f / z;
		o.x = view.x_scale * x * rhw + view.x_offset;
		o.y = view.y_scale * y * rhw + view.y_offset;
		o.z = gr_direct3d_depth_of_rhw(0.0f, rhw);
		o.rhw = rhw;
		o.diffuse = color;
		o.specular = uint32_t(mesh_fog_alpha(z)) << 24;
		o.u0 = u * gr_d3d_render.u_scale[0];
		o.v0 = v * gr_d3d_render.v_scale[0];
		o.u1 = o.v1 = 0.0f;
	};
	// Has to run before write, which multiplies by the scales stored here, and before room is
	// reserved, since a mode change can begin a new batch.
	auto bind = [&]() {
		gr_direct3d_set_mode(mode);
		gr_direct3d_set_texture(0, texture, 0, &gr_d3d_render.u_scale[0], &gr_d3d_render.v_scale[0], 1);
	};

	if (codes == 0) {
		int n = 0;
		const GFaceVertex *fv = face->vertices;
		// The corner list may be a ring or end in null, so the walk stops at either. The count is
		// needed up front to reserve room for the whole fan.
		do {
			n++;
			fv = fv->next;
		} while (fv && fv != face->vertices);
		bind();
		if (n < 3 || n > GR_D3D_BATCH_ROOM_VERTICES)
			return false;
		gr_direct3d_make_room(n, 3 * (n - 2));
		if (!gr_d3d_batch.open)
			return false;
		BatchVertex *out = gr_direct3d_next_vertex();
		fv = face->vertices;
		for (int i = 0; i < n; i++, fv = fv->next) {
			const Vector3 &p = fv->vertex->view_pos;
			write(out[i], p.x, p.y, p.z, fv->u, fv->v);
		}
		gr_direct3d_add_fan(n);
		return true;
	}

	// The clipped path keeps the corners in a fixed array: a larger face is not drawn.
	grclip_reset_pool();
	RenderVertex corners[MAX_CORNERS];
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	// The codes start at the neutral values for OR and AND. A bit left in and_codes means that
	// every corner lies outside the same plane, so nothing of the face can be visible.
	GrClipCodes clip{0, 0xFF};
	int n = 0;
	const GFaceVertex *fv = face->vertices;
	do {
		if (n >= MAX_CORNERS)
			return false;
		RenderVertex &c = corners[n];
		c.x = fv->vertex->view_pos.x;
		c.y = fv->vertex->view_pos.y;
		c.z = fv->vertex->view_pos.z;
		c.codes = fv->vertex->codes;
		c.flags = 0;
		c.u = fv->u;
		c.v = fv->v;
		clip.or_codes |= c.codes;
		clip.and_codes &= c.codes;
		list_a[n] = &c;
		n++;
		fv = fv->next;
	} while (fv && fv != face->vertices);
	// Clipping can add or remove corners, so n is updated and the result may be in either list;
	// only the returned pointer is used from here on.
	RenderVertex **list = grclip_polygon(list_a, list_b, &n, &clip, GRCLIP_ATTR_UV);
	if (n < 3 || clip.and_codes) {
		for (int i = 0; i < n; i++)
			grclip_free_vertex(list[i]);
		return false;
	}
	bind();
	gr_direct3d_make_room(n, 3 * (n - 2));
	if (gr_d3d_batch.open) {
		BatchVertex *out = gr_direct3d_next_vertex();
		for (int i = 0; i < n; i++)
			write(out[i], list[i]->x, list[i]->y, list[i]->z, list[i]->u, list[i]->v);
		gr_direct3d_add_fan(n);
	}
	// Only vertices the clipper made go back to its pool; the rest live in the local corners
	// array. This waits until the fan has been written from them.
	for (int i = 0; i < n; i++)
		if (list[i]->flags & GR_VERTEX_TEMPORARY)
			grclip_free_vertex(list[i]);
	return true;
}

bool gr_direct3d_lightmapped_face()
{
	return false;
}
