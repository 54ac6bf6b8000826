// 3D polygons and lines through the shared batch buffers, the batch wrap and
// lock rules, and the 3D front end's own calls, on the recording device.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "tests/gr/gr_fixture.h"

namespace {

class Gr3dRecordTest : public GrRecordTest {
protected:
	// A 640 x 480 screen with the eye at the origin looking along +z (90
	// degrees across; the visible region is |x| <= z, |y| <= 0.75 z in world
	// units).
	void start_3d()
	{
		start();
		gr_view_screen.aspect = 1.0f;
		gr_setup_3d(vec_zero, mat_identity, 90.0f, 0, 1);
		log().clear();
	}

	struct Poly {
		RenderVertex v[GR_D3D_MAX_POLY_VERTICES];
		RenderVertex *list[GR_D3D_MAX_POLY_VERTICES];
		int n = 0;
	};
	// The points rotated into view space, with texture coordinates 0 or 1.
	static Poly poly(std::initializer_list<Vector3> points)
	{
		Poly p;
		for (const Vector3 &pt : points) {
			gr_rotate_vertex(&p.v[p.n], pt);
			p.v[p.n].u = float(p.n == 1 || p.n == 2);
			p.v[p.n].v = float(p.n >= 2);
			p.list[p.n] = &p.v[p.n];
			p.n++;
		}
		return p;
	}
	// A regular polygon of n corners, radius r, at depth z around (cx, cy).
	static Poly ngon(int n, float cx, float cy, float z, float r)
	{
		Poly p;
		for (int i = 0; i < n; i++) {
			const float a = 6.2831853f * float(i) / float(n);
			gr_rotate_vertex(&p.v[i], Vector3{cx + r * std::cos(a), cy + r * std::sin(a), z});
			p.list[i] = &p.v[i];
		}
		p.n = n;
		return p;
	}
	static Poly square(float x, float y, float z, float half)
	{
		return poly({{x - half, y + half, z}, {x + half, y + half, z}, {x + half, y - half, z}, {x - half, y - half, z}});
	}
};

// ---- batch wrap and locks ----

TEST_F(Gr3dRecordTest, BeginWrapsOnlyWhenTheGuaranteedRoomIsMissing)
{
	struct Case {
		int vertex_counter, index_counter;
		bool wraps;
	};
	// 640 vertices and 960 indices must be left at a batch's start.
	const Case cases[] = {{5360, 0, false}, {5361, 0, true}, {0, 9040, false}, {0, 9041, true}, {5360, 9040, false},
			      {6000, 10000, true}, {1, 0, false}};
	start_3d();
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.vertex_counter << " vertices, " << c.index_counter << " indices");
		gr_direct3d_flush();
		gr_d3d_batch.vertex_counter = c.vertex_counter;
		gr_d3d_batch.index_counter = c.index_counter;
		log().clear();
		gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
		ASSERT_TRUE(gr_d3d_batch.open);
		const int v = c.wraps ? 0 : c.vertex_counter, i = c.wraps ? 0 : c.index_counter;
		EXPECT_EQ(gr_d3d_batch.start_vertex, v);
		EXPECT_EQ(gr_d3d_batch.start_index, i);
		// The lock covers the rest of each buffer; discard when the batch
		// starts at vertex 0, no-overwrite otherwise.
		const char *flag = v == 0 ? "0x2000" : "0x1000";
		const auto vb = log().matching("vb"), ib = log().matching("ib");
		ASSERT_EQ(vb.size(), 1u);
		ASSERT_EQ(ib.size(), 1u);
		EXPECT_EQ(vb[0], "vb1 lock " + std::to_string(v * 40) + " " + std::to_string(240000 - v * 40) + " " + flag);
		EXPECT_EQ(ib[0].substr(ib[0].find(' ')),
			  " lock " + std::to_string(i * 2) + " " + std::to_string(20000 - i * 2) + " " + flag);
	}
	gr_direct3d_flush();
}

