/* What the durable subscription manager's two files share. */
#ifndef writer_history_common_plugin_DurableSubscription_impl_h
#define writer_history_common_plugin_DurableSubscription_impl_h

#include "log/common/Log.h"
#include "writer_history/WriterHistoryLog.h"

#define DSM_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define DSM_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                    \
                    ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

struct WriterHistoryDurableSubscriptionManager;
struct WriterHistoryVirtualWriter;
struct WriterHistoryVirtualWriterList;

namespace zeph::writer_history::detail {

/* Sets the virtual writer's durAckChanged and queues it in the list's
 * durAckChangedList (once). */
void markDurAckChanged(WriterHistoryVirtualWriterList *list, WriterHistoryVirtualWriter *vw);

/* Copies name into buffer (WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1
 * bytes). A null name or one of 257 characters or more is logged with the
 * name and refused. */
bool copyDurSubName(char *buffer, const char *name, const char *method);

/* Whether the manager's SN interval pool is at its maximum. */
bool isDurSubIntervalPoolFull(const WriterHistoryDurableSubscriptionManager *manager);

} // namespace zeph::writer_history::detail

#endif /* writer_history_common_plugin_DurableSubscription_impl_h */
