#include "ksdk/math/curve.h"

#include <cmath>

void SplineCurve::set_points(int count, const Vector3 *points)
{
	if (count > MAX_POINTS || count <= 0) {
		count_ = 0;
		return;
	}
	count_ = count;
	for (int i = 0; i < count; i++)
		slot_[i + 1] = points[i];
	if (count == 1) {
		// A single point has no end segment; it is returned for every s.
		slot_[0] = slot_[2] = slot_[1];
		return;
	}
	slot_[0] = slot_[1] + (slot_[1] - slot_[2]) * 0.1f;
	slot_[count + 1] = slot_[count] + (slot_[count] - slot_[count - 1]) * 0.1f;
}

void SplineCurve::evaluate(Vector3 *out, float s) const
{
	if (count_ <= 0) {
		*out = vec_zero;
		return;
	}
	// Not a number or below the curve: its start.
	if (!(s >= 0.0f))
		s = 0.0f;
	if (s >= (float)(count_ - 1)) {
		*out = slot_[count_];
		return;
	}
	int i = (int)std::floor(s);
	float u = s - (float)i;
	float u2 = u * u, u3 = u2 * u;
	float w0 = -0.5f * u3 + u2 - 0.5f * u;
	float w1 = 1.5f * u3 - 2.5f * u2 + 1.0f;
	float w2 = -1.5f * u3 + 2.0f * u2 + 0.5f * u;
	float w3 = 0.5f * u3 - 0.5f * u2;
	*out = slot_[i] * w0 + slot_[i + 1] * w1 + slot_[i + 2] * w2 + slot_[i + 3] * w3;
}
