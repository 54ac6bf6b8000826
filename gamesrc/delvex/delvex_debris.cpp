/*
 * Runs two fixed pools whose members sit on linked rings, where a sentinel with a null next means
 * the pool is not set up yet. Loose pieces enter the waiting ring, are measured, and leave it as
 * debris or as smaller parts that queue up again. Chunks are built and thrown at a crater, moved
 * and bounced by the frame step, and aged and freed when their room is drawn. Hard floor impacts
 * of the moving chunks add up in shared totals, which one batched sound then empties.
 */
#include "gamesrc/delvex/delvex_debris.h"

#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/delvex.h"
#include "g_solid/face.h"
#include "g_solid/g_edit.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/room.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// ---- Piece nodes ----

DelvexPieceNode piece_nodes[DELVEX_PIECE_NODES];
// Two rings with a sentinel each: the pieces waiting and the free nodes.
DelvexPieceNode waiting_head, free_head;

void ring_init(DelvexPieceNode *head)
{
	head->next = head->prev = head;
}
void ring_append(DelvexPieceNode *head, DelvexPieceNode *n)
{
	n->prev = head->prev;
	n->next = head;
	head->prev->next = n;
	head->prev = n;
}
void ring_unlink(DelvexPieceNode *n)
{
	n->prev->next = n->next;
	n->next->prev = n->prev;
	n->next = n->prev = nullptr;
}
DelvexPieceNode *ring_first(DelvexPieceNode *head)
{
	return head->next != head ? head->next : nullptr;
}

// Gives up the piece without deleting it. The pointer must be cleared, because delvex_pieces_init
// deletes whatever a node still holds.
void release_node(DelvexPieceNode *n)
{
	n->piece = nullptr;
	ring_append(&free_head, n);
}

void free_piece(GSolid *piece)
{
	if (piece)
		gsolid_delete(piece, 1);
}

// The caller drops the piece afterwards without deleting it, as the debris is made from this very
// solid. The sound set stays at its default unless the radius exceeds 3 and the name is found.
void piece_to_debris(GSolid *piece, const Vector3 &centre)
{
	DebrisCreateInfo info;
	info.pos = centre;
	info.life = -1;
	info.material = 1;
	info.debris_flags = 0x40000018;
	info.obj_flags = 0;
	if (piece->bsphere_radius > 3.0f)
		if (const SoundSet *set = sound_set_by_name("big debris bounce"))
			info.sound_set = set;
	debris_create_from_solid(-1, piece, info);
}

// ---- Chunks ----

DelvexDebrisChunk chunks[DELVEX_CHUNKS];
// Rings with a sentinel each: active (oldest first) and free.
DelvexDebrisChunk active_head, free_chunks;
int active_count = 0;

// The batched impact sound.
int impact_count = 0;
// Both totals are sums that impact_sound divides by impact_count, so the three grow and are
// cleared together.
Vector3 impact_position_total = {0, 0, 0};
float impact_intensity_total = 0.0f;
int hit_sound_group = -1;
Timestamp impact_wait;

// The triangles' corners, each face of the box two triangles.
constexpr int TRIANGLE_CORNERS[DELVEX_CHUNK_TRIANGLES][3] = {
	{0, 2, 6}, {0, 6, 4}, {0, 3, 2}, {0, 1, 3}, {0, 1, 5}, {0, 5, 4},
	{7, 3, 1}, {7, 1, 5}, {7, 4, 6}, {7, 5, 4}, {7, 2, 3}, {7, 6, 2},
};

void chunk_ring_init(DelvexDebrisChunk *head)
{
	head->next = head->prev = head;
}
void chunk_append(DelvexDebrisChunk *head, DelvexDebrisChunk *c)
{
	c->prev = head->prev;
	c->next = head;
	head->prev->next = c;
	head->prev = c;
}
void chunk_unlink(DelvexDebrisChunk *c)
{
	c->prev->next = c->next;
	c->next->prev = c->prev;
	c->next = c->prev = nullptr;
}

