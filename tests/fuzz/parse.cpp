// The table parser's readers, driven by a script over a table text: every
// matcher, search and value reader with buffers and lists of several sizes.
// A malformed table ends in the parser's fatal error, caught through the exit
// seam: a pass.
//
// Input: a flags byte (bit 0: the text is read through the file system, where
// it may hold zero bytes), the script's length, the script, then the text.
// Each script byte picks a reader (low 5 bits) and its keyword or size (high 3
// bits); some readers take an argument byte from the script.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

const char *const keywords[8] = {"$Name:", "#End", ",", "XSTR(", "+", "", "\"", "/*"};
const char *const stops[4] = {nullptr, "#End", "$", ""};
const int sizes[8] = {0, 1, 2, 8, 40, 255, 256, 1100};
const int list_sizes[8] = {0, 1, 2, 3, 8, 16, 32, 100};
const char pairs[4][2] = {{'"', '"'}, {'(', ')'}, {'<', '>'}, {'[', ']'}};

const char *const flag_names[40] = {
	"zero", "one", "two", "three", "f4",  "f5",  "f6",  "f7",  "f8",  "f9",  "f10", "f11", "f12", "f13",
	"f14",  "f15", "f16", "f17",   "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27",
	"f28",  "f29", "f30", "f31",   "f32", "f33", "f34", "f35", "f36", "f37", "f38", "f39",
};

bool name_to_int(const char *name, int *value)
{
	for (int i = 0; i < 4; i++) {
		if (strcmp(name, flag_names[i]) == 0) {
			*value = i;
			return true;
		}
	}
	return false;
}

// A buffer of exactly n bytes (new char[0] is a valid block that no byte may be written to).
std::unique_ptr<char[]> buffer(int n)
{
	return std::unique_ptr<char[]>(new char[(size_t)n]);
}

// The most lines a text can count: every CR and every LF ends one.
int max_lines(const TableParser &tp)
{
	int n = 1;
	for (int i = 0; i < tp.size; i++)
		n += tp.start[i] == '\r' || tp.start[i] == '\n';
	return n;
}

void step(TableParser &tp, uint8_t op, FuzzReader &args, ParseMark &mark)
{
	int sel = op >> 5;
	const char *kw = keywords[sel];
	String s;
	switch (op & 31) {
	case 0: parse_skip_space(tp); break;
	case 1: parse_peek_string(tp, kw); break;
	case 2: parse_optional_string(tp, kw); break;
	case 3: parse_required_string(tp, kw); break;
	case 4: parse_optional_quoted_string(tp, kw); break;
	case 5: parse_find_string(tp, kw, stops[args.byte() & 3]); break;
	case 6: parse_find_string_wrap(tp, kw); break;
	case 7: parse_skip_to(tp, kw, stops[args.byte() & 3]); break;
	case 8: parse_required_after_search(tp, kw); break;
	case 9: {
		uint8_t a = args.byte();
		int n = sizes[a & 7];
		auto b = buffer(n);
		if (n > 0)
			b[0] = 0; // left as it is when nothing could be read
		int len = parse_copy_until(tp, b.get(), n, kw, stops[(a >> 3) & 3]);
		FUZZ_CHECK(len >= 0 && (n == 0 ? len == 0 : len < n && (int)strlen(b.get()) == len));
		break;
	}
	case 10: parse_read_bool(tp); break;
	case 11: parse_read_int(tp); break;
	case 12: parse_read_uint(tp); break;
	case 13: parse_read_float(tp); break;
	case 14: parse_read_vector(tp); break;
	case 15: parse_read_matrix(tp); break;
	case 16: parse_read_color(tp); break;
	case 17:
	case 19: {
		int n = sizes[sel];
		const char *p = pairs[args.byte() & 3];
		auto b = buffer(n);
		int len = (op & 31) == 17 ? parse_read_delimited_string(tp, b.get(), n, p[0], p[1])
					  : (parse_read_xstr(tp, b.get(), n, p[0], p[1]), (int)strlen(b.get()));
		FUZZ_CHECK(len >= 0 && len < n);
		break;
	}
	case 18: {
		const char *p = pairs[args.byte() & 3];
		parse_read_string(tp, &s, p[0], p[1]);
		FUZZ_CHECK(s.length() < 255);
		break;
	}
	case 20:
	case 21: {
		int n = sizes[sel];
		auto b = buffer(n);
		bool ok = (op & 31) == 20 ? parse_read_line(tp, b.get(), n) : parse_read_line_skip(tp, b.get(), n);
		if (ok)
			FUZZ_CHECK((int)strlen(b.get()) < n);
		break;
	}
	case 22: parse_read_line_string(tp, &s); break;
	case 23: parse_read_line_string_skip(tp, &s); break;
	case 24: parse_read_multiline(tp, &s, kw); break;
	case 25: parse_read_multiline_flat(tp, &s, kw); break;
	case 26: {
		int n = list_sizes[sel];
		std::unique_ptr<String[]> list(new String[(size_t)n + 1]);
		int got = parse_read_string_list(tp, list.get(), n);
		FUZZ_CHECK(got >= 0 && got <= n);
		break;
	}
	case 27: {
		int n = list_sizes[sel];
		std::unique_ptr<int[]> v(new int[(size_t)n + 1]);
		int got = parse_read_int_list(tp, v.get(), n, (args.byte() & 1) ? name_to_int : nullptr);
		FUZZ_CHECK(got >= 0 && got <= n);
		break;
	}
	case 28: {
		int n = list_sizes[sel];
		std::unique_ptr<float[]> v(new float[(size_t)n + 1]);
		int got = parse_read_float_list(tp, v.get(), n);
		FUZZ_CHECK(got >= 0 && got <= n);
		break;
	}
	case 29: parse_read_flags(tp, flag_names, sel * 6); break;
	case 30: {
		int count = 1 + sel * 5;
		int t = parse_read_type(tp, flag_names, count);
		FUZZ_CHECK(t >= 0 && t < count);
		break;
	}
	default:
		switch (sel) {
		case 0: parse_mark(tp, mark); break;
		case 1: if (mark.cursor) parse_reset_to_mark(tp, mark); break;
		case 2: parse_rewind(tp); break;
		case 3: parse_checksum(tp); break;
		default: parse_at_end(tp); break;
		}
		break;
	}
}

