/*
 * Implements a running checksum, an append-only text store and a text file that is either written
 * or read. Streams are opened in binary mode, so line ends are translated here and not by the C
 * library. For reading, open_read fills the buffer and settles the line-end style once; read_line
 * then takes bytes from that buffer and calls refill when it runs short. The READING flag keeps
 * the two directions apart: writes fail on a file open for reading, and read_line returns null on
 * one open for writing.
 */
#include "ksdk/kfile/textfile.h"

#include <cstdarg>
#include <cstring>

#include "ksdk/parse/parse.h"
#include "platform/plat_fs.h"

namespace {

// Entry i is the effect of shifting byte i through eight polynomial steps, so crc32_update can
// take a whole byte at once. For i = 128 seven plain shifts leave 1, and the eighth gives
// 0xEDB88320.
struct CrcTable {
	uint32_t v[256];
	CrcTable()
	{
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t c = i;
			for (int k = 0; k < 8; k++)
				c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
			v[i] = c;
		}
	}
};

bool equal_nocase(const char *a, const char *b)
{
	auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; };
	for (; *a && *b; a++, b++)
		if (lower(*a) != lower(*b))
			return false;
	// At least one text has ended here; "abc" and "abcd" differ because only one of them is at its
	// zero.
	return *a == *b;
}

// Paths are matched without regard to case, like every name of the game.
FILE *open_stream(const char *path, const char *mode)
{
	return path ? plat_fs_open(path, mode) : nullptr;
}

} // namespace

// ---- CRC-32 ----

uint32_t crc32_update(Crc32 &crc, const void *data, size_t length)
{
	if (length == 0 || !data)
		return crc.crc;
	// Built once, on the first update.
	static const CrcTable table;
	const unsigned char *p = static_cast<const unsigned char *>(data);
	uint32_t c = crc.crc;
	for (size_t i = 0; i < length; i++)
		c = (c >> 8) ^ table.v[(c ^ p[i]) & 0xFF];
	crc.crc = c;
	return c;
}

// ---- string pool ----

void StringPool::init_static(char *block, size_t capacity, bool own)
{
	destroy();
	block_ = block;
	capacity_ = block ? capacity : 0;
	own_ = own;
}

void StringPool::init_alloc(size_t capacity)
{
	destroy();
	if (capacity == 0)
		return;
	block_ = new char[capacity];
	capacity_ = capacity;
	own_ = true;
}

void StringPool::destroy()
{
	if (own_)
		delete[] block_;
	block_ = nullptr;
	own_ = false;
	capacity_ = used_ = count_ = 0;
}

const char *StringPool::add(const char *text)
{
	if (!text || !block_)
		return nullptr;
	size_t n = strlen(text) + 1;
	// n counts the zero, so "abc" needs 4 bytes and still fits with 6 of 10 used. The block never
	// grows or moves, which keeps earlier returned pointers valid until reset or destroy.
	if (n > capacity_ - used_)
		return nullptr;
	char *dst = block_ + used_;
	memcpy(dst, text, n);
	used_ += n;
	count_++;
	return dst;
}

const char *StringPool::add_unique(const char *text)
{
	if (!text)
		return nullptr;
	// Steps from text to text by length plus zero, so the cost grows with everything stored.
	for (size_t at = 0; at < used_; at += strlen(block_ + at) + 1)
		if (equal_nocase(block_ + at, text))
			return block_ + at;
	return add(text);
}

const char *StringPool::add_quoted(TableParser &tp)
{
	char text[PARSE_NAME_SIZE];
	parse_read_delimited_string(tp, text, sizeof text, '"', '"');
	return add(text);
}

// ---- text files ----

TextFile::~TextFile()
{
	close();
}

void TextFile::close()
{
	if (stream_)
		fclose(stream_);
	stream_ = nullptr;
	delete[] buffer_;
	buffer_ = nullptr;
	buffer_size_ = read_pos_ = held_ = 0;
	flags_ = 0;
}

int TextFile::open_write(const char *path, bool append, int buffer_size)
{
	close();
	stream_ = open_stream(path, append ? "ab" : "wb");
	if (!stream_)
		return 1;
	// setvbuf has to come before any other operation on the stream.
	if (buffer_size > 0)
		setvbuf(stream_, nullptr, _IOFBF, (size_t)buffer_size);
	return 0;
}

TextFile *textfile_open_write(const char *path, bool append, int buffer_size)
{
	TextFile *f = new TextFile;
	if (f->open_write(path, append, buffer_size) != 0) {
		delete f;
		return nullptr;
	}
	return f;
}