// A reused chunk is already counted, so active_count stays as it is. Appending at the tail keeps
// the ring in order of age. The chunk comes with its old values, which the caller must overwrite.
DelvexDebrisChunk *chunk_alloc()
{
	DelvexDebrisChunk *c;
	if (active_count < DELVEX_CHUNKS && free_chunks.next != &free_chunks) {
		c = free_chunks.next;
		active_count++;
	} else {
		// A full pool gives the oldest chunk a new life.
		c = active_head.next;
	}
	chunk_unlink(c);
	chunk_append(&active_head, c);
	return c;
}

void chunk_free(DelvexDebrisChunk *c)
{
	chunk_unlink(c);
	active_count--;
	chunk_append(&free_chunks, c);
}

GSolid *level_solid()
{
	return level_globals.solid;
}

// The segment against the level's faces, then the room's liquid surface.
bool segment_test(const Vector3 &a, const Vector3 &b, Room *room, GFace **face, float *fraction, Vector3 *point)
{
	CollideResult hit;
	if (collide_ray_level(a, b, 1, &hit)) {
		*face = hit.face;
		*fraction = hit.fraction;
		*point = hit.point;
		return true;
	}
	if (room && room->has_liquid) {
		const float h = std::trunc(room->liquid_depth + room->box_min.y + 0.5f);
		// Only a downward crossing counts: from y 5 to y 1 with the surface at 4, the fraction is
		// 1 / 4 = 0.25. The null face is how callers tell liquid from level.
		if (b.y < h && h < a.y) {
			*face = nullptr;
			*fraction = (a.y - h) / (a.y - b.y);
			*point = a + (b - a) * *fraction;
			return true;
		}
	}
	return false;
}

Vector3 random_dir()
{
	Vector3 v;
	v.set_random_dir();
	return v;
}

void throw_chunk(DelvexDebrisChunk *c, const Vector3 &from)
{
	Vector3 u = c->position - from;
	u.normalize_safe();
	Vector3 d;
	vec_random_dir_cone(&d, u, 0.5f);
	c->velocity = c->size >= 0.13f ? d * (6.0f * (1.0f - c->normalised_size) * 1.4f) : d * 12.0f;
}

void build_chunk(DelvexDebrisChunk *c)
{
	c->fade_start = math_rand_range(1.0f, 4.0f);
	c->age = 0.0f;
	const float s = c->size;
	// Bit k of the corner number picks the side on axis k: corner 5 (binary 101) is positive on x
	// and z, negative on y. The random range makes each box irregular.
	for (int i = 0; i < DELVEX_CHUNK_CORNERS; i++)
		for (int k = 0; k < 3; k++)
			c->corners[i][k] =
				(i >> k & 1) ? math_rand_range(0.2f * s, 1.8f * s) : math_rand_range(-0.2f * s, -1.8f * s);
	int w = 0, h = 0;
	bm_get_size(c->texture, &w, &h);
	// A texture without size maps every corner to 0.
	const float su = w > 0 ? 32.0f / float(w) : 0.0f;
	const float sv = h > 0 ? 32.0f / float(h) : 0.0f;
	for (int t = 0; t < DELVEX_CHUNK_TRIANGLES; t++) {
		const Vector3 &c0 = c->corners[TRIANGLE_CORNERS[t][0]];
		const Vector3 &c1 = c->corners[TRIANGLE_CORNERS[t][1]];
		const Vector3 &c2 = c->corners[TRIANGLE_CORNERS[t][2]];
		Vector3 n = (c1 - c0).cross(c2 - c0);
		n.normalize_safe();
		// The texture is projected along the normal's dominant axis, using the other two
		// coordinates; a texture 64 wide advances 0.5 per unit. Coordinates are kept per triangle,
		// since triangles sharing a corner can project differently.
		int axis, a, b;
		Vector3::dominant_axis(n, &axis, &a, &b);
		for (int k = 0; k < 3; k++) {
			const int corner = TRIANGLE_CORNERS[t][k];
			c->triangles[t][k].corner = corner;
			c->triangles[t][k].u = su * c->corners[corner][a];
			c->triangles[t][k].v = sv * c->corners[corner][b];
		}
	}
}

// How far the chunk moves this frame: slower in liquid.
Vector3 move_end(const DelvexDebrisChunk *c, float dt)
{
	const float factor = c->room && room_point_in_liquid(c->room, &c->position) ? 0.2f : 1.0f;
	return c->position + c->velocity * (dt * factor);
}

