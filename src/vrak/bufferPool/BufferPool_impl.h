/* Shared by the buffer pool files of the vrak_bufferPool module. */
#ifndef vrak_bufferPool_BufferPool_impl_h
#define vrak_bufferPool_BufferPool_impl_h

#include <stdint.h>

#include "log/common/Log.h"

namespace zeph::vrak::detail {

inline bool isPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

/* Prints the caller's back-trace when some level's print mask asks for
 * back-traces (a pool running dry or a buffer returned twice). */
inline void askBacktrace()
{
    if (ORXLog_logBacktrace == NULL) {
        return;
    }
    for (int i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
        if (ORXLog_printMask[i] & ORX_LOG_PRINT_BACKTRACE) {
            ORXLog_logBacktrace(1, 0, 0);
            return;
        }
    }
}

} // namespace zeph::vrak::detail

#endif /* vrak_bufferPool_BufferPool_impl_h */
