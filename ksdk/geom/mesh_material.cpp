#include "ksdk/geom/mesh_material.h"

#include <cmath>

#include "ksdk/bmpman/bmpman.h"

namespace {

// Frame f of n by the play mode: the looping modes wrap, the others stop on
// the last frame.
int wrap_frame(int f, int n, int play_mode)
{
	if (f < n)
		return f;
	if (play_mode == MATERIAL_PLAY_LOOP || play_mode == MATERIAL_PLAY_LOOP2)
		return f % n;
	return n - 1;
}

// A float frame number as an int; NaN and anything out of range become 0 or
// the largest int, so the wrap above stays defined.
int floor_to_int(double x)
{
	if (!(x > 0.0))
		return 0;
	if (x >= 2147483647.0)
		return 2147483647;
	return int(std::floor(x));
}

float channel_at(const MeshMaterial *material, const MaterialChannel &c, float t)
{
	const float x = float(material->key_rate) * t / 15.0f;
	float value;
	const double i = std::floor(double(x));
	if (i >= 0.0 && i + 1.0 < double(c.count)) {
		const int k = int(i);
		const float f = x - float(k);
		value = (1.0f - f) * c.keys[k] + f * c.keys[k + 1];
	} else if (i < 0.0) {
		value = c.keys[0];
	} else {
		value = c.keys[c.count - 1];
	}
	if (!(value > 0.0f))
		return 0.0f;
	return value > 1.0f ? 1.0f : value;
}

} // namespace

int mesh_material_frame(const MaterialLayer *layer, float t)
{
	if (!layer || layer->bitmap < 0)
		return -1;
	float seconds = 0.0f;
	const int n = bm_get_anim_frames(layer->bitmap, &seconds);
	if (n <= 1)
		return layer->bitmap;
	int f = 0;
	if (seconds > 0.0f)
		f = floor_to_int(double(n) / double(seconds) * double(layer->speed) * (double(t) - layer->start) / 15.0);
	return layer->bitmap + wrap_frame(f, n, layer->play_mode) + 1;
}

int mesh_material_frame_at_phase(const MaterialLayer *layer, float phase)
{
	if (!layer || layer->bitmap < 0)
		return -1;
	const int n = bm_get_anim_frames(layer->bitmap, nullptr);
	if (n <= 1)
		return layer->bitmap;
	double x = std::floor(double(n) * double(phase)) - layer->start;
	if (!(x == x))
		x = 0.0;
	int f = x >= 2147483647.0 ? 2147483647 : x <= -2147483647.0 ? -2147483647 : int(x);
	if (f >= 0)
		f = wrap_frame(f, n, layer->play_mode);
	if (f < 0)
		f += n;
	if (f < 0)
		f = 0;
	return layer->bitmap + f + 1;
}

float mesh_material_blend(const MeshMaterial *material, float t)
{
	if (material->type != MESH_MATERIAL_BLENDED || material->blend.count <= 0)
		return 0.0f;
	return channel_at(material, material->blend, t);
}

float mesh_material_self_illum(const MeshMaterial *material, float t)
{
	if (material->self_illum.count <= 0)
		return 0.0f;
	return channel_at(material, material->self_illum, t);
}

float mesh_material_opacity(const MeshMaterial *material, float t)
{
	if (material->opacity.count <= 0)
		return 1.0f;
	return channel_at(material, material->opacity, t);
}
