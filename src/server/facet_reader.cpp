#include "server/facet_reader.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "platform/byte_codec.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "server/method_guard.h"
#include "server/module_app.h"
#include "server/module_resources.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/storage_helpers.h"

namespace {

const OLECHAR kBodyStore[] = u"BODYSTORE";
const OLECHAR kDisplay[] = u"Display";
const OLECHAR kStyles[] = u"Styles";
const OLECHAR kDefaultStyles[] = u"DefaultStyles";
const char kDebugLogName[] = "VNFdebug.txt";

// Several readers and the host may have the document open at once.
constexpr DWORD kDocumentMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kChildMode = STGM_SHARE_EXCLUSIVE | STGM_READ;

// A body stream name ends in this after lower-casing.
const OLECHAR kBodySuffix[] = u"p_b";
const int kBodySuffixLength = 3;
// Names that begin with this are bodies without an id.
const OLECHAR kUnnumberedPrefix[] = u"stream";
const int kUnnumberedPrefixLength = 6;
// The id's digits stop this many characters before the end of the name.
const int kIdTailLength = 4;

// Documents open in readers of the whole process: when the last one is
// released, the geometry allocators give back what no block uses.
LONG OpenDocuments = 0;

}  // namespace

FacetReader::FacetReader()
    : open_(FALSE), bodyCount_(0), debugLog_(nullptr), logOpen_(FALSE) {}

FacetReader::~FacetReader() {
  ReleaseDocument();
  if (logOpen_) std::fclose(debugLog_);
  debugLog_ = nullptr;
  logOpen_ = FALSE;
}

const ComInterfaceEntry* FacetReader::InterfaceTable() {
  // IDispatch is the dual interface's own pointer.
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<FacetReader, IFacetReader>(IID_IFacetReader),
      InterfaceEntry<FacetReader, IFacetReader>(IID_IDispatch),
      {nullptr, 0},
  };
  return kInterfaces;
}

ComModule& FacetReader::OwningModule() { return VNFacetModule(); }

HRESULT FacetReader::UpdateRegistry(BOOL doRegister) {
  return VNFacetModule().UpdateRegistryFromResource(kFacetReaderScriptId, doRegister);
}

HRESULT FacetReader::Open(BSTR szFilename) {
  const ModuleStateScope state(VNFacetModuleState());
  const HRESULT hr = GuardMethod([&] { return OpenDocument(szFilename); });
  // A document left half-read by a shortage is not kept.
  if (hr == E_OUTOFMEMORY) GuardMethod([&] {
      ReleaseDocument();
      return S_OK;
    });
  return hr;
}

HRESULT FacetReader::OpenDocument(BSTR szFilename) {
  // A failed Open leaves the reader closed, whatever was open before; the
  // result is E_FAIL when nothing was.
  Close();
  // A NULL BSTR is the empty text.
  if (szFilename == nullptr || szFilename[0] == 0) return E_INVALIDARG;

  if (logOpen_) {
    std::fputs("\n\n", debugLog_);
  } else if (DebugLogCounts || DebugLogSearch) {
    OpenDebugLog();
  }
  if (logOpen_) std::fprintf(debugLog_, "Opening file '%s'\n", GWideString(szFilename).AnsiText());

  ComRef<IStorage> root;
  const HRESULT opened = StgOpenStorage(szFilename, nullptr, kDocumentMode, nullptr, 0, root.Out());
  if (IsShortage(opened)) return E_OUTOFMEMORY;
  if (FAILED(opened) || !root) return E_FAIL;
  root_ = std::move(root);
  InterlockedIncrement(&OpenDocuments);

  geometryBudget_.Reset();
  HRESULT hr = CountBodyStreams(&bodyCount_);
  if (SUCCEEDED(hr)) hr = BuildBodyTable();
  if (SUCCEEDED(hr)) hr = BuildTables();
  if (FAILED(hr)) {
    ReleaseDocument();
    // A document whose storages are damaged is a file that does not open as
    // a compound file, as one whose header or tables are.
    return hr == STG_E_DOCFILECORRUPT ? E_FAIL : hr;
  }
  if (DebugLogCounts && logOpen_) DumpCounts();
  open_ = TRUE;
  return S_OK;
}

