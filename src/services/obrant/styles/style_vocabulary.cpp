#include "services/obrant/styles/style_vocabulary.h"

#include <atomic>
#include <cstdarg>
#include <new>
#include <string>

#include "platform/crt.h"
#include "platform/module.h"
#include "services/obrant/gmemory_exception.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/pointer_map.h"
#include "services/obrant/styles/text_ring.h"
#include "services/obrant/thread_object.h"

namespace {

// Blocks of 10 associations, 17 buckets: (id >> 4) mod 17.
constexpr ULONG kNameBlockSize = 10;

PointerMap* g_names = nullptr;  // id -> GWideString*
HMODULE g_resourceModule = nullptr;
// Set once LoadNames has stored every name and made every ANSI copy; the
// lookups read the map only then, so a description that runs while another
// thread's first description loads the names sees the English names rather
// than a map being filled.
std::atomic<bool> g_namesLoaded{false};

// The ring of 8,192 bytes whose write index returns to 0 past 6,144, and the
// scratch a text is formatted into first: an argument may itself be a text
// of the ring, which the copy may then overwrite without harm. Per thread,
// since the served classes are used from any thread.
using FormatRing = TextRing<8192, 6144, 2>;
struct FormatState {
  FormatRing ring;
  char scratch[FormatRing::kMaxLength + 1];
};
ThreadObject<FormatState> g_formatStates;

void* KeyOf(ULONG id) { return reinterpret_cast<void*>(uintptr_t(id)); }

const GWideString* LoadedName(ULONG id) {
  if (!g_namesLoaded.load(std::memory_order_acquire) || g_names == nullptr) return nullptr;
  ULONG bucket = 0;
  const PointerMap::Assoc* assoc = g_names->GetAssocAt(KeyOf(id), bucket);
  return assoc == nullptr ? nullptr : static_cast<const GWideString*>(assoc->value);
}

const char* DisplayName(const StylePropertyRow& row) {
  const GWideString* name = LoadedName(row.id);
  return name == nullptr ? row.name : name->AnsiText();
}

// The name with every percent sign doubled, so that it comes through the
// first printf step as literal text.
std::string EscapePercent(const char* name) {
  std::string escaped;
  for (const char* p = name; *p != '\0'; ++p) {
    escaped += *p;
    if (*p == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace

void InitPropertyNameMap() {
  if (g_names == nullptr) g_names = new (std::nothrow) PointerMap(kNameBlockSize);
}

void FreePropertyNameMap() {
  if (g_names == nullptr) return;
  g_namesLoaded.store(false, std::memory_order_release);
  for (const StylePropertyRow& row : StylePropertyTable) {
    ULONG bucket = 0;
    PointerMap::Assoc* assoc = g_names->GetAssocAt(KeyOf(row.id), bucket);
    if (assoc != nullptr) delete static_cast<GWideString*>(assoc->value);
  }
  delete g_names;
  g_names = nullptr;
}

bool PropertyNameMapMade() { return g_names != nullptr; }

void InitResourceModule() { g_resourceModule = GetModuleHandleA("OBRANT.dll"); }

HMODULE GetResourceModule() { return g_resourceModule; }

int LoadNames(HMODULE module) {
  if (g_names == nullptr) return 1;  // outside start-up: the English names hold
  for (const StylePropertyRow& row : StylePropertyTable) {
    void** slot = (*g_names)[KeyOf(row.id)];
    if (slot == nullptr) throw GMemoryException();
    GWideString* name = static_cast<GWideString*>(*slot);
    if (name == nullptr) {
      name = new (std::nothrow) GWideString();
      if (name == nullptr) throw GMemoryException();
      *slot = name;
    }
    name->Assign(row.name);
    name->LoadResourceString(module, row.id);
    name->AnsiText();
  }
  g_namesLoaded.store(true, std::memory_order_release);
  return 1;
}

void LoadPropertyNamesOnce() {
  // A function's static is made once for all threads: the first caller loads
  // the names while the others wait, and a load that throws is tried again
  // by the next caller.
  static const int loaded = [] {
    HMODULE module = GetModuleHandleA("QX3CMDS.dll");
    if (module == nullptr) module = GetResourceModule();
    return LoadNames(module);
  }();
  static_cast<void>(loaded);
}

const char* PropertyName(DescriptionMode mode, ULONG id) {
  const StylePropertyRow* row = FindStyleProperty(id);
  if (row == nullptr) return "";
  if (mode == DescriptionMode::Tagged && row->keyword != nullptr) return row->keyword;
  return DisplayName(*row);
}

const char* PropertyPattern(DescriptionMode mode, ULONG id) {
  const StylePropertyRow* row = FindStyleProperty(id);
  if (row == nullptr) return "";
  const bool oneLine = mode == DescriptionMode::OneLine;
  const char* name = oneLine || row->keyword == nullptr ? DisplayName(*row) : row->keyword;
  const std::string escaped = EscapePercent(name);
  // Every name slot takes the name; a format with fewer slots ignores the rest.
  return FormatTemp(oneLine ? row->oneLine : row->tagged, escaped.c_str(), escaped.c_str());
}

char* FormatTemp(const char* format, ...) {
  FormatState& state = g_formatStates.Get();
  va_list args;
  va_start(args, format);
  int length = crt_vsnprintf(state.scratch, sizeof(state.scratch), format, args);
  va_end(args);
  if (length < 0) length = int(FormatRing::kMaxLength);  // longer than INT_MAX: cut like any long text
  return state.ring.Put(state.scratch, size_t(length));
}

size_t FormatRingIndex() { return g_formatStates.Get().ring.index(); }

ThreadSlot& ThreadFormatRings() { return g_formatStates.slot(); }
