// Mesh drawing on the recording device: detail choice, the lighting model,
// the vertices and triangles written into the shared buffers, clipping and
// dropping, the buffer restart and the skinned path.
#include <algorithm>
#include <cmath>

#include "ksdk/ca/character.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/ui/ui.h"
#include "ksdk/geom/effect_instance.h"
#include "tests/faces/faces_fixture.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/kfx_writer.h"

namespace {

// A square of side 2 around the origin in the x-y plane, facing -z, as one
// batch on every detail level.
struct SquareMesh {
	std::vector<Vector3> pos{{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
	std::vector<Vector3> nrm{4, Vector3{0, 0, -1}};
	std::vector<float> uv{0, 1, 0, 0, 1, 0, 1, 1};
	std::vector<MeshTriangle> tris{{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
	std::vector<MeshVertexWeights> weights;
	MeshBatch batch;
	MeshDetailLevel levels[3];
	MeshDetailList list;

	explicit SquareMesh(int texture, int level_count = 1, float scale = 1.0f)
	{
		for (Vector3 &p : pos)
			p *= scale;
		batch.render_mode = GrMode::make(1, 2, 3, 3, 5, 0);
		batch.positions = pos.data();
		batch.normals = nrm.data();
		batch.uvs = uv.data();
		batch.triangles = tris.data();
		batch.vertex_count = 4;
		batch.triangle_count = 2;
		batch.texture = 0;
		list.level_count = level_count;
		for (int l = 0; l < level_count; l++) {
			levels[l].batches = &batch;
			levels[l].batch_count = 1;
			levels[l].textures[0] = texture;
			levels[l].texture_count = 1;
			list.levels[l] = &levels[l];
		}
	}
};

class MeshRenderTest : public FacesTest {
protected:
	void TearDown() override
	{
		mesh_detail_option = 0;
		mesh_render_set_flag(0);
		light_set_ambient(0, 0, 0);
		FacesTest::TearDown();
	}

	void draw(const SquareMesh &m, const Vector3 &at, const MeshRenderParams &p, const Matrix3 &o = mat_identity,
		  CharacterInstance *inst = nullptr)
	{
		mesh_render(&m.list, &at, &o, inst, &p);
	}
};

TEST_F(MeshRenderTest, DetailLevelChoice)
{
	start();
	const float unit = gr_distance_scale(Vector3{0, 0, 1});
	SquareMesh three(-1, 3), one(-1, 1);
	three.list.switch_distances[1] = 10 * unit;
	three.list.switch_distances[2] = 20 * unit;
	struct Case {
		const MeshDetailList *list;
		int option;
		float z;
		int flags;
		uint8_t cutscene;
		int level;
	} cases[] = {
		{&three.list, 0, 5, 0, 0, 0},
		{&three.list, 0, 15, 0, 0, 1},
		{&three.list, 0, 25, 0, 0, 2},
		{&three.list, 1, 5, 0, 0, 1},
		{&three.list, 1, 25, 0, 0, 2},
		// Option 2 of three levels: never finer than level 2.
		{&three.list, 2, 5, 0, 0, 2},
		{&three.list, 7, 5, 0, 0, 2},
		{&three.list, 0, 5, MESH_RENDER_FLAT, 0, 2},
		{&three.list, 0, 5, MESH_RENDER_FLAT_PLAIN, 0, 2},
		{&three.list, 2, 25, 0, 1, 0},
		// One level: always level 0.
		{&one.list, 2, 25, 0, 0, 0},
		{&one.list, 0, 25, MESH_RENDER_FLAT, 0, 0},
	};
	for (const Case &c : cases) {
		mesh_detail_option = c.option;
		mesh_render_set_flag(c.cutscene);
		EXPECT_EQ(mesh_render_detail_level(c.list, Vector3{0, 0, c.z}, c.flags, false), c.level)
			<< "option " << c.option << " z " << c.z << " flags " << c.flags << " cutscene " << int(c.cutscene);
	}
	mesh_render_set_flag(0);
	mesh_detail_option = 0;
	// A level the caller names wins over distance, option and cutscene, never
	// over the flat modes; past the mesh's levels it is the coarsest.
	struct Asked {
		int lod, flags, level;
	} asked[] = {{1, 0, 1}, {0, 0, 0}, {5, 0, 2}, {0, MESH_RENDER_FLAT, 2}, {-1, 0, 2}};
	for (const Asked &a : asked)
		EXPECT_EQ(mesh_render_detail_level(&three.list, Vector3{0, 0, 25}, a.flags, true, a.lod), a.level)
			<< "lod " << a.lod;
	mesh_detail_option = 2;
	EXPECT_EQ(mesh_render_detail_level(&three.list, Vector3{0, 0, 5}, 0, true, 0), 0);
	mesh_detail_option = 0;
}

TEST_F(MeshRenderTest, NearestDynamicLightFadesToNothingAtItsRadius)
{
	const Vector3 at{0, 0, 5};
	Light centre = make_light(at, 10, 1.0f, 0.5f, 0.0f);
	Light edge = make_light(at + Vector3{10, 0, 0}, 10, 1, 1, 1);
	Light beyond = make_light(at + Vector3{0, 11, 0}, 10, 1, 1, 1);
	Light half = make_light(at + Vector3{0, 5, 0}, 10, 0.0f, 1.0f, 0.0f);
	Light still = half;
	still.dynamic = 0;
	MeshRenderParams p;
	struct Case {
		std::vector<Light *> lights;
		int option;
		int flags;
		float r, g, b;
		Vector3 dir;
	} cases[] = {
		{{&centre}, 0, 0, 255.0f, 127.5f, 0.0f, {0, 0, 0}},
		{{&edge}, 0, 0, 0.0f, 0.0f, 0.0f, {1, 0, 0}},
		{{&beyond}, 0, 0, 0.0f, 0.0f, 0.0f, {0, 0, 0}},
		{{&still}, 0, 0, 0.0f, 0.0f, 0.0f, {0, 0, 0}},
		{{&half}, 0, 0, 0.0f, 127.5f, 0.0f, {0, 1, 0}},
		// The nearer of two wins, whatever the order gathered.
		{{&half, &centre}, 0, 0, 255.0f, 127.5f, 0.0f, {0, 0, 0}},
		// Only at the finest detail option.
		{{&centre}, 1, 0, 0.0f, 0.0f, 0.0f, {0, 0, 0}},
	};
	for (const Case &c : cases) {
		gather({});
		for (Light *l : c.lights)
			gathered_lights.lights[gathered_lights.count++] = l;
		mesh_detail_option = c.option;
		p.flags = c.flags;
		mesh_render_setup_lighting(p, at, mat_identity);
		EXPECT_NEAR(mesh_lighting.color[2][0], c.r, 0.01f);
		EXPECT_NEAR(mesh_lighting.color[2][1], c.g, 0.01f);
		EXPECT_NEAR(mesh_lighting.color[2][2], c.b, 0.01f);
		if (c.r > 0 || c.g > 0 || c.dir.length() > 0) {
			EXPECT_NEAR(vec_dist(mesh_lighting.dir[2], c.dir), 0.0f, 1e-5f);
		}
	}
	// From half a unit above: the direction is tilted up, and turned into the
	// mesh's frame by its orientation.
	gather({&edge});
	Light side = make_light(at + Vector3{4, 0, 0}, 10, 1, 1, 1);
	gather({&side});
	mesh_detail_option = 0;
	p.flags = MESH_RENDER_LIGHT_ABOVE;
	Matrix3 turned;
	turned.set_from_axis_angle(Vector3{0, 1, 0}, 3.14159265f / 2);
	mesh_render_setup_lighting(p, at, turned);
	const Vector3 expect = Vector3{1, 0.5f, 0} / Vector3{1, 0.5f, 0}.length();
	EXPECT_NEAR(vec_dist(mesh_lighting.dir[2], expect.rotated(turned)), 0.0f, 1e-5f);
	light_clear_gathered();
}

TEST_F(MeshRenderTest, LightingModelColours)
{
	light_set_ambient(0.2f, 0.3f, 0.4f);
	light_clear_gathered();
	MeshRenderParams p;
	p.color[0] = 100;
	p.color[1] = 200;
	p.color[2] = 250;
	mesh_render_setup_lighting(p, Vector3{0, 0, 0}, mat_identity);
	uint8_t c[3];
	// Away from the key and the fill light, and no dynamic light: the ambient alone.
	mesh_vertex_color(Vector3{1, 0, -1} / std::sqrt(2.0f), c);
	EXPECT_EQ(c[0], float_to_byte(0.2f * 255.0f));
	EXPECT_EQ(c[1], float_to_byte(0.3f * 255.0f));
	EXPECT_EQ(c[2], float_to_byte(0.4f * 255.0f));
	// Straight at the key light: 1.3 x the tint (clamped) over the ambient, capped at 255.
	mesh_vertex_color(Vector3{0.455842f, 0.569802f, 0.683768f}, c);
	EXPECT_EQ(c[0], float_to_byte(130.0f + 0.2f * 255.0f));
	EXPECT_EQ(c[1], 255);
	EXPECT_EQ(c[2], 255);
	// The fill light's colour is the brightness mixed with green and blue.
	const float brightness = 0.33f * 100 + 0.66f * 200 + 0.33f * 250;
	EXPECT_FLOAT_EQ(mesh_lighting.color[1][0], (brightness + 200) * 0.5625f);
	EXPECT_FLOAT_EQ(mesh_lighting.color[1][2], (brightness + 250) * 0.5625f);

	// The key light follows the light frame, except in a cutscene.
	Matrix3 turned;
	turned.set_from_axis_angle(Vector3{0, 1, 0}, 3.14159265f / 2);
	p.light_orient = turned;
	mesh_render_setup_lighting(p, Vector3{0, 0, 0}, mat_identity);
	const Vector3 key{0.455842f, 0.569802f, 0.683768f};
	EXPECT_NEAR(vec_dist(mesh_lighting.dir[0], turned.rvec * key.x + turned.uvec * key.y + turned.fvec * key.z),
		    0.0f, 1e-5f);
	mesh_render_set_flag(1);
	mesh_render_setup_lighting(p, Vector3{0, 0, 0}, mat_identity);
	EXPECT_NEAR(vec_dist(mesh_lighting.dir[0], Vector3{0.33686f, 0.421076f, 0.842151f}), 0.0f, 1e-6f);
	EXPECT_FLOAT_EQ(mesh_lighting.color[0][0], 1.95f * 100);
	EXPECT_FLOAT_EQ(mesh_lighting.color[0][2], 255.0f);
}

TEST_F(MeshRenderTest, StaticSquareIsProjectedLitAndCulled)
{
	start();
	software_clipping(false);
	const int texture = bitmap();
	SquareMesh m(texture);
	light_set_ambient(0.5f, 0.5f, 0.5f);
	MeshRenderParams p;
	p.alpha = 200;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p);
	ASSERT_EQ(draws().size(), 1u);
	const RecordedDraw &d = draws()[0];
	EXPECT_EQ(d.primitive_count, 2u);
	EXPECT_EQ(d.texture[0], tex(texture));
	const std::vector<BatchVertex> v = vertices(d);
	ASSERT_EQ(v.size(), 4u);
	// Symmetric about the screen's centre, y down.
	EXPECT_NEAR(v[0].x + v[2].x, 640.0f, 0.01f);
	EXPECT_NEAR(v[0].y + v[2].y, 480.0f, 0.01f);
	EXPECT_LT(v[0].x, v[2].x);
	EXPECT_GT(v[0].y, v[2].y);
	RenderVertex corner;
	gr_direct3d_rotate_vertex(&corner, Vector3{-1, -1, 5});
	EXPECT_FLOAT_EQ(v[0].z, mesh_lod_scale(1.0f / corner.z));
	EXPECT_EQ(v[0].diffuse >> 24, 200u);
	EXPECT_EQ(v[0].specular >> 24, uint32_t(mesh_fog_alpha(corner.z)));

	// Turned away from the eye: both triangles culled.
	Matrix3 back;
	back.set_from_axis_angle(Vector3{0, 1, 0}, 3.14159265f);
	log().clear();
	draw(m, Vector3{0, 0, 5}, p, back);
	EXPECT_TRUE(draws().empty());
	// Two-sided triangles are drawn from behind too.
	m.tris[0].flags = m.tris[1].flags = MESH_TRIANGLE_TWO_SIDED;
	draw(m, Vector3{0, 0, 5}, p, back);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].primitive_count, 2u);

	// Flat: no texture, the flat colour only when asked to keep it.
	m.tris[0].flags = m.tris[1].flags = 0;
	p.flags = MESH_RENDER_FLAT | MESH_RENDER_KEEP_FLAT_COLOR;
	p.flat_color[0] = 9;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].texture[0], 0);
	EXPECT_EQ(vertices(draws()[0])[0].diffuse & 0xFFFFFF, 0x090000u);
	p.flags = MESH_RENDER_FLAT;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p);
	EXPECT_EQ(vertices(draws()[0])[0].diffuse & 0xFFFFFF, 0u);
}

