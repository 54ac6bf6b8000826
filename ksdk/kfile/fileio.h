#pragma once
// The versioned little-endian reads over a block of memory (or an open file).
// The level loader reads a whole level file into memory and parses it here.
//
// A versioned read takes the version that introduced the field and a default:
// a stream older than that version gives the default and consumes nothing.
// A memory read past the end of the block consumes nothing, yields 0 (an
// untouched vector, an empty text) and sets the error to -1, which stays.
#include <cstdint>

#include "ksdk/math/vector.h"

constexpr int DATASTREAM_NAME_SIZE = 60;

class DataStream {
public:
	enum Kind { UNBOUND = -1, OVER_FILE = 0, OVER_MEMORY = 1 };

	DataStream() = default;

	// Binds to a block the caller keeps; position, version and error 0. The
	// name is cut to 59 characters (empty when null).
	void open_memory(const void *data, int size, const char *name);

	void set_version(int version) { version_ = version; }
	int version() const { return version_; }
	int tell() const { return position_; }
	// origin 0: to offset (0 <= offset < size); 1: forward by offset > 0 to a
	// position below size; 2: backward by offset > 0. 0, or -1 (and the error
	// set) for any other request.
	int seek(int offset, int origin);
	bool eof() const { return position_ >= size_; }
	int error() const { return error_; }
	const char *name() const { return name_; }

	// Unversioned.
	int read(void *buffer, int count);
	int read_int_raw();
	uint16_t read_u16();
	int16_t read_s16();
	uint8_t read_u8();

	// Versioned.
	bool read_bool(int min_version, bool def);
	int8_t read_s8(int min_version, int8_t def);
	int read_int(int min_version, int def);
	uint32_t read_uint(int min_version, uint32_t def);
	float read_float(int min_version, float def);
	void read_vector(Vector3 *out, int min_version, const Vector3 &def);
	// A u16 length and the bytes into buffer (capacity -1 = 65535): at most
	// capacity - 1 characters are kept and the rest of the field skipped.
	// Older: the default, or an empty buffer for a null default.
	void read_string_buf(char *buffer, int capacity, int min_version, const char *def);
	// Bytes up to a zero byte or the end of the block; at most capacity - 1
	// are kept (capacity -1 = 65535).
	void read_cstring(char *buffer, int capacity, int min_version, const char *def);
	// count u16 values; 0, or -1 (nothing read) when they are not all there.
	int read_shorts(uint16_t *values, int count);

private:
	bool older(int min_version) const { return version_ < min_version; }
	// Copies n bytes from the position when they are in the block.
	bool take(void *out, int n);
	void store_default(char *buffer, int capacity, const char *def);

	int kind_ = UNBOUND;
	const unsigned char *data_ = nullptr;
	int position_ = 0;
	int size_ = 0;
	char name_[DATASTREAM_NAME_SIZE] = "";
	int version_ = 0;
	int error_ = 0;
};
