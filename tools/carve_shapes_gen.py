#!/usr/bin/env python3
"""Generates the literal vertex and triangle data of the four built-in carve
shapes (g_solid/gsolid_shape_data.h).

Each shape is a convex triangle surface: its points, divided per axis by the
half extents, lie on the unit sphere, apart from a few fixed rows, the points
that reach the box faces and one point that reaches the bounding radius. The
hull of the points is found by brute force (the shapes are small) and kept
only when every point is a hull corner, no four corners are near a plane and
the fixed first triangle is a hull facet. Triangles face the inside.

The double driller and the APC shape share their triangles: both point sets
are built from the same unit-sphere points and must give the same hull.

Usage: carve_shapes_gen.py > g_solid/gsolid_shape_data.h
"""
import itertools
import math
import random
import sys


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(a): return math.sqrt(dot(a, a))
def r4(x): return round(x, 4) + 0.0


def hull(points, margin):
    """Inward-facing facets (i, j, k) of the points' hull, or None when a point is
    not a corner or a point lies within margin of a facet's plane."""
    n = len(points)
    facets = []
    for i, j, k in itertools.combinations(range(n), 3):
        nrm = cross(sub(points[j], points[i]), sub(points[k], points[i]))
        ln = norm(nrm)
        if ln == 0:
            return None
        nrm = [c / ln for c in nrm]
        side = [dot(sub(points[m], points[i]), nrm) for m in range(n) if m not in (i, j, k)]
        if all(s > 0 for s in side):
            facets.append((i, j, k))
        elif all(s < 0 for s in side):
            facets.append((i, k, j))
        else:
            continue
        if min(abs(s) for s in side) < margin:
            return None
    if len(facets) != 2 * n - 4:
        return None
    used = {v for f in facets for v in f}
    if len(used) != n:
        return None
    return facets


def canon(f):
    m = f.index(min(f))
    return f[m:] + f[:m]


def random_unit(rng):
    while True:
        v = [rng.uniform(-1, 1) for _ in range(3)]
        ln = norm(v)
        if 0.1 < ln <= 1:
            return [c / ln for c in v]


def build_q(rng, fixed_qs, extra_qs, count):
    """Unit-sphere points added to the given points (in per-axis scaled space)
    until there are count points, kept away from each other and from the
    shadow of the points outside the sphere."""
    qs = [list(q) for q in fixed_qs] + [list(q) for q in extra_qs]
    outer = [q for q in qs if norm(q) > 1.0001]
    near = math.cos(0.6 * math.sqrt(4 * math.pi / count))
    tries = 0
    while len(qs) < count:
        tries += 1
        if tries > 20000:
            return None
        u = random_unit(rng)
        if any(abs(u[a]) > 0.97 for a in range(3)):
            continue
        if any(dot(u, p) > 0.93 for p in outer):
            continue
        if any(dot(u, q) / norm(q) > near for q in qs):
            continue
        qs.append(u)
    return qs


def scaled(q, h): return [r4(q[a] * h[a]) for a in range(3)]


class Shape:
    def __init__(self, name, h, radius, first, tri0, ntri):
        self.name, self.h, self.radius, self.first, self.tri0, self.ntri = name, h, radius, first, tri0, ntri


def make_points(shape, qs):
    pts = [list(p) for p in shape.first]
    for q in qs[len(shape.first):]:
        pts.append(scaled(q, shape.h))
    return pts


def poles_and_radius(shape, radius_dir):
    """The points that reach the box faces no fixed row reaches, and the point at
    the bounding radius along radius_dir."""
    extra = []
    for a in range(3):
        for s in (1, -1):
            if not any(abs(p[a] - s * shape.h[a]) < 1e-6 for p in shape.first):
                q = [0.0, 0.0, 0.0]
                q[a] = float(s)
                extra.append(q)
    d = radius_dir
    k = shape.radius / math.sqrt(sum((d[a] * shape.h[a]) ** 2 for a in range(3)))
    # clamped so that it stays within the box on every axis
    extra.append([max(-1.0, min(1.0, d[a] * k)) for a in range(3)])
    return extra


def assign(shape, pts, facets, rng):
    """Relabels the points so that the fixed rows keep their indices and the
    stated first triangle is a facet in the stated order."""
    nfix = len(shape.first)
    t0 = [c[0] for c in shape.tri0]
    fixed_in_t0 = [i for i in t0 if i < nfix]
    for f in facets:
        if any(v not in f for v in fixed_in_t0):
            continue
        if any(v < nfix and v not in t0 for v in f):
            continue
        # rotate facet so that its cyclic order matches t0 on the fixed entries
        for rot in range(3):
            g = f[rot:] + f[:rot]
            if all((t0[s] >= nfix) or g[s] == t0[s] for s in range(3)):
                free_old = [g[s] for s in range(3) if t0[s] >= nfix]
                free_new = [t0[s] for s in range(3) if t0[s] >= nfix]
                mapping = {i: i for i in range(nfix)}
                for o, nw in zip(free_old, free_new):
                    mapping[o] = nw
                rest_old = [i for i in range(len(pts)) if i not in mapping]
                rest_new = [i for i in range(len(pts)) if i not in mapping.values()]
                rng.shuffle(rest_new)
                for o, nw in zip(rest_old, rest_new):
                    mapping[o] = nw
                return mapping
    return None


def uv_of(p, h):
    q = [p[a] / h[a] for a in range(3)]
    u = 0.5 + math.atan2(q[2], q[0]) / math.pi
    v = 0.5 + 0.5 * q[1]
    return r4(u), r4(v)


