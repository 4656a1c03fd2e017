/* Read-condition masks and the triggers of condition lists (see
 * ReadCondition.h). */
#include "pres/readCondition/ReadCondition.h"

#include <stddef.h>

#include "pres/readCondition/ReaderConditions.h"

namespace {

// Turns sample, view, instance and stream states into 24-bit masks and drives condition triggers
// from changes in them. A condition's mask is the AND of four helper masks, and computeQueueState
// describes what one queue holds in the same layout. Updating and marking share rcApply, which
// compares the enabled part of the current state with what was last applied, sets or marks
// conditions, resets others and records the new value. Marked conditions then wait for
// firePendingTriggers, which looks at the state again.
uint32_t rcSampleMask(int32_t sampleStateMask) noexcept
{
    switch (sampleStateMask) {
    case 1: return PRES_READ_CONDITION_MASK_READ;
    case 2: return PRES_READ_CONDITION_MASK_NOT_READ;
    case 3:
    case -1: return PRES_READ_CONDITION_MASK_ALL;
    // Because the four masks are ANDed, 0 here empties the whole combination mask, whereas the
    // defaults of the other helpers leave it unrestricted.
    default: return 0;
    }
}

uint32_t rcViewMask(int32_t viewStateMask) noexcept
{
    switch (viewStateMask) {
    case 1: return PRES_READ_CONDITION_MASK_NEW;
    case 2: return PRES_READ_CONDITION_MASK_NOT_NEW;
    default: return PRES_READ_CONDITION_MASK_ALL;
    }
}

uint32_t rcInstanceMask(int32_t instanceStateMask) noexcept
{
    switch (instanceStateMask) {
    case 1: return PRES_READ_CONDITION_MASK_ALIVE;
    case 2: return PRES_READ_CONDITION_MASK_NOT_ALIVE_DISPOSED;
    case 4: return PRES_READ_CONDITION_MASK_NOT_ALIVE_NO_WRITERS;
    // 6 is 2 and 4 together, the two not-alive states.
    case 6: return PRES_READ_CONDITION_MASK_NOT_ALIVE;
    default: return PRES_READ_CONDITION_MASK_ALL;
    }
}

uint32_t rcStreamMask(int32_t streamKindMask) noexcept
{
    switch (streamKindMask) {
    case PRES_READ_CONDITION_STREAM_LIVE: return PRES_READ_CONDITION_MASK_LIVE_STREAM;
    case PRES_READ_CONDITION_STREAM_TOPIC_QUERY: return PRES_READ_CONDITION_MASK_TOPIC_QUERY_STREAM;
    default: return PRES_READ_CONDITION_MASK_ALL;
    }
}

/* A condition the update for slotIndex concerns: no slot, or that slot. */
int32_t rcConcerns(const struct PRESPsReadCondition *c, int32_t slotIndex) noexcept
{
    // A condition without a slot is concerned whatever the index; the null test also keeps
    // getIndex from being called without a slot.
    return c->slot == nullptr || PRESPsQueryConditionContentFilter_getIndex(c->slot) == slotIndex;
}

void rcSetTrigger(struct PRESPsReadCondition *c, int32_t value, struct VRAKWorker *worker) noexcept
{
    PRESCondition_set_trigger_value(&c->condition, nullptr, value, worker);
}

/* Sets (or marks) the conditions whose mask meets gained; then resets. */
void rcApply(struct VRAKInlineList *list, struct PRESPsReadConditionState *state, int32_t slotIndex, int32_t mark,
             struct VRAKWorker *worker) noexcept
{
    const uint32_t live = state->current & state->enabled;
    // Bits outside enabled are masked off, so a change that no served condition asks about ends
    // here without walking the list.
    if (live == state->applied) return;
    // With enabled 0xFFFFFF, applied 0x1 and current 0x2, live is 0x2, changed 0x3, gained 0x2 and
    // lost 0x1.
    const uint32_t changed = state->applied ^ live;
    const uint32_t gained = changed & state->current;
    const uint32_t lost = changed & ~state->current;
    if (gained != 0) {
        for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next) {
            struct PRESPsReadCondition *c = PRESPsReadCondition_fromNode(n);
            if (!(c->combinationMask & gained) || !rcConcerns(c, slotIndex)) continue;
            if (mark) {
                c->pendingMark = 1;
            } else {
                rcSetTrigger(c, PRES_CONDITION_TRIGGER_SET, worker);
            }
        }
    }
    // Resets run at once even when marking. The current state goes along so that a condition which
    // lost one combination but still has another stays set.
    if (lost != 0) PRESPsReadConditionList_resetTriggers(list, lost, state->current, slotIndex, worker);
    state->applied = live;
}

} // namespace