HRESULT FacetReader::Close() {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (!open_) return E_FAIL;
    ReleaseDocument();
    return S_OK;
  });
}

void FacetReader::ReleaseDocument() {
  if (bodies_ != nullptr)
    for (LONG i = 0; i < bodyCount_; ++i) ReleaseGraphic(bodies_[i]);
  bodies_.reset();
  bodyCount_ = 0;
  held_ = HeldStrip();
  if (root_) {
    root_.Reset();
    // A document read leaves sections and heap pages behind that nothing
    // uses once every reader has closed: a process that reads a document
    // now and then should not keep its peak.
    if (InterlockedDecrement(&OpenDocuments) == 0) ReleaseIdleGeometryMemory();
  }
  open_ = FALSE;
}

HRESULT FacetReader::get_BodyCount(LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  if (!open_) return E_FAIL;
  if (pVal == nullptr) return E_POINTER;
  *pVal = bodyCount_;
  return S_OK;
}

HRESULT FacetReader::get_BodyStyle(LONG nBody, ULONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] { return BodyDefaultStyle(nBody, 1, pVal); });
}

HRESULT FacetReader::get_BodyConstructionStyle(LONG nBody, ULONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] { return BodyDefaultStyle(nBody, 2, pVal); });
}

// The pointer is tested first, so a closed reader answers E_POINTER to a NULL
// pVal.
HRESULT FacetReader::BodyDefaultStyle(LONG nBody, int slot, ULONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!open_) return E_FAIL;
  if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
  *pVal = 0;
  // A body whose Display is missing is tried again on every call; it keeps
  // the styles 0. One whose load ran out of memory or met a read fault has no
  // styles to give.
  const HRESULT loaded = ReloadBodyIfNeeded(nBody - 1);
  if (FAILED(loaded)) return loaded;
  *pVal = bodies_[nBody - 1].defaultStyles[slot];
  return S_OK;
}

HRESULT FacetReader::ReloadBodyIfNeeded(LONG index) {
  if (bodies_[index].graphic != nullptr) return S_OK;
  const HRESULT loaded = LoadBody(index);
  return FAILED(loaded) ? loaded : S_OK;
}

HRESULT FacetReader::LoadBody(LONG index) {
  if (index < 0 || index >= bodyCount_ || bodies_ == nullptr) return S_FALSE;
  BodyEntry& body = bodies_[index];
  if (body.graphic != nullptr) {
    ReleaseGraphic(body);
    return S_FALSE;
  }
  // Making a Graphic counts it (an atomic count) and makes its cache in the
  // thread's own allocator; the load below reads this reader's document
  // into the thread's own scratch. Neither holds a lock that readers on
  // other threads wait for meanwhile.
  body.graphic = OpenGraphicForDocument(nullptr);
  if (body.graphic == nullptr) return E_OUTOFMEMORY;
  // Every step below tells a shortage from what is missing: a body left
  // without its geometry or its styles by one would pass for a body that
  // the document stores so.
  // A Display that a damaged root could not find is no missing one.
  ComRef<IStorage> display;
  const HRESULT opened =
      root_ ? root_->OpenStorage(kDisplay, nullptr, kChildMode, nullptr, 0, display.Out()) : STG_E_FILENOTFOUND;
  if (FAILED(opened) || !display) {
    ReleaseGraphic(body);
    if (IsShortage(opened)) return E_OUTOFMEMORY;
    return IsDamagedLookup(opened) ? opened : S_FALSE;
  }
  // A missing render cache, or one with bad bytes, is no error: the body
  // keeps its Graphic and has no faces, or those of the levels it could
  // read. A shortage is one, and so are a read fault of the document and a
  // cache storage that it could not look up for damage: a body silently
  // emptied by any of them would pass for a body without geometry.
  GeometryBudgetScope budget(&geometryBudget_);
  const HRESULT loaded =
      body.graphic->Load(display.Get(), body.bodyId, kGraphicLoadAllLevels, kGraphicLoadBothParts);
  if (IsShortage(loaded) || IsDamagedLookup(loaded)) {
    ReleaseGraphic(body);
    return IsShortage(loaded) ? E_OUTOFMEMORY : loaded;
  }

  ULONG defaultStyles[3];
  std::copy(std::begin(body.defaultStyles), std::end(body.defaultStyles), defaultStyles);
  const HRESULT read = ReadDefaultStyles(display.Get(), defaultStyles);
  if (FAILED(read)) {
    ReleaseGraphic(body);
    return IsShortage(read) ? E_OUTOFMEMORY : read;
  }
  std::copy(std::begin(defaultStyles), std::end(defaultStyles), body.defaultStyles);
  return S_OK;
}