TEST_F(Gr3dRecordTest, EmptyBatchDrawsNothingAndKeepsTheIndexCounter)
{
	start_3d();
	gr_direct3d_flush();
	log().clear();
	gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
	const int before = gr_d3d_batch.index_counter;
	gr_direct3d_flush();
	EXPECT_FALSE(gr_d3d_batch.open);
	EXPECT_EQ(gr_d3d_batch.index_counter, before);
	EXPECT_EQ(log().count("draw_indexed_primitive"), 0u);
	EXPECT_EQ(log().count("vb1 unlock"), 1u);
}

// Polygons of one state fill one batch until a fan no longer fits: quads run
// out of vertices (1500 x 4 = 6000), 46-gons out of indices (75 x 132 = 9900,
// with 3450 vertices). The next batch starts over at 0 with a discard.
TEST_F(Gr3dRecordTest, PolygonBatchesWrapWhenTheBuffersRunOut)
{
	struct Case {
		int corners, polygons, first_batch_polygons;
	};
	const Case cases[] = {{4, 1600, 1500}, {46, 80, 75}};
	start_3d();
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.corners << " corners");
		// Start from an empty buffer, as after a page flip.
		gr_flip();
		gr_set_color(255, 255, 255, 255);
		gr_direct3d_set_mode(gr_mode_flat);
		gr_direct3d_flush();
		log().clear();
		for (int k = 0; k < c.polygons; k++) {
			Poly p = ngon(c.corners, 0.0f, 0.0f, 10.0f, 1.0f);
			ASSERT_TRUE(gr_3d_poly(p.n, p.list, 0, gr_mode_flat));
		}
		gr_direct3d_flush();
		ASSERT_EQ(log().draws.size(), 2u);
		const RecordedDraw &a = log().draws[0], &b = log().draws[1];
		const uint32_t per = uint32_t(c.corners - 2);
		EXPECT_EQ(a.min_index, 0u);
		EXPECT_EQ(a.num_vertices, uint32_t(c.first_batch_polygons * c.corners));
		EXPECT_EQ(a.start_index, 0u);
		EXPECT_EQ(a.primitive_count, uint32_t(c.first_batch_polygons) * per);
		EXPECT_EQ(b.min_index, 0u);
		EXPECT_EQ(b.start_index, 0u);
		EXPECT_EQ(b.primitive_count, uint32_t(c.polygons - c.first_batch_polygons) * per);
		// Two locks, both discarding, since both batches start at 0.
		EXPECT_EQ(log().matching("vb1 lock"),
			  (std::vector<std::string>{"vb1 lock 0 240000 0x2000", "vb1 lock 0 240000 0x2000"}));
		// Every index of the second batch names one of its own vertices,
		// fanned around each polygon's first.
		for (size_t t = 0; t < b.indices.size(); t += 3) {
			const uint32_t first = b.indices[t];
			EXPECT_EQ(first % uint32_t(c.corners), 0u);
			EXPECT_LT(b.indices[t + 2], b.num_vertices);
		}
	}
}

TEST_F(Gr3dRecordTest, BatchesAfterTheFirstAppendWithoutDiscarding)
{
	start_3d();
	gr_flip();
	gr_set_color(255, 0, 0, 255);
	gr_direct3d_set_mode(gr_mode_flat);
	gr_direct3d_flush();
	log().clear();
	Poly a = square(0, 0, 10, 1);
	gr_3d_poly(a.n, a.list, 0, gr_mode_flat);
	gr_set_color(0, 255, 0, 255); // a colour change draws the batch
	Poly b = square(0, 0, 10, 1);
	gr_3d_poly(b.n, b.list, 0, gr_mode_flat);
	gr_direct3d_flush();
	ASSERT_EQ(log().draws.size(), 2u);
	EXPECT_EQ(log().draws[1].min_index, 4u);
	EXPECT_EQ(log().draws[1].start_index, 6u);
	const auto locks = log().matching("vb1 lock");
	ASSERT_EQ(locks.size(), 2u);
	EXPECT_EQ(locks[1], "vb1 lock 160 239840 0x1000");
}

