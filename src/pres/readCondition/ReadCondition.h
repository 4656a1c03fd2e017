/* Read and query conditions of a data reader and their triggers.
 *
 * Every reader keeps a 24-bit mask of the state combinations its samples
 * show now. Bit 12 * s + 4 * i + 2 * v + r stands for sample state r (0
 * READ, 1 NOT_READ), view state v (0 NEW, 1 NOT_NEW), instance state i (0
 * ALIVE, 1 NOT_ALIVE_DISPOSED, 2 NOT_ALIVE_NO_WRITERS) and stream s (0 the
 * reader's own queue, 1 the topic-query stream). A condition's four masks
 * give its own 24-bit combination mask; its trigger is set when one of its
 * combinations becomes present and reset when none is left.
 *
 * A condition list (read conditions, or query conditions) goes with a
 * state record: current (present now), enabled (the OR of the masks of the
 * conditions it serves) and applied (the part of current & enabled already
 * applied to the triggers). Updating sets and resets triggers at once;
 * marking only marks the conditions to set, and firing the marks later sets
 * them, so that wait sets wake after the reader has finished the operation
 * that changed the states. Resets are never deferred.
 *
 * All of it runs inside the reader's exclusive area; each trigger change
 * takes the condition's area and then the attached wait sets' areas.
 */
#ifndef pres_readCondition_ReadCondition_h
#define pres_readCondition_ReadCondition_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/ConditionWaitset/Condition.h"
#include "vrak/inlineList/InlineList.h"

/* The masks of single states in the 24-bit combination space. */
#define PRES_READ_CONDITION_MASK_READ 0x555555u
#define PRES_READ_CONDITION_MASK_NOT_READ 0xAAAAAAu
#define PRES_READ_CONDITION_MASK_NEW 0x333333u
#define PRES_READ_CONDITION_MASK_NOT_NEW 0xCCCCCCu
#define PRES_READ_CONDITION_MASK_ALIVE 0x00F00Fu
#define PRES_READ_CONDITION_MASK_NOT_ALIVE_DISPOSED 0x0F00F0u
#define PRES_READ_CONDITION_MASK_NOT_ALIVE_NO_WRITERS 0xF00F00u
#define PRES_READ_CONDITION_MASK_NOT_ALIVE 0xFF0FF0u
#define PRES_READ_CONDITION_MASK_LIVE_STREAM 0x000FFFu
#define PRES_READ_CONDITION_MASK_TOPIC_QUERY_STREAM 0xFFF000u
#define PRES_READ_CONDITION_MASK_ALL 0xFFFFFFu

/* Stream-kind mask bits of a condition. */
#define PRES_READ_CONDITION_STREAM_LIVE 1
#define PRES_READ_CONDITION_STREAM_TOPIC_QUERY 2

ORX_EXTERN_C_BEGIN

struct PRESPsQueryConditionContentFilter;
struct PRESPsReaderConditions;
struct VRAKWorker;

struct PRESPsReadConditionState {
    uint32_t current;
    uint32_t enabled;
    uint32_t applied;
};

/* A read condition; a query condition is the same record with a slot. The
 * address handed out is that of the embedded condition. */
struct PRESPsReadCondition {
    struct VRAKInlineListNode node; /* in its list; first member */
    struct PRESCondition condition; /* kind 0 */
    struct PRESPsReaderConditions *reader;
    struct PRESPsReadCondition *self;
    int32_t sampleStateMask;
    int32_t viewStateMask;
    int32_t instanceStateMask;
    int32_t streamKindMask;
    struct PRESPsQueryConditionContentFilter *slot; /* null for a read condition */
    int32_t pendingMark;
    uint32_t combinationMask;
    int32_t isQuery; /* created with a filter name (kept when a failed change leaves it without slot) */
};

typedef struct PRESPsReadCondition PRESPsQueryCondition;

/* The 24-bit combination mask of the four masks: sample 1 READ, 2 NOT_READ,
 * 3 or -1 both, anything else none; view 1 and 2 restrict to NEW and
 * NOT_NEW; instance 1, 2, 4 and 6 restrict to ALIVE, DISPOSED, NO_WRITERS
 * and both not-alive states; stream 1 and 2 to the live and topic-query
 * halves. Other view, instance and stream values do not restrict. */
ORXDllExport uint32_t PRESPsReadCondition_computeStateMask(int32_t sampleStateMask, int32_t viewStateMask,
                                                           int32_t instanceStateMask,
                                                           int32_t streamKindMask) ORX_NOEXCEPT;
/* The state of one queue: READ bits when readCount > 0, NOT_READ bits when
 * notReadCount > 0, kept to the queue's view state (1 or 2), instance state
 * (1, 2 or 4) and stream kind (1 or 2); another value of any gives 0. */
ORXDllExport uint32_t PRESPsReadCondition_computeQueueState(int32_t readCount, int32_t notReadCount, int32_t viewState,
                                                            int32_t instanceState, int32_t streamKind) ORX_NOEXCEPT;

/* The condition behind a node of a condition list, and behind its embedded
 * condition (null for null). */
ORXDllExport struct PRESPsReadCondition *PRESPsReadCondition_fromNode(struct VRAKInlineListNode *node) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReadCondition *
PRESPsReadCondition_fromCondition(struct PRESCondition *condition) ORX_NOEXCEPT;

/* ---- Condition lists -------------------------------------------------------------------- */
/* Applies state->current to the triggers of list: conditions whose mask
 * meets a combination gained (and that have no slot or the slot slotIndex;
 * -1 for the read-condition list) are set, those left with none of their
 * combinations present are reset; applied becomes current & enabled.
 * Nothing happens when current & enabled equals applied. */
ORXDllExport void PRESPsReadConditionList_updateTriggers(struct VRAKInlineList *list,
                                                         struct PRESPsReadConditionState *state, int32_t slotIndex,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As updateTriggers, but the conditions to set are only marked. */
ORXDllExport void PRESPsReadConditionList_markTriggers(struct VRAKInlineList *list,
                                                       struct PRESPsReadConditionState *state, int32_t slotIndex,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Resets the conditions whose mask meets lost and meets nothing of current. */
ORXDllExport void PRESPsReadConditionList_resetTriggers(struct VRAKInlineList *list, uint32_t lost, uint32_t current,
                                                        int32_t slotIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every marked condition is set when its mask meets the current state (of
 * its slot for a query condition, else listState), else its wait sets are
 * told again; the mark is cleared. 1 when a mark was found. */
ORXDllExport int32_t PRESPsReadConditionList_firePendingTriggers(struct VRAKInlineList *list,
                                                                 const struct PRESPsReadConditionState *listState,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readCondition_ReadCondition_h */
