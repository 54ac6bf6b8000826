/*
 * Carries out the GfxDriver and GfxDevice calls with OpenGL 3.3 core on an SDL window. A driver
 * holds the context and lends it to one device at a time; setters on the device mostly just record
 * state and mark it dirty. A draw turns the recorded state into GL calls, picking a generated
 * fragment program by a packed key, and renders into an offscreen back buffer that present copies
 * or scales into the window. Repeated state is filtered by a shadow of what GL was last sent, so
 * code that calls GL directly must keep that shadow true.
 */
#include "platform/plat_gl_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "platform/plat_sdl.h"
#include "platform/plat_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Both the limit that create_texture enforces and the largest side device_caps reports, so the two
// cannot disagree.
constexpr uint32_t MAX_TEXTURE_SIDE = 1024;
// 256 shifted left by 20 is 268435456 bytes. The figure is fixed: nothing is measured, and it does
// not go down as textures are made.
constexpr uint32_t REPORTED_TEXTURE_MEM = 256u << 20;
// Texture unit used for uploads and for the present pass, so that uploads never
// disturb the two stage bindings.
constexpr int UPLOAD_UNIT = 2;
// Holds the gamma table. It is the last of the four units that GlShadow::texture keeps track of.
constexpr int LUT_UNIT = 3;

// ---- formats ------------------------------------------------------------------

struct GlFormat {
	// internal is how GL stores the texels; format and type describe the bytes the caller writes,
	// and upload_level passes them again with every upload.
	GLenum internal, format, type;
	// For each of r, g, b and a as a shader reads them, the stored channel that supplies the
	// value.
	GLint swizzle[4];
};

// Finds the GL description of a texture format. It returns false for a format without one, so
// create_texture and check_device_format use it as their test of support as well.
bool gl_texture_format(uint32_t fmt, GlFormat *out)
{
	const GlFormat same = {0, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
	*out = same;
	switch (fmt) {
	case GFX_FMT_A8R8G8B8:
		// With GL_BGRA the reversed packed types put blue in the lowest bits and alpha in the
		// highest, so the 32-bit word 0x80FF0000 is red with an alpha of 128.
		out->internal = GL_RGBA8, out->format = GL_BGRA, out->type = GL_UNSIGNED_INT_8_8_8_8_REV;
		return true;
	case GFX_FMT_X8R8G8B8:
		// Storage without alpha makes the shader read alpha as one, whatever the caller left in
		// the unused top byte. The other formats with an X do the same.
		out->internal = GL_RGB8, out->format = GL_BGRA, out->type = GL_UNSIGNED_INT_8_8_8_8_REV;
		return true;
	case GFX_FMT_R5G6B5:
		out->internal = GL_RGB8, out->format = GL_RGB, out->type = GL_UNSIGNED_SHORT_5_6_5;
		return true;
	case GFX_FMT_X1R5G5B5:
		out->internal = GL_RGB8, out->format = GL_BGRA, out->type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
		return true;
	case GFX_FMT_A1R5G5B5:
		out->internal = GL_RGBA8, out->format = GL_BGRA, out->type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
		return true;
	case GFX_FMT_A4R4G4B4:
		out->internal = GL_RGBA8, out->format = GL_BGRA, out->type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
		return true;
	case GFX_FMT_X4R4G4B4:
		out->internal = GL_RGB8, out->format = GL_BGRA, out->type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
		return true;
	case GFX_FMT_A8:
		// Core GL has no alpha-only storage, so the byte goes into the red channel and the swizzle
		// moves it back: a byte of 255 is read as (0, 0, 0, 1).
		out->internal = GL_R8, out->format = GL_RED, out->type = GL_UNSIGNED_BYTE;
		out->swizzle[0] = out->swizzle[1] = out->swizzle[2] = GL_ZERO;
		out->swizzle[3] = GL_RED;
		return true;
	default:
		return false;
	}
}

// The formats a caller may name for the back buffer. The colour target is stored the same way for
// all of them; the name only decides how a lock of the back buffer converts its pixels.
bool back_buffer_format_ok(uint32_t fmt)
{
	return fmt == GFX_FMT_R5G6B5 || fmt == GFX_FMT_X1R5G5B5 || fmt == GFX_FMT_A1R5G5B5 ||
	       fmt == GFX_FMT_X8R8G8B8 || fmt == GFX_FMT_A8R8G8B8;
}

// Whichever of these is asked for, make_targets creates a 32-bit float depth buffer.
bool depth_format_ok(uint32_t fmt)
{
	return fmt == GFX_FMT_D16 || fmt == GFX_FMT_D24S8 || fmt == GFX_FMT_D32;
}

// Right and bottom are exclusive and an empty rectangle is refused. The sign tests come first, so
// right and bottom are known to be positive when they are cast to unsigned.
bool rect_inside(const GfxRect &r, uint32_t w, uint32_t h)
{
	return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
	       uint32_t(r.bottom) <= h;
}

// Counts the levels down to 1 x 1, where a side that has reached 1 stays there. For 256 x 64 the
// larger side decides: 256, 128, 64, 32, 16, 8, 4, 2, 1 gives 9.
uint32_t full_mip_count(uint32_t w, uint32_t h)
{
	uint32_t n = 1;
	while (w > 1 || h > 1) {
		w = std::max(1u, w / 2);
		h = std::max(1u, h / 2);
		n++;
	}
	return n;
}

// ---- GL state shadow ------------------------------------------------------------

// Remembers what was last sent to GL so that repeated states cost nothing; every
// call that reaches GL is counted.
struct GlShadow {
	uint64_t calls = 0;
	// Minus one is neither on nor off, so the first call for each switch reaches GL whichever way
	// it goes.
	int blend = -1, depth_test = -1, cull = -1, scissor_test = -1;
	GLenum blend_src = 0, blend_dst = 0, depth_func = 0, cull_face = 0;
	int depth_mask = -1;
	GLint scissor[4] = {-1, -1, -1, -1};
	GLint viewport[4] = {-1, -1, -1, -1};
	double depth_near = -1, depth_far = -1;
	float clear_color[4] = {-1, -1, -1, -1};
	double clear_depth = -1;
	GLuint program = ~0u;
	int active_unit = -1;
	// One entry per unit: 0 and 1 for the texture stages, 2 for uploads and the present, 3 for the
	// gamma table.
	GLuint texture[4] = {~0u, ~0u, ~0u, ~0u};
	GLuint array_buffer = ~0u, copy_buffer = ~0u, element_buffer = ~0u;
	// Only the draw binding is remembered. The read binding is not, so code that reads pixels
	// binds its source itself each time. Code that binds GL_FRAMEBUFFER directly changes both and
	// has to set this field by hand.
	GLuint draw_fbo = ~0u;
	GLint unpack_row_length = -1;

	// The cached value comes in by reference, which lets one body serve the four switches below.
	// It is updated before the GL call and only when the state really changes.
	void set_cap(GLenum cap, int &cached, bool on)
	{
		if (cached == int(on))
			return;
		cached = on;
		calls++;
		on ? glEnable(cap) : glDisable(cap);
	}
	void set_blend(bool on) { set_cap(GL_BLEND, blend, on); }
	void set_depth_test(bool on) { set_cap(GL_DEPTH_TEST, depth_test, on); }
	void set_cull(bool on) { set_cap(GL_CULL_FACE, cull, on); }
	void set_scissor_test(bool on) { set_cap(GL_SCISSOR_TEST, scissor_test, on); }
	void set_blend_func(GLenum s, GLenum d)
	{
		if (blend_src == s && blend_dst == d)
			return;
		blend_src = s, blend_dst = d;
		calls++;
		glBlendFunc(s, d);
	}
	void set_depth_func(GLenum f)
	{
		if (depth_func == f)
			return;
		depth_func = f;
		calls++;
		glDepthFunc(f);
	}
	void set_depth_mask(bool on)
	{
		if (depth_mask == int(on))
			return;
		depth_mask = on;
		calls++;
		glDepthMask(on ? GL_TRUE : GL_FALSE);
	}
	void set_cull_face(GLenum f)
	{
		if (cull_face == f)
			return;
		cull_face = f;
		calls++;
		glCullFace(f);
	}
	void set_scissor(GLint x, GLint y, GLint w, GLint h)
	{
		if (scissor[0] == x && scissor[1] == y && scissor[2] == w && scissor[3] == h)
			return;
		scissor[0] = x, scissor[1] = y, scissor[2] = w, scissor[3] = h;
		calls++;
		glScissor(x, y, w, h);
	}
	void set_viewport(GLint x, GLint y, GLint w, GLint h)
	{
		if (viewport[0] == x && viewport[1] == y && viewport[2] == w && viewport[3] == h)
			return;
		viewport[0] = x, viewport[1] = y, viewport[2] = w, viewport[3] = h;
		calls++;
		glViewport(x, y, w, h);
	}
	void set_depth_range(double n, double f)
	{
		if (depth_near == n && depth_far == f)
			return;
		depth_near = n, depth_far = f;
		calls++;
		glDepthRange(n, f);
	}
	void set_clear_color(float r, float g, float b, float a)
	{
		if (clear_color[0] == r && clear_color[1] == g && clear_color[2] == b && clear_color[3] == a)
			return;
		clear_color[0] = r, clear_color[1] = g, clear_color[2] = b, clear_color[3] = a;
		calls++;
		glClearColor(r, g, b, a);
	}
	void set_clear_depth(double z)
	{
		if (clear_depth == z)
			return;
		clear_depth = z;
		calls++;
		glClearDepth(z);
	}
	void use_program(GLuint p)
	{
		if (program == p)
			return;
		program = p;
		calls++;
		glUseProgram(p);
	}
	// The test looks at this unit's texture only, so when it returns early the active unit may
	// still be another one. That is enough for drawing, which does not care which unit is active;
	// uploads must use select_texture.
	void bind_texture(int unit, GLuint tex)
	{
		if (texture[unit] == tex)
			return;
		if (active_unit != unit) {
			active_unit = unit;
			calls++;
			glActiveTexture(GLenum(GL_TEXTURE0 + unit));
		}
		texture[unit] = tex;
		calls++;
		glBindTexture(GL_TEXTURE_2D, tex);
	}
	// Makes unit the active one with tex bound, for uploads.
	void select_texture(int unit, GLuint tex)
	{
		bind_texture(unit, tex);
		// bind_texture may have returned early without touching the active unit. glTexImage2D and
		// its relatives work on the active unit, so without this step they could change the
		// texture of another unit.
		if (active_unit != unit) {
			active_unit = unit;
			calls++;
			glActiveTexture(GLenum(GL_TEXTURE0 + unit));
		}
	}
	// GL unbinds a texture when it is deleted and may give its name to a new one. Were the old
	// name left here, binding the new texture would look like a repeat and be skipped.
	void texture_deleted(GLuint tex)
	{
		for (GLuint &t : texture)
			if (t == tex)
				t = 0;
	}
	void bind_buffer(GLenum target, GLuint &cached, GLuint b)
	{
		if (cached == b)
			return;
		cached = b;
		calls++;
		glBindBuffer(target, b);
	}
	void bind_array_buffer(GLuint b) { bind_buffer(GL_ARRAY_BUFFER, array_buffer, b); }
	void bind_copy_buffer(GLuint b) { bind_buffer(GL_COPY_WRITE_BUFFER, copy_buffer, b); }
	// This binding is part of the vertex array object. One cached value is enough because the
	// device makes a single vertex array and leaves it bound.
	void bind_element_buffer(GLuint b) { bind_buffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer, b); }
	// The same rule as for textures: a deleted buffer's name can come back, so it must not stay in
	// the cache.
	void buffer_deleted(GLuint b)
	{
		for (GLuint *c : {&array_buffer, &copy_buffer, &element_buffer})
			if (*c == b)
				*c = 0;
	}
	void bind_draw_fbo(GLuint fbo)
	{
		if (draw_fbo == fbo)
			return;
		draw_fbo = fbo;
		calls++;
		glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
	}
	// The length is in pixels, not bytes. It lets a small rectangle be uploaded out of a wider
	// image; 0 means that the rows are as wide as the upload itself.
	void set_unpack_row_length(GLint n)
	{
		if (unpack_row_length == n)
			return;
		unpack_row_length = n;
		calls++;
		glPixelStorei(GL_UNPACK_ROW_LENGTH, n);
	}
};

// ---- shaders ----------------------------------------------------------------------

const char *const VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec4 a_position; // x, y in pixels, z = depth, w = rhw
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec4 a_specular;
layout(location = 3) in vec2 a_tc0;
layout(location = 4) in vec2 a_tc1;
uniform vec2 u_target_size;
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_tc0;
out vec2 v_tc1;
void main()
{
	// Pixel centres sit on integers for the caller and on halves for GL, hence
	// the half pixel. Rows are stored top first, so y needs no flip here.
	float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;
	vec2 ndc = ((a_position.xy + 0.5) * 2.0 - u_target_size) / u_target_size;
	gl_Position = vec4(ndc * w, (a_position.z * 2.0 - 1.0) * w, w);
	v_diffuse = a_diffuse;
	v_specular = a_specular;
	v_tc0 = a_tc0;
	v_tc1 = a_tc1;
}
)";

