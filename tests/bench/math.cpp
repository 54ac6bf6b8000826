// The hot math operations: vector and matrix transforms, segment against box,
// swept sphere against a polygon outline and polygon clipping by a plane set.
// Each iteration walks a fixed batch of inputs; items per second counts single
// operations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ksdk/math/intersect.h"
#include "ksdk/math/quaternion.h"
#include "ksdk/math/rand.h"

namespace {

// Must stay a power of two: the pairwise benchmarks find the next input with (i + 1) & (BATCH -
// 1), which wraps 1023 back to 0.
constexpr int BATCH = 1024;

// Maps a draw of 0 to -range and a draw of 32767 to +range.
float rnd(float range)
{
	return (os_rand() / 32767.0f * 2.0f - 1.0f) * range;
}

Vector3 rnd_vec(float range)
{
	// Braced initialisers are evaluated left to right, so x, y and z take their draws in a fixed
	// order and the inputs repeat from run to run.
	return {rnd(range), rnd(range), rnd(range)};
}

// Parallel arrays of BATCH entries, shared read-only by the benchmarks below; ends[i] is the far
// end of the segment or motion that starts near points[i].
struct Inputs {
	std::vector<Vector3> points, ends;
	std::vector<Matrix3> orients;
	std::vector<Matrix43> transforms;
	Inputs()
	{
		// The fixed seed makes runs comparable. Adding or reordering draws in the loop changes
		// every later input, and with it the mix of hits and misses.
		os_srand(1234);
		for (int i = 0; i < BATCH; i++) {
			points.push_back(rnd_vec(10));
			ends.push_back(rnd_vec(10));
			// The first angle stays within 1.5 radians, just short of a quarter turn, and the
			// other two within 3, just short of a half turn.
			orients.push_back(Matrix3(rnd(1.5f), rnd(3), rnd(3)));
			transforms.push_back(Matrix43(rnd_vec(10), orients.back()));
		}
	}
};

const Inputs &inputs()
{
	// Built on the first call. Each benchmark calls this before its timing loop, so the
	// construction is not measured.
	static Inputs in;
	return in;
}

void BM_VectorRotate(benchmark::State &state)
{
	const Inputs &in = inputs();
	const Matrix3 m(0.3f, 0.2f, 1.1f);
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Vector3 v = in.points[i].rotated(m);
			// Makes the result count as used; otherwise the compiler could drop the whole
			// calculation.
			benchmark::DoNotOptimize(v);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_VectorRotate);

void BM_VectorUnrotate(benchmark::State &state)
{
	const Inputs &in = inputs();
	const Matrix3 m(0.3f, 0.2f, 1.1f);
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Vector3 v = in.points[i].unrotated(m);
			benchmark::DoNotOptimize(v);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_VectorUnrotate);

void BM_Matrix43TransformPoint(benchmark::State &state)
{
	const Inputs &in = inputs();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Vector3 v;
			in.transforms[i].transform_point(&v, in.points[i]);
			benchmark::DoNotOptimize(v);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_Matrix43TransformPoint);

void BM_MatMultiply(benchmark::State &state)
{
	const Inputs &in = inputs();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Matrix3 out;
			// Each matrix is multiplied by its neighbour, so both operands change on every step;
			// entry 1023 pairs with entry 0.
			mat_multiply(in.orients[i], &out, in.orients[(i + 1) & (BATCH - 1)]);
			benchmark::DoNotOptimize(out);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MatMultiply);

void BM_Matrix43SetProduct(benchmark::State &state)
{
	const Inputs &in = inputs();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Matrix43 out;
			out.set_product(in.transforms[i], in.transforms[(i + 1) & (BATCH - 1)]);
			benchmark::DoNotOptimize(out);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_Matrix43SetProduct);

void BM_SetFromAngles(benchmark::State &state)
{
	const Inputs &in = inputs();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			// Scales coordinates within 10 to angles within 1.5, 3 and 3, the same ranges as the
			// prepared orientations.
			Matrix3 m(in.points[i].x * 0.15f, in.points[i].y * 0.3f, in.points[i].z * 0.3f);
			benchmark::DoNotOptimize(m);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_SetFromAngles);

void BM_QuatSlerp(benchmark::State &state)
{
	const Inputs &in = inputs();
	// Converted ahead of the loop, so that only the interpolation is timed.
	std::vector<Quaternion> q(BATCH);
	for (int i = 0; i < BATCH; i++)
		q[i].set_from_matrix(in.orients[i]);
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Quaternion out;
			quat_slerp(&out, q[i], q[(i + 1) & (BATCH - 1)], 0.3f);
			benchmark::DoNotOptimize(out);
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_QuatSlerp);

// Random segments against a box in the middle of their range: a mix of ends
// inside, crossings and trivial rejections.
void BM_SegmentBox(benchmark::State &state)
{
	const Inputs &in = inputs();
	// The points spread over -10 to 10 on each axis, so an end falls inside this box about 0.3 *
	// 0.3 * 0.3 of the time, or 3 in 100.
	const Vector3 mn{-3, -3, -3}, mx{3, 3, 3};
	int hits = 0;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Vector3 out;
			hits += math_segment_box(mn, mx, in.points[i], in.ends[i], &out);
			benchmark::DoNotOptimize(out);
		}
	}
	// The running sum is used once here so that the returned results stay live through the loop.
	benchmark::DoNotOptimize(hits);
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_SegmentBox);