TEST_F(Gr3dRecordTest, DirectWriterKeepsItsLocksThroughStateChanges)
{
	start_3d();
	gr_direct3d_flush();
	// A direct writer's protocol: flush, set the flag, lock and fill itself.
	gr_d3d_batch.direct_write = true;
	void *vp = nullptr, *ip = nullptr;
	ASSERT_EQ(gr_d3d.vb->lock(0, 240000, &vp, GFX_LOCK_DISCARD), GFX_OK);
	ASSERT_EQ(gr_d3d.ib->lock(0, 20000, &ip, GFX_LOCK_DISCARD), GFX_OK);
	log().clear();
	gr_set_color(1, 2, 3, 4);
	gr_direct3d_set_mode(GrMode::make(0, 0, 0, 3, 4, 0));
	gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
	gr_direct3d_flush();
	EXPECT_EQ(log().count("vb1"), 0u);
	EXPECT_EQ(log().count("ib"), 0u);
	EXPECT_FALSE(gr_d3d_batch.open);
	gr_d3d.vb->unlock();
	gr_d3d.ib->unlock();
	gr_d3d_batch.direct_write = false;
}

// ---- 3D polygons ----

TEST_F(Gr3dRecordTest, PolygonOutsideOnePlaneDrawsNothing)
{
	start_3d();
	// Wholly right of the view, though crossing the top and bottom.
	Poly p = poly({{20, 10, 10}, {30, 10, 10}, {30, -10, 10}, {20, -10, 10}});
	gr_set_color(255, 255, 255, 255);
	EXPECT_FALSE(gr_3d_poly(p.n, p.list, 0, gr_mode_flat));
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

TEST_F(Gr3dRecordTest, PartlyOutsidePolygonIsClippedOnlyWithSoftwareClipping)
{
	start_3d();
	gr_set_color(255, 255, 255, 255);
	// A square around the view's right edge (x = z): half of it is in view.
	for (const bool software : {true, false}) {
		SCOPED_TRACE(software ? "software clipping" : "no software clipping");
		gr_d3d.software_clipping = software;
		gr_view_screen.software_clipping = software;
		Poly p = square(10, 0, 10, 2);
		log().draws.clear();
		EXPECT_TRUE(gr_3d_poly(p.n, p.list, TMAP_FLAG_TEXTURED, GrMode::make(0, 0, 0, 0, 0, 0)));
		const std::vector<BatchVertex> v = flushed();
		ASSERT_EQ(v.size(), 4u);
		float max_x = 0.0f;
		for (const BatchVertex &bv : v)
			max_x = std::max(max_x, bv.x);
		if (software)
			EXPECT_NEAR(max_x, 640.0f, 1e-3f); // on the edge
		else
			EXPECT_FLOAT_EQ(max_x, 320.0f + 320.0f * 12.0f / 10.0f);
		EXPECT_EQ(grclip_pool_in_use(), 0) << "temporaries go back to the pool";
	}
}

TEST_F(Gr3dRecordTest, ClippedPolygonKeepsItsTextureAndColourAlongTheCut)
{
	start_3d();
	const int bm = make_bitmap(16, 16);
	gr_set_bitmap(bm);
	gr_set_color(255, 255, 255, 255);
	// Left half outside the left edge: u runs 0..1 across, so the cut at x = -z
	// (the middle) has u = 0.5; red fades from 0 to 254 across.
	Poly p = square(-10, 0, 10, 2);
	p.v[0].r = p.v[3].r = 0;
	p.v[1].r = p.v[2].r = 254;
	for (RenderVertex &v : p.v)
		v.g = v.b = v.a = 255;
	EXPECT_TRUE(gr_3d_poly(p.n, p.list, TMAP_FLAG_TEXTURED | TMAP_FLAG_RGB, GrMode::make(1, 2, 0, 0, 0, 0)));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 4u);
	int on_edge = 0;
	for (const BatchVertex &bv : v) {
		if (std::fabs(bv.x) > 1e-3f)
			continue;
		on_edge++;
		EXPECT_FLOAT_EQ(bv.u0, 0.5f * gr_d3d_render.u_scale[0]);
		EXPECT_EQ((bv.diffuse >> 16) & 255, uint32_t(gr_gamma_table[127]));
	}
	EXPECT_EQ(on_edge, 2);
}