HRESULT FacetReader::ReadDefaultStyles(IStorage* display, ULONG (&slots)[3]) {
  // What a lookup answers: a shortage or damage fails the read, anything
  // else is a missing storage or stream.
  auto lookedUp = [](HRESULT hr) { return IsShortage(hr) || IsDamagedLookup(hr) ? hr : S_OK; };
  ComRef<IStorage> styles;
  HRESULT hr = display->OpenStorage(kStyles, nullptr, kChildMode, nullptr, 0, styles.Out());
  if (FAILED(hr) || !styles) return lookedUp(hr);
  ComRef<IStream> defaults;
  hr = styles->OpenStream(kDefaultStyles, nullptr, kChildMode, 0, defaults.Out());
  if (FAILED(hr) || !defaults) return lookedUp(hr);
  // A short stream fills the slots it has and leaves the others as they
  // were, and so does one whose chain is damaged in a file that is whole.
  for (ULONG& slot : slots) {
    BYTE bytes[4];
    ULONG got = 0;
    hr = defaults->Read(bytes, sizeof(bytes), &got);
    if (IsShortage(hr) || hr == STG_E_READFAULT) return hr;
    if (FAILED(hr) || got != sizeof(bytes)) return S_OK;
    ByteReader(bytes, got).ReadU32(&slot);
  }
  return S_OK;
}

void FacetReader::ReleaseGraphic(BodyEntry& body) {
  // The enumerator reads the graphic's geometry, so it goes first. Neither
  // takes a lock that readers on other threads wait for: the geometry's
  // allocators and pools lock themselves, and the Graphic's count is atomic.
  if (body.enumerator != nullptr) {
    body.enumerator->Release();
    body.enumerator = nullptr;
    body.stripCursor = -1;
  }
  if (body.graphic != nullptr) {
    body.graphic->Release();
    body.graphic = nullptr;
  }
}

HRESULT FacetReader::GetBodyId(LONG nBody, ULONG* pVal) const {
  if (!open_) return E_FAIL;
  if (pVal == nullptr) return E_POINTER;
  if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
  *pVal = bodies_[nBody - 1].bodyId;
  return S_OK;
}

std::string FacetReader::DebugLogPath() {
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof(folder), folder);
  if (length == 0 || length >= sizeof(folder)) return std::string();
  return std::string(folder, length) + kDebugLogName;
}

void FacetReader::OpenDebugLog() {
  const std::string path = DebugLogPath();
  if (path.empty()) return;
  // The temporary folder may be shared: whatever holds the name (another
  // user's file, a planted link) is removed rather than followed, and the log
  // is created afresh, failing when the name is taken again meanwhile.
  std::remove(path.c_str());
  debugLog_ = std::fopen(path.c_str(), "w+x");
  logOpen_ = debugLog_ != nullptr ? TRUE : FALSE;
}

