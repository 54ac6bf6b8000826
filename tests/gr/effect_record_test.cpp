// Effect mesh drawing on the recording device: the triangle sort, the
// material passes and their colours, corner normals, local frames and the sky
// room, billboards and beams, strips and particles; and the material channels
// the drawing reads.
#include <cmath>
#include <deque>
#include <utility>

#include "g_solid/light.h"
#include "g_solid/render.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/directx/gr_direct3d_effect.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/grclip.h"
#include "tests/gr/gr_fixture.h"

namespace {

// One effect with one object: materials, vertices, faces and their corners,
// and the instance that draws it. Faces face the eye at the origin when their
// corners run up, then right.
struct EffectRig {
	EffectMesh mesh;
	std::vector<MeshMaterial> materials;
	std::vector<int> material_list;
	std::vector<Vector3> vertices;
	std::vector<EffectFace> faces;
	std::vector<EffectCorner> corners;
	std::deque<std::vector<EffectFace *>> corner_faces;
	std::vector<float> uvs;
	EffectFrame frame0;
	EffectObject object;
	EffectObjectInstance inst;

	MeshMaterial &add_material(int type)
	{
		materials.emplace_back();
		materials.back().type = type;
		material_list.push_back(int(materials.size()) - 1);
		return materials.back();
	}
	// A triangle of three new vertices; its uvs are (0.1 k, 0.2 + 0.1 k).
	int add_face(const Vector3 &a, const Vector3 &b, const Vector3 &c, int material)
	{
		const int base = int(vertices.size());
		vertices.insert(vertices.end(), {a, b, c});
		EffectFace f;
		f.vertices[0] = base, f.vertices[1] = base + 1, f.vertices[2] = base + 2;
		f.material = material;
		faces.push_back(f);
		for (int k = 0; k < 3; k++)
			uvs.push_back(0.1f * float(k));
		for (int k = 0; k < 3; k++)
			uvs.push_back(0.2f + 0.1f * float(k));
		return int(faces.size()) - 1;
	}
	// A face of the triangle's own vertices, the other way round.
	int add_reversed(int face, int material)
	{
		EffectFace f = faces[size_t(face)];
		std::swap(f.vertices[1], f.vertices[2]);
		f.material = material;
		faces.push_back(f);
		uvs.insert(uvs.end(), 6, 0.0f);
		return int(faces.size()) - 1;
	}
	// Wires the pointers once every vector has its final size; each entry of
	// shared lists the (face, corner) pairs of one shared corner.
	void finish(const std::vector<std::vector<std::pair<int, int>>> &shared = {})
	{
		mesh.material_count = int(materials.size());
		mesh.materials = materials.data();
		object.owner = &mesh;
		object.material_count = int(material_list.size());
		object.material_list = material_list.data();
		object.vertex_count = int(vertices.size());
		object.face_count = int(faces.size());
		object.faces = faces.data();
		corners.assign(shared.size(), EffectCorner{});
		corner_faces.clear();
		for (size_t i = 0; i < shared.size(); i++) {
			corner_faces.emplace_back();
			for (const auto &[face, k] : shared[i]) {
				corner_faces.back().push_back(&faces[size_t(face)]);
				faces[size_t(face)].corners[k] = &corners[i];
				corners[i].vertex = faces[size_t(face)].vertices[k];
			}
			corners[i].faces = corner_faces.back().data();
			corners[i].face_count = int(corner_faces.back().size());
		}
		object.corner_count = int(corners.size());
		object.corners = corners.data();
		object.frames = &frame0;
		inst.object = &object;
		inst.vertices = vertices.data();
		inst.uvs = uvs.data();
	}
};

// How a draw was made, as the device states show it.
struct Look {
	bool textured;
	bool additive;   // blended onto what is there (destination factor one)
	bool z_write;
	bool alpha_test;
};
Look look_of(const RecordedDraw &d)
{
	return {d.texture[0] != 0, d.render_state[GFX_RS_DEST_BLEND] == GFX_BLEND_ONE,
		d.render_state[GFX_RS_Z_WRITE_ENABLE] != 0, d.render_state[GFX_RS_ALPHA_TEST_ENABLE] != 0};
}

uint32_t rgb_of(const BatchVertex &v)
{
	return v.diffuse & 0xFFFFFFu;
}
uint32_t gamma_rgb(int r, int g, int b)
{
	return uint32_t(gr_gamma_table[r]) << 16 | uint32_t(gr_gamma_table[g]) << 8 | uint32_t(gr_gamma_table[b]);
}

class EffectRecordTest : public GrRecordTest {
protected:
	float keys_half[1] = {0.5f};
	float keys_opacity[1] = {0.4f};
	float keys_quarter[1] = {0.25f};
	float keys_one[1] = {1.0f};

