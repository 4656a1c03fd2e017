/* A small stand-in for what the public API library does with the advanced
 * logger: it makes the worker factory and the per-thread worker storage,
 * supplies the worker provider, and pre-initialises, initialises and installs
 * the logger. Tests start it once per test and stop it at the end.
 *
 * Workers are attached explicitly (attachThread) so each test decides which
 * threads have a worker and what it is called; a thread without one logs
 * through the global device set.
 */
#ifndef tests_support_ZephcStandIn_h
#define tests_support_ZephcStandIn_h

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "netio/common/Locator.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/psService/records/PsServiceRecords.h"

struct ORXClock;
struct VRAKWorker;
struct VRAKWorkerFactory;

namespace zephc_standin {

/* Context support on, factory, storage key, then preinit, init, install.
 * true on success. */
bool start(struct ORXClock *timestampClock = nullptr);
/* Uninstall, finalize, then free what start made. Workers still attached to
 * the calling thread are destroyed first. */
void stop();

/* Creates a worker named `name` through the logger's thread hooks and
 * associates it with the calling thread. */
struct VRAKWorker *attachThread(const char *name);
/* Destroys the calling thread's worker, if any. */
void detachThread();

struct VRAKWorkerFactory *factory();
/* How often the provider's functions were called (for the forwarders). */
int32_t createCount();
int32_t destroyCount();

/* What the public API library hands a new participant: the property
 * record (the participant's defaults, then the caller's changes) and the
 * 160-byte security block, both of the one definition the core uses. The
 * property helper needs the program to link the participant module. */
inline PRESParticipantProperty participantProperty()
{
    PRESParticipantProperty property;
    PRESParticipantProperty_initializeDefault(&property);
    return property;
}

inline PRESParticipantSecurity securityBlock(int32_t allowUnauthenticatedParticipants, uint32_t attributes)
{
    PRESParticipantSecurity security;
    memset(&security, 0, sizeof(security));
    security.allowUnauthenticatedParticipants = allowUnauthenticatedParticipants;
    security.attributes = attributes;
    return security;
}

/* The three thread factories the API library hands a new participant
 * (receive, event, job dispatcher): the platform's default factory each,
 * deleted with the record. */
struct ThreadFactories {
    ORXOsapiThreadFactory *receive = ORXOsapiThreadFactory_newDefault();
    ORXOsapiThreadFactory *event = ORXOsapiThreadFactory_newDefault();
    ORXOsapiThreadFactory *jobDispatcher = ORXOsapiThreadFactory_newDefault();

    ThreadFactories() = default;
    ThreadFactories(const ThreadFactories &) = delete;
    ThreadFactories &operator=(const ThreadFactories &) = delete;
    ~ThreadFactories()
    {
        for (ORXOsapiThreadFactory *f : {receive, event, jobDispatcher}) {
            if (f != nullptr) ORXOsapiThreadFactory_delete(f);
        }
    }
    bool ok() const { return receive != nullptr && event != nullptr && jobDispatcher != nullptr; }
};

/* The listener records the API library installs on writers, readers, their
 * groups and the service: every slot the endpoints call records the call
 * (slot name, listener record, entity, a copy of the reader status), no
 * more. One Listeners object holds all four records and the calls in the
 * order they came. */
struct ListenerCall {
    std::string slot;
    const void *listener;
    const void *entity;
    std::vector<uint8_t> status; /* the reader status copy; empty otherwise */
};

class Listeners {
public:
    Listeners()
    {
        fillReader(&reader);
        fillReader(&group);
        fillReader(&service.readerPart);
        fillWriter(&writer);
        fillWriter(&publisher);
        fillWriter(&service.writerPart);
        registry().push_back(this);
    }
    Listeners(const Listeners &) = delete;
    Listeners &operator=(const Listeners &) = delete;
    ~Listeners()
    {
        std::vector<Listeners *> &all = registry();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == this) {
                all.erase(all.begin() + (long)i);
                break;
            }
        }
    }

    PRESPsReaderListener reader{};
    PRESPsReaderListener group{};
    PRESPsWriterListener writer{};
    PRESPsWriterListener publisher{};
    PRESPsServiceListener service{};
    std::vector<ListenerCall> calls;

    /* The slot names of the calls, in order. */
    std::vector<std::string> slots() const
    {
        std::vector<std::string> v;
        for (const ListenerCall &c : calls) v.push_back(c.slot);
        return v;
    }