template <typename Visit>
HRESULT FacetReader::WalkBodyStore(Visit visit) const {
  if (!root_) return S_OK;
  // A BODYSTORE that a damaged root could not find, or whose enumeration
  // ended at damage, is no document with fewer bodies.
  ComRef<IStorage> store;
  const HRESULT opened = root_->OpenStorage(kBodyStore, nullptr, kChildMode, nullptr, 0, store.Out());
  if (IsShortage(opened)) return E_OUTOFMEMORY;
  if (IsDamagedLookup(opened)) return opened;
  if (FAILED(opened) || !store) return S_OK;
  ComRef<IEnumSTATSTG> elements;
  const HRESULT listed = store->EnumElements(0, nullptr, 0, elements.Out());
  if (IsShortage(listed)) return E_OUTOFMEMORY;
  if (IsDamagedLookup(listed)) return listed;
  if (FAILED(listed) || !elements) return S_OK;
  for (;;) {
    STATSTG element = {};
    ULONG fetched = 0;
    const HRESULT next = elements->Next(1, &element, &fetched);
    if (IsShortage(next)) return E_OUTOFMEMORY;
    if (IsDamagedLookup(next)) return next;
    if (next != S_OK || fetched == 0) return S_OK;
    bool more = true;
    // A body whose name could not be examined for want of memory is no
    // stream of another name: the walk fails rather than leave it out.
    const bool examined = GuardAllocation(false, [&] {
      const GWideString name(element.pwcsName != nullptr ? element.pwcsName : u"");
      if (element.type == STGTY_STREAM && IsBodyStreamName(name)) more = visit(name);
      return true;
    });
    CoTaskMemFree(element.pwcsName);
    if (!examined) return E_OUTOFMEMORY;
    if (!more) return S_OK;
  }
}

HRESULT FacetReader::CountBodyStreams(LONG* count) const {
  *count = 0;
  return WalkBodyStore([count](const GWideString&) {
    ++*count;
    return true;
  });
}

HRESULT FacetReader::BuildBodyTable() {
  if (bodyCount_ < 0 || bodies_ != nullptr) return S_OK;
  bodies_.reset(new (std::nothrow) BodyEntry[size_t(bodyCount_)]);
  if (bodies_ == nullptr) return E_OUTOFMEMORY;
  LONG next = 0;
  return WalkBodyStore([this, &next](const GWideString& name) {
    if (next >= bodyCount_) return false;
    bodies_[next].bodyId = ParseBodyId(name);
    ++next;
    return next < bodyCount_;
  });
}

// The suffix is compared on the name's ANSI form turned back into UTF-16, so
// a character outside the code page ('?' then) never matches.
bool FacetReader::IsBodyStreamName(const GWideString& name) {
  const GWideString roundTrip(name.AnsiText(), 0, CP_ACP);
  return GWideString::IsEqual(LowerCaseCopy(roundTrip).Right(kBodySuffixLength), GWideString(kBodySuffix)) != 0;
}

// Stored documents number their bodies by the digits from the first one up
// to the last four characters of the name; digits inside those four are not
// part of the id. atol's 32-bit clamp applies to an overlong run of digits.
ULONG FacetReader::ParseBodyId(const GWideString& name) {
  if (GWideString::IsEqual(LowerCaseCopy(name).Left(kUnnumberedPrefixLength), GWideString(kUnnumberedPrefix)))
    return 0;
  const int first = name.SpanUntilOneOf(GWideString(u"0123456789"), 0);
  const GWideString digits = name.Mid(first, name.GetLength() - first - kIdTailLength);
  return ULONG(crt_atol(digits.AnsiText()));
}

GWideString FacetReader::LowerCaseCopy(const GWideString& text) {
  GWideString copy(text);
  copy.MakeLower(-1);
  return copy;
}
