/*
 * Converts between a RegTree and its text file. FormatRegistryText writes a header of comment
 * lines, then walks each root depth-first, writing a "[path]" line per key with %XX-escaped names
 * and a "name=type:data" line per value. ParseRegistryText reads the text line by line: a key line
 * creates its path in the tree and becomes the target of the value lines that follow it. A damaged
 * line is skipped and counted, and the report keeps the number and reason of the first one. Text
 * types lose their final terminator when written and get it back when read.
 */
#include "platform/registry/registry_text.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_codec.h"
#include "platform/registry.h"

namespace vnreg {

namespace {

// Indexed by a nibble; writing always uses lower case, and reading accepts either case through
// HexValue.
const char kHexDigits[] = "0123456789abcdef";

// 'B' gives 11 and a non-digit gives -1, which every caller tests before using the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The types whose data is written as a quoted text.
struct TextType {
  const char* word;
  DWORD type;
};
// No word here is a prefix of another, so the order in which TakeTextType tries them does not
// change which one matches.
const TextType kTextTypes[] = {{"sz:", REG_SZ}, {"expand_sz:", REG_EXPAND_SZ}, {"multi_sz:", REG_MULTI_SZ}};

// ---- writing ----

void AppendQuoted(const std::string& text, std::string* out) {
  // Escapes exactly what TakeQuoted decodes, so the text never holds a raw newline or quote and
  // stays on one line; for example, byte 0xE9 is written as \xe9.
  out->push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out->append("\\\\"); break;
      case '"': out->append("\\\""); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      case 0: out->append("\\0"); break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out->push_back(static_cast<char>(c));
        } else {
          out->append("\\x");
          out->push_back(kHexDigits[c >> 4]);
          out->push_back(kHexDigits[c & 15]);
        }
    }
  }
  out->push_back('"');
}

// '%' is escaped too, so that DecodeKeyName can tell an escape from a plain character; for
// example, "a]b" is written as a%5db.
void AppendKeyName(const std::string& name, std::string* out) {
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7F || c == '%' || c == '[' || c == ']' || c == '"') {
      out->push_back('%');
      out->push_back(kHexDigits[c >> 4]);
      out->push_back(kHexDigits[c & 15]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// Empty data writes nothing after the prefix, and TakeHexBytes reads that back as empty data.
void AppendHexBytes(const std::vector<BYTE>& data, std::string* out) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out->push_back(' ');
    out->push_back(kHexDigits[data[i] >> 4]);
    out->push_back(kHexDigits[data[i] & 15]);
  }
}

// Texts end in exactly the terminator that the text form implies; other
// data of these types keeps its bytes through the hex(N) form.
bool IsPlainText(const std::vector<BYTE>& data) { return !data.empty() && data.back() == 0; }

void AppendValue(const RegValue& v, std::string* out) {
  if (v.name.empty())
    out->push_back('@');
  else
    AppendQuoted(v.name, out);
  out->push_back('=');
  const char* textType = nullptr;
  for (const TextType& t : kTextTypes)
    if (t.type == v.type) textType = t.word;
  // A DWORD value whose data is not exactly 4 bytes, or a text type whose data lacks a final NUL,
  // falls through to the hex(N) form with its type number, which keeps the bytes as they are.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD d = 0;
    ByteReader(v.data.data(), v.data.size()).ReadU32(&d);
    char digits[16];
    // Always eight digits, which is the most that the reader's TakeNumber call accepts.
    std::snprintf(digits, sizeof(digits), "%08x", d);
    out->append("dword:").append(digits);
  } else if (textType != nullptr && IsPlainText(v.data)) {
    out->append(textType);
    // The final terminator is left out here, and ParseValueLine appends it again.
    AppendQuoted(std::string(v.data.begin(), v.data.end() - 1), out);
  } else if (v.type == REG_BINARY) {
    out->append("binary:");
    AppendHexBytes(v.data, out);
  } else {
    char type[32];
    std::snprintf(type, sizeof(type), "hex(%u):", unsigned(v.type));
    out->append(type);
    AppendHexBytes(v.data, out);
  }
  out->push_back('\n');
}

void AppendKeyLine(const RegKey& key, const std::string& path, std::string* out) {
  // The leading newline puts a blank line before each key, and the parser skips blank lines.
  out->append("\n[").append(path).push_back(']');
  if (key.readOnly) out->append(" readonly");
  if (!key.className.empty()) {
    out->append(" class=");
    AppendQuoted(key.className, out);
  }
  out->push_back('\n');
  for (size_t i = 0; i < key.ValueCount(); ++i) AppendValue(key.ValueAt(i), out);
}