// (Changed: a device that drops rather than clips drew no triangle with a
// corner past the screen's edge, even one well within the device's guard
// band, which draws it whole.)
TEST_F(MeshRenderTest, ClippingModeFollowsTheDevice)
{
	start();
	const int texture = bitmap();
	// Wide enough to cross the left and right edges.
	SquareMesh m(texture, 1, 8.0f);
	MeshRenderParams p;
	const GfxCaps kept = gr_d3d.caps;
	struct Case {
		bool software, bad_guard_band;
		float band; // the guard band's reach past the screen's edges
		int flags;
		size_t draws;
		size_t more_vertices_than; // clipping adds vertices
	} cases[] = {
		{false, false, 0, 0, 1, 3},               // the device clips
		{true, false, 0, 0, 0, 0},                // dropped: corners past a band that ends at the screen
		{true, false, 100000, 0, 1, 3},           // drawn whole: its corners are within the band
		{true, false, 0, MESH_RENDER_CLIP, 1, 4}, // clipped on request
		{false, true, 0, 0, 1, 4},                // every triangle clipped
	};
	for (const Case &c : cases) {
		software_clipping(c.software);
		gr_d3d.bad_guard_band = c.bad_guard_band;
		gr_d3d.caps.guard_band_left = gr_d3d.caps.guard_band_top = -c.band;
		gr_d3d.caps.guard_band_right = 640 + c.band;
		gr_d3d.caps.guard_band_bottom = 480 + c.band;
		p.flags = c.flags;
		log().clear();
		draw(m, Vector3{0, 0, 5}, p);
		ASSERT_EQ(draws().size(), c.draws) << c.software << c.bad_guard_band << c.band << c.flags;
		if (c.draws) {
			const std::vector<BatchVertex> v = indexed(draws()[0]);
			EXPECT_GT(draws()[0].num_vertices, c.more_vertices_than);
			const bool clipped = c.bad_guard_band || (c.flags & MESH_RENDER_CLIP);
			float least = 0, most = 640;
			for (const BatchVertex &x : v) {
				least = std::min(least, x.x);
				most = std::max(most, x.x);
			}
			if (clipped) {
				EXPECT_GE(least, -0.01f);
				EXPECT_LE(most, 640.01f);
			} else {
				EXPECT_LT(least, 0.0f) << "left to the device, past the screen's edge";
				EXPECT_GT(most, 640.0f);
			}
		}
	}
	gr_d3d.bad_guard_band = 0;
	gr_d3d.caps = kept;
}

