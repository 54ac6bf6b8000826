#include "g_solid/shadow.h"

#include <cmath>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/box.h"
#include "ksdk/math/intersect.h"
#include "ksdk/ui/ui.h"

void (*shadow_room_casters)(Room *room) = nullptr;
int (*shadow_room_movers)(Room *room, ShadowMover *out, int max) = nullptr;

namespace {

constexpr GrMode SHADOW_MODE = GrMode::make(2, 2, 3, 3, 1, 0);
constexpr int SHADOW_TMAP = TMAP_FLAG_TEXTURED | TMAP_FLAG_RGB | TMAP_FLAG_ALPHA;
// Drawn slightly in front of the face it lies on.
constexpr float SHADOW_DEPTH_BIAS = 1.02f;

int shadow_bitmap = -1;
int shadows_drawn = 0;

// Clipping scratch sized by the largest face met so far: a face of n corners
// cut by ten planes keeps at most n + 10, so no face is ever too large for it.
std::vector<Vector3> clip_a, clip_b;
std::vector<RenderVertex> verts;
std::vector<RenderVertex *> list_a, list_b;

bool boxes_overlap(const Vector3 &amin, const Vector3 &amax, const Vector3 &bmin, const Vector3 &bmax)
{
	return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
	       amax.z >= bmin.z;
}

// The face's corners clipped by the volume into clip_a: the point count
// (below 3 when nothing is left).
int clip_face(const GFace *face, const ShadowVolume &vol)
{
	int n = 0;
	const GFaceVertex *fv = face->vertices;
	do {
		n++;
		fv = fv->next;
	} while (fv && fv != face->vertices);
	const size_t room = size_t(n) + 12;
	if (clip_a.size() < room) {
		clip_a.resize(room);
		clip_b.resize(room);
	}
	fv = face->vertices;
	for (int i = 0; i < n; i++, fv = fv->next)
		clip_a[size_t(i)] = fv->vertex->pos;
	for (const Plane &plane : vol.planes) {
		n = math_clip_polygon_plane(n, clip_a.data(), clip_b.data(), plane);
		if (n < 3)
			return 0;
		clip_a.swap(clip_b);
	}
	return n;
}

void free_temporaries(RenderVertex **list, int n)
{
	for (int i = 0; i < n; i++)
		if (list[i]->flags & GR_VERTEX_TEMPORARY)
			grclip_free_vertex(list[i]);
}

// Draws the n points of clip_a (world space) with their projected texture
// coordinates.
void draw_polygon(int n, const ShadowVolume &vol, const Matrix43 *to_world)
{
	const float m = (vol.light_point.y - vol.bottom_point.y) * vol.tangent;
	const float k = vol.texture_scale / (2.0f * m);
	const uint8_t alpha = uint8_t(std::lround(std::fmin(std::fmax(vol.alpha, 0.0f), 1.0f) * 255.0f));
	if (verts.size() < size_t(n) + 2) {
		verts.resize(size_t(n) + 2);
		list_a.resize(size_t(n) + 2);
	}
	uint8_t and_codes = 0xFF, or_codes = 0;
	for (int i = 0; i < n; i++) {
		const Vector3 &local = clip_a[size_t(i)];
		const Vector3 p = (local - vol.light_point).rotated(vol.frame);
		Vector3 world = local;
		if (to_world)
			to_world->transform_point(&world, local);
		RenderVertex &v = verts[size_t(i)];
		const uint8_t codes = gr_rotate_vertex(&v, world);
		and_codes &= codes;
		or_codes |= codes;
		v.u = p.x * k + 0.5f;
		v.v = p.z * k + 0.5f;
		v.r = v.g = v.b = 255;
		v.a = alpha;
		list_a[size_t(i)] = &v;
	}
	if (and_codes)
		return;
	RenderVertex **list = list_a.data();
	if (or_codes) {
		// The clipper's lists are fixed; a larger polygon crossing an edge of
		// the view is left out rather than overrun them.
		if (n + 2 > GRCLIP_LIST_SIZE)
			return;
		RenderVertex *a[GRCLIP_LIST_SIZE], *b[GRCLIP_LIST_SIZE];
		for (int i = 0; i < n; i++)
			a[i] = list_a[size_t(i)];
		GrClipCodes codes{or_codes, 0};
		list = grclip_polygon(a, b, &n, &codes, SHADOW_TMAP);
		if (n < 3 || codes.and_codes) {
			free_temporaries(list, n);
			return;
		}
		for (int i = 0; i < n; i++) {
			if (gr_project_vertex(list[i]) & GR_VERTEX_BEHIND) {
				free_temporaries(list, n);
				return;
			}
			list[i]->rhw *= SHADOW_DEPTH_BIAS;
		}
		gr_tmapper(n, list, SHADOW_TMAP, SHADOW_MODE);
		free_temporaries(list, n);
		return;
	}
	for (int i = 0; i < n; i++) {
		if (gr_project_vertex(list[i]) & GR_VERTEX_BEHIND)
			return;
		list[i]->rhw *= SHADOW_DEPTH_BIAS;
	}
	gr_tmapper(n, list, SHADOW_TMAP, SHADOW_MODE);
}

// A face receives a shadow when it faces up and is an ordinary floor: not a
// portal, a liquid surface or an alpha-tested face.
bool receives(const GFace *face)
{
	if (!face->vertices || face_is_portal(&face->attributes))
		return false;
	if (face->attributes.flags & (FACE_LIQUID | FACE_SEE_THROUGH))
		return false;
	return face->plane.normal.y >= 0.1f;
}

void draw_face(const GFace *face, const ShadowVolume &vol, const Matrix43 *to_world)
{
	if (!receives(face))
		return;
	const int n = clip_face(face, vol);
	if (n >= 3)
		draw_polygon(n, vol, to_world);
}

void draw_tree(GBBoxNode *root, const ShadowVolume &vol)
{
	BBoxWalkStack stack;
	stack.push(root);
	while (!stack.empty()) {
		GBBoxNode *node = stack.pop();
		if (!boxes_overlap(node->box_min, node->box_max, vol.box_min, vol.box_max))
			continue;
		stack.push_children(node);
		for (GFace *f = node->faces.head; f; f = f->node_next)
			draw_face(f, vol, nullptr);
	}
}

void draw_room_faces(Room *room, const ShadowVolume &vol)
{
	if (room->face_tree) {
		draw_tree(room->face_tree, vol);
		return;
	}
	// A room whose tree was never built: its faces one by one.
	for (GFace *f = room->faces.head; f; f = f->room_next)
		if (boxes_overlap(f->box_min, f->box_max, vol.box_min, vol.box_max))
			draw_face(f, vol, nullptr);
}

// The room's tree, then each of its detail rooms'.
void draw_into_room(Room *room, const ShadowVolume &vol)
{
	gr_set_bitmap(shadow_bitmap);
	draw_room_faces(room, vol);
	for (int i = 0; i < room->detail_rooms.count; i++)
		draw_room_faces(static_cast<Room *>(room->detail_rooms.at(i)), vol);
}

// The volume expressed in a mover brush's frame, at full strength.
ShadowVolume to_brush_frame(const ShadowVolume &vol, const ShadowMover &mover)
{
	ShadowVolume local = vol;
	auto point = [&](const Vector3 &p) { return (p - mover.pos).rotated(mover.orient); };
	for (Plane &plane : local.planes) {
		const Vector3 on = plane.normal * -plane.d;
		plane.set(plane.normal.rotated(mover.orient), point(on));
	}
	local.light_point = point(vol.light_point);
	local.centre = point(vol.centre);
	local.bottom_point = point(vol.bottom_point);
	for (int i = 0; i < 4; i++)
		local.corners[i] = point(vol.corners[i]);
	local.frame = Matrix3(vol.frame.rvec.rotated(mover.orient), vol.frame.uvec.rotated(mover.orient),
			      vol.frame.fvec.rotated(mover.orient));
	local.alpha = 1.0f;
	return local;
}

void draw_into_mover(const ShadowVolume &vol, const ShadowMover &mover)
{
	if (!mover.solid)
		return;
	const ShadowVolume local = to_brush_frame(vol, mover);
	const Matrix43 to_world(mover.pos, mover.orient);
	gr_set_bitmap(shadow_bitmap);
	for (GFace *f = mover.solid->faces.head; f; f = f->solid_next)
		draw_face(f, local, &to_world);
}

} // namespace

