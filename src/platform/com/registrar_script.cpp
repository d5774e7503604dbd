/*
 * Reads a registrar script into a tree of roots, keys and values without touching the registry.
 * Next splits the text at whitespace, reads single-quoted strings with doubled quotes as escapes,
 * and expands %name% replacements inside any token. Parse reads each root name and its braced
 * block, and ParseEntries recurses once per nested block, bounded by kRegistrarMaxDepth. Values
 * are turned into their registry bytes as they are read. The only state that changes while parsing
 * is the read position, and a failure empties the result.
 */
#include "platform/com/registrar_script.h"

#include <utility>

#include "platform/registrar.h"

namespace vnregistrar {
namespace {

// Longest key name accepted; a longer one is a syntax error.
constexpr size_t kMaxKeyNameLength = 255;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Equal only when both strings end together, e.g. "hkcr" matches "HKCR" but "HKC" does not.
bool SameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

// A quoted token is always data, never punctuation or a keyword, so a quoted 'val' or '{' can
// still name a key.
struct Token {
  std::string text;
  bool quoted = false;
  bool end = false;  // no token: the end of the script

  // Punctuation and keywords are never quoted.
  bool Is(const char* word) const { return !end && !quoted && SameNoCase(text, word); }
};

class Parser {
 public:
  // The text is cut at its first NUL, e.g. length 10 with a NUL at index 6 reads 6 characters.
  Parser(const char* text, size_t length, const std::vector<Replacement>& replacements)
      : text_(text), length_(length), replacements_(replacements) {
    for (size_t i = 0; i < length_; ++i) {
      if (text_[i] == 0) {
        length_ = i;
        break;
      }
    }
  }

  // Running out of text between roots is the only successful end; running out inside a block is a
  // syntax error.
  HRESULT Parse(std::vector<ScriptRoot>* roots) {
    for (;;) {
      Token name;
      HRESULT hr = Next(&name);
      if (FAILED(hr)) return hr;
      if (name.end) return S_OK;
      ScriptRoot root;
      // A quoted root name is refused even when its text names a root.
      if (name.quoted || (root.root = RootKey(name.text)) == nullptr) return REGISTRAR_E_UNKNOWNROOT;
      Token brace;
      hr = Next(&brace);
      if (FAILED(hr)) return hr;
      if (!brace.Is("{")) return REGISTRAR_E_SYNTAX;
      std::vector<ScriptNamedValue> values;
      // Depth 1 is the keys directly under the root.
      hr = ParseEntries(1, &root.keys, &values);
      if (FAILED(hr)) return hr;
      // The root keys take no values.
      if (!values.empty()) return REGISTRAR_E_SYNTAX;
      roots->push_back(std::move(root));
    }
  }

