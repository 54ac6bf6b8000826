#pragma once
// Gas regions: coloured volumes of gas from the level file, spheres and
// oriented boxes. Every rendered view collects the regions it can see, and a
// thickness query tells how much gas lies between the eye and a point.
#include <cstdint>

#include "ksdk/math/matrix.h"

constexpr uint8_t GAS_REGION_SPHERE = 1;
constexpr uint8_t GAS_REGION_BOX = 2;

struct GasRegion {
	uint8_t kind;
	uint8_t red, green, blue;
	float density;
	// The sphere's or the box's centre.
	Vector3 position;
	float radius;
	// The box's axes in world terms (rows right, up, forward).
	Matrix3 orientation;
	// The box's full size along its axes.
	Vector3 extents;

	// Filled when the region is found visible: gas per unit of length on a 0..255
	// scale (spheres density x 255 / diameter, boxes density x 255).
	float scale;
	Vector3 eye_offset;
	float eye_distance;
	Vector3 box_min, box_max;
	// The box's gas thins linearly from 1 at its bottom face to 0 at its top.
	float ramp_slope, ramp_offset;
	// The eye in the box's own axes, from its centre.
	Vector3 eye_in_box;
};

// Empties the region list and registers its clean-up at exit (start-up).
void gr_3d_light_list_init();
// Frees every region and empties both lists (every level init).
void gr_3d_light_list_clear();
GasRegion *gr_3d_light_create(const Vector3 &pos, float radius, float density, uint8_t red, uint8_t green,
			      uint8_t blue);
// A box keeps the orientation it is created with.
GasRegion *gr_3d_light_create_spot(const Vector3 &pos, const Matrix3 &orient, const Vector3 &extents, float density,
				   uint8_t red, uint8_t green, uint8_t blue);
// Takes the region off both lists and frees it.
void gr_3d_light_delete(GasRegion *region);
// Rebuilds the visible list for the current view (before each view is drawn).
void gr_3d_lights_for_view();
// How much gas of a visible region lies on the line from the view's eye to the
// point, 0..255.
float gr_3d_gas_thickness(const GasRegion *region, const Vector3 &point);

int gr_3d_light_count();
// Region i of all regions, or null outside the list.
GasRegion *gr_3d_light_get(int i);
int gr_3d_visible_light_count();
GasRegion *gr_3d_visible_light_get(int i);