TEST_F(Gr3dRecordTest, VertexAtTheEyeIsRefused)
{
	start_3d();
	// Only the behind bit: no side plane cuts it away, so the projection
	// refuses it.
	Poly p = poly({{0, 0, 0}, {1, 0, 10}, {0, 1, 10}});
	ASSERT_EQ(p.v[0].codes, GR_CODE_BEHIND);
	EXPECT_FALSE(gr_3d_poly(p.n, p.list, 0, gr_mode_flat));
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
}

TEST_F(Gr3dRecordTest, FixedDepthPutsEveryVertexAtTheGivenDepth)
{
	start_3d();
	gr_set_color(255, 255, 255, 255);
	Poly p = poly({{-1, -1, 5}, {1, -1, 20}, {1, 1, 40}});
	const float depth = 3.0f;
	EXPECT_TRUE(gr_3d_poly(p.n, p.list, 0, gr_mode_flat, true, depth));
	const std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 3u);
	for (const BatchVertex &bv : v) {
		EXPECT_FLOAT_EQ(bv.rhw, 1.0f / depth);
		EXPECT_FLOAT_EQ(bv.z, gr_view.depth_scale / depth);
	}
}

TEST_F(Gr3dRecordTest, OverlongPolygonIsRefusedWithoutTouchingTheLists)
{
	start_3d();
	Poly p = ngon(46, 0, 0, 10, 1);
	EXPECT_TRUE(gr_3d_poly(46, p.list, 0, gr_mode_flat));
	RenderVertex extra[47];
	RenderVertex *list[47];
	for (int i = 0; i < 47; i++) {
		extra[i] = p.v[i % 46];
		list[i] = &extra[i];
	}
	EXPECT_FALSE(gr_3d_poly(47, list, 0, gr_mode_flat));
	EXPECT_EQ(gr_3d_project_poly(47, list, nullptr), 0);
}

