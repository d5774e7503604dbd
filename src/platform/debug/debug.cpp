// Debug output, FormatMessageA over the built-in message tables, and fixed
// local memory.
#include "platform/debug.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/module/message_table.h"

namespace {

// Statically initialised, so that output works during any module's start-up
// and teardown. Recursive, so that a sink may itself send debug output.
pthread_mutex_t g_outputLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Guarded by g_outputLock, and always set as a pair by SetDebugOutputSink.
DebugOutputSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Read on every call rather than cached, so a change to the environment takes effect with the next
// output.
bool StandardErrorWanted() {
  const char* value = std::getenv("VNFACET_DEBUG_OUTPUT");
  return value != nullptr && value[0] != '\0';
}

// The primary language sits in the low 10 bits and the sublanguage above them, as MAKELANGID
// builds it. For example, 0x0409 gives primary 9 and sub 1, which is accepted as English, while
// any value above 0xFFFF is refused outright.
bool IsAcceptedLanguage(DWORD languageId) {
  const DWORD primary = languageId & 0x3FF;
  const DWORD sub = languageId >> 10;
  if (languageId > 0xFFFF) return false;
  if (primary == LANG_NEUTRAL) return sub == SUBLANG_NEUTRAL || sub == SUBLANG_DEFAULT || sub == SUBLANG_SYS_DEFAULT;
  return primary == LANG_ENGLISH && (sub == SUBLANG_NEUTRAL || sub == SUBLANG_DEFAULT);
}

// For example, 0x80070005 has no entry of its own, so the text of Win32 code 5 is returned.
const char* FindSystemMessage(DWORD id) {
  const char* text = FindMessageText(SystemMessageTable(), id);
  // The system answers an HRESULT of FACILITY_WIN32 with its Win32 code's text.
  if (text == nullptr && (id & 0xFFFF0000u) == 0x80070000u) text = FindMessageText(SystemMessageTable(), id & 0xFFFF);
  return text;
}

// Reads the number of an insert (%1 to %99) at p; 0 when p holds none.
int ReadInsertNumber(const char*& p) {
  if (*p < '1' || *p > '9') return 0;
  int number = *p++ - '0';
  if (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
  return number;
}

// The highest insert number the message uses, so that a va_list can be read
// that far.
int HighestInsert(const char* message) {
  int highest = 0;
  for (const char* p = message; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    const int number = ReadInsertNumber(p);
    if (number > highest) highest = number;
    // A '%' or an insert at the very end leaves p on the terminator, and without this break the
    // loop's ++p would step past it.
    if (*p == '\0') break;
  }
  return highest;
}

// Formats one insert by its printf format, which uses the Win32 widths: no
// size prefix, h, l and I32 are 32-bit or less, I64, ll and I are 64-bit.
bool FormatInsert(const std::string& format, DWORD_PTR value, std::string* out) {
  // Rebuilds the spec from the flags, width and precision, then puts its own size prefix in place
  // of the caller's. For example, "08lx" gives spec "%08llx" with the value cut to 32 bits.
  std::string spec = "%";
  size_t i = 0;
  while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) spec += format[i++];
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec += format[i++];
  if (i < format.size() && format[i] == '.') {
    spec += format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec += format[i++];
  }
  enum { kInt, kShort, kWide } size = kInt;
  const std::string rest = format.substr(i);
  size_t prefix = 0;
  if (rest.compare(0, 3, "I64") == 0) {
    size = kWide;
    prefix = 3;
  } else if (rest.compare(0, 3, "I32") == 0) {
    prefix = 3;
  } else if (rest.compare(0, 2, "ll") == 0) {
    size = kWide;
    prefix = 2;
  } else if (!rest.empty() && rest[0] == 'I') {
    size = kWide;
    prefix = 1;
  } else if (!rest.empty() && rest[0] == 'h') {
    size = kShort;
    prefix = 1;
  } else if (!rest.empty() && rest[0] == 'l') {
    prefix = 1;
  }
  // Exactly one conversion character must follow the prefix. A '*' width fails here, and so does
  // "I64" with nothing after it (length 3, not 4).
  if (rest.size() != prefix + 1) return false;
  const char conversion = rest[prefix];
  char text[128];
  int n;
  // Wide characters and strings (%lc, %ls) are not served.
  if ((conversion == 's' || conversion == 'c') && prefix != 0 && rest[0] != 'h') return false;
  if (conversion == 's') {
    spec += 's';
    n = std::snprintf(text, sizeof text, spec.c_str(), reinterpret_cast<const char*>(value));
    // The first try returns the full length even when truncated, so the string is printed again
    // into a buffer of exactly that size.
    if (n >= 0 && static_cast<size_t>(n) >= sizeof text) {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      std::snprintf(big.data(), big.size(), spec.c_str(), reinterpret_cast<const char*>(value));
      out->append(big.data(), static_cast<size_t>(n));
      return true;
    }
  } else if (conversion == 'c') {
    spec += 'c';
    n = std::snprintf(text, sizeof text, spec.c_str(), static_cast<int>(static_cast<unsigned char>(value)));
  } else if (conversion == 'p') {
    // Flags, width and precision are ignored here; the pointer always gets 16 upper-case digits.
    n = std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  } else if (std::strchr("diouxX", conversion) != nullptr) {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    // Every integer is widened to long long and printed with "ll", so one call serves all sizes.
    // For example, 0xFFFF under "hd" gives -1, and under "hu" gives 65535.
    spec += "ll";
    spec += conversion;
    long long number;
    if (size == kWide) {
      number = static_cast<long long>(value);
    } else if (size == kShort) {
      number = isSigned ? static_cast<long long>(static_cast<int16_t>(value)) : static_cast<uint16_t>(value);
    } else {
      number = isSigned ? static_cast<long long>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
    }
    n = std::snprintf(text, sizeof text, spec.c_str(), number);
  } else {
    return false;
  }
  // Only numbers can get this far with 128 characters or more, as with a width of "200d". That
  // case fails instead of being truncated.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
  out->append(text, static_cast<size_t>(n));
  return true;
}

// Expands the escapes and inserts of a message as Win32 does. FALSE for an
// insert without arguments or with a format that is not served.
bool ExpandMessage(const char* message, DWORD flags, va_list* arguments, std::string* out) {
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // Only "no limit" (0) and "join lines" (the full mask) are served; any other line width fails.
  if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) return false;
  const bool joinLines = width == FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
    for (const char* p = message; *p != '\0'; ++p) {
      // With IGNORE_INSERTS, '%' sequences are copied as they stand, and only the line joining
      // applies.
      if (joinLines && p[0] == '\r' && p[1] == '\n') {
        out->push_back(' ');
        ++p;
      } else {
        out->push_back(*p);
      }
    }
    return true;
  }

  std::vector<DWORD_PTR> values;
  const int highest = HighestInsert(message);
  if (highest > 0) {
    if (arguments == nullptr) return false;
    // With ARGUMENT_ARRAY, the pointer passed as a va_list* is read as an array of DWORD_PTR
    // values.
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      const DWORD_PTR* array = reinterpret_cast<const DWORD_PTR*>(arguments);
      values.assign(array, array + highest);
    } else {
      va_list copy;
      // The values are read through a copy, which leaves the caller's list where it was.
      va_copy(copy, *arguments);
      for (int i = 0; i < highest; ++i) values.push_back(va_arg(copy, DWORD_PTR));
      va_end(copy);
    }
  }

  for (const char* p = message; *p != '\0';) {
    if (joinLines && p[0] == '\r' && p[1] == '\n') {
      out->push_back(' ');
      p += 2;
      continue;
    }
    if (*p != '%') {
      out->push_back(*p++);
      continue;
    }
    ++p;
    if (*p == '\0') break;
    // A "%0" at the start gives an empty text, which FormatMessageA reports as a failure with
    // ERROR_SUCCESS.
    if (*p == '0') return true;  // ends the text without its line break
    if (*p == 'n') {
      out->append("\r\n");
      ++p;
      continue;
    }
    const int number = ReadInsertNumber(p);
    if (number == 0) {
      out->push_back(*p++);  // %%, %., %! and any other character stand for themselves
      continue;
    }
    // An insert without a !format! takes its argument as a narrow string pointer.
    std::string format = "s";
    if (*p == '!') {
      const char* end = std::strchr(p + 1, '!');
      // An unclosed !format! makes the whole expansion fail.
      if (end == nullptr) return false;
      format.assign(p + 1, end);
      p = end + 1;
    }
    if (!FormatInsert(format, values[static_cast<size_t>(number - 1)], out)) return false;
  }
  return true;
}

