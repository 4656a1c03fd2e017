/* The writer's side of the topic-query tests that run through the
 * service: a filter class "DDSSQL" that records what it compiled and
 * passes every sample, a writer history that hands it the six bytes of a
 * sample, and the property of a transient-local writer dispatching topic
 * queries with a budget. */
#ifndef tests_pres_psService_TopicQueryWriterSide_h
#define tests_pres_psService_TopicQueryWriterSide_h

#include <string.h>

#include <string>

#include "PsKeyedReaderPeer.h"
#include "PsServiceSideSetup.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/participant/Participant.h"

namespace tqwriter {

/* What the filter class compiled last, and how many it finalized. */
struct Compiled {
    std::string expression;
    int32_t parameterCount = -1;
};
inline Compiled g_compiled;
inline int32_t g_finalized = 0;

inline void *compileFilter(int32_t, void *, const char *expression, const char **, int32_t count, const void *, void *,
                           void *, int32_t *error)
{
    *error = 0;
    g_compiled.expression = expression;
    g_compiled.parameterCount = count;
    return &g_compiled;
}

inline int32_t deserializeSix(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                              int32_t withHeader, int32_t, void *)
{
    auto *s = static_cast<psreaderpeer::ReaderSample *>(*sample);
    const char *at = withHeader ? stream->bufferStart + 4 : stream->cursor;
    const char *end = stream->bufferStart + stream->length;
    if (s == nullptr || at < stream->bufferStart || at > end) return 0;
    memset(s->bytes, 0, sizeof(s->bytes));
    memcpy(s->bytes, at, end - at < 6 ? (size_t)(end - at) : 6u);
    if (drop != nullptr) *drop = 0;
    return 1;
}

inline int32_t passAll(int32_t, void *, void *, const void *, const void *) { return 1; }
inline void finalizeFilter(int32_t, void *, void *) { ++g_finalized; }

/* The writer's history hands the filter deserialized samples, and the
 * participant knows the filter class; false when it refuses it. */
inline bool prepare(PRESParticipant *participant, PRESTypePlugin *plugin, VRAKWorker *worker)
{
    g_compiled = {};
    g_finalized = 0;
    plugin->createSample = psreaderpeer::readerCreateSample;
    plugin->deleteSample = psreaderpeer::readerDeleteSample;
    plugin->deserialize = deserializeSix;
    PRESContentFilterType t;
    memset(&t, 0, sizeof(t));
    t.compile = compileFilter;
    t.evaluate = passAll;
    t.finalize = finalizeFilter;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESParticipant_registerContentFilterType(participant, &reason, "DDSSQL", &t, 1, worker) == 1;
}

/* A best-effort transient-local writer keeping up to 32 samples that
 * dispatches topic queries: samplesPerPeriod answers per publication pass,
 * passes period apart. */
inline PRESPsWriterProperty servingProperty(int32_t samplesPerPeriod, ORXNtpTime period)
{
    PRESPsWriterProperty property = pstwoside::writerProperty(PRES_RELIABILITY_KIND_BEST_EFFORT, false, nullptr);
    property.parameter.common.durabilityQosPolicy.kind = 1;         /* transient local */
    property.parameter.common.durabilityQosPolicy.writerDepth = -1; /* a late joiner may ask for all */
    property.historyQosPolicy.kind = 0; /* keep the last 32: room for every sample of a test */
    property.historyQosPolicy.depth = 32;
    property.resourceLimitsQosPolicy.maxSamples = 64;
    property.resourceLimitsQosPolicy.maxSamplesPerInstance = 64;
    property.topicQueryDispatchQosPolicy.enable = 1;
    property.topicQueryDispatchQosPolicy.samplesPerPeriod = samplesPerPeriod;
    property.topicQueryDispatchQosPolicy.publicationPeriod = period;
    return property;
}

} // namespace tqwriter

#endif /* tests_pres_psService_TopicQueryWriterSide_h */