TEST_F(MeshRenderTest, FullBufferRestartsAtZeroDiscarding)
{
	start();
	software_clipping(false);
	SquareMesh m(bitmap());
	MeshRenderParams p;
	struct Case {
		int vertex_counter, index_counter;
		int start;
		uint32_t lock_flag;
	} cases[] = {
		{100, 300, 100, GFX_LOCK_NOOVERWRITE},
		{GR_D3D_VERTICES - 3, 300, 0, GFX_LOCK_DISCARD},
		{100, GR_D3D_INDICES - 5, 0, GFX_LOCK_DISCARD},
		{0, 0, 0, GFX_LOCK_DISCARD},
	};
	for (const Case &c : cases) {
		gr_d3d_batch.vertex_counter = c.vertex_counter;
		gr_d3d_batch.index_counter = c.index_counter;
		log().clear();
		draw(m, Vector3{0, 0, 5}, p);
		ASSERT_EQ(draws().size(), 1u);
		EXPECT_EQ(int(draws()[0].min_index), c.start);
		std::vector<std::string> locks;
		for (const std::string &line : log().matching("vb"))
			if (line.find(" lock ") != std::string::npos)
				locks.push_back(line);
		ASSERT_FALSE(locks.empty());
		char flag[32];
		std::snprintf(flag, sizeof flag, "0x%x", c.lock_flag);
		EXPECT_NE(locks[0].find(" lock " + std::to_string(c.start * GR_D3D_VERTEX_SIZE) + " "), std::string::npos)
			<< locks[0];
		EXPECT_NE(locks[0].find(flag), std::string::npos) << locks[0];
		EXPECT_EQ(gr_d3d_batch.vertex_counter, c.start + 4);
		// Indices count from the buffer's start, not the batch's.
		EXPECT_EQ(draws()[0].indices[0], c.start);
	}
}