// Draws a quad without any vertex buffer: vertex numbers 0 to 3 give the corners (0,0), (1,0),
// (0,1) and (1,1), the order a triangle strip needs. The corner picks the texture coordinate out
// of u_src and also fills the whole viewport, so the caller places the picture by setting the
// viewport.
const char *const PRESENT_VERTEX_SHADER = R"(#version 330 core
uniform vec4 u_src; // u0, v at the bottom, u1, v at the top
out vec2 v_uv;
void main()
{
	vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
	v_uv = vec2(mix(u_src.x, u_src.z, corner.x), mix(u_src.y, u_src.w, corner.y));
	gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each channel is looked up by itself in the table. The value is rounded to the nearest of 256
// steps, so 0.5 becomes int(127.5 + 0.5) = 128, and texelFetch reads exactly that entry with no
// filtering between neighbours.
const char *const PRESENT_FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2D u_image;
uniform sampler2D u_gamma; // 256 x 1, r, g, b = the ramp
in vec2 v_uv;
out vec4 o_color;
void main()
{
	vec3 c = texture(u_image, v_uv).rgb;
	ivec3 i = ivec3(c * 255.0 + 0.5);
	o_color = vec4(texelFetch(u_gamma, ivec2(i.r, 0), 0).r, texelFetch(u_gamma, ivec2(i.g, 0), 0).g,
		       texelFetch(u_gamma, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// The present under the identity ramp: a plain copy, one texture read a pixel
// where the ramp costs three more (on a software rasterizer the present then
// takes about half the time). It copies all four channels: Mesa's software
// rasterizer takes a read with alpha set to one through a fast path that,
// from the blue-first back buffer, wrote whole tiles of a scaled picture with
// red and blue exchanged. A window with alpha is made opaque after the copy.
const char *const PRESENT_PLAIN_FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2D u_image;
in vec2 v_uv;
out vec4 o_color;
void main()
{
	o_color = texture(u_image, v_uv);
}
)";

// The combiner of one draw, packed: for each stage colour op, arg1, arg2, alpha
// op, arg1, arg2, coordinate pair and whether a texture is bound; then the alpha
// test's compare function (0 = no test) and fog.
struct StageKey {
	// The operations take 4 bits each, the arguments 2 and the last two fields 1, which makes 18
	// bits a stage.
	uint32_t cop, ca1, ca2, aop, aa1, aa2, tci, bound;
};

// Nothing is masked here, so each value must already fit its bits; norm_op and norm_arg see to the
// operations and arguments. A stage with cop 4, ca1 2 and zeros elsewhere packs to 4 + (2 << 4) =
// 36.
uint64_t pack_stage(const StageKey &s)
{
	return uint64_t(s.cop) | uint64_t(s.ca1) << 4 | uint64_t(s.ca2) << 6 | uint64_t(s.aop) << 8 |
	       uint64_t(s.aa1) << 12 | uint64_t(s.aa2) << 14 | uint64_t(s.tci) << 16 | uint64_t(s.bound) << 17;
}

// The inverse of pack_stage. It masks every field, so the caller can pass the whole key shifted
// down to a stage, and the bits above those 18 are ignored.
StageKey unpack_stage(uint64_t k)
{
	return StageKey{uint32_t(k & 15),      uint32_t(k >> 4 & 3),  uint32_t(k >> 6 & 3),  uint32_t(k >> 8 & 15),
			uint32_t(k >> 12 & 3), uint32_t(k >> 14 & 3), uint32_t(k >> 16 & 1), uint32_t(k >> 17 & 1)};
}

// An operation the shader writer does not know becomes a plain use of the first argument, which is
// also what op_expr does by default. The operations kept here are the ones device_caps reports.
uint32_t norm_op(uint32_t op)
{
	switch (op) {
	case GFX_TOP_DISABLE:
	case GFX_TOP_SELECTARG1:
	case GFX_TOP_SELECTARG2:
	case GFX_TOP_MODULATE:
	case GFX_TOP_MODULATE2X:
	case GFX_TOP_ADD:
	case GFX_TOP_ADDSIGNED:
		return op;
	default:
		return GFX_TOP_SELECTARG1;
	}
}

// The comparison is on the whole value, so an argument with any further bit set matches neither
// name and is read as the current colour.
uint32_t norm_arg(uint32_t arg)
{
	return arg == GFX_TA_DIFFUSE || arg == GFX_TA_TEXTURE ? arg : GFX_TA_CURRENT;
}

// Used both to build the key and to write the shader. Arguments an operation ignores stay zero in
// the key, so draws that differ only in them share one program.
bool uses_arg1(uint32_t op)
{
	return op != GFX_TOP_DISABLE && op != GFX_TOP_SELECTARG2;
}

bool uses_arg2(uint32_t op)
{
	return op != GFX_TOP_DISABLE && op != GFX_TOP_SELECTARG1;
}

// Gives the shader variable for an argument, with swz choosing its colour or its alpha part. In
// stage 0 the current colour is the diffuse colour, because cur starts as v_diffuse.
std::string arg_expr(uint32_t arg, int stage, const char *swz)
{
	const char *base = arg == GFX_TA_DIFFUSE ? "v_diffuse" : arg == GFX_TA_TEXTURE ? (stage ? "t1" : "t0") : "cur";
	return std::string(base) + swz;
}

// The result can leave the range 0 to 1: MODULATE2X of 0.75 and 0.75 is 1.125. fragment_source
// clamps it, so the expressions hold no clamp of their own.
std::string op_expr(uint32_t op, const std::string &a1, const std::string &a2)
{
	switch (op) {
	case GFX_TOP_SELECTARG2:
		return a2;
	case GFX_TOP_MODULATE:
		return a1 + " * " + a2;
	case GFX_TOP_MODULATE2X:
		return a1 + " * " + a2 + " * 2.0";
	case GFX_TOP_ADD:
		return a1 + " + " + a2;
	case GFX_TOP_ADDSIGNED:
		return a1 + " + " + a2 + " - 0.5";
	default:
		return a1;
	}
}

// Writes the fragment shader for a key made by apply_draw_state. Bits 0 to 17 are stage 0, 18 to
// 35 stage 1, 36 to 39 the alpha compare function and bit 40 is fog. The key must hold everything
// that changes the text, since programs are cached by it alone.
std::string fragment_source(uint64_t key)
{
	std::string s = "#version 330 core\n"
			"uniform sampler2D u_tex0;\nuniform sampler2D u_tex1;\n"
			"uniform float u_alpha_ref;\nuniform vec3 u_fog_color;\n"
			"in vec4 v_diffuse;\nin vec4 v_specular;\nin vec2 v_tc0;\nin vec2 v_tc1;\n"
			"out vec4 o_color;\n"
			"void main()\n{\n\tvec4 cur = v_diffuse;\n";
	for (int st = 0; st < 2; st++) {
		const StageKey k = unpack_stage(key >> (18 * st));
		// apply_draw_state leaves the bits of a disabled stage at zero, so a zero operation ends
		// the chain. With both stages off the diffuse colour goes straight through.
		if (k.cop == 0)
			break;
		// An unused argument is stored as zero, which says nothing about what it was. Each
		// argument is therefore looked at only when its operation uses it.
		const bool reads_tex = (uses_arg1(k.cop) && k.ca1 == GFX_TA_TEXTURE) ||
				       (uses_arg2(k.cop) && k.ca2 == GFX_TA_TEXTURE) ||
				       (uses_arg1(k.aop) && k.aa1 == GFX_TA_TEXTURE) ||
				       (uses_arg2(k.aop) && k.aa2 == GFX_TA_TEXTURE);
		const std::string t = st ? "t1" : "t0";
		if (reads_tex) {
			// A stage that reads a texture when none is set gets opaque white, so modulating by it
			// changes nothing. The unit may still have an earlier texture bound, which must not
			// show up.
			if (k.bound)
				s += "\tvec4 " + t + " = texture(u_tex" + std::to_string(st) + ", v_tc" +
				     std::to_string(k.tci) + ");\n";
			else
				s += "\tvec4 " + t + " = vec4(1.0);\n";
		}
		const std::string c = op_expr(k.cop, arg_expr(k.ca1, st, ".rgb"), arg_expr(k.ca2, st, ".rgb"));
		// With the alpha operation off, the alpha of the stage before is kept while the colour
		// operation still applies.
		const std::string a = k.aop == GFX_TOP_DISABLE
					      ? std::string("cur.a")
					      : op_expr(k.aop, arg_expr(k.aa1, st, ".a"), arg_expr(k.aa2, st, ".a"));
		// Each stage's result is held to 0 to 1 before the next one reads it. Clamping only at the
		// end would give other colours, for instance when an addition above 1 is followed by a
		// modulate.
		s += "\tcur = clamp(vec4(" + c + ", " + a + "), 0.0, 1.0);\n";
	}
	const uint32_t alpha_func = uint32_t(key >> 36 & 15);
	if (alpha_func != 0) {
		// Indexed by the compare function's number from 1 to 8. The entries without an operator
		// are only there to keep the places right.
		static const char *const cmp[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
		const uint32_t f = alpha_func <= 8 ? alpha_func : 8;
		// Alpha is compared in whole steps of 0 to 255, the units of the reference value: an alpha
		// of 0.5 counts as 128. The pixel is dropped when the comparison does not hold.
		if (f == GFX_CMP_NEVER)
			s += "\tdiscard;\n";
		else if (f != GFX_CMP_ALWAYS)
			s += std::string("\tif (!(floor(cur.a * 255.0 + 0.5) ") + cmp[f] + " u_alpha_ref)) discard;\n";
	}
	// The fog factor is the alpha of the specular colour: 1 keeps the pixel's colour and 0 gives
	// pure fog. Fog comes after the alpha test and leaves alpha alone.
	if (key >> 40 & 1)
		s += "\tcur.rgb = mix(u_fog_color, cur.rgb, v_specular.a);\n";
	s += "\to_color = cur;\n}\n";
	return s;
}

// Returns 0 on failure, with the compiler's message in log, cut to the size of the buffer, and
// nothing left to delete. On success the caller owns the shader.
GLuint compile_shader(GLenum type, const char *src, std::string *log)
{
	GLuint sh = glCreateShader(type);
	glShaderSource(sh, 1, &src, nullptr);
	glCompileShader(sh);
	GLint ok = 0;
	glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
	if (!ok) {
		char buf[2048];
		glGetShaderInfoLog(sh, sizeof buf, nullptr, buf);
		*log = buf;
		glDeleteShader(sh);
		return 0;
	}
	return sh;
}

GLuint link_program(GLuint vs, GLuint fs, std::string *log)
{
	GLuint p = glCreateProgram();
	glAttachShader(p, vs);
	glAttachShader(p, fs);
	glLinkProgram(p);
	GLint ok = 0;
	glGetProgramiv(p, GL_LINK_STATUS, &ok);
	// Detaching does not affect the linked program. It lets callers delete their shaders for real,
	// while the shared vertex shader goes on to the next program.
	glDetachShader(p, vs);
	glDetachShader(p, fs);
	if (!ok) {
		char buf[2048];
		glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
		*log = buf;
		glDeleteProgram(p);
		return 0;
	}
	return p;
}

// A value outside the known ones always passes, so an odd state draws rather than hides the
// geometry.
GLenum gl_compare(uint32_t c)
{
	switch (c) {
	case GFX_CMP_NEVER:
		return GL_NEVER;
	case GFX_CMP_LESS:
		return GL_LESS;
	case GFX_CMP_EQUAL:
		return GL_EQUAL;
	case GFX_CMP_LESSEQUAL:
		return GL_LEQUAL;
	case GFX_CMP_GREATER:
		return GL_GREATER;
	case GFX_CMP_NOTEQUAL:
		return GL_NOTEQUAL;
	case GFX_CMP_GREATEREQUAL:
		return GL_GEQUAL;
	default:
		return GL_ALWAYS;
	}
}

// The caller passes the fallback because it depends on the side: one for the source and zero for
// the destination, which together simply replace the old colour.
GLenum gl_blend(uint32_t b, GLenum fallback)
{
	switch (b) {
	case GFX_BLEND_ZERO:
		return GL_ZERO;
	case GFX_BLEND_ONE:
		return GL_ONE;
	case GFX_BLEND_SRCCOLOR:
		return GL_SRC_COLOR;
	case GFX_BLEND_INVSRCCOLOR:
		return GL_ONE_MINUS_SRC_COLOR;
	case GFX_BLEND_SRCALPHA:
		return GL_SRC_ALPHA;
	case GFX_BLEND_INVSRCALPHA:
		return GL_ONE_MINUS_SRC_ALPHA;
	case GFX_BLEND_DESTALPHA:
		return GL_DST_ALPHA;
	case GFX_BLEND_INVDESTALPHA:
		return GL_ONE_MINUS_DST_ALPHA;
	case GFX_BLEND_DESTCOLOR:
		return GL_DST_COLOR;
	case GFX_BLEND_INVDESTCOLOR:
		return GL_ONE_MINUS_DST_COLOR;
	default:
		return fallback;
	}
}

GLenum gl_primitive(uint32_t t)
{
	switch (t) {
	case GFX_PT_POINTLIST:
		return GL_POINTS;
	case GFX_PT_LINELIST:
		return GL_LINES;
	case GFX_PT_LINESTRIP:
		return GL_LINE_STRIP;
	case GFX_PT_TRIANGLESTRIP:
		return GL_TRIANGLE_STRIP;
	case GFX_PT_TRIANGLEFAN:
		return GL_TRIANGLE_FAN;
	default:
		return GL_TRIANGLES;
	}
}

GLint gl_address(uint32_t a)
{
	switch (a) {
	case GFX_ADDRESS_MIRROR:
		return GL_MIRRORED_REPEAT;
	case GFX_ADDRESS_CLAMP:
		return GL_CLAMP_TO_EDGE;
	default:
		return GL_REPEAT;
	}
}

// GL has one setting for what the caller gives as two. A mip filter that is neither point nor
// linear means no mipmapping, so only the base level is read.
GLint gl_min_filter(uint32_t min, uint32_t mip)
{
	const bool lin = min == GFX_FILTER_LINEAR;
	if (mip == GFX_FILTER_POINT)
		return lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
	if (mip == GFX_FILTER_LINEAR)
		return lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
	return lin ? GL_LINEAR : GL_NEAREST;
}

// ---- context and resources ---------------------------------------------------------

struct GlContext {
	// Borrowed, not owned: only the context is deleted here. The driver and its device share this
	// object, and both use the window through it, so the window has to outlive them.
	SDL_Window *window = nullptr;
	SDL_GLContext context = nullptr;
	~GlContext()
	{
		// On a lost display the context is left as it is: deleting it would
		// wait on the dead connection.
		if (context && !plat_display_lost())
			sdl().SDL_GL_DeleteContext(context);
	}
};

class GlDevice;

// A resource made by the device. When the device goes first it frees the GL
// objects of its live resources and cuts them loose.
class GlResource {
public:
	explicit GlResource(GlDevice *dev);
	virtual ~GlResource();
	// Called by the device as it is destroyed. It must delete the GL object and set dev_ to null,
	// so that the resource's own destructor later makes no GL call and does not touch the device.
	virtual void drop_gl() = 0;
	// Null once the device is gone. The resource itself stays valid for its owner, so methods that
	// need GL test this first.
	GlDevice *dev_;
};

class GlTexture;

// A view of one mip level that forwards to its texture. The texture owns it, so a pointer from
// surface_level is good only as long as the texture lives.
class GlLevelSurface final : public GfxSurface {
public:
	GlLevelSurface(GlTexture *tex, uint32_t level) : tex_(tex), level_(level) {}
	GfxResult desc(GfxSurfaceDesc *out) override;
	GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override;
	GfxResult unlock_rect() override;

private:
	GlTexture *tex_;
	uint32_t level_;
};

class GlTexture final : public GfxTexture, public GlResource {
public:
	struct Level {
		uint32_t width, height;
		std::vector<uint8_t> shadow; // made at the first lock, kept afterwards
		bool locked = false;
		// The flags and rectangle are kept from lock to unlock, because unlock is told neither and
		// needs them to decide whether to upload and which part.
		uint32_t lock_flags = 0;
		GfxRect lock_rect{};
		std::unique_ptr<GlLevelSurface> surface;
	};

	// Takes over the GL texture id, whose storage must already exist. The level sizes are halved
	// here just as create_texture halves them for GL, and the two have to stay in step or uploads
	// would miss.
	GlTexture(GlDevice *dev, GLuint id, uint32_t format, uint32_t usage, uint32_t pool, uint32_t w, uint32_t h,
		  uint32_t levels)
		: GlResource(dev), id_(id), format_(format), usage_(usage), pool_(pool), bpp_(gfx_format_bytes(format))
	{
		gl_texture_format(format, &gl_);
		levels_.resize(levels);
		for (uint32_t i = 0; i < levels; i++) {
			levels_[i].width = w;
			levels_[i].height = h;
			levels_[i].surface = std::make_unique<GlLevelSurface>(this, i);
			w = std::max(1u, w / 2);
			h = std::max(1u, h / 2);
		}
	}
	~GlTexture() override;
	void drop_gl() override;

	uint32_t level_count() override { return uint32_t(levels_.size()); }
	GfxResult level_desc(uint32_t level, GfxSurfaceDesc *out) override
	{
		if (level >= levels_.size() || !out)
			return GFX_ERR_INVALID_CALL;
		*out = GfxSurfaceDesc{format_, GFX_RTYPE_TEXTURE, usage_, pool_, levels_[level].width,
				      levels_[level].height};
		return GFX_OK;
	}
	// Hands out main memory and never reads from GL, so a lock sees what earlier locks wrote, or
	// zeros the first time. The pitch is that of the full level even for a part of it: 64 pixels
	// wide at 2 bytes gives 128, and a rectangle at left 8, top 4 starts at (4 * 64 + 8) * 2 =
	// 528.
	GfxResult lock_rect(uint32_t level, GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override
	{
		if (level >= levels_.size() || !out)
			return GFX_ERR_INVALID_CALL;
		Level &l = levels_[level];
		const GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(l.width), int32_t(l.height)};
		if (l.locked || !rect_inside(r, l.width, l.height))
			return GFX_ERR_INVALID_CALL;
		if (l.shadow.empty())
			l.shadow.assign(size_t(l.width) * l.height * size_t(bpp_), 0);
		l.locked = true;
		l.lock_flags = flags;
		l.lock_rect = r;
		out->pitch = int(l.width) * bpp_;
		out->bits = l.shadow.data() + (size_t(r.top) * l.width + size_t(r.left)) * size_t(bpp_);
		return GFX_OK;
	}
	GfxResult unlock_rect(uint32_t level) override;
	GfxResult surface_level(uint32_t level, GfxSurface **out) override
	{
		if (level >= levels_.size() || !out)
			return GFX_ERR_INVALID_CALL;
		*out = levels_[level].surface.get();
		return GFX_OK;
	}

	GLuint id_;
	uint32_t format_, usage_, pool_;
	int bpp_;
	// How this texture's bytes are described to GL. It has nothing to do with the device's member
	// of the same name, which is the state shadow.
	GlFormat gl_;
	std::vector<Level> levels_;
};

// The size and format come from the texture; only the type differs, since the caller is looking at
// a surface.
GfxResult GlLevelSurface::desc(GfxSurfaceDesc *out)
{
	GfxResult r = tex_->level_desc(level_, out);
	if (r == GFX_OK)
		out->type = GFX_RTYPE_SURFACE;
	return r;
}

GfxResult GlLevelSurface::lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags)
{
	return tex_->lock_rect(level_, out, rect, flags);
}

GfxResult GlLevelSurface::unlock_rect()
{
	return tex_->unlock_rect(level_);
}

// A surface in main memory only (the movie player's decode target).
class CpuSurface final : public GfxSurface {
public:
	CpuSurface(uint32_t w, uint32_t h, uint32_t format)
		: w_(w), h_(h), format_(format), bpp_(gfx_format_bytes(format)),
		  pixels_(size_t(w) * h * size_t(gfx_format_bytes(format)), 0)
	{
	}
	GfxResult desc(GfxSurfaceDesc *out) override
	{
		if (!out)
			return GFX_ERR_INVALID_CALL;
		*out = GfxSurfaceDesc{format_, GFX_RTYPE_SURFACE, 0, GFX_POOL_SYSTEMMEM, w_, h_};
		return GFX_OK;
	}
	// The caller works directly on the stored pixels, so unlocking has nothing to write back and
	// the flags make no difference. The pitch is always that of the whole surface.
	GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t) override
	{
		const GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(w_), int32_t(h_)};
		if (!out || locked_ || !rect_inside(r, w_, h_))
			return GFX_ERR_INVALID_CALL;
		locked_ = true;
		out->pitch = int(w_) * bpp_;
		out->bits = pixels_.data() + (size_t(r.top) * w_ + size_t(r.left)) * size_t(bpp_);
		return GFX_OK;
	}
	GfxResult unlock_rect() override
	{
		if (!locked_)
			return GFX_ERR_INVALID_CALL;
		locked_ = false;
		return GFX_OK;
	}

private:
	uint32_t w_, h_, format_;
	int bpp_;
	std::vector<uint8_t> pixels_;
	bool locked_ = false;
};

// A GL buffer that is locked by mapping it. Unlike a texture it keeps no copy in main memory, so
// what a lock may read or keep is decided by the flags given to map.
class GlBuffer : public GlResource {
public:
	// Vertex buffers are mapped through the array-buffer binding and index
	// buffers through the copy-write binding (the element binding belongs to
	// the vertex array), so alternating locks of the two rebind nothing.
	GlBuffer(GlDevice *dev, GLuint id, uint32_t length, uint32_t usage, GLenum target)
		: GlResource(dev), id_(id), length_(length), usage_(usage), target_(target)
	{
	}
	void bind();
	~GlBuffer() override;
	void drop_gl() override;
	GfxResult map(uint32_t offset, uint32_t size, void **data, uint32_t flags);
	GfxResult unmap();
	// Only a hint for where the driver places the buffer; it does not limit what may be done with
	// it.
	GLenum gl_usage() const { return (usage_ & GFX_USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW; }

	GLuint id_;
	uint32_t length_, usage_;
	GLenum target_;
	bool locked_ = false;
};

class GlVertexBuffer final : public GfxVertexBuffer, public GlBuffer {
public:
	GlVertexBuffer(GlDevice *dev, GLuint id, uint32_t length, uint32_t usage)
		: GlBuffer(dev, id, length, usage, GL_ARRAY_BUFFER)
	{
	}
	GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) override
	{
		return map(offset, size, data, flags);
	}
	GfxResult unlock() override { return unmap(); }
};

class GlIndexBuffer final : public GfxIndexBuffer, public GlBuffer {
public:
	GlIndexBuffer(GlDevice *dev, GLuint id, uint32_t length, uint32_t usage)
		: GlBuffer(dev, id, length, usage, GL_COPY_WRITE_BUFFER)
	{
	}
	GfxResult lock(uint32_t offset, uint32_t size, void **data, uint32_t flags) override
	{
		return map(offset, size, data, flags);
	}
	GfxResult unlock() override { return unmap(); }
};

// ---- the device ------------------------------------------------------------------------

class GlDevice final : public GfxDevice {
public:
	// Makes no GL calls; init does that work and must succeed before any other use. in_use points
	// into the driver that makes the device and is cleared by the destructor, so the driver has to
	// live at least as long.
	GlDevice(std::shared_ptr<GlContext> ctx, bool *in_use) : ctx_(std::move(ctx)), in_use_(in_use) {}
	~GlDevice() override;

	bool init(const GfxPresentParams &p, std::string *error);

	GfxResult test_cooperative_level() override { return GFX_OK; }
	GfxResult reset(const GfxPresentParams &params) override;
	GfxResult present(const GfxRect *src, const GfxRect *dst) override;
	GfxResult back_buffer(GfxSurface **out) override
	{
		if (!out)
			return GFX_ERR_INVALID_CALL;
		*out = &back_surface_;
		return GFX_OK;
	}
	uint32_t available_texture_mem() override { return REPORTED_TEXTURE_MEM; }
	GfxResult resource_manager_discard_bytes(uint32_t) override { return GFX_OK; }
	void set_gamma_ramp(uint32_t flags, const GfxGammaRamp &ramp) override;

	// Only the pairing of begin and end is checked. Drawing and clearing do not ask whether a
	// scene is open.
	GfxResult begin_scene() override
	{
		if (in_scene_)
			return GFX_ERR_INVALID_CALL;
		in_scene_ = true;
		return GFX_OK;
	}
	GfxResult end_scene() override
	{
		if (!in_scene_)
			return GFX_ERR_INVALID_CALL;
		in_scene_ = false;
		return GFX_OK;
	}
	GfxResult clear(uint32_t count, const GfxRect *rects, uint32_t flags, uint32_t color, float z,
			uint32_t stencil) override;
	GfxResult set_viewport(const GfxViewport &vp) override;
	GfxResult get_viewport(GfxViewport *out) override
	{
		if (!out)
			return GFX_ERR_INVALID_CALL;
		*out = viewport_;
		return GFX_OK;
	}
	GfxResult set_transform(uint32_t which, const GfxMatrix &m) override
	{
		if (which == GFX_TS_WORLD)
			world_ = m;
		else if (which == GFX_TS_VIEW)
			view_ = m;
		else if (which == GFX_TS_PROJECTION)
			projection_ = m;
		else
			return GFX_ERR_INVALID_CALL;
		return GFX_OK;
	}

	// The value is stored as given and interpreted at the next draw. Setting a state to what it
	// already is leaves the dirty flag alone, so repeated settings do not cause the draw state to
	// be worked out again.
	GfxResult set_render_state(uint32_t state, uint32_t value) override
	{
		if (state >= uint32_t(GFX_RENDER_STATE_COUNT))
			return GFX_ERR_INVALID_CALL;
		if (rs_[state] != value) {
			rs_[state] = value;
			dirty_ = true;
		}
		return GFX_OK;
	}
	GfxResult get_render_state(uint32_t state, uint32_t *value) override
	{
		if (state >= uint32_t(GFX_RENDER_STATE_COUNT) || !value)
			return GFX_ERR_INVALID_CALL;
		*value = rs_[state];
		return GFX_OK;
	}
	GfxResult set_texture_stage_state(uint32_t stage, uint32_t state, uint32_t value) override
	{
		if (stage >= uint32_t(GFX_MAX_STAGES) || state >= uint32_t(GFX_STAGE_STATE_COUNT))
			return GFX_ERR_INVALID_CALL;
		if (tss_[stage][state] != value) {
			tss_[stage][state] = value;
			dirty_ = true;
		}
		return GFX_OK;
	}
	GfxResult get_texture_stage_state(uint32_t stage, uint32_t state, uint32_t *value) override
	{
		if (stage >= uint32_t(GFX_MAX_STAGES) || state >= uint32_t(GFX_STAGE_STATE_COUNT) || !value)
			return GFX_ERR_INVALID_CALL;
		*value = tss_[stage][state];
		return GFX_OK;
	}
	// Null clears the stage. A texture of another device, or one whose device is gone, fails the
	// test on dev_ and is refused. The pointer is not owned: texture_gone removes it when the
	// texture is destroyed.
	GfxResult set_texture(uint32_t stage, GfxTexture *texture) override
	{
		if (stage >= uint32_t(GFX_MAX_STAGES))
			return GFX_ERR_INVALID_CALL;
		GlTexture *t = texture ? dynamic_cast<GlTexture *>(texture) : nullptr;
		if (texture && (!t || t->dev_ != this))
			return GFX_ERR_INVALID_CALL;
		if (stage_tex_[stage] != t) {
			stage_tex_[stage] = t;
			dirty_ = true;
		}
		return GFX_OK;
	}

	GfxResult create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
				 uint32_t pool, std::unique_ptr<GfxTexture> *out) override;
	GfxResult create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
				       std::unique_ptr<GfxVertexBuffer> *out) override;
	GfxResult create_index_buffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
				      std::unique_ptr<GfxIndexBuffer> *out) override;
	GfxResult create_image_surface(uint32_t width, uint32_t height, uint32_t format,
				       std::unique_ptr<GfxSurface> *out) override
	{
		if (!out || width == 0 || height == 0 || width > 8192 || height > 8192 || gfx_format_bytes(format) == 0)
			return GFX_ERR_INVALID_CALL;
		*out = std::make_unique<CpuSurface>(width, height, format);
		return GFX_OK;
	}
	GfxResult copy_rects(GfxSurface *src, const GfxRect *rects, uint32_t count, GfxSurface *dst,
			     const GfxPoint *points) override
	{
		return gfx_copy_rects(src, rects, count, dst, points);
	}

	GfxResult set_stream_source(uint32_t stream, GfxVertexBuffer *vb, uint32_t stride) override
	{
		GlVertexBuffer *b = vb ? dynamic_cast<GlVertexBuffer *>(vb) : nullptr;
		// There is a single vertex stream, and the buffer must belong to this device.
		if (stream != 0 || (vb && (!b || b->dev_ != this)))
			return GFX_ERR_INVALID_CALL;
		if (vb_ != b || stride_ != stride) {
			vb_ = b;
			stride_ = stride;
			input_dirty_ = true;
		}
		return GFX_OK;
	}
	GfxResult set_indices(GfxIndexBuffer *ib, uint32_t base_vertex) override
	{
		GlIndexBuffer *b = ib ? dynamic_cast<GlIndexBuffer *>(ib) : nullptr;
		if (ib && (!b || b->dev_ != this))
			return GFX_ERR_INVALID_CALL;
		// No dirty flag is needed: every draw binds the index buffer through the shadow and passes
		// the base vertex along.
		ib_ = b;
		base_vertex_ = base_vertex;
		return GFX_OK;
	}
	GfxResult set_vertex_format(uint32_t fvf) override
	{
		// A format whose vertex size is not known is refused, and the one set before stays in
		// force.
		if (gfx_fvf_size(fvf) == 0)
			return GFX_ERR_INVALID_CALL;
		if (fvf_ != fvf) {
			fvf_ = fvf;
			input_dirty_ = true;
		}
		return GFX_OK;
	}
	GfxResult draw_indexed_primitive(uint32_t type, uint32_t min_index, uint32_t num_vertices,
					 uint32_t start_index, uint32_t primitive_count) override;

	// Resource bookkeeping.
	void attach(GlResource *r) { resources_.insert(r); }
	void detach(GlResource *r) { resources_.erase(r); }
	// Called while a texture is being destroyed. The stage is emptied and the state marked dirty,
	// so the next draw picks a program that does without the texture instead of binding a deleted
	// name.
	void texture_gone(GlTexture *t)
	{
		for (GlTexture *&s : stage_tex_)
			if (s == t) {
				s = nullptr;
				dirty_ = true;
			}
		gl_.texture_deleted(t->id_);
	}
	// Without this a draw could use a destroyed buffer. With the pointer null, draws are refused
	// until another buffer is set.
	void buffer_gone(GlBuffer *b)
	{
		if (vb_ == b) {
			vb_ = nullptr;
			input_dirty_ = true;
		}
		if (ib_ == b)
			ib_ = nullptr;
		gl_.buffer_deleted(b->id_);
	}
	void upload_level(GlTexture *t, uint32_t level, const GfxRect &r);

	GlShadow gl_;
	GlDeviceStats stats_;
	bool capture_presents_ = false;
	std::vector<uint8_t> last_present_;
	// The captured picture's size in drawable pixels. Its rows are stored top first, 4 bytes a
	// pixel, with no padding.
	int last_present_w_ = 0, last_present_h_ = 0;