// A clear path or a liquid surface lets the chunk reach the end of its step. A level face leaves
// the position alone and changes only the velocity, which takes effect next frame.
void move_chunk(DelvexDebrisChunk *c, float dt)
{
	if (!level_solid())
		return;
	const Vector3 end = move_end(c, dt);
	GFace *face = nullptr;
	float fraction = 1.0f;
	Vector3 point;
	if (!segment_test(c->position, end, c->room, &face, &fraction, &point)) {
		c->position = end;
		return;
	}
	if (!face) {
		static int splash = -2;
		if (splash == -2)
			splash = kclip_find("water_splash_medium");
		kclip_play(splash, c->room, nullptr, &point, 0.2f, -1, nullptr, true);
		c->position = end;
		return;
	}
	const Vector3 n = face->plane.normal;
	// Ground is a normal within about 45 degrees of straight up. Only ground uses up bounces and
	// makes the chunk harmless; other faces just deflect it.
	if (n.y >= 0.7f) {
		c->bounces_left--;
		c->flags |= DELVEX_CHUNK_HARMLESS;
		// Impacts at speed 2 or less, or under liquid, are not counted, and those above 10 count
		// as 10.
		const float speed2 = c->velocity.dot(c->velocity);
		if (speed2 > 4.0f && !(c->room && room_point_in_liquid(c->room, &point))) {
			impact_count++;
			impact_position_total = impact_position_total + c->position;
			impact_intensity_total += speed2 > 100.0f ? 10.0f : std::sqrt(speed2);
		}
		// Setting the age to fade_start begins the fade at once. With no bounces left, the frame
		// step skips this chunk from now on.
		if (c->bounces_left < 1) {
			c->age = c->fade_start;
			if (face_in_breakable_room(face))
				c->resting_room = face->room;
			return;
		}
	}
	const float k = -c->velocity.dot(n);
	float e = math_rand_range(0.1f, 0.4f);
	const float gravity = physics_get_gravity();
	// q compares the rebound speed e * k with the speed gravity takes along the normal in one
	// frame. Below 1, e is raised until they match: a rebound of 0.2 against 0.3 gives q = 0.67
	// and a new rebound of 0.3.
	const float q = -(e * k) / (dt * n.dot(Vector3{0.0f, -gravity, 0.0f}));
	if (q > 0.0f && q < 1.0f)
		e /= q;
	Vector3 d;
	vec_random_dir_cone(&d, n, 0.98f);
	// One k cancels the speed into the face and e * k sends the chunk back out. The random cone
	// varies the direction.
	c->velocity = c->velocity + d * ((1.0f + e) * k);
	c->spin_axis = random_dir();
	c->spin_rate = math_rand_range(PI, 2.0f * PI);
}

// The flag set on a hit lets one chunk hurt only once. Speed 4 at size 0.2 does 4 * 0.2 * 0.5 =
// 0.4 damage.
void hit_local_players(DelvexDebrisChunk *c)
{
	Player *player = player_local;
	if (!player)
		return;
	Entity *e = entity_from_handle(player->entity_handle);
	if (!e || e->room != c->room || !vec_spheres_overlap(e->pos, c->position, e->radius, c->size))
		return;
	c->flags |= DELVEX_CHUNK_HARMLESS;
	const float damage = c->velocity.length() * c->size * 0.5f;
	obj_apply_damage(e->handle, damage, -1, 0, 1, nullptr, -1, false);
	gib_spawn_blood_splat(c->position, c->room, nullptr, damage);
	Vector3 dir = c->velocity;
	dir.normalize_safe();
	player_add_damage_direction(player, player_damage_direction(player, dir));
}

