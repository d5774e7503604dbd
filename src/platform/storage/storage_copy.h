// IStorage::CopyTo and MoveElementTo, through the interfaces of the source
// and the target alone, so that they work between any two storages, also two
// of the same file. Nesting is walked with an explicit stack.
#pragma once

#include "platform/storage.h"

namespace cfb {

// Copies everything below source into target, merging into storages that
// exist there and replacing streams. The exclusions (IID_IStorage,
// IID_IStream, names) apply to source's own children.
HRESULT CopyStorageContents(IStorage* source, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                            IStorage* target);
// Copies the element name of sourceParent into targetParent as newName.
// STG_E_FILEALREADYEXISTS when targetParent holds newName already.
HRESULT CopyElement(IStorage* sourceParent, const OLECHAR* name, IStorage* targetParent, const OLECHAR* newName);

}  // namespace cfb
