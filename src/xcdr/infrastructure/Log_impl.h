/* Short forms of the log call for the module's own files. */
#ifndef xcdr_infrastructure_Log_impl_h
#define xcdr_infrastructure_Log_impl_h

#include "xcdr/infrastructure/Log.h"

namespace zeph::xcdr::detail {

// Packs one or two typed values into parameter records on the stack and passes them to the common
// log function at error level. Each record's kind names the one value field that is filled, so the
// two have to be changed together.
inline void logError1s(const char *file, int32_t line, const char *method, uint32_t messageId,
                       const char *text) noexcept
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_STRING;
    p.stringValue = text;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 1, &p);
}

inline void logError1d(const char *file, int32_t line, const char *method, uint32_t messageId, int32_t value) noexcept
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_INT32;
    p.int32Value = value;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 1, &p);
}

inline void logErrorSu(const char *file, int32_t line, const char *method, uint32_t messageId, const char *text,
                       uint32_t value) noexcept
{
    // Order matters: the text is parameter 0 and the number parameter 1, and the count of 2 passed
    // below has to match this array's size.
    ORXXCdrLogParam p[2] = {};
    p[0].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = text;
    p[1].kind = ORX_XCDR_LOG_PARAM_UINT32;
    p[1].uint32Value = value;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

} // namespace zeph::xcdr::detail

#endif /* xcdr_infrastructure_Log_impl_h */
