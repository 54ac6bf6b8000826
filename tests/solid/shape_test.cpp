// The built-in carve shapes and box solids: written as OBJ, read back, and
// checked closed, genus 0, facing inward, within their extents and radius.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_edit.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/room.h"
#include "tests/support/carve_check.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_check.h"

namespace {

// Holds only what the text file says, with none of the solid's own links, so checks on it test the
// written output. Corner order within a face is kept because the edge and volume checks depend on
// it.
struct Mesh {
	std::vector<Vector3> v;
	std::vector<std::vector<int>> f; // zero-based
};

// Writes the solid with shared vertices (in the solid's vertex order) and
// texture coordinates per corner.
void write_obj(const std::string &path, const GSolid *s)
{
	FILE *out = std::fopen(path.c_str(), "w");
	// A fatal assertion returns only from the function it stands in, which has to return void for
	// that; the caller still goes on to read_obj.
	ASSERT_TRUE(out) << path;
	for (int i = 0; i < s->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(s->vertices.data[i]);
		// The scratch value carries the vertex's one-based OBJ number to the face lines, so this
		// pass has to finish before the faces are written.
		v->scratch.value = i + 1;
		std::fprintf(out, "v %.6f %.6f %.6f\n", v->pos.x, v->pos.y, v->pos.z);
	}
	// Texture coordinates are not shared: t goes up at each corner, so a first triangle uses vt 1,
	// 2 and 3 and the next one 4, 5 and 6.
	int t = 0;
	for (const GFace *f = s->faces.head; f; f = f->solid_next) {
		const GFaceVertex *fv = f->vertices;
		std::string line = "f";
		// The corners form a ring, so the walk ends on returning to its start. The vt lines go out
		// directly while the face line is gathered in a string, which puts them ahead of the face
		// that refers to them.
		do {
			std::fprintf(out, "vt %.4f %.4f\n", fv->u, fv->v);
			line += " " + std::to_string(fv->vertex->scratch.value) + "/" + std::to_string(++t);
			fv = fv->next;
		} while (fv != f->vertices);
		std::fprintf(out, "%s\n", line.c_str());
	}
	std::fclose(out);
}

Mesh read_obj(const std::string &path)
{
	Mesh m;
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream ls(line);
		std::string tag;
		ls >> tag;
		if (tag == "v") {
			Vector3 p;
			ls >> p.x >> p.y >> p.z;
			m.v.push_back(p);
		} else if (tag == "f") {
			std::vector<int> face;
			std::string c;
			// A corner such as "7/19" is cut at the slash and stored as index 6. The vt lines
			// match neither tag and are skipped.
			while (ls >> c)
				face.push_back(std::stoi(c.substr(0, c.find('/'))) - 1);
			m.f.push_back(face);
		}
	}
	return m;
}

// Empty when every directed edge is used once with its reverse once and the
// surface has the Euler characteristic of a sphere.
std::string closed_genus0(const Mesh &m)
{
	// Counts directed edges: a face 0, 1, 2 adds 0-1, 1-2 and 2-0, the modulo closing the ring.
	std::map<std::pair<int, int>, int> edges;
	for (const auto &f : m.f)
		for (size_t i = 0; i < f.size(); i++)
			edges[{f[i], f[(i + 1) % f.size()]}]++;
	// Neighbours with the same winding walk their shared edge in opposite directions. A hole
	// leaves an edge without its reverse, and a flipped face or a third face on an edge brings a
	// count to 2.
	for (const auto &[e, n] : edges) {
		auto twin = edges.find({e.second, e.first});
		if (n != 1 || twin == edges.end() || twin->second != 1)
			return "edge " + std::to_string(e.first) + "-" + std::to_string(e.second) + " not matched";
	}
	// The map holds each undirected edge twice, hence the halving. For 10 vertices and 16
	// triangles there are 48 directed edges, so 10 - 24 + 16 = 2. A vertex used by no face would
	// raise the sum and be reported too.
	const long euler = long(m.v.size()) - long(edges.size() / 2) + long(m.f.size());
	if (euler != 2)
		return "Euler characteristic " + std::to_string(euler);
	return "";
}

