// The interface id of IFacetReader: fixed for the life of the module, since
// clients and the type library compile it in.
#include "server/ifacet_reader.h"

const IID IID_IFacetReader = {0x23b8ed0b, 0xeb97, 0x4be9, {0x9d, 0xa3, 0x47, 0x6b, 0x00, 0x2c, 0xde, 0x21}};
