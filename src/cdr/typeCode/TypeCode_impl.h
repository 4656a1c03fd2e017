/* What the TypeCode files of the cdr module share: the log gate of the
 * TypeCode submodule and the views through which every accessor reads a
 * TypeCode of either form.
 *
 * A view is filled from the record (in memory) or by walking the serialized
 * bytes with a stream bounded by the TypeCode's own length. Every nested
 * TypeCode a view hands out has been checked to lie wholly inside its parent
 * and to carry the parent's byte order, so a walk over it can never leave
 * the outermost TypeCode's bytes.
 */
#ifndef cdr_typeCode_TypeCode_impl_h
#define cdr_typeCode_TypeCode_impl_h

#include <stdint.h>

#include <atomic>

#include "cdr/typeCode/TypeCode.h"
#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "xcdr/stream/Stream.h"

#define ORXCdrTypeCode_logError(METHOD, TMPL, ...)                                                                     \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD),      \
               (TMPL), ##__VA_ARGS__)
#define ORXCdrTypeCode_logParamError(METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD), \
                    (TMPL), (FORMAT), ##__VA_ARGS__)
#define ORXCdrTypeCode_logParamLocal(METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_LOCAL, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD), \
                    (TMPL), (FORMAT), ##__VA_ARGS__)
#define ORXCdrTypeCode_logWarning(METHOD, TMPL, ...)                                                                   \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_WARNING, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD),    \
               (TMPL), ##__VA_ARGS__)

namespace zeph::cdr::detail {

/* The fields of a TypeCode that its kind carries. Pointers into a serialized
 * TypeCode point into its bytes. */
struct TcView {
    bool serialized;
    bool swap;                     /* serialized in the opposite byte order */
    uint32_t word;                 /* kind word, native value, mark cleared */
    ORXCdrTCKind kind;             /* word masked to the kind */
    const char *name;              /* struct, union, enum, value, alias */
    int32_t defaultIndex;          /* union */
    const ORXCdrTypeCode *content; /* element, aliased, discriminator, base */
    int16_t typeModifier;          /* value */
    uint32_t length;               /* string/sequence bound; array first dimension */
    bool hasLength;
    uint32_t dimensionCount;
    const char *dimensions; /* serialized: the first dimension's bytes */
    uint8_t isPointer;      /* alias */
    bool hasMembers;        /* struct, union, enum, value */
    uint32_t memberCount;
    uint32_t membersOffset; /* serialized: offset of the first member's u16 */
};

/* One member as either form gives it. */
struct MemberView {
    const char *name;
    uint32_t id; /* in memory only */
    uint8_t isPointer;
    int16_t bits;
    uint8_t flags; /* in memory: flags; serialized: derived from the key byte */
    int16_t visibility;
    uint32_t labelCount;
    int32_t label;          /* in memory: the inline label */
    const int32_t *labels;  /* in memory */
    const char *labelBytes; /* serialized: the first label's bytes */
    int32_t ordinal;
    const ORXCdrTypeCode *type;
    const ORXCdrTypeCodeMember *record; /* in memory */
};

/* Test-only count of the work a walk over serialized TypeCodes does: one for
 * each serialized view read and one for each member stepped over or read.
 * Null (always, outside tests) counts nothing; a test that alone walks
 * TypeCodes points it at its own counter to bound that work by the input's
 * size, which no machine's speed changes. */
extern std::atomic<uint64_t *> serializedStepCounter;

inline void countSerializedSteps(uint64_t steps) noexcept
{
    uint64_t *counter = serializedStepCounter.load(std::memory_order_relaxed);
    if (__builtin_expect(counter != nullptr, 0)) {
        *counter += steps;
    }
}

bool readView(const ORXCdrTypeCode *tc, TcView *view) noexcept;
bool readMember(const ORXCdrTypeCode *tc, const TcView &view, uint32_t index, MemberView *member) noexcept;
/* Position of a walk over the members in order; start from {0, 0}. */
struct MemberCursor {
    uint32_t index;  /* the member readNextMember reads next */
    uint32_t offset; /* serialized: where that member starts */
};
/* The next member (either form). On a serialized TypeCode each step costs
 * one member, where readMember steps over every earlier one, so a loop over
 * all members stays linear in the TypeCode's bytes. */
bool readNextMember(const ORXCdrTypeCode *tc, const TcView &view, MemberCursor *cursor, MemberView *member) noexcept;
/* Representation id of the member at index, already read into member (as
 * ORXCdrTypeCode_get_representation_id gives it). The serialized form numbers
 * members after those of every base; *baseCount keeps that count between
 * calls of one walk, so a loop over all members reads the base chain once.
 * Start it at kBaseCountUnknown. */
/* The text of a union label for discriminator type discriminator: "default",
 * an enumerator's scoped name, TRUE/FALSE or the number; into 256 bytes. */
bool unionLabelName(char *buffer, const ORXCdrTypeCode *discriminator, int32_t label) noexcept;
constexpr uint64_t kBaseCountUnknown = UINT64_MAX;
bool memberRepresentationId(const TcView &view, const MemberView &member, uint32_t index, uint64_t *baseCount,
                            uint32_t *id) noexcept;
/* Label j of a member (either form). */
bool memberLabel(const TcView &view, const MemberView &member, uint32_t j, int32_t *label) noexcept;
/* True when resource is on the visited list; its word goes to *word. */
bool isVisited(const void *resource, const ORXXCdrTypeCodeVisitedNode *visited, const void **word) noexcept;
/* Depth of a visited list. */
uint32_t visitedDepth(const ORXXCdrTypeCodeVisitedNode *visited) noexcept;

} // namespace zeph::cdr::detail

#endif /* cdr_typeCode_TypeCode_impl_h */
