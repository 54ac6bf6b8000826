/*
 * Holds the level's gas volumes and measures how much gas lies between the eye and a point.
 * all_regions owns the regions, while visible_regions borrows pointers to those the current view
 * keeps. gr_3d_lights_for_view has to run before gr_3d_gas_thickness, because it stores the eye
 * and the per-region scale, box bounds and ramp that the query uses. Freeing a region must take it
 * off both lists, or the visible one would be left with a dangling pointer.
 */
#include "ksdk/gr/gas_region.h"

#include <utility>

#include "ksdk/gr/view.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/ptrarray.h"
#include "platform/plat_exit.h"

namespace {

PtrArray all_regions;
PtrArray visible_regions;
// The eye of the view the visible list was built for.
Vector3 view_eye{0.0f, 0.0f, 0.0f};

GasRegion *region_at(PtrArray &list, int i)
{
	if (i < 0 || i >= list.count)
		return nullptr;
	return static_cast<GasRegion *>(list.at(i));
}

// The regions go first, since clearing them walks the array that is freed next.
void gas_regions_shutdown()
{
	gr_3d_light_list_clear();
	all_regions.free();
	visible_regions.free();
}

GasRegion *new_region(uint8_t kind, const Vector3 &pos, float density, uint8_t red, uint8_t green, uint8_t blue)
{
	GasRegion *r = new GasRegion{};
	r->kind = kind;
	r->red = red;
	r->green = green;
	r->blue = blue;
	r->density = density;
	r->position = pos;
	r->orientation = mat_identity;
	r->extents = vec_zero;
	all_regions.add(r);
	return r;
}

// The negated test also sends a NaN, such as zero times infinity, to 0.
float clamp_byte_range(float x)
{
	if (!(x > 0.0f))
		return 0.0f;
	return x > 255.0f ? 255.0f : x;
}

// Cuts the line from eye to point down to the part inside the box, one axis at a time in box
// space, then multiplies its length by the mean density of its two ends. The mean is exact because
// the density changes linearly.
float box_thickness(const GasRegion &r, const Vector3 &point)
{
	Vector3 a = r.eye_in_box;
	Vector3 b = (point - r.position).rotated(r.orientation);
	for (int axis = 0; axis < 3; axis++) {
		// The pointers are swapped, not the points, so a cut changes a or b itself and the next
		// axis works on what is left.
		Vector3 *lo = &a, *hi = &b;
		if ((*lo)[axis] > (*hi)[axis])
			std::swap(lo, hi);
		const float mn = r.box_min[axis];
		const float mx = r.box_max[axis];
		// Past this test, an end outside a bound has its partner on or beyond that bound, so the
		// divisions below never divide by zero.
		if ((*hi)[axis] < mn || (*lo)[axis] > mx)
			return 0.0f;
		if ((*lo)[axis] < mn) {
			// With ends at -3 and 5 and a lower bound of -1, t is 2 / 8 = 0.25. The coordinate is
			// then set to the bound itself to drop rounding error.
			const float t = (mn - (*lo)[axis]) / ((*hi)[axis] - (*lo)[axis]);
			*lo = *lo + (*hi - *lo) * t;
			(*lo)[axis] = mn;
		}
		if ((*hi)[axis] > mx) {
			const float t = (mx - (*lo)[axis]) / ((*hi)[axis] - (*lo)[axis]);
			*hi = *lo + (*hi - *lo) * t;
			(*hi)[axis] = mx;
		}
	}
	const float ramp_a = a.y * r.ramp_slope + r.ramp_offset;
	const float ramp_b = b.y * r.ramp_slope + r.ramp_offset;
	return clamp_byte_range(vec_dist(a, b) * ((ramp_a + ramp_b) * 0.5f) * r.scale);
}

} // namespace

void gr_3d_light_list_init()
{
	static bool registered = false;
	// Each call empties the lists, but the exit handler is registered just once.
	gr_3d_light_list_clear();
	if (!registered) {
		registered = true;
		plat_atexit(gas_regions_shutdown);
	}
}

void gr_3d_light_list_clear()
{
	for (int i = 0; i < all_regions.count; i++)
		delete region_at(all_regions, i);
	all_regions.clear();
	visible_regions.clear();
}

GasRegion *gr_3d_light_create(const Vector3 &pos, float radius, float density, uint8_t red, uint8_t green,
			      uint8_t blue)
{
	GasRegion *r = new_region(GAS_REGION_SPHERE, pos, density, red, green, blue);
	r->radius = radius;
	return r;
}

GasRegion *gr_3d_light_create_spot(const Vector3 &pos, const Matrix3 &orient, const Vector3 &extents, float density,
				   uint8_t red, uint8_t green, uint8_t blue)
{
	GasRegion *r = new_region(GAS_REGION_BOX, pos, density, red, green, blue);
	r->orientation = orient;
	r->extents = extents;
	return r;
}

void gr_3d_light_delete(GasRegion *region)
{
	// A null pointer or one that is not in the list is ignored instead of freed.
	if (!region || all_regions.find(region) < 0)
		return;
	all_regions.remove(region);
	visible_regions.remove(region);
	delete region;
}

void gr_3d_lights_for_view()
{
	gr_get_view(&view_eye, nullptr);
	visible_regions.clear();
	for (int i = 0; i < all_regions.count; i++) {
		GasRegion *r = region_at(all_regions, i);
		if (r->kind == GAS_REGION_SPHERE) {
			if (gr_sphere_culled(r->position, r->radius))
				continue;
			// A line through the centre crosses the whole diameter: density 0.5 and radius 10 give
			// 6.375 per unit, so 127.5 over 20 units.
			r->scale = r->density * 255.0f / (r->radius * 2.0f);
			r->eye_offset = r->position - view_eye;
			r->eye_distance = r->eye_offset.length();
		} else {
			r->box_max = r->extents * 0.5f;
			r->box_min = -r->box_max;
			// A true result drops the box, just as gr_sphere_culled drops a sphere.
			if (gr_box_in_view_local(r->orientation, r->position, r->box_min, r->box_max))
				continue;
			r->scale = r->density * 255.0f;
			// For a height of 4 the slope is -0.25 and the offset 0.5, which gives 1 at y = -2 and
			// 0 at y = 2.
			r->ramp_slope = -1.0f / r->extents.y;
			r->ramp_offset = r->box_max.y / r->extents.y;
			r->eye_in_box = (view_eye - r->position).rotated(r->orientation);
		}
		visible_regions.add(r);
	}
}

float gr_3d_gas_thickness(const GasRegion *region, const Vector3 &point)
{
	if (region->kind == GAS_REGION_SPHERE)
		return clamp_byte_range(math_segment_sphere_chord(view_eye, point, region->position, region->radius) *
					region->scale);
	return box_thickness(*region, point);
}

int gr_3d_light_count()
{
	return all_regions.count;
}

GasRegion *gr_3d_light_get(int i)
{
	return region_at(all_regions, i);
}

int gr_3d_visible_light_count()
{
	return visible_regions.count;
}

GasRegion *gr_3d_visible_light_get(int i)
{
	return region_at(visible_regions, i);
}
