#pragma once
// 3D and 2D vectors: x right, y up, z forward.

struct Vector3 {
	float x, y, z;
};

struct Vector2 {
	float x, y;
};
