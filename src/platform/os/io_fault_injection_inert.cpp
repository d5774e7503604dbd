// The installed library's I/O fault plan: no file call is ever made to fail.
#include "platform/os/io_fault_hook.h"

namespace vnplatform {
namespace os {

int PlannedIoFault(IoCall) { return 0; }

}  // namespace os
}  // namespace vnplatform
