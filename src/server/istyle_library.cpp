// The interface id of IStyleLibrary: fixed for the life of the module, since
// clients and the type library compile it in.
#include "server/istyle_library.h"

const IID IID_IStyleLibrary = {0x5c1f7a42, 0x3e8d, 0x4b06, {0x8f, 0x2a, 0x91, 0xd4, 0x6e, 0x07, 0xb3, 0x5c}};