TEST_F(MeshRenderTest, ExtraPassesDrawTheSameTriangles)
{
	start();
	software_clipping(false);
	const int base = bitmap(), second = bitmap(), third = bitmap();
	SquareMesh m(base);
	MeshRenderParams p;
	p.second_bitmap = second;
	p.third_bitmap = third;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p);
	ASSERT_EQ(draws().size(), 3u);
	EXPECT_EQ(draws()[0].texture[0], tex(base));
	EXPECT_EQ(draws()[1].texture[0], tex(second));
	EXPECT_EQ(draws()[2].texture[0], tex(third));
	EXPECT_EQ(draws()[1].indices, draws()[0].indices);
	EXPECT_EQ(draws()[2].start_index, draws()[0].start_index);
	// The third alone draws nothing extra.
	p.second_bitmap = -1;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p);
	EXPECT_EQ(draws().size(), 1u);
}

TEST_F(MeshRenderTest, SkinnedVerticesBlendTheirBones)
{
	start();
	software_clipping(false);
	SquareMesh m(bitmap());
	// Every vertex half on bone 0 (moved 1 along x) and half on bone 1 (still):
	// the square moves half a unit.
	m.weights.assign(4, MeshVertexWeights{{128, 128, 0, 0}, {0, 1, 0, 0}});
	m.batch.weights = m.weights.data();
	BaseCharacter base{};
	auto inst = std::make_unique<CharacterInstance>();
	inst->base = &base;
	inst->skin[0] = Matrix43(Vector3{1, 0, 0}, mat_identity);
	inst->skin[1] = mat43_identity;
	MeshRenderParams p;
	log().clear();
	draw(m, Vector3{0, 0, 5}, p, mat_identity, inst.get());
	ASSERT_EQ(draws().size(), 1u);
	const std::vector<BatchVertex> v = vertices(draws()[0]);
	ASSERT_EQ(v.size(), 4u);
	// Projected centre of the square now at x = 0.5 / 5 of the half-width right.
	EXPECT_NEAR((v[0].x + v[2].x) * 0.5f, 320.0f + gr_view.x_scale * 0.5f / 5.0f, 0.05f);
	EXPECT_EQ(draws()[0].primitive_count, 2u);
	// Facing comes from the posed triangle: a skin turned around draws nothing.
	Matrix3 back;
	back.set_from_axis_angle(Vector3{0, 1, 0}, 3.14159265f);
	inst->skin[0] = Matrix43(Vector3{0, 0, 0}, back);
	inst->skin[1] = Matrix43(Vector3{0, 0, 0}, back);
	log().clear();
	draw(m, Vector3{0, 0, 5}, p, mat_identity, inst.get());
	EXPECT_TRUE(draws().empty());
}