private:
	// Gives access to the back buffer by copying: lock reads the pixels from GL and unlock writes
	// them back. Drawing done between the two inside the locked rectangle is overwritten by the
	// unlock.
	class BackBufferSurface final : public GfxSurface {
	public:
		explicit BackBufferSurface(GlDevice *dev) : dev_(dev) {}
		GfxResult desc(GfxSurfaceDesc *out) override;
		GfxResult lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags) override;
		GfxResult unlock_rect() override;

	private:
		GlDevice *dev_;
		std::vector<uint8_t> pixels_;
		// The same pixels in the 8-bit layout GL exchanges. pixels_ holds them in the back
		// buffer's own format, which is what the caller sees.
		std::vector<uint8_t> bgra_;
		GfxRect rect_{};
		uint32_t flags_ = 0;
		bool locked_ = false;
	};

	bool make_targets(const GfxPresentParams &p, std::string *error);
	void free_targets();
	void reset_states();
	void apply_window_mode(const GfxPresentParams &p);
	bool apply_draw_state();
	GLuint program_for(uint64_t key);
	void set_sampler(int stage);
	void set_vertex_input();
	// The present's textured quad: source s into the drawable's rectangle
	// at fx, fy (from the top), fw x fh, the drawable dh rows high.
	void draw_present_quad(const GfxRect &s, int fx, int fy, int fw, int fh, int dh);
	void capture_and_swap(int dw, int dh);

	std::shared_ptr<GlContext> ctx_;
	bool *in_use_;
	GfxPresentParams params_{};
	uint32_t bb_format_ = GFX_FMT_X8R8G8B8;
	uint32_t width_ = 0, height_ = 0;
	bool has_depth_ = false;

	// Zero means not made, and free_targets relies on that. depth_rb_ stays zero when no depth
	// buffer was asked for.
	GLuint fbo_ = 0, color_tex_ = 0, depth_rb_ = 0;
	GLuint vao_ = 0, vertex_shader_ = 0;
	GLuint present_program_ = 0, present_sampler_ = 0, gamma_tex_ = 0;
	GLint present_src_loc_ = -1;
	// The present without the table, used while the ramp is the identity.
	GLuint present_plain_program_ = 0;
	GLint present_plain_src_loc_ = -1;
	bool gamma_identity_ = true;
	// Whether the window's own buffer has alpha (unknown counts as yes).
	bool window_alpha_ = true;
	// Whether the present may copy into the window's buffer (single-sampled).
	bool window_blit_ = false;
	// The filter last given to the present's sampler. Minus one matches neither filter, so the
	// first quad sets it.
	GLint present_filter_ = -1;
	GLuint samplers_[GFX_MAX_STAGES] = {};
	// What each stage's sampler object was last told, as GlShadow does for the rest. It is kept
	// apart because the settings belong to the sampler and not to the context.
	struct SamplerShadow {
		GLint wrap_s = -1, wrap_t = -1, min = -1, mag = -1;
		float bias = -1e30f;
	} sampler_shadow_[GFX_MAX_STAGES];

	// Uniform values belong to a GL program, so each one remembers its own. The starting values
	// lie outside what is ever sent (sizes above 0, a reference of 0 to 255, colours of 0 to 1),
	// so the first use sends them.
	struct Program {
		GLuint id = 0;
		GLint target_loc = -1, alpha_ref_loc = -1, fog_loc = -1;
		float target[2] = {-1, -1};
		float alpha_ref = -1;
		float fog[3] = {-1, -1, -1};
	};
	// Grows by one for each new combination of stage states and is emptied only with the device.
	std::unordered_map<uint64_t, Program> programs_;

	BackBufferSurface back_surface_{this};
	// The live resources, not owned. The device needs them only to cut them loose when it is
	// destroyed first.
	std::unordered_set<GlResource *> resources_;

	uint32_t rs_[GFX_RENDER_STATE_COUNT] = {};
	uint32_t tss_[GFX_MAX_STAGES][GFX_STAGE_STATE_COUNT] = {};
	GlTexture *stage_tex_[GFX_MAX_STAGES] = {};
	GfxViewport viewport_{};
	GfxMatrix world_{}, view_{}, projection_{};
	// Covers the viewport, render states, stage states and stage textures. Code that changes GL
	// state behind them must set it, or the next draw would run with the wrong state.
	bool dirty_ = true;
	bool in_scene_ = false;

	GlVertexBuffer *vb_ = nullptr;
	GlIndexBuffer *ib_ = nullptr;
	uint32_t stride_ = 0, base_vertex_ = 0, fvf_ = 0;
	bool input_dirty_ = true;
	// The buffer the attribute pointers were last set for, since GL records the buffer together
	// with each pointer.
	uint32_t input_vb_id_ = 0;
};