// Signed volume by the right-hand rule: negative when the faces face inward.
double signed_volume(const Mesh &m)
{
	// Fans each face from its first corner and adds up the tetrahedra its triangles span with the
	// origin. On a closed mesh the parts outside the solid cancel, so the origin need not lie
	// inside.
	double vol = 0.0;
	for (const auto &f : m.f)
		for (size_t i = 1; i + 1 < f.size(); i++) {
			const Vector3 &a = m.v[size_t(f[0])], &b = m.v[size_t(f[i])], &c = m.v[size_t(f[i + 1])];
			vol += double(a.dot(b.cross(c))) / 6.0;
		}
	return vol;
}

// Expected values for one shape: half holds the half extents about the origin, first the leading
// vertex positions, and tri0 and uv0 the vertex indices and texture coordinates of the first
// face's corners in ring order.
struct ShapeCase {
	const char *name;
	int vertices, triangles;
	Vector3 half;
	float radius;
	std::vector<Vector3> first;
	int tri0[3];
	float uv0[3][2];
};

// The two counts depend on each other: a closed genus 0 triangle mesh of V vertices has 2V - 4
// faces, so 10 goes with 16, 15 with 26 and 34 with 64.
const ShapeCase shape_cases[] = {
	{"Holey01.k3d", 10, 16, {0.1348f, 0.1641f, 0.1477f}, 0.19f,
	 {{-0.0480f, 0.1641f, -0.0438f}, {0.1348f, 0.1239f, -0.0239f}, {0.0116f, 0.1528f, 0.0943f}},
	 {0, 1, 2}, {{0.8016f, 0.6799f}, {1.3332f, 0.8988f}, {1.7208f, 0.7656f}}},
	{"bit_driller_double.k3d", 34, 64, {5.6634f, 2.8711f, 2.1760f}, 6.23f,
	 {{-3.4507f, 2.8711f, -1.1042f}, {2.5584f, -2.1296f, 2.1760f}},
	 {33, 0, 3}, {{1.1335f, 0.9690f}, {0.9662f, 1.2755f}, {0.9832f, 1.5067f}}},
	{"bit_driller_single.k3d", 15, 26, {2.9001f, 2.8413f, 2.4957f}, 4.28f,
	 {{2.9001f, 1.0566f, 0.6495f}, {0.6814f, 0.4100f, 2.4957f}},
	 {4, 3, 8}, {{0.5684f, 0.7228f}, {0.9550f, 0.3913f}, {0.5659f, 0.2951f}}},
	{"Holey_APC.k3d", 34, 64, {2.6706f, 2.0916f, 0.7657f}, 3.10f,
	 {{-1.5844f, 2.0916f, -0.3999f}, {0.9678f, -1.6124f, 0.7657f}},
	 {33, 0, 3}, {{1.9443f, 1.8448f}, {1.5240f, 0.8637f}, {0.3834f, 0.2816f}}},
};

// Looks the vertex up by pointer, giving its place in the solid's array, which is the numbering
// tri0 uses.
int vertex_index(const GSolid *s, const GVertex *v)
{
	return s->vertices.find(const_cast<GVertex *>(v));
}

} // namespace

