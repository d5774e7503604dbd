// FacetReader: opens a document and finds its bodies, the streams of its
// BODYSTORE storage whose names end in "p_b", each numbered by the digits of
// its name. Each body's render cache is loaded into a Graphic, whose strip
// enumeration gives the body's faces (runs of strips with one face id) and
// strips; a strip's vertex data are converted out of the geometry when it is
// asked for: straight into the caller's arrays for GetBodyFaceStrip, into
// arrays the reader keeps for the strip asked for last for
// GetBodyFaceStripVertex. The document is only read, never written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/storage.h"
#include "server/ifacet_reader.h"
#include "server/module_app.h"
#include "services/obrant/graphics/geometry_budget.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "services/obrant/gwide_string.h"

// The reference count starts at 0 and is counted with interlocked
// operations: no apartment keeps a client's calls on one thread, so two
// threads may take and drop references at once. IUnknown comes from the
// object forms (ComObject<FacetReader>, or ComAggObject inside an outer
// object); the last Release deletes the object. Every interface method makes
// the module's state current for its duration.
//
// Readers may run on as many threads, on the same document or on others.
// A body's load reads into the thread's own record scratch and takes no
// lock; what the readers really share, the Graphic instance count, is
// atomic, so that making and releasing a body's Graphic waits for no other
// reader either.
//
// Every interface method answers E_OUTOFMEMORY when memory runs out inside
// it, whatever form the shortage takes.
class FacetReader : public ComObjectRoot<InterlockedCount>, public ServedDispatch<IFacetReader, FacetReaderTypeInfo> {
 public:
  FacetReader(const FacetReader&) = delete;
  FacetReader& operator=(const FacetReader&) = delete;

  // IUnknown, IDispatch and IFacetReader share one pointer.
  static const ComInterfaceEntry* InterfaceTable();
  static ComModule& OwningModule();
  // Writes or removes the class's registry keys: the script REGISTRY 102.
  static HRESULT UpdateRegistry(BOOL doRegister);

  // IFacetReader. Each method tests its arguments in a fixed order, which
  // decides the error a caller sees when several are wrong.
  HRESULT Open(BSTR szFilename) override;
  HRESULT Close() override;
  HRESULT get_FaceCount(LONG* pVal) override;
  HRESULT get_BodyCount(LONG* pVal) override;
  HRESULT get_BodyFaceCount(LONG nBody, LONG* pVal) override;
  HRESULT get_BodyFaceStripCount(LONG nBody, LONG nFace, LONG* pVal) override;
  HRESULT GetBodyFaceStrip(LONG nBody, LONG nFace, LONG nStrip, LONG* nVerts, SAFEARRAY** ppVerts, VARIANT* ppNorms,
                           VARIANT* ppParams) override;
  HRESULT get_BodyFaceStripVertCount(LONG nBody, LONG nFace, LONG nStrip, LONG* pVal) override;
  HRESULT get_BodyStyle(LONG nBody, ULONG* pVal) override;
  HRESULT get_BodyFaceStyle(LONG nBody, LONG nFace, ULONG* pVal) override;
  HRESULT GetBodyFaceStripVertex(LONG nBody, LONG nFace, LONG nStrip, LONG nVert, double* dVertX, double* dVertY,
                                 double* dVertZ, double* dNormX, double* dNormY, double* dNormZ, double* dTexU,
                                 double* dTexV) override;
  HRESULT get_BodyConstructionStyle(LONG nBody, ULONG* pVal) override;

  // Not on the interface, for C++ clients: the id of body nBody (1 to
  // BodyCount), the number of its render cache. E_FAIL when not open,
  // E_POINTER for a NULL pVal, E_INVALIDARG for a body out of range.
  HRESULT GetBodyId(LONG nBody, ULONG* pVal) const;

  // Where the debug log goes when a debug switch is on: "VNFdebug.txt" in the
  // user's temporary folder (TMPDIR, else the system's); empty when the
  // folder's name is longer than MAX_PATH allows.
  static std::string DebugLogPath();

 protected:
  // Made only in an object form.
  FacetReader();
  ~FacetReader();

 private:
  // The load paths that no public call takes on its own (a body that
  // already holds a Graphic, an enumerator dropped after Open) are reached
  // by the tests through it.
  friend class FacetReaderProbe;

  // One per face of a body, in the order of the face's first strip. An entry
  // that no run of strips filled keeps id 0, style 0 and no strips.
  struct FaceEntry {
    ULONG faceId = 0;
    ULONG style = 0;
    LONG stripCount = 0;
    // For each strip of the face, its index in the body's strip table; -1
    // where none was entered. NULL when it could not be allocated.
    std::unique_ptr<LONG[]> stripIndices;
  };

