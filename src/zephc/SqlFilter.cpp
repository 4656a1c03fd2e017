/* The SQL filter class's slots and its registration (SqlFilter.h). */
#include "zephc/SqlFilter.h"

#include <string.h>

#include "pres/participant/ContentFilterType.h"
#include "xcdr/stream/Stream.h"
#include "zephc/SqlFilter_impl.h"

using zeph::zephc::detail::SqlFilter;
using zeph::zephc::detail::SqlRefusal;

namespace {

const PRESContentFilterType kSqlFilterClass = {
    .compile = ZEPHC_SqlFilter_compile,
    .writerCompile = nullptr,
    .evaluate = ZEPHC_SqlFilter_evaluate,
    .writerEvaluate = nullptr,
    .evaluateOnSerialized = ZEPHC_SqlFilter_evaluateOnSerialized,
    .getFilterInfo = nullptr,
    .finalize = ZEPHC_SqlFilter_finalize,
    .writerRemoveReader = nullptr,
    .writerAttach = nullptr,
    .writerFinalize = nullptr,
    .writerReturnLoan = nullptr,
    .registrationFlag = 0,
    .isSyncFilter = 0,
    .filterObject = nullptr,
};

} // namespace

extern "C" {

int32_t ZEPHC_SqlFilter_register(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    if (participant == nullptr) return 0;
    PRESContentFilterType existing;
    memset(&existing, 0, sizeof(existing));
    if (PRESParticipant_lookupContentFilterType(participant, ZEPHC_SQL_FILTER_NAME, &existing, nullptr, 0, worker)) {
        return existing.compile == kSqlFilterClass.compile && existing.evaluate == kSqlFilterClass.evaluate ? 1 : 0;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    /* registrationFlag 0: query conditions evaluate deserialized samples. */
    return PRESParticipant_registerContentFilterType(participant, &reason, ZEPHC_SQL_FILTER_NAME, &kSqlFilterClass, 0,
                                                     worker);
}

void *ZEPHC_SqlFilter_compile(int32_t, void *, const char *expression, const char **parameters, int32_t parameterCount,
                              const void *typeCode, void *, void *, int32_t *errorCode) noexcept
{
    SqlRefusal why = SqlRefusal::None;
    SqlFilter *filter = zeph::zephc::detail::sqlFilterCompile(expression, parameters, parameterCount,
                                                              static_cast<const ORXCdrTypeCode *>(typeCode), &why);
    if (errorCode != nullptr) *errorCode = filter != nullptr ? 0 : ZEPHC_SQL_FILTER_COMPILE_ERROR;
    return filter;
}

int32_t ZEPHC_SqlFilter_evaluate(int32_t, void *, void *compiledData, const void *sample, const void *) noexcept
{
    if (compiledData == nullptr) return 0;
    return zeph::zephc::detail::sqlFilterEvaluateSample(*static_cast<const SqlFilter *>(compiledData), sample) ? 1 : 0;
}

int32_t ZEPHC_SqlFilter_evaluateOnSerialized(int32_t, void *, void *compiledData, const void *sample,
                                             const void *) noexcept
{
    if (compiledData == nullptr || sample == nullptr) return 0;
    return zeph::zephc::detail::sqlFilterEvaluateSerialized(*static_cast<const SqlFilter *>(compiledData),
                                                            *static_cast<const ORXCdrStream *>(sample))
               ? 1
               : 0;
}

void ZEPHC_SqlFilter_finalize(int32_t, void *, void *compiledData) noexcept
{
    zeph::zephc::detail::sqlFilterDestroy(static_cast<SqlFilter *>(compiledData));
}

} // extern "C"
