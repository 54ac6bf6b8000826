/*
 * Provides small float helpers and builds debug text from a format string and a list of typed
 * arguments. The formatter appends each piece through Scratch to one shared buffer, cutting at its
 * end, and returns that buffer. Each call therefore overwrites the previous result, so a caller
 * must copy text it wants to keep.
 */
#include "ksdk/os/numeric.h"

#include <cmath>
#include <cstdio>
#include <cstring>

char scratch_text[SCRATCH_TEXT_SIZE];

int math_round(float x)
{
	// The cast drops the fraction: 2.5 becomes 3.0 and gives 3, 2.4 becomes 2.9 and gives 2.
	return (int)(x + 0.5f);
}

float math_atan2(float y, float x)
{
	if (x != 0.0f) {
		float a = atanf(y / x);
		// atanf covers only the right half-plane, so a negative x is turned by half a circle: y =
		// 1, x = -1 gives -0.785 + 3.142 = 2.356.
		if (x < 0.0f)
			a += 3.1415927f;
		return a;
	}
	if (y > 0.0f)
		return 1.5707964f;
	if (y < 0.0f)
		return -1.5707964f;
	return 0.0f;
}

float math_det2(float a, float b, float c, float d)
{
	return a * d - b * c;
}

namespace {

struct Scratch {
	int len = 0;
	void put(const char *t)
	{
		size_t n = strlen(t);
		// Leaves out the terminator's byte, so a full buffer has room 0 and further text is
		// dropped.
		size_t room = (size_t)(SCRATCH_TEXT_SIZE - 1 - len);
		if (n > room)
			n = room;
		memcpy(scratch_text + len, t, n);
		len += (int)n;
		scratch_text[len] = 0;
	}
	void putc(char c)
	{
		char t[2] = {c, 0};
		put(t);
	}
};

void put_row(Scratch &out, const char *format, const Vector3 &v)
{
	char t[400];
	snprintf(t, sizeof t, format, 5, (double)v.x, 5, (double)v.y, 5, (double)v.z);
	out.put(t);
}

} // namespace

const char *format_debug_text_args(const char *format, std::initializer_list<FormatArg> args)
{
	Scratch out;
	scratch_text[0] = 0;
	if (!format)
		return scratch_text;
	const FormatArg *next = args.begin();
	// Yields null once the arguments run out, and the conversion then prints nothing.
	auto take = [&]() -> const FormatArg * { return next != args.end() ? next++ : nullptr; };
	char t[400];
	for (const char *p = format; *p; p++) {
		if (*p != '%') {
			out.putc(*p);
			continue;
		}
		char c = *++p;
		// A lone '%' at the end must stop here, before the loop steps past the terminator.
		if (!c)
			break;
		const FormatArg *a = nullptr;
		// A known conversion other than %% takes its argument even when the kind does not match,
		// so later conversions keep their own arguments.
		switch (c) {
		case '%':
			out.putc('%');
			break;
		case 'c':
			if ((a = take()) && a->kind == FormatArg::INT)
				out.putc((char)(a->i & 0xFF));
			break;
		case 'd':
		case 'i':
			if ((a = take()) && a->kind == FormatArg::INT) {
				cstr_from_int(t, sizeof t, a->i);
				out.put(t);
			}
			break;
		case 'x':
			if ((a = take()) && a->kind == FormatArg::INT) {
				snprintf(t, sizeof t, "%x", (unsigned)a->i);
				out.put(t);
			}
			break;
		case 'k':
			if ((a = take()) && a->kind == FormatArg::INT) {
				cstr_from_byte_size(t, sizeof t, a->i);
				out.put(t);
			}
			break;
		case 'f':
			if ((a = take()) && (a->kind == FormatArg::DOUBLE || a->kind == FormatArg::INT)) {
				float v = a->kind == FormatArg::DOUBLE ? (float)a->d : (float)a->i;
				cstr_from_float(t, sizeof t, v, 3);
				out.put(t);
			}
			break;
		case 's':
			if ((a = take()) && a->kind == FormatArg::TEXT)
				out.put(a->s ? a->s : "(null)");
			break;
		case 't':
			if ((a = take()) && a->kind == FormatArg::STRING)
				out.put(a->str->c_str());
			break;
		case 'v':
			if ((a = take()) && a->kind == FormatArg::VECTOR) {
				cstr_from_vector(t, sizeof t, a->v, 5);
				out.put(t);
			}
			break;
		case 'm':
			if ((a = take()) && a->kind == FormatArg::MATRIX) {
				put_row(out, "\n| %.*f %.*f %.*f |\n", a->rows[0]);
				put_row(out, "| %.*f %.*f %.*f |\n", a->rows[1]);
				put_row(out, "| %.*f %.*f %.*f |\n", a->rows[2]);
			}
			break;
		default:
			// Unknown conversion: nothing appended, no argument taken.
			break;
		}
	}
	return scratch_text;
}