 private:
  // Accepts the short and the full name of four roots, in any case; any other name gives NULL.
  static HKEY RootKey(const std::string& name) {
    if (SameNoCase(name, "HKCR") || SameNoCase(name, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (SameNoCase(name, "HKCU") || SameNoCase(name, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (SameNoCase(name, "HKLM") || SameNoCase(name, "HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    if (SameNoCase(name, "HKU") || SameNoCase(name, "HKEY_USERS")) return HKEY_USERS;
    return nullptr;
  }

  // Appends the replacement that starts at text_[pos] (a '%') to out and
  // moves pos past its closing '%'.
  HRESULT Replace(size_t* pos, std::string* out) {
    const size_t start = *pos + 1;
    size_t close = start;
    while (close < length_ && text_[close] != '%') ++close;
    // A '%' with no closing '%' before the end of the text fails.
    if (close == length_) return REGISTRAR_E_UNKNOWNREPLACEMENT;
    *pos = close + 1;
    // An empty pair, "%%", stands for one literal '%'.
    if (close == start) {
      out->push_back('%');
      return S_OK;
    }
    // Names match without case and the first match in the table wins; its value is inserted as is
    // and is not scanned again for '%'.
    const std::string name(text_ + start, close - start);
    for (const Replacement& r : replacements_) {
      if (SameNoCase(name, r.name.c_str())) {
        out->append(r.value);
        return S_OK;
      }
    }
    return REGISTRAR_E_UNKNOWNREPLACEMENT;
  }

  // Leaves end set when only whitespace is left; otherwise reads either a quoted string or a run
  // of non-space characters.
  HRESULT Next(Token* token) {
    *token = Token();
    while (pos_ < length_ && IsSpace(text_[pos_])) ++pos_;
    if (pos_ == length_) {
      token->end = true;
      return S_OK;
    }
    if (text_[pos_] == '\'') {
      token->quoted = true;
      ++pos_;
      for (;;) {
        // An unterminated quote is a syntax error.
        if (pos_ == length_) return REGISTRAR_E_SYNTAX;
        const char c = text_[pos_];
        if (c == '\'') {
          // Two quotes in a row stand for one quote inside the string, e.g. 'it''s' reads as it's.
          if (pos_ + 1 < length_ && text_[pos_ + 1] == '\'') {
            token->text.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          return S_OK;
        }
        if (c == '%') {
          const HRESULT hr = Replace(&pos_, &token->text);
          if (FAILED(hr)) return hr;
          continue;
        }
        token->text.push_back(c);
        ++pos_;
      }
    }
    // Bare tokens end only at whitespace, so punctuation must be spaced: "key{" is one token, read
    // as a key named key{.
    while (pos_ < length_ && !IsSpace(text_[pos_])) {
      if (text_[pos_] == '%') {
        const HRESULT hr = Replace(&pos_, &token->text);
        if (FAILED(hr)) return hr;
        continue;
      }
      token->text.push_back(text_[pos_++]);
    }
    return S_OK;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldAscii(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads decimal, or hexadecimal after 0x. Empty text, a bare "0x", signs and values above
  // 0xFFFFFFFF are rejected; the limit is checked after each digit, so the 64-bit value cannot
  // overflow.
  static bool ParseNumber(const std::string& text, DWORD* number) {
    unsigned long long value = 0;
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      i = 2;
    }
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0 || unsigned(digit) >= base) return false;
      value = value * base + unsigned(digit);
      if (value > 0xFFFFFFFFull) return false;
    }
    *number = DWORD(value);
    return true;
  }

  // "= type value", the '=' already read.
  HRESULT ParseValue(ScriptValue* value) {
    // Type and data are both read before either is checked.
    Token type, data;
    HRESULT hr = Next(&type);
    if (SUCCEEDED(hr)) hr = Next(&data);
    if (FAILED(hr)) return hr;
    if (data.end || type.end || type.quoted) return REGISTRAR_E_SYNTAX;
    value->present = true;
    // The s type needs a quoted string and stores it with a terminating NUL, e.g. 'ab' gives three
    // bytes.
    if (type.Is("s")) {
      if (!data.quoted) return REGISTRAR_E_SYNTAX;
      value->type = REG_SZ;
      value->data.assign(data.text.begin(), data.text.end());
      value->data.push_back(0);
      return S_OK;
    }
    // The d type takes a quoted or bare number and stores it low byte first, e.g. 0x12345678 gives
    // 78 56 34 12.
    if (type.Is("d")) {
      DWORD number = 0;
      if (!ParseNumber(data.text, &number)) return REGISTRAR_E_BADVALUE;
      value->type = REG_DWORD;
      for (int i = 0; i < 4; ++i) value->data.push_back(BYTE(number >> (8 * i)));
      return S_OK;
    }
    // The b type needs a quoted string of hex pairs, one byte per pair, e.g. '0aFF' gives 0A FF;
    // an odd length or a non-hex character is REGISTRAR_E_BADVALUE.
    if (type.Is("b")) {
      if (!data.quoted) return REGISTRAR_E_SYNTAX;
      if (data.text.size() % 2 != 0) return REGISTRAR_E_BADVALUE;
      value->type = REG_BINARY;
      for (size_t i = 0; i < data.text.size(); i += 2) {
        const int high = HexDigit(data.text[i]);
        const int low = HexDigit(data.text[i + 1]);
        if (high < 0 || low < 0) return REGISTRAR_E_BADVALUE;
        value->data.push_back(BYTE(high << 4 | low));
      }
      return S_OK;
    }
    return REGISTRAR_E_SYNTAX;
  }

  // A key name is one level of a registry path: not empty, at most kMaxKeyNameLength long and
  // without a backslash.
  static bool IsKeyName(const Token& token) {
    if (token.end || token.text.empty() || token.text.size() > kMaxKeyNameLength) return false;
    if (token.text.find('\\') != std::string::npos) return false;
    return token.quoted || !(token.Is("{") || token.Is("}") || token.Is("="));
  }

  // Entries up to and including the closing brace of a block whose keys lie
  // depth levels below their root.
  HRESULT ParseEntries(int depth, std::vector<ScriptKey>* keys, std::vector<ScriptNamedValue>* values) {
    // Nesting past kRegistrarMaxDepth fails before anything is read, which bounds the recursion.
    if (depth > kRegistrarMaxDepth) return REGISTRAR_E_TOODEEP;
    Token token;
    HRESULT hr = Next(&token);
    // At the top of each round, token holds the next unread token, and each branch reads one token
    // ahead before going round again.
    for (;;) {
      if (FAILED(hr)) return hr;
      if (token.end) return REGISTRAR_E_SYNTAX;
      if (token.Is("}")) return S_OK;
      KeyFlag flag = KeyFlag::kNone;
      if (token.Is("ForceRemove")) flag = KeyFlag::kForceRemove;
      if (token.Is("NoRemove")) flag = KeyFlag::kNoRemove;
      if (token.Is("Delete")) flag = KeyFlag::kDelete;
      // A flag applies only to the entry that follows it.
      if (flag != KeyFlag::kNone) {
        hr = Next(&token);
        if (FAILED(hr)) return hr;
      }
      if (token.Is("val")) {
        // Values take only NoRemove; ForceRemove or Delete before val is a syntax error.
        if (flag != KeyFlag::kNone && flag != KeyFlag::kNoRemove) return REGISTRAR_E_SYNTAX;
        ScriptNamedValue named;
        named.noRemove = flag == KeyFlag::kNoRemove;
        Token name, equals;
        hr = Next(&name);
        if (SUCCEEDED(hr)) hr = Next(&equals);
        if (FAILED(hr)) return hr;
        if (name.end || name.Is("{") || name.Is("}") || name.Is("=") || !equals.Is("=")) return REGISTRAR_E_SYNTAX;
        named.name = name.text;
        hr = ParseValue(&named.value);
        if (FAILED(hr)) return hr;
        values->push_back(std::move(named));
        hr = Next(&token);
        continue;
      }
      if (!IsKeyName(token)) return REGISTRAR_E_SYNTAX;
      ScriptKey key;
      key.name = token.text;
      key.flag = flag;
      hr = Next(&token);
      if (FAILED(hr)) return hr;
      // Delete keys take no default value, since they are only removed.
      if (token.Is("=")) {
        if (flag == KeyFlag::kDelete) return REGISTRAR_E_SYNTAX;
        hr = ParseValue(&key.defaultValue);
        if (SUCCEEDED(hr)) hr = Next(&token);
        if (FAILED(hr)) return hr;
      }
      // A block after the name, and after any default value, holds the key's subkeys and named
      // values.
      if (token.Is("{")) {
        hr = ParseEntries(depth + 1, &key.subkeys, &key.values);
        if (SUCCEEDED(hr)) hr = Next(&token);
        if (FAILED(hr)) return hr;
      }
      // A key with neither a value nor a block is still recorded, so registering it creates an
      // empty key.
      keys->push_back(std::move(key));
    }
  }

  const char* text_;
  size_t length_;
  // Held by reference, so the vector must outlive the parser, as it does within ParseScript.
  const std::vector<Replacement>& replacements_;
  // Read position in text_; it never passes length_.
  size_t pos_ = 0;
};

}  // namespace

HRESULT ParseScript(const char* text, size_t length, const std::vector<Replacement>& replacements,
                    std::vector<ScriptRoot>* roots) {
  // Cleared before parsing and again on failure, so callers get either every root or none.
  roots->clear();
  Parser parser(text, length, replacements);
  const HRESULT hr = parser.Parse(roots);
  if (FAILED(hr)) roots->clear();
  return hr;
}

}  // namespace vnregistrar
