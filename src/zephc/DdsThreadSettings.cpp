/* The thread settings record of DdsThreadSettings.h over the core's typed
 * sequence (the CPU list is a DDS_LongSeq). */
#include "zephc/DdsThreadSettings.h"

extern "C" {

uint8_t DDS_ThreadSettings_t_initialize(DDS_ThreadSettings_t *self) noexcept
{
    // A null record gives 0, the same result as a list that fails to initialize, so a caller
    // cannot tell the two apart.
    if (self == nullptr) return 0;
    self->mask = DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT;
    self->priority = DDS_THREAD_PRIORITY_DEFAULT;
    self->stack_size = DDS_THREAD_STACK_SIZE_DEFAULT;
    // The record may be raw memory, so the list is overwritten without being read. A record that
    // still owns a list must be finalized before it comes here.
    self->cpu_list = DDS_LongSeq{};
    self->cpu_rotation = DDS_THREAD_SETTINGS_CPU_NO_ROTATION;
    return DDS_LongSeq_initialize(&self->cpu_list);
}

void DDS_ThreadSettings_t_finalize(DDS_ThreadSettings_t *self) noexcept
{
    if (self == nullptr) return;
    DDS_LongSeq_finalize(&self->cpu_list);
}

DDS_ThreadSettings_t *DDS_ThreadSettings_t_copy(DDS_ThreadSettings_t *self, const DDS_ThreadSettings_t *src) noexcept
{
    if (self == nullptr || src == nullptr) return nullptr;
    // Copying a record onto itself succeeds here, before the list copy would get one sequence as
    // both source and destination.
    if (self == src) return self;
    self->mask = src->mask;
    self->priority = src->priority;
    self->stack_size = src->stack_size;
    self->cpu_rotation = src->cpu_rotation;
    // The list goes last because it is the one step that can fail.
    return DDS_LongSeq_copy(&self->cpu_list, &src->cpu_list) != nullptr ? self : nullptr;
}

uint8_t DDS_ThreadSettings_is_equal(const DDS_ThreadSettings_t *left, const DDS_ThreadSettings_t *right) noexcept
{
    if (left == nullptr || right == nullptr) return 0;
    if (left->mask != right->mask || left->priority != right->priority || left->stack_size != right->stack_size ||
        left->cpu_rotation != right->cpu_rotation) {
        return 0;
    }
    /* The sequence accessors take non-const records; they do not change them. */
    auto *l = const_cast<DDS_LongSeq *>(&left->cpu_list);
    auto *r = const_cast<DDS_LongSeq *>(&right->cpu_list);
    const int32_t length = DDS_LongSeq_get_length(l);
    // Equal lengths keep i within both lists below. The comparison is by position, so the CPUs 0,
    // 1 and 1, 0 count as different although they name the same set.
    if (length != DDS_LongSeq_get_length(r)) return 0;
    for (int32_t i = 0; i < length; ++i) {
        if (*DDS_LongSeq_get_reference(l, i) != *DDS_LongSeq_get_reference(r, i)) return 0;
    }
    return 1;
}

} /* extern "C" */
