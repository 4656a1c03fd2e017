/* The command manager's records and what its three files share
 * (CommandManager.cpp: life, pools, destinations, common fields;
 * CommandSending.cpp: sending, replies, time-outs, forwarding;
 * CommandHandlers.cpp: the six commands). C++ only. */
#ifndef monitoring_forwarder_CommandManager_impl_h
#define monitoring_forwarder_CommandManager_impl_h

#include <stdint.h>

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/forwarder/CommandManager.h"
#include "osapi/utility/RateLimiter.h"
#include "zephc/DdsAsyncWaitSet.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsServiceRequest.h"

#define COMMAND_LOG(LEVEL, METHOD, TMPL, ...)                                                                          \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN, METHOD,                \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)
#define COMMAND_GUID_FMT "0x%02X%02X%02X%02X,0x%02X%02X%02X%02X,0x%02X%02X%02X%02X:0x%02X%02X%02X%02X"
#define COMMAND_GUID_ARGS(g)                                                                                           \
    (g)[0], (g)[1], (g)[2], (g)[3], (g)[4], (g)[5], (g)[6], (g)[7], (g)[8], (g)[9], (g)[10], (g)[11], (g)[12],         \
        (g)[13], (g)[14], (g)[15]

/* One monitoring participant that must answer a command. Every field is
 * guarded by the destination mutex. */
struct ORX_MonitoringForwarderCommandDestination {
    DDS_InstanceHandle_t handle; /* its service-request reader */
    DDS_GUID_t guid;             /* the destination GUID: instance id of the request and the reply */
    struct ORX_MonitoringForwarderCommandHandler *owner;
    struct ORX_MonitoringForwarderCommandDestination *next; /* owner's list, or the free list */
    int32_t replied;                                        /* a reply was accepted from it */
    int32_t reply_queued;                                   /* reply_body holds it, not processed yet */
    uint8_t *reply_body;                                    /* heap, reply_length octets */
    int32_t reply_length;
};

struct ORX_MonitoringForwarderCommandHandler {
    DDS_ConditionHandler handler; /* first: what the wait set calls */
    struct ORX_MonitoringForwarderCommandManager *manager;
    DDS_GuardCondition *condition; /* the command's condition: a reply is queued */
    uint32_t slot;                 /* index in the manager's table */
    uint32_t generation;           /* changes at every release: a token names one use */
    /* Destination list (destination mutex). */
    struct ORX_MonitoringForwarderCommandDestination *first;
    struct ORX_MonitoringForwarderCommandDestination *last;
    int32_t expected_replies;
    DDS_Monitoring_MonitoringService_Request request;
    DDS_GUID_t command_uuid;
    uint64_t timestamp_ns; /* monotonic, when the common fields were filled */
    /* Written on "qMoComMa" (and by the sender before the attach), read by
     * a blocking sender without lock: atomic. */
    int32_t attached;
    int32_t status;
    DDS_Monitoring_MonitoringCommandError *exception;
    ORX_MonitoringForwarderUpstreamIdentity upstream;
    int32_t has_upstream;
    int32_t counted_replies;
    int32_t any_success;
    int32_t hash;
    int32_t blocking;
    int32_t self_managed;
    int32_t in_use;            /* taken from the pool (pool mutex) */
    int32_t queued;            /* its token waits in the forward queue (queue mutex) */
    int32_t release_on_detach; /* a failed send: the detach report releases it */
    struct ORX_MonitoringForwarderCommandHandler *next_free;
};

/* One entry of the forward queue: a self-managed command's token, or an
 * upstream request copied off the output participant. */
struct ORX_MonitoringForwarderForwardEntry {
    int32_t kind; /* 1 token, 2 upstream request */
    uint32_t slot;
    uint32_t generation;
    DDS_GUID_t related_source_guid;
    DDS_GUID_t instance_id;
    DDS_InstanceHandle_t publication;
    uint8_t *body; /* heap */
    int32_t length;
};

/* A request route: the monitoring-class head zephc calls, then its manager. */
struct ORX_MonitoringForwarderRequestRoute {
    struct ORX_MonitoringClassHead head;
    struct ORX_MonitoringForwarderCommandManager *manager;
};

/* The forward condition's handler record. */
struct ORX_MonitoringForwarderForwardListener {
    DDS_ConditionHandler handler;
    struct ORX_MonitoringForwarderCommandManager *manager;
    DDS_GuardCondition *condition;
};

struct ORX_MonitoringForwarderCommandManager {
    int32_t enabled;          /* atomic */
    int32_t routes_in_flight; /* atomic: receive threads inside a route */
    DDS_DomainParticipant *participant;
    DDS_DataWriter *writer;
    struct ORX_MonitoringForwarderApplicationRegistry *registry;
    DDS_Duration_t response_timeout;
    DDS_GUID_t writer_guid;
    struct ORXOsapiSemaphore *sn_mutex;
    int32_t sn_high;
    uint32_t sn_low;
    struct ORXOsapiSemaphore *destination_mutex;
    struct ORXOsapiSemaphore *pool_mutex;                   /* handler free list */
    struct ORXOsapiSemaphore *queue_mutex;                  /* forward queue */
    struct ORX_MonitoringForwarderCommandHandler *handlers; /* HANDLERS_MAX records */
    struct ORX_MonitoringForwarderCommandHandler *free_handlers;
    int32_t handlers_out;
    struct ORX_MonitoringForwarderCommandDestination *destinations; /* DESTINATIONS_MAX records */
    struct ORX_MonitoringForwarderCommandDestination *free_destinations;
    /* The active destinations ordered by GUID (destination mutex). */
    struct ORX_MonitoringForwarderCommandDestination **index;
    int32_t index_count;
    struct ORX_MonitoringForwarderForwardEntry queue[ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX];
    int32_t queue_head;
    int32_t queue_count;
    /* The last upstream requests taken (writer, sequence number), so that
     * one delivered twice is forwarded once (queue mutex). */
    struct {
        uint8_t writer[16];
        uint64_t sequence_number;
    } upstream_seen[ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX];
    int32_t upstream_seen_next;
    DDS_AsyncWaitSet *wait_set;
    DDS_AsyncWaitSetListener listener;
    uint64_t last_scan_ns; /* monotonic, the last time-out scan ("qMoComMa" only) */
    struct ORX_MonitoringForwarderForwardListener forward;
    DDS_ServiceRequestListener reply_route;
    struct ORX_MonitoringForwarderRequestRoute own_route;
    struct ORX_MonitoringForwarderRequestRoute output_route;
    DDS_DomainParticipant *output_participant;
    DDS_DataWriter *output_writer;
    struct ORXOsapiRateLimiter drop_limiter;
    struct ORX_MonitoringForwarderCommandCounts counts; /* atomic fields */
};