	void start_3d()
	{
		start();
		gr_view_screen.aspect = 1.0f;
		gr_setup_3d(vec_zero, mat_identity, 90.0f, 0, 1);
		gr_set_color(255, 255, 255, 255);
		log().clear();
	}

	void TearDown() override
	{
		sky_room_state = SkyRoomState();
		GrRecordTest::TearDown();
	}

	std::vector<RecordedDraw> draws()
	{
		gr_direct3d_flush();
		return log().draws;
	}
	static Vector2 screen(const Vector3 &p)
	{
		Vector2 s{0.0f, 0.0f};
		EXPECT_TRUE(gr_project_point(p, &s.x, &s.y));
		return s;
	}
	static Vector3 centre_of(const std::vector<BatchVertex> &v, size_t first)
	{
		return {(v[first].x + v[first + 1].x + v[first + 2].x) / 3.0f,
			(v[first].y + v[first + 1].y + v[first + 2].y) / 3.0f, 0.0f};
	}
};

// A small triangle facing the eye around (x, y, z).
void add_small(EffectRig &rig, float x, float y, float z, int material)
{
	rig.add_face({x, y, z}, {x, y + 0.5f, z}, {x + 0.5f, y, z}, material);
}

// ---- mesh objects ----

// Higher material indices first; within a material, far before near. Faces
// turned away, outside the view or naming no material are left out.
TEST_F(EffectRecordTest, TrianglesAreSortedByMaterialThenFarFirst)
{
	start_3d();
	EffectRig rig;
	for (int i = 0; i < 2; i++) {
		MeshMaterial &m = rig.add_material(MESH_MATERIAL_COLOUR);
		m.colour = Color(i == 0 ? 255 : 0, i == 0 ? 0 : 255, 0, 255);
	}
	add_small(rig, -2, 0, 5, 0);  // near, material 0
	add_small(rig, -1, 0, 20, 0); // far, material 0
	add_small(rig, 1, 0, 5, 1);   // near, material 1
	const int away = rig.add_face({0, 1, 8}, {0.5f, 1, 8}, {0, 1.5f, 8}, 1);
	add_small(rig, 0, 40, 10, 1); // above the view
	add_small(rig, 0, -1, 10, 2); // no such material
	add_small(rig, 0, -2, 10, -1);
	(void)away;
	rig.object.flags = EFFECT_OBJECT_FULLY_LIT;
	rig.finish();
	gr_3d_effect_mesh_object(&rig.inst, 0.0f);

	std::vector<BatchVertex> v;
	for (const RecordedDraw &d : draws()) {
		const std::vector<BatchVertex> dv = vertices(d);
		v.insert(v.end(), dv.begin(), dv.end());
	}
	ASSERT_EQ(v.size(), 9u);
	EXPECT_EQ(rgb_of(v[0]), gamma_rgb(0, 255, 0)) << "material 1 first";
	EXPECT_GT(centre_of(v, 0).x, 320.0f);
	EXPECT_EQ(rgb_of(v[3]), gamma_rgb(255, 0, 0));
	EXPECT_NEAR(v[3].x, screen({-1, 0, 20}).x, 1e-3f) << "then the far one of material 0";
	EXPECT_NEAR(v[6].x, screen({-2, 0, 5}).x, 1e-3f);
	EXPECT_EQ(grclip_pool_in_use(), 0);
}

// Kind 0 without a frame: untextured, in the lit colours, which the
// self-illumination raises; the opacity is the current alpha.
TEST_F(EffectRecordTest, OneLayerMaterialWithoutFrameIsDrawnUntextured)
{
	start_3d();
	// A dark level without lights: the lit colour is black until raised.
	light_init();
	light_set_ambient(0.0f, 0.0f, 0.0f);
	EffectRig rig;
	MeshMaterial &m = rig.add_material(MESH_MATERIAL_ONE_LAYER);
	m.self_illum = {1, keys_half};
	m.opacity = {1, keys_opacity};
	add_small(rig, 0, 0, 10, 0);
	rig.finish();
	gr_3d_effect_mesh_object(&rig.inst, 3.0f);
	const std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 1u);
	EXPECT_FALSE(look_of(d[0]).textured);
	EXPECT_TRUE(look_of(d[0]).z_write);
	for (const BatchVertex &bv : vertices(d[0]))
		EXPECT_EQ(bv.diffuse, 102u << 24 | gamma_rgb(128, 128, 128));
	light_set_ambient(1.0f, 1.0f, 1.0f);
}

