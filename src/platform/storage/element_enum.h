// IEnumSTATSTG over the children of one storage, in the directory's tree
// order. The list of children is taken when the enumerator is made; an
// element destroyed since is skipped.
#pragma once

#include <vector>

#include "platform/storage/compound_file.h"

namespace cfb {

class ElementEnum final : public IEnumSTATSTG {
 public:
  // Called under the file's lock; takes a new reference to file.
  static HRESULT Create(CompoundFile* file, const std::vector<uint32_t>& ids, IEnumSTATSTG** out);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumSTATSTG** ppenum) override;

 private:
  ElementEnum(CompoundFile* file, uint32_t generation)
      : file_(ComRef<CompoundFile>::Share(file)), generation_(generation) {}
  ~ElementEnum() = default;

  RefCount<InterlockedCount, 1> refs_;
  ComRef<CompoundFile> file_;
  uint32_t generation_;
  std::vector<uint32_t> ids_;
  size_t next_ = 0;
};

}  // namespace cfb