TEST(CarveShapes, ClosedInwardWithinExtentsAndRadius)
{
	for (const ShapeCase &c : shape_cases) {
		SCOPED_TRACE(c.name);
		GSolid *s = gsolid_make_shape(c.name);
		ASSERT_TRUE(s);
		// The counts are fatal checks because the code below indexes the vertex array and follows
		// the first face.
		ASSERT_EQ(s->vertices.count, c.vertices);
		ASSERT_EQ(s->faces.count, c.triangles);
		for (size_t i = 0; i < c.first.size(); i++) {
			const Vector3 &p = static_cast<GVertex *>(s->vertices.data[i])->pos;
			// Compared exactly, since the shape must carry the table's values with no scaling or
			// recentring.
			EXPECT_EQ(p.x, c.first[i].x);
			EXPECT_EQ(p.y, c.first[i].y);
			EXPECT_EQ(p.z, c.first[i].z);
		}
		const GFaceVertex *fv = s->faces.head->vertices;
		for (int k = 0; k < 3; k++, fv = fv->next) {
			EXPECT_EQ(vertex_index(s, fv->vertex), c.tri0[k]);
			EXPECT_EQ(fv->u, c.uv0[k][0]);
			EXPECT_EQ(fv->v, c.uv0[k][1]);
		}
		// One room with every face and a sound tree; new-face attributes.
		ASSERT_EQ(s->rooms.count, 1);
		const Room *room = static_cast<const Room *>(s->rooms.data[0]);
		EXPECT_EQ(room->faces.count, c.triangles);
		EXPECT_EQ(bbox_tree_check(room), "");
		for (const GFace *f = s->faces.head; f; f = f->solid_next) {
			EXPECT_EQ(face_num_vertices(f), 3);
			EXPECT_EQ(f->attributes.flags, 0x100u);
			EXPECT_EQ(f->attributes.texture, -1);
			EXPECT_EQ(f->attributes.portal, -1);
			EXPECT_EQ(f->attributes.lightmap_surface, -1);
			EXPECT_EQ(f->room, room);
		}
		EXPECT_EQ(carve_check_closed(s), "");

		const std::string path = test_output_path("shape_" + std::string(c.name) + ".obj");
		write_obj(path, s);
		const Mesh m = read_obj(path);
		ASSERT_EQ(m.v.size(), size_t(c.vertices));
		EXPECT_EQ(closed_genus0(m), "");
		EXPECT_LT(signed_volume(m), 0.0);
		Vector3 lo = m.v[0], hi = m.v[0];
		float radius = 0.0f;
		for (const Vector3 &p : m.v) {
			for (int a = 0; a < 3; a++) {
				lo[a] = std::min(lo[a], p[a]);
				hi[a] = std::max(hi[a], p[a]);
			}
			radius = std::max(radius, p.length());
		}
		for (int a = 0; a < 3; a++) {
			// The file rounds positions to six decimals, hence a tolerance. Testing both signs
			// shows that the shape is centred on the origin along each axis.
			EXPECT_NEAR(hi[a], c.half[a], 1e-4f) << a;
			EXPECT_NEAR(lo[a], -c.half[a], 1e-4f) << a;
		}
		// The radius is that of the farthest vertex, not of the bounding box corner: for the first
		// shape the half extents would reach about 0.26, yet 0.19 is expected. The table has two
		// decimals, hence the wider tolerance.
		EXPECT_NEAR(radius, c.radius, 0.01f);
		delete s;
	}
}

TEST(CarveShapes, NamesIgnoreCaseAndTwoShapesShareTheirTriangles)
{
	GSolid *upper = gsolid_make_shape("HOLEY01.K3D");
	ASSERT_TRUE(upper);
	EXPECT_EQ(upper->vertices.count, 10);
	delete upper;
	// Only case is free: a missing extension or a trailing blank is enough for a refusal.
	for (const char *bad : {"", "Holey01", "Holey01.k3d ", "box.k3d"})
		EXPECT_EQ(gsolid_make_shape(bad), nullptr) << bad;
	EXPECT_EQ(gsolid_make_shape(nullptr), nullptr);

	GSolid *a = gsolid_make_shape("bit_driller_double.k3d");
	GSolid *b = gsolid_make_shape("holey_apc.k3d");
	ASSERT_TRUE(a && b);
	const GFace *fa = a->faces.head, *fb = b->faces.head;
	for (; fa && fb; fa = fa->solid_next, fb = fb->solid_next) {
		const GFaceVertex *va = fa->vertices, *vb = fb->vertices;
		for (int k = 0; k < 3; k++, va = va->next, vb = vb->next)
			EXPECT_EQ(vertex_index(a, va->vertex), vertex_index(b, vb->vertex));
	}
	// The loop stops at the end of the shorter list, so only both pointers being null proves equal
	// lengths.
	EXPECT_FALSE(fa || fb);
	delete a;
	delete b;
}