// Every failing return path of FormatMessageA goes through here, so 0 always comes with a last
// error.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  pthread_mutex_lock(&g_outputLock);
  // A sink, once installed, takes the text even when VNFACET_DEBUG_OUTPUT is set. The lock stays
  // held while the sink runs.
  if (g_sink != nullptr) {
    g_sink(text, g_sinkContext);
  } else if (StandardErrorWanted()) {
    std::fputs(text, stderr);
  }
  pthread_mutex_unlock(&g_outputLock);
}

void SetDebugOutputSink(DebugOutputSink sink, void* context) {
  pthread_mutex_lock(&g_outputLock);
  g_sink = sink;
  // Removing the sink drops its context as well, so a stale context is never kept.
  g_sinkContext = sink != nullptr ? context : nullptr;
  pthread_mutex_unlock(&g_outputLock);
}

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments) {
  const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The caller's pointer is cleared first, so it reads NULL after any failure below.
  if (allocate) *reinterpret_cast<char**>(buffer) = nullptr;

  const char* message = nullptr;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    message = static_cast<const char*>(source);
    if (message == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  } else {
    // A text given with FROM_STRING skips the language check. A table lookup needs FROM_HMODULE,
    // FROM_SYSTEM or both.
    if ((flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)) == 0) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAcceptedLanguage(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      const MessageTable* table = FindModuleMessageTable(static_cast<HMODULE>(const_cast<void*>(source)));
      if (table != nullptr) {
        message = FindMessageText(*table, messageId);
      } else {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
      }
    }
    // When both flags are given, the system table is tried after the module. Once it has been
    // searched, the reason becomes ERROR_MR_MID_NOT_FOUND, even if the module had no table.
    if (message == nullptr && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      message = FindSystemMessage(messageId);
      error = ERROR_MR_MID_NOT_FOUND;
    }
    if (message == nullptr) return Fail(error);
  }

  std::string text;
  if (!ExpandMessage(message, flags, arguments, &text)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD length = static_cast<DWORD>(text.size());
  if (length == 0) return Fail(ERROR_SUCCESS);

  char* target = buffer;
  if (allocate) {
    // The size acts as a minimum. For example, size 10 with a 30-character text allocates 31
    // bytes, while size 64 allocates 64; either way the terminator fits.
    const SIZE_T bytes = size > length ? size : length + 1;
    target = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (target == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *reinterpret_cast<char**>(buffer) = target;
  } else if (size <= length) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
  return length;
}
