// IEnumSTATSTG over the children of one storage, in the directory's tree
// order. The list of children is taken when the enumerator is made; an
// element destroyed since is skipped.
//
// The enumerator of a damaged storage (CfbDirectory::Damaged) hands out every
// child it holds, and then answers STG_E_DOCFILECORRUPT where it would answer
// S_FALSE, so that its end never passes for the storage's own. A Next that
// reaches that end after fetching some children hands them out all the same
// (with their count in *pceltFetched); the caller frees their names.
#pragma once

#include <vector>

#include "platform/storage/compound_file.h"

namespace cfb {

class ElementEnum final : public IEnumSTATSTG {
 public:
  // Called under the file's lock; takes a new reference to file.
  static HRESULT Create(CompoundFile* file, const std::vector<uint32_t>& ids, bool damaged, IEnumSTATSTG** out);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumSTATSTG** ppenum) override;

 private:
  ElementEnum(CompoundFile* file, uint32_t generation, bool damaged)
      : file_(ComRef<CompoundFile>::Share(file)), generation_(generation), damaged_(damaged) {}
  // What a call that ran out of children answers.
  HRESULT EndResult() const { return damaged_ ? STG_E_DOCFILECORRUPT : S_FALSE; }
  ~ElementEnum() = default;

  RefCount<InterlockedCount, 1> refs_;
  ComRef<CompoundFile> file_;
  uint32_t generation_;
  bool damaged_;
  std::vector<uint32_t> ids_;
  size_t next_ = 0;
};

}  // namespace cfb