TEST(BoxSolid, GridsExtrusionsAndCentring)
{
	struct Case {
		float w, h, d;
		int nx, ny, nz;
	};
	const Case cases[] = {{4, 4, 0.2f, 0, 0, 0}, {3, 2, 1, 2, 0, 1}, {2, 3, 1.5f, 1, 2, 0}, {1, 1, 1, 2, 3, 2}};
	texture_set_mode(nullptr, TEXTURE_MODE_NONE);
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.d << " " << c.nx << "," << c.ny << "," << c.nz);
		GSolid *s = gsolid_make_box(c.w, c.h, c.d, c.nx, c.ny, c.nz);
		// A cap has grid vertices and its outline rim edges. For 3x2x1 with 2, 0, 1 segments, grid
		// is 4 * 3 = 12 and rim 6 + 4 = 10, which gives 24 vertices and 12 + 10 = 22 faces.
		const int grid = (c.nx + 2) * (c.nz + 2), rim = 2 * (c.nx + 1) + 2 * (c.nz + 1);
		EXPECT_EQ(s->vertices.count, 2 * grid + c.ny * rim);
		EXPECT_EQ(s->faces.count, 2 * (c.nx + 1) * (c.nz + 1) + (c.ny + 1) * rim);
		EXPECT_EQ(carve_check_closed(s, 4), "");
		// This volume is positive for a solid whose faces point inward, the opposite sign to
		// signed_volume below.
		EXPECT_NEAR(carve_open_volume(s), double(c.w) * c.h * c.d, 1e-3);
		Vector3 centroid;
		gsolid_vertex_centroid(s, &centroid);
		EXPECT_LT(centroid.length(), 1e-5f);
		ASSERT_EQ(s->rooms.count, 1);
		const Room *room = static_cast<const Room *>(s->rooms.data[0]);
		EXPECT_EQ(room->faces.count, s->faces.count);
		EXPECT_EQ(bbox_tree_check(room), "");
		EXPECT_EQ(s->selected_faces.count, 0);
		// The cases share one file name, so each has to read its box back before the next
		// overwrites it.
		const Mesh m = [&] {
			const std::string path = test_output_path("box.obj");
			write_obj(path, s);
			return read_obj(path);
		}();
		EXPECT_EQ(closed_genus0(m), "");
		EXPECT_LT(signed_volume(m), 0.0);
		delete s;
	}
	// With no segments the corners are the box's.
	GSolid *s = gsolid_make_box(4, 4, 0.2f, 0, 0, 0);
	Vector3 lo = static_cast<GVertex *>(s->vertices.data[0])->pos, hi = lo;
	for (int i = 0; i < s->vertices.count; i++) {
		const Vector3 &p = static_cast<GVertex *>(s->vertices.data[i])->pos;
		for (int a = 0; a < 3; a++) {
			lo[a] = std::min(lo[a], p[a]);
			hi[a] = std::max(hi[a], p[a]);
		}
	}
	// Half of each size lies on either side of the origin: 4 gives -2 to 2 and 0.2 gives -0.1 to
	// 0.1.
	EXPECT_NEAR(lo.x, -2, 1e-6f);
	EXPECT_NEAR(lo.y, -2, 1e-6f);
	EXPECT_NEAR(lo.z, -0.1f, 1e-6f);
	EXPECT_NEAR(hi.x, 2, 1e-6f);
	EXPECT_NEAR(hi.y, 2, 1e-6f);
	EXPECT_NEAR(hi.z, 0.1f, 1e-6f);
	// The stored bounds are held to 2e-4 rather than 1e-6, so they need not match the corners
	// exactly.
	EXPECT_NEAR(s->box_min.x, -2, 2e-4f);
	EXPECT_NEAR(s->box_max.z, 0.1f, 2e-4f);
	delete s;
}
