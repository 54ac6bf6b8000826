/*
 * Implements the owning text class together with case-blind comparison, number formatting, a
 * line-limited text buffer and helpers on plain character arrays. Text assigned to a string goes
 * through assign_text, which frees, reuses or replaces the heap buffer, while appending builds a
 * new buffer before the old one is released. The string_ comparison functions all rest on order(),
 * which settles null and empty texts before looking at characters. The number builders format into
 * a stack array through the cstr_ helpers and then copy the result into a string.
 */
#include "ksdk/os/kstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stands in for the missing buffer of an empty string, so c_str() never returns null.
const char empty_text[1] = {0};
// Separate from empty_text because char_at hands it out as a writable reference.
char spare_char = 0;

inline char lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

inline char upper(char c)
{
	return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

inline bool is_blank_char(char c)
{
	return c == ' ' || c == '\t' || c == '\n';
}

// Case-insensitive comparison of two texts (ASCII letters fold; no locale).
int compare_nocase(const char *a, const char *b)
{
	// Bytes are compared as unsigned, so those above 127 sort after the ASCII letters. Equal texts
	// end the loop when both reach their terminator.
	for (;; a++, b++) {
		unsigned char ca = (unsigned char)lower(*a), cb = (unsigned char)lower(*b);
		if (ca != cb || ca == 0)
			return (int)ca - (int)cb;
	}
}

bool text_empty(const char *t)
{
	return !t || !t[0];
}

// -1, 0 or 1 with empties sorting first.
int order(const char *a, const char *b)
{
	// Nulls must be settled here, since compare_nocase reads through both pointers.
	bool ea = text_empty(a), eb = text_empty(b);
	if (ea || eb)
		return ea == eb ? 0 : (ea ? -1 : 1);
	int c = compare_nocase(a, b);
	return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The source needs no terminator within n bytes. The memmove lets out and from overlap, so the
// trimming copies can work on one buffer.
void copy_bounded(char *out, size_t out_size, const char *from, size_t n)
{
	if (!out || out_size == 0)
		return;
	n = std::min(n, out_size - 1);
	memmove(out, from, n);
	out[n] = 0;
}

} // namespace

// ---- String storage ----

void String::replace_buffer(int len)
{
	// Frees the old text first, so a caller that still needs it must copy it beforehand. The
	// members describe an empty string before the allocation, so a throwing new leaves no dangling
	// pointer. The new buffer is zero-filled and reads as empty text.
	delete[] buf_;
	buf_ = nullptr;
	len_ = 0;
	if (len > 0) {
		buf_ = new char[(size_t)len + 1]();
		len_ = len;
	}
}

String::String(const char *text)
{
	// The member defaults have already set a null buffer and length 0, which assign_text needs
	// because it inspects and may delete the old buffer.
	assign_text(text);
}

String::String(char c)
{
	set_char(c);
}

String::String(int size)
{
	set_size(size);
}

String::String(const String &other)
{
	assign_text(other.buf_);
}

String::String(String &&other) noexcept : len_(other.len_), buf_(other.buf_)
{
	// The source gives up its buffer, so that its destructor does not free what now belongs here.
	other.len_ = 0;
	other.buf_ = nullptr;
}

String &String::operator=(String &&other) noexcept
{
	// Without this test, moving a string onto itself would free the buffer it is about to take.
	if (this != &other) {
		delete[] buf_;
		len_ = other.len_;
		buf_ = other.buf_;
		other.len_ = 0;
		other.buf_ = nullptr;
	}
	return *this;
}

String::~String()
{
	delete[] buf_;
}

void String::set_text(const char *text, int max_len)
{
	if (!text) {
		replace_buffer(0);
		return;
	}
	// strnlen reads no further than max_len, so a piece from the middle of a longer text can be
	// passed, as substr and mid do.
	size_t n = max_len >= 0 ? strnlen(text, (size_t)max_len) : strlen(text);
	if (n == 0) {
		replace_buffer(0);
		return;
	}
	// The source may lie inside our own buffer: copy before releasing it.
	char *fresh = new char[n + 1];
	memcpy(fresh, text, n);
	fresh[n] = 0;
	delete[] buf_;
	buf_ = fresh;
	len_ = (int)n;
}

void String::set_char(char c)
{
	if (c == 0) {
		replace_buffer(0);
		return;
	}
	// A length word of 1 means the buffer already has the two bytes needed.
	if (len_ != 1)
		replace_buffer(1);
	buf_[0] = c;
	buf_[1] = 0;
}

void String::set_size(int n)
{
	replace_buffer(0);
	if (n < 0)
		n = 0;
	// An empty text in a buffer of n + 1 bytes, even for n = 0.
	buf_ = new char[(size_t)n + 1]();
	// The length word becomes n although length() still counts 0. That opens all n positions to
	// char_at for filling in.
	len_ = n;
}

String &String::assign(const String &other)
{
	if (&other == this)
		return *this;
	return assign_text(other.buf_);
}

String &String::assign_text(const char *text)
{
	// Our own buffer already holds the wanted text. Passing null falls through and empties the
	// string.
	if (text && text == buf_)
		return *this;
	// The length is compared with the length word, not the current text length, because the word
	// tells how much the buffer holds. A match means the text and its terminator fit exactly.
	size_t n = text ? strlen(text) : 0;
	if (n == 0) {
		replace_buffer(0);
	} else if ((int)n == len_ && buf_) {
		// Same size: reuse the buffer (the common per-frame name assignment).
		memmove(buf_, text, n + 1);
	} else {
		set_text(text);
	}
	return *this;
}

String &String::assign_char(char c)
{
	set_char(c);
	return *this;
}

void String::append(const String &other)
{
	// Copy first: other may be this string.
	String tail(other);
	append_text(tail.buf_);
}

void String::append_text(const char *text)
{
	if (text_empty(text))
		return;
	// Joins at the end of the visible text, not at the length word: "ab  " trimmed to "ab" still
	// has word 4, and appending "cde" gives a = 2, b = 3 and a new word of 5.
	size_t a = (size_t)length(), b = strlen(text);
	char *fresh = new char[a + b + 1];
	memcpy(fresh, c_str(), a);
	// b + 1 brings the terminator along. The old buffer is released only after this copy, so text
	// may point into this string.
	memcpy(fresh + a, text, b + 1);
	delete[] buf_;
	buf_ = fresh;
	len_ = (int)(a + b);
}

void String::append_char(char c)
{
	// A zero character makes this an empty text, and append_text then changes nothing.
	char t[2] = {c, 0};
	append_text(t);
}

const char *String::c_str() const
{
	return buf_ ? buf_ : empty_text;
}

int String::length() const
{
	return buf_ ? (int)strlen(buf_) : 0;
}

bool String::is_blank() const
{
	return cstr_is_blank(c_str());
}

char &String::char_at(int i)
{
	// The limit is the length word, so the final terminator at index len_ cannot be overwritten
	// through the reference.
	if (buf_ && i >= 0 && i < len_)
		return buf_[i];
	// Cleared on each use, so an earlier stray write is not read back as a character.
	spare_char = 0;
	return spare_char;
}

// ---- Pieces ----

String String::substr(int first, int last) const
{
	String out;
	if (!buf_)
		return out;
	// With a length word of 0, last becomes -1 and the range test below returns an empty text.
	if (last < 0 || last >= len_)
		last = len_ - 1;
	if (first < 0)
		first = 0;
	if (first > last)
		return out;
	// Both ends are included: on "hello", substr(1, 3) copies 3 - 1 + 1 = 3 characters, "ell".
	out.set_text(buf_ + first, last - first + 1);
	return out;
}

String String::left(int n) const
{
	// Without a buffer the length is 0, so n >= 0 returns the empty string itself and a negative n
	// skips the copy; buf_ is never read.
	int len = length();
	if (n >= len)
		return *this;
	String out;
	if (n > 0)
		out.set_text(buf_, n);
	return out;
}

String String::right(int n) const
{
	int len = length();
	if (n >= len)
		return *this;
	// From here n is below the length, so the offset len - n stays inside the text: right(2) of
	// "hello" starts at 3 and gives "lo".
	String out;
	if (n > 0)
		out.set_text(buf_ + (len - n), n);
	return out;
}

String String::mid(int position, int n) const
{
	int len = length();
	String out;
	if (position < 0)
		position = 0;
	if (position >= len || n <= 0)
		return out;
	// Subtracting from len avoids the overflow that position + n could cause for a huge n. On
	// "hello", mid(3, 10) copies min(10, 2) characters, "lo".
	out.set_text(buf_ + position, std::min(n, len - position));
	return out;
}

int String::find(const char *text, bool from_end) const
{
	if (text_empty(text))
		return 0;
	// A string without a buffer has length 0 and leaves at the next test, so match_at never reads
	// a null buf_.
	int len = length(), plen = (int)strlen(text);
	if (plen > len)
		return -1;
	auto match_at = [&](int i) {
		for (int k = 0; k < plen; k++)
			if (lower(buf_[i + k]) != lower(text[k]))
				return false;
		return true;
	};
	if (from_end) {
		// Starts at the last place the pattern fits: "ab" in "abcab" is tried at 5 - 2 = 3 first
		// and found there.
		for (int i = len - plen; i >= 0; i--)
			if (match_at(i))
				return i;
	} else {
		for (int i = 0; i + plen <= len; i++)
			if (match_at(i))
				return i;
	}
	return -1;
}

void String::trim_left()
{
	if (!buf_)
		return;
	// The terminator is not a blank, so the scan stops by itself on an all-blank text.
	char *p = buf_;
	while (is_blank_char(*p))
		p++;
	if (p != buf_)
		memmove(buf_, p, strlen(p) + 1);
}

void String::trim_right()
{
	if (!buf_)
		return;
	int n = length();
	while (n > 0 && is_blank_char(buf_[n - 1]))
		n--;
	// Only the terminator moves. The buffer and length word stay, even when nothing is left of the
	// text.
	buf_[n] = 0;
}

void String::trim()
{
	// Trimming the right end first leaves trim_left fewer bytes to move.
	trim_right();
	trim_left();
}

void String::to_lower()
{
	if (buf_)
		cstr_to_lower(buf_);
}

void String::to_upper()
{
	if (buf_)
		cstr_to_upper(buf_);
}

double String::to_float() const
{
	// strtod ignores text after the number, so "12px" gives 12; text with no number gives 0.
	return buf_ ? strtod(buf_, nullptr) : 0.0;
}

// ---- Concatenation ----

String string_concat(const String &a, const String &b)
{
	String out(a);
	out.append_text(b.c_str());
	return out;
}

String string_concat_text(const String &a, const char *b)
{
	String out(a);
	out.append_text(b);
	return out;
}

String string_concat_text_first(const char *a, const String &b)
{
	String out(a);
	out.append_text(b.c_str());
	return out;
}

String string_concat_char(const String &a, char b)
{
	String out(a);
	out.append_char(b);
	return out;
}

String string_concat_char_first(char a, const String &b)
{
	// A char argument selects the one-character constructor, not the one that takes a size.
	String out(a);
	out.append_text(b.c_str());
	return out;
}

// ---- Comparisons ----

bool string_equal(const String &a, const String &b) { return order(a.c_str(), b.c_str()) == 0; }
bool string_equal_text_first(const char *a, const String &b) { return order(a, b.c_str()) == 0; }
bool string_equal_text(const String &a, const char *b) { return order(a.c_str(), b) == 0; }
bool string_not_equal(const String &a, const String &b) { return !string_equal(a, b); }
bool string_not_equal_text_first(const char *a, const String &b) { return !string_equal_text_first(a, b); }
bool string_not_equal_text(const String &a, const char *b) { return !string_equal_text(a, b); }
// The ordering forms test the sign of order(), so an empty first operand is less than any
// non-empty second one.
bool string_less(const String &a, const String &b) { return order(a.c_str(), b.c_str()) < 0; }
bool string_less(const char *a, const String &b) { return order(a, b.c_str()) < 0; }
bool string_less(const String &a, const char *b) { return order(a.c_str(), b) < 0; }
bool string_greater(const String &a, const String &b) { return order(a.c_str(), b.c_str()) > 0; }
bool string_greater(const char *a, const String &b) { return order(a, b.c_str()) > 0; }
bool string_greater(const String &a, const char *b) { return order(a.c_str(), b) > 0; }
bool string_less_equal(const String &a, const String &b) { return order(a.c_str(), b.c_str()) <= 0; }
bool string_less_equal(const char *a, const String &b) { return order(a, b.c_str()) <= 0; }
bool string_less_equal(const String &a, const char *b) { return order(a.c_str(), b) <= 0; }
bool string_greater_equal(const String &a, const String &b) { return order(a.c_str(), b.c_str()) >= 0; }
bool string_greater_equal(const char *a, const String &b) { return order(a, b.c_str()) >= 0; }
bool string_greater_equal(const String &a, const char *b) { return order(a.c_str(), b) >= 0; }

// ---- Numbers as text ----

String string_from_int(int v)
{
	// The longest result, "-2147483648", takes 12 bytes with its terminator.
	char t[16];
	cstr_from_int(t, sizeof t, v);
	return String(t);
}

String string_from_hex(int v)
{
	char t[16];
	cstr_from_hex(t, sizeof t, v);
	return String(t);
}

String string_from_float(float x, int precision)
{
	// The largest float has 39 digits before the point, so there is ample room for decimals;
	// snprintf cuts anything longer.
	char t[400];
	cstr_from_float(t, sizeof t, x, precision);
	return String(t);
}

String string_from_byte_size(int n)
{
	char t[64];
	cstr_from_byte_size(t, sizeof t, n);
	return String(t);
}

String string_from_vector(const Vector3 &v, int precision)
{
	String out("< ");
	out += string_from_float(v.x, precision);
	out += ", ";
	out += string_from_float(v.y, precision);
	out += ", ";
	out += string_from_float(v.z, precision);
	out += " >";
	return out;
}

// ---- TextBuffer ----

TextBuffer::TextBuffer(char *block, int size, int max_lines) : max_lines_(max_lines)
{
	if (block) {
		data_ = block;
		size_ = size;
	} else {
		// The minimum leaves room for the 15-character overrun notice and its terminator.
		size_ = std::max(size, 17);
		data_ = new char[(size_t)size_];
		own_ = true;
	}
	// Must come after data_ and size_ are set, as it writes the first terminator into the still
	// uninitialised block.
	clear();
}

TextBuffer::~TextBuffer()
{
	if (own_)
		delete[] data_;
}

void TextBuffer::clear()
{
	if (data_ && size_ > 0)
		data_[0] = 0;
	length_ = 0;
	// Lines are counted as line feeds plus one, so an empty buffer has one line.
	lines_ = 1;
}

int TextBuffer::append(const char *text)
{
	if (!text)
		text = "";
	int n = (int)strlen(text);
	// One byte beyond the terminator stays spare: an empty buffer of 17 bytes takes 15 characters,
	// but 16 give 17 >= 17 and overrun. An overrun discards the old contents and does not add the
	// new text.
	if (length_ + n + 1 >= size_) {
		clear();
		// A caller's block may be smaller than the notice: keep what fits.
		if (size_ > 0) {
			copy_bounded(data_, (size_t)size_, "Buffer overrun!", 15);
			length_ = (int)strlen(data_);
		}
		return 0;
	}
	for (int i = 0; i < n; i++)
		if (text[i] == '\n')
			lines_++;
	if (max_lines_ > 0 && lines_ > max_lines_) {
		// The incoming line feeds are already counted. With a maximum of 3, adding "\nd" to
		// "a\nb\nc" makes 4 lines, so drop is 1, cut is 2 and "b\nc" remains. If the old text has
		// too few line feeds, cut stays at length_ and all of it goes.
		int drop = lines_ - max_lines_;
		int cut = length_;
		for (int i = 0; i < length_; i++) {
			if (data_[i] == '\n' && --drop == 0) {
				cut = i + 1;
				break;
			}
		}
		memmove(data_, data_ + cut, (size_t)(length_ - cut));
		length_ -= cut;
		lines_ = max_lines_;
	}
	// The text must not point into data_, which may just have been shifted.
	memcpy(data_ + length_, text, (size_t)n);
	length_ += n;
	data_[length_] = 0;
	return length_;
}

int TextBuffer::printf(const char *format, ...)
{
	// Each call adds at most 1023 characters; vsnprintf cuts the rest and still terminates.
	char line[1024];
	va_list ap;
	va_start(ap, format);
	vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	return append(line);
}

// ---- Zero-terminated helpers ----

void cstr_copy_trimmed(char *out, size_t out_size, const char *text)
{
	if (!text)
		text = "";
	// An all-blank text runs to its terminator here, leaving n at 0 and an empty result.
	while (is_blank_char(*text))
		text++;
	size_t n = strlen(text);
	while (n > 0 && is_blank_char(text[n - 1]))
		n--;
	copy_bounded(out, out_size, text, n);
}

void cstr_copy_trim_left(char *out, size_t out_size, const char *text)
{
	if (!text)
		text = "";
	while (is_blank_char(*text))
		text++;
	copy_bounded(out, out_size, text, strlen(text));
}

void cstr_copy_trim_right(char *out, size_t out_size, const char *text)
{
	if (!text)
		text = "";
	size_t n = strlen(text);
	while (n > 0 && is_blank_char(text[n - 1]))
		n--;
	copy_bounded(out, out_size, text, n);
}

bool cstr_is_blank(const char *text)
{
	if (!text)
		return true;
	for (; *text; text++)
		if (!is_blank_char(*text))
			return false;
	return true;
}

const char *cstr_find_nocase(const char *text, const char *pattern)
{
	if (!text)
		return nullptr;
	if (!pattern || !pattern[0])
		return text;
	// Compared in place, so texts of any length are searched safely.
	for (const char *t = text; *t; t++) {
		const char *a = t, *b = pattern;
		while (*a && *b && lower(*a) == lower(*b)) {
			a++;
			b++;
		}
		// The end of the pattern is tested first, so a match that finishes exactly at the end of
		// the text counts.
		if (!*b)
			return t;
		// The text ran out before the pattern, and every later start has even fewer characters
		// left.
		if (!*a)
			return nullptr;
	}
	return nullptr;
}

char *cstr_find_nocase(char *text, const char *pattern)
{
	// The static_cast selects the const overload; without it this function would call itself.
	// Casting const away is allowed because the caller's text was writable.
	return const_cast<char *>(cstr_find_nocase(static_cast<const char *>(text), pattern));
}

void cstr_to_lower(char *text)
{
	for (; text && *text; text++)
		*text = lower(*text);
}

void cstr_to_upper(char *text)
{
	for (; text && *text; text++)
		*text = upper(*text);
}

void cstr_append_char(char *text, size_t size, char c)
{
	size_t n = strlen(text);
	// With size 4, "ab" takes one more character (3 < 4), while "abc" is left unchanged.
	if (n + 1 < size) {
		text[n] = c;
		text[n + 1] = 0;
	}
}

void cstr_from_int(char *out, size_t out_size, int v)
{
	snprintf(out, out_size, "%d", v);
}

void cstr_from_hex(char *out, size_t out_size, int v)
{
	// The unsigned conversion prints a negative value as its bit pattern, so -1 becomes
	// 0xffffffff.
	snprintf(out, out_size, "0x%x", (unsigned)v);
}

void cstr_from_float(char *out, size_t out_size, float x, int precision)
{
	snprintf(out, out_size, "%.*f", precision, (double)x);
}

void cstr_from_byte_size(char *out, size_t out_size, int n)
{
	// The units change at 999, not 1024, to keep at most three digits before the point: 998 prints
	// as "998 bytes", 999 as "0.98 KB".
	if (n < 999) {
		snprintf(out, out_size, "%d bytes", n);
		return;
	}
	float k = (float)n * (1.0f / 1024.0f);
	// The limit sits just under 999.99, so rounding to two decimals cannot show "1000.00 KB". For
	// n = 1048576, k is 1024 and the result is "1.00 MB".
	if (k < 999.98999f)
		snprintf(out, out_size, "%.2f KB", (double)k);
	else
		snprintf(out, out_size, "%.2f MB", (double)(k * (1.0f / 1024.0f)));
}

void cstr_from_vector(char *out, size_t out_size, const Vector3 &v, int precision)
{
	snprintf(out, out_size, "< %.*f, %.*f, %.*f >", precision, (double)v.x, precision, (double)v.y, precision,
		 (double)v.z);
}

bool cstr_equal_nocase_n(const char *a, const char *b, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
		if (x >= 'A' && x <= 'Z')
			x += 32;
		if (y >= 'A' && y <= 'Z')
			y += 32;
		// Tested before the terminator, so a text that ends early differs from a longer one.
		// Reaching the next test with x = 0 means both ended together, which also stops the
		// unlimited form.
		if (x != y)
			return false;
		if (!x)
			return true;
	}
	return true;
}

int cstr_compare_nocase_n(const char *a, const char *b, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
		if (x >= 'A' && x <= 'Z')
			x += 32;
		if (y >= 'A' && y <= 'Z')
			y += 32;
		// If both texts end here the difference is 0. "Abc" against "abd" gives -1 for n = 3, but
		// 0 for n = 2.
		if (x != y || !x)
			return (int)x - (int)y;
	}
	return 0;
}