GlResource::GlResource(GlDevice *dev) : dev_(dev)
{
	dev_->attach(this);
}

// Runs after the derived destructor has freed the GL object. After drop_gl the device pointer is
// null and its set is not touched.
GlResource::~GlResource()
{
	if (dev_)
		dev_->detach(this);
}

GlTexture::~GlTexture()
{
	if (dev_) {
		dev_->texture_gone(this);
		glDeleteTextures(1, &id_);
	}
}

// Locks still work afterwards, on the copy in main memory; unlocking then uploads nothing.
void GlTexture::drop_gl()
{
	glDeleteTextures(1, &id_);
	id_ = 0;
	dev_ = nullptr;
}

GfxResult GlTexture::unlock_rect(uint32_t level)
{
	if (level >= levels_.size() || !levels_[level].locked)
		return GFX_ERR_INVALID_CALL;
	Level &l = levels_[level];
	l.locked = false;
	// The whole locked rectangle is sent, changed or not. A read-only lock sends nothing, so
	// anything written under one stays in the shadow copy and reaches GL only if a later writing
	// lock covers it.
	if (!(l.lock_flags & GFX_LOCK_READONLY) && dev_)
		dev_->upload_level(this, level, l.lock_rect);
	return GFX_OK;
}

void GlBuffer::bind()
{
	if (target_ == GL_ARRAY_BUFFER)
		dev_->gl_.bind_array_buffer(id_);
	else
		dev_->gl_.bind_copy_buffer(id_);
}

GlBuffer::~GlBuffer()
{
	if (dev_) {
		// A buffer destroyed while locked is unmapped first, and the pointer its lock gave out is
		// dead from then on. buffer_gone must follow bind, since bind puts this name back into the
		// shadow.
		if (locked_) {
			bind();
			glUnmapBuffer(target_);
		}
		dev_->buffer_gone(this);
		glDeleteBuffers(1, &id_);
	}
}

void GlBuffer::drop_gl()
{
	glDeleteBuffers(1, &id_);
	id_ = 0;
	dev_ = nullptr;
}

