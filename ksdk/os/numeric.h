#pragma once
// Small numeric helpers and a printf-like formatter that also prints the
// engine's own types (vectors, matrices, strings) into the shared scratch text.
#include <concepts>
#include <cstddef>
#include <initializer_list>

#include "ksdk/math/rand.h" // math_rand_float, math_rand_range
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

// A shared 512-byte text buffer; every user overwrites it, so a text returned
// in it stays valid only until the next user writes it.
constexpr int SCRATCH_TEXT_SIZE = 512;
extern char scratch_text[SCRATCH_TEXT_SIZE];

// x + 0.5 truncated toward zero: -0.7 gives 0 and -1.5 gives -1.
int math_round(float x);
// The angle whose tangent is y/x, in [-pi/2, 3pi/2): the third quadrant gives
// angles between pi and 3pi/2 (headings are measured this way).
float math_atan2(float y, float x);
// a*d - b*c.
float math_det2(float a, float b, float c, float d);

// One argument of format_debug_text. The formatter is type-safe: each argument
// carries its kind, so an engine type is never read as the wrong one.
struct FormatArg {
	enum Kind { INT, DOUBLE, TEXT, STRING, VECTOR, MATRIX } kind;
	union {
		int i;
		double d;
		const char *s;
		const String *str;
		Vector3 v;
		Vector3 rows[3];
	};

	FormatArg(int x) : kind(INT), i(x) {}
	FormatArg(unsigned x) : kind(INT), i((int)x) {}
	FormatArg(char x) : kind(INT), i((unsigned char)x) {}
	FormatArg(double x) : kind(DOUBLE), d(x) {}
	FormatArg(float x) : kind(DOUBLE), d(x) {}
	FormatArg(const char *x) : kind(TEXT), s(x) {}
	FormatArg(std::nullptr_t) : kind(TEXT), s(nullptr) {}
	FormatArg(const String &x) : kind(STRING), str(&x) {}
	FormatArg(const Vector3 &x) : kind(VECTOR), v(x) {}
	// Any 3x3 orientation with the rows rvec, uvec and fvec.
	template <class M>
		requires requires(const M &m) {
			{ m.rvec } -> std::convertible_to<const Vector3 &>;
			{ m.uvec } -> std::convertible_to<const Vector3 &>;
			{ m.fvec } -> std::convertible_to<const Vector3 &>;
		}
	FormatArg(const M &m) : kind(MATRIX), rows{m.rvec, m.uvec, m.fvec}
	{
	}
};

// Formats into scratch_text and returns it. Conversions: "%%", "%c", "%d", "%i",
// "%f" (3 decimals), "%k" (a byte size), "%m" (a matrix, three rows), "%s" ("(null)"
// for a null text), "%t" (a String), "%v" (a vector, 5 decimals), "%x". Any other
// letter after '%' appends nothing and takes no argument; a missing argument, or
// one of a kind the conversion cannot show, appends nothing. The text is cut at
// 511 characters. A null format gives an empty text.
const char *format_debug_text_args(const char *format, std::initializer_list<FormatArg> args);

template <class... Args>
const char *format_debug_text(const char *format, const Args &...args)
{
	return format_debug_text_args(format, {FormatArg(args)...});
}