// Copies the text run by run and puts CR LF in place of each line end: "a\r\n\nb" goes out as a,
// CR LF, CR LF, b. A last line without a line end gets none added.
int TextFile::write(const char *text)
{
	if (!stream_ || (flags_ & READING))
		return 1;
	if (!text)
		return 0;
	const char *p = text;
	while (*p) {
		const char *cr = strchr(p, '\r');
		const char *lf = strchr(p, '\n');
		if (!cr && !lf) {
			size_t n = strlen(p);
			return fwrite(p, 1, n, stream_) == n ? 0 : 1;
		}
		const char *end;	 // where the text of this line stops
		const char *next;	 // where the text after the line end starts
		if (cr && (!lf || cr < lf)) {
			// A CR first: with its LF it is one line end.
			end = cr;
			next = cr[1] == '\n' ? cr + 2 : cr + 1;
		} else {
			end = lf;
			next = lf + 1;
		}
		size_t n = (size_t)(end - p);
		if (n && fwrite(p, 1, n, stream_) != n)
			return 1;
		if (fwrite("\r\n", 1, 2, stream_) != 2)
			return 1;
		p = next;
	}
	return 0;
}

int TextFile::printf(const char *format, ...)
{
	char line[PRINTF_SIZE];
	va_list ap;
	va_start(ap, format);
	vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	return write(line);
}

int TextFile::put_char(char c)
{
	if (!stream_ || (flags_ & READING))
		return 1;
	if (c == '\n')
		return fwrite("\r\n", 1, 2, stream_) == 2 ? 0 : 1;
	return fputc((unsigned char)c, stream_) == EOF ? 1 : 0;
}

void TextFile::flush()
{
	// fflush is only defined for output, so a file being read is left alone.
	if (stream_ && !(flags_ & READING))
		fflush(stream_);
}

// Moves the unread bytes to the front and fills the space behind them. With a buffer of 8,
// read_pos_ 7 and held_ 1, one byte moves and up to 7 are read. A short read marks the end, after
// which the call does nothing.
void TextFile::refill()
{
	if (flags_ & END_REACHED)
		return;
	if (held_ && read_pos_)
		memmove(buffer_, buffer_ + read_pos_, (size_t)held_);
	read_pos_ = 0;
	size_t want = (size_t)(buffer_size_ - held_);
	if (want == 0)
		return;
	size_t got = fread(buffer_ + held_, 1, want, stream_);
	held_ += (int)got;
	if (got < want)
		flags_ |= END_REACHED;
}

int TextFile::open_read(const char *path, int buffer_size)
{
	close();
	// Telling CR LF from a lone CR needs both bytes in the buffer together.
	if (buffer_size < 2)
		return 1;
	stream_ = open_stream(path, "rb");
	if (!stream_)
		return 1;
	// buffer_ does the buffering, so the stream's own would only copy the bytes twice.
	setvbuf(stream_, nullptr, _IONBF, 0);
	buffer_ = new char[(size_t)buffer_size];
	buffer_size_ = buffer_size;
	flags_ = READING;
	refill();

	// The line-end style from the first buffer.
	const char *b = buffer_;
	const char *cr = (const char *)memchr(b, '\r', (size_t)held_);
	const char *lf = (const char *)memchr(b, '\n', (size_t)held_);
	if (cr && cr + 1 < b + held_ && cr[1] == '\n' && (!lf || lf > cr))
		; // CR LF: neither bit
	else if (lf)
		flags_ |= cr ? ENDS_LF | ENDS_CR : ENDS_LF;
	else if (cr)
		flags_ |= ENDS_CR;
	else
		flags_ |= ENDS_LF | ENDS_CR;
	return 0;
}

TextFile *textfile_open_read(const char *path, int buffer_size)
{
	TextFile *f = new TextFile;
	if (f->open_read(path, buffer_size) != 0) {
		delete f;
		return nullptr;
	}
	return f;
}

char *TextFile::read_line(char *out, int capacity)
{
	if (!stream_ || !out || !(flags_ & READING) || capacity <= 0)
		return nullptr;
	if (held_ == 0)
		refill();
	// Null means the end of the file; an empty line comes back as "" instead.
	if (held_ == 0)
		return nullptr;
	const int style = flags_ & (ENDS_LF | ENDS_CR);
	int n = 0;
	while (n < capacity - 1) {
		if (held_ == 0) {
			refill();
			if (held_ == 0)
				break;
		}
		char c = buffer_[read_pos_];
		int line_end = 0; // bytes of a line end at the read position
		if (style == (ENDS_LF | ENDS_CR))
			line_end = (c == '\r' || c == '\n');
		else if (style == ENDS_LF)
			line_end = c == '\n';
		else if (style == ENDS_CR)
			line_end = c == '\r';
		else if (c == '\r') {
			// CR LF: a lone CR stays part of the line.
			if (held_ < 2)
				refill();
			// Still fewer than 2 bytes after the refill means the file ends with this CR, which is
			// then kept as text.
			if (held_ >= 2 && buffer_[read_pos_ + 1] == '\n')
				line_end = 2;
		}
		if (line_end) {
			read_pos_ += line_end;
			held_ -= line_end;
			break;
		}
		out[n++] = c;
		read_pos_++;
		held_--;
	}
	out[n] = 0;
	return out;
}