namespace zeph::monitoring::detail {

using CommandManager = ORX_MonitoringForwarderCommandManager;
using CommandHandler = ORX_MonitoringForwarderCommandHandler;
using CommandDestination = ORX_MonitoringForwarderCommandDestination;

int32_t loadInt(const int32_t &v) noexcept;
void storeInt(int32_t &v, int32_t value) noexcept;
void countUp(uint64_t &counter) noexcept;
bool managerEnabled(const CommandManager *m) noexcept;

/* Marks a receive thread inside one of the manager's routes, so that
 * finalisation waits for it once the routes are cleared. */
struct RouteScope {
    explicit RouteScope(CommandManager *m) noexcept;
    ~RouteScope();
    RouteScope(const RouteScope &) = delete;
    RouteScope &operator=(const RouteScope &) = delete;
    CommandManager *manager;
};

/* ---- CommandManager.cpp ---- */
CommandHandler *takeHandler(CommandManager *m) noexcept;
/* Cleans and returns to the pool (any thread; takes the destination and
 * pool mutexes). */
void releaseHandlerRecord(CommandManager *m, CommandHandler *h) noexcept;
bool populateCommonFields(CommandManager *m, CommandHandler *h, int32_t hash,
                          DDS_Monitoring_MonitoringCommandError *exception, int32_t blocking, int32_t selfManaged,
                          const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept;
/* Code INTERNAL_ERROR and message into the handler's record, when it has one. */
void setHandlerError(CommandHandler *h, const char *message) noexcept;
void setError(DDS_Monitoring_MonitoringCommandError *exception, int32_t code, const char *message) noexcept;
/* A DDS duration in nanoseconds. */
inline uint64_t durationNs(const DDS_Duration_t &d) noexcept { return (uint64_t)d.sec * 1000000000ull + d.nanosec; }
/* Destination lookup by GUID (destination mutex held). */
CommandDestination *findActiveDestination(CommandManager *m, const DDS_GUID_t &guid) noexcept;
bool lockDestinations(CommandManager *m, const char *method) noexcept;
void unlockDestinations(CommandManager *m, const char *method) noexcept;
/* The handler of a live token, or null. */
CommandHandler *handlerOfToken(CommandManager *m, uint32_t slot, uint32_t generation) noexcept;

/* ---- CommandSending.cpp ---- */
/* What the replies taken so far say of a command. */
struct ReplyVerdict {
    int32_t status; /* PENDING: counted (or nothing yet), FAILED: see message */
    char message[256];
};
/* One received reply body (any octets, from a peer) against the handler:
 * counted into it, or v becomes FAILED with the message a sender sees. */
void processReplyBody(CommandHandler *h, const uint8_t *body, int32_t length, ReplyVerdict &v) noexcept;
bool sendCommandI(CommandManager *m, CommandHandler *h) noexcept;
void onCommandTriggered(void *handlerData, DDS_Condition *condition) noexcept;
void onForwardTriggered(void *handlerData, DDS_Condition *condition) noexcept;
void onWaitTimeout(void *listenerData) noexcept;
void onConditionDetached(void *listenerData, DDS_Condition *condition) noexcept;
void onReplySample(void *listenerData, const DDS_ServiceRequest *sample,
                   const DDS_ServiceRequestSampleInfo *info) noexcept;
int32_t onOwnRequest(ORX_MonitoringClassImpl *self, const void *sample, const void *info) noexcept;
int32_t onUpstreamRequest(ORX_MonitoringClassImpl *self, const void *sample, const void *info) noexcept;
/* Frees what the queued entries hold (finalisation). */
void drainForwardQueue(CommandManager *m) noexcept;

/* ---- CommandHandlers.cpp ---- */
/* The self-managed handler for an upstream request, or null (refused:
 * the caller answers "No resources found"). */
CommandHandler *parseSampleForForwarding(CommandManager *m, const ORX_MonitoringForwarderForwardEntry &entry,
                                         const ORX_MonitoringForwarderUpstreamIdentity &upstream) noexcept;
/* Whether the hash is one of the six forwarded commands. */
bool isForwardedCommand(int32_t hash) noexcept;
/* Whether the hash may be answered upstream (the six and the four known). */
bool isAnswerableCommand(int32_t hash) noexcept;
/* The Result union of the reply for hash (one layout for all). */
DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result *
resultOf(DDS_Monitoring_MonitoringService_Return *data, int32_t hash) noexcept;
/* Empties the command member of the Call (cleaning). */
void clearCallMember(CommandHandler *h) noexcept;

} // namespace zeph::monitoring::detail

#endif /* monitoring_forwarder_CommandManager_impl_h */
