/* What a history tells its owner's evaluateSample about a sample (the
 * sample-identity block and the filter context), shared by the histories
 * and the owners that filter samples into sessions. */
#ifndef writer_history_common_SampleFilterContext_h
#define writer_history_common_SampleFilterContext_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct ZEPH_WriterHistory_Listener;

/* The identity block a written sample carries; its last four words are the
 * GUID of the topic query the sample answers (all zero when none). */
struct ZEPH_WriterHistory_SampleIdentity {
    struct MIGRtpsGuid writerGuid;
    struct VRAKSequenceNumber sn;
    struct MIGRtpsGuid topicQueryGuid;
};

/* What the owner's evaluateSample is told about a sample: its original
 * writer (the writer's own virtual GUID and next SN when none was given),
 * its related writer and its identity block (may be null). */
struct ZEPH_WriterHistory_SampleFilterContext {
    struct MIGRtpsGuid originalWriterGuid;
    struct VRAKSequenceNumber originalWriterSn;
    struct MIGRtpsGuid relatedWriterGuid;
    struct VRAKSequenceNumber relatedWriterSn;
    const struct ZEPH_WriterHistory_SampleIdentity *identity;
};

/* The owner decides whether a session takes a sample (*accepted) and
 * whether that answer holds for every later sample of the instance
 * (*cacheable). Non-zero on failure. */
typedef int32_t (*ZEPH_WriterHistory_EvaluateSampleFunction)(
    struct ZEPH_WriterHistory_Listener *listener, void *userData,
    const struct ZEPH_WriterHistory_SampleFilterContext *context, int32_t sessionIndex, int32_t *accepted,
    int32_t *cacheable);

ORX_EXTERN_C_END

#endif /* writer_history_common_SampleFilterContext_h */