// Maps part of the buffer for the caller. A size of 0 means up to the end: with length 1000 and
// offset 200 it maps 800 bytes. One lock at a time is allowed, and a failed map leaves the buffer
// unlocked.
GfxResult GlBuffer::map(uint32_t offset, uint32_t size, void **data, uint32_t flags)
{
	if (!dev_ || !data || locked_ || offset >= length_)
		return GFX_ERR_INVALID_CALL;
	if (size == 0)
		size = length_ - offset;
	// Since offset is below length the subtraction cannot wrap, whereas offset + size could.
	if (size > length_ - offset)
		return GFX_ERR_INVALID_CALL;
	bind();
	GLbitfield access;
	if (flags & GFX_LOCK_READONLY) {
		access = GL_MAP_READ_BIT;
	} else if (flags & GFX_LOCK_DISCARD) {
		// The whole old contents go: draws still queued keep theirs, and the
		// driver hands out fresh storage only where one still reads the old
		// (re-specifying the store instead made it allocate, and clear, a new
		// one at every discard).
		dev_->stats_.buffer_orphans++;
		// GL accepts no read bit beside this flag, nor beside the unsynchronized one below, so
		// memory from either kind of lock is for writing only.
		access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
	} else if (flags & GFX_LOCK_NOOVERWRITE) {
		// The caller promises to write only where no queued draw reads.
		access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
	} else {
		// A plain lock keeps the old contents, so GL may have to wait for queued draws that use
		// the buffer. Reading is allowed unless the buffer was made write-only.
		access = GL_MAP_WRITE_BIT | ((usage_ & GFX_USAGE_WRITEONLY) ? 0 : GL_MAP_READ_BIT);
	}
	void *p = glMapBufferRange(target_, offset, size, access);
	if (!p)
		return GFX_ERR_INVALID_CALL;
	locked_ = true;
	*data = p;
	return GFX_OK;
}

GfxResult GlBuffer::unmap()
{
	if (!dev_ || !locked_)
		return GFX_ERR_INVALID_CALL;
	// Another buffer of the same kind may have been bound since the lock, and glUnmapBuffer acts
	// on whatever is bound.
	bind();
	glUnmapBuffer(target_);
	locked_ = false;
	return GFX_OK;
}

GlDevice::~GlDevice()
{
	// GL deletes names from the current context, so ours has to be current before anything is
	// freed. ctx_ keeps it alive until this destructor has finished.
	sdl().SDL_GL_MakeCurrent(ctx_->window, ctx_->context);
	// drop_gl clears the resource's device pointer but does not detach it, so the set does not
	// change while it is walked.
	for (GlResource *r : resources_)
		r->drop_gl();
	resources_.clear();
	for (auto &kv : programs_)
		glDeleteProgram(kv.second.id);
	if (vertex_shader_)
		glDeleteShader(vertex_shader_);
	if (present_program_)
		glDeleteProgram(present_program_);
	if (present_plain_program_)
		glDeleteProgram(present_plain_program_);
	if (present_sampler_)
		glDeleteSamplers(1, &present_sampler_);
	// Names that are still zero because init stopped early are ignored by GL.
	glDeleteSamplers(GFX_MAX_STAGES, samplers_);
	if (gamma_tex_)
		glDeleteTextures(1, &gamma_tex_);
	if (vao_)
		glDeleteVertexArrays(1, &vao_);
	free_targets();
	*in_use_ = false;
}

// Replaces the back buffer and its depth buffer with new ones of the requested size; their old
// contents are lost. It also sets the size, format and has_depth_ that reset_states reads, so it
// has to run before that.
bool GlDevice::make_targets(const GfxPresentParams &p, std::string *error)
{
	free_targets();
	width_ = p.back_buffer_width;
	height_ = p.back_buffer_height;
	bb_format_ = p.back_buffer_format == GFX_FMT_UNKNOWN ? uint32_t(GFX_FMT_X8R8G8B8) : p.back_buffer_format;
	has_depth_ = p.enable_auto_depth_stencil;

	glGenTextures(1, &color_tex_);
	gl_.select_texture(UPLOAD_UNIT, color_tex_);
	// The unsized format lets the driver store the texture in the layout the
	// upload names, blue first, as a window's pixels are in Mesa's software
	// rasterizer: the present at the window's own size is then a copy of
	// memory. A sized GL_RGBA8 is stored red first there, and that copy
	// becomes a quad shaded over every pixel (a quarter of a level frame's
	// fragment work at 800 x 600).
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width_), GLsizei(height_), 0, GL_BGRA,
		     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
	// The texture has one level only. Without this limit GL would expect a full chain of mipmaps
	// and treat the texture as incomplete under a filter that uses them.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
	if (has_depth_) {
		glGenRenderbuffers(1, &depth_rb_);
		glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
		glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, GLsizei(width_), GLsizei(height_));
	}
	glGenFramebuffers(1, &fbo_);
	glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
	glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_tex_, 0);
	if (depth_rb_)
		glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
	const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
	// The bind above went past the shadow, so the cached value is set by hand.
	gl_.draw_fbo = fbo_;
	if (status != GL_FRAMEBUFFER_COMPLETE) {
		char buf[64];
		std::snprintf(buf, sizeof buf, "back buffer incomplete (0x%x)", status);
		*error = buf;
		return false;
	}
	return true;
}

// Does nothing for targets that were never made, which is how init can get here through
// make_targets and how the destructor can run after a failed init.
void GlDevice::free_targets()
{
	if (fbo_) {
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		glDeleteFramebuffers(1, &fbo_);
		// Kept in step with the direct bind above, as the deleted framebuffer's name may be given
		// out again.
		gl_.draw_fbo = 0;
	}
	if (depth_rb_)
		glDeleteRenderbuffers(1, &depth_rb_);
	if (color_tex_) {
		glDeleteTextures(1, &color_tex_);
		gl_.texture_deleted(color_tex_);
	}
	fbo_ = depth_rb_ = color_tex_ = 0;
}

// Puts all recorded state back to its defaults and unbinds textures and buffers without destroying
// them. It needs the new size and has_depth_, since the viewport covers the whole target and the
// defaults take the depth buffer into account.
void GlDevice::reset_states()
{
	for (uint32_t i = 0; i < uint32_t(GFX_RENDER_STATE_COUNT); i++)
		rs_[i] = gfx_default_render_state(i, has_depth_);
	for (int s = 0; s < GFX_MAX_STAGES; s++) {
		for (uint32_t i = 0; i < uint32_t(GFX_STAGE_STATE_COUNT); i++)
			tss_[s][i] = gfx_default_stage_state(s, i);
		stage_tex_[s] = nullptr;
	}
	viewport_ = GfxViewport{0, 0, width_, height_, 0.0f, 1.0f};
	vb_ = nullptr;
	ib_ = nullptr;
	stride_ = base_vertex_ = fvf_ = 0;
	in_scene_ = false;
	dirty_ = true;
	input_dirty_ = true;
}

// Full screen keeps the desktop's resolution; present scales the back buffer to it, so no video
// mode is changed.
void GlDevice::apply_window_mode(const GfxPresentParams &p)
{
	const Uint32 fs = sdl().SDL_GetWindowFlags(ctx_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
	const Uint32 want = p.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
	// The desktop flag consists of more than one bit. A window in the other full-screen mode shows
	// only part of it, equals neither wanted value and is therefore switched as well.
	if (fs != want)
		sdl().SDL_SetWindowFullscreen(ctx_->window, want);
	sdl().SDL_GL_SetSwapInterval(p.presentation_interval == GFX_PRESENT_INTERVAL_ONE ? 1 : 0);
}

// Makes everything that lasts as long as the device, then the targets, window mode and default
// states. When it returns false the device may be half built; the destructor copes with that,
// because names not yet made are zero.
bool GlDevice::init(const GfxPresentParams &p, std::string *error)
{
	params_ = p;
	// Pixel rows are packed without padding. GL's default of 4 would take a row of three one-byte
	// pixels to be 4 bytes long and skew every row after it.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glEnable(GL_DEPTH_CLAMP); // depth outside the range is clamped, never clipped
	glFrontFace(GL_CCW);
	// Core GL draws only with a vertex array bound. This one stays bound for good, and
	// set_vertex_input changes its attributes.
	glGenVertexArrays(1, &vao_);
	glBindVertexArray(vao_);
	// Values of the attributes a vertex format leaves out: white, no fog.
	glVertexAttrib4f(1, 1, 1, 1, 1);
	// The alpha of 1 is the fog factor, so a format without a specular colour is drawn unfogged
	// even while fog is on.
	glVertexAttrib4f(2, 0, 0, 0, 1);
	glVertexAttrib4f(3, 0, 0, 0, 1);
	glVertexAttrib4f(4, 0, 0, 0, 1);
	// Sampler objects take the place of a texture's own filter and wrap settings. The caller's
	// settings belong to the stage, so one texture can be read in two ways without being changed.
	glGenSamplers(GFX_MAX_STAGES, samplers_);
	for (int s = 0; s < GFX_MAX_STAGES; s++)
		glBindSampler(GLuint(s), samplers_[s]);

	std::string log;
	vertex_shader_ = compile_shader(GL_VERTEX_SHADER, VERTEX_SHADER, &log);
	GLuint pvs = compile_shader(GL_VERTEX_SHADER, PRESENT_VERTEX_SHADER, &log);
	GLuint pfs = pvs ? compile_shader(GL_FRAGMENT_SHADER, PRESENT_FRAGMENT_SHADER, &log) : 0;
	GLuint ppfs = pvs ? compile_shader(GL_FRAGMENT_SHADER, PRESENT_PLAIN_FRAGMENT_SHADER, &log) : 0;
	if (pvs && pfs)
		present_program_ = link_program(pvs, pfs, &log);
	if (pvs && ppfs)
		present_plain_program_ = link_program(pvs, ppfs, &log);
	// The linked programs no longer need their shaders. vertex_shader_ is kept, because
	// program_for links it into each new combiner program.
	if (pvs)
		glDeleteShader(pvs);
	if (pfs)
		glDeleteShader(pfs);
	if (ppfs)
		glDeleteShader(ppfs);
	if (!vertex_shader_ || !present_program_ || !present_plain_program_) {
		*error = "shader build failed: " + log;
		return false;
	}
	// These direct calls leave the shadow at its unknown starting value, so the first use_program
	// afterwards reaches GL. The units never change, so they are set only once.
	glUseProgram(present_program_);
	glUniform1i(glGetUniformLocation(present_program_, "u_image"), UPLOAD_UNIT);
	glUniform1i(glGetUniformLocation(present_program_, "u_gamma"), LUT_UNIT);
	present_src_loc_ = glGetUniformLocation(present_program_, "u_src");
	glUseProgram(present_plain_program_);
	glUniform1i(glGetUniformLocation(present_plain_program_, "u_image"), UPLOAD_UNIT);
	present_plain_src_loc_ = glGetUniformLocation(present_plain_program_, "u_src");
	glGenSamplers(1, &present_sampler_);
	// Stops the filter of a scaled picture from mixing in pixels from the opposite edge.
	glSamplerParameteri(present_sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glSamplerParameteri(present_sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

	glGenTextures(1, &gamma_tex_);
	GfxGammaRamp identity;
	// An 8-bit value repeated in both bytes, so that 0 maps to 0 and 255 to 65535. The high byte
	// of entry i is i, which set_gamma_ramp recognises as the identity.
	for (int i = 0; i < 256; i++)
		identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i << 8 | i);
	gl_.select_texture(LUT_UNIT, gamma_tex_);
	// Only one level exists, and texelFetch has a defined result only on a complete texture.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
	set_gamma_ramp(0, identity);

	GLint alpha_bits = -1;
	// Clears errors left by earlier calls, so that the tests below see only those of their own
	// queries. The count keeps the loop from running on when GL goes on reporting errors.
	for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
	}
	// Framebuffer 0 is the window. make_targets below binds the device's own again and corrects
	// the shadow.
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
					      &alpha_bits);
	window_alpha_ = glGetError() != GL_NO_ERROR || alpha_bits != 0;
	// A window a driver setting made multisampled takes no framebuffer
	// copy: the present draws its quad there.
	GLint sample_buffers = 1;
	glGetIntegerv(GL_SAMPLE_BUFFERS, &sample_buffers);
	window_blit_ = glGetError() == GL_NO_ERROR && sample_buffers == 0;

	if (!make_targets(p, error))
		return false;
	apply_window_mode(p);
	reset_states();
	return true;
}

// The parameters are checked before anything is touched, so a refused call leaves the device as it
// was. Textures and buffers survive a reset, but they are unbound and all states return to their
// defaults.
GfxResult GlDevice::reset(const GfxPresentParams &p)
{
	if (p.back_buffer_width == 0 || p.back_buffer_height == 0 || p.back_buffer_width > GFX_MAX_BACK_BUFFER_SIDE ||
	    p.back_buffer_height > GFX_MAX_BACK_BUFFER_SIDE ||
	    (p.back_buffer_format != GFX_FMT_UNKNOWN && !back_buffer_format_ok(p.back_buffer_format)) ||
	    (p.enable_auto_depth_stencil && !depth_format_ok(p.auto_depth_stencil_format)))
		return GFX_ERR_INVALID_CALL;
	std::string error;
	params_ = p;
	if (!make_targets(p, &error))
		return GFX_ERR_NOT_AVAILABLE;
	apply_window_mode(p);
	reset_states();
	return GFX_OK;
}