TEST_F(MeshRenderTest, KmeshDrawsEachSubmeshAtItsSphereCentre)
{
	start();
	software_clipping(false);
	SquareMesh a(bitmap()), b(bitmap());
	b.list.sphere_centre = Vector3{0, 0, 5};
	Submesh subs[2];
	subs[0].detail = &a.list;
	subs[1].detail = &b.list;
	StaticMesh sm;
	sm.submesh_count = 2;
	sm.submeshes = subs;
	KMesh k;
	k.kind = KMESH_STATIC;
	k.mesh = &sm;
	const Vector3 at{0, 0, 5};
	MeshRenderParams p;
	log().clear();
	kmesh_render(&k, &at, &mat_identity, &p);
	ASSERT_EQ(draws().size(), 2u);
	// The second submesh stands 5 further away: smaller on screen.
	const float near_w = vertices(draws()[0])[2].x - vertices(draws()[0])[0].x;
	const float far_w = vertices(draws()[1])[2].x - vertices(draws()[1])[0].x;
	EXPECT_NEAR(far_w * 2.0f, near_w, 0.01f);
	// One submesh alone; at the given position with the flag.
	log().clear();
	p.flags = MESH_RENDER_AT_POSITION;
	kmesh_render_sub(&k, 1, &at, &mat_identity, &p);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_NEAR(vertices(draws()[0])[2].x - vertices(draws()[0])[0].x, near_w, 0.01f);
	subs[0].detail = subs[1].detail = nullptr;
	sm.submeshes = nullptr;
}

} // namespace

