/* The outside API library as the type lookup service sees it: the builtin
 * channel forwarder of the four TypeLookup channels and the sample
 * information it hands over with each received sample.
 *
 * The DDS samples here are plain records holding deep copies of what the
 * PRES records carry; the stand-in's transform operations copy between the
 * two. A transform to PRES fails for a sample marked malformed. */
#ifndef tests_support_TypeLookupForwarderStandIn_h
#define tests_support_TypeLookupForwarderStandIn_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "pres/topicType/TypeLookupService.h"

namespace typelookupstandin {

/* The sample information record of the outside library; only these bytes
 * are read by the service. */
struct SampleInfo {
    uint8_t head[8];
    uint8_t flags; /* bit 0: to be processed */
    uint8_t pad1[47];
    uint8_t writerGuid[16]; /* network order */
    uint8_t pad2[28];
    uint8_t validData;
    uint8_t pad3[111];
    uint8_t replyToPrefix[12]; /* network order */
    uint8_t tail[4];
};
static_assert(offsetof(SampleInfo, flags) == PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET, "byte 8");
static_assert(offsetof(SampleInfo, writerGuid) == PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET, "byte 56");
static_assert(offsetof(SampleInfo, validData) == PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET, "byte 100");
static_assert(offsetof(SampleInfo, replyToPrefix) == PRES_TYPE_LOOKUP_SAMPLE_INFO_REPLY_PREFIX_OFFSET, "byte 212");

inline void putBigEndian(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline SampleInfo sampleInfo(const MIGRtpsGuid &writer, const MIGRtpsGuidPrefix &replyTo, bool process = true,
                             bool valid = true)
{
    SampleInfo info;
    memset(&info, 0, sizeof(info));
    info.flags = process ? 1 : 0;
    info.validData = valid ? 1 : 0;
    putBigEndian(info.writerGuid, writer.hostId);
    putBigEndian(info.writerGuid + 4, writer.appId);
    putBigEndian(info.writerGuid + 8, writer.instanceId);
    putBigEndian(info.writerGuid + 12, writer.objectId);
    putBigEndian(info.replyToPrefix, replyTo.hostId);
    putBigEndian(info.replyToPrefix + 4, replyTo.appId);
    putBigEndian(info.replyToPrefix + 8, replyTo.instanceId);
    return info;
}

/* A DDS request sample: the request header's writer GUID and sequence
 * number, and the call. */
struct RequestSample {
    bool malformed = false;
    int32_t operationHash = 0;
    DDS_XTypes_TypeIdentifierSeq typeIds;
    VRAKSequenceNumber sequenceNumber = {0, 0};
    MIGRtpsGuidPrefix target = {0, 0, 0};
    MIGRtpsGuid writerGuid = {0, 0, 0, 0};
    RequestSample() { DDS_XTypes_TypeIdentifierSeq_initialize(&typeIds); }
    ~RequestSample() { DDS_XTypes_TypeIdentifierSeq_finalize(&typeIds); }
    RequestSample(const RequestSample &o) : RequestSample() { *this = o; }
    RequestSample &operator=(const RequestSample &o)
    {
        malformed = o.malformed;
        operationHash = o.operationHash;
        DDS_XTypes_TypeIdentifierSeq_copy(&typeIds, &o.typeIds);
        sequenceNumber = o.sequenceNumber;
        target = o.target;
        writerGuid = o.writerGuid;
        return *this;
    }
};

/* A DDS reply sample. */
struct ReplySample {
    bool malformed = false;
    int32_t operationHash = 0;
    bool hasTypes = false;
    bool hasDependencies = false;
    PRES_XTypes_TypeLookup_getTypes_Out types;
    PRES_XTypes_TypeLookup_getTypeDependencies_Out dependencies;
    MIGRtpsGuid relatedWriterGuid = {0, 0, 0, 0};
    VRAKSequenceNumber relatedSequenceNumber = {0, 0};
    int32_t remoteExceptionCode = 0;
    ReplySample()
    {
        const TypeAllocationParams all = {1, 1, 1};
        PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&types, &all);
        PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(&dependencies, &all);
    }
    ~ReplySample()
    {
        PRES_XTypes_TypeLookup_getTypes_Out_finalize(&types);
        PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(&dependencies);
    }
    ReplySample(const ReplySample &o) : ReplySample() { *this = o; }
    ReplySample &operator=(const ReplySample &o)
    {
        malformed = o.malformed;
        operationHash = o.operationHash;
        hasTypes = o.hasTypes;
        hasDependencies = o.hasDependencies;
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_copy(&types.types, &o.types.types);
        DDS_XTypes_TypeIdentifierWithSizeSeq_copy(&dependencies.dependent_typeids, &o.dependencies.dependent_typeids);
        ORXXCdrOctetSeq_copy(&dependencies.continuation_point, &o.dependencies.continuation_point);
        relatedWriterGuid = o.relatedWriterGuid;
        relatedSequenceNumber = o.relatedSequenceNumber;
        remoteExceptionCode = o.remoteExceptionCode;
        return *this;
    }
};

inline bool isRequestChannel(const char *channel) { return strstr(channel, "Request") != nullptr; }

inline void *createSample(const PRESPsServiceBuiltinChannelForwarder *, const char *channel, int32_t,
                          const MIGRtpsGuidPrefix *, VRAKWorker *)
{
    return isRequestChannel(channel) ? static_cast<void *>(new RequestSample) : static_cast<void *>(new ReplySample);
}
inline void deleteSample(const PRESPsServiceBuiltinChannelForwarder *, const char *channel, int32_t, void *,
                         void *sample, VRAKWorker *)
{
    if (isRequestChannel(channel)) {
        delete static_cast<RequestSample *>(sample);
    } else {
        delete static_cast<ReplySample *>(sample);
    }
}
inline int32_t fromPres(const PRESPsServiceBuiltinChannelForwarder *, const char *channel, int32_t, const MIGRtpsGuid *,
                        void *dds, const void *pres)
{
    if (isRequestChannel(channel)) {
        auto *s = static_cast<RequestSample *>(dds);
        const auto *r = static_cast<const PRES_XTypes_TypeLookup_Request *>(pres);
        s->operationHash = r->operationHash;
        s->sequenceNumber = r->sequenceNumber;
        s->target = r->targetGuidPrefix;
        return DDS_XTypes_TypeIdentifierSeq_copy(&s->typeIds, r->typeIds) != nullptr;
    }
    auto *s = static_cast<ReplySample *>(dds);
    const auto *r = static_cast<const PRES_XTypes_TypeLookup_Reply *>(pres);
    s->operationHash = r->operationHash;
    s->hasTypes = r->getTypesResult != nullptr;
    s->hasDependencies = r->getTypeDependenciesResult != nullptr;
    if (s->hasTypes &&
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_copy(&s->types.types, &r->getTypesResult->types) == nullptr) {
        return 0;
    }
    if (s->hasDependencies &&
        DDS_XTypes_TypeIdentifierWithSizeSeq_copy(&s->dependencies.dependent_typeids,
                                                  &r->getTypeDependenciesResult->dependent_typeids) == nullptr) {
        return 0;
    }
    s->relatedWriterGuid = r->relatedWriterGuid;
    s->relatedSequenceNumber = r->relatedSequenceNumber;
    s->remoteExceptionCode = r->remoteExceptionCode;
    return 1;
}
inline void returnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *channel, int32_t, void *dds)
{
    if (isRequestChannel(channel)) {
        DDS_XTypes_TypeIdentifierSeq_set_length(&static_cast<RequestSample *>(dds)->typeIds, 0);
    } else {
        auto *s = static_cast<ReplySample *>(dds);
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(&s->types.types, 0);
        DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(&s->dependencies.dependent_typeids, 0);
    }
}
inline int32_t toPres(const PRESPsServiceBuiltinChannelForwarder *, const char *channel, int32_t, const void *,
                      void *pres, const void *dds)
{
    if (isRequestChannel(channel)) {
        const auto *s = static_cast<const RequestSample *>(dds);
        auto *r = static_cast<PRES_XTypes_TypeLookup_Request *>(pres);
        if (s->malformed) {
            return 0;
        }
        r->operationHash = s->operationHash;
        r->sequenceNumber = s->sequenceNumber;
        r->targetGuidPrefix = s->target;
        r->writerGuid = s->writerGuid;
        return DDS_XTypes_TypeIdentifierSeq_copy(r->typeIds, &s->typeIds) != nullptr;
    }
    const auto *s = static_cast<const ReplySample *>(dds);
    auto *r = static_cast<PRES_XTypes_TypeLookup_Reply *>(pres);
    if (s->malformed) {
        return 0;
    }
    r->operationHash = s->operationHash;
    r->relatedWriterGuid = s->relatedWriterGuid;
    r->relatedSequenceNumber = s->relatedSequenceNumber;
    r->remoteExceptionCode = s->remoteExceptionCode;
    if (!s->hasTypes) {
        r->getTypesResult = nullptr;
    } else if (DDS_XTypes_TypeIdentifierTypeObjectPairSeq_copy(&r->getTypesResult->types, &s->types.types) == nullptr) {
        return 0;
    }
    if (!s->hasDependencies) {
        r->getTypeDependenciesResult = nullptr;
    } else if (DDS_XTypes_TypeIdentifierWithSizeSeq_copy(&r->getTypeDependenciesResult->dependent_typeids,
                                                         &s->dependencies.dependent_typeids) == nullptr ||
               ORXXCdrOctetSeq_copy(&r->getTypeDependenciesResult->continuation_point,
                                    &s->dependencies.continuation_point) == nullptr) {
        return 0;
    }
    return 1;
}
inline int32_t returnPresLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *, void *)
{
    return 1;
}

inline const PRESPsServiceBuiltinChannelForwarder *forwarder()
{
    static const PRESPsServiceBuiltinChannelForwarder f = {createSample, deleteSample,   fromPres, returnLoan,
                                                           toPres,       returnPresLoan, nullptr};
    return &f;
}

} // namespace typelookupstandin

#endif /* tests_support_TypeLookupForwarderStandIn_h */