// A sphere of radius 1 swept by random motions against a hexagon's outline.
void BM_SweepSpherePolygon(benchmark::State &state)
{
	const Inputs &in = inputs();
	Vector3 hex[6];
	const Vector3 *verts[6];
	for (int k = 0; k < 6; k++) {
		float a = k * 1.0471976f;
		// Corners lie 60 degrees apart on a circle of radius 4 in the y = 0 plane. The sweep takes
		// pointers to corners, so hex has to outlive verts.
		hex[k] = {4 * std::cos(a), 0, 4 * std::sin(a)};
		verts[k] = &hex[k];
	}
	int hits = 0;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			Vector3 contact;
			float t;
			// Pulls the starts in to within 6 on each axis, nearer the hexagon. The motion is
			// ends[i] - centre, so the sweep still finishes exactly at ends[i].
			Vector3 centre = in.points[i] * 0.6f;
			hits += math_sweep_sphere_polygon_edges(&contact, centre, in.ends[i] - centre, 1.0f, 6, verts, &t);
			benchmark::DoNotOptimize(contact);
		}
	}
	benchmark::DoNotOptimize(hits);
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_SweepSpherePolygon);

// Octagons at random places clipped by a six-plane view box.
void BM_ClipPolygonPlanes(benchmark::State &state)
{
	const Inputs &in = inputs();
	// The faces of a box from -5 to 5 on each axis, each given as a direction pointing away from
	// the origin and a point on the face.
	const Plane planes[6] = {Plane({1, 0, 0}, {5, 0, 0}),  Plane({-1, 0, 0}, {-5, 0, 0}),
				 Plane({0, 1, 0}, {0, 5, 0}),  Plane({0, -1, 0}, {0, -5, 0}),
				 Plane({0, 0, 1}, {0, 0, 5}),  Plane({0, 0, -1}, {0, 0, -5})};
	// One flat array, eight corners to a polygon: polygon i starts at i * 8.
	std::vector<Vector3> polys(BATCH * 8);
	for (int i = 0; i < BATCH; i++) {
		Matrix3 m = in.orients[i];
		for (int k = 0; k < 8; k++) {
			float a = k * 0.7853982f;
			// Centres are halved to lie within 5, inside the box, while the corners reach 3
			// further. A centre at x = 4 can have corners out to x = 7, which the plane at 5 cuts
			// off.
			polys[i * 8 + k] = in.points[i] * 0.5f + Vector3{3 * std::cos(a), 3 * std::sin(a), 0}.unrotated(m);
		}
	}
	int total = 0;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			// Needs more room than the eight input corners: each plane can add one corner to a
			// convex polygon, so six planes can leave 14.
			Vector3 out[CLIP_PLANES_MAX_POINTS];
			total += math_clip_polygon_planes(8, &polys[i * 8], out, planes, 6);
			benchmark::DoNotOptimize(out);
		}
	}
	benchmark::DoNotOptimize(total);
	state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ClipPolygonPlanes);

} // namespace