private:
    static std::vector<Listeners *> &registry()
    {
        static std::vector<Listeners *> all;
        return all;
    }
    /* The object owning a listener record. */
    static Listeners *owner(const void *listener)
    {
        for (Listeners *l : registry()) {
            const char *base = reinterpret_cast<const char *>(l);
            const char *p = static_cast<const char *>(listener);
            if (p >= base && p < base + sizeof(Listeners)) return l;
        }
        return nullptr;
    }
    static void record(const char *slot, const void *listener, const void *entity, const void *status, size_t size)
    {
        Listeners *l = owner(listener);
        if (l == nullptr) return;
        ListenerCall call{slot, listener, entity, {}};
        if (status != nullptr && size > 0) {
            call.status.resize(size);
            memcpy(call.status.data(), status, size);
        }
        l->calls.push_back(call);
    }

    template <typename Status>
    static void readerSlot(const char *name, PRESPsReaderListener *listener, PRESPsReader *reader, const Status *s)
    {
        record(name, listener, reader, s, sizeof(Status));
    }

    static void fillReader(PRESPsReaderListener *l)
    {
        l->onRequestedDeadlineMissed = [](PRESPsReaderListener *x, PRESPsReader *r,
                                          const PRESRequestedDeadlineMissedStatus *s,
                                          VRAKWorker *) { readerSlot("onRequestedDeadlineMissed", x, r, s); };
        l->onRequestedIncompatibleQos = [](PRESPsReaderListener *x, PRESPsReader *r,
                                           const PRESRequestedIncompatibleQosStatus *s,
                                           VRAKWorker *) { readerSlot("onRequestedIncompatibleQos", x, r, s); };
        l->onSampleRejected = [](PRESPsReaderListener *x, PRESPsReader *r, const PRESSampleRejectedStatus *s,
                                 VRAKWorker *) { readerSlot("onSampleRejected", x, r, s); };
        l->onLivelinessChanged = [](PRESPsReaderListener *x, PRESPsReader *r, const PRESLivelinessChangedStatus *s,
                                    VRAKWorker *) { readerSlot("onLivelinessChanged", x, r, s); };
        l->onSampleLost = [](PRESPsReaderListener *x, PRESPsReader *r, const PRESSampleLostStatus *s, VRAKWorker *) {
            readerSlot("onSampleLost", x, r, s);
        };
        l->onSubscriptionMatch = [](PRESPsReaderListener *x, PRESPsReader *r, const PRESSubscriptionMatchStatus *s,
                                    VRAKWorker *) { readerSlot("onSubscriptionMatch", x, r, s); };
        l->onDataAvailable = [](PRESPsReaderListener *x, PRESPsReader *r, VRAKWorker *) {
            record("onDataAvailable", x, r, nullptr, 0);
        };
        l->onDataOnReaders = [](PRESPsReaderListener *x, PRESPsReaderGroup *g, VRAKWorker *) {
            record("onDataOnReaders", x, g, nullptr, 0);
        };
    }

    static void fillWriter(PRESPsWriterListener *l)
    {
        l->onOfferedDeadlineMissed = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onOfferedDeadlineMissed", x, w, nullptr, 0);
        };
        l->onOfferedIncompatibleQos = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onOfferedIncompatibleQos", x, w, nullptr, 0);
        };
        l->onLivelinessLost = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onLivelinessLost", x, w, nullptr, 0);
        };
        l->onLivelinessChanged = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onLivelinessChanged", x, w, nullptr, 0);
        };
        l->onPublicationMatch = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onPublicationMatch", x, w, nullptr, 0);
        };
        l->onPublicationReliableQueue = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onPublicationReliableQueue", x, w, nullptr, 0);
        };
        l->onServiceRequestAccepted = [](PRESPsWriterListener *x, PRESPsWriter *w, const void *, VRAKWorker *) {
            record("onServiceRequestAccepted", x, w, nullptr, 0);
        };
        /* The status copy is the reader's instance handle. */
        l->onDestinationUnreachable = [](PRESPsWriterListener *x, PRESPsWriter *w, const PRESInstanceHandle *h,
                                         const ORXNetioLocator *,
                                         VRAKWorker *) { record("onDestinationUnreachable", x, w, h, sizeof(*h)); };
    }
};

/* The writer locator listener the API library gives the service in its
 * creation property: records every pair it is told of. */
struct WriterLocatorListener {
    struct Call {
        bool isNew;
        MIGRtpsGuid writer;
        ORXNetioLocator locator;
    };
    std::vector<Call> calls;

    PRESPsServiceWriterLocatorListener record()
    {
        PRESPsServiceWriterLocatorListener l{};
        l.listenerData = this;
        l.onNewWriterLocatorPair = [](void *data, const MIGRtpsGuid *g, const ORXNetioLocator *loc, VRAKWorker *) {
            static_cast<WriterLocatorListener *>(data)->calls.push_back({true, *g, *loc});
        };
        l.onDeletedWriterLocatorPair = [](void *data, const MIGRtpsGuid *g, const ORXNetioLocator *loc, VRAKWorker *) {
            static_cast<WriterLocatorListener *>(data)->calls.push_back({false, *g, *loc});
        };
        return l;
    }
};

/* ---- The API library's builtin channel forwarder ------------------------------------- */

/* The samples of the stand-in's builtin channels, as plain structs: a
 * "DDSServiceRequest" sample carries the service kind, the sender's GUID
 * and the request's bytes; a "[ParticipantGenericMessage]" sample the
 * message class, the two GUIDs and the message bytes. */