std::string input(int flags, const std::vector<uint8_t> &script, const std::string &text)
{
	std::string s;
	s += (char)flags;
	s += (char)script.size();
	s.append(script.begin(), script.end());
	return s + text;
}

std::vector<FuzzSeed> seeds()
{
	const std::string table =
		"// A weapon table\r\n#Primary Weapons\r\n$Name: \"Pistol\"\r\n$Damage: 12.5\r\n$Count: 0x1F\r\n"
		"$Muzzle: <0.1, -0.2, 1.0>\r\n$Orient: [<1,0,0>, <0,1,0>, <0,0,1>]\r\n$Color: {255, 128, 0, 64}\r\n"
		"$Flags: (\"one\" \"three\" \"f31\")\r\n$Ints: (1 -2 \"two\" 0x10)\r\n$Floats: (1.5 -.25 3)\r\n"
		"$Names: (\"a\" \"b c\")\r\n$Type: \"two\"\r\n$Enabled: yes\r\n$Text: XSTR(42, \"Hello\")\r\n"
		"/* block\r\n comment */ $Long: first line\r\nsecond line\r\n$end text\r\n#End\r\n";
	// Read it the way a table reader would: names, numbers, vectors, lists, texts.
	std::vector<uint8_t> reader = {
		7 | 0xe0, 0,          // skip past the comment opener (none at the start)
		6,                    // find "$Name:" anywhere
		3,                    // "$Name:"
		17, 0,                // "Pistol"
		5 | 0x80, 0, 2 | 0x80, // find "+", optional "+"
		7, 2, 13,             // skip to the next key ($Damage: via "$" stop), a float
	};
	std::vector<uint8_t> values = {8, 13, 8, 11, 8, 14, 8, 15, 8, 16, 8, 29 | 0x20, 8, 27 | 0x80, 1, 8, 28 | 0x80, 8, 26 | 0x40, 8, 30 | 0x20, 8, 10, 8, 19 | 0xa0, 0, 8, 24 | 0x20};
	std::vector<uint8_t> lines = {31, 20 | 0xa0, 21 | 0xa0, 22, 23, 31 | 0x20, 25 | 0x20, 31 | 0x40, 9 | 0x20, 0x1d, 31 | 0x60};
	return {
		{"reader", input(0, reader, table)},
		{"values", input(0, values, table)},
		{"lines", input(0, lines, table)},
		{"file", input(1, values, table)},
		{"lf-file", input(0, lines, "#Strings\n#0 En: \"a\\nb\" Gr: \"\" Fr: \"\"\n$x: 1\n#End\n")},
	};
}

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fuzz.tbl";
	// The file is there before its folder is registered, so lookups by name find it.
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".tbl", 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzReader in(data, size);
	int flags = in.byte();
	size_t script_len = in.byte();
	std::string script;
	for (size_t i = 0; i < script_len && !in.empty(); i++)
		script += (char)in.byte();
	std::string text = in.rest();
	TableParser tp;
	try {
		if (flags & 1) {
			if (!fuzz_write_file(file_path, text))
				abort();
			FUZZ_CHECK(parse_open(tp, "fuzz.tbl", PATH_TYPE_SEARCH_ALL) == 0);
			FUZZ_CHECK(tp.size == (int)text.size());
		} else {
			parse_open_text(tp, text.c_str());
		}
		int most = max_lines(tp);
		FuzzReader ops((const uint8_t *)script.data(), script.size());
		ParseMark mark;
		while (!ops.empty()) {
			step(tp, ops.byte(), ops, mark);
			// The cursor stays in the text, and lines are only counted, never invented.
			FUZZ_CHECK(tp.cursor >= tp.start && tp.cursor <= tp.start + tp.size);
			FUZZ_CHECK(tp.line >= 1 && tp.line <= most);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