  // One per strip of a body, in enumeration order.
  struct StripEntry {
    LONG vertexCount = 0;
    LONG faceIndex = -1;
  };

  // The arrays of the strip asked for last, filled as a caller reads it
  // vertex by vertex. Keeping every strip's arrays until Close would hold
  // twice the geometry's memory for callers that read each strip once. The
  // blocks stay for the next strip when they are large enough, and are made
  // to a strip's exact size when they are not; GetBodyFaceStrip, which fills
  // the caller's arrays straight from the geometry, still makes them large
  // enough for its strip, so that a strip read once reads again vertex by
  // vertex when memory has run out.
  struct HeldStrip {
    LONG body = -1;   // from 0; -1 while no strip is held
    LONG strip = -1;  // index in the body's strip table
    LONG vertexCount = 0;
    bool hasPositions = false;
    bool hasNormals = false;
    bool hasParameters = false;
    std::unique_ptr<double[]> positions;   // 3n: x, y, z per vertex
    std::unique_ptr<double[]> normals;     // 3n: x, y, z per vertex
    std::unique_ptr<double[]> parameters;  // 2n: u, v per vertex
    size_t positionsRoom = 0;              // doubles each block holds
    size_t normalsRoom = 0;
    size_t parametersRoom = 0;
  };

  // One per body stream. The graphic and its strip enumerator are reference
  // counted and released by Close, the enumerator first, since it reads the
  // graphic's geometry.
  struct BodyEntry {
    ULONG bodyId = 0;
    // Strips the enumerator has handed out since it was made or last Reset;
    // -1 when no such count is held.
    LONG stripCursor = -1;
    Graphic* graphic = nullptr;
    LONG faceCount = -1;
    std::unique_ptr<FaceEntry[]> faces;
    LONG faceTableLength = 0;
    LONG stripCount = 0;
    std::unique_ptr<StripEntry[]> strips;
    LONG stripTableLength = 0;
    GraphicStripEnumerator* enumerator = nullptr;
    // DefaultStyles in stream order: first default style, body style, body
    // construction style.
    ULONG defaultStyles[3] = {0, 0, 0};
  };

  // Build-time debug switches: DebugLogCounts writes the table sizes after
  // each Open, DebugLogSearch the search steps of each strip load.
  static constexpr bool DebugLogCounts = false;
  static constexpr bool DebugLogSearch = false;

  HRESULT OpenDocument(BSTR szFilename);
  // Releases what an open document holds; the reader is closed afterwards.
  void ReleaseDocument();
  void OpenDebugLog();

  // Calls visit(name) for each body stream of BODYSTORE, in enumeration
  // order, until visit returns false. E_OUTOFMEMORY when memory ran out on
  // the way, and the failure of the lookup or the enumeration when it met
  // damage (IsDamagedLookup), which end the walk; else S_OK, also without
  // BODYSTORE.
  template <typename Visit>
  HRESULT WalkBodyStore(Visit visit) const;
  HRESULT CountBodyStreams(LONG* count) const;
  // E_OUTOFMEMORY when the table cannot be allocated.
  HRESULT BuildBodyTable();

  // Makes body index's Graphic, loads its render cache from Display and
  // reads DefaultStyles: S_OK. S_FALSE when the body already had a Graphic
  // (which is then released with its enumerator) or the document has no
  // Display. E_OUTOFMEMORY, the body left without a Graphic, when memory or
  // the document's geometry budget ran out; STG_E_READFAULT, likewise, when
  // a read of the document failed, and STG_E_DOCFILECORRUPT when a lookup of
  // Display, its cache storage, Styles or DefaultStyles met damage.
  HRESULT LoadBody(LONG index);
  // Loads the body again when it has no Graphic: S_OK, or the failure of
  // that load (a shortage, a read fault or damage of the document), which is
  // then the method's answer rather than a body without faces.
  HRESULT ReloadBodyIfNeeded(LONG index);
  // The values of Styles/DefaultStyles below display into slots, as many as
  // the stream holds; the others keep theirs. S_OK, also when the storage
  // or the stream is missing or the stream reads short; a shortage, a read
  // fault, or the failure of a lookup that met damage (IsDamagedLookup).
  static HRESULT ReadDefaultStyles(IStorage* display, ULONG (&slots)[3]);
  // Releases the body's enumerator, then its Graphic.
  static void ReleaseGraphic(BodyEntry& body);
  HRESULT BodyDefaultStyle(LONG nBody, int slot, ULONG* pVal);

  // What the table walk keeps of a strip: no vertex.
  struct StripShape {
    ULONG vertexCount = 0;
    ULONG faceId = 0;
    ULONG faceStyle = 0;
  };

