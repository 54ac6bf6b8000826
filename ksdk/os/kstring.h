#pragma once
// The engine's text class, number-to-text builders, a bounded multi-line text
// buffer, and helpers on zero-terminated character buffers. Every comparison of
// names in the program ignores case; this is where that rule lives.
#include <cstddef>

#include "ksdk/math/vector.h"

// A length and an exact-size heap buffer owned by the string (never shared). An
// empty string has no buffer. Edits in place (trimming, case changes, writes
// through char_at) keep the buffer and the length word, so the text may be
// shorter than the length word; length() always counts the text.
class String {
public:
	String() = default;
	String(const char *text);
	explicit String(char c);
	// Room for n characters holding an empty text (a negative n counts as 0).
	explicit String(int size);
	String(const String &other);
	String(String &&other) noexcept;
	~String();

	String &operator=(const String &other) { return assign(other); }
	String &operator=(String &&other) noexcept;
	String &operator=(const char *text) { return assign_text(text); }
	String &operator=(char c) { return assign_char(c); }

	// Replaces the contents with text cut to max_len characters (-1 = all).
	void set_text(const char *text, int max_len = -1);
	void set_char(char c);
	// An empty text in a buffer of n + 1 bytes.
	void set_size(int n);

	String &assign(const String &other);
	String &assign_text(const char *text);
	String &assign_char(char c);

	void append(const String &other);
	void append_text(const char *text);
	void append_char(char c);
	String &operator+=(const String &other)
	{
		append(other);
		return *this;
	}
	String &operator+=(const char *text)
	{
		append_text(text);
		return *this;
	}
	String &operator+=(char c)
	{
		append_char(c);
		return *this;
	}

	// The text, or a shared empty text when there is no buffer.
	const char *c_str() const;
	int length() const;
	int length_word() const { return len_; }
	bool is_empty() const { return len_ <= 0 || buf_[0] == 0; }
	// Empty, or only blanks, tabs and line feeds (a carriage return is not blank).
	bool is_blank() const;
	// Character i when 0 <= i < the length word; otherwise a shared spare
	// character, zeroed first, so stray writes land nowhere.
	char &char_at(int i);

	// Characters first..last inclusive; last -1 = up to the end of the length word.
	String substr(int first, int last = -1) const;
	String left(int n) const;
	String right(int n) const;
	String mid(int position, int n) const;
	// Position of the first (or, from_end, the last) case-insensitive match, or
	// -1; a null or empty text gives 0.
	int find(const char *text, bool from_end = false) const;

	void trim_left();
	void trim_right();
	void trim();
	void to_lower();
	void to_upper();
	double to_float() const;

private:
	void replace_buffer(int len);

	int len_ = 0;
	char *buf_ = nullptr;
};

String string_concat(const String &a, const String &b);
String string_concat_text(const String &a, const char *b);
String string_concat_text_first(const char *a, const String &b);
String string_concat_char(const String &a, char b);
String string_concat_char_first(char a, const String &b);
inline String operator+(const String &a, const String &b) { return string_concat(a, b); }
inline String operator+(const String &a, const char *b) { return string_concat_text(a, b); }
inline String operator+(const char *a, const String &b) { return string_concat_text_first(a, b); }
inline String operator+(const String &a, char b) { return string_concat_char(a, b); }
inline String operator+(char a, const String &b) { return string_concat_char_first(a, b); }

// Comparisons ignore case. Two empties are equal and an empty sorts before
// every non-empty text; a null text counts as empty.
bool string_equal(const String &a, const String &b);
bool string_equal_text_first(const char *a, const String &b);
bool string_equal_text(const String &a, const char *b);
bool string_not_equal(const String &a, const String &b);
bool string_not_equal_text_first(const char *a, const String &b);
bool string_not_equal_text(const String &a, const char *b);
bool string_less(const String &a, const String &b);
bool string_less(const char *a, const String &b);
bool string_less(const String &a, const char *b);
bool string_greater(const String &a, const String &b);
bool string_greater(const char *a, const String &b);
bool string_greater(const String &a, const char *b);
bool string_less_equal(const String &a, const String &b);
bool string_less_equal(const char *a, const String &b);
bool string_less_equal(const String &a, const char *b);
bool string_greater_equal(const String &a, const String &b);
bool string_greater_equal(const char *a, const String &b);
bool string_greater_equal(const String &a, const char *b);
inline bool operator==(const String &a, const String &b) { return string_equal(a, b); }
inline bool operator==(const String &a, const char *b) { return string_equal_text(a, b); }
inline bool operator<(const String &a, const String &b) { return string_less(a, b); }

// Numbers as text: "%d", "0x%x", "%.*f"; byte sizes as "998 bytes", "0.98 KB",
// "1.00 MB"; vectors as "< x, y, z >".
String string_from_int(int v);
String string_from_hex(int v);
String string_from_float(float x, int precision);
String string_from_byte_size(int n);
String string_from_vector(const Vector3 &v, int precision);

// A text block that keeps only its last lines when given a maximum: for reports
// that grow without end.
class TextBuffer {
public:
	// With a block the caller keeps it (size as given); without one the buffer
	// allocates max(size, 17) bytes.
	TextBuffer(char *block, int size, int max_lines);
	~TextBuffer();
	TextBuffer(const TextBuffer &) = delete;
	TextBuffer &operator=(const TextBuffer &) = delete;

	void clear();
	// The new length, or 0 after an overrun (the buffer then holds "Buffer overrun!").
	int append(const char *text);
	int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
	const char *text() const { return data_; }
	int length() const { return length_; }
	int line_count() const { return lines_; }

private:
	char *data_ = nullptr;
	bool own_ = false;
	int size_ = 0;
	int length_ = 0;
	int max_lines_ = 0;
	int lines_ = 1;
};

// Helpers on zero-terminated buffers. "Blank" means blank, tab or line feed.
// Every writer takes the output buffer and its size and always terminates it.
void cstr_copy_trimmed(char *out, size_t out_size, const char *text);
void cstr_copy_trim_left(char *out, size_t out_size, const char *text);
void cstr_copy_trim_right(char *out, size_t out_size, const char *text);
bool cstr_is_blank(const char *text);
// The first case-insensitive occurrence of pattern in text, or null; an empty
// pattern matches at the start.
const char *cstr_find_nocase(const char *text, const char *pattern);
char *cstr_find_nocase(char *text, const char *pattern);
// Whether the first n characters of a and b are equal ignoring case (A-Z only);
// equal texts shorter than n compare equal at their terminator.
bool cstr_equal_nocase_n(const char *a, const char *b, size_t n);
inline bool cstr_equal_nocase(const char *a, const char *b)
{
	return cstr_equal_nocase_n(a, b, (size_t)-1);
}
// The order of a and b ignoring case (A-Z folded to a-z), as strcmp answers
// it: negative, 0 or positive; the _n form looks at no more than n bytes.
int cstr_compare_nocase_n(const char *a, const char *b, size_t n);
inline int cstr_compare_nocase(const char *a, const char *b)
{
	return cstr_compare_nocase_n(a, b, (size_t)-1);
}
void cstr_to_lower(char *text);
void cstr_to_upper(char *text);
// Appends c when the buffer has room for it and the terminator.
void cstr_append_char(char *text, size_t size, char c);
void cstr_from_int(char *out, size_t out_size, int v);
void cstr_from_hex(char *out, size_t out_size, int v);
void cstr_from_float(char *out, size_t out_size, float x, int precision);
void cstr_from_byte_size(char *out, size_t out_size, int n);
void cstr_from_vector(char *out, size_t out_size, const Vector3 &v, int precision);
