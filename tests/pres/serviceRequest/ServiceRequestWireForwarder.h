/* The outside API library's builtin channel forwarder as far as the
 * service request channel's wire samples go: "DDSServiceRequest" samples
 * of the locator reachability service (id 2), converted with the core's
 * body conversions (ServiceRequestSample.h). Every report converted in
 * either direction is kept (the remote prefix or sender and the ports it
 * lists), so a test sees what was sent and what was dispatched. */
#ifndef tests_pres_serviceRequest_ServiceRequestWireForwarder_h
#define tests_pres_serviceRequest_ServiceRequestWireForwarder_h

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "netio/common/LocatorInlineList.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/serviceRequest/ServiceRequestSample.h"

namespace srwire {

/* One report: the participant it went to (sent) and the ports listed. */
struct Report {
    MIGRtpsGuidPrefix prefix;
    std::vector<uint32_t> ports;
};

struct Forwarder {
    PRESPsServiceBuiltinChannelForwarder forwarder; /* first member */
    std::mutex lock;
    std::vector<Report> sent;     /* filled by transformSampleFromPres */
    std::vector<Report> received; /* filled by transformSampleToPres (sender's prefix unknown there: zero) */

    static Forwarder *of(const PRESPsServiceBuiltinChannelForwarder *f)
    {
        return reinterpret_cast<Forwarder *>(const_cast<PRESPsServiceBuiltinChannelForwarder *>(f));
    }
    static bool isReport(const char *topic, int32_t kind)
    {
        return strcmp(topic, PRES_PS_SERVICE_REQUEST_CHANNEL) == 0 && kind == PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY;
    }

    static void *create(const PRESPsServiceBuiltinChannelForwarder *, const char *topic, int32_t kind,
                        const MIGRtpsGuidPrefix *, VRAKWorker *)
    {
        if (!isReport(topic, kind)) return nullptr;
        auto *sample = static_cast<PRESServiceRequestSample *>(malloc(sizeof(PRESServiceRequestSample)));
        if (sample != nullptr) PRESServiceRequestSample_initialize(sample);
        return sample;
    }
    static void destroy(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *, void *sample,
                        VRAKWorker *)
    {
        free(sample);
    }
    static int32_t fromPres(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                            const MIGRtpsGuid *, void *sample, const void *request)
    {
        if (!isReport(topic, kind)) return 0;
        const auto *r = static_cast<const PRESLocatorReachabilityRequest *>(request);
        if (!PRESServiceRequestSample_fromReachability(static_cast<PRESServiceRequestSample *>(sample), r)) return 0;
        Report report{*r->remotePrefix, {}};
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(r->list); n != nullptr; n = VRAKInlineListNode_getNext(n))
            report.ports.push_back(reinterpret_cast<const ORXNetioLocator *>(n + 1)->port);
        const std::lock_guard<std::mutex> guard(of(f)->lock);
        of(f)->sent.push_back(report);
        return 1;
    }
    static void returnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *) {}
    static int32_t toPres(const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind, const void *,
                          void *out, const void *sample)
    {
        if (!isReport(topic, kind)) return 0;
        auto *report = static_cast<PRESPsServiceLocatorReachability *>(out);
        if (!PRESServiceRequestSample_toReachability(report, static_cast<const PRESServiceRequestSample *>(sample)))
            return 0;
        Report seen{{0, 0, 0}, {}};
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&report->reachable); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            seen.ports.push_back(reinterpret_cast<const ORXNetioLocatorInlineNode *>(n)->locator.port);
        }
        const std::lock_guard<std::mutex> guard(of(f)->lock);
        of(f)->received.push_back(seen);
        return 1;
    }
    static int32_t returnPresLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *topic, int32_t kind, void *,
                                  void *request)
    {
        if (isReport(topic, kind)) {
            PRESServiceRequestSample_returnReachability(static_cast<PRESPsServiceLocatorReachability *>(request));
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
            .transformSampleToPres = toPres,
            .returnPresSampleLoan = returnPresLoan,
            .data = nullptr,
        };
    }

    /* The index of the first report from index from on (of sent or
     * received) whose list is empty (empty) or names port; -1 when none. */
    int find(bool ofSent, size_t from, bool empty, uint32_t port)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const std::vector<Report> &reports = ofSent ? sent : received;
        for (size_t i = from; i < reports.size(); ++i) {
            const std::vector<uint32_t> &p = reports[i].ports;
            bool named = false;
            for (uint32_t q : p) named = named || q == port;
            if (empty ? p.empty() : named) return (int)i;
        }
        return -1;
    }
    size_t count(bool ofSent)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return ofSent ? sent.size() : received.size();
    }
};

} // namespace srwire

#endif /* tests_pres_serviceRequest_ServiceRequestWireForwarder_h */