void shadow_init()
{
	shadow_bitmap = bm_load("shadow01.tga");
	shadows_drawn = 0;
}

int shadow_count()
{
	return shadows_drawn;
}

void shadow_get_caster(float radius, KMesh *mesh, int node, const Vector3 &pos, const Matrix3 &orient,
		       ShadowCaster *out)
{
	out->radius = radius;
	out->mesh = mesh;
	out->node = node;
	out->position = pos;
	out->orientation = orient;
}

bool shadow_distance_fade(const Vector3 &pos, float *fade)
{
	Vector3 eye;
	Matrix3 eye_orient;
	gr_get_view(&eye, &eye_orient);
	const float d = (pos - eye).length();
	if (d >= SHADOW_FAR)
		return false;
	*fade = d >= SHADOW_FULL ? 1.0f - (d - SHADOW_FULL) / (SHADOW_FAR - SHADOW_FULL) : 1.0f;
	return true;
}

bool shadow_make_volume(const ShadowCaster &caster, float fade, ShadowVolume *out)
{
	ShadowVolume &v = *out;
	Vector3 node_pos{0, 0, 0};
	Matrix3 node_orient = mat_identity;
	if (caster.mesh)
		kmesh_get_node_transform_pub(caster.mesh, &node_pos, &node_orient, caster.node);
	const float r = caster.radius;
	v.centre = caster.position + node_pos.unrotated(caster.orientation);
	v.light_point = v.centre + Vector3{0, 3.0f * r, 0};
	v.bottom_point = v.centre - Vector3{0, 2.5f * r, 0};

	float circle_radius = 0, angle = 0, circle_distance = 0;
	if (!math_sphere_tangent_cone(v.light_point, v.centre, r, &circle_radius, &angle, &circle_distance))
		return false;
	const float t = std::tan(angle * 0.5f);
	v.tangent = t;

	const Vector3 up{0, 1, 0};
	const Vector3 right = caster.orientation.rvec;
	v.frame = Matrix3(right, up, up.cross(right));
	const float height = v.light_point.y - v.bottom_point.y;
	const float m = height * t;
	const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	v.box_min = v.box_max = v.bottom_point;
	for (int i = 0; i < 4; i++) {
		v.corners[i] = v.bottom_point + Vector3{signs[i][0] * m, 0, signs[i][1] * m}.unrotated(v.frame);
		for (int a = 0; a < 3; a++) {
			v.box_min[a] = std::fmin(v.box_min[a], v.corners[i][a]);
			v.box_max[a] = std::fmax(v.box_max[a], v.corners[i][a]);
		}
	}
	v.box_min.y = v.bottom_point.y;
	v.box_max.y = v.centre.y;

	v.planes[0] = Plane(Vector3{0, -1, 0}, v.bottom_point);
	const Vector3 sides[4] = {{-1, t, 0}, {0, t, 1}, {1, t, 0}, {0, t, -1}};
	for (int i = 0; i < 4; i++)
		v.planes[1 + i] = Plane(sides[i].normalized().unrotated(v.frame), v.light_point);
	v.planes[5] = Plane(up, v.centre);

	v.texture_scale = height / (v.light_point.y - v.centre.y) * 0.9f;
	// The texture's square: u = x * scale / (2 m) + 0.5 runs from 0 to 1 over
	// x = +-m / scale (likewise v over z), narrower than the pyramid's foot
	// (the scale is above 1): the pieces lose their clear margin, up to half
	// of a shadow's blended pixels when the floor lies well below the caster.
	const float half = m / v.texture_scale;
	const Vector3 across[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
	for (int i = 0; i < 4; i++) {
		const Vector3 n = across[i].unrotated(v.frame);
		v.planes[6 + i] = Plane(n, v.light_point + n * half);
	}
	v.alpha = fade;
	return true;
}

void shadow_cast(Room *room, const ShadowCaster &caster, float fade)
{
	if (shadows_drawn >= SHADOW_MAX_PER_FRAME)
		return;
	shadows_drawn++;
	ShadowVolume vol;
	if (!room || shadow_bitmap < 0 || !shadow_make_volume(caster, fade, &vol))
		return;
	draw_into_room(room, vol);

	if (shadow_room_movers) {
		ShadowMover movers[SHADOW_MAX_MOVERS];
		const int count = shadow_room_movers(room, movers, SHADOW_MAX_MOVERS);
		for (int i = 0; i < count; i++)
			draw_into_mover(vol, movers[i]);
	}

	for (int i = 0; i < room->portals.count; i++) {
		const Portal *p = static_cast<const Portal *>(room->portals.at(i));
		if (!boxes_overlap(p->box_min, p->box_max, vol.box_min, vol.box_max))
			continue;
		Room *other = p->room_a == room ? p->room_b : p->room_a;
		if (other && other != room)
			draw_into_room(other, vol);
	}
}

void shadow_do_frame()
{
	Room *const *rooms = nullptr;
	const int count = render_get_drawn_rooms(&rooms);
	shadows_drawn = 0;
	if (!shadows_enabled || !shadow_room_casters)
		return;
	for (int i = 0; i < count && shadows_drawn < SHADOW_MAX_PER_FRAME; i++)
		shadow_room_casters(rooms[i]);
}
