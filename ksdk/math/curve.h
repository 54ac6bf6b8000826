#pragma once
// Smooth paths through points: a cubic Bezier curve of four control points and a
// Catmull-Rom spline through up to 30 points. Both only evaluate points.
#include "ksdk/math/vector.h"

class BezierCurve4 {
public:
	BezierCurve4() = default;
	void set_points(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3)
	{
		p_[0] = p0;
		p_[1] = p1;
		p_[2] = p2;
		p_[3] = p3;
	}
	// The point at t (0 .. 1 along the curve); out is required.
	void evaluate(Vector3 *out, float t) const
	{
		Vector3 r = vec_zero;
		for (int i = 0; i < 4; i++)
			r += p_[i] * bezier_weight3(i, t);
		*out = r;
	}

private:
	Vector3 p_[4];
};

class SplineCurve {
public:
	static constexpr int MAX_POINTS = 30;

	SplineCurve() = default;
	// Up to 30 points; more leave the curve empty. Each end is extended by a tenth
	// of its end segment, which fixes the end tangents.
	void set_points(int count, const Vector3 *points);
	int count() const { return count_; }
	// s from 0 (the first point) to count - 1 (the last); below 0 gives the first
	// point, beyond the end the last, an empty curve (0, 0, 0).
	void evaluate(Vector3 *out, float s) const;

private:
	// The user points sit in slots 1..count; slots 0 and count + 1 hold the
	// extrapolated ends.
	Vector3 slot_[MAX_POINTS + 2];
	int count_ = 0;
};