// Kind 0 with a frame: the instance's texture coordinates and the lit colours
// over the frame's texture, in the mode of the material and the object.
TEST_F(EffectRecordTest, OneLayerMaterialModes)
{
	struct Case {
		const char *name;
		bool additive, alpha_bitmap, no_depth_write;
		Look look;
	};
	const Case cases[] = {
		{"opaque", false, false, false, {true, false, true, false}},
		{"bitmap with alpha", false, true, false, {true, false, true, true}},
		{"additive", true, true, false, {true, true, false, false}},
		{"object without depth writes", true, true, true, {true, false, false, false}},
	};
	start_3d();
	const int plain = make_bitmap(16, 16, 6), alpha = make_bitmap(16, 16, 7);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		log().clear();
		EffectRig rig;
		MeshMaterial &m = rig.add_material(MESH_MATERIAL_ONE_LAYER);
		m.layers[0].bitmap = c.alpha_bitmap ? alpha : plain;
		m.option = c.additive ? 1 : 0;
		add_small(rig, 0, 0, 10, 0);
		rig.object.flags = EFFECT_OBJECT_FULLY_LIT | (c.no_depth_write ? EFFECT_OBJECT_NO_DEPTH_WRITE : 0);
		rig.finish();
		gr_3d_effect_mesh_object(&rig.inst, 0.0f);
		const std::vector<RecordedDraw> d = draws();
		ASSERT_EQ(d.size(), 1u);
		const Look l = look_of(d[0]);
		EXPECT_EQ(l.textured, c.look.textured);
		EXPECT_EQ(l.additive, c.look.additive);
		EXPECT_EQ(l.z_write, c.look.z_write);
		EXPECT_EQ(l.alpha_test, c.look.alpha_test);
		const std::vector<BatchVertex> v = vertices(d[0]);
		for (int k = 0; k < 3; k++) {
			EXPECT_FLOAT_EQ(v[size_t(k)].u0, 0.1f * float(k) * gr_d3d_render.u_scale[0]);
			EXPECT_FLOAT_EQ(v[size_t(k)].v0, (0.2f + 0.1f * float(k)) * gr_d3d_render.v_scale[0]);
			EXPECT_EQ(v[size_t(k)].diffuse, 0xFF000000u | gamma_rgb(255, 255, 255));
		}
	}
}

// Kind 1: the two frames cross-faded, colours and alpha shared out by the
// blend channel; kind 2: the lit colour tinted.
TEST_F(EffectRecordTest, CrossFadedAndTintedMaterials)
{
	start_3d();
	EffectRig rig;
	MeshMaterial &fade = rig.add_material(MESH_MATERIAL_BLENDED);
	fade.layers[0].bitmap = make_bitmap(16, 16, 6);
	fade.layers[1].bitmap = make_bitmap(16, 16, 6);
	fade.blend = {1, keys_quarter};
	fade.opacity = {1, keys_opacity};
	MeshMaterial &tint = rig.add_material(MESH_MATERIAL_COLOUR);
	tint.colour = Color(128, 64, 255, 255);
	add_small(rig, -1, 0, 10, 0);
	add_small(rig, 1, 0, 10, 1);
	rig.object.flags = EFFECT_OBJECT_FULLY_LIT;
	rig.finish();
	gr_3d_effect_mesh_object(&rig.inst, 0.0f);
	const std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 3u);
	// Material 1 first: 255 x tint / 255.
	EXPECT_FALSE(look_of(d[0]).textured);
	EXPECT_EQ(vertices(d[0])[0].diffuse, 0xFF000000u | gamma_rgb(128, 64, 255));
	// Then the first frame at 3/4 and the second at 1/4.
	EXPECT_TRUE(look_of(d[1]).textured);
	EXPECT_EQ(vertices(d[1])[0].diffuse, 77u << 24 | gamma_rgb(191, 191, 191));
	EXPECT_EQ(vertices(d[2])[0].diffuse, 26u << 24 | gamma_rgb(63, 63, 63));
	EXPECT_NE(d[1].texture[0], d[2].texture[0]);
}

