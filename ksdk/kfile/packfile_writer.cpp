/*
 * Turns a list of named byte strings into one pack image and saves it to disc. The folder form
 * gathers paths for the file-list form, which loads the bytes and hands them to packfile_write;
 * that calls packfile_build, where names and sizes are checked and the layout is made. The image
 * is complete in memory before the output is opened, so a refused list leaves a pack already at
 * that path untouched.
 */
#include "ksdk/kfile/packfile_writer.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "ksdk/kfile/packfile.h"
#include "platform/plat_fs.h"

namespace {

void put_u32(std::string &out, size_t at, uint32_t v)
{
	out[at] = (char)(v & 0xFF);
	out[at + 1] = (char)((v >> 8) & 0xFF);
	out[at + 2] = (char)((v >> 16) & 0xFF);
	out[at + 3] = (char)((v >> 24) & 0xFF);
}

// Rounds up to whole blocks: 2048 bytes take 1, 2049 take 2, and 0 take none, so an empty file
// adds no data block.
size_t blocks_of(size_t bytes)
{
	return (bytes + PACK_BLOCK_SIZE - 1) / PACK_BLOCK_SIZE;
}

bool fail(std::string *error, const std::string &text)
{
	if (error)
		*error = text;
	return false;
}

bool read_file(const std::string &path, std::string &data)
{
	FILE *f = plat_fs_open(path.c_str(), "rb");
	if (!f)
		return false;
	data.clear();
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		data.append(buf, n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

std::string lower(const std::string &s)
{
	std::string r = s;
	for (char &c : r)
		if (c >= 'A' && c <= 'Z')
			c = (char)(c + 32);
	return r;
}

} // namespace

bool packfile_build(const std::vector<PackSource> &files, std::string &out, std::string *error, uint32_t version)
{
	out.clear();
	if (files.empty())
		return fail(error, "a pack needs at least one file");
	std::set<std::string> seen;
	// With 33 files the directory has 33 * 64 = 2112 bytes, so 2 blocks, and the data starts at 3
	// * 2048 = 6144.
	size_t dir_blocks = blocks_of(files.size() * PACK_DIR_ENTRY_SIZE);
	size_t total = (1 + dir_blocks) * PACK_BLOCK_SIZE;
	for (const PackSource &f : files) {
		if (f.name.empty() || f.name.size() >= (size_t)PACK_NAME_SIZE)
			return fail(error, "entry name must have 1 to 59 characters: " + f.name);
		if (f.name.find_first_of("/\\") != std::string::npos || f.name.find('\0') != std::string::npos)
			return fail(error, "entry name holds a folder: " + f.name);
		if (!seen.insert(lower(f.name)).second)
			return fail(error, "entry name repeats: " + f.name);
		total += blocks_of(f.data.size()) * PACK_BLOCK_SIZE;
		if (f.data.size() > 0x7FFFFFFFu || total > 0xFFFFFFFFu)
			return fail(error, "pack would be larger than 4 GB");
	}
	// The zero fill supplies the terminator after each name and the padding of header, directory
	// and files, so only real bytes are copied below.
	out.assign(total, '\0');
	put_u32(out, 0, PACK_MAGIC);
	put_u32(out, 4, version);
	put_u32(out, 8, (uint32_t)files.size());
	put_u32(out, 12, (uint32_t)total);
	size_t data_at = (1 + dir_blocks) * PACK_BLOCK_SIZE;
	for (size_t i = 0; i < files.size(); i++) {
		size_t entry_at = PACK_BLOCK_SIZE + i * PACK_DIR_ENTRY_SIZE;
		memcpy(&out[entry_at], files[i].name.data(), files[i].name.size());
		put_u32(out, entry_at + PACK_NAME_SIZE, (uint32_t)files[i].data.size());
		if (!files[i].data.empty())
			memcpy(&out[data_at], files[i].data.data(), files[i].data.size());
		// Must advance by the same rounding that went into total, or the copies would run past the
		// end of out.
		data_at += blocks_of(files[i].data.size()) * PACK_BLOCK_SIZE;
	}
	return true;
}

bool packfile_write(const char *path, const std::vector<PackSource> &files, std::string *error, uint32_t version)
{
	std::string bytes;
	if (!packfile_build(files, bytes, error, version))
		return false;
	FILE *f = plat_fs_open(path, "wb");
	if (!f)
		return fail(error, std::string("cannot create ") + path);
	bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	// fclose stands first so that it runs even after a short write; buffered bytes may fail to
	// reach the disc only here.
	ok = fclose(f) == 0 && ok;
	if (!ok)
		return fail(error, std::string("cannot write ") + path);
	return true;
}

bool packfile_write_files(const char *path, const std::vector<std::string> &files, std::string *error)
{
	std::vector<PackSource> sources;
	for (const std::string &file : files) {
		PackSource s;
		// Dropping the folder means that a/x.tbl and b/x.tbl both become x.tbl, which
		// packfile_build refuses as a repeat.
		size_t cut = file.find_last_of("/\\");
		s.name = cut == std::string::npos ? file : file.substr(cut + 1);
		if (!read_file(file, s.data))
			return fail(error, "cannot read " + file);
		sources.push_back(std::move(s));
	}
	return packfile_write(path, sources, error);
}

bool packfile_write_folder(const char *path, const char *folder, std::string *error)
{
	std::vector<PlatDirEntry> entries;
	if (!plat_fs_list_dir(folder, entries, false))
		return fail(error, std::string("cannot list ") + folder);
	std::string dir = folder;
	if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
		dir += '/';
	std::vector<std::string> files;
	for (const PlatDirEntry &e : entries) {
		if (!e.is_dir)
			files.push_back(dir + e.name);
	}
	return packfile_write_files(path, files, error);
}