TEST_F(Gr3dRecordTest, TexturedPolygonAndTetrahedron)
{
	start_3d();
	const int bm = make_bitmap(32, 32);
	const Vector3 pts[3] = {{-1, 1, 10}, {1, 1, 10}, {1, -1, 10}};
	const Vector2 uvs[3] = {{0, 0}, {1, 0}, {1, 1}};
	EXPECT_TRUE(gr_3d_textured_poly(bm, 3, pts, uvs, GrMode::make(1, 2, 3, 3, 0, 0), Color(10, 20, 30, 40)));
	EXPECT_EQ(gr_screen.current_bitmap, bm);
	EXPECT_EQ(gr_screen.current_color, Color(10, 20, 30, 40));
	std::vector<BatchVertex> v = flushed();
	ASSERT_EQ(v.size(), 3u);
	EXPECT_FLOAT_EQ(v[1].u0, gr_d3d_render.u_scale[0]);
	EXPECT_FLOAT_EQ(v[2].v0, gr_d3d_render.v_scale[0]);
	EXPECT_EQ(v[0].diffuse, Color(10, 20, 30, 40).argb());

	log().clear();
	gr_3d_tetrahedron({0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {0, 0, 11});
	v = flushed();
	ASSERT_EQ(log().draws.size(), 1u);
	EXPECT_EQ(log().draws[0].primitive_count, 4u);
	EXPECT_EQ(gr_screen.current_bitmap, -1);
	ASSERT_EQ(v.size(), 12u);
	const uint32_t rgb = uint32_t(gr_gamma_table[255]) << 16 | uint32_t(gr_gamma_table[255]) << 8 |
			     uint32_t(gr_gamma_table[127]);
	// Triangles (0,1,2), (0,1,3), (0,2,3), (1,2,3): the fourth point is clear.
	const int corner[12] = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(v[size_t(i)].diffuse, (corner[i] == 3 ? 0u : 63u << 24) | rgb) << i;
	const RecordedDraw &d = log().draws[0];
	EXPECT_EQ(d.render_state[GFX_RS_SRC_BLEND], uint32_t(GFX_BLEND_SRCALPHA));
	EXPECT_EQ(d.render_state[GFX_RS_DEST_BLEND], uint32_t(GFX_BLEND_ONE));
	EXPECT_EQ(d.render_state[GFX_RS_Z_WRITE_ENABLE], 0u);
}

// ---- 3D lines ----

TEST_F(Gr3dRecordTest, LinesAreClippedAndDrawnOneCallEach)
{
	start_3d();
	gr_set_color(255, 255, 255, 255);
	// Both ends beyond the top: nothing.
	EXPECT_FALSE(gr_3d_line({0, 20, 10}, {5, 30, 10}, gr_mode_flat));
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());

	// From the centre to far beyond the right edge, with and without software
	// clipping: cut at the edge either way.
	for (const bool software : {true, false}) {
		gr_d3d.software_clipping = software;
		gr_view_screen.software_clipping = software;
		log().draws.clear();
		EXPECT_TRUE(gr_3d_line({0, 0, 10}, {40, 0, 10}, gr_mode_flat));
		ASSERT_EQ(log().draws.size(), 1u) << "a line is drawn at once";
		const RecordedDraw &d = log().draws[0];
		EXPECT_EQ(d.type, uint32_t(GR_D3D_PRIM_LINES));
		EXPECT_EQ(d.primitive_count, 1u);
		const std::vector<BatchVertex> v = vertices(d);
		ASSERT_EQ(v.size(), 2u);
		EXPECT_NEAR(std::max(v[0].x, v[1].x), 640.0f, 1e-3f);
		EXPECT_NEAR(std::min(v[0].x, v[1].x), 320.0f, 1e-3f);
		EXPECT_EQ(grclip_pool_in_use(), 0);
	}

	// A line that passes behind the eye keeps its part in front.
	gr_d3d.software_clipping = 1;
	gr_view_screen.software_clipping = 1;
	log().draws.clear();
	EXPECT_TRUE(gr_3d_line({1, 0, -10}, {1, 0, 10}, gr_mode_flat));
	ASSERT_EQ(log().draws.size(), 1u);
	const std::vector<BatchVertex> v = vertices(log().draws[0]);
	for (const BatchVertex &bv : v) {
		EXPECT_GE(bv.x, 320.0f);
		EXPECT_LE(bv.x, 640.0f);
		EXPECT_GT(bv.rhw, 0.0f);
	}
}

// ---- the front end's own calls ----

TEST_F(Gr3dRecordTest, ProjectPolyGivesClippedScreenPoints)
{
	start_3d();
	Vector2 out[GR_3D_MAX_POLY_POINTS];
	Poly outside = square(0, 30, 10, 2);
	EXPECT_EQ(gr_3d_project_poly(outside.n, outside.list, out), 0);

	Poly inside = square(0, 0, 10, 1);
	ASSERT_EQ(gr_3d_project_poly(inside.n, inside.list, out), 4);
	EXPECT_FLOAT_EQ(out[0].x, 320.0f - 32.0f);
	EXPECT_FLOAT_EQ(out[0].y, 240.0f - 32.0f);

	// Across the left and top edges: clipped to the screen, temporaries freed.
	Poly corner = square(-10, 7.5f, 10, 2);
	const int n = gr_3d_project_poly(corner.n, corner.list, out);
	ASSERT_EQ(n, 4);
	for (int i = 0; i < n; i++) {
		EXPECT_GE(out[i].x, 0.0f);
		EXPECT_GE(out[i].y, 0.0f);
	}
	EXPECT_EQ(grclip_pool_in_use(), 0);

	Poly eye = poly({{0, 0, 0}, {1, 0, 10}, {0, 1, 10}});
	EXPECT_EQ(gr_3d_project_poly(eye.n, eye.list, out), 0);
	EXPECT_EQ(grclip_pool_in_use(), 0);
	EXPECT_TRUE(log().draws.empty()) << "projection draws nothing";
}