TEST_F(EffectRecordTest, EnvironmentPassFollowsTheBasePass)
{
	start_3d();
	EffectRig rig;
	MeshMaterial &m = rig.add_material(MESH_MATERIAL_ONE_LAYER);
	m.layers[0].bitmap = make_bitmap(16, 16, 6);
	m.values[2] = 0.5f; // environment intensity
	m.opacity = {1, keys_opacity};
	add_small(rig, 0, 0, 10, 0);
	rig.object.flags = EFFECT_OBJECT_FULLY_LIT;
	rig.finish();
	gr_3d_effect_mesh_object(&rig.inst, 0.0f);
	const std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 2u);
	EXPECT_EQ(d[1].texture[0], d[0].texture[0]) << "the base pass's bitmap";
	EXPECT_FALSE(look_of(d[1]).z_write);
	EXPECT_EQ(vertices(d[1])[0].diffuse >> 24, 51u) << "opacity x intensity";
}

// A corner's normal is the mean of its faces' normals, (1, 0, 0) when they
// cancel; faces turned away still lend theirs.
TEST_F(EffectRecordTest, CornerNormalsAverageTheirFaces)
{
	start_3d();
	EffectRig rig;
	rig.add_material(MESH_MATERIAL_COLOUR);
	const int front = rig.add_face({0, 0, 10}, {0, 1, 10}, {1, 0, 10}, 0);
	const int back = rig.add_reversed(front, 0);
	const int tilted = rig.add_face({0, 0, 10}, {0, 1, 10}, {1, 0, 11}, 0);
	rig.object.flags = EFFECT_OBJECT_FULLY_LIT;
	rig.finish({{{front, 0}, {back, 0}}, {{front, 1}, {tilted, 1}}});
	gr_3d_effect_mesh_object(&rig.inst, 0.0f);
	draws();
	EXPECT_EQ(rig.corners[0].normal, (Vector3{1, 0, 0}));
	EXPECT_TRUE(rig.faces[size_t(back)].normal_known);
	const Vector3 want = ((rig.faces[size_t(front)].normal + rig.faces[size_t(tilted)].normal) * 0.5f).normalized();
	EXPECT_NEAR(rig.corners[1].normal.x, want.x, 1e-6f);
	EXPECT_NEAR(rig.corners[1].normal.z, want.z, 1e-6f);
	EXPECT_TRUE(rig.corners[1].lit);
}

// Away from the world origin an object is drawn in its own frame; in the sky
// room it is carried through the sky room's rotation and drawn fully lit.
TEST_F(EffectRecordTest, LocalFrameAndSkyRoom)
{
	start_3d();
	EffectRig rig;
	rig.add_material(MESH_MATERIAL_COLOUR);
	add_small(rig, 0, 0, 0, 0);
	rig.finish();
	rig.inst.draw_position = {1, 0, 10};
	gr_3d_effect_mesh_object(&rig.inst, 0.0f);
	std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 1u);
	EXPECT_NEAR(vertices(d[0])[0].x, screen({1, 0, 10}).x, 1e-3f);
	EXPECT_EQ(gr_transform_depth(), 0) << "the frame is popped";
	EXPECT_FALSE(rig.object.flags & EFFECT_OBJECT_FULLY_LIT);

	// The sky room turned a quarter about y: the object placed 10 along its
	// rotated x from the sky centre comes out 10 ahead of the eye, turned
	// with the sky.
	log().clear();
	EffectRig sky_rig;
	sky_rig.add_material(MESH_MATERIAL_COLOUR);
	sky_rig.add_face({0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, 0);
	sky_rig.finish();
	const Matrix3 quarter({0, 1, 0}, 3.14159265f / 2);
	ASSERT_NEAR(quarter.fvec.x, 1.0f, 1e-6f);
	sky_room_state.drawing = true;
	sky_room_state.centre = {0, 0, 100};
	sky_room_state.rotation = &quarter;
	sky_rig.inst.draw_position = {-10, 0, 100};
	gr_3d_effect_mesh_object(&sky_rig.inst, 0.0f);
	d = draws();
	ASSERT_EQ(d.size(), 1u);
	const std::vector<BatchVertex> v = vertices(d[0]);
	EXPECT_NEAR(v[0].x, screen({0, 0, 10}).x, 1e-2f);
	EXPECT_NEAR(v[1].y, screen({0, 0.5f, 10}).y, 1e-2f);
	EXPECT_NEAR(v[2].x, screen({0.5f, 0, 10}).x, 1e-2f);
	EXPECT_TRUE(sky_rig.object.flags & EFFECT_OBJECT_FULLY_LIT) << "and stays so";
	EXPECT_EQ(gr_transform_depth(), 0);
}

