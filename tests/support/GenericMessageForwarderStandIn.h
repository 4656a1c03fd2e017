/* The outside API library's builtin channel forwarder as the security
 * channel and the service's dispatch see it: samples of
 * "[ParticipantGenericMessage]" are plain records holding the service id,
 * the presentation-level header and a short opaque body. Every call is recorded; creation can be made to fail.
 * Free of GoogleTest, so fuzz programs use it too. */
#ifndef tests_support_GenericMessageForwarderStandIn_h
#define tests_support_GenericMessageForwarderStandIn_h

#include <stdint.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/securityChannel/SecurityChannel.h"

namespace genericmessage {

/* One participant generic message. The body comes first: the security
 * plug-in stand-in writes its tokens at the start of the samples it is
 * given. */
struct Sample {
    uint8_t body[256];
    uint32_t bodyLength;
    uint32_t serviceId;
    int32_t headerSet;
    PRESSecurityChannelSampleMetaData header;
};

/* One recorded forwarder call. */
struct Call {
    std::string operation; /* "create", "delete", "fromPres", "toPres" */
    int32_t serviceId;
    const void *sample;
};

struct Forwarder {
    PRESPsServiceBuiltinChannelForwarder table{};
    std::mutex mutex;
    std::vector<Call> calls;
    int live = 0;             /* samples created and not deleted */
    int failCreateAfter = -1; /* creations left before they fail; -1 never */
    int failFromPres = 0;

    Forwarder()
    {
        table.createSample = create;
        table.deleteSample = destroy;
        table.transformSampleFromPres = fromPres;
        table.returnSampleLoan = returnLoan;
        table.transformSampleToPres = toPres;
        table.returnPresSampleLoan = returnPresLoan;
        table.data = this;
    }
    Forwarder(const Forwarder &) = delete;
    Forwarder &operator=(const Forwarder &) = delete;

    static Forwarder *of(const PRESPsServiceBuiltinChannelForwarder *forwarder)
    {
        return static_cast<Forwarder *>(forwarder->data);
    }
    void record(const char *operation, int32_t serviceId, const void *sample)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(Call{operation, serviceId, sample});
    }
    std::vector<Call> callsOf(const std::string &operation)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        for (const Call &c : calls) {
            if (c.operation == operation) out.push_back(c);
        }
        return out;
    }

    static void *create(const PRESPsServiceBuiltinChannelForwarder *forwarder, const char *label, int32_t serviceId,
                        const MIGRtpsGuidPrefix *context, VRAKWorker *)
    {
        Forwarder *self = of(forwarder);
        if (strcmp(label, PRES_SECURITY_CHANNEL_TYPE_LABEL) != 0) return nullptr;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (self->failCreateAfter == 0) return nullptr;
            if (self->failCreateAfter > 0) --self->failCreateAfter;
        }
        auto *sample = new Sample();
        const auto *createContext = reinterpret_cast<const PRESSecurityChannelCreateContext *>(context);
        if (createContext != nullptr && createContext->source != nullptr) {
            memcpy(sample, createContext->source, sizeof(*sample));
        }
        sample->serviceId = static_cast<uint32_t>(serviceId);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->live;
        }
        self->record("create", serviceId, sample);
        return sample;
    }
    static void destroy(const PRESPsServiceBuiltinChannelForwarder *forwarder, const char *, int32_t serviceId, void *,
                        void *sample, VRAKWorker *)
    {
        Forwarder *self = of(forwarder);
        self->record("delete", serviceId, sample);
        if (sample == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            --self->live;
        }
        delete static_cast<Sample *>(sample);
    }
    static int32_t fromPres(const PRESPsServiceBuiltinChannelForwarder *forwarder, const char *, int32_t serviceId,
                            const MIGRtpsGuid *, void *sample, const void *header)
    {
        Forwarder *self = of(forwarder);
        self->record("fromPres", serviceId, sample);
        if (self->failFromPres) return 0;
        auto *s = static_cast<Sample *>(sample);
        memcpy(&s->header, header, sizeof(s->header));
        s->headerSet = 1;
        return 1;
    }
    static void returnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *) {}
    /* The service dispatch's form of a received sample: the prefixes and
     * endpoints of its header, its body, and a hash of its message
     * identity (so a repeated message hashes the same). */
    static int32_t toPres(const PRESPsServiceBuiltinChannelForwarder *forwarder, const char *, int32_t serviceId,
                          const void *, void *messageOut, const void *sample)
    {
        of(forwarder)->record("toPres", serviceId, sample);
        const auto *s = static_cast<const Sample *>(sample);
        auto *m = static_cast<PRESPsServiceGenericMessage *>(messageOut);
        const PRESSecurityChannelSampleMetaData &h = s->header;
        m->sourceParticipant = {h.sourceGuid.hostId, h.sourceGuid.appId, h.sourceGuid.instanceId};
        m->destinationParticipant = {h.destinationParticipantGuid.hostId, h.destinationParticipantGuid.appId,
                                     h.destinationParticipantGuid.instanceId};
        m->sourceEndpoint = h.sourceEndpointGuid;
        m->destinationEndpoint = h.destinationEndpointGuid;
        m->body = const_cast<uint8_t *>(s->body);
        m->identityGuid = h.sourceGuid;
        m->identitySequenceNumber = h.sequenceNumber;
        memset(&m->sampleHash, 0, sizeof(m->sampleHash));
        static_assert(sizeof(h.sourceGuid) + sizeof(h.sequenceNumber) <= PRES_SAMPLE_HASH_MAX_LENGTH);
        memcpy(m->sampleHash.value, &h.sourceGuid, sizeof(h.sourceGuid));
        memcpy(m->sampleHash.value + sizeof(h.sourceGuid), &h.sequenceNumber, sizeof(h.sequenceNumber));
        m->sampleHash.length = (uint8_t)(sizeof(h.sourceGuid) + sizeof(h.sequenceNumber));
        m->sampleHash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
        return 1;
    }
    static int32_t returnPresLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *, void *)
    {
        return 1;
    }
};

} // namespace genericmessage

#endif /* tests_support_GenericMessageForwarderStandIn_h */
