#pragma once
// The drawing core of the device back end: render-mode words turned into
// render and texture-stage states (a repeated word costs nothing), the
// textures a primitive needs bound, and the writers that put 2D primitives
// into the shared batch buffers: bitmaps (also those larger than one texture),
// 2D lines, lines and polygons between projected vertices.
//
// Colours go to the device as A8R8G8B8. The 2D writers' vertices carry "no
// fog" in their specular word.
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct RenderVertex;
struct GFace;
struct GSolid;

struct GrD3dRender {
	GrMode last_mode;   // all ones until the first apply (no real mode has it)
	bool vertex_color;  // writers use the current colour (else white)
	bool vertex_alpha;  // writers use the current alpha (else 255)
	bool vertex_fog;    // vertex fog in use
	// Texture-coordinate scales of the section bound on each stage.
	float u_scale[2];
	float v_scale[2];
};
extern GrD3dRender gr_d3d_render;

// Forgets the last applied mode, so that the next one goes to the device (a new
// or reset device is at its default states).
void gr_direct3d_forget_mode();
void gr_direct3d_set_mode(GrMode mode);
// Binds tex0 and tex1 (-1 leaves that stage as it is), then applies the mode.
void gr_direct3d_apply(GrMode mode, int tex0, int tex1);
void gr_direct3d_page_in_bitmap(int handle);
void gr_direct3d_set_color();
void gr_direct3d_depth_bias(int value);
void gr_direct3d_clear();
void gr_direct3d_zbuffer_clear();
void gr_direct3d_set_viewport();
bool gr_direct3d_mode_supported(GrMode mode);
// The source rectangle (sx, sy, sw, sh) of a bitmap into the screen rectangle
// (x, y, w, h), relative to the clip origin.
void gr_direct3d_bitmap(int handle, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
			bool mirror_y, GrMode mode);
void gr_direct3d_line(float x1, float y1, float x2, float y2, GrMode mode);
void gr_direct3d_line_projected(const RenderVertex &a, const RenderVertex &b, GrMode mode);
void gr_direct3d_tmapper(int n, RenderVertex **verts, int tmap_flags, GrMode mode);
// One level face (the face polygon writer) with the current colour: its corners'
// view positions and clip codes as the face renderers left them for this frame
// (gr_direct3d_face_transform), their u, v. A face that crosses the view (codes
// non-zero) is clipped first; false when nothing of it is left, or when it has
// more corners than the clipping array holds (25).
bool gr_direct3d_face(const GSolid *solid, const GFace *face, GrMode mode, int texture, uint8_t codes);
// Lightmapped faces are drawn by the level renderer's own paths; this one
// draws nothing.
bool gr_direct3d_lightmapped_face();
