// Decals on meshes made from a generated mesh: which triangles a box takes by
// facing and material, the clipped polygons and their texture coordinates,
// and the pools running out and coming back.
#include <gtest/gtest.h>

#include <vector>

#include "g_solid/meshdecal.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "platform/plat_exit.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/test_support.h"

namespace {

class MeshDecalTest : public ::testing::Test {
protected:
	TempDir dir;
	KMesh *mesh = nullptr;
	int bitmap_a = -1, bitmap_b = -1;

	// Batch a: the square -1..1 at z = 0 as two triangles facing -z; batch b:
	// its lower-left half again at z = 1, facing +z.
	void SetUp() override
	{
		k3m::K3mWriter w = k3m::simple_mesh();
		k3m::Level &l = w.submeshes[0].levels[0];
		k3m::Batch a, b;
		a.positions = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
		a.normals.assign(4, {0, 0, -1});
		a.uvs.assign(8, 0.0f);
		a.duplicates.assign(4, 0);
		a.triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
		a.texture = 0;
		b.positions = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}};
		b.normals.assign(3, {0, 0, 1});
		b.uvs.assign(6, 0.0f);
		b.duplicates.assign(3, 0);
		b.triangles = {{0, 1, 2, 0}};
		b.texture = 1;
		l.batches = {a, b};
		l.textures = {{0, "a.tga"}, {0, "b.tga"}};
		dir.write("plate.k3m", w.bytes());
		std::vector<uint8_t> px(4 * 4 * 3, 200), tga;
		ASSERT_EQ(tga_encode(tga, px.data(), 4, 4, 24, false), 0);
		dir.write("a.tga", std::string(tga.begin(), tga.end()));
		dir.write("b.tga", std::string(tga.begin(), tga.end()));
		file_system_init(dir.path().c_str(), false);
		file_register_path_type("", ".k3m .tga", 0);
		bm_init(true);
		mesh = kmesh_create_static("plate.k3m");
		ASSERT_NE(mesh, nullptr);
		const MeshDetailLevel *level = kmesh_get_static_mesh(mesh)->submeshes[0].detail->levels[0];
		bitmap_a = level->textures[0];
		bitmap_b = level->textures[1];
		meshdecal_init();
	}
	void TearDown() override
	{
		kmesh_free(mesh);
		kmesh_shutdown();
		plat_run_exit_handlers();
	}

	// A box of half size 0.5 centred on (-0.1, -0.1), its front at z = -0.5.
	MeshDecalInfo request(float back_z, int kind, int material = -1) const
	{
		MeshDecalInfo info;
		info.mesh = mesh;
		info.bitmap = 7;
		info.half_size = 0.5f;
		info.position = Vector3{-0.1f, -0.1f, -0.5f};
		info.back_point = Vector3{-0.1f, -0.1f, back_z};
		info.kind = kind;
		info.material = material;
		return info;
	}

	static std::vector<int> poly_sizes(const MeshDecal *d)
	{
		std::vector<int> sizes;
		const MeshDecalPoly *p = d->polys;
		do {
			int n = 0;
			const MeshDecalVertex *v = p->verts;
			do {
				n++;
				v = v->next;
			} while (v != p->verts);
			sizes.push_back(n);
			p = p->next;
		} while (p != d->polys);
		return sizes;
	}
};

TEST_F(MeshDecalTest, BoxTakesTheTrianglesFacingTheWayItsKindAsks)
{
	// The box's corner square cuts the lower-left triangle into five corners
	// and the upper-right one into three.
	struct Case {
		const char *what;
		float back_z;
		int kind;
		int material; // 0: none, 1: a's bitmap, 2: b's
		std::vector<int> sizes; // empty: no decal
	} cases[] = {
		{"front (the default kind)", 0.5f, MESHDECAL_FRONT_FACING, 0, {5, 3}},
		{"back only", 1.5f, MESHDECAL_BACK_FACING, 0, {5}},
		{"both ways", 1.5f, MESHDECAL_BACK_FACING | MESHDECAL_FRONT_FACING, 0, {5, 3, 5}},
		{"front, of a's material", 1.5f, MESHDECAL_FRONT_FACING | MESHDECAL_MATERIAL, 1, {5, 3}},
		{"front, of b's material", 1.5f, MESHDECAL_FRONT_FACING | MESHDECAL_MATERIAL, 2, {}},
		{"back, box too shallow", 0.5f, MESHDECAL_BACK_FACING, 0, {}},
	};
	EXPECT_EQ(MeshDecalInfo().kind, MESHDECAL_FRONT_FACING);
	for (const Case &c : cases) {
		const int material = c.material == 1 ? bitmap_a : c.material == 2 ? bitmap_b : -1;
		MeshDecal *d = meshdecal_create(request(c.back_z, c.kind, material));
		if (c.sizes.empty()) {
			EXPECT_EQ(d, nullptr) << c.what;
			EXPECT_EQ(meshdecal_free_decals(), MESHDECAL_MAX_DECALS) << c.what;
			EXPECT_EQ(meshdecal_free_polys(), MESHDECAL_MAX_POLYS) << c.what;
			EXPECT_EQ(meshdecal_free_verts(), MESHDECAL_MAX_VERTS) << c.what;
			continue;
		}
		ASSERT_NE(d, nullptr) << c.what;
		EXPECT_EQ(d->bitmap, 7);
		EXPECT_EQ(poly_sizes(d), c.sizes) << c.what;
		int verts = 0;
		for (int n : c.sizes)
			verts += n;
		EXPECT_EQ(meshdecal_free_polys(), MESHDECAL_MAX_POLYS - int(c.sizes.size())) << c.what;
		EXPECT_EQ(meshdecal_free_verts(), MESHDECAL_MAX_VERTS - verts) << c.what;
		meshdecal_free(d);
		EXPECT_EQ(meshdecal_free_decals(), MESHDECAL_MAX_DECALS);
		EXPECT_EQ(meshdecal_free_polys(), MESHDECAL_MAX_POLYS);
		EXPECT_EQ(meshdecal_free_verts(), MESHDECAL_MAX_VERTS);
	}
}