void GlDevice::set_gamma_ramp(uint32_t, const GfxGammaRamp &ramp)
{
	// An 8-bit display takes the high byte of each 16-bit entry. Four bytes a
	// texel: a software rasterizer reads three-byte texels through a slow
	// general path, and the present reads this table three times a pixel.
	uint8_t rgba[256 * 4];
	// Only the bytes that reach the table are compared, so a ramp that differs from the identity
	// in its low bytes alone still counts: 0x80FF at entry 128 gives 128. The present can then
	// leave the table out.
	gamma_identity_ = true;
	for (int i = 0; i < 256; i++) {
		rgba[i * 4 + 0] = uint8_t(ramp.red[i] >> 8);
		rgba[i * 4 + 1] = uint8_t(ramp.green[i] >> 8);
		rgba[i * 4 + 2] = uint8_t(ramp.blue[i] >> 8);
		rgba[i * 4 + 3] = 255;
		if (rgba[i * 4] != i || rgba[i * 4 + 1] != i || rgba[i * 4 + 2] != i)
			gamma_identity_ = false;
	}
	gl_.select_texture(LUT_UNIT, gamma_tex_);
	// A texture upload may have left its own row length behind.
	gl_.set_unpack_row_length(0);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// Sends one rectangle of a level from the shadow copy to GL. The start address is computed as
// lock_rect computes it, and the row length makes GL step over the part of each row outside the
// rectangle.
void GlDevice::upload_level(GlTexture *t, uint32_t level, const GfxRect &r)
{
	const GlTexture::Level &l = t->levels_[level];
	gl_.select_texture(UPLOAD_UNIT, t->id_);
	gl_.set_unpack_row_length(GLint(l.width));
	const uint8_t *p = l.shadow.data() + (size_t(r.top) * l.width + size_t(r.left)) * size_t(t->bpp_);
	glTexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
			t->gl_.format, t->gl_.type, p);
	stats_.texture_uploads++;
}

// Makes the GL texture with storage for each level but no pixels; those come with the first
// unlock. Zero levels asks for the full chain, and more than the size allows is refused, so 256 x
// 64 takes 1 to 9.
GfxResult GlDevice::create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
				   uint32_t pool, std::unique_ptr<GfxTexture> *out)
{
	GlFormat f;
	if (!out || width == 0 || height == 0 || width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE ||
	    !gl_texture_format(format, &f))
		return GFX_ERR_INVALID_CALL;
	const uint32_t full = full_mip_count(width, height);
	if (levels == 0)
		levels = full;
	if (levels > full)
		return GFX_ERR_INVALID_CALL;
	GLuint id = 0;
	glGenTextures(1, &id);
	gl_.select_texture(UPLOAD_UNIT, id);
	uint32_t w = width, h = height;
	for (uint32_t i = 0; i < levels; i++) {
		glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(f.internal), GLsizei(w), GLsizei(h), 0, f.format, f.type,
			     nullptr);
		w = std::max(1u, w / 2);
		h = std::max(1u, h / 2);
	}
	// A texture may stop short of 1 x 1. Telling GL the last level keeps it complete under
	// mipmapping filters: with 3 levels of 256 x 64 the last is level 2, at 64 x 16.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
	glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
	*out = std::make_unique<GlTexture>(this, id, format, usage, pool, width, height, levels);
	return GFX_OK;
}

GfxResult GlDevice::create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t, uint32_t,
					 std::unique_ptr<GfxVertexBuffer> *out)
{
	if (!out || length == 0)
		return GFX_ERR_INVALID_CALL;
	GLuint id = 0;
	glGenBuffers(1, &id);
	auto b = std::make_unique<GlVertexBuffer>(this, id, length, usage);
	// glBufferData works on whatever is bound to the target, so the new buffer has to be bound
	// first.
	b->bind();
	glBufferData(GL_ARRAY_BUFFER, length, nullptr, b->gl_usage());
	*out = std::move(b);
	return GFX_OK;
}

GfxResult GlDevice::create_index_buffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t,
					std::unique_ptr<GfxIndexBuffer> *out)
{
	// Draws assume two bytes an index, so no other index format is accepted.
	if (!out || length == 0 || format != GFX_FMT_INDEX16)
		return GFX_ERR_INVALID_CALL;
	GLuint id = 0;
	glGenBuffers(1, &id);
	auto b = std::make_unique<GlIndexBuffer>(this, id, length, usage);
	b->bind();
	glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, b->gl_usage());
	*out = std::move(b);
	return GFX_OK;
}

// The viewport must lie inside the back buffer. The sums are made in 64 bits so that a huge x or y
// cannot wrap around and pass, and the negated comparisons also refuse a depth that is not a
// number.
GfxResult GlDevice::set_viewport(const GfxViewport &vp)
{
	if (vp.width == 0 || vp.height == 0 || uint64_t(vp.x) + vp.width > width_ ||
	    uint64_t(vp.y) + vp.height > height_ || !(vp.min_z >= 0.0f && vp.min_z <= 1.0f) ||
	    !(vp.max_z >= 0.0f && vp.max_z <= 1.0f))
		return GFX_ERR_INVALID_CALL;
	viewport_ = vp;
	dirty_ = true;
	return GFX_OK;
}

// Clears the given rectangles, or the whole viewport when there are none, always cut to the
// viewport. A depth clear without a depth buffer fails before the colour is touched.
GfxResult GlDevice::clear(uint32_t count, const GfxRect *rects, uint32_t flags, uint32_t color, float z, uint32_t)
{
	if ((flags & GFX_CLEAR_ZBUFFER) && !has_depth_)
		return GFX_ERR_INVALID_CALL;
	if (flags & GFX_CLEAR_STENCIL)
		return GFX_ERR_INVALID_CALL; // no stencil buffer is offered
	if (count > 0 && !rects)
		return GFX_ERR_INVALID_CALL;
	GLbitfield mask = 0;
	if (flags & GFX_CLEAR_TARGET) {
		mask |= GL_COLOR_BUFFER_BIT;
		// The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699 gives
		// red 0.2, green 0.4, blue 0.6 and alpha 1.
		gl_.set_clear_color(float(color >> 16 & 255) / 255.0f, float(color >> 8 & 255) / 255.0f,
				    float(color & 255) / 255.0f, float(color >> 24 & 255) / 255.0f);
	}
	if (flags & GFX_CLEAR_ZBUFFER) {
		mask |= GL_DEPTH_BUFFER_BIT;
		gl_.set_clear_depth(std::clamp(double(z), 0.0, 1.0));
		gl_.set_depth_mask(true); // a clear writes depth whatever the write switch says
		// The depth mask in GL may now differ from the render state, so the next draw has to send
		// it again.
		dirty_ = true;
	}
	if (mask == 0)
		return GFX_OK;
	gl_.bind_draw_fbo(fbo_);
	// glClear pays no attention to the viewport but does obey the scissor, so the scissor is what
	// limits each rectangle.
	gl_.set_scissor_test(true);
	const GfxRect vp = {int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
			    int32_t(viewport_.y + viewport_.height)};
	const uint32_t n = count ? count : 1;
	for (uint32_t i = 0; i < n; i++) {
		const GfxRect r = count ? rects[i] : vp;
		const int32_t l = std::max(r.left, vp.left), t = std::max(r.top, vp.top);
		const int32_t rr = std::min(r.right, vp.right), b = std::min(r.bottom, vp.bottom);
		// Nothing of this rectangle lies inside the viewport. A negative size would be an error in
		// GL.
		if (l >= rr || t >= b)
			continue;
		gl_.set_scissor(l, t, rr - l, b - t);
		glClear(mask);
	}
	return GFX_OK;
}

// Finds the program for a key or builds it on first use. A failure is reported and returns 0
// without being remembered, so the next draw with that key tries again. Building also makes the
// new program the current one.
GLuint GlDevice::program_for(uint64_t key)
{
	auto it = programs_.find(key);
	if (it != programs_.end())
		return it->second.id;
	std::string log;
	const std::string src = fragment_source(key);
	GLuint fs = compile_shader(GL_FRAGMENT_SHADER, src.c_str(), &log);
	GLuint p = fs ? link_program(vertex_shader_, fs, &log) : 0;
	if (fs)
		glDeleteShader(fs);
	if (!p) {
		std::fprintf(stderr, "gl device: combiner program failed: %s\n%s", log.c_str(), src.c_str());
		return 0;
	}
	Program prog;
	prog.id = p;
	gl_.use_program(p);
	// The texture units are the stage numbers. A uniform that this shader does not use has
	// location -1, which GL ignores.
	glUniform1i(glGetUniformLocation(p, "u_tex0"), 0);
	glUniform1i(glGetUniformLocation(p, "u_tex1"), 1);
	prog.target_loc = glGetUniformLocation(p, "u_target_size");
	prog.alpha_ref_loc = glGetUniformLocation(p, "u_alpha_ref");
	prog.fog_loc = glGetUniformLocation(p, "u_fog_color");
	programs_[key] = prog;
	stats_.programs_built++;
	return p;
}

void GlDevice::set_sampler(int s)
{
	const uint32_t *t = tss_[s];
	SamplerShadow &sh = sampler_shadow_[s];
	const GLuint id = samplers_[s];
	auto seti = [&](GLint &cached, GLenum pname, GLint v) {
		if (cached == v)
			return;
		cached = v;
		gl_.calls++;
		glSamplerParameteri(id, pname, v);
	};
	seti(sh.wrap_s, GL_TEXTURE_WRAP_S, gl_address(t[GFX_TSS_ADDRESS_U]));
	seti(sh.wrap_t, GL_TEXTURE_WRAP_T, gl_address(t[GFX_TSS_ADDRESS_V]));
	seti(sh.min, GL_TEXTURE_MIN_FILTER, gl_min_filter(t[GFX_TSS_MIN_FILTER], t[GFX_TSS_MIP_FILTER]));
	seti(sh.mag, GL_TEXTURE_MAG_FILTER, t[GFX_TSS_MAG_FILTER] == GFX_FILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
	// States are 32-bit integers, so the caller passes the bias as the bits of a float.
	const float bias = gfx_bits_float(t[GFX_TSS_MIPMAP_LOD_BIAS]);
	if (sh.bias != bias) {
		sh.bias = bias;
		gl_.calls++;
		glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, bias);
	}
}

