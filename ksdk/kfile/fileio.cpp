#include "ksdk/kfile/fileio.h"

#include <cstring>

namespace {

int capacity_of(int capacity)
{
	return capacity == -1 ? 65535 : capacity;
}

} // namespace

void DataStream::open_memory(const void *data, int size, const char *name)
{
	kind_ = OVER_MEMORY;
	data_ = static_cast<const unsigned char *>(data);
	size_ = data && size > 0 ? size : 0;
	position_ = 0;
	version_ = 0;
	error_ = 0;
	name_[0] = 0;
	if (name) {
		strncpy(name_, name, DATASTREAM_NAME_SIZE - 1);
		name_[DATASTREAM_NAME_SIZE - 1] = 0;
	}
}

int DataStream::seek(int offset, int origin)
{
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
	if (n < 0 || n > size_ - position_) {
		error_ = -1;
		return false;
	}
	if (n > 0)
		memcpy(out, data_ + position_, (size_t)n);
	position_ += n;
	return true;
}

int DataStream::read(void *buffer, int count)
{
	return take(buffer, count) ? count : 0;
}

int DataStream::read_int_raw()
{
	unsigned char b[4];
	if (!take(b, 4))
		return 0;
	return (int)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

uint16_t DataStream::read_u16()
{
	unsigned char b[2];
	if (!take(b, 2))
		return 0;
	return (uint16_t)(b[0] | b[1] << 8);
}

int16_t DataStream::read_s16()
{
	return (int16_t)read_u16();
}

uint8_t DataStream::read_u8()
{
	uint8_t b = 0;
	take(&b, 1);
	return b;
}

bool DataStream::read_bool(int min_version, bool def)
{
	if (older(min_version))
		return def;
	return read_u8() != 0;
}

int8_t DataStream::read_s8(int min_version, int8_t def)
{
	if (older(min_version))
		return def;
	return (int8_t)read_u8();
}

int DataStream::read_int(int min_version, int def)
{
	if (older(min_version))
		return def;
	return read_int_raw();
}

uint32_t DataStream::read_uint(int min_version, uint32_t def)
{
	if (older(min_version))
		return def;
	return (uint32_t)read_int_raw();
}

float DataStream::read_float(int min_version, float def)
{
	if (older(min_version))
		return def;
	uint32_t bits = (uint32_t)read_int_raw();
	float f;
	memcpy(&f, &bits, 4);
	return f;
}

void DataStream::read_vector(Vector3 *out, int min_version, const Vector3 &def)
{
	if (older(min_version)) {
		*out = def;
		return;
	}
	unsigned char b[12];
	if (!take(b, 12))
		return;
	float f[3];
	for (int i = 0; i < 3; i++) {
		uint32_t bits = (uint32_t)b[i * 4] | (uint32_t)b[i * 4 + 1] << 8 | (uint32_t)b[i * 4 + 2] << 16 |
				(uint32_t)b[i * 4 + 3] << 24;
		memcpy(&f[i], &bits, 4);
	}
	out->x = f[0];
	out->y = f[1];
	out->z = f[2];
}

void DataStream::store_default(char *buffer, int capacity, const char *def)
{
	if (capacity <= 0)
		return;
	if (!def) {
		buffer[0] = 0;
		return;
	}
	size_t n = strlen(def);
	if (n > (size_t)capacity - 1)
		n = (size_t)capacity - 1;
	memcpy(buffer, def, n);
	buffer[n] = 0;
}

void DataStream::read_string_buf(char *buffer, int capacity, int min_version, const char *def)
{
	capacity = capacity_of(capacity);
	if (older(min_version)) {
		store_default(buffer, capacity, def);
		return;
	}
	int length = read_u16();
	if (capacity <= 0) {
		// No room at all: the field is still skipped.
		if (length <= size_ - position_)
			position_ += length;
		else
			error_ = -1;
		return;
	}
	buffer[0] = 0;
	if (length == 0 || length > size_ - position_) {
		if (length)
			error_ = -1;
		return;
	}
	int kept = length < capacity ? length : capacity - 1;
	memcpy(buffer, data_ + position_, (size_t)kept);
	buffer[kept] = 0;
	position_ += length;
}

void DataStream::read_cstring(char *buffer, int capacity, int min_version, const char *def)
{
	capacity = capacity_of(capacity);
	if (older(min_version)) {
		store_default(buffer, capacity, def);
		return;
	}
	int kept = 0;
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
	if (count < 0 || count > (size_ - position_) / 2) {
		error_ = -1;
		return -1;
	}
	for (int i = 0; i < count; i++)
		values[i] = read_u16();
	return 0;
}
