// The carve's question before every crater: where a point lies among the
// level's geo regions. 500 regions (spheres and boxes, a fifth with a plane,
// spread over a 200 x 40 x 200 box) and 128 stored craters each with a plane;
// each call classifies the next of 1,024 points, so that some fall in no
// region, some in one and some in two planes' regions with craters nearby.
#include <benchmark/benchmark.h>

#include <vector>

#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "ksdk/math/rand.h"

namespace {

constexpr int REGIONS = 500;
constexpr int CRATERS = 128;
constexpr int POINTS = 1024;

float spread(float lo, float hi)
{
	return lo + (hi - lo) * (float)(os_rand() % 10000) / 10000.0f;
}

Vector3 somewhere()
{
	return {spread(-100, 100), spread(0, 40), spread(-100, 100)};
}

void BM_ClassifyAmongGeoRegions(benchmark::State &state)
{
	if (!delvex_shape_get(0))
		delvex_shapes_init();
	for (int i = 0; i < REGIONS; i++) {
		GeoRegion *r = new GeoRegion;
		r->pos = somewhere();
		r->hardness = i % 90;
		if (i % 2) {
			r->shape = GEO_REGION_SPHERE;
			r->radius = spread(2, 12);
		} else {
			r->shape = GEO_REGION_BOX;
			r->size = {spread(2, 20), spread(2, 20), spread(2, 20)};
		}
		if (i % 5 == 0) {
			r->has_plane = true;
			r->plane_offset = spread(-1, 1);
			r->orient.uvec = Vector3{spread(-0.2f, 0.2f), 1, spread(-0.2f, 0.2f)}.normalized_safe();
		}
		level_globals.geo_regions.add(r);
	}
	std::vector<GeoCraterRecord> craters(CRATERS);
	for (GeoCraterRecord &c : craters) {
		c.position = somewhere();
		c.plane1 = {0, spread(0.5f, 2), 0};
		c.plane2 = {};
		c.scale = spread(1, 4);
	}
	std::vector<Vector3> points(POINTS);
	for (Vector3 &p : points)
		p = somewhere();
	int next = 0, made = 0;
	for (auto _ : state) {
		DelvexEvent ev;
		ev.scale = 1.0f;
		made += level_classify_geo_regions_among(points[(size_t)next], &ev, true, craters.data(), CRATERS);
		benchmark::DoNotOptimize(ev);
		next = (next + 1) % POINTS;
	}
	benchmark::DoNotOptimize(made);
	for (int i = 0; i < level_globals.geo_regions.count; i++)
		delete static_cast<GeoRegion *>(level_globals.geo_regions.at(i));
	level_globals.geo_regions.free();
}
BENCHMARK(BM_ClassifyAmongGeoRegions)->Unit(benchmark::kMicrosecond);

} // namespace