def generate(shape, radius_dir, seed, twin=None, twin_dir=None):
    rng = random.Random(seed)
    for attempt in range(2000):
        fixed_q = [[p[a] / shape.h[a] for a in range(3)] for p in shape.first]
        extra = poles_and_radius(shape, radius_dir)
        qs = build_q(rng, fixed_q, extra, len(shape.tri0) and (shape.ntri + 4) // 2)
        if qs is None:
            continue
        pts = make_points(shape, qs)
        facets = hull(pts, 0.008 * min(shape.h))
        if facets is None:
            continue
        tpts = None
        if twin:
            tq = [[p[a] / twin.h[a] for a in range(3)] for p in twin.first]
            textra = poles_and_radius(twin, twin_dir)
            tqs = tq + textra + qs[len(fixed_q) + len(extra):]
            tpts = make_points(twin, tqs)
            tf = hull(tpts, 0.008 * min(twin.h))
            if tf is None or sorted(canon(list(f)) for f in tf) != sorted(canon(list(f)) for f in facets):
                continue
        mapping = assign(shape, pts, [list(f) for f in facets], rng)
        if mapping is None:
            continue
        return mapping, pts, facets, tpts
    raise SystemExit("no hull found for " + shape.name)


def emit_shape(out, ident, shape, pts, tris):
    out.append(f"// {shape.name}: {len(pts)} vertices, {len(tris)} triangles")
    out.append(f"constexpr float {ident}_vertices[][3] = {{")
    for p in pts:
        out.append("\t{%.4ff, %.4ff, %.4ff}," % tuple(p))
    out.append("};")
    out.append(f"constexpr ShapeCorner {ident}_triangles[][3] = {{")
    for t in tris:
        out.append("\t{" + ", ".join("{%d, %.4ff, %.4ff}" % c for c in t) + "},")
    out.append("};")


def relabel(mapping, pts, facets, shape):
    newpts = [None] * len(pts)
    for o, nw in mapping.items():
        newpts[nw] = pts[o]
    tris = [[mapping[v] for v in f] for f in facets]
    t0 = [c[0] for c in shape.tri0]
    ordered = []
    rest = []
    for t in tris:
        for rot in range(3):
            g = t[rot:] + t[:rot]
            if g == t0:
                ordered.append(g)
                break
        else:
            rest.append(t)
    assert len(ordered) == 1, shape.name
    rest.sort(key=lambda t: sorted(t))
    return newpts, ordered + rest


def corners(tris, pts, shape):
    out = []
    for n, t in enumerate(tris):
        if n == 0:
            out.append([tuple(c) for c in shape.tri0])
        else:
            out.append([(v,) + uv_of(pts[v], shape.h) for v in t])
    return out


holey = Shape("Holey01.k3d", [0.1348, 0.1641, 0.1477], 0.19,
              [[-0.0480, 0.1641, -0.0438], [0.1348, 0.1239, -0.0239], [0.0116, 0.1528, 0.0943]],
              [(0, 0.8016, 0.6799), (1, 1.3332, 0.8988), (2, 1.7208, 0.7656)], 16)
double = Shape("bit_driller_double.k3d", [5.6634, 2.8711, 2.1760], 6.23,
               [[-3.4507, 2.8711, -1.1042], [2.5584, -2.1296, 2.1760]],
               [(33, 1.1335, 0.9690), (0, 0.9662, 1.2755), (3, 0.9832, 1.5067)], 64)
single = Shape("bit_driller_single.k3d", [2.9001, 2.8413, 2.4957], 4.28,
               [[2.9001, 1.0566, 0.6495], [0.6814, 0.4100, 2.4957]],
               [(4, 0.5684, 0.7228), (3, 0.9550, 0.3913), (8, 0.5659, 0.2951)], 26)
apc = Shape("Holey_APC.k3d", [2.6706, 2.0916, 0.7657], 3.10,
            [[-1.5844, 2.0916, -0.3999], [0.9678, -1.6124, 0.7657]],
            [(33, 1.9443, 1.8448), (0, 1.5240, 0.8637), (3, 0.3834, 0.2816)], 64)


def main():
    out = ["// Generated by tools/carve_shapes_gen.py: the built-in carve shapes.",
           "// Positions (x, y, z); triangles as three (vertex index, u, v), facing inward.",
           "#pragma once", "", "struct ShapeCorner {", "\tint vertex;", "\tfloat u, v;", "};", ""]
    m, pts, facets, _ = generate(holey, [-1, -1, 1], 1)
    pts, tris = relabel(m, pts, facets, holey)
    emit_shape(out, "shape_holey", holey, pts, corners(tris, pts, holey))
    out.append("")
    m, pts, facets, tpts = generate(double, [1, 0.70, -0.754], 2, apc, [1, 0.70, -0.754])
    dpts, tris = relabel(m, pts, facets, double)
    apts = [None] * len(tpts)
    for o, nw in m.items():
        apts[nw] = tpts[o]
    emit_shape(out, "shape_driller_double", double, dpts, corners(tris, dpts, double))
    out.append("")
    m, pts, facets, _ = generate(single, [-1, -1, -1], 3)
    pts, stris = relabel(m, pts, facets, single)
    emit_shape(out, "shape_driller_single", single, pts, corners(stris, pts, single))
    out.append("")
    emit_shape(out, "shape_apc", apc, apts, corners(tris, apts, apc))
    print("\n".join(out))


if __name__ == "__main__":
    main()