// Impacts keep adding up while the wait runs. The mean intensity lies between 2 and 10, so the
// value passed to the sound runs from 0.6 to 1.0.
void impact_sound()
{
	if (impact_wait.elapsed())
		impact_wait.invalidate();
	if (impact_wait.valid() || impact_count < DELVEX_IMPACTS_PER_SOUND)
		return;
	const float n = (float)impact_count;
	const Vector3 at = impact_position_total * (1.0f / n);
	const float intensity = impact_intensity_total / n;
	foley_play_3d(hit_sound_group, at, (intensity * 0.1f + 1.0f) * 0.5f);
	// The more impacts were batched, the shorter the wait: 6 allow up to 0.85 * 200 = 170 ms, 40
	// or more allow none.
	impact_wait.set((int)(math_rand_float() * (1.0f - std::min(0.025f * n, 1.0f)) * 200.0f));
	impact_count = 0;
	impact_position_total = vec_zero;
	impact_intensity_total = 0.0f;
}

} // namespace

// ---- Pieces ----

void delvex_pieces_init()
{
	ring_init(&waiting_head);
	ring_init(&free_head);
	for (DelvexPieceNode &n : piece_nodes) {
		// A piece left from an interrupted processing goes with the level.
		free_piece(n.piece);
		n = DelvexPieceNode{};
		ring_append(&free_head, &n);
	}
}

bool delvex_piece_add(GSolid *piece, const Vector3 &centre)
{
	if (!free_head.next)
		delvex_pieces_init();
	DelvexPieceNode *n = ring_first(&free_head);
	if (!n)
		return false;
	ring_unlink(n);
	n->piece = piece;
	n->centre = centre;
	delvex_piece_measure(n);
	ring_append(&waiting_head, n);
	return true;
}

void delvex_piece_measure(DelvexPieceNode *n)
{
	// A box of 2 x 8 x 4 gives the y axis, longest 8 and ratio 8 / 2 = 4. Ties go to the later
	// axis.
	const Vector3 e = n->piece->box_max - n->piece->box_min;
	if (e.x > e.y && e.x > e.z) {
		n->long_axis = {1, 0, 0};
		n->longest = e.x;
	} else if (e.y > e.z) {
		n->long_axis = {0, 1, 0};
		n->longest = e.y;
	} else {
		n->long_axis = {0, 0, 1};
		n->longest = e.z;
	}
	n->ratio = n->longest / std::min(e.x, std::min(e.y, e.z));
}

int delvex_process_pieces()
{
	if (!waiting_head.next)
		delvex_pieces_init();
	int cuts = 0;
	// Parts of a cut go to the tail and are judged again. The cut limit guarantees an end, since
	// after it each remaining piece becomes debris as it is.
	while (DelvexPieceNode *node = ring_first(&waiting_head)) {
		GSolid *piece = node->piece;
		const float r = piece->bsphere_radius;
		// longest / ratio is the shortest side, so a cut needs a piece over three times as long as
		// it is thin, or more than 10 thick.
		const bool cut = r >= 1.5f && (node->ratio > 3.0f || node->longest / node->ratio > 10.0f) &&
				 cuts < DELVEX_MAX_CUTS;
		ring_unlink(node);
		if (!cut) {
			piece_to_debris(piece, node->centre);
			release_node(node);
			continue;
		}
		cuts++;
		const float longest = node->longest;
		GSolid *cutter = gsolid_make_box(2.0f * longest, 2.0f * longest, 0.2f, 0, 0, 0);
		Vector3 forward;
		vec_random_dir_cone(&forward, node->long_axis, 0.95f);
		Matrix3 orient;
		orient.set_from_unit_forward(forward);
		// The piece is held around its centre, so the offset counts from the middle: a piece 20
		// long is cut at most 2 away from it.
		const Vector3 at = node->long_axis * math_rand_range(-0.1f * longest, 0.1f * longest);
		// The two flips belong together: the second undoes the first before the result is labelled
		// and measured.
		gsolid_flip_faces(piece);
		gbool_run(piece, cutter, 1, &at, &orient, nullptr, 0, 0.0f, nullptr, nullptr, nullptr);
		gsolid_flip_faces(piece);
		free_piece(cutter);

		const int groups = gsolid_label_groups(piece);
		// A cut that left no faces leaves nothing to throw.
		if (groups < 1) {
			free_piece(piece);
			release_node(node);
			continue;
		}
		for (int j = 1; j < groups; j++) {
			GSolid *sub = gsolid_copy_piece(piece, j);
			if (!sub)
				continue;
			Vector3 c;
			// The part's centre is an offset from the parent's, so node->centre must not change
			// until the loop has placed all parts.
			gsolid_piece_center(sub, &c);
			DelvexPieceNode *n2 = ring_first(&free_head);
			// A part with a larger sphere than its parent is dropped, as is one that finds no free
			// node.
			if (sub->bsphere_radius <= r && n2) {
				ring_unlink(n2);
				n2->piece = sub;
				n2->centre = node->centre + c;
				delvex_piece_measure(n2);
				ring_append(&waiting_head, n2);
			} else {
				free_piece(sub);
			}
		}
		Vector3 c;
		gsolid_piece_center(piece, &c);
		if (piece->bsphere_radius <= r) {
			node->centre = node->centre + c;
			delvex_piece_measure(node);
			ring_append(&waiting_head, node);
		} else {
			free_piece(piece);
			release_node(node);
		}
	}
	return cuts;
}

