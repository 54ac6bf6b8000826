#include <cmath>
#include <vector>

#include "tests/view3d/view3d_fixture.h"

namespace {

constexpr uint8_t SIDES = GR_CODE_LEFT | GR_CODE_RIGHT | GR_CODE_BOTTOM | GR_CODE_TOP;
constexpr int ALL_ATTRS = GRCLIP_ATTR_UV | GRCLIP_ATTR_UV2 | GRCLIP_ATTR_RGB | GRCLIP_ATTR_ALPHA;

// A square view (|x| <= z, |y| <= z) with far clipping at 100.
class Clip : public View3dTest {
protected:
	void SetUp() override
	{
		View3dTest::SetUp();
		setup(480, 480, 100.0f);
	}

	static RenderVertex vertex(const Vector3 &p, float u = 0, float v = 0, uint8_t colour = 0)
	{
		RenderVertex r = rotated(p);
		r.u = u;
		r.v = v;
		r.u2 = 2 * u;
		r.v2 = 2 * v;
		r.r = r.g = r.b = r.a = colour;
		return r;
	}

	static GrClipCodes codes_of(RenderVertex *const *list, int n)
	{
		GrClipCodes c{0, 0xFF};
		for (int i = 0; i < n; i++) {
			c.or_codes |= list[i]->codes;
			c.and_codes &= list[i]->codes;
		}
		return c;
	}