  // The face and strip tables of every body, from one walk of each body's
  // strips; loads every body that has no Graphic yet. E_OUTOFMEMORY when a
  // load or a table ran out of memory.
  HRESULT BuildTables();
  // The shapes of the enumerator's strips from where it stands to the end;
  // false when they could not be held.
  static bool ReadStripShapes(GraphicStripEnumerator* enumerator, std::vector<StripShape>* shapes);
  // The body's face entries (ids, styles, strip counts and empty strip
  // lists) and then its strip entries and the faces' strip lists.
  HRESULT EnterFaces(LONG index, const std::vector<StripShape>& shapes);
  void EnterStrips(LONG index, const std::vector<StripShape>& shapes);
  // The body's enumerator Reset, or made when it has none; NULL when none
  // could be made.
  GraphicStripEnumerator* RestartEnumerator(BodyEntry& body);
  // Index of the face entry with faceId, searched circularly from hint; -1.
  LONG FindFace(LONG body, LONG hint, ULONG faceId) const;
  // Index in the body's strip table of the face's strip-th strip (all from
  // 0), or -1 when there is none.
  LONG StripIndex(const BodyEntry& body, LONG face, LONG strip) const;
  // Fills the arrays the strip still lacks (strip counts within the face)
  // from the body's enumerator, stepped to the strip by StepToStrip. S_OK
  // also when the enumeration ends before the strip.
  HRESULT LoadStripData(LONG body, LONG face, LONG strip, BOOL wantNormals, BOOL wantParams);
  // Stands the body's enumerator on strip s of its strip table (made when
  // the body has none): S_OK with the strip's vertex count. The enumerator
  // stays where it is when it stands on the strip already, goes on from its
  // cursor when the strip lies ahead, else starts over. S_FALSE when the
  // enumeration ends before the strip; a failure when there is no
  // enumerator to step.
  HRESULT StepToStrip(LONG body, LONG s, ULONG* vertexCount);
  // Copies the arrays that the held strip lacks and asks for from the strip
  // the enumerator handed out last, of vertexCount vertices: entry's count.
  HRESULT CopyStripArrays(const GraphicStripEnumerator& enumerator, ULONG vertexCount, const StripEntry& entry,
                          BOOL wantNormals, BOOL wantParams);
  // Room in the held blocks for count vertices of the arrays named. A block
  // too small is replaced only once every block asked for could be made: a
  // shortage (E_OUTOFMEMORY) leaves the held arrays as they were.
  HRESULT ReserveHeldArrays(size_t count, bool positions, bool normals, bool parameters);
  // GetBodyFaceStrip past its argument checks (indices from 0; the face and
  // strip in range): *nVerts and the arrays asked for, normals and params
  // NULL when not wanted. S_OK, *nVerts untouched, when the geometry does
  // not hold the strip as the tables say, E_OUTOFMEMORY when memory ran out
  // loading it; otherwise what filling the last array gave: a failure leaves
  // the arrays after it alone, an array that could not take the values
  // (S_FALSE) does not.
  HRESULT HandOutStrip(LONG body, LONG face, LONG strip, LONG* nVerts, SAFEARRAY** positions, SAFEARRAY** normals,
                       SAFEARRAY** params);
  // Calls BodyFaceCount through the interface when the body's face count is
  // unknown; E_FAIL when that fails, E_OUTOFMEMORY when it ran out.
  HRESULT RefreshFaceCount(LONG nBody);
  // The strip held with its positions, and normals and parameters when
  // wanted, loaded (indices from 0; the face and strip must be in range):
  // S_OK. E_OUTOFMEMORY when memory ran out loading it, S_FALSE when the
  // geometry does not hold it.
  HRESULT EnsureStripLoaded(LONG body, LONG face, LONG strip, BOOL wantNormals, BOOL wantParams,
                            const HeldStrip** held);
  // Makes strip s of body (the strip table's index) the held strip: its
  // arrays are then to be loaded unless it was held already.
  void HoldStrip(LONG body, LONG s);
  void DumpCounts() const;

  static bool IsBodyStreamName(const GWideString& name);
  static ULONG ParseBodyId(const GWideString& name);
  static GWideString LowerCaseCopy(const GWideString& text);

  BOOL open_;
  LONG bodyCount_;
  std::unique_ptr<BodyEntry[]> bodies_;
  HeldStrip held_;
  ComRef<IStorage> root_;
  // What the open document's bodies have decoded; reset by every Open.
  GeometryBudget geometryBudget_;
  FILE* debugLog_;
  BOOL logOpen_;
};
