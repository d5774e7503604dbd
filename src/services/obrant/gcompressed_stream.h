// GCompressedStream: a sequential IStream over a stream of a storage that
// keeps its bytes as zlib-compressed blocks.
//
// Stream form, little-endian: any number of blocks, each
//   u32 raw length U (1..65,536), u32 stored length C (1..72,101),
//   C bytes: the zlib stream that compress made of the U raw bytes,
// then the trailer u32 0, u32 0, u32 0xEDEDEDED.
// Block boundaries fall where the raw buffer filled up and where the writer
// committed; readers do not depend on them. The stream cannot seek, so a
// reader must know how many bytes to ask for.
#pragma once

#include "platform/com_object.h"
#include "services/obrant/block_buffers.h"
#include "services/obrant/block_inflater.h"

// The block size of the compressed stream and of the compressed storage's
// block table.
constexpr ULONG kCompressedBlockSize = 65536;
// zlib's bound for one block (input + 10% + 12), so compress never runs out
// of room; a stored length above it is no block this system wrote.
constexpr ULONG kCompressedBlockCapacity = kCompressedBlockSize + kCompressedBlockSize / 10 + 12;
constexpr DWORD kCompressedStreamEndMark = 0xEDEDEDEDu;

class GCompressedStream final : public IStream {
 public:
  // Lays the stream over inner, taking a reference of its own; inner may be
  // NULL, and then every Read, Write and Commit fails with E_FAIL. The count
  // starts at 0. The two buffers are a pair the thread kept from an earlier
  // stream, else made in the module heap, which raises a structured
  // exception when it has no room.
  explicit GCompressedStream(IStream* inner);
  GCompressedStream(const GCompressedStream&) = delete;
  GCompressedStream& operator=(const GCompressedStream&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // The final Release writes the pending block, then the trailer.
  ULONG Release() override;
  // Once a Read, Write or Commit has failed, every later one fails with the
  // same HRESULT: a stream with a block missing in its middle would read
  // back as other data.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
  // Ends the current block early, then commits the inner stream.
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

  // Compresses and writes the filled part of the raw buffer; nothing when it
  // is empty. E_FAIL when compression fails (nothing is written then), or the
  // failure of an inner write.
  HRESULT FlushBlock();

 private:
  ~GCompressedStream();

  HRESULT CompressBlock(ULONG rawLength, ULONG* storedLength);
  // Inflates the stored block into target, which has room for rawLength.
  HRESULT DecompressBlock(ULONG rawLength, ULONG storedLength, BYTE* target);
  // Reads the next block header and its stored bytes. A block that fits the
  // caller's room whole is inflated straight into direct (*intoDirect set),
  // any other into the raw buffer.
  HRESULT FetchBlock(BYTE* direct, ULONG room, ULONG* rawLength, bool* intoDirect);
  HRESULT ReadHeaderWord(DWORD* value, DWORD limit);
  HRESULT WriteInner(const void* bytes, ULONG count);
  HRESULT Fail(HRESULT hr);

  BlockBuffers buffers_;
  BlockInflater inflater_;
  RefCount<PlainCount> refs_;
  ULONG readLeft_;
  ULONG writeFree_;
  ULONG compressedCapacity_;
  BYTE* readPosition_;
  BYTE* writePosition_;
  ComRef<IStream> inner_;
  HRESULT failure_;  // S_OK until a Read, Write or Commit fails
};
