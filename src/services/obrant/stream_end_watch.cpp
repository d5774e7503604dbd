/*
 * Wraps one stream for a single read and passes each call through. It sets ended_ once a read
 * fails, or once it returns zero bytes for a nonzero request; nothing clears ended_ afterwards.
 */
#include "services/obrant/stream_end_watch.h"

HRESULT StreamEndWatch::QueryInterface(REFIID, void** out) {
  // No interface is given, not even IUnknown; out is cleared so the caller never keeps a stale
  // pointer.
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT StreamEndWatch::Read(void* data, ULONG size, ULONG* delivered) {
  // got starts at 0, so a stream that leaves the count unset reads as delivering nothing; a
  // zero-byte request never marks the end.
  ULONG got = 0;
  const HRESULT hr = stream_->Read(data, size, &got);
  if (FAILED(hr) || (size != 0 && got == 0)) ended_ = true;
  if (delivered != nullptr) *delivered = got;
  return hr;
}

HRESULT StreamEndWatch::Write(const void* data, ULONG size, ULONG* written) {
  // The calls from here on pass straight through and leave ended_ as it is.
  return stream_->Write(data, size, written);
}

HRESULT StreamEndWatch::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  return stream_->Seek(move, origin, position);
}

HRESULT StreamEndWatch::SetSize(ULARGE_INTEGER size) { return stream_->SetSize(size); }

HRESULT StreamEndWatch::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  return stream_->CopyTo(target, size, read, written);
}

HRESULT StreamEndWatch::Commit(DWORD flags) { return stream_->Commit(flags); }

HRESULT StreamEndWatch::Revert() { return stream_->Revert(); }

HRESULT StreamEndWatch::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) {
  return stream_->LockRegion(offset, size, type);
}

HRESULT StreamEndWatch::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) {
  return stream_->UnlockRegion(offset, size, type);
}

HRESULT StreamEndWatch::Stat(STATSTG* stat, DWORD flags) { return stream_->Stat(stat, flags); }

HRESULT StreamEndWatch::Clone(IStream** out) { return stream_->Clone(out); }