TEST_F(Gr3dRecordTest, BoxScreenRectangle)
{
	start_3d();
	float l = -1, t = -1, r = -1, b = -1;
	EXPECT_FALSE(gr_box_screen_rect({-1, -1, -20}, {1, 1, -10}, &l, &t, &r, &b)) << "behind the eye";

	// In front: the projection of its nearer face.
	ASSERT_TRUE(gr_box_screen_rect({-1, -1, 10}, {1, 1, 12}, &l, &t, &r, &b));
	EXPECT_FLOAT_EQ(l, 320.0f - 32.0f);
	EXPECT_FLOAT_EQ(r, 320.0f + 32.0f);
	EXPECT_FLOAT_EQ(t, 240.0f - 32.0f);
	EXPECT_FLOAT_EQ(b, 240.0f + 32.0f);

	// Around the eye: every side of it is seen, so the whole screen.
	ASSERT_TRUE(gr_box_screen_rect({-5, -5, -5}, {5, 5, 5}, &l, &t, &r, &b));
	EXPECT_NEAR(l, 0.0f, 1e-3f);
	EXPECT_NEAR(t, 0.0f, 1e-3f);
	EXPECT_NEAR(r, 640.0f, 1e-3f);
	EXPECT_NEAR(b, 480.0f, 1e-3f);
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

namespace {
// The drawn segments as pairs of rounded screen points, each pair ordered.
using Segment = std::pair<std::pair<int, int>, std::pair<int, int>>;
std::set<Segment> segments(const RecordLog &log)
{
	std::set<Segment> out;
	for (const RecordedDraw &d : log.draws) {
		std::vector<BatchVertex> v(d.vertices.size() / sizeof(BatchVertex));
		std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(BatchVertex));
		if (v.size() != 2)
			continue;
		auto pt = [](const BatchVertex &bv) { return std::make_pair(int(std::lround(bv.x)), int(std::lround(bv.y))); };
		out.insert(std::minmax(pt(v[0]), pt(v[1])));
	}
	return out;
}
} // namespace

TEST_F(Gr3dRecordTest, WireBoxesDrawTheirTwelveEdges)
{
	start_3d();
	gr_set_color(255, 255, 255, 255);
	gr_3d_wire_box({-2, -1, 10}, {2, 1, 14}, gr_mode_flat);
	EXPECT_EQ(log().draws.size(), 12u);
	const std::set<Segment> box = segments(log());
	EXPECT_EQ(box.size(), 12u);

	// The same box given by centre, axes and size.
	log().clear();
	gr_3d_wire_box_oriented({0, 0, 12}, mat_identity, {4, 2, 4}, gr_mode_flat);
	EXPECT_EQ(log().draws.size(), 12u);
	EXPECT_EQ(segments(log()), box);

	// Turned a quarter about the up axis, a box 4 wide and 2 deep is the box
	// 2 wide and 4 deep.
	log().clear();
	gr_3d_wire_box_oriented({0, 0, 12}, Matrix3(0.0f, 0.0f, 1.5707963f), {4, 2, 2}, gr_mode_flat);
	const std::set<Segment> turned = segments(log());
	log().clear();
	gr_3d_wire_box({-1, -1, 10}, {1, 1, 14}, gr_mode_flat);
	EXPECT_EQ(turned, segments(log()));
}

