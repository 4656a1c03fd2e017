/* The monitoring property record (see zephc/DdsMonitoringProperty.h). */
#include "zephc/DdsMonitoringProperty.h"

#include <string.h>

namespace {

void initializeThread(DDS_ThreadSettings_t *t) { (void)DDS_ThreadSettings_t_initialize(t); }

/* The four thread settings of the record. */
void threadsOf(ORX_MonitoringProperty_t *p, DDS_ThreadSettings_t *out[4])
{
    out[0] = &p->logging.thread;
    out[1] = &p->periodic.thread;
    out[2] = &p->event.thread;
    out[3] = &p->remote_administration.thread;
}

} // namespace

ORX_EXTERN_C_BEGIN

int32_t ORX_MonitoringProperty_t_initialize(ORX_MonitoringProperty_t *self) ORX_NOEXCEPT
{
    if (self == nullptr) return 0;
    memset(self, 0, sizeof(*self));
    self->domain_id = 2;
    for (uint32_t &v : self->logging.forwarding_verbosity) v = 31;
    self->logging.executor_period = {1, 0};
    self->logging.queue_count = 5;
    self->logging.memory_size = 10240;
    self->logging.processed_task_threshold = 10;
    self->logging.max_messages_per_sample = 1024;
    self->logging.snapshot_capacity = 128;
    self->periodic.publication_period = {5, 0};
    self->event.executor_wait_period = {1, 0};
    self->event.queue_count = 5;
    self->event.task_memory_size = 10240;
    self->event.cleanup_threshold = 10;
    self->event.snapshot_period = {3, 0};
    self->remote_administration.acknowledgment_timeout = {10, 0};
    self->remote_administration.library_lock_timeout = {2, 0};
    self->remote_administration.stop_timeout = {15, 0};
    self->remote_administration.remote_administration_enabled = DDS_BOOLEAN_TRUE;
    self->remote_administration.max_pending_commands = 64;
    DDS_ThreadSettings_t *threads[4];
    threadsOf(self, threads);
    for (DDS_ThreadSettings_t *t : threads) initializeThread(t);
    DDS_StringSeq_initialize(&self->gathrel_initial_peers);
    self->keep_non_collecting_participants = DDS_BOOLEAN_FALSE;
    return 1;
}

int32_t ORX_MonitoringProperty_t_copy_ex(ORX_MonitoringProperty_t *self, const ORX_MonitoringProperty_t *src,
                                         void *) ORX_NOEXCEPT
{
    if (self == nullptr || src == nullptr) return 0;
    if (self == src) return 1;
    /* The plain members first, keeping self's owned members for the deep
     * copies below. */
    char *name = self->application_name;
    DDS_StringSeq peers = self->gathrel_initial_peers;
    DDS_ThreadSettings_t *mine[4];
    threadsOf(self, mine);
    DDS_ThreadSettings_t saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = *mine[i];
    memcpy(self, src, sizeof(*self));
    self->application_name = name;
    self->gathrel_initial_peers = peers;
    for (int i = 0; i < 4; ++i) *mine[i] = saved[i];
    DDS_ThreadSettings_t *theirs[4];
    threadsOf(const_cast<ORX_MonitoringProperty_t *>(src), theirs);
    for (int i = 0; i < 4; ++i) {
        if (DDS_ThreadSettings_t_copy(mine[i], theirs[i]) == nullptr) return 0;
    }
    if (src->application_name == nullptr) {
        DDS_String_free(self->application_name);
        self->application_name = nullptr;
    } else if (DDS_String_replace(&self->application_name, src->application_name) == nullptr) {
        return 0;
    }
    return DDS_StringSeq_copy(&self->gathrel_initial_peers, &src->gathrel_initial_peers) != nullptr ? 1 : 0;
}

void ORX_MonitoringProperty_t_finalize_ex(ORX_MonitoringProperty_t *self) ORX_NOEXCEPT
{
    if (self == nullptr) return;
    DDS_String_free(self->application_name);
    self->application_name = nullptr;
    DDS_StringSeq_finalize(&self->gathrel_initial_peers);
    DDS_ThreadSettings_t *threads[4];
    threadsOf(self, threads);
    for (DDS_ThreadSettings_t *t : threads) DDS_ThreadSettings_t_finalize(t);
    self->participant_qos = nullptr;
    self->publisher_qos = nullptr;
    self->logging.writer_qos = nullptr;
    self->periodic.writer_qos = nullptr;
    self->event.writer_qos = nullptr;
}

ORX_EXTERN_C_END