namespace {

// Three unit squares side by side at depth 10 (x -3, 0 and 3); the first has
// the last pass's bit, the second the middle pass's.
std::string three_squares()
{
	kfx::KfxWriter w;
	const float xs[3] = {-3, 0, 3};
	const int bits[3] = {int(EFFECT_OBJECT_ADDITIVE_PASS), int(EFFECT_OBJECT_ALPHA_PASS), 0};
	for (int i = 0; i < 3; i++) {
		kfx::Object q;
		q.name = "square" + std::to_string(i);
		q.vertex_count = 4;
		q.faces = {{0, 1, 2}, {0, 2, 3}};
		q.flags = 0x10 | bits[i];
		q.frames[0].scale = {0.01f, 0.01f, 0.01f};
		q.frames[0].vertices = {-100, -100, 0, -100, 100, 0, 100, 100, 0, 100, -100, 0};
		q.frames[0].position = {xs[i], 0, 0};
		w.objects.push_back(q);
	}
	const kfx::Bytes b = w.bytes();
	return std::string(b.begin(), b.end());
}

TEST_F(MeshRenderTest, EffectObjectsByDrawOrderBitsExceptSubKfxAndLightsFollowTheDraw)
{
	start();
	software_clipping(false);
	dir.write("burst.kfx", three_squares());
	dir.write("sub.kfx", three_squares());
	file_register_path_type("", ".kfx", 0);
	struct Case {
		const char *file;
		std::vector<int> order; // object x positions in drawing order
	} cases[] = {{"burst.kfx", {3, 0, -3}}, {"sub.kfx", {-3, 0, 3}}};
	const Vector3 at{0, 0, 10};
	for (const Case &c : cases) {
		KMesh *k = kmesh_create_effect(c.file);
		ASSERT_NE(k, nullptr) << c.file;
		kmesh_set_anim_weight_pub(k, 0, 1.0f);
		kmesh_process_pub(k, 0.0f, 0, &at, &mat_identity, 0);
		log().clear();
		kmesh_render(k, &at, &mat_identity, nullptr);
		gr_direct3d_flush();
		std::vector<int> seen;
		for (const RecordedDraw &d : draws())
			for (const BatchVertex &v : indexed(d)) {
				// Screen x = 320 + 32 x world x at depth 10.
				const int x = int(std::lround((v.x - 320.0f) / 32.0f / 3.0f)) * 3;
				if (seen.empty() || seen.back() != x)
					seen.push_back(x);
			}
		EXPECT_EQ(seen, c.order) << c.file;
		kmesh_delete_and_unload(k);
	}

	// The instance's own material copies stand in for the effect's while it is
	// drawn, and only then.
	KMesh *k = kmesh_create_effect("burst.kfx");
	ASSERT_NE(k, nullptr);
	kmesh_set_anim_weight_pub(k, 0, 1.0f);
	kmesh_process_pub(k, 0.0f, 0, &at, &mat_identity, 0);
	auto first_colour = [&] {
		log().clear();
		kmesh_render(k, &at, &mat_identity, nullptr);
		gr_direct3d_flush();
		return draws().empty() ? 0u : indexed(draws()[0])[0].diffuse;
	};
	const uint32_t own = first_colour();
	MeshMaterial *originals = k->effect->materials;
	int count = 0;
	MeshMaterial *copies = kmesh_get_materials(k, &count);
	ASSERT_EQ(count, 1);
	copies[0].colour = Color(0, 255, 0, 255);
	const uint32_t swapped = first_colour();
	EXPECT_NE(swapped, own);
	EXPECT_GT(swapped >> 8 & 255, swapped >> 16 & 255) << "green, as the copy";
	EXPECT_EQ(k->effect->materials, originals);
	EXPECT_EQ(originals[0].colour.g, 100) << "the effect's own material is untouched";

	// An effect's light is carried to where the effect is drawn.
	EffectLightKey key{{1, 0, 0}, 1, 1, 1, 1, 5, 1};
	EffectLight record;
	record.key_count = 1;
	record.keys = &key;
	EffectInstance *inst = k->effect_inst;
	inst->lights.emplace_back();
	EffectLight::init_instance(&inst->lights.back(), &record);
	const Vector3 there{4, 2, 12};
	kmesh_render(k, &there, &mat_identity, nullptr);
	EXPECT_FLOAT_EQ(inst->lights.back().offset.x, 4.0f);
	EXPECT_FLOAT_EQ(inst->lights.back().offset.z, 12.0f);
	EffectLight::remove(&inst->lights.back());
	inst->lights.pop_back();
	kmesh_delete_and_unload(k);
}

} // namespace