TEST_F(Gr3dRecordTest, LineRgbAndAxes)
{
	start_3d();
	gr_3d_line_rgb(0, 0, 10, 1, 1, 10, 10, 20, 30, gr_mode_flat);
	EXPECT_EQ(gr_screen.current_color, Color(10, 20, 30, 255));
	ASSERT_EQ(log().draws.size(), 1u);
	EXPECT_EQ(vertices(log().draws[0])[0].diffuse, Color(10, 20, 30, 255).argb());

	gr_set_color(1, 2, 3, 4);
	log().clear();
	// Axes of a frame turned a little, so that none points along the view.
	const Matrix3 m(0.3f, 0.2f, 0.4f);
	gr_3d_axes({0, 0, 10}, m, 2.0f);
	EXPECT_EQ(gr_screen.current_color, Color(1, 2, 3, 4)) << "the colour is kept";
	// Three arrows of a shaft and two barbs, red, green and blue.
	ASSERT_EQ(log().draws.size(), 9u);
	const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
	for (size_t i = 0; i < 9; i++)
		EXPECT_EQ(vertices(log().draws[i])[0].diffuse, colours[i / 3]) << i;
	// Each shaft runs from the origin's screen point.
	for (size_t i = 0; i < 9; i += 3) {
		const std::vector<BatchVertex> v = vertices(log().draws[i]);
		EXPECT_FLOAT_EQ(v[0].x, 320.0f);
		EXPECT_FLOAT_EQ(v[0].y, 240.0f);
	}
	// An arrow along the view's axis has no head to draw.
	log().clear();
	gr_3d_arrow_head(0, 0, 10, 0, 0, 20, 255, 255, 255);
	EXPECT_TRUE(log().draws.empty());
}

TEST_F(Gr3dRecordTest, UnfoggedRoomSwitchesTheFogAroundThePass)
{
	start_3d();
	static std::vector<int> pushes;
	pushes.clear();
	gr_3d_set_fog_push([](int off) { pushes.push_back(off); });
	gr_render_room_unfogged(nullptr);
	gr_3d_set_fog_push(nullptr);
	EXPECT_EQ(pushes, (std::vector<int>{1, 0}));
}

TEST_F(Gr3dRecordTest, MipFilterTakesOnlyZeroOrOne)
{
	start_3d();
	gr_set_mip_filter(1);
	EXPECT_EQ(log().matching("set_texture_stage_state 0 18").back(), "set_texture_stage_state 0 18 2");
	gr_set_mip_filter(0);
	EXPECT_EQ(log().matching("set_texture_stage_state 0 18").back(), "set_texture_stage_state 0 18 1");
	log().clear();
	gr_set_mip_filter(2);
	gr_set_mip_filter(-1);
	EXPECT_EQ(log().count("set_texture_stage_state 0 18"), 0u);
}

TEST_F(Gr3dRecordTest, NothingHappensOutsideDirect3D)
{
	start_3d();
	Poly p = square(0, 0, 10, 1);
	gr_screen.mode = GR_API_NONE;
	Vector2 out[GR_3D_MAX_POLY_POINTS];
	float l, t, r, b;
	EXPECT_FALSE(gr_3d_poly(p.n, p.list, 0, gr_mode_flat));
	EXPECT_FALSE(gr_3d_line({0, 0, 10}, {1, 1, 10}, gr_mode_flat));
	EXPECT_FALSE(gr_3d_line_rotated(&p.v[0], &p.v[1], gr_mode_flat));
	EXPECT_EQ(gr_3d_project_poly(p.n, p.list, out), 0);
	EXPECT_FALSE(gr_box_screen_rect({-1, -1, 10}, {1, 1, 12}, &l, &t, &r, &b));
	gr_3d_wire_box({-1, -1, 10}, {1, 1, 12}, gr_mode_flat);
	gr_3d_axes({0, 0, 10}, mat_identity, 1.0f);
	gr_3d_tetrahedron({0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {0, 0, 11});
	gr_screen.mode = GR_API_DIRECT3D;
	gr_direct3d_flush();
	EXPECT_TRUE(log().draws.empty());
	EXPECT_EQ(log().count("vb1 lock"), 0u);
}

} // namespace