// Brings GL in line with the recorded state before a draw. It reads vb_ and ib_ without a test, so
// the caller must have checked that both are set. False means that no program could be built, and
// the state then stays dirty.
bool GlDevice::apply_draw_state()
{
	gl_.bind_draw_fbo(fbo_);
	// Always the full target, because vertices come in target pixels. The caller's viewport must
	// not move or scale them; it only clips.
	gl_.set_viewport(0, 0, GLint(width_), GLint(height_));
	if (dirty_) {
		// The viewport is a clip rectangle for pre-transformed vertices.
		gl_.set_scissor_test(true);
		gl_.set_scissor(GLint(viewport_.x), GLint(viewport_.y), GLint(viewport_.width),
				GLint(viewport_.height));
		// Maps vertex depths of 0 to 1 onto the viewport's range: with a range of 0 to 0.5 a depth
		// of 0.5 is stored as 0.25.
		gl_.set_depth_range(viewport_.min_z, viewport_.max_z);

		const bool blend = rs_[GFX_RS_ALPHA_BLEND_ENABLE] != 0;
		gl_.set_blend(blend);
		// The factors have no effect while blending is off, so they are sent only when it is on.
		if (blend)
			gl_.set_blend_func(gl_blend(rs_[GFX_RS_SRC_BLEND], GL_ONE), gl_blend(rs_[GFX_RS_DEST_BLEND], GL_ZERO));

		const bool depth = has_depth_ && rs_[GFX_RS_Z_ENABLE] != GFX_ZB_FALSE;
		gl_.set_depth_test(depth);
		// GL writes no depth while the test is off, so neither the function nor the mask matters
		// then.
		if (depth) {
			gl_.set_depth_func(gl_compare(rs_[GFX_RS_Z_FUNC]));
			gl_.set_depth_mask(rs_[GFX_RS_Z_WRITE_ENABLE] != 0);
		}

		const uint32_t cull = rs_[GFX_RS_CULL_MODE];
		gl_.set_cull(cull == GFX_CULL_CW || cull == GFX_CULL_CCW);
		// Rows are stored top first, so a triangle that winds clockwise on
		// screen winds counter-clockwise for GL, the front face.
		if (cull == GFX_CULL_CW)
			gl_.set_cull_face(GL_FRONT);
		else if (cull == GFX_CULL_CCW)
			gl_.set_cull_face(GL_BACK);

		// The combiner.
		uint64_t key = 0;
		for (int s = 0; s < GFX_MAX_STAGES; s++) {
			const uint32_t *t = tss_[s];
			StageKey k{};
			k.cop = norm_op(t[GFX_TSS_COLOR_OP]);
			if (k.cop == GFX_TOP_DISABLE)
				break; // this stage and every later one are off
			k.aop = norm_op(t[GFX_TSS_ALPHA_OP]);
			// Unused arguments are stored as zero, so that settings without effect do not lead to
			// further programs.
			k.ca1 = uses_arg1(k.cop) ? norm_arg(t[GFX_TSS_COLOR_ARG1]) : 0;
			k.ca2 = uses_arg2(k.cop) ? norm_arg(t[GFX_TSS_COLOR_ARG2]) : 0;
			k.aa1 = uses_arg1(k.aop) ? norm_arg(t[GFX_TSS_ALPHA_ARG1]) : 0;
			k.aa2 = uses_arg2(k.aop) ? norm_arg(t[GFX_TSS_ALPHA_ARG2]) : 0;
			const bool reads_tex = k.ca1 == GFX_TA_TEXTURE || k.ca2 == GFX_TA_TEXTURE ||
					       k.aa1 == GFX_TA_TEXTURE || k.aa2 == GFX_TA_TEXTURE;
			if (reads_tex) {
				// There are two coordinate pairs, so any index other than 0 picks the second. Only
				// the low 16 bits are the index. A stage that reads no texture leaves this field
				// and bound at zero, again to share programs.
				k.tci = (t[GFX_TSS_TEXCOORD_INDEX] & 0xFFFF) ? 1 : 0;
				k.bound = stage_tex_[s] ? 1 : 0;
			}
			key |= pack_stage(k) << (18 * s);
			if (reads_tex && stage_tex_[s]) {
				gl_.bind_texture(s, stage_tex_[s]->id_);
				set_sampler(s);
			}
		}
		// The clamp keeps the function from becoming 0, which in the key means no test at all.
		if (rs_[GFX_RS_ALPHA_TEST_ENABLE])
			key |= uint64_t(std::clamp(rs_[GFX_RS_ALPHA_FUNC], 1u, 8u)) << 36;
		// Only fog that comes with the vertices is drawn. When a table mode is set, the fog bit
		// stays off.
		const bool fog = rs_[GFX_RS_FOG_ENABLE] && rs_[GFX_RS_FOG_TABLE_MODE] == GFX_FOG_NONE;
		if (fog)
			key |= uint64_t(1) << 40;
		const GLuint p = program_for(key);
		if (!p)
			return false;
		gl_.use_program(p);
		Program &prog = programs_[key];
		// Sent when this program is new or was last used with another back buffer size, as a reset
		// may have changed it since.
		if (prog.target[0] != float(width_) || prog.target[1] != float(height_)) {
			prog.target[0] = float(width_), prog.target[1] = float(height_);
			gl_.calls++;
			glUniform2f(prog.target_loc, prog.target[0], prog.target[1]);
		}
		if (key >> 36 & 15) {
			const float ref = float(rs_[GFX_RS_ALPHA_REF] & 255);
			if (prog.alpha_ref != ref) {
				prog.alpha_ref = ref;
				gl_.calls++;
				glUniform1f(prog.alpha_ref_loc, ref);
			}
		}
		if (fog) {
			const uint32_t c = rs_[GFX_RS_FOG_COLOR];
			const float f[3] = {float(c >> 16 & 255) / 255.0f, float(c >> 8 & 255) / 255.0f,
					    float(c & 255) / 255.0f};
			if (std::memcmp(prog.fog, f, sizeof f) != 0) {
				std::memcpy(prog.fog, f, sizeof f);
				gl_.calls++;
				glUniform3fv(prog.fog_loc, 1, f);
			}
		}
		dirty_ = false;
	}
	// A change of buffer, stride or format sets the flag. Comparing the GL name as well catches
	// pointers that still refer to another buffer.
	if (input_dirty_ || input_vb_id_ != vb_->id_)
		set_vertex_input();
	gl_.bind_element_buffer(ib_->id_);
	return true;
}

// Describes the vertex layout to GL. Fields follow one another in a fixed order, and one the
// format leaves out takes no room: with a diffuse colour and one coordinate pair the offsets are
// 0, 16 and 20, and the vertex is 28 bytes long.
void GlDevice::set_vertex_input()
{
	// Each attribute pointer refers to the array buffer bound at the time of the call, so this
	// comes first.
	gl_.bind_array_buffer(vb_->id_);
	const GLsizei stride = GLsizei(stride_);
	uintptr_t off = 0;
	auto attrib = [&](GLuint loc, bool present, GLint size, GLenum type, GLboolean norm, uintptr_t bytes) {
		if (present) {
			glEnableVertexAttribArray(loc);
			glVertexAttribPointer(loc, size, type, norm, stride, reinterpret_cast<const void *>(off));
			off += bytes;
		} else {
			glDisableVertexAttribArray(loc);
		}
		gl_.calls += 2;
	};
	const uint32_t tex = (fvf_ & GFX_FVF_TEXCOUNT_MASK) >> 8;
	attrib(0, true, 4, GL_FLOAT, GL_FALSE, 16);
	// GL_BGRA reads a colour's bytes as blue, green, red, alpha, which is a packed colour with
	// alpha in its top byte as it lies in little-endian memory.
	attrib(1, fvf_ & GFX_FVF_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
	attrib(2, fvf_ & GFX_FVF_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
	attrib(3, tex >= 1, 2, GL_FLOAT, GL_FALSE, 8);
	attrib(4, tex >= 2, 2, GL_FLOAT, GL_FALSE, 8);
	input_vb_id_ = vb_->id_;
	input_dirty_ = false;
}

// Checks the call, brings the state up to date and draws. A locked buffer is refused because GL
// may not draw from one that is mapped. The stride may be larger than the vertex but not smaller.
GfxResult GlDevice::draw_indexed_primitive(uint32_t type, uint32_t min_index, uint32_t num_vertices,
					   uint32_t start_index, uint32_t primitive_count)
{
	const uint32_t count = gfx_primitive_index_count(type, primitive_count);
	const int vsize = gfx_fvf_size(fvf_);
	if (count == 0 || num_vertices == 0 || !vb_ || !ib_ || vb_->locked_ || ib_->locked_ || vsize == 0 ||
	    stride_ < uint32_t(vsize))
		return GFX_ERR_INVALID_CALL;
	// An index takes two bytes, so a start of 6 with 36 indices needs 84 bytes. The vertex test
	// uses the range the caller names; the indices themselves are not read, so they have to stay
	// within it.
	if ((uint64_t(start_index) + count) * 2 > ib_->length_ ||
	    (uint64_t(base_vertex_) + min_index + num_vertices) * stride_ > vb_->length_)
		return GFX_ERR_INVALID_CALL;
	if (!apply_draw_state())
		return GFX_ERR_INVALID_CALL;
	// GL wants the highest index itself and not the one after it, hence the minus one.
	glDrawRangeElementsBaseVertex(gl_primitive(type), min_index, min_index + num_vertices - 1, GLsizei(count),
				      GL_UNSIGNED_SHORT, reinterpret_cast<const void *>(uintptr_t(start_index) * 2),
				      GLint(base_vertex_));
	stats_.draw_calls++;
	stats_.primitives += primitive_count;
	return GFX_OK;
}

GfxResult GlDevice::present(const GfxRect *src, const GfxRect *dst)
{
	const GfxRect s = src ? *src : GfxRect{0, 0, int32_t(width_), int32_t(height_)};
	if (!rect_inside(s, width_, height_))
		return GFX_ERR_INVALID_CALL;
	int dw = 0, dh = 0, ww = 0, wh = 0;
	sdl().SDL_GL_GetDrawableSize(ctx_->window, &dw, &dh);
	sdl().SDL_GetWindowSize(ctx_->window, &ww, &wh);
	// A window without any area, such as a minimised one may be, has nothing to show. That counts
	// as success, without a swap.
	if (dw <= 0 || dh <= 0)
		return GFX_OK;
	// The destination in drawable pixels, rows counted from the top.
	double dx = 0, dy = 0, dwid = dw, dhei = dh;
	// The destination is given in window units, which can differ from pixels on a dense display:
	// in a window 800 wide with a drawable of 1600, a left of 100 becomes 200.
	if (dst && ww > 0 && wh > 0) {
		const double sx = double(dw) / ww, sy = double(dh) / wh;
		dx = dst->left * sx, dy = dst->top * sy;
		dwid = (dst->right - dst->left) * sx, dhei = (dst->bottom - dst->top) * sy;
	}
	// Keep the picture's aspect: the largest centred rectangle that fits.
	const double sw = s.right - s.left, sh = s.bottom - s.top;
	// The smaller ratio wins, so that both sides fit: 640 x 480 into 1920 x 1080 gives min(3,
	// 2.25) = 2.25, a picture of 1440 x 1080 with bars of 240 on the left and right.
	const double scale = std::min(dwid / sw, dhei / sh);
	const int fw = std::max(1, int(std::lround(sw * scale))), fh = std::max(1, int(std::lround(sh * scale)));
	const int fx = int(std::lround(dx + (dwid - fw) / 2)), fy = int(std::lround(dy + (dhei - fh) / 2));

	gl_.bind_draw_fbo(0);
	// The states a draw needs are switched off here and not restored; capture_and_swap marks them
	// dirty instead. The scissor has to be off for the bars and the picture to reach the whole
	// window.
	gl_.set_scissor_test(false);
	gl_.set_blend(false);
	gl_.set_depth_test(false);
	gl_.set_cull(false);
	// Black bars where the picture leaves the window uncovered (a clear of
	// the whole window costs a software rasterizer a pass over every pixel).
	if (fx > 0 || fy > 0 || fw < dw || fh < dh) {
		gl_.set_viewport(0, 0, dw, dh);
		gl_.set_clear_color(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	if (window_blit_ && gamma_identity_ && fw == s.right - s.left && fh == s.bottom - s.top) {
		// Neither ramp nor scaling: a straight copy. The back buffer's rows
		// are stored top first, as a window's are inside a software
		// rasterizer, so the flip below keeps the rows in memory order and
		// the rasterizer copies them rather than shading a quad over every
		// pixel.
		glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
		glBlitFramebuffer(s.left, s.top, s.right, s.bottom, fx, dh - fy, fx + fw, dh - fy - fh,
				  GL_COLOR_BUFFER_BIT, GL_NEAREST);
	} else {
		draw_present_quad(s, fx, fy, fw, fh, dh);
	}
	// The copy and the plain quad take the back buffer's alpha along: a
	// window with alpha of its own is made opaque again.
	if (window_alpha_ && gamma_identity_) {
		gl_.set_viewport(0, 0, dw, dh);
		gl_.set_clear_color(0, 0, 0, 1);
		// The colour mask is not in the shadow and draws take it to be fully on, so it has to be
		// put back right after this clear.
		glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
		glClear(GL_COLOR_BUFFER_BIT);
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	}
	capture_and_swap(dw, dh);
	return GFX_OK;
}

void GlDevice::draw_present_quad(const GfxRect &s, int fx, int fy, int fw, int fh, int dh)
{
	// GL counts rows from the bottom while fy counts from the top: with a drawable 1080 high, fy
	// 100 and fh 800, the viewport starts at 180.
	gl_.set_viewport(fx, dh - fy - fh, fw, fh);
	// The identity ramp leaves every value as it is: the table is not read.
	gl_.use_program(gamma_identity_ ? present_plain_program_ : present_program_);
	const GLint src_loc = gamma_identity_ ? present_plain_src_loc_ : present_src_loc_;
	if (!gamma_identity_)
		gl_.bind_texture(LUT_UNIT, gamma_tex_);
	gl_.bind_texture(UPLOAD_UNIT, color_tex_);
	glBindSampler(UPLOAD_UNIT, present_sampler_);
	// At the same size every pixel is copied exactly; otherwise neighbours are blended to smooth
	// the scaling.
	const GLint filter = (fw == s.right - s.left && fh == s.bottom - s.top) ? GL_NEAREST : GL_LINEAR;
	if (present_filter_ != filter) {
		present_filter_ = filter;
		glSamplerParameteri(present_sampler_, GL_TEXTURE_MIN_FILTER, filter);
		glSamplerParameteri(present_sampler_, GL_TEXTURE_MAG_FILTER, filter);
	}
	// Texture rows are stored top first: the bottom of the window shows v at
	// the source's bottom edge.
	glUniform4f(src_loc, float(s.left / double(width_)), float(s.bottom / double(height_)),
		    float(s.right / double(width_)), float(s.top / double(height_)));
	glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	// The sampler is bound for this quad only, so the unit returns to the texture's own settings.
	glBindSampler(UPLOAD_UNIT, 0);
}

// The picture has to be read before the swap, since the window's back buffer is undefined after
// it. This also brings the device's own framebuffer back and counts the present.
void GlDevice::capture_and_swap(int dw, int dh)
{
	if (capture_presents_) {
		std::vector<uint8_t> rows(size_t(dw) * size_t(dh) * 4);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
		glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
		glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
		last_present_.resize(rows.size());
		const size_t row = size_t(dw) * 4;
		// GL returns the bottom row first; the copy is stored with the top row first.
		for (int y = 0; y < dh; y++)
			std::memcpy(&last_present_[size_t(y) * row], &rows[size_t(dh - 1 - y) * row], row);
		last_present_w_ = dw;
		last_present_h_ = dh;
	}
	sdl().SDL_GL_SwapWindow(ctx_->window);
	gl_.bind_draw_fbo(fbo_);
	// The present went through the shadow with its own blend, depth, cull and scissor settings, so
	// the next draw must send its own again.
	dirty_ = true;
	stats_.presents++;
}

GfxResult GlDevice::BackBufferSurface::desc(GfxSurfaceDesc *out)
{
	if (!out)
		return GFX_ERR_INVALID_CALL;
	*out = GfxSurfaceDesc{dev_->bb_format_, GFX_RTYPE_SURFACE, 0, GFX_POOL_DEFAULT, dev_->width_, dev_->height_};
	return GFX_OK;
}

// Reads the rectangle from GL and converts it to the back buffer's format. Only that rectangle is
// held, so unlike a texture lock the pitch is its own width: 100 pixels of a 16-bit format give
// 200 bytes.
GfxResult GlDevice::BackBufferSurface::lock_rect(GfxLockedRect *out, const GfxRect *rect, uint32_t flags)
{
	const GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(dev_->width_), int32_t(dev_->height_)};
	if (!out || locked_ || !rect_inside(r, dev_->width_, dev_->height_))
		return GFX_ERR_INVALID_CALL;
	const int w = r.right - r.left, h = r.bottom - r.top;
	const int bpp = gfx_format_bytes(dev_->bb_format_);
	bgra_.resize(size_t(w) * size_t(h) * 4);
	glBindFramebuffer(GL_READ_FRAMEBUFFER, dev_->fbo_);
	// The target's rows are stored top first, so GL's row number is the caller's and no flip is
	// needed. GL has to finish the drawing queued so far before it can return the pixels.
	glReadPixels(r.left, r.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra_.data());
	pixels_.resize(size_t(w) * size_t(h) * size_t(bpp));
	gfx_pixels_from_bgra8(dev_->bb_format_, bgra_.data(), pixels_.data(), w * h);
	locked_ = true;
	rect_ = r;
	flags_ = flags;
	out->pitch = w * bpp;
	out->bits = pixels_.data();
	return GFX_OK;
}

GfxResult GlDevice::BackBufferSurface::unlock_rect()
{
	if (!locked_)
		return GFX_ERR_INVALID_CALL;
	locked_ = false;
	// Nothing goes back after a read-only lock. Otherwise the whole rectangle is written, and
	// every pixel in it has passed through the back buffer's format.
	if (flags_ & GFX_LOCK_READONLY)
		return GFX_OK;
	const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
	gfx_pixels_to_bgra8(dev_->bb_format_, pixels_.data(), bgra_.data(), w * h);
	dev_->gl_.select_texture(UPLOAD_UNIT, dev_->color_tex_);
	// bgra_ holds just the rectangle, so its rows are w pixels long.
	dev_->gl_.set_unpack_row_length(w);
	glTexSubImage2D(GL_TEXTURE_2D, 0, rect_.left, rect_.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra_.data());
	return GFX_OK;
}

// ---- the driver --------------------------------------------------------------------

class GlDriver final : public GfxDriver {
public:
	explicit GlDriver(std::shared_ptr<GlContext> ctx) : ctx_(std::move(ctx)) {}

	// Reports the desktop mode of the display the window is on, or of the first display when that
	// is unknown. If SDL gives no mode, the window's size at 60 Hz stands in.
	GfxResult display_mode(uint32_t adapter, GfxDisplayMode *out) override
	{
		if (adapter != 0 || !out)
			return GFX_ERR_INVALID_CALL;
		SDL_DisplayMode m;
		int idx = sdl().SDL_GetWindowDisplayIndex(ctx_->window);
		if (sdl().SDL_GetDesktopDisplayMode(idx < 0 ? 0 : idx, &m) == 0) {
			*out = GfxDisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), GFX_FMT_X8R8G8B8};
		} else {
			int w = 0, h = 0;
			sdl().SDL_GetWindowSize(ctx_->window, &w, &h);
			*out = GfxDisplayMode{uint32_t(w), uint32_t(h), 60, GFX_FMT_X8R8G8B8};
		}
		return GFX_OK;
	}
	GfxResult adapter_identifier(uint32_t adapter, GfxAdapterIdentifier *out) override
	{
		if (adapter != 0 || !out)
			return GFX_ERR_INVALID_CALL;
		// glGetString and glGetIntegerv answer for the current context, so this one must be made
		// current.
		sdl().SDL_GL_MakeCurrent(ctx_->window, ctx_->context);
		const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
		const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
		const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
		GLint major = 0, minor = 0;
		glGetIntegerv(GL_MAJOR_VERSION, &major);
		glGetIntegerv(GL_MINOR_VERSION, &minor);
		*out = GfxAdapterIdentifier{};
		out->driver = vendor ? vendor : "OpenGL";
		out->description = renderer ? renderer : "OpenGL";
		out->version_text = version ? version : "";
		// The major number goes into the top 16 bits and the minor into the next 16, so 4.6
		// becomes 0x0004000600000000.
		out->driver_version = uint64_t(uint32_t(major)) << 48 | uint64_t(uint32_t(minor)) << 32;
		return GFX_OK;
	}
	GfxResult device_caps(uint32_t adapter, GfxCaps *out) override
	{
		if (adapter != 0 || !out)
			return GFX_ERR_INVALID_CALL;
		GfxCaps c{};
		c.dev_caps = 0;
		c.raster_caps = GFX_RASTERCAPS_FOG_VERTEX;
		c.texture_caps = 0;
		for (uint32_t op : {GFX_TOP_DISABLE, GFX_TOP_SELECTARG1, GFX_TOP_SELECTARG2, GFX_TOP_MODULATE,
				    GFX_TOP_MODULATE2X, GFX_TOP_ADD, GFX_TOP_ADDSIGNED})
			c.texture_op_caps |= gfx_texop_cap(op);
		// Counts through the factors by number, so it covers those between the two named ends,
		// both included.
		for (uint32_t b = GFX_BLEND_ZERO; b <= GFX_BLEND_INVDESTCOLOR; b++)
			c.src_blend_caps |= gfx_blend_cap(b);
		c.dest_blend_caps = c.src_blend_caps;
		c.max_texture_width = c.max_texture_height = MAX_TEXTURE_SIDE;
		c.max_texture_blend_stages = c.max_simultaneous_textures = GFX_MAX_STAGES;
		c.guard_band_left = c.guard_band_top = -32768.0f;
		c.guard_band_right = c.guard_band_bottom = 32768.0f;
		*out = c;
		return GFX_OK;
	}
	// A texture format needs a GL description, while a plain surface lives in main memory and only
	// needs a known pixel size. Any other type is reported as not available.
	GfxResult check_device_format(uint32_t adapter, uint32_t display_format, uint32_t, uint32_t type,
				      uint32_t format) override
	{
		if (adapter != 0)
			return GFX_ERR_INVALID_CALL;
		if (!back_buffer_format_ok(display_format))
			return GFX_ERR_NOT_AVAILABLE;
		GlFormat f;
		if (type == GFX_RTYPE_TEXTURE)
			return gl_texture_format(format, &f) ? GFX_OK : GFX_ERR_NOT_AVAILABLE;
		if (type == GFX_RTYPE_SURFACE)
			return gfx_format_bytes(format) ? GFX_OK : GFX_ERR_NOT_AVAILABLE;
		return GFX_ERR_NOT_AVAILABLE;
	}
	// Makes the one device that may exist at a time and refuses another until that one is
	// destroyed. The parameters are held to the same rules as in GlDevice::reset, so a change to
	// one belongs in both.
	GfxResult create_device(uint32_t adapter, const GfxPresentParams &p, std::unique_ptr<GfxDevice> *out) override
	{
		if (adapter != 0 || !out || in_use_)
			return GFX_ERR_INVALID_CALL;
		if (p.back_buffer_width == 0 || p.back_buffer_height == 0 || p.back_buffer_width > GFX_MAX_BACK_BUFFER_SIDE ||
		    p.back_buffer_height > GFX_MAX_BACK_BUFFER_SIDE ||
		    (p.back_buffer_format != GFX_FMT_UNKNOWN && !back_buffer_format_ok(p.back_buffer_format)) ||
		    (p.enable_auto_depth_stencil && !depth_format_ok(p.auto_depth_stencil_format)))
			return GFX_ERR_INVALID_CALL;
		sdl().SDL_GL_MakeCurrent(ctx_->window, ctx_->context);
		auto dev = std::make_unique<GlDevice>(ctx_, &in_use_);
		// Set before init, because a device whose init fails is destroyed on return and its
		// destructor clears the flag. A later attempt is therefore possible.
		in_use_ = true;
		std::string error;
		if (!dev->init(p, &error)) {
			std::fprintf(stderr, "gl device: %s\n", error.c_str());
			return GFX_ERR_NOT_AVAILABLE;
		}
		*out = std::move(dev);
		return GFX_OK;
	}

private:
	std::shared_ptr<GlContext> ctx_;
	bool in_use_ = false;
};

// Null for a null device and for one of another kind; the functions below then return an empty or
// zero result.
GlDevice *as_gl(GfxDevice *d)
{
	return d ? dynamic_cast<GlDevice *>(d) : nullptr;
}

} // namespace