int delvex_pieces_waiting()
{
	int n = 0;
	// An unset ring has a null link that would never reach the sentinel, so it counts as 0 here.
	if (waiting_head.next)
		for (DelvexPieceNode *p = waiting_head.next; p != &waiting_head; p = p->next)
			n++;
	return n;
}

// ---- Chunks ----

void delvex_debris_level_init()
{
	chunk_ring_init(&active_head);
	chunk_ring_init(&free_chunks);
	for (DelvexDebrisChunk &c : chunks)
		chunk_append(&free_chunks, &c);
	active_count = 0;
	hit_sound_group = foley_find("Delvex Debris Hit");
	impact_count = 0;
	impact_position_total = vec_zero;
	impact_intensity_total = 0.0f;
	impact_wait.invalidate();
}

int delvex_debris_estimate_count(const Vector3 &p, float s, Room *room)
{
	// Only probes that hit a non-detail face leave something over, s minus the fraction. With s =
	// 2 and three hits at 0.5, the total is 28 - 1.5 - 22 = 4.5, which gives 9 chunks.
	float total = 14.0f * s;
	// This is s / sqrt(3), which makes the diagonal probes as long as those along the axes.
	const float k = 0.57735f * s;
	const Vector3 probes[14] = {
		{s, 0, 0},   {-s, 0, 0},  {0, s, 0},	{0, -s, 0},  {0, 0, s},	 {0, 0, -s},  {k, k, k},
		{-k, k, k},  {k, -k, k},  {-k, -k, k},	{k, k, -k},  {-k, k, -k}, {k, -k, -k}, {-k, -k, -k},
	};
	for (const Vector3 &d : probes) {
		GFace *face = nullptr;
		float fraction = 1.0f;
		Vector3 point;
		if (segment_test(p, p + d, room, &face, &fraction, &point) && face &&
		    !(face->attributes.flags & FACE_DETAIL))
			total -= fraction;
		else
			total -= s;
	}
	return std::min((int)std::floor(2.0f * total), DELVEX_MAX_CHUNKS_THROWN);
}

void delvex_debris_create(const Vector3 &centre, float size, const Vector3 &direction, int texture, Room *room)
{
	if (!active_head.next)
		delvex_debris_level_init();
	for (DelvexDebrisChunk *c = active_head.next; c != &active_head; c = c->next) {
		if (c->resting_room || vec_dist_approx(c->position, centre) >= size)
			continue;
		c->bounces_left = (int)std::floor(math_rand_range(3.0f, 5.0f));
		throw_chunk(c, centre);
	}

	GSolid *level = level_solid();
	// The start must lie in a room: tried are a point along the direction, up to seven random
	// points equally far from the centre, and last the centre with the caller's room.
	Vector3 start = centre + direction * (0.1f * size);
	Room *start_room = level ? gsolid_find_room(level, nullptr, start, start) : nullptr;
	for (int i = 0; i < 7 && !start_room && level; i++) {
		start = centre + random_dir() * (0.1f * size);
		start_room = gsolid_find_room(level, nullptr, start, start);
	}
	if (!start_room) {
		start = centre;
		start_room = room;
	}
	if (!start_room)
		return;
	const int n = delvex_debris_estimate_count(start, size, start_room);
	for (int i = 0; i < n; i++) {
		const Vector3 q = random_dir() * (size * math_rand_range(0.0f, 0.5f));
		DelvexDebrisChunk *c = chunk_alloc();
		c->flags = 0;
		c->position = start + q;
		c->room = start_room;
		GFace *face = nullptr;
		float fraction = 1.0f;
		Vector3 point;
		if (segment_test(start, c->position, start_room, &face, &fraction, &point))
			c->position = point;
		c->orientation.set_identity();
		const float f = math_rand_float();
		// Cubing favours small chunks: f = 0.5 gives 0.125 * 0.2 + 0.05 = 0.075. Sizes from 0.05
		// to 0.25 become 0 to 1 in normalised_size.
		c->size = f * f * f * 0.2f + 0.05f;
		if (c->size < 0.15f)
			c->flags |= DELVEX_CHUNK_HARMLESS;
		c->normalised_size = (c->size - 0.05f) * 5.0f;
		c->bounces_left = os_rand() % 3 + 3;
		c->resting_room = nullptr;
		c->texture = texture;
		c->spin_axis = random_dir();
		c->spin_rate = math_rand_range(PI, 2.0f * PI);
		// Building reads the size and texture, throwing reads the position and both sizes, so
		// these must be set before.
		build_chunk(c);
		throw_chunk(c, start);
	}
}