namespace {

// A character of one bone whose skin is a strip of four vertices along x at
// (i, i % 2, 0), on two detail levels that both carry a morph map.
class SkinnedDrawTest : public MeshRenderTest {
protected:
	KMesh *k = nullptr;

	void load()
	{
		k3m::K3mWriter w = k3m::character({-1}, 4);
		k3m::Level &fine = w.submeshes[0].levels[0];
		for (auto &t : fine.batches[0].triangles)
			t[3] = MESH_TRIANGLE_TWO_SIDED;
		fine.flags = MESH_LEVEL_MORPH_MAP;
		fine.morph_vertex_count = 4;
		fine.batches[0].morph_map = {0, 1, 2, 3};
		w.submeshes[0].levels.push_back(fine);
		w.submeshes[0].switch_distances = {0.0f, 1.0f};
		dir.write("walker.k3c", w.bytes());
		// Bone 0 rises from 0 to 4 over a second.
		bca::BcaWriter rise;
		rise.tracks.resize(1);
		rise.tracks[0].translations = {{0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {4800, {0, 4, 0}, {0, 4, 0}, {0, 4, 0}}};
		dir.write("rise.bca", rise.bytes());
		// Vertex 1 moved to (1, 3, 0).
		bca::BcaWriter bend;
		bend.version = 7;
		bend.tracks.resize(1);
		bend.morph.vertices = {1};
		bend.morph.keys = {{{1, 3, 0}}};
		dir.write("bend.bca", bend.bytes());
		file_register_path_type("", ".k3c .bca", 0);
		character_system_init(-1);
		k = kmesh_create_character("walker");
		ASSERT_NE(k, nullptr);
	}
	void TearDown() override
	{
		mesh_fast_animations = 1;
		kmesh_free(k);
		kmesh_shutdown();
		MeshRenderTest::TearDown();
	}
	// Makes level 1 take over beyond dist (in the view's distance units).
	void coarse_beyond(float dist)
	{
		kmesh_get_static_mesh(k)->submeshes[0].detail->switch_distances[1] = dist * gr_distance_scale(Vector3{0, 0, 1});
	}
	// The screen vertices of one drawing at (0, 0, 6).
	std::vector<BatchVertex> draw_once()
	{
		const Vector3 at{0, 0, 6};
		log().clear();
		kmesh_render(k, &at, &mat_identity, nullptr);
		gr_direct3d_flush();
		return draws().empty() ? std::vector<BatchVertex>{} : vertices(draws()[0]);
	}
};

TEST_F(SkinnedDrawTest, FastAnimationsPoseCoarseLevelsEverySecondDrawing)
{
	start();
	software_clipping(false);
	load();
	const int anim = kmesh_add_anim_pub(k, "rise", true);
	ASSERT_GE(anim, 0);
	kmesh_set_anim_weight_pub(k, anim, 1.0f);
	struct Case {
		uint8_t fast;
		float coarse_from; // the detail level's switch distance
		std::vector<bool> refreshed; // drawings 2, 3 and 4
	} cases[] = {
		{1, 1.0f, {false, true, false}}, // coarse level: every second drawing
		{1, 100.0f, {true, true, true}},  // finest level: always
		{0, 1.0f, {true, true, true}},    // the option off: always
	};
	for (const Case &c : cases) {
		mesh_fast_animations = c.fast;
		coarse_beyond(c.coarse_from);
		kmesh_get_character_instance(k)->skin_toggle = 0;
		float last_y = 0;
		for (int i = 0; i < 4; i++) {
			kmesh_process_pub(k, 0.1f, 0, &vec_zero, &mat_identity, 0);
			const std::vector<BatchVertex> v = draw_once();
			ASSERT_FALSE(v.empty());
			if (i > 0) {
				EXPECT_EQ(v[0].y != last_y, c.refreshed[size_t(i) - 1])
					<< "fast " << int(c.fast) << " drawing " << i + 1;
			}
			last_y = v[0].y;
		}
	}
}

TEST_F(SkinnedDrawTest, MorphKeysApplyAtTheFinestLevelOnly)
{
	start();
	software_clipping(false);
	load();
	const int anim = kmesh_add_anim_pub(k, "bend", true);
	ASSERT_GE(anim, 0);
	kmesh_set_anim_weight_pub(k, anim, 1.0f);
	kmesh_process_pub(k, 0.0f, 0, &vec_zero, &mat_identity, 0);
	float y1 = 0, y3 = 0, sx = 0;
	ASSERT_TRUE(gr_project_point(Vector3{1, 1, 6}, &sx, &y1));
	ASSERT_TRUE(gr_project_point(Vector3{1, 3, 6}, &sx, &y3));
	struct Case {
		float coarse_from;
		float want_y;
	} cases[] = {{100.0f, y3}, {1.0f, y1}};
	for (const Case &c : cases) {
		coarse_beyond(c.coarse_from);
		const std::vector<BatchVertex> v = draw_once();
		ASSERT_GE(v.size(), 2u);
		EXPECT_NEAR(v[1].y, c.want_y, 0.5f) << c.coarse_from;
	}
}

} // namespace
