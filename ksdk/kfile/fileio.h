#pragma once
// Versioned little-endian binary I/O: typed reads and writes on a FileHandle,
// and a DataStream that gives the same reads over an open file or a block of
// memory (the level loader reads a whole level file into memory and parses it
// there).
//
// A versioned read takes the version that introduced the field and a default:
// a file (or stream) older than that version gives the default and consumes
// nothing, so a reader written for the newest format loads every older file.
// A file read that fails gives the default (scalars) or leaves the output as it
// was (vectors), and the error stays in the slot for the caller to test.
// A memory read past the end of the block consumes nothing, yields 0 (an
// untouched vector, an empty text) and sets the stream's error to -1, which
// stays.
//
// Encodings: bool, u8, s8 1 byte; u16, s16 2; int, uint, float 4; Vector3 x, y,
// z floats; Quaternion x, y, z, w floats; Matrix3 the forward row, then right,
// then up; Color r, g, b, a bytes; a string is a u16 length and that many bytes
// with no terminating zero.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/quaternion.h"
#include "ksdk/math/vector.h"

struct FileHandle;
class String;

// ---- reads on a FileHandle ----

bool file_read_bool(FileHandle *h, int min_version, bool def);
uint8_t file_read_u8(FileHandle *h, int min_version, uint8_t def);
int8_t file_read_s8(FileHandle *h, int min_version, int8_t def);
uint16_t file_read_u16(FileHandle *h, int min_version, uint16_t def);
int16_t file_read_s16(FileHandle *h, int min_version, int16_t def);
int file_read_int(FileHandle *h, int min_version, int def);
uint32_t file_read_uint(FileHandle *h, int min_version, uint32_t def);
float file_read_float(FileHandle *h, int min_version, float def);
void file_read_vector(FileHandle *h, Vector3 *out, int min_version, const Vector3 &def);
void file_read_quaternion(FileHandle *h, Quaternion *out, int min_version, const Quaternion &def);
void file_read_matrix(FileHandle *h, Matrix3 *out, int min_version, const Matrix3 &def);
void file_read_color(FileHandle *h, Color *out, int min_version, const Color &def);
// Older: the default text (null = empty); else file_read_string_raw.
void file_read_string(FileHandle *h, String *out, int min_version, const char *def);
// A u16 length and the bytes, without a version test; empty when the read fails.
void file_read_string_raw(FileHandle *h, String *out);
// A string field into buffer (capacity -1 = 65535): at most capacity - 1
// characters are kept and the rest of the field is skipped. Older: the default
// cut to the buffer; a null default leaves the buffer as it was.
void file_read_string_buf(FileHandle *h, char *buffer, int capacity, int min_version, const char *def);
// Bytes up to a zero byte (or a failed read); at most capacity - 1 are kept
// (capacity -1 = 65535). Older: the default cut to the buffer, when not null.
void file_read_cstring(FileHandle *h, char *buffer, int capacity, int min_version, const char *def);
// A line up to a zero byte, CR or LF, at most capacity - 1 characters kept (the
// rest of a longer line is dropped); the line ends after it are consumed. The
// number of characters stored; older: an empty buffer and 0.
int file_read_text_line(FileHandle *h, char *buffer, int capacity, int min_version);
// count u16 values; 0, or the first error (the rest are not read).
int file_read_shorts(FileHandle *h, uint16_t *values, int count);

// ---- writes (through file_write, with its results and error rules) ----

int file_write_bool(FileHandle *h, bool value);
int file_write_u8(FileHandle *h, uint8_t value);
int file_write_s8(FileHandle *h, int8_t value);
int file_write_u16(FileHandle *h, uint16_t value);
int file_write_s16(FileHandle *h, int16_t value);
int file_write_int(FileHandle *h, int value);
int file_write_uint(FileHandle *h, uint32_t value);
int file_write_float(FileHandle *h, float value);
int file_write_vector(FileHandle *h, const Vector3 &v);
int file_write_quaternion(FileHandle *h, const Quaternion &q);
int file_write_matrix(FileHandle *h, const Matrix3 &m);
int file_write_color(FileHandle *h, const Color &c);
// length -1 (or a null text): the text's own length (0 for null). At most
// 65535 bytes are written, so the length word always matches the bytes.
int file_write_string(FileHandle *h, const char *text, int length);

