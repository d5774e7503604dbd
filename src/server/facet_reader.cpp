#include "server/facet_reader.h"

#include <new>

#include "platform/crt.h"
#include "platform/file.h"

namespace {

const OLECHAR kBodyStore[] = u"BODYSTORE";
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

}  // namespace

FacetReader::FacetReader()
    : refCount_(0), open_(FALSE), bodyCount_(0), root_(nullptr), debugLog_(nullptr), logOpen_(FALSE) {}

FacetReader::~FacetReader() {
  ReleaseDocument();
  if (logOpen_) std::fclose(debugLog_);
  debugLog_ = nullptr;
  logOpen_ = FALSE;
}

HRESULT FacetReader::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IFacetReader) {
    *ppv = static_cast<IFacetReader*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG FacetReader::AddRef() { return ++refCount_; }

ULONG FacetReader::Release() {
  const ULONG count = --refCount_;
  if (count == 0) delete this;
  return count;
}

HRESULT FacetReader::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT FacetReader::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT FacetReader::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT FacetReader::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT FacetReader::Open(BSTR szFilename) {
  try {
    return OpenDocument(szFilename);
  } catch (const GMemoryException&) {
    ReleaseDocument();
    return E_OUTOFMEMORY;
  }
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

  IStorage* root = nullptr;
  if (FAILED(StgOpenStorage(szFilename, nullptr, kDocumentMode, nullptr, 0, &root)) || root == nullptr) return E_FAIL;
  root_ = root;

  bodyCount_ = CountBodyStreams();
  const HRESULT hr = BuildBodyTable();
  if (FAILED(hr)) {
    ReleaseDocument();
    return hr;
  }
  BuildFaceTable();
  BuildStripTable();
  if (DebugLogCounts && logOpen_) DumpCounts();
  open_ = TRUE;
  return S_OK;
}

HRESULT FacetReader::Close() {
  if (!open_) return E_FAIL;
  ReleaseDocument();
  return S_OK;
}

void FacetReader::ReleaseDocument() {
  if (bodies_ != nullptr) {
    for (LONG i = 0; i < bodyCount_; ++i) {
      BodyEntry& body = bodies_[i];
      if (body.enumerator != nullptr) {
        body.enumerator->Release();
        body.enumerator = nullptr;
      }
      if (body.graphic != nullptr) {
        body.graphic->Release();
        body.graphic = nullptr;
      }
    }
  }
  bodies_.reset();
  bodyCount_ = 0;
  if (root_ != nullptr) {
    root_->Release();
    root_ = nullptr;
  }
  open_ = FALSE;
}

HRESULT FacetReader::get_FaceCount(LONG*) { return E_NOTIMPL; }

HRESULT FacetReader::get_BodyCount(LONG* pVal) {
  if (!open_) return E_FAIL;
  if (pVal == nullptr) return E_POINTER;
  *pVal = bodyCount_;
  return S_OK;
}

HRESULT FacetReader::get_BodyFaceCount(LONG, LONG*) { return E_NOTIMPL; }

HRESULT FacetReader::get_BodyFaceStripCount(LONG, LONG, LONG*) { return E_NOTIMPL; }

HRESULT FacetReader::GetBodyFaceStrip(LONG, LONG, LONG, LONG*, SAFEARRAY**, VARIANT*, VARIANT*) { return E_NOTIMPL; }

HRESULT FacetReader::get_BodyFaceStripVertCount(LONG, LONG, LONG, LONG*) { return E_NOTIMPL; }

HRESULT FacetReader::get_BodyStyle(LONG, ULONG*) { return E_NOTIMPL; }

HRESULT FacetReader::get_BodyFaceStyle(LONG, LONG, ULONG*) { return E_NOTIMPL; }

HRESULT FacetReader::GetBodyFaceStripVertex(LONG, LONG, LONG, LONG, double*, double*, double*, double*, double*,
                                            double*, double*, double*) {
  return E_NOTIMPL;
}

HRESULT FacetReader::get_BodyConstructionStyle(LONG, ULONG*) { return E_NOTIMPL; }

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
void FacetReader::WalkBodyStore(Visit visit) const {
  if (root_ == nullptr) return;
  IStorage* store = nullptr;
  if (FAILED(root_->OpenStorage(kBodyStore, nullptr, kChildMode, nullptr, 0, &store)) || store == nullptr) return;
  IEnumSTATSTG* elements = nullptr;
  if (SUCCEEDED(store->EnumElements(0, nullptr, 0, &elements)) && elements != nullptr) {
    bool more = true;
    while (more) {
      STATSTG element = {};
      ULONG fetched = 0;
      if (elements->Next(1, &element, &fetched) != S_OK || fetched == 0) break;
      try {
        const GWideString name(element.pwcsName != nullptr ? element.pwcsName : u"");
        if (element.type == STGTY_STREAM && IsBodyStreamName(name)) more = visit(name);
      } catch (const GMemoryException&) {
        // The element is left out and the walk goes on with the next.
      }
      CoTaskMemFree(element.pwcsName);
    }
    elements->Release();
  }
  store->Release();
}

LONG FacetReader::CountBodyStreams() const {
  LONG count = 0;
  WalkBodyStore([&count](const GWideString&) {
    ++count;
    return true;
  });
  return count;
}

HRESULT FacetReader::BuildBodyTable() {
  if (bodyCount_ < 0 || bodies_ != nullptr) return S_OK;
  bodies_.reset(new (std::nothrow) BodyEntry[size_t(bodyCount_)]);
  if (bodies_ == nullptr) return E_OUTOFMEMORY;
  LONG next = 0;
  WalkBodyStore([this, &next](const GWideString& name) {
    if (next >= bodyCount_) return false;
    bodies_[next].bodyId = ParseBodyId(name);
    ++next;
    return next < bodyCount_;
  });
  return S_OK;
}

// Faces and strips come from the bodies' graphics, which are not loaded yet.
void FacetReader::BuildFaceTable() {}

void FacetReader::BuildStripTable() {}

void FacetReader::DumpCounts() const {
  if (bodies_ == nullptr) {
    std::fputs("File isn't open yet!\n", debugLog_);
    return;
  }
  for (LONG i = 0; i < bodyCount_; ++i) {
    const BodyEntry& body = bodies_[i];
    std::fprintf(debugLog_, "Face count for body %d = %d\n", i, body.faceCount);
    if (body.faces == nullptr) continue;
    for (LONG j = 0; j < body.faceCount; ++j) {
      const FaceEntry& face = body.faces[j];
      std::fprintf(debugLog_, "  Strip count for body %d, face %d = %d\n", i, j, face.stripCount);
      if (body.strips == nullptr) continue;
      for (LONG k = 0; k < face.stripCount; ++k) {
        const LONG strip = face.stripIndices[k];
        if (strip < 0 || strip >= body.stripCount) continue;
        std::fprintf(debugLog_, "    Vertex count for body %d, face %d, strip %d = %d\n", i, j, k,
                     body.strips[strip].vertexCount);
      }
    }
  }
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