// ---- billboards, beams, sprites, strips ----

TEST_F(EffectRecordTest, BillboardsAndBeams)
{
	start_3d();
	EffectRig rig;
	MeshMaterial &m = rig.add_material(MESH_MATERIAL_ONE_LAYER);
	m.layers[0].bitmap = make_bitmap(16, 16, 6);
	m.opacity = {1, keys_opacity};
	add_small(rig, 0, 0, 0, 0);
	rig.object.flags = EFFECT_OBJECT_SPRITE;
	rig.object.radius = 0.75f;
	rig.finish();
	rig.inst.centre = {1, 0, 0};
	rig.inst.draw_position = {0, 0, 10};
	rig.inst.width = 2.0f;
	rig.inst.height = 1.0f;

	// A negative first-frame width: a round sprite of the object's radius.
	rig.frame0.width = -1.0f;
	gr_3d_effect_particles(&rig.inst, 0.0f);
	std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 1u);
	std::vector<BatchVertex> v = vertices(d[0]);
	EXPECT_NEAR(v[0].x, screen({0.25f, -0.75f, 10}).x, 1e-3f);
	EXPECT_NEAR(v[0].y, screen({0.25f, -0.75f, 10}).y, 1e-3f);
	EXPECT_EQ(v[0].diffuse >> 24, 102u);
	EXPECT_FALSE(look_of(d[0]).additive);

	// Otherwise the instance's width and height.
	log().clear();
	rig.frame0.width = 1.0f;
	gr_3d_effect_particles(&rig.inst, 0.0f);
	v = vertices(draws().at(0));
	EXPECT_NEAR(v[0].x, screen({0, -0.5f, 10}).x, 1e-3f);
	EXPECT_NEAR(v[2].y, screen({2, 0.5f, 10}).y, 1e-3f);

	// A beam along the axis, as long as the height, always additive.
	log().clear();
	rig.inst.centre = {0, 0, 0};
	rig.object.flags = EFFECT_OBJECT_BEAM;
	rig.object.axis = {0, 1, 0};
	gr_3d_effect_particles(&rig.inst, 0.0f);
	d = draws();
	ASSERT_EQ(d.size(), 1u);
	v = vertices(d[0]);
	EXPECT_TRUE(look_of(d[0]).additive);
	EXPECT_NEAR(v[0].y, screen({-1, 0.5f, 10}).y, 1e-3f);
	EXPECT_NEAR(v[1].y, screen({-1, -0.5f, 10}).y, 1e-3f);
	EXPECT_NEAR(std::fabs(v[0].x - v[3].x), 64.0f, 1e-3f) << "as wide as the width";

	// A simple sprite part: the chain bitmap at the centre, the radius.
	log().clear();
	rig.inst.centre = {1, 0, 0};
	rig.object.chain_bitmap = make_bitmap(16, 16, 6);
	gr_3d_effect_part(&rig.inst);
	v = vertices(draws().at(0));
	EXPECT_NEAR(v[0].x, screen({0.25f, -0.75f, 10}).x, 1e-3f);
	EXPECT_EQ(gr_screen.current_bitmap, rig.object.chain_bitmap);
}