// SDL reads these settings when it creates a window and again when it creates a context, so they
// must be set before either.
void plat_gl_set_window_attributes()
{
	sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
	sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
	sdl().SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	sdl().SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	sdl().SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	// The device draws into its own buffers; the window needs no depth.
	sdl().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
	sdl().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// Creates the context on a window that stays the caller's. error may be null. On a failure after
// the context exists, leaving the function releases it through ctx.
std::unique_ptr<GfxDriver> plat_gl_driver_create(SDL_Window *window, std::string *error)
{
	if (!window) {
		if (error)
			*error = "no window";
		return nullptr;
	}
	if (!plat_sdl_load(error))
		return nullptr;
	// Set again here because the window may have been made elsewhere, with other attributes set
	// since.
	plat_gl_set_window_attributes();
	auto ctx = std::make_shared<GlContext>();
	ctx->window = window;
	ctx->context = sdl().SDL_GL_CreateContext(window);
	if (!ctx->context) {
		if (error)
			*error = std::string("cannot create an OpenGL 3.3 core context: ") + sdl().SDL_GetError();
		return nullptr;
	}
	sdl().SDL_GL_MakeCurrent(window, ctx->context);
	GLint major = 0, minor = 0;
	glGetIntegerv(GL_MAJOR_VERSION, &major);
	glGetIntegerv(GL_MINOR_VERSION, &minor);
	// Checks what the driver really delivered, as the attributes are only a request.
	if (major < 3 || (major == 3 && minor < 3)) {
		if (error)
			*error = "OpenGL 3.3 is not available";
		return nullptr;
	}
	return std::make_unique<GlDriver>(std::move(ctx));
}

// Each window returned holds one use of SDL's video subsystem, which plat_gl_window_destroy gives
// back. On failure that use is returned at once, so the caller has nothing to undo.
SDL_Window *plat_gl_window_create_hidden(int width, int height)
{
	if (!plat_sdl_load(nullptr) || sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
		return nullptr;
	plat_gl_set_window_attributes();
	SDL_Window *w = sdl().SDL_CreateWindow("gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
					 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
	if (!w)
		sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
	return w;
}

// Only for windows from plat_gl_window_create_hidden, since it also gives back the video
// subsystem. Drivers and devices on the window have to be gone first.
void plat_gl_window_destroy(SDL_Window *window)
{
	if (!window)
		return;
	sdl().SDL_DestroyWindow(window);
	sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

GlDeviceStats plat_gl_device_stats(GfxDevice *device)
{
	GlDevice *d = as_gl(device);
	if (!d)
		return GlDeviceStats{};
	// A copy, with the count of state calls filled in from the shadow, where it is kept.
	GlDeviceStats s = d->stats_;
	s.state_calls = d->gl_.calls;
	return s;
}

// Returns how many errors GL had recorded and clears them. They come from the current context, and
// the limit ends the loop if GL never stops reporting.
int plat_gl_device_take_errors(GfxDevice *device)
{
	if (!as_gl(device))
		return 0;
	int n = 0;
	while (glGetError() != GL_NO_ERROR && n < 1000)
		n++;
	return n;
}

// While on, each present reads the whole window back, which makes it slower. Switching it off
// keeps the last picture.
void plat_gl_device_capture_presents(GfxDevice *device, bool on)
{
	if (GlDevice *d = as_gl(device))
		d->capture_presents_ = on;
}

// Copies out the last captured picture, or returns false and leaves the outputs alone when none
// was taken. The three output pointers must not be null.
bool plat_gl_device_last_present(GfxDevice *device, std::vector<uint8_t> *rgba, int *width, int *height)
{
	GlDevice *d = as_gl(device);
	if (!d || d->last_present_.empty())
		return false;
	*rgba = d->last_present_;
	*width = d->last_present_w_;
	*height = d->last_present_h_;
	return true;
}
