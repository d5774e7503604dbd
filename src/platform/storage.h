// OLE structured storage: IStorage, IEnumSTATSTG, ILockBytes and the
// compound-file entry points.
#pragma once

#include "platform/com.h"
#include "platform/export.h"

VNF_PLATFORM_BEGIN_EXPORTS

typedef OLECHAR** SNB;

#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002)
#define STG_E_PATHNOTFOUND ((HRESULT)0x80030003)
#define STG_E_TOOMANYOPENFILES ((HRESULT)0x80030004)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005)
#define STG_E_INVALIDHANDLE ((HRESULT)0x80030006)
#define STG_E_INSUFFICIENTMEMORY ((HRESULT)0x80030008)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009)
#define STG_E_NOMOREFILES ((HRESULT)0x80030012)
#define STG_E_DISKISWRITEPROTECTED ((HRESULT)0x80030013)
#define STG_E_SEEKERROR ((HRESULT)0x80030019)
#define STG_E_WRITEFAULT ((HRESULT)0x8003001D)
#define STG_E_READFAULT ((HRESULT)0x8003001E)
#define STG_E_SHAREVIOLATION ((HRESULT)0x80030020)
#define STG_E_LOCKVIOLATION ((HRESULT)0x80030021)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)
#define STG_E_ABNORMALAPIEXIT ((HRESULT)0x800300FA)
#define STG_E_INVALIDHEADER ((HRESULT)0x800300FB)
#define STG_E_INVALIDNAME ((HRESULT)0x800300FC)
#define STG_E_UNKNOWN ((HRESULT)0x800300FD)
#define STG_E_UNIMPLEMENTEDFUNCTION ((HRESULT)0x800300FE)
#define STG_E_INVALIDFLAG ((HRESULT)0x800300FF)
#define STG_E_INUSE ((HRESULT)0x80030100)
#define STG_E_NOTCURRENT ((HRESULT)0x80030101)
#define STG_E_REVERTED ((HRESULT)0x80030102)
#define STG_E_CANTSAVE ((HRESULT)0x80030103)
#define STG_E_OLDFORMAT ((HRESULT)0x80030104)
#define STG_E_OLDDLL ((HRESULT)0x80030105)
#define STG_E_SHAREREQUIRED ((HRESULT)0x80030106)
#define STG_E_NOTFILEBASEDSTORAGE ((HRESULT)0x80030107)
#define STG_E_EXTANTMARSHALLINGS ((HRESULT)0x80030108)
#define STG_E_DOCFILECORRUPT ((HRESULT)0x80030109)
#define STG_E_BADBASEADDRESS ((HRESULT)0x80030110)
#define STG_E_DOCFILETOOLARGE ((HRESULT)0x80030111)
#define STG_E_INCOMPLETE ((HRESULT)0x80030201)
#define STG_E_TERMINATED ((HRESULT)0x80030202)
#define STG_S_CONVERTED ((HRESULT)0x00030200)

struct ILockBytes : IUnknown {
  virtual HRESULT ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER cb) = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

struct IEnumSTATSTG : IUnknown {
  virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

struct IStorage : IUnknown {
  virtual HRESULT CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                               IStream** ppstm) = 0;
  virtual HRESULT OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                             IStream** ppstm) = 0;
  virtual HRESULT CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                IStorage** ppstg) = 0;
  virtual HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                              DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
  virtual HRESULT MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                                DWORD grfFlags) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
  virtual HRESULT DestroyElement(const OLECHAR* pwcsName) = 0;
  virtual HRESULT RenameElement(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) = 0;
  virtual HRESULT SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime,
                                  const FILETIME* pmtime) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};
typedef IStorage* LPSTORAGE;

extern const IID IID_IStorage;
extern const IID IID_IEnumSTATSTG;
extern const IID IID_ILockBytes;

// Compound files (versions 3 and 4) behind these functions:
// - A path is UTF-16 and becomes UTF-8 only at the final open.
// - Direct opens work on the file or the ILockBytes itself; writes go
//   straight to it, and Commit and the root's final Release leave a complete
//   file. A transacted root works on a private copy read at the open: opened
//   read-only (0x10040 and the like) it is a snapshot that never sees later
//   changes and never writes; opened writable, Commit writes the copy back
//   and Revert reads it again. A file on disk is written back by putting a
//   new file, whole and synced, in its place with a rename, so that a
//   Commit that fails or is killed leaves the old file or the new one: the
//   name then leads to another file with the old one's permission bits
//   (a symbolic link stays a link to it), while other hard links and open
//   handles keep the old one. STG_E_NOTCURRENT when the name no longer leads
//   to the file opened. Where no file can be made beside it, the file is
//   written in place.
// - Children are opened share-exclusive (else STG_E_INVALIDFLAG); a child
//   that is open cannot be opened again (STG_E_ACCESSDENIED). A transacted
//   child works directly within its root.
// - The root's final Release reverts whatever is still open below it
//   (STG_E_REVERTED).
// - Share modes between separate opens of one file are not enforced, and
//   STGM_PRIORITY, STGM_CONVERT, STGM_SIMPLE, STGM_DIRECT_SWMR, priority
//   storages and exclusion lists are not offered.
// - Names have 1 to 31 units and compare as the format orders them: shorter
//   first, then unit by unit upper-cased as Windows upper-cases them, so
//   that readers there find every child of a file written here: the simple
//   upper case of the Basic Multilingual Plane, but for the units whose
//   upper case lowers to another unit (U+0131 dotless i, U+017F long s,
//   U+03C2 final sigma, U+00B5 micro sign, ...), Georgian Mkhedruli and the
//   small Cherokee letters, which stay as they are
//   (scripts/make_upper_case_table.py lists them).
//   Enumeration gives a storage's children in the stored tree's order.
// - New files are version 3 unless StgCreateStorageEx or
//   StgCreateDocfileOnILockBytesEx is given 4,096-byte sectors.
HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstgOpen);
HRESULT StgIsStorageFile(const OLECHAR* pwcsName);
HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt);

// IStorage::MoveElementTo flags.
#define STGMOVE_MOVE 0
#define STGMOVE_COPY 1

// Creation options: ulSectorSize 512 makes a version 3 file, 4096 a version 4
// file. usVersion is 1 or 2; pwcsTemplateFile must be NULL.
struct STGOPTIONS {
  USHORT usVersion;
  USHORT reserved;
  ULONG ulSectorSize;
  const WCHAR* pwcsTemplateFile;
};
#define STGOPTIONS_VERSION 2

#define STGFMT_STORAGE 0
#define STGFMT_FILE 3
#define STGFMT_ANY 4
#define STGFMT_DOCFILE 5

// Creates a compound file on a path; stgfmt is STGFMT_DOCFILE or
// STGFMT_STORAGE, grfAttrs and pSecurityDescriptor must be 0, riid is
// IID_IStorage. pStgOptions NULL gives a version 3 file.
HRESULT StgCreateStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                           STGOPTIONS* pStgOptions, void* pSecurityDescriptor, REFIID riid, void** ppObjectOpen);

// Not in Win32: StgCreateDocfileOnILockBytes with the sector size of
// StgCreateStorageEx's options, so that version 4 files can be made in memory.
HRESULT StgCreateDocfileOnILockBytesEx(ILockBytes* plkbyt, DWORD grfMode, const STGOPTIONS* pStgOptions,
                                       IStorage** ppstgOpen);

// An in-memory ILockBytes over a growable buffer, as CreateILockBytesOnHGlobal
// gives one with a NULL handle. It starts empty.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt);

VNF_PLATFORM_END_EXPORTS