TEST_F(MeshDecalTest, TextureCoordinatesRunAcrossTheBox)
{
	MeshDecal *d = meshdecal_create(request(0.5f, MESHDECAL_FRONT_FACING));
	ASSERT_NE(d, nullptr);
	// The box spans x and y -0.6 .. 0.4: its centre is (0.5, 0.5), its right edge u 1.
	auto uv_at = [&](float x, float y, float *u, float *v) {
		const MeshDecalPoly *p = d->polys;
		do {
			const MeshDecalVertex *mv = p->verts;
			do {
				if (std::fabs(mv->pos.x - x) < 1e-5f && std::fabs(mv->pos.y - y) < 1e-5f) {
					*u = mv->u;
					*v = mv->v;
					return true;
				}
				mv = mv->next;
			} while (mv != p->verts);
			p = p->next;
		} while (p != d->polys);
		return false;
	};
	float u = 0, v = 0;
	ASSERT_TRUE(uv_at(0.4f, -0.4f, &u, &v));
	EXPECT_NEAR(u, 1.0f, 1e-5f);
	EXPECT_NEAR(v, 0.2f, 1e-5f);
	ASSERT_TRUE(uv_at(-0.6f, -0.6f, &u, &v));
	EXPECT_NEAR(u, 0.0f, 1e-5f);
	EXPECT_NEAR(v, 0.0f, 1e-5f);
	meshdecal_free(d);
}

TEST_F(MeshDecalTest, FiftyDecalsAtMostAndFreeingMakesRoomAgain)
{
	std::vector<MeshDecal *> all;
	for (int i = 0; i < MESHDECAL_MAX_DECALS; i++) {
		MeshDecal *d = meshdecal_create(request(0.5f, MESHDECAL_FRONT_FACING));
		ASSERT_NE(d, nullptr) << i;
		all.push_back(d);
	}
	EXPECT_EQ(meshdecal_create(request(0.5f, MESHDECAL_FRONT_FACING)), nullptr);
	meshdecal_free(all[20]);
	all.erase(all.begin() + 20);
	EXPECT_NE(meshdecal_create(request(0.5f, MESHDECAL_FRONT_FACING)), nullptr);
	// 50 decals of 8 corners took 400 of the 500 vertices and 100 polygons.
	EXPECT_EQ(meshdecal_free_decals(), 0);
	EXPECT_EQ(meshdecal_free_polys(), MESHDECAL_MAX_POLYS - 100);
	EXPECT_EQ(meshdecal_free_verts(), MESHDECAL_MAX_VERTS - 400);
}

TEST_F(MeshDecalTest, TriangleWithoutRoomForItsCornersIsDropped)
{
	// 38 decals of three pieces (13 corners) leave 6 of the 500 vertices.
	const int both = MESHDECAL_BACK_FACING | MESHDECAL_FRONT_FACING;
	for (int i = 0; i < 38; i++)
		ASSERT_NE(meshdecal_create(request(1.5f, both)), nullptr) << i;
	ASSERT_EQ(meshdecal_free_verts(), 6);
	// The first five-cornered piece fits; the three- and five-cornered ones after it do not.
	MeshDecal *last = meshdecal_create(request(1.5f, both));
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(poly_sizes(last), std::vector<int>{5});
	EXPECT_EQ(meshdecal_free_verts(), 1);
}

} // namespace
