/* The outside API library's builtin channel forwarder as the service's
 * dispatch and instance-state requests see it: it converts
 * "DDSServiceRequest" samples (kinds 1-3) and "[ParticipantGenericMessage]"
 * samples, nothing more. The DDS samples are plain records; a sample
 * marked malformed fails its transform. Every call is counted, so tests
 * see that every loan taken was given back. Single-threaded. */
#ifndef tests_support_ServiceRequestForwarderStandIn_h
#define tests_support_ServiceRequestForwarderStandIn_h

#include <string.h>

#include <string>
#include <vector>

#include "netio/common/LocatorInlineList.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsServiceRecords.h"

namespace servicerequeststandin {

/* A "DDSServiceRequest" sample: kind 3 carries the request (the reader
 * GUID is the sample's key), kind 2 the reachable locators. */
struct ServiceRequestSample {
    bool malformed = false;
    int32_t kind = 0;
    PRESInstanceStateRequest request{};
    std::vector<ORXNetioLocator> reachable;
};

/* A "[ParticipantGenericMessage]" sample. */
struct GenericMessageSample {
    bool malformed = false;
    PRESPsServiceGenericMessage message{};
};

struct Forwarder {
    PRESPsServiceBuiltinChannelForwarder forwarder; /* first member */
    int created = 0;
    int deleted = 0;
    int toPres = 0;
    int loansReturned = 0;
    std::vector<ServiceRequestSample> written; /* what transformSampleFromPres filled, in order */
    /* The locator nodes of reports on loan, by report. */
    std::vector<std::vector<ORXNetioLocatorInlineNode> *> reportNodes;

    static Forwarder *of(const PRESPsServiceBuiltinChannelForwarder *f)
    {
        return reinterpret_cast<Forwarder *>(const_cast<PRESPsServiceBuiltinChannelForwarder *>(f));
    }
    static bool isServiceRequest(const char *topic) { return strcmp(topic, PRES_PS_SERVICE_REQUEST_CHANNEL) == 0; }

    static void *create(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                        const MIGRtpsGuidPrefix *, VRAKWorker *)
    {
        if (!isServiceRequest(topic)) return nullptr;
        ++of(f)->created;
        auto *s = new ServiceRequestSample;
        s->kind = kind;
        return s;
    }
    static void destroy(const PRESPsServiceBuiltinChannelForwarder *f, const char *, int32_t, void *, void *sample,
                        VRAKWorker *)
    {
        ++of(f)->deleted;
        delete static_cast<ServiceRequestSample *>(sample);
    }
    static int32_t fromPres(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                            const MIGRtpsGuid *guid, void *sample, const void *request)
    {
        if (!isServiceRequest(topic) || kind != PRES_PS_SERVICE_REQUEST_INSTANCE_STATE) return 0;
        auto *s = static_cast<ServiceRequestSample *>(sample);
        s->request = *static_cast<const PRESInstanceStateRequest *>(request);
        s->request.readerGuid = *guid;
        of(f)->written.push_back(*s);
        return 1;
    }
    static void returnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *) {}
    static int32_t toPresFn(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                            const void *, void *out, const void *sample)
    {
        Forwarder *self = of(f);
        ++self->toPres;
        if (!isServiceRequest(topic)) {
            const auto *g = static_cast<const GenericMessageSample *>(sample);
            if (g->malformed) return 0;
            *static_cast<PRESPsServiceGenericMessage *>(out) = g->message;
            return 1;
        }
        const auto *s = static_cast<const ServiceRequestSample *>(sample);
        if (s->malformed) return 0;
        if (kind == PRES_PS_SERVICE_REQUEST_INSTANCE_STATE) {
            *static_cast<PRESInstanceStateRequest *>(out) = s->request;
            return 1;
        }
        if (kind != PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY) return 0;
        auto *report = static_cast<PRESPsServiceLocatorReachability *>(out);
        auto *nodes = new std::vector<ORXNetioLocatorInlineNode>(s->reachable.size());
        VRAKInlineList_init(&report->reachable);
        for (size_t i = 0; i < s->reachable.size(); ++i) {
            memset(&(*nodes)[i], 0, sizeof((*nodes)[i]));
            (*nodes)[i].locator = s->reachable[i];
            VRAKInlineList_addNodeToBackEA(&report->reachable, &(*nodes)[i].node);
        }
        report->reachable.userField = nodes;
        return 1;
    }
    static int32_t returnPresLoan(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                                  void *, void *request)
    {
        ++of(f)->loansReturned;
        if (isServiceRequest(topic) && kind == PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY) {
            auto *report = static_cast<PRESPsServiceLocatorReachability *>(request);
            delete static_cast<std::vector<ORXNetioLocatorInlineNode> *>(report->reachable.userField);
            VRAKInlineList_init(&report->reachable);
        }
        return 1;
    }

    Forwarder()
    {
        forwarder = PRESPsServiceBuiltinChannelForwarder{
            .createSample = create,
            .deleteSample = destroy,
            .transformSampleFromPres = fromPres,
            .returnSampleLoan = returnLoan,
            .transformSampleToPres = toPresFn,
            .returnPresSampleLoan = returnPresLoan,
            .data = nullptr,
        };
    }
};

/* A handlers record whose topic-query slot is query and whose every
 * message slot is message. */
inline PRESPsServiceBuiltinChannelHandlers handlersOf(PRESPsServiceRequestHandler query,
                                                      PRESPsServiceGenericMessageHandler message)
{
    return PRESPsServiceBuiltinChannelHandlers{
        .topicQuery = query,
        .handshake = message,
        .authRequest = message,
        .participantCryptoTokens = message,
        .endpointCryptoTokens = message,
        .keyRevisionTokens = message,
        .credentialToken = message,
        .statusToken = message,
        .permissionsCredentialToken = message,
    };
}

/* Installs record as the service's instance-state request service, as
 * enabling leaves it but without request writers (only reception is
 * exercised); the caller takes it out again before the service goes. */
inline void installInstanceStateRecord(PRESInstanceStateRequestService *record, PRESPsService *service,
                                       const Forwarder &forwarder)
{
    memset(record, 0, sizeof(*record));
    record->forwarder = &forwarder.forwarder;
    record->sendListener = {{PRESInstanceStateEventListener_onSendRequestOrDisposeEvent}, service};
    record->processRequestListener = {{PRESInstanceStateEventListener_onProcessRequestEvent}, service};
    record->processResponseListener = {{PRESInstanceStateEventListener_onProcessResponseEvent}, service};
    service->instanceStateRequestService = record;
}

} // namespace servicerequeststandin

#endif /* tests_support_ServiceRequestForwarderStandIn_h */
