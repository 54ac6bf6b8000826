/*
 * Reads a table that says, per kind of movement and per axis, which frame drives an entity's
 * motion, and applies those rules to vectors. Reading fills one static array of sixteen records;
 * the lookups hand out pointers into it, and the vector functions pick the record the entity
 * points at. Movement goes from local components to world axes, while rotation goes from world to
 * body coordinates and is split between body and eye. Because the records are shared, reading the
 * table again changes them in place for every holder of a pointer.
 */
#include "gamesrc/gameplay/movemode.h"

#include "gamesrc/entity/entity.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

// The position in this list is the kind's index into the records, so the order must match
// MoveModeKind.
const char *const movemode_names[MOVEMODE_KINDS] = {
	"none", "run",	   "climb",	"fall",	 "swim",	"apc",	   "apc fall", "sub",
	"sub fall", "fighter", "turret", "robot fly", "hover", "freelookcam", "deadcam", "free fly",
};

namespace {

MoveMode modes[MOVEMODE_KINDS];

// The indices of both lists are the MOVE_REF and ROT_REF values stored in a record, so neither may
// be reordered alone.
const char *const move_ref_names[4] = {"none", "eye", "body", "parent"};
const char *const rot_ref_names[4] = {"none", "eye-obj", "body-obj", "body-world"};

int name_index(const char *name, const char *const *names, int count)
{
	for (int i = 0; i < count; i++)
		if (cstr_compare_nocase(name, names[i]) == 0)
			return i;
	return -1;
}

// An unknown reference name is taken as 0, "none", so a misspelt one turns the axis off instead of
// stopping the read.
int read_ref(TableParser &tp, const char *key, const char *const *names)
{
	parse_required_string(tp, key);
	char name[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, name, sizeof name, '"', '"');
	const int i = name_index(name, names, 4);
	return i < 0 ? 0 : i;
}

float component(const Vector3 &v, int i)
{
	return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

void set_component(Vector3 &v, int i, float value)
{
	(i == 0 ? v.x : i == 1 ? v.y : v.z) = value;
}

const Vector3 &row(const Matrix3 &m, int i)
{
	return i == 0 ? m.rvec : i == 1 ? m.uvec : m.fvec;
}

// A null entity, or one without a mode, gets the record in slot 0, so callers need no null check
// for the mode itself.
const MoveMode &mode_of(const Entity *e)
{
	return e && e->movemode ? *e->movemode : modes[0];
}

// The dot product with each row of the body's matrix gives the vector's component along that body
// axis. The entity must not be null.
Vector3 in_body(const Entity *e, const Vector3 &w)
{
	const Matrix3 &b = e->physics.orient;
	return {b.rvec.dot(w), b.uvec.dot(w), b.fvec.dot(w)};
}

} // namespace

void movemode_read_table(TableParser &tp)
{
	for (int i = 0; i < MOVEMODE_KINDS; i++)
		modes[i] = MoveMode{};
	parse_required_string(tp, "#movement modes");
	// The keys of an entry are read in a fixed order: the name, three move references, then three
	// rotation references, each as x, y, z.
	while (!parse_optional_string(tp, "#end")) {
		parse_required_string(tp, "$name:");
		char name[PARSE_NAME_SIZE];
		parse_read_delimited_string(tp, name, sizeof name, '"', '"');
		MoveMode m;
		static const char *const move_keys[3] = {"$move x ref:", "$move y ref:", "$move z ref:"};
		static const char *const rot_keys[3] = {"$rot x ref:", "$rot y ref:", "$rot z ref:"};
		for (int a = 0; a < 3; a++)
			m.move_ref[a] = read_ref(tp, move_keys[a], move_ref_names);
		for (int a = 0; a < 3; a++)
			m.rot_ref[a] = read_ref(tp, rot_keys[a], rot_ref_names);
		// A name that is none of the kinds is read and dropped.
		const int kind = name_index(name, movemode_names, MOVEMODE_KINDS);
		if (kind < 0)
			continue;
		m.kind = kind;
		m.defined = true;
		// A kind listed twice keeps its last entry, as the whole record is replaced.
		modes[kind] = m;
	}
}

void movemode_open_table()
{
	TableParser tp;
	if (parse_open(tp, "movemodes.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("gamesrc/gameplay/movemode", __LINE__, "Unable to open movemodes.tbl");
	movemode_read_table(tp);
}

const MoveMode *movemode_by_index(int index)
{
	if (index < 0 || index >= MOVEMODE_KINDS || !modes[index].defined)
		return &modes[0];
	return &modes[index];
}

const MoveMode *movemode_by_name(const char *name)
{
	const int kind = name ? name_index(name, movemode_names, MOVEMODE_KINDS) : -1;
	return kind < 0 ? nullptr : movemode_by_index(kind);
}

Vector3 movemode_move_to_world(const Entity *entity, const Vector3 &local)
{
	const MoveMode &m = mode_of(entity);
	static const Matrix3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 out = {0, 0, 0};
	for (int a = 0; a < 3; a++) {
		Vector3 axis = {0, 0, 0};
		switch (m.move_ref[a]) {
		case MOVE_REF_EYE:
			axis = row(entity->eye_orient, a);
			break;
		case MOVE_REF_BODY:
			axis = row(entity->physics.orient, a);
			break;
		case MOVE_REF_PARENT:
			// Without a parent frame the identity makes this axis the world's own.
			axis = row(entity->move_frame ? *entity->move_frame : identity, a);
			break;
		default:
			break;
		}
		// Each local component scales its chosen axis, and the scaled axes are summed: with z set
		// to "body", a local (0, 0, 2) gives twice the body's fvec. A "none" axis stays zero and
		// adds nothing.
		out += axis * component(local, a);
	}
	return out;
}

Vector3 movemode_rotation_from_world(const Entity *entity, const Vector3 &world)
{
	const MoveMode &m = mode_of(entity);
	Vector3 r = {0, 0, 0};
	for (int a = 0; a < 3; a++) {
		if (m.rot_ref[a] == ROT_REF_BODY_OBJ) {
			const Vector3 &axis = row(entity->physics.orient, a);
			// Keeps only the part of the rotation about this body axis, which relies on the matrix
			// rows having unit length.
			r += axis * axis.dot(world);
		} else if (m.rot_ref[a] == ROT_REF_BODY_WORLD) {
			// Adds to the component rather than setting it, since a body-obj axis handled earlier
			// may already have contributed to it. For y and a world rotation of (1, 2, 3) this
			// adds (0, 2, 0).
			set_component(r, a, component(r, a) + component(world, a));
		}
	}
	return in_body(entity, r);
}

Vector3 movemode_body_rotation_axes(const Entity *entity, const Vector3 &rotation)
{
	const MoveMode &m = mode_of(entity);
	Vector3 out = rotation;
	// This complements movemode_eye_rotation_axes: with references body-world, eye-obj and none, a
	// rotation of (1, 2, 3) gives (1, 0, 0) here and (0, 2, 0) there, and the "none" part is lost
	// in both.
	for (int a = 0; a < 3; a++)
		if (m.rot_ref[a] == ROT_REF_NONE || m.rot_ref[a] == ROT_REF_EYE_OBJ)
			set_component(out, a, 0.0f);
	return out;
}

Vector3 movemode_eye_rotation_from_world(const Entity *entity, const Vector3 &world)
{
	return movemode_eye_rotation_axes(entity, in_body(entity, world));
}

Vector3 movemode_eye_rotation_axes(const Entity *entity, const Vector3 &rotation)
{
	const MoveMode &m = mode_of(entity);
	Vector3 out = rotation;
	for (int a = 0; a < 3; a++)
		if (m.rot_ref[a] != ROT_REF_EYE_OBJ)
			set_component(out, a, 0.0f);
	return out;
}
