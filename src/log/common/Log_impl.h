/* What the log module's own files (and the advanced logger) share but do not
 * export. */
#ifndef log_common_Log_impl_h
#define log_common_Log_impl_h

#include <stdint.h>

/* Level index of a set of level bits: the lowest of 0x01..0x08 gives 0 to 3,
 * else 0x10 gives 4, anything else (0x20 or no bit) gives 5. */
uint32_t ORXLog_getLevelIndex(uint32_t levelBits) noexcept;

/* The masks of the rows of the module table that belong to libraries and
 * services outside this code base. They are kept so that setting every
 * module's masks at once (setDependencyInstrumentationMask) and the service
 * bitmap behave as for the full table; nothing here reads them. */
#define ORX_LOG_SERVICE_ROW_COUNT 9
#define ORX_LOG_OTHER_ROW_COUNT 14

struct ORXLogMaskRow {
    uint32_t instrumentationMask;
    uint32_t submoduleMask;
};

extern struct ORXLogMaskRow ORXLog_g_serviceRows[ORX_LOG_SERVICE_ROW_COUNT];
extern struct ORXLogMaskRow ORXLog_g_otherRows[ORX_LOG_OTHER_ROW_COUNT];

#endif /* log_common_Log_impl_h */