	RenderVertex *a_[GRCLIP_LIST_SIZE] = {};
	RenderVertex *b_[GRCLIP_LIST_SIZE] = {};
};

// Where a vertex made on a plane must lie.
float off_plane(uint8_t plane, const RenderVertex &v)
{
	switch (plane) {
	case GR_CODE_LEFT:
		return v.z + v.x;
	case GR_CODE_RIGHT:
		return v.z - v.x;
	case GR_CODE_BOTTOM:
		return v.z + v.y;
	case GR_CODE_TOP:
		return v.z - v.y;
	default:
		return v.z - gr_view.far_depth;
	}
}

TEST_F(Clip, OneVertexOutsideEachPlaneMakesAQuadrilateral)
{
	// a and c inside, b outside one plane; both crossings fall half way.
	struct Case {
		uint8_t plane;
		Vector3 a, b, c;
	} cases[] = {
	    {GR_CODE_RIGHT, {0, 0, 10}, {20, 0, 10}, {0, 5, 10}},   {GR_CODE_LEFT, {0, 0, 10}, {-20, 0, 10}, {0, 5, 10}},
	    {GR_CODE_BOTTOM, {0, 0, 10}, {0, -20, 10}, {5, 0, 10}}, {GR_CODE_TOP, {0, 0, 10}, {0, 20, 10}, {5, 0, 10}},
	    {GR_CODE_FAR, {0, 0, 50}, {0, 0, 150}, {10, 0, 50}},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(testing::Message() << "plane " << (int)k.plane);
		grclip_reset_pool();
		RenderVertex a = vertex(k.a, 0, 0, 0), b = vertex(k.b, 1, 2, 255), c = vertex(k.c, 0.25f, 0.5f, 100);
		ASSERT_EQ(b.codes, k.plane);
		a_[0] = &a;
		a_[1] = &b;
		a_[2] = &c;
		int n = 3;
		GrClipCodes codes = codes_of(a_, n);
		RenderVertex **out = grclip_polygon(a_, b_, &n, &codes, ALL_ATTRS);
		ASSERT_EQ(n, 4);
		EXPECT_EQ(codes.or_codes, 0);
		EXPECT_EQ(codes.and_codes, 0);
		// The order around the polygon is kept, starting after a.
		EXPECT_EQ(out[2], &c);
		EXPECT_EQ(out[3], &a);
		EXPECT_EQ(grclip_pool_in_use(), 2);

		const RenderVertex &ab = *out[0], &cb = *out[1];
		for (const RenderVertex *nv : {&ab, &cb}) {
			EXPECT_EQ(nv->flags, GR_VERTEX_TEMPORARY);
			EXPECT_EQ(off_plane(k.plane, *nv), 0.0f);
			EXPECT_EQ(nv->codes, 0);
		}
		EXPECT_FLOAT_EQ(ab.x, (a.x + b.x) / 2);
		EXPECT_FLOAT_EQ(ab.y, (a.y + b.y) / 2);
		EXPECT_FLOAT_EQ(ab.u, 0.5f);
		EXPECT_FLOAT_EQ(ab.v, 1.0f);
		EXPECT_FLOAT_EQ(ab.u2, 1.0f);
		EXPECT_FLOAT_EQ(cb.u, 0.625f);
		EXPECT_FLOAT_EQ(cb.v2, 2.5f);
		// Colour bytes are truncated toward zero.
		EXPECT_EQ(ab.r, 127);
		EXPECT_EQ(ab.a, 127);
		EXPECT_EQ(cb.g, 177);
	}
}

TEST_F(Clip, NearPlaneIsTheSidePlanes)
{
	// A floor one unit below the eye, from behind it to five units ahead. The
	// visible part is x in -1..1, z in 1..5.
	RenderVertex v[4] = {vertex({-1, -1, -5}), vertex({1, -1, -5}), vertex({1, -1, 5}), vertex({-1, -1, 5})};
	ASSERT_EQ(v[0].codes, GR_CODE_BEHIND | SIDES);
	for (int i = 0; i < 4; i++)
		a_[i] = &v[i];
	int n = 4;
	GrClipCodes codes = codes_of(a_, n);
	RenderVertex **out = grclip_polygon(a_, b_, &n, &codes, 0);
	ASSERT_EQ(codes.and_codes, 0);
	ASSERT_GE(n, 4);

	std::vector<Vector3> corners;
	for (int i = 0; i < n; i++) {
		RenderVertex &r = *out[i];
		EXPECT_EQ(r.codes & SIDES, 0);
		EXPECT_GE(r.z, gr_view.sz - 1e-6f);
		EXPECT_EQ(gr_project_vertex(&r) & GR_VERTEX_BEHIND, 0);
		const Vector3 world{r.x / gr_view.sx, r.y / gr_view.sy, r.z / gr_view.sz};
		bool seen = false;
		for (const Vector3 &c : corners)
			seen = seen || vec_near(c, world, 1e-4f);
		if (!seen)
			corners.push_back(world);
	}
	ASSERT_EQ(corners.size(), 4u);
	for (const Vector3 &expect : {Vector3{-1, -1, 1}, Vector3{1, -1, 1}, Vector3{1, -1, 5}, Vector3{-1, -1, 5}}) {
		bool found = false;
		for (const Vector3 &c : corners)
			found = found || vec_near(c, expect, 1e-4f);
		EXPECT_TRUE(found) << expect;
	}
}

TEST_F(Clip, InsidePolygonsPassAndOutsideOnesAreDropped)
{
	RenderVertex v[3] = {vertex({0, 0, 10}), vertex({1, 0, 10}), vertex({0, 1, 10})};
	for (int i = 0; i < 3; i++)
		a_[i] = &v[i];
	int n = 3;
	GrClipCodes codes = codes_of(a_, n);
	EXPECT_EQ(grclip_polygon(a_, b_, &n, &codes, ALL_ATTRS), a_);
	EXPECT_EQ(n, 3);
	EXPECT_EQ(grclip_pool_in_use(), 0);

	// Wholly left of the view, partly above it: the left pass leaves nothing.
	RenderVertex w[3] = {vertex({-20, 0, 10}), vertex({-30, 0, 10}), vertex({-20, 20, 10})};
	for (int i = 0; i < 3; i++)
		a_[i] = &w[i];
	n = 3;
	codes = codes_of(a_, n);
	ASSERT_EQ(codes.and_codes, GR_CODE_LEFT);
	EXPECT_EQ(grclip_polygon(a_, b_, &n, &codes, 0), b_);
	EXPECT_EQ(n, 0);
	EXPECT_NE(codes.and_codes, 0);
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

TEST_F(Clip, FarCrossingOfAnEdgeAtEqualDepthTakesTheOuterEnd)
{
	RenderVertex a{}, b{};
	a.x = 0.1f;
	b.x = 0.3f;
	a.z = b.z = 0.5f;
	b.u = 4.0f;
	RenderVertex *n = grclip_intersect(GR_CODE_FAR, &a, &b, GRCLIP_ATTR_UV);
	ASSERT_NE(n, nullptr);
	EXPECT_EQ(n->x, 0.3f);
	EXPECT_EQ(n->z, gr_view.far_depth);
	EXPECT_EQ(n->u, 4.0f);
}

TEST_F(Clip, PoolExhaustionDropsThePolygon)
{
	RenderVertex *held[GRCLIP_POOL_SIZE];
	for (int i = 0; i < GRCLIP_POOL_SIZE - 1; i++)
		ASSERT_NE(held[i] = grclip_alloc_vertex(), nullptr) << i;
	EXPECT_EQ(grclip_alloc_vertex(), nullptr);
	EXPECT_EQ(grclip_pool_in_use(), 47);

	RenderVertex v[3] = {vertex({0, 0, 10}), vertex({20, 0, 10}), vertex({0, 5, 10})};
	auto clip = [&] {
		for (int i = 0; i < 3; i++)
			a_[i] = &v[i];
		int n = 3;
		GrClipCodes codes = codes_of(a_, n);
		grclip_polygon(a_, b_, &n, &codes, 0);
		return std::make_pair(n, codes.and_codes);
	};
	EXPECT_EQ(clip(), std::make_pair(0, (uint8_t)0xFF));
	EXPECT_EQ(grclip_pool_in_use(), 47);

	// One free vertex is not enough for two crossings; what was taken stays
	// taken until the next reset.
	grclip_free_vertex(held[0]);
	EXPECT_EQ(clip(), std::make_pair(0, (uint8_t)0xFF));
	EXPECT_EQ(grclip_pool_in_use(), 47);

	grclip_reset_pool();
	EXPECT_EQ(clip(), std::make_pair(4, (uint8_t)0));

	// Only the pool's own vertices, and only once, go back to it.
	RenderVertex mine{};
	RenderVertex *t = grclip_alloc_vertex();
	const int in_use = grclip_pool_in_use();
	grclip_free_vertex(&mine);
	EXPECT_EQ(grclip_pool_in_use(), in_use);
	grclip_free_vertex(t);
	grclip_free_vertex(t);
	EXPECT_EQ(grclip_pool_in_use(), in_use - 1);

	for (int i = 0; i < GRCLIP_POOL_SIZE; i++)
		ASSERT_NE(grclip_alloc_large_vertex(), nullptr) << i;
	EXPECT_EQ(grclip_alloc_large_vertex(), nullptr);
	grclip_reset_large_pool();
	EXPECT_EQ(grclip_large_pool_in_use(), 0);
}

TEST_F(Clip, OutsideSecondVertexIsNotReusedWithinItsPass)
{
	// The second vertex, a temporary outside the right plane, is the last
	// vertex's neighbour too: the crossing made for the last vertex must not take
	// its slot before it is read.
	RenderVertex p0 = vertex({15, 0, 10}), p2 = vertex({0, -5, 10}), p3 = vertex({0, 5, 10});
	RenderVertex *t1 = grclip_alloc_vertex();
	*t1 = vertex({15, -3, 10});
	t1->flags = GR_VERTEX_TEMPORARY;
	RenderVertex *list[] = {&p0, t1, &p2, &p3};
	for (int i = 0; i < 4; i++)
		a_[i] = list[i];
	GrClipCodes codes = codes_of(a_, 4);
	const int n = grclip_polygon_plane(GR_CODE_RIGHT, a_, b_, 4, &codes, 0);
	EXPECT_EQ(n, 4);
	EXPECT_EQ(codes.and_codes, 0);
	for (int i = 0; i < n; i++)
		EXPECT_EQ(b_[i]->codes & GR_CODE_RIGHT, 0) << i;
	// The two crossings are held; the outside temporary went back.
	EXPECT_EQ(grclip_pool_in_use(), 2);
}

TEST_F(Clip, PolygonsThatWouldOutgrowTheListsAreDropped)
{
	// A ring that pokes out of all four sides by one vertex each grows by one
	// vertex per plane.
	auto ring = [](int count, std::vector<RenderVertex> *verts) {
		verts->clear();
		for (int i = 0; i < count; i++) {
			const float angle = 6.2831853f * i / count;
			const bool spike = i % (count / 4) == 0 && i / (count / 4) < 4;
			const float r = spike ? 12.0f : 9.5f;
			verts->push_back(vertex({r * std::cos(angle), r * std::sin(angle), 10}));
		}
	};
	std::vector<RenderVertex> verts;
	std::vector<RenderVertex *> in(GRCLIP_LIST_SIZE), out(GRCLIP_LIST_SIZE);
	auto clip = [&](int count) {
		grclip_reset_pool();
		ring(count, &verts);
		for (int i = 0; i < count; i++)
			in[i] = &verts[i];
		int n = count;
		GrClipCodes codes = codes_of(in.data(), n);
		EXPECT_EQ(codes.or_codes, SIDES);
		grclip_polygon(in.data(), out.data(), &n, &codes, 0);
		return std::make_pair(n, codes.and_codes);
	};
	EXPECT_EQ(clip(40), std::make_pair(44, (uint8_t)0));
	EXPECT_EQ(clip(44), std::make_pair(0, (uint8_t)0xFF));

	// A comb whose 20 teeth cross the right plane would need 60 vertices in one pass.
	grclip_reset_pool();
	verts.clear();
	for (int i = 0; i < 40; i++)
		verts.push_back(vertex({i % 2 ? 15.0f : 5.0f, -9.0f + 0.45f * i, 10}));
	for (int i = 0; i < 40; i++)
		in[i] = &verts[i];
	int n = 40;
	GrClipCodes codes = codes_of(in.data(), n);
	grclip_polygon(in.data(), out.data(), &n, &codes, 0);
	EXPECT_EQ(n, 0);
	EXPECT_EQ(codes.and_codes, 0xFF);
}

TEST_F(Clip, LargeVerticesCarryAllTheirUvPairs)
{
	LargeClipVertex v[3] = {};
	const Vector3 p[3] = {{0, 0, 10}, {20, 0, 10}, {0, 5, 10}};
	for (int i = 0; i < 3; i++) {
		const RenderVertex r = rotated(p[i]);
		v[i].x = r.x;
		v[i].y = r.y;
		v[i].z = r.z;
		gr_large_vertex_codes(&v[i]);
		v[i].n = 3;
		for (int k = 0; k < 3; k++) {
			v[i].u[k] = (float)(i * 10 + k);
			v[i].v[k] = (float)(-i - k);
		}
		v[i].r = (uint8_t)(i * 100);
	}
	LargeClipVertex *in[GRCLIP_LIST_SIZE], *out[GRCLIP_LIST_SIZE];
	for (int i = 0; i < 3; i++)
		in[i] = &v[i];
	int n = 3;
	GrClipCodes codes{GR_CODE_RIGHT, 0};
	LargeClipVertex **res = grclip_large_polygon(in, out, &n, &codes, GRCLIP_ATTR_RGB);
	ASSERT_EQ(n, 4);
	EXPECT_EQ(codes.and_codes, 0);
	const LargeClipVertex &ab = *res[0];
	EXPECT_EQ(ab.flags, GR_VERTEX_TEMPORARY);
	EXPECT_EQ(ab.n, 3);
	EXPECT_EQ(ab.z, ab.x);
	for (int k = 0; k < 3; k++) {
		EXPECT_FLOAT_EQ(ab.u[k], 5.0f + k);
		EXPECT_FLOAT_EQ(ab.v[k], -0.5f - k);
	}
	EXPECT_EQ(ab.r, 50);
	EXPECT_EQ(grclip_large_pool_in_use(), 2);
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

TEST_F(Clip, Segments)
{
	RenderVertex a = vertex({0, 0, 10}), b = vertex({20, 0, 10});
	RenderVertex *pa = &a, *pb = &b;
	ASSERT_TRUE(grclip_line(&pa, &pb, a.codes | b.codes));
	EXPECT_EQ(pa, &a);
	EXPECT_EQ(pb->flags, GR_VERTEX_TEMPORARY);
	EXPECT_EQ(pb->x, pb->z);
	EXPECT_FLOAT_EQ(pb->x, 10 * gr_view.sz);

	// Both ends outside: each plane cuts the end beyond it.
	grclip_reset_pool();
	RenderVertex l = vertex({-20, 0, 10}), r = vertex({20, 0, 10});
	pa = &l;
	pb = &r;
	ASSERT_TRUE(grclip_line(&pa, &pb, l.codes | r.codes));
	EXPECT_EQ(pa->codes | pb->codes, 0);
	EXPECT_FLOAT_EQ(std::fabs(pa->x), 10 * gr_view.sz);
	EXPECT_FLOAT_EQ(pa->x, -pb->x);
	EXPECT_EQ(grclip_pool_in_use(), 2);

	// No vertex to cut with: rejected.
	while (grclip_alloc_vertex())
		;
	pa = &l;
	pb = &r;
	EXPECT_FALSE(grclip_line(&pa, &pb, l.codes | r.codes));
}

} // namespace