uint32_t PRESPsReadCondition_computeStateMask(int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                                              int32_t streamKindMask) noexcept
{
    // Sample 2, view 1, instance 1 and stream 1 give 0xAAAAAA & 0x333333 = 0x222222, then
    // 0x002002, then 0x000002: the single bit 1.
    return rcSampleMask(sampleStateMask) & rcViewMask(viewStateMask) & rcInstanceMask(instanceStateMask) &
           rcStreamMask(streamKindMask);
}

uint32_t PRESPsReadCondition_computeQueueState(int32_t readCount, int32_t notReadCount, int32_t viewState,
                                               int32_t instanceState, int32_t streamKind) noexcept
{
    uint32_t state = 0;
    if (readCount > 0) state |= PRES_READ_CONDITION_MASK_READ;
    if (notReadCount > 0) state |= PRES_READ_CONDITION_MASK_NOT_READ;
    /* The view's three four-bit groups, one per instance state. */
    static const uint32_t kViewGroups[2][3] = {{0x003003u, 0x030030u, 0x300300u}, {0x00C00Cu, 0x0C00C0u, 0xC00C00u}};
    if (viewState != 1 && viewState != 2) return 0;
    // Maps the instance states 1, 2 and 4 to columns 0, 1 and 2. A combined value such as 6 is no
    // single state and gives 0, before the table is indexed.
    const int32_t group = instanceState == 1 ? 0 : instanceState == 2 ? 1 : instanceState == 4 ? 2 : -1;
    if (group < 0) return 0;
    // For unread samples only, view 2, instance 4 and stream 2, 0xAAAAAA & 0xC00C00 is 0x800800,
    // and the stream half leaves 0x800000, bit 23.
    state &= kViewGroups[viewState - 1][group];
    if (streamKind == 1) return state & PRES_READ_CONDITION_MASK_LIVE_STREAM;
    if (streamKind == 2) return state & PRES_READ_CONDITION_MASK_TOPIC_QUERY_STREAM;
    return 0;
}

struct PRESPsReadCondition *PRESPsReadCondition_fromNode(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESPsReadCondition *>(node); /* the node is the first member */
}

struct PRESPsReadCondition *PRESPsReadCondition_fromCondition(struct PRESCondition *condition) noexcept
{
    // Null is tested first because stepping back from it would give a bad non-null pointer. Any
    // other argument must be the condition embedded in a PRESPsReadCondition.
    if (condition == nullptr) return nullptr;
    return reinterpret_cast<struct PRESPsReadCondition *>(reinterpret_cast<char *>(condition) -
                                                          offsetof(struct PRESPsReadCondition, condition));
}

void PRESPsReadConditionList_updateTriggers(struct VRAKInlineList *list, struct PRESPsReadConditionState *state,
                                            int32_t slotIndex, struct VRAKWorker *worker) noexcept
{
    rcApply(list, state, slotIndex, 0, worker);
}

void PRESPsReadConditionList_markTriggers(struct VRAKInlineList *list, struct PRESPsReadConditionState *state,
                                          int32_t slotIndex, struct VRAKWorker *worker) noexcept
{
    rcApply(list, state, slotIndex, 1, worker);
}

void PRESPsReadConditionList_resetTriggers(struct VRAKInlineList *list, uint32_t lost, uint32_t current,
                                           int32_t slotIndex, struct VRAKWorker *worker) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next) {
        struct PRESPsReadCondition *c = PRESPsReadCondition_fromNode(n);
        // With lost 0x1 and current 0x2, a condition with mask 0x1 is reset, while one with mask
        // 0x3 keeps its trigger.
        if ((c->combinationMask & lost) && rcConcerns(c, slotIndex) && !(c->combinationMask & current)) {
            rcSetTrigger(c, PRES_CONDITION_TRIGGER_CLEAR, worker);
        }
    }
}

int32_t PRESPsReadConditionList_firePendingTriggers(struct VRAKInlineList *list,
                                                    const struct PRESPsReadConditionState *listState,
                                                    struct VRAKWorker *worker) noexcept
{
    int32_t found = 0;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = n->next) {
        struct PRESPsReadCondition *c = PRESPsReadCondition_fromNode(n);
        if (!c->pendingMark) continue;
        found = 1;
        // The state may have changed since the mark was made, so it is read afresh, from the slot
        // for a condition that has one.
        const struct PRESPsReadConditionState *state =
            c->slot != nullptr ? PRESPsQueryConditionContentFilter_getState(c->slot) : listState;
        rcSetTrigger(c,
                     (c->combinationMask & state->current) ? PRES_CONDITION_TRIGGER_SET : PRES_CONDITION_TRIGGER_REPORT,
                     worker);
        // Cleared so that one mark fires once; a later call skips the condition until it is marked
        // again.
        c->pendingMark = 0;
    }
    return found;
}
