/* What the command dispatcher's files share: the event record of one
 * command, the resources a command works on, the handler table and the
 * reply helpers. Internal to the command module. */
#ifndef monitoring_command_Command_impl_h
#define monitoring_command_Command_impl_h

#include <stdint.h>

#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/dataModel/MonitoringLog.h"

#define ORX_MONITORING_COMMAND_LOG(LEVEL, METHOD, TMPL, ...)                                                           \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN, (METHOD), (TMPL), __VA_ARGS__)
#define ORX_MONITORING_COMMAND_ERROR(METHOD, TMPL, ...)                                                                \
    ORX_MONITORING_COMMAND_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)
#define ORX_MONITORING_COMMAND_LOCAL(METHOD, TMPL, ...)                                                                \
    ORX_MONITORING_COMMAND_LOG(ORX_LOG_BIT_LOCAL, METHOD, TMPL, __VA_ARGS__)

/* The GUID text of messages and its 16 arguments. */
#define ORX_MONITORING_COMMAND_GUID_FMT "0x%02X%02X%02X%02X,0x%02X%02X%02X%02X,0x%02X%02X%02X%02X:0x%02X%02X%02X%02X"
#define ORX_MONITORING_COMMAND_GUID_ARGS(G)                                                                            \
    (G)[0], (G)[1], (G)[2], (G)[3], (G)[4], (G)[5], (G)[6], (G)[7], (G)[8], (G)[9], (G)[10], (G)[11], (G)[12],         \
        (G)[13], (G)[14], (G)[15]

namespace zeph::monitoring::detail {

/* The resources one command selected and locked, in selection order. */
struct CommandResources {
    ORX_MonitoringResource **items; /* heap; null while maximum is 0 */
    int32_t length;
    int32_t maximum;
};

bool CommandResources_append(CommandResources *r, ORX_MonitoringResource *resource) noexcept;
void CommandResources_clear(CommandResources *r) noexcept;
void CommandResources_release(CommandResources *r) noexcept;

/* Results of the handlers. */
constexpr int32_t COMMAND_FAILED_SILENT = -1; /* failure, no reply */
constexpr int32_t COMMAND_FAILED = 0;         /* failure, code and message in the reply */
constexpr int32_t COMMAND_DONE = 1;           /* resources selected / processed */
constexpr int32_t COMMAND_NOTHING = 2;        /* nothing selected or done: code 3 */

typedef int32_t (*CommandGetResources)(ORX_MonitoringCommandDispatcher *d, CommandResources *resources,
                                       DDS_Monitoring_MonitoringService_Reply *reply,
                                       const DDS_Monitoring_MonitoringService_Request *request);
typedef int32_t (*CommandProcess)(ORX_MonitoringCommandDispatcher *d, DDS_Monitoring_MonitoringService_Reply *reply,
                                  CommandResources *resources, const DDS_Monitoring_MonitoringService_Request *request);

/* One row of the command table. A row without handlers is answered as
 * unsupported with its message. */
struct CommandRow {
    int32_t hash;
    const char *name;
    CommandGetResources getResources;
    CommandProcess process;
    bool keepsLibraryLock; /* the library lock is held while processing */
    const char *unsupportedMessage;
    size_t resultOffset; /* of the command's Result in the Return union */
};

/* The row of a command hash; null when the command gets no reply. */
const CommandRow *findCommand(int32_t hash) noexcept;

/* One queued command, from the dispatcher's pool (zeroed when taken). */
struct CommandEvent {
    VRAKInlineListNode pendingNode; /* in the dispatcher's pending list while not taken */
    VRAKInlineListNode runNode;     /* in toRun while not yet run */
    ORX_MonitoringCommandDispatcher *dispatcher;
    ORX_MonitoringCommandReplyIdentity identity;
    DDS_Monitoring_MonitoringService_Request request; /* initialised from the pool's zeroed buffer */
    const CommandRow *row;
    int32_t removed; /* 1 once it left the pending list */
};

/* ---- Replies (CommandReply.cpp) ---- */

/* The command's Result union in the reply (the Return discriminator set
 * to the hash). */
DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result *
replyResult(DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row) noexcept;
/* Sets the error branch, the code and the message (empty for code 0). A
 * message that cannot be copied turns the outcome into code 2; false then. */
bool setReplyOutcome(DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row, int32_t code,
                     const char *message) noexcept;
/* The code a reply carries (2 when not set). */
int32_t replyCode(const DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row) noexcept;

/* ---- Handlers (CommandHandlers.cpp) ---- */
int32_t sendUnsupportedCommandReply(ORX_MonitoringCommandDispatcher *d, DDS_Monitoring_MonitoringService_Reply *reply,
                                    const CommandEvent *event) noexcept;

/* ---- Dispatcher steps used by the handlers ---- */
bool isStopping(const ORX_MonitoringCommandDispatcher *d) noexcept;

} // namespace zeph::monitoring::detail

#endif /* monitoring_command_Command_impl_h */
