/*
 * Reads and writes numbers, vectors, colours and strings in a fixed little-endian layout, with a
 * minimum version per field. A read first compares the file's version with that minimum: an older
 * file lacks the field, so the default is used and no bytes are consumed. The file_serialize
 * functions choose between the read and the write function by the handle's mode, so one call
 * sequence can serve both directions. DataStream offers the same reads over either a FileHandle,
 * by forwarding to the functions here, or a block of memory, with its own position, version and
 * error. Fields carry no tags, so reads must follow the order of the writes.
 */
#include "ksdk/kfile/fileio.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"

namespace {

uint32_t le32(const unsigned char *b)
{
	// Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would
	// overflow an int. Working by shifts gives the same result on any host byte order.
	return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

float float_of(uint32_t bits)
{
	float f;
	// Copies the bit pattern; a cast would convert the number, and reading through a float pointer
	// would break the aliasing rules.
	memcpy(&f, &bits, 4);
	return f;
}

void put32(unsigned char *b, uint32_t v)
{
	b[0] = (unsigned char)v;
	b[1] = (unsigned char)(v >> 8);
	b[2] = (unsigned char)(v >> 16);
	b[3] = (unsigned char)(v >> 24);
}

uint32_t bits_of(float f)
{
	uint32_t u;
	memcpy(&u, &f, 4);
	return u;
}

// n little-endian floats from b.
void floats_of(const unsigned char *b, float *out, int n)
{
	for (int i = 0; i < n; i++)
		out[i] = float_of(le32(b + 4 * i));
}

// Up to four floats in one write.
int write_floats(FileHandle *h, std::initializer_list<float> values)
{
	// Room for exactly four floats; a longer list would run past the end.
	unsigned char b[16];
	int n = 0;
	for (float f : values) {
		put32(b + n, bits_of(f));
		n += 4;
	}
	return file_write(h, b, n);
}

int capacity_of(int capacity)
{
	// -1 stands for a caller that gives no size; its buffer must then hold up to 65535 bytes,
	// terminator included.
	return capacity == -1 ? 65535 : capacity;
}

// Copies text into buffer, cut to capacity - 1 characters.
void copy_cut(char *buffer, int capacity, const char *text)
{
	if (capacity <= 0)
		return;
	size_t n = strlen(text);
	// With a capacity of 8, a text of 10 characters keeps 7 and the terminator takes the last
	// byte.
	if (n > (size_t)capacity - 1)
		n = (size_t)capacity - 1;
	memcpy(buffer, text, n);
	buffer[n] = 0;
}

// Reads n bytes of a versioned scalar; false when the file is older (nothing
// read) or the read failed.
bool read_field(FileHandle *h, int min_version, unsigned char *b, int n)
{
	if (!file_version_at_least(h, min_version))
		return false;
	// A short read counts as a failure, so callers never use a partly filled b; they return their
	// default instead.
	return file_read(h, b, n) == n && file_error(h) == 0;
}

// Reads and drops n bytes.
void skip_bytes(FileHandle *h, int n)
{
	unsigned char scratch[256];
	while (n > 0) {
		int piece = n < (int)sizeof scratch ? n : (int)sizeof scratch;
		// Takes 600 bytes as 256, 256 and 88, and gives up at the first short read.
		if (file_read(h, scratch, piece) != piece)
			return;
		n -= piece;
	}
}

} // namespace

// ---- reads on a FileHandle ----

bool file_read_bool(FileHandle *h, int min_version, bool def)
{
	unsigned char b;
	return read_field(h, min_version, &b, 1) ? b != 0 : def;
}

uint8_t file_read_u8(FileHandle *h, int min_version, uint8_t def)
{
	unsigned char b;
	return read_field(h, min_version, &b, 1) ? b : def;
}

int8_t file_read_s8(FileHandle *h, int min_version, int8_t def)
{
	unsigned char b;
	return read_field(h, min_version, &b, 1) ? (int8_t)b : def;
}

uint16_t file_read_u16(FileHandle *h, int min_version, uint16_t def)
{
	unsigned char b[2];
	return read_field(h, min_version, b, 2) ? (uint16_t)(b[0] | b[1] << 8) : def;
}

int16_t file_read_s16(FileHandle *h, int min_version, int16_t def)
{
	unsigned char b[2];
	// The cast brings back the sign: bytes FE FF combine to 65534, which becomes -2.
	return read_field(h, min_version, b, 2) ? (int16_t)(b[0] | b[1] << 8) : def;
}

int file_read_int(FileHandle *h, int min_version, int def)
{
	unsigned char b[4];
	return read_field(h, min_version, b, 4) ? (int)le32(b) : def;
}

uint32_t file_read_uint(FileHandle *h, int min_version, uint32_t def)
{
	unsigned char b[4];
	return read_field(h, min_version, b, 4) ? le32(b) : def;
}

float file_read_float(FileHandle *h, int min_version, float def)
{
	unsigned char b[4];
	return read_field(h, min_version, b, 4) ? float_of(le32(b)) : def;
}

void file_read_vector(FileHandle *h, Vector3 *out, int min_version, const Vector3 &def)
{
	if (!file_version_at_least(h, min_version)) {
		*out = def;
		return;
	}
	unsigned char b[12];
	// A short read leaves *out as it was; the default is only for older files.
	if (file_read(h, b, 12) != 12)
		return;
	float f[3];
	floats_of(b, f, 3);
	out->set(f[0], f[1], f[2]);
}

void file_read_quaternion(FileHandle *h, Quaternion *out, int min_version, const Quaternion &def)
{
	if (!file_version_at_least(h, min_version)) {
		*out = def;
		return;
	}
	// The version was tested above, so the components ask for version 0. A component that cannot
	// be read becomes 0.
	out->x = file_read_float(h, 0, 0.0f);
	out->y = file_read_float(h, 0, 0.0f);
	out->z = file_read_float(h, 0, 0.0f);
	out->w = file_read_float(h, 0, 0.0f);
}

void file_read_matrix(FileHandle *h, Matrix3 *out, int min_version, const Matrix3 &def)
{
	if (!file_version_at_least(h, min_version)) {
		*out = def;
		return;
	}
	// The rows are stored in the order fvec, rvec, uvec, the same as in file_write_matrix.
	file_read_vector(h, &out->fvec, 0, vec_zero);
	file_read_vector(h, &out->rvec, 0, vec_zero);
	file_read_vector(h, &out->uvec, 0, vec_zero);
}

void file_read_color(FileHandle *h, Color *out, int min_version, const Color &def)
{
	if (!file_version_at_least(h, min_version)) {
		*out = def;
		return;
	}
	// (int8_t)255 is -1, and the cast back to uint8_t makes it 255 again, so a channel that cannot
	// be read ends up at full value.
	out->r = (uint8_t)file_read_s8(h, min_version, (int8_t)255);
	out->g = (uint8_t)file_read_s8(h, min_version, (int8_t)255);
	out->b = (uint8_t)file_read_s8(h, min_version, (int8_t)255);
	out->a = (uint8_t)file_read_s8(h, min_version, (int8_t)255);
}

void file_read_string(FileHandle *h, String *out, int min_version, const char *def)
{
	if (!file_version_at_least(h, min_version)) {
		out->set_text(def);
		return;
	}
	file_read_string_raw(h, out);
}

void file_read_string_raw(FileHandle *h, String *out)
{
	// The length is a u16 (up to 65535), never a negative size.
	int length = file_read_u16(h, 0, 0);
	if (length == 0) {
		out->set_text(nullptr);
		return;
	}
	std::unique_ptr<char[]> text(new char[(size_t)length + 1]);
	// All or nothing: a text cut off by the end of the file is dropped, not kept in part.
	if (file_read(h, text.get(), length) != length) {
		out->set_text(nullptr);
		return;
	}
	text[length] = 0;
	out->set_text(text.get(), length);
}

void file_read_string_buf(FileHandle *h, char *buffer, int capacity, int min_version, const char *def)
{
	capacity = capacity_of(capacity);
	if (!file_version_at_least(h, min_version)) {
		// Without a default the buffer is left untouched for an older file.
		if (def)
			copy_cut(buffer, capacity, def);
		return;
	}
	int length = file_read_u16(h, 0, 0);
	if (capacity <= 0) {
		// Nothing can be stored, not even a terminator, but the text still has to be consumed to
		// reach the next field.
		skip_bytes(h, length);
		return;
	}
	if (length < capacity) {
		int got = length ? file_read(h, buffer, length) : 0;
		// Terminates after the bytes that actually arrived; a failed read gives an empty string.
		buffer[got > 0 ? got : 0] = 0;
		return;
	}
	// With a capacity of 8 and a length of 10, 7 characters are kept here and 10 - 8 + 1 = 3 are
	// skipped below.
	int got = file_read(h, buffer, capacity - 1);
	buffer[got > 0 ? got : 0] = 0;
	// The rest of the field is read and dropped, so the next read starts after it.
	skip_bytes(h, length - capacity + 1);
}

void file_read_cstring(FileHandle *h, char *buffer, int capacity, int min_version, const char *def)
{
	capacity = capacity_of(capacity);
	if (!file_version_at_least(h, min_version)) {
		if (def)
			copy_cut(buffer, capacity, def);
		return;
	}
	int kept = 0;
	for (;;) {
		// The default of 0 doubles as the terminator, so a failed read or the end of the file ends
		// the loop.
		char c = (char)file_read_u8(h, 0, 0);
		if (c == 0)
			break;
		// Characters that do not fit are still read, which leaves the file just after the
		// terminator.
		if (kept < capacity - 1)
			buffer[kept++] = c;
	}
	if (capacity > 0)
		buffer[kept] = 0;
}

// Returns the number of characters stored. Line ends are swallowed as a group, so "ab", two CR LF
// pairs and "cd" read as two lines with no empty one between. A result of 0 does not by itself
// mean the end of the file: a line end right at the start gives it too.
int file_read_text_line(FileHandle *h, char *buffer, int capacity, int min_version)
{
	if (!file_version_at_least(h, min_version)) {
		if (capacity > 0)
			buffer[0] = 0;
		return 0;
	}
	int stored = 0;
	unsigned char c;
	bool read_ok;
	while ((read_ok = file_read(h, &c, 1) == 1) && c != 0 && c != '\r' && c != '\n') {
		// Bounded by the caller's buffer: the rest of a longer line is dropped.
		if (stored < capacity - 1)
			buffer[stored++] = (char)c;
	}
	if (capacity > 0)
		buffer[stored] = 0;
	// The file ended within the line, so there are no line ends to pass over.
	if (!read_ok)
		return stored;
	// Past every further line end; the first other byte is given back.
	while (file_read(h, &c, 1) == 1) {
		if (c == '\r' || c == '\n')
			continue;
		// A zero byte found here is consumed like a line end, but it also stops the search.
		if (c != 0)
			file_seek(h, -1, 1);
		break;
	}
	return stored;
}

int file_read_shorts(FileHandle *h, uint16_t *values, int count)
{
	for (int i = 0; i < count; i++) {
		values[i] = file_read_u16(h, 0, 0);
		// file_read_u16 hides a failure behind its default of 0, so the error is asked for after
		// each value. Values before the failure stay in the array.
		if (int e = file_error(h))
			return e;
	}
	return 0;
}

// ---- writes ----

int file_write_bool(FileHandle *h, bool value)
{
	unsigned char b = value ? 1 : 0;
	return file_write(h, &b, 1);
}

int file_write_u8(FileHandle *h, uint8_t value)
{
	return file_write(h, &value, 1);
}

int file_write_s8(FileHandle *h, int8_t value)
{
	return file_write(h, &value, 1);
}

int file_write_u16(FileHandle *h, uint16_t value)
{
	unsigned char b[2] = {(unsigned char)value, (unsigned char)(value >> 8)};
	return file_write(h, b, 2);
}

int file_write_s16(FileHandle *h, int16_t value)
{
	// Conversion to unsigned keeps the bit pattern, so -2 is written as FE FF and file_read_s16
	// restores it.
	return file_write_u16(h, (uint16_t)value);
}

int file_write_int(FileHandle *h, int value)
{
	unsigned char b[4];
	put32(b, (uint32_t)value);
	return file_write(h, b, 4);
}

int file_write_uint(FileHandle *h, uint32_t value)
{
	unsigned char b[4];
	put32(b, value);
	return file_write(h, b, 4);
}

int file_write_float(FileHandle *h, float value)
{
	return file_write_uint(h, bits_of(value));
}

int file_write_vector(FileHandle *h, const Vector3 &v)
{
	// Three floats, 12 bytes, matching the single 12-byte read in file_read_vector.
	return write_floats(h, {v.x, v.y, v.z});
}

int file_write_quaternion(FileHandle *h, const Quaternion &q)
{
	return write_floats(h, {q.x, q.y, q.z, q.w});
}

int file_write_matrix(FileHandle *h, const Matrix3 &m)
{
	file_write_vector(h, m.fvec);
	file_write_vector(h, m.rvec);
	return file_write_vector(h, m.uvec);
}

int file_write_color(FileHandle *h, const Color &c)
{
	unsigned char b[4] = {c.r, c.g, c.b, c.a};
	return file_write(h, b, 4);
}

int file_write_string(FileHandle *h, const char *text, int length)
{
	// A null text is written as length 0 whatever length says; a negative length means the text is
	// zero-terminated and is measured.
	size_t n = !text ? 0 : length < 0 ? strlen(text) : (size_t)length;
	// A longer text is cut so that its bytes match the 16-bit length word.
	if (n > 65535)
		n = 65535;
	int result = file_write_u16(h, (uint16_t)n);
	if (n)
		result = file_write(h, text, (int)n);
	// The result of the last write made: the text's, or the length word's when there is no text.
	return result;
}

// ---- read-or-write ----

namespace {
bool reading(FileHandle *h)
{
	return file_mode_has(h, FILE_MODE_READ) != 0;
}

// The value read (versioned) when the handle reads, else written.
template <class T>
void serialize_value(FileHandle *h, T *v, int min_version, T def, T (*read)(FileHandle *, int, T),
		     int (*write)(FileHandle *, T))
{
	// The version and default matter only when reading; writing stores the value unconditionally.
	// This overload fits types whose read function returns the value.
	if (reading(h))
		*v = read(h, min_version, def);
	else
		write(h, *v);
}

// The counterpart for structures, whose read function fills *v in place; the compiler picks it
// from the signatures of the functions passed in.
template <class T>
void serialize_value(FileHandle *h, T *v, int min_version, const T &def,
		     void (*read)(FileHandle *, T *, int, const T &), int (*write)(FileHandle *, const T &))
{
	if (reading(h))
		read(h, v, min_version, def);
	else
		write(h, *v);
}
} // namespace

void file_serialize_bool(FileHandle *h, bool *v, int min_version, bool def)
{
	serialize_value(h, v, min_version, def, file_read_bool, file_write_bool);
}

void file_serialize_s8(FileHandle *h, int8_t *v, int min_version, int8_t def)
{
	serialize_value(h, v, min_version, def, file_read_s8, file_write_s8);
}

void file_serialize_int(FileHandle *h, int *v, int min_version, int def)
{
	serialize_value(h, v, min_version, def, file_read_int, file_write_int);
}

void file_serialize_float(FileHandle *h, float *v, int min_version, float def)
{
	serialize_value(h, v, min_version, def, file_read_float, file_write_float);
}

void file_serialize_vector(FileHandle *h, Vector3 *v, int min_version, const Vector3 &def)
{
	serialize_value(h, v, min_version, def, file_read_vector, file_write_vector);
}

void file_serialize_matrix(FileHandle *h, Matrix3 *v, int min_version, const Matrix3 &def)
{
	serialize_value(h, v, min_version, def, file_read_matrix, file_write_matrix);
}

void file_serialize_string(FileHandle *h, String *v, int min_version, const char *def)
{
	// Handled apart from serialize_value because the default and the written text are plain char
	// pointers, not String objects.
	if (reading(h))
		file_read_string(h, v, min_version, def);
	else
		file_write_string(h, v->c_str(), -1);
}

void file_serialize_bytes(FileHandle *h, void *v, int count, int min_version)
{
	// The bytes go through as they are, with no byte-order conversion, and an older file has no
	// default to fall back on.
	if (reading(h))
		file_read(h, v, count, min_version);
	else
		file_write(h, v, count);
}

// ---- DataStream ----

void DataStream::open_memory(const void *data, int size, const char *name)
{
	kind_ = OVER_MEMORY;
	file_ = nullptr;
	// Only the pointer is kept, so the block must stay valid for as long as the stream reads from
	// it.
	data_ = static_cast<const unsigned char *>(data);
	// A null block or a size of 0 or less becomes an empty stream, on which reads of one byte or
	// more fail.
	size_ = data && size > 0 ? size : 0;
	position_ = 0;
	// Opening resets the version, so set_version has to come after it.
	version_ = 0;
	error_ = 0;
	name_[0] = 0;
	if (name)
		copy_cut(name_, DATASTREAM_NAME_SIZE, name);
}

void DataStream::open_file(FileHandle *h)
{
	kind_ = OVER_FILE;
	file_ = h;
	data_ = nullptr;
	// These serve only the memory side; over a file, position, size, version, error and name are
	// asked of the handle.
	position_ = size_ = 0;
	name_[0] = 0;
}

void DataStream::set_version(int version)
{
	if (kind_ == OVER_FILE)
		file_set_version(file_, version);
	else
		version_ = version;
}

int DataStream::version() const
{
	return kind_ == OVER_FILE ? file_get_version(file_) : version_;
}

int DataStream::tell() const
{
	return kind_ == OVER_FILE ? file_tell(file_) : position_;
}

bool DataStream::eof() const
{
	// Over memory this is true as soon as the last byte is consumed, without a failed read first.
	return kind_ == OVER_FILE ? file_eof(file_) : position_ >= size_;
}

int DataStream::remaining() const
{
	if (kind_ == OVER_FILE) {
		const int size = file_size(file_, nullptr, 0);
		const int pos = file_tell(file_);
		// A position at or past the end, or a negative one, counts as nothing left.
		return size > pos && pos >= 0 ? size - pos : 0;
	}
	return size_ > position_ ? size_ - position_ : 0;
}

int DataStream::error() const
{
	return kind_ == OVER_FILE ? file_error(file_) : error_;
}

const char *DataStream::name() const
{
	return kind_ == OVER_FILE ? file_get_name(file_) : name_;
}

int DataStream::seek(int offset, int origin)
{
	if (kind_ == OVER_FILE)
		return file_seek(file_, offset, origin);
	// Over memory, origin 0 counts from the start, 1 forward and 2 backward from the current
	// position. The target must be an existing byte: with size 10 at position 4, seek(5, 1)
	// reaches 9, seek(6, 1) fails and seek(3, 2) reaches 1. A refused seek sets the error and does
	// not move.
	int target = -1;
	if (origin == 0 && offset >= 0 && offset < size_)
		target = offset;
	else if (origin == 1 && offset > 0 && offset < size_ - position_)
		target = position_ + offset;
	else if (origin == 2 && offset > 0 && offset <= position_)
		target = position_ - offset;
	if (target < 0) {
		error_ = -1;
		return -1;
	}
	position_ = target;
	return 0;
}

bool DataStream::take(void *out, int n)
{
	// Comparing with the bytes left avoids the overflow that position_ + n could have. A refused
	// read consumes nothing, and the error stays set through later successful reads.
	if (n < 0 || n > size_ - position_) {
		error_ = -1;
		return false;
	}
	// An empty stream may have a null data_, which must not be passed to memcpy even for 0 bytes.
	if (n > 0)
		memcpy(out, data_ + position_, (size_t)n);
	position_ += n;
	return true;
}

int DataStream::read(void *buffer, int count)
{
	if (kind_ == OVER_FILE)
		return file_read(file_, buffer, count);
	// All or nothing: asking for 4 bytes with 2 left returns 0, not 2.
	return take(buffer, count) ? count : 0;
}

int DataStream::read_int_raw()
{
	if (kind_ == OVER_FILE)
		return file_read_int(file_, 0, 0);
	unsigned char b[4];
	return take(b, 4) ? (int)le32(b) : 0;
}

uint16_t DataStream::read_u16()
{
	if (kind_ == OVER_FILE)
		return file_read_u16(file_, 0, 0);
	unsigned char b[2];
	return take(b, 2) ? (uint16_t)(b[0] | b[1] << 8) : 0;
}

int16_t DataStream::read_s16()
{
	if (kind_ == OVER_FILE)
		return file_read_s16(file_, 0, 0);
	return (int16_t)read_u16();
}

uint8_t DataStream::read_u8()
{
	if (kind_ == OVER_FILE)
		return file_read_u8(file_, 0, 0);
	// Starts at 0 because a failed take leaves it untouched.
	uint8_t b = 0;
	take(&b, 1);
	return b;
}

void DataStream::read_string(String *out)
{
	if (kind_ == OVER_FILE) {
		file_read_string_raw(file_, out);
		return;
	}
	// The length is a u16, never a negative size.
	int length = read_u16();
	// A length beyond the block gives an empty string and an error, with the position left just
	// after the length word.
	if (length == 0 || length > size_ - position_) {
		if (length)
			error_ = -1;
		out->set_text(nullptr);
		return;
	}
	out->set_text(reinterpret_cast<const char *>(data_ + position_), length);
	position_ += length;
}

bool DataStream::read_bool(int min_version, bool def)
{
	if (kind_ == OVER_FILE)
		return file_read_bool(file_, min_version, def);
	// Over memory the default covers only older versions; a read past the end gives false here,
	// and 0 in the numeric reads below, with the error set.
	return older(min_version) ? def : read_u8() != 0;
}

int8_t DataStream::read_s8(int min_version, int8_t def)
{
	if (kind_ == OVER_FILE)
		return file_read_s8(file_, min_version, def);
	return older(min_version) ? def : (int8_t)read_u8();
}

int DataStream::read_int(int min_version, int def)
{
	if (kind_ == OVER_FILE)
		return file_read_int(file_, min_version, def);
	return older(min_version) ? def : read_int_raw();
}

uint32_t DataStream::read_uint(int min_version, uint32_t def)
{
	if (kind_ == OVER_FILE)
		return file_read_uint(file_, min_version, def);
	return older(min_version) ? def : (uint32_t)read_int_raw();
}

float DataStream::read_float(int min_version, float def)
{
	if (kind_ == OVER_FILE)
		return file_read_float(file_, min_version, def);
	return older(min_version) ? def : float_of((uint32_t)read_int_raw());
}

// Handles the file case and the older-version case completely. True means that *out is still unset
// and the caller has to take the bytes from memory itself.
template <class T>
bool DataStream::reads_memory(T *out, int min_version, const T &def, void (*over_file)(FileHandle *, T *, int, const T &))
{
	if (kind_ == OVER_FILE) {
		over_file(file_, out, min_version, def);
		return false;
	}
	if (older(min_version)) {
		*out = def;
		return false;
	}
	return true;
}

bool DataStream::take_floats(float *out, int n)
{
	// Limits n to 4 floats. On failure out is not written, so vectors and quaternions keep their
	// previous value.
	unsigned char b[16];
	if (!take(b, 4 * n))
		return false;
	floats_of(b, out, n);
	return true;
}

void DataStream::read_vector(Vector3 *out, int min_version, const Vector3 &def)
{
	float f[3];
	if (reads_memory(out, min_version, def, file_read_vector) && take_floats(f, 3))
		out->set(f[0], f[1], f[2]);
}

void DataStream::read_quaternion(Quaternion *out, int min_version, const Quaternion &def)
{
	float f[4];
	if (reads_memory(out, min_version, def, file_read_quaternion) && take_floats(f, 4))
		*out = Quaternion(f[0], f[1], f[2], f[3]);
}

void DataStream::read_matrix(Matrix3 *out, int min_version, const Matrix3 &def)
{
	if (!reads_memory(out, min_version, def, file_read_matrix))
		return;
	// The version was settled above, so the rows are read with version 0.
	read_vector(&out->fvec, 0, vec_zero);
	read_vector(&out->rvec, 0, vec_zero);
	read_vector(&out->uvec, 0, vec_zero);
}

void DataStream::read_color(Color *out, int min_version, const Color &def)
{
	if (!reads_memory(out, min_version, def, file_read_color))
		return;
	// Unlike the file side, a channel past the end of the block becomes 0, not 255.
	out->r = (uint8_t)read_s8(0, 0);
	out->g = (uint8_t)read_s8(0, 0);
	out->b = (uint8_t)read_s8(0, 0);
	out->a = (uint8_t)read_s8(0, 0);
}

void DataStream::read_string_versioned(String *out, int min_version, const char *def)
{
	if (kind_ == OVER_FILE) {
		file_read_string(file_, out, min_version, def);
		return;
	}
	if (older(min_version)) {
		out->set_text(def);
		return;
	}
	read_string(out);
}

void DataStream::store_default(char *buffer, int capacity, const char *def)
{
	if (capacity <= 0)
		return;
	// With no default the buffer becomes an empty string, whereas file_read_string_buf leaves it
	// as it was.
	if (def)
		copy_cut(buffer, capacity, def);
	else
		buffer[0] = 0;
}

void DataStream::read_string_buf(char *buffer, int capacity, int min_version, const char *def)
{
	if (kind_ == OVER_FILE) {
		file_read_string_buf(file_, buffer, capacity, min_version, def);
		return;
	}
	capacity = capacity_of(capacity);
	if (older(min_version)) {
		store_default(buffer, capacity, def);
		return;
	}
	int length = read_u16();
	// Emptied before the length check, so a failed read leaves no old text behind.
	if (capacity > 0)
		buffer[0] = 0;
	if (length > size_ - position_) {
		error_ = -1;
		return;
	}
	if (capacity > 0) {
		// With a capacity of 8 and a length of 10, 7 characters are kept, yet the position moves
		// on by all 10.
		int kept = length < capacity ? length : capacity - 1;
		if (kept > 0)
			memcpy(buffer, data_ + position_, (size_t)kept);
		buffer[kept] = 0;
	}
	position_ += length;
}

void DataStream::read_cstring(char *buffer, int capacity, int min_version, const char *def)
{
	if (kind_ == OVER_FILE) {
		file_read_cstring(file_, buffer, capacity, min_version, def);
		return;
	}
	capacity = capacity_of(capacity);
	if (older(min_version)) {
		store_default(buffer, capacity, def);
		return;
	}
	int kept = 0;
	// The end of the block ends the string as a zero byte would, without setting the error.
	while (position_ < size_) {
		char c = (char)data_[position_++];
		if (c == 0)
			break;
		if (kept < capacity - 1)
			buffer[kept++] = c;
	}
	if (capacity > 0)
		buffer[kept] = 0;
}

int DataStream::read_shorts(uint16_t *values, int count)
{
	if (kind_ == OVER_FILE)
		return file_read_shorts(file_, values, count);
	// Checked as a whole before reading, so a failure stores nothing and does not move the
	// position. Dividing avoids overflow in count * 2: with 7 bytes left, at most 3 values fit.
	if (count < 0 || count > (size_ - position_) / 2) {
		error_ = -1;
		return -1;
	}
	for (int i = 0; i < count; i++)
		values[i] = read_u16();
	return 0;
}