// A key that holds nothing but subkeys needs no line: the lines of the keys
// below it make it again. Without this, a file of deep paths would be
// written back with a full path for every level, growing with the square of
// its depth.
bool NeedsOwnLine(const RegKey& key) {
  // A key without subkeys gets a line even when it is empty; otherwise it would vanish on the next
  // load.
  return key.ValueCount() != 0 || key.readOnly || !key.className.empty() || key.SubkeyCount() == 0;
}

// Every key below a root, each before its subkeys, without recursion: keys
// nest as deep as the file or the callers made them.
void AppendRoot(const RegKey& root, const char* rootName, std::string* out) {
  // pathLength is the length of the path up to this key, so the path is cut back to it before each
  // subkey's name is appended.
  struct Frame {
    const RegKey* key;
    size_t nextSubkey;
    size_t pathLength;
  };
  std::string path = rootName;
  // A root gets its own line only when it holds values, since ParseKeyLine refuses readonly and
  // class on a root.
  if (root.ValueCount() != 0) AppendKeyLine(root, path, out);
  std::vector<Frame> stack{{&root, 0, path.size()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // Every subkey of this key has been written.
    if (top.nextSubkey == top.key->SubkeyCount()) {
      stack.pop_back();
      continue;
    }
    // nextSubkey is advanced before push_back, because push_back may reallocate the stack and
    // leave top dangling.
    const RegKey& key = top.key->SubkeyAt(top.nextSubkey++);
    path.resize(top.pathLength);
    path.push_back('\\');
    AppendKeyName(key.name, &path);
    if (NeedsOwnLine(key)) AppendKeyLine(key, path, out);
    stack.push_back(Frame{&key, 0, path.size()});
  }
}

// ---- reading ----

// A cursor over one line; every Take* leaves it unchanged when it fails.
struct LineReader {
  // p is the next character to read; end is one past the line's last character, with its '\n' and
  // any final '\r' already cut off.
  const char* p;
  const char* end;

  bool AtEnd() const { return p == end; }
  void SkipBlanks() {
    while (p != end && IsBlank(*p)) ++p;
  }
  bool Take(char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  bool TakeWord(const char* word) {
    size_t n = std::strlen(word);
    // The length is checked first, so a word longer than the rest of the line is never compared
    // beyond end.
    if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }
  bool TakeQuoted(std::string* text) {
    // Works on q and moves p only on success, which keeps the rule that a failed Take leaves the
    // cursor unchanged.
    const char* q = p;
    if (q == end || *q++ != '"') return false;
    std::string result;
    while (q != end && *q != '"') {
      char c = *q++;
      if (c != '\\') {
        result.push_back(c);
        continue;
      }
      if (q == end) return false;
      char e = *q++;
      switch (e) {
        case '\\': result.push_back('\\'); break;
        case '"': result.push_back('"'); break;
        case 'n': result.push_back('\n'); break;
        case 'r': result.push_back('\r'); break;
        case 't': result.push_back('\t'); break;
        case '0': result.push_back('\0'); break;
        case 'x': {
          // \x needs exactly two hex digits: "\x4" fails, and "\x41" gives 'A'.
          if (end - q < 2 || HexValue(q[0]) < 0 || HexValue(q[1]) < 0) return false;
          result.push_back(static_cast<char>(HexValue(q[0]) * 16 + HexValue(q[1])));
          q += 2;
          break;
        }
        default: return false;
      }
    }
    // The line ended before the closing quote.
    if (q == end) return false;
    p = q + 1;
    *text = std::move(result);
    return true;
  }
  // Hex bytes up to the end of the line, separated by blanks or commas.
  bool TakeHexBytes(std::vector<BYTE>* data) {
    // A rest of the line that is empty or holds only blanks succeeds with no bytes. Each byte
    // needs two digits: "0a,ff" gives 0x0a 0xff, while "a b" fails.
    const char* q = p;
    std::vector<BYTE> bytes;
    while (q != end) {
      if (IsBlank(*q) || *q == ',') {
        ++q;
        continue;
      }
      if (end - q < 2 || HexValue(q[0]) < 0 || HexValue(q[1]) < 0) return false;
      bytes.push_back(static_cast<BYTE>(HexValue(q[0]) * 16 + HexValue(q[1])));
      q += 2;
    }
    p = q;
    *data = std::move(bytes);
    return true;
  }
  bool TakeNumber(int base, DWORD max, int maxDigits, DWORD* value) {
    const char* q = p;
    unsigned long long v = 0;
    int digits = 0;
    // Reading at most maxDigits digits keeps v from overflowing: ten decimal digits fit easily in
    // unsigned long long before the comparison with max.
    while (q != end && digits < maxDigits) {
      int d = HexValue(*q);
      if (d < 0 || d >= base) break;
      v = v * unsigned(base) + unsigned(d);
      ++q;
      ++digits;
    }
    if (digits == 0 || v > max) return false;
    p = q;
    *value = DWORD(v);
    return true;
  }
};

// A '\' spelt %5C is refused: a key name never holds one, and a save
// would write it as a separator.
bool DecodeKeyName(const char* p, const char* end, std::string* name) {
  std::string result;
  while (p != end) {
    if (*p != '%') {
      result.push_back(*p++);
      continue;
    }
    if (end - p < 3 || HexValue(p[1]) < 0 || HexValue(p[2]) < 0) return false;
    char c = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
    if (c == '\\') return false;
    result.push_back(c);
    p += 3;
  }
  // An empty name is refused, so "[HKEY_USERS\]" and a doubled backslash make the line damaged.
  if (result.empty()) return false;
  *name = std::move(result);
  return true;
}

// "[root\a\b] attributes": the key, created as needed, or NULL with the
// reason when the line is damaged.
RegKey* ParseKeyLine(LineReader line, const FILETIME& keyTime, RegTree* tree, const char** reason) {
  ++line.p;  // '['
  // The first ']' ends the path; a name written by AppendKeyName never holds a raw ']', since it
  // is written as %5d.
  const char* close = static_cast<const char*>(std::memchr(line.p, ']', size_t(line.end - line.p)));
  if (close == nullptr) {
    *reason = "a key line without its closing ']'";
    return nullptr;
  }
  std::vector<std::string> parts;
  const char* start = line.p;
  for (const char* q = line.p;; ++q) {
    if (q == close || *q == '\\') {
      std::string part;
      if (!DecodeKeyName(start, q, &part)) {
        *reason = "an empty key name, or one with an escape that is not %XX or stands for '\\'";
        return nullptr;
      }
      // parts[0] is the root, which names no key of the tree.
      if (parts.size() > kMaxKeyDepth) {
        *reason = "a key more than 512 levels below its root";
        return nullptr;
      }
      if (!parts.empty() && part.size() > kMaxKeyNameLength) {
        *reason = "a key name longer than 255 characters";
        return nullptr;
      }
      parts.push_back(std::move(part));
      if (q == close) break;
      start = q + 1;
    }
  }
  bool readOnly = false;
  std::string className;
  line.p = close + 1;
  for (;;) {
    line.SkipBlanks();
    if (line.AtEnd()) break;
    bool taken = true;
    if (line.TakeWord("readonly"))
      readOnly = true;
    else
      taken = line.TakeWord("class=") && line.TakeQuoted(&className);
    // Each attribute must be followed by a blank or the end of the line, so "readonlyx" makes the
    // line damaged.
    if (!taken || (!line.AtEnd() && !IsBlank(*line.p))) {
      *reason = "after the key's ']' only readonly and class=\"...\" may follow";
      return nullptr;
    }
  }
  int root = RootIndexFromName(parts[0]);
  if (root < 0) {
    *reason = "a key whose root is none of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS";
    return nullptr;
  }
  if (parts.size() == 1 && (readOnly || !className.empty())) {
    *reason = "a root key, which takes no readonly or class";
    return nullptr;
  }
  RegKey* key = &tree->roots[root];
  for (size_t i = 1; i < parts.size(); ++i) key = key->AddSubkey(parts[i], keyTime);
  // These are assigned rather than merged: a key line without readonly or class clears them on the
  // key it names.
  key->readOnly = readOnly;
  key->className = className;
  return key;
}

bool TakeTextType(LineReader* line, DWORD* type) {
  for (const TextType& t : kTextTypes) {
    if (line->TakeWord(t.word)) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

// A value line into key: NULL, or the reason it is damaged.
const char* ParseValueLine(LineReader line, const FILETIME& keyTime, RegKey* key) {
  std::string name;
  // '@' leaves name empty, which is how AppendValue tells the default value.
  if (!line.Take('@') && !line.TakeQuoted(&name)) return "a value name that is neither @ nor a quoted text";
  line.SkipBlanks();
  if (!line.Take('=')) return "no '=' after the value name";
  line.SkipBlanks();
  DWORD type = 0;
  std::vector<BYTE> data;
  std::string text;
  if (line.TakeWord("dword:")) {
    DWORD d = 0;
    // A ninth hex digit makes the line damaged instead of being left over: "dword:123456789" is
    // refused.
    if (!line.TakeNumber(16, 0xFFFFFFFFu, 8, &d) || (!line.AtEnd() && HexValue(*line.p) >= 0))
      return "dword: without 1 to 8 hex digits";
    type = REG_DWORD;
    data.resize(4);
    ByteWriter(data.data(), data.size()).PutU32(d);
  } else if (TakeTextType(&line, &type)) {
    if (!line.TakeQuoted(&text))
      return "a text that is not quoted, lacks its closing '\"' or holds an escape other than "
             "\\\\ \\\" \\n \\r \\t \\0 \\xHH";
    data.assign(text.begin(), text.end());
    data.push_back(0);
  } else if (line.TakeWord("binary:")) {
    type = REG_BINARY;
    if (!line.TakeHexBytes(&data)) return "binary: with data that is not bytes of two hex digits";
  } else if (line.TakeWord("hex(")) {
    // The type number is decimal, matching the %u that AppendValue writes.
    if (!line.TakeNumber(10, 0xFFFFFFFFu, 10, &type) || !line.TakeWord("):"))
      return "hex( without a type number below 2^32 and \"):\"";
    if (!line.TakeHexBytes(&data)) return "hex(N): with data that is not bytes of two hex digits";
  } else {
    return "a value without a type prefix (expected dword:, sz:, expand_sz:, multi_sz:, binary: or hex(N):)";
  }
  line.SkipBlanks();
  if (!line.AtEnd()) return "more after the value's data";
  // The value is set only once the whole line has parsed, so a damaged line leaves the key
  // unchanged.
  key->SetValue(name, type, data.data(), data.size(), keyTime);
  return nullptr;
}

}  // namespace

// Keys and values are added to tree as it is given; nothing is cleared first.
void ParseRegistryText(const std::string& text, const FILETIME& keyTime, RegTree* tree, ParseReport* report) {
  *report = ParseReport();
  RegKey* key = nullptr;
  const char* p = text.data();
  const char* end = p + text.size();
  int lineNumber = 0;
  bool keyLineDamaged = false;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (eol == nullptr) eol = end;
    ++lineNumber;
    LineReader line{p, eol};
    // Accepts CRLF line ends as well as LF.
    if (line.end != line.p && line.end[-1] == '\r') --line.end;
    // After a last line without '\n', p goes one past end, and the p < end test ends the loop.
    p = eol + 1;
    line.SkipBlanks();
    // Blank lines and lines starting with ';' or '#' are comments.
    if (line.AtEnd() || *line.p == ';' || *line.p == '#') continue;
    const char* reason = nullptr;
    if (*line.p == '[') {
      key = ParseKeyLine(line, keyTime, tree, &reason);
    } else if (key != nullptr) {
      reason = ParseValueLine(line, keyTime, key);
    } else {
      reason = keyLineDamaged ? "a value of a key whose line is damaged" : "a value before the first key line";
    }
    // line was passed by value, so line.p still points at '['. After a damaged key line, key is
    // NULL, so its value lines are reported as damaged instead of going into the previous key.
    if (*line.p == '[') keyLineDamaged = key == nullptr;
    // Every damaged line is counted, but only the first one's number and reason are kept.
    if (reason != nullptr && report->damagedLines++ == 0) {
      report->firstDamagedLine = lineNumber;
      report->firstReason = reason;
    }
  }
}

std::string FormatRegistryText(const RegTree& tree) {
  // Every header line starts with ';', so ParseRegistryText skips the header on reading.
  std::string out =
      "; VNFacet registry, format 1. Saved whole after every change: edit it only\n"
      "; while no program uses it. Keys: [root\\key\\...] with %XX escapes, then\n"
      "; \"readonly\" and class=\"...\" when set; a key holding only subkeys has no\n"
      "; line of its own. Values: \"name\"=type:data, @ for the default value;\n"
      "; types dword, sz, expand_sz, multi_sz (text, final terminator implied),\n"
      "; binary, hex(N) for type number N.\n";
  // Roots are written in index order under the names from kRootNames, which RootIndexFromName
  // turns back into indices when the file is read.
  for (int i = 0; i < kRootCount; ++i) AppendRoot(tree.roots[i], kRootNames[i], &out);
  return out;
}

}  // namespace vnreg