TEST_F(EffectRecordTest, StripFacesTheEyeSpanBySpan)
{
	start_3d();
	EffectStrip strip;
	strip.count = 3;
	strip.points[0] = {-2, 0, 10};
	strip.points[1] = {0, 0, 10};
	strip.points[2] = {2, 0, 10};
	strip.bitmap = make_bitmap(16, 16, 6);
	strip.width = 0.5f;
	gr_3d_render_effect_strip(strip, gr_mode_glow);
	std::vector<BatchVertex> v;
	for (const RecordedDraw &d : draws()) {
		const std::vector<BatchVertex> dv = vertices(d);
		v.insert(v.end(), dv.begin(), dv.end());
	}
	// Two spans of two triangles; v runs 0 to 1 along each span.
	ASSERT_EQ(v.size(), 12u);
	const float y_off = screen({0, 0.25f, 10}).y - 240.0f;
	EXPECT_NEAR(std::fabs(v[0].y - 240.0f), std::fabs(y_off), 1e-3f);
	EXPECT_NEAR(v[0].x, screen({-2, 0, 10}).x, 1e-3f);
	EXPECT_NEAR(v[1].x, screen({0, 0, 10}).x, 1e-3f);
	EXPECT_NEAR(v[7].x, screen({2, 0, 10}).x, 1e-3f) << "the last point takes the previous direction";
	EXPECT_FLOAT_EQ(v[0].v0, 0.0f);
	EXPECT_FLOAT_EQ(v[1].v0, gr_d3d_render.v_scale[0]);
	EXPECT_FLOAT_EQ(v[2].u0, gr_d3d_render.u_scale[0]);
}

// ---- particles ----

class EffectParticleTest : public EffectRecordTest {
protected:
	EffectMesh mesh;
	MeshMaterial material;
	EffectEmitter emitter;
	EffectParticle particles[2];
	EffectEmitterInstance system;

	void SetUp() override
	{
		start_3d();
		material.type = MESH_MATERIAL_ONE_LAYER;
		material.layers[0].bitmap = make_bitmap(16, 16, 6);
		mesh.material_count = 1;
		mesh.materials = &material;
		emitter.owner = &mesh;
		emitter.material = 0;
		emitter.max_particles = 2;
		emitter.grow_in_end = 0.2f;
		emitter.shrink_start = 0.6f;
		emitter.fade_in_end = 0.5f;
		emitter.fade_out_start = 0.9f;
		emitter.flags = EFFECT_EMITTER_FULLY_LIT;
		system.emitter = &emitter;
		system.particles = particles;
		system.size = 0.5f; // drawn at twice this: radius 1
		system.opacity = 0.8f;
		particles[0].age = 0.6f;
		particles[0].life = 1.0f;
		particles[0].position = {0, 0, 10};
	}
	// The half-width of the sprite drawn, in world units at depth 10, and its alpha.
	std::pair<float, uint32_t> drawn()
	{
		const std::vector<RecordedDraw> d = draws();
		if (d.empty())
			return {0.0f, 0u};
		const std::vector<BatchVertex> v = vertices(d[0]);
		return {(v[1].x - v[0].x) / 64.0f, v[0].diffuse >> 24};
	}
};

TEST_F(EffectParticleTest, SizeAndAlphaFollowTheLifeFractions)
{
	struct Case {
		float age;
		float half;     // the size factor
		uint32_t alpha; // 255 x alpha factor x base alpha 0.8
	};
	const Case cases[] = {
		{0.6f, 1.0f, 204u},   // exactly at the shrink start: full size
		{0.1f, 0.5f, 40u},    // half grown, a fifth faded in
		{0.8f, 0.5f, 204u},   // half shrunk
		{0.95f, 0.125f, 102u}, // half faded out
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << "age " << c.age);
		log().clear();
		particles[0].age = c.age;
		gr_3d_effect_particle(&system, 0, 0.0f);
		const auto [half, alpha] = drawn();
		EXPECT_NEAR(half, c.half, 1e-3f);
		EXPECT_NEAR(double(alpha), double(c.alpha), 1.0);
	}
	EXPECT_FALSE(look_of(log().draws[0]).z_write);
	EXPECT_TRUE(look_of(log().draws[0]).additive) << "a fully lit system";
}