// ---- read-or-write: read (versioned) when the handle reads, else write ----

void file_serialize_bool(FileHandle *h, bool *v, int min_version, bool def);
void file_serialize_s8(FileHandle *h, int8_t *v, int min_version, int8_t def);
void file_serialize_int(FileHandle *h, int *v, int min_version, int def);
void file_serialize_float(FileHandle *h, float *v, int min_version, float def);
void file_serialize_vector(FileHandle *h, Vector3 *v, int min_version, const Vector3 &def);
void file_serialize_matrix(FileHandle *h, Matrix3 *v, int min_version, const Matrix3 &def);
void file_serialize_string(FileHandle *h, String *v, int min_version, const char *def);
// count bytes; the read is skipped (nothing read, v unchanged) for an older file.
void file_serialize_bytes(FileHandle *h, void *v, int count, int min_version);

// ---- DataStream ----

constexpr int DATASTREAM_NAME_SIZE = 60;

class DataStream {
public:
	enum Kind { UNBOUND = -1, OVER_FILE = 0, OVER_MEMORY = 1 };

	DataStream() = default;

	// Binds to a block the caller keeps; position, version and error 0. The
	// name is cut to 59 characters (empty when null).
	void open_memory(const void *data, int size, const char *name);
	// Binds to an open file the caller keeps; version and error are the file's.
	void open_file(FileHandle *h);

	void set_version(int version);
	int version() const;
	int tell() const;
	// Memory: origin 0 to offset (0 <= offset < size); 1 forward by offset > 0
	// to a position below size; 2 backward by offset > 0. 0, or -1 (and the
	// error set) for any other request. File: file_seek.
	int seek(int offset, int origin);
	bool eof() const;
	// Bytes left from the position to the end of the block or file.
	int remaining() const;
	int error() const;
	// The block's name, or the file's name without its folder.
	const char *name() const;

	// Unversioned.
	int read(void *buffer, int count);
	int read_int_raw();
	uint16_t read_u16();
	int16_t read_s16();
	uint8_t read_u8();
	void read_string(String *out);

	// Versioned.
	bool read_bool(int min_version, bool def);
	int8_t read_s8(int min_version, int8_t def);
	int read_int(int min_version, int def);
	uint32_t read_uint(int min_version, uint32_t def);
	float read_float(int min_version, float def);
	void read_vector(Vector3 *out, int min_version, const Vector3 &def);
	void read_quaternion(Quaternion *out, int min_version, const Quaternion &def);
	void read_matrix(Matrix3 *out, int min_version, const Matrix3 &def);
	void read_color(Color *out, int min_version, const Color &def);
	void read_string_versioned(String *out, int min_version, const char *def);
	// A string field into buffer (capacity -1 = 65535): at most capacity - 1
	// characters kept and the rest skipped. Older: the default, or an empty
	// buffer for a null default.
	void read_string_buf(char *buffer, int capacity, int min_version, const char *def);
	// Bytes up to a zero byte or the end of the block; at most capacity - 1
	// kept (capacity -1 = 65535).
	void read_cstring(char *buffer, int capacity, int min_version, const char *def);
	// count u16 values; 0, or -1 (nothing read) when they are not all there.
	int read_shorts(uint16_t *values, int count);

private:
	bool older(int min_version) const { return version_ < min_version; }
	// Copies n bytes from the position when they are in the block.
	bool take(void *out, int n);
	// n (up to 4) floats from the position; false (out untouched) when they
	// are not all in the block.
	bool take_floats(float *out, int n);
	// Over a file: the file's read of the same kind, false. Over memory: an
	// older stream stores the default, false; else true, the caller reads.
	template <class T>
	bool reads_memory(T *out, int min_version, const T &def,
			  void (*over_file)(FileHandle *, T *, int, const T &));
	void store_default(char *buffer, int capacity, const char *def);

	int kind_ = UNBOUND;
	FileHandle *file_ = nullptr;
	const unsigned char *data_ = nullptr;
	int position_ = 0;
	int size_ = 0;
	char name_[DATASTREAM_NAME_SIZE] = "";
	int version_ = 0;
	int error_ = 0;
};