struct ServiceRequestSample {
    int32_t serviceKind;
    MIGRtpsGuid guid;
    uint8_t request[64];
};
struct GenericMessageSample {
    int32_t messageClass;
    MIGRtpsGuid sourceGuid;
    MIGRtpsGuid destinationGuid;
    uint8_t message[64];
};

/* A forwarder whose six operations copy a request of requestSize bytes
 * into and out of those samples, record every call and fail on demand;
 * samples come from the heap and are counted. */
struct BuiltinChannelForwarder {
    struct Call {
        std::string operation;
        std::string topic;
        int32_t serviceKind;
    };
    PRESPsServiceBuiltinChannelForwarder forwarder{};
    std::vector<Call> calls;
    std::vector<std::string> failing; /* operations that answer failure */
    size_t requestSize = 64;
    int32_t liveSamples = 0;

    BuiltinChannelForwarder()
    {
        forwarder.data = this;
        forwarder.createSample = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                                    const MIGRtpsGuidPrefix *, VRAKWorker *) -> void * {
            BuiltinChannelForwarder *s = of(f);
            if (!s->note("createSample", topic, kind)) return nullptr;
            ++s->liveSamples;
            if (isGenericMessage(topic)) return new GenericMessageSample{};
            return new ServiceRequestSample{kind, {}, {}};
        };
        forwarder.deleteSample = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                                    void *, void *sample, VRAKWorker *) {
            BuiltinChannelForwarder *s = of(f);
            (void)s->note("deleteSample", topic, kind);
            if (sample == nullptr) return;
            --s->liveSamples;
            if (isGenericMessage(topic)) {
                delete static_cast<GenericMessageSample *>(sample);
            } else {
                delete static_cast<ServiceRequestSample *>(sample);
            }
        };
        forwarder.transformSampleFromPres = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic,
                                               int32_t kind, const MIGRtpsGuid *guid, void *sample,
                                               const void *request) -> int32_t {
            BuiltinChannelForwarder *s = of(f);
            if (!s->note("transformSampleFromPres", topic, kind) || sample == nullptr || request == nullptr) return 0;
            uint8_t *bytes = s->bytesOf(topic, sample);
            if (!isGenericMessage(topic) && guid != nullptr) static_cast<ServiceRequestSample *>(sample)->guid = *guid;
            memcpy(bytes, request, s->requestSize);
            return 1;
        };
        forwarder.returnSampleLoan = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic, int32_t kind,
                                        void *) { (void)of(f)->note("returnSampleLoan", topic, kind); };
        forwarder.transformSampleToPres = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic,
                                             int32_t kind, const void *, void *requestOut,
                                             const void *sample) -> int32_t {
            BuiltinChannelForwarder *s = of(f);
            if (!s->note("transformSampleToPres", topic, kind) || sample == nullptr || requestOut == nullptr) {
                return 0;
            }
            memcpy(requestOut, s->bytesOf(topic, const_cast<void *>(sample)), s->requestSize);
            return 1;
        };
        forwarder.returnPresSampleLoan = [](const PRESPsServiceBuiltinChannelForwarder *f, const char *topic,
                                            int32_t kind, void *, void *) -> int32_t {
            return of(f)->note("returnPresSampleLoan", topic, kind) ? 1 : 0;
        };
    }
    BuiltinChannelForwarder(const BuiltinChannelForwarder &) = delete;
    BuiltinChannelForwarder &operator=(const BuiltinChannelForwarder &) = delete;

    static BuiltinChannelForwarder *of(const PRESPsServiceBuiltinChannelForwarder *f)
    {
        return static_cast<BuiltinChannelForwarder *>(f->data);
    }
    static bool isGenericMessage(const char *topic)
    {
        return topic != nullptr && strcmp(topic, "[ParticipantGenericMessage]") == 0;
    }
    uint8_t *bytesOf(const char *topic, void *sample)
    {
        return isGenericMessage(topic) ? static_cast<GenericMessageSample *>(sample)->message
                                       : static_cast<ServiceRequestSample *>(sample)->request;
    }
    bool note(const char *operation, const char *topic, int32_t kind)
    {
        calls.push_back({operation, topic != nullptr ? topic : "", kind});
        for (const std::string &f : failing) {
            if (f == operation) return false;
        }
        return true;
    }
};

/* The service description's callbacks (topic-query enable and delete
 * notifications), recorded with their user objects; enable answers
 * enableResult. */
struct ServiceCallbacks {
    std::vector<std::pair<std::string, void *>> calls;
    int32_t enableResult = 1;

    static int32_t onTopicQueryEnabled(void *param, void *userObject, VRAKWorker *)
    {
        auto *s = static_cast<ServiceCallbacks *>(param);
        s->calls.emplace_back("enable", userObject);
        return s->enableResult;
    }
    static int32_t onTopicQueryDeleted(void *param, void *userObject, void *, VRAKWorker *)
    {
        static_cast<ServiceCallbacks *>(param)->calls.emplace_back("delete", userObject);
        return 1;
    }
};

} // namespace zephc_standin

#endif