TEST_F(EffectParticleTest, FreeExpiredAndCulledParticlesAreNotDrawn)
{
	struct Case {
		const char *name;
		int index;
		float age;
		uint32_t flags;
	};
	const Case cases[] = {
		{"free slot", 0, -1.0f, 0},
		{"at its life", 0, 1.0f, 0},
		{"culled", 0, 0.5f, EFFECT_EMITTER_STATE_CULLED},
		{"hidden", 0, 0.5f, EFFECT_EMITTER_STATE_HIDDEN},
		{"no such slot", 2, 0.5f, 0},
		{"negative slot", -1, 0.5f, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		log().clear();
		particles[0].age = c.age;
		system.flags = c.flags;
		gr_3d_effect_particle(&system, c.index, 0.0f);
		EXPECT_TRUE(draws().empty());
	}
}

TEST_F(EffectParticleTest, StreakRunsBackAlongItsVelocity)
{
	emitter.flags = EFFECT_EMITTER_STREAKS | EFFECT_EMITTER_FULLY_LIT;
	emitter.streak_length = 2.0f;
	material.type = MESH_MATERIAL_COLOUR;
	material.colour = Color(255, 128, 0, 255);
	material.option = 1;
	particles[0].velocity = {15, 0, 0};
	gr_3d_effect_particle(&system, 0, 0.0f);
	const std::vector<RecordedDraw> d = draws();
	ASSERT_EQ(d.size(), 1u);
	EXPECT_TRUE(look_of(d[0]).additive);
	EXPECT_FALSE(look_of(d[0]).textured);
	const std::vector<BatchVertex> v = vertices(d[0]);
	ASSERT_EQ(v.size(), 3u);
	// Across the velocity by size / 4, the tail 1.6 x streak length back.
	EXPECT_NEAR(std::fabs(v[0].y - v[1].y), 2.0f * 0.25f * 32.0f, 1e-3f);
	EXPECT_NEAR(v[2].x, screen({-3.2f, 0, 10}).x, 1e-3f);
	EXPECT_EQ(v[0].diffuse, 204u << 24 | gamma_rgb(255, 128, 0));
}

// ---- material channels ----

TEST(MeshMaterialChannels, KeysBlendLinearlyAndClamp)
{
	float two[2] = {0.0f, 1.0f};
	float wild[3] = {-1.0f, 2.0f, 0.5f};
	MeshMaterial m;
	m.type = MESH_MATERIAL_BLENDED;
	m.blend = {2, two};
	m.self_illum = {3, wild};
	struct Case {
		float t, blend, self_illum;
	};
	const Case cases[] = {
		{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, {7.0f, 1.0f, 0.5f}, {-3.0f, 0.0f, 0.0f},
	};
	for (const Case &c : cases) {
		EXPECT_FLOAT_EQ(mesh_material_blend(&m, c.t), c.blend) << c.t;
		EXPECT_FLOAT_EQ(mesh_material_self_illum(&m, c.t), c.self_illum) << c.t;
	}
	// Only the blended kind blends; channels without keys.
	m.type = MESH_MATERIAL_ONE_LAYER;
	EXPECT_EQ(mesh_material_blend(&m, 0.5f), 0.0f);
	MeshMaterial none;
	EXPECT_EQ(mesh_material_self_illum(&none, 1.0f), 0.0f);
	EXPECT_EQ(mesh_material_opacity(&none, 1.0f), 1.0f);
	// Two keys a second: key 1 at t = 7.5.
	m.key_rate = 2;
	m.type = MESH_MATERIAL_BLENDED;
	EXPECT_FLOAT_EQ(mesh_material_blend(&m, 3.75f), 0.5f);
}

TEST(MeshMaterialChannels, StillBitmapIsItsOwnFrame)
{
	MaterialLayer layer;
	EXPECT_EQ(mesh_material_frame(&layer, 4.0f), -1);
	EXPECT_EQ(mesh_material_frame_at_phase(&layer, 0.5f), -1);
	layer.bitmap = 12345;
	EXPECT_EQ(mesh_material_frame(&layer, 4.0f), 12345);
	EXPECT_EQ(mesh_material_frame_at_phase(&layer, 0.5f), 12345);
}

} // namespace
