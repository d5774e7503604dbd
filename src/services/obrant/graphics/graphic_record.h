// GraphicRecord: the holder of one record of the graphic record stream. A
// record is a header {u16 type, u16 version} and a body whose layout the
// type fixes (graphic_record_type.h); every body but a blob's ends with the
// end byte 0xED. The holder reads one record of any type and owns what it
// read as far as the type says (blobs, node records and the registered types
// with a destroy function); it also writes one record.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

class GraphicRecord {
 public:
  // All fields zero; with a stream, Read(stream, NULL) at once.
  explicit GraphicRecord(IStream* stream = nullptr);
  // Frees what the holder owns.
  ~GraphicRecord();
  GraphicRecord(const GraphicRecord&) = delete;
  GraphicRecord& operator=(const GraphicRecord&) = delete;

  // Reads one record; the object read lands in the holder. allocator
  // receives the packed geometry arrays (NULL: the module heap). A stream
  // that ends inside the header gives E_FAIL; a type without body functions
  // gives S_OK after the header alone and leaves the holder's object as it
  // was. A failed body leaves no object and is followed by the u32 that a
  // writer adds after one, which is read and dropped. Whatever the holder
  // owned before is freed first.
  HRESULT Read(IStream* stream, IMemAllocator* allocator);
  // The two halves of Read, for readers that check a nested record's type
  // before its body. ReadHeader first frees what the holder owns, so that an
  // object is never destroyed as another type's. *delivered (may be NULL)
  // receives the header bytes the stream gave.
  HRESULT ReadHeader(IStream* stream, ULONG* delivered);
  HRESULT ReadBody(IStream* stream, IMemAllocator* allocator);

  // Writes one record: data is the object for types 2-7 and the bytes for a
  // blob. A type without a writer gets its header alone. A failed body is
  // followed by a u32 0.
  HRESULT Write(IStream* stream, USHORT type, USHORT version, void* data, ULONG size);

  // Frees what the holder owns; the object and the owned flag become 0.
  HRESULT Clear();
  // Hands the object (a blob's bytes for a blob) to the caller: the holder no
  // longer owns it or points at it.
  void* TakeObject();

  USHORT type() const { return type_; }
  USHORT version() const { return version_; }
  ULONG size() const { return size_; }
  void* data() const { return data_; }
  void* object() const { return object_; }
  BOOL owned() const { return owned_; }

 private:
  HRESULT ReadBlob(IStream* stream);

  USHORT type_;
  USHORT version_;
  ULONG size_;    // of a blob, or the size handed to Write
  void* data_;    // the blob's bytes, or what was handed to Write
  void* object_;  // the object read
  BOOL owned_;
};