void delvex_debris_do_frame()
{
	if (!active_head.next || active_count == 0)
		return;
	const float dt = frame_time;
	GSolid *level = level_solid();
	for (DelvexDebrisChunk *c = active_head.next; c != &active_head; c = c->next) {
		if (c->bounces_left <= 0)
			continue;
		if (level) {
			const Vector3 end = move_end(c, dt);
			Vector3 lo, hi;
			// The box spans this step with 2 units to spare on each side. The gathered faces serve
			// one chunk and are cleared before the next.
			for (int k = 0; k < 3; k++) {
				lo[k] = std::fmin(c->position[k], end[k]) - 2.0f;
				hi[k] = std::fmax(c->position[k], end[k]) + 2.0f;
			}
			gsolid_gather_faces(level, lo, hi);
			move_chunk(c, dt);
			gsolid_clear_gathered_faces();
		}
		if (c->bounces_left <= 0)
			continue;
		c->velocity.y -= physics_get_gravity() * dt;
		const Matrix3 spin(c->spin_axis, c->spin_rate * dt);
		mat_multiply(c->orientation, &c->orientation, spin);
		if (!(c->flags & DELVEX_CHUNK_HARMLESS))
			hit_local_players(c);
	}
	impact_sound();
}

void delvex_debris_render_room(Room *room)
{
	if (!active_head.next)
		return;
	for (DelvexDebrisChunk *c = active_head.next, *next; c != &active_head; c = next) {
		// Read before anything else, because chunk_free relinks c into the free ring.
		next = c->next;
		if (c->room != room)
			continue;
		// A chunk is freed once its one-second fade is over. It ages only here, while its room is
		// drawn and the game is not paused, so an unseen chunk stays until it is drawn or reused.
		if (c->age > c->fade_start + 1.0f) {
			chunk_free(c);
			continue;
		}
		if (!game_is_paused())
			c->age += frame_time;
		int alpha = 255;
		if (c->age > c->fade_start)
			alpha = std::clamp((int)((1.0f - (c->age - c->fade_start)) * 255.0f), 0, 255);
		gr_3d_debris_chunk(*c, alpha);
	}
}

void delvex_debris_fade_near(const Vector3 &point, float distance)
{
	if (!active_head.next)
		return;
	for (DelvexDebrisChunk *c = active_head.next; c != &active_head; c = c->next)
		if (c->bounces_left <= 0 && vec_dist_squared(c->position, point) < distance * distance)
			c->age = c->fade_start;
}

DelvexDebrisChunk *delvex_debris_next(const DelvexDebrisChunk *c)
{
	if (!active_head.next)
		return nullptr;
	// c must still be active: the links of a freed chunk run through the free ring, which does not
	// contain this sentinel.
	DelvexDebrisChunk *n = c ? c->next : active_head.next;
	return n != &active_head ? n : nullptr;
}

int delvex_debris_active_count()
{
	return active_count;
}

int delvex_debris_impact_count()
{
	return impact_count;
}
