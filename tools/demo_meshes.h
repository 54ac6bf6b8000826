#pragma once
// Meshes of the demo data, made by our own code through the mesh writer of
// tests/support. Header only, so that the demo data writer and the tests that
// check the demo game's view agree on the figures.
//
// A person: a character file of one bone whose skin is a figure of boxes (legs,
// body, arms, head), with the points the entity code reads from a character
// mesh: three collision spheres stacked from the feet to the head, and an
// "eye" dummy at a person's eye height. The mesh frame is the entity's: y up,
// z forward, the origin at the centre of the lowest sphere, PERSON_FOOT below
// it being the floor the person stands on.
#include <string>
#include <vector>

#include "tests/support/k3m_writer.h"

namespace demo_meshes {

// Heights above the floor, in world units (metres).
constexpr float PERSON_FOOT = 0.5f;      // the floor below the mesh origin
constexpr float PERSON_EYE = 1.6f;       // the eye above the floor
constexpr float PERSON_HEIGHT = 1.78f;   // the top of the head above the floor

struct Box {
	k3m::V3 min, max;
};

// Six faces of four corners each (own normals, so every face is flat-lit),
// two triangles per face written in both windings, so that the figure shows
// whichever way the renderer culls (and a shot meets it from either side).
// Every corner hangs wholly on the bone.
inline void add_box(k3m::Batch &b, const Box &box, int bone = 0)
{
	const k3m::V3 lo = box.min, hi = box.max;
	struct Face {
		k3m::V3 n;
		k3m::V3 c[4];
	};
	const Face faces[6] = {
		{{1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}},
		{{-1, 0, 0}, {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}}},
		{{0, 1, 0}, {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}},
		{{0, -1, 0}, {{lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}}},
		{{0, 0, 1}, {{hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}}},
		{{0, 0, -1}, {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}},
	};
	for (const Face &f : faces) {
		const int base = int(b.positions.size());
		const float uv[8] = {0, 1, 0, 0, 1, 0, 1, 1};
		for (int i = 0; i < 4; i++) {
			b.positions.push_back(f.c[i]);
			b.normals.push_back(f.n);
			b.uvs.push_back(uv[i * 2]);
			b.uvs.push_back(uv[i * 2 + 1]);
			b.duplicates.push_back(0);
			// Wholly on the bone, as two halves of 128/256.
			for (int x : {128, 128, 0, 0, bone, bone, 0, 0})
				b.weights.push_back(uint8_t(x));
		}
		for (const auto &t : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 2, 3}}) {
			b.triangles.push_back({base + t[0], base + t[1], base + t[2], 0});
			b.triangles.push_back({base + t[0], base + t[2], base + t[1], 0});
		}
	}
}

// The figure's boxes in the mesh frame: legs, body, arms, head.
enum PersonPart { LEFT_LEG, RIGHT_LEG, BODY, LEFT_ARM, RIGHT_ARM, HEAD, PERSON_PARTS };
inline std::vector<Box> person_boxes()
{
	const float f = -PERSON_FOOT; // the floor in the mesh frame
	return {
		{{-0.22f, f, -0.1f}, {-0.04f, f + 0.85f, 0.1f}},          // left leg
		{{0.04f, f, -0.1f}, {0.22f, f + 0.85f, 0.1f}},            // right leg
		{{-0.25f, f + 0.85f, -0.13f}, {0.25f, f + 1.45f, 0.13f}}, // body
		{{-0.36f, f + 0.8f, -0.07f}, {-0.26f, f + 1.42f, 0.07f}}, // left arm
		{{0.26f, f + 0.8f, -0.07f}, {0.36f, f + 1.42f, 0.07f}},   // right arm
		{{-0.11f, f + 1.47f, -0.12f}, {0.11f, f + PERSON_HEIGHT, 0.12f}}, // head
	};
}

// The figure's bounds in the mesh frame: its box from the floor to the top of
// the head, and its bounding sphere about the mesh origin. The game draws a
// skin's positions about its sphere's centre, so the sphere stays on the
// origin: a centre at mid-figure lifted the drawn body that far above its
// place (feet 0.4 above the floor, the chest drawn where the collision
// spheres and a shot's box have the head).
inline void person_bounds(k3m::Submesh &s)
{
	const float f = -PERSON_FOOT;
	s.box_min = {-0.36f, f, -0.13f};
	s.box_max = {0.36f, f + PERSON_HEIGHT, 0.13f};
	s.sphere_centre = {0, 0, 0};
	s.sphere_radius = PERSON_HEIGHT - PERSON_FOOT + 0.1f;
}

// The person's character file, its skin drawn with the given texture.
inline k3m::K3mWriter person(const std::string &texture = "gray16x16.tga")
{
	k3m::Batch body;
	for (const Box &b : person_boxes())
		add_box(body, b);
	body.texture = 0;

	k3m::Level level;
	level.batches.push_back(body);
	level.textures.push_back({0, texture});
	k3m::Dummy eye;
	eye.name = "eye";
	eye.pos = {0, PERSON_EYE - PERSON_FOOT, 0.1f};
	level.dummies.push_back(eye);

	k3m::Submesh s;
	s.levels.push_back(level);
	s.switch_distances = {1000.0f};
	k3m::Material material;
	material.texture = texture;
	s.materials.push_back(material);
	person_bounds(s);

	k3m::K3mWriter w;
	w.magic = k3m::MAGIC_CHARACTER;
	w.submeshes.push_back(s);
	// Legs, chest and head: the person's collision spheres from the floor up.
	w.prop_points = {{"legs", 0, {0, 0, 0}, 0.5f},
			 {"chest", 0, {0, 0.72f, 0}, 0.33f},
			 {"head", 0, {0, PERSON_HEIGHT - PERSON_FOOT - 0.22f, 0}, 0.22f},
			 // The headlamp on the forehead, inside the head's sphere.
			 {"corona_1", 0, {0, PERSON_HEIGHT - PERSON_FOOT - 0.16f, 0.15f}, 0.0f}};
	w.bones.push_back({"pelvis", {0, 0, 0, 1}, {0, 0, 0}, -1});
	return w;
}

} // namespace demo_meshes
