/*
 * Turns polygon soups into exact-number CGAL meshes and puts questions to them: volume and area,
 * unions and differences, self-intersection, and which side points lie on. A solid becomes a soup
 * by a walk over its face list, and each query builds its own meshes from the soups it is given,
 * so nothing is kept between calls. Booleans run through one accumulated mesh, and only the last
 * result is measured.
 */
#include "tests/cgal/cgal_check.h"

#include <chrono>
#include <map>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include "g_solid/face.h"

namespace {
using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Each polygon becomes a fan about its exact centroid, so collinear corners
// along its edges never make flat triangles.
Mesh to_mesh(const TriSoup &soup)
{
	Mesh m;
	std::vector<Mesh::Vertex_index> v;
	for (const auto &p : soup.points)
		v.push_back(m.add_vertex(K::Point_3(p[0], p[1], p[2])));
	for (const auto &poly : soup.polygons) {
		const size_t n = poly.size();
		if (n == 3) {
			m.add_face(v[size_t(poly[0])], v[size_t(poly[1])], v[size_t(poly[2])]);
			continue;
		}
		// Summed in the kernel's exact numbers: a rounded centre could leave the polygon's plane
		// and bend a flat face.
		K::FT x = 0, y = 0, z = 0;
		for (int i : poly) {
			x += soup.points[size_t(i)][0];
			y += soup.points[size_t(i)][1];
			z += soup.points[size_t(i)][2];
		}
		const K::FT nn = int(n);
		Mesh::Vertex_index c = m.add_vertex(K::Point_3(x / nn, y / nn, z / nn));
		for (size_t i = 0; i < n; i++)
			m.add_face(c, v[size_t(poly[i])], v[size_t(poly[(i + 1) % n])]);
	}
	return m;
}

CgalMeasure measure(const Mesh &m)
{
	CgalMeasure r;
	// Tells only that no edge is open. Facing is not tested: a surface turned inwards gives a
	// negative volume.
	r.ok = CGAL::is_closed(m);
	r.volume = CGAL::to_double(PMP::volume(m));
	r.area = CGAL::to_double(PMP::area(m));
	return r;
}
} // namespace

namespace {
TriSoup soup_of(const GSolid *solid, const Vector3 *point, float reach)
{
	TriSoup s;
	// Keyed by the vertex's address, not its position, so faces join only where they share a
	// GVertex.
	std::map<const GVertex *, int> index;
	for (const GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (!face_is_solid(f) || !f->vertices)
			continue;
		if (point) {
			bool away = false;
			// A box test on each axis, so the reach is a cube: at x = 10 with reach 3, a face
			// spanning 12 to 15 stays and one starting at 13.5 goes.
			for (int k = 0; k < 3; k++)
				away = away || f->box_min[k] > (*point)[k] + reach || f->box_max[k] < (*point)[k] - reach;
			if (away)
				continue;
		}
		std::vector<int> poly;
		const GFaceVertex *fv = f->vertices;
		do {
			auto it = index.find(fv->vertex);
			if (it == index.end()) {
				it = index.emplace(fv->vertex, int(s.points.size())).first;
				s.points.push_back({fv->vertex->pos.x, fv->vertex->pos.y, fv->vertex->pos.z});
			}
			poly.push_back(it->second);
			fv = fv->prev; // reversed: outwards
		} while (fv != f->vertices);
		s.polygons.push_back(poly);
	}
	return s;
}
} // namespace

TriSoup soup_from_solid(const GSolid *solid)
{
	return soup_of(solid, nullptr, 0.0f);
}

TriSoup soup_near(const GSolid *solid, const Vector3 &point, float reach)
{
	return soup_of(solid, &point, reach);
}

TriSoup soup_box(const Vector3 &lo, const Vector3 &hi)
{
	TriSoup s;
	// The bits of i choose hi over lo for x, y and z: corner 5 is (hi.x, lo.y, hi.z).
	for (int i = 0; i < 8; i++)
		s.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
	s.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
	return s;
}

CgalMeasure cgal_measure(const TriSoup &soup)
{
	return measure(to_mesh(soup));
}

CgalMeasure cgal_boolean(const std::vector<TriSoup> &soups, char op)
{
	CgalMeasure r;
	if (soups.empty())
		return r;
	Mesh acc = to_mesh(soups[0]);
	for (size_t i = 1; i < soups.size(); i++) {
		Mesh b = to_mesh(soups[i]);
		Mesh out;
		// Corefinement also cuts its input meshes, so b is built afresh each round and the result
		// goes to a third mesh. With 'd', soups a, b, c give (a - b) - c.
		const bool ok = op == 'u' ? PMP::corefine_and_compute_union(acc, b, out)
					  : PMP::corefine_and_compute_difference(acc, b, out);
		if (!ok)
			return r;
		acc = std::move(out);
	}
	return measure(acc);
}

bool cgal_self_intersects(const TriSoup &soup)
{
	return PMP::does_self_intersect(to_mesh(soup));
}

std::vector<int> cgal_sides(const TriSoup &soup, const std::vector<Vector3> &points)
{
	const Mesh m = to_mesh(soup);
	// Built once for all the points; it refers to m, which must outlive it.
	CGAL::Side_of_triangle_mesh<Mesh, K> side(m);
	std::vector<int> out;
	for (const Vector3 &p : points) {
		const CGAL::Bounded_side b = side(K::Point_3(p.x, p.y, p.z));
		out.push_back(b == CGAL::ON_BOUNDED_SIDE ? 1 : b == CGAL::ON_UNBOUNDED_SIDE ? 0 : -1);
	}
	return out;
}

double cgal_union_seconds(const TriSoup &a, const TriSoup &b)
{
	// Converted before the clock starts, so only the union is timed.
	Mesh ma = to_mesh(a), mb = to_mesh(b), out;
	const auto t0 = std::chrono::steady_clock::now();
	PMP::corefine_and_compute_union(ma, mb, out);
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
