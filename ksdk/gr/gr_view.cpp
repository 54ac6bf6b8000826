/*
 * Passes a view distance straight through as depth, applying no zoom.
 */
#include "ksdk/gr/gr_view.h"

float gr_depth_units(float distance)
{
	return distance;
}
