/* The inline-memory forms of the typed sequence, for instantiations whose
 * elements may live in a caller's area (VRAKInlineMemory). Included after
 * SequenceTemplate.h by the .cpp that defines such an instantiation:
 *
 *     ORX_XCDR_SEQUENCE_DEFINE(DDS_UInt8Seq, uint8_t, VALUE)
 *     ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_UInt8Seq, uint8_t, VALUE)
 *
 * The element kind (third argument) says how an element is set up, copied
 * and released in the area: VALUE (zero-filled, copied by value, nothing
 * released), STRING (a string of the area) or RECORD (the element type's
 * _w_memory_manager operations).
 *
 * Buffers are reserved without relocation: an area that is full grows by a
 * chained extension, so the buffers it handed out before never move.
 */
#ifndef xcdr_typeObject_SequenceAreaTemplate_h
#define xcdr_typeObject_SequenceAreaTemplate_h

#ifndef __cplusplus
#error "SequenceAreaTemplate.h is C++ only: include it from the .cpp that defines generated types"
#endif

#include "vrak/inlineMemory/InlineMemory.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/AreaString.h"
#include "xcdr/typeObject/SequenceTemplate.h"

namespace zeph::xcdr::detail {

enum AreaOp { AREA_OP_new_buffer_and_loan, AREA_OP_copy, AREA_OP_unloan_and_finalize, AREA_OP_COUNT };

/* Heap element handling of string elements (char *): an empty string,
 * a copy with reallocation, freed on release. */
struct StringOps {
    static constexpr bool FINALIZES = true;
    static constexpr bool ZERO_FILLS = false;
    static bool initialize(char **e, const TypeAllocationParams *p) noexcept
    {
        *e = p->allocate_memory ? ORXXCdrString_alloc(0) : nullptr;
        return *e != nullptr || !p->allocate_memory;
    }
    static bool copy(char **dst, char *const *src) noexcept
    {
        return ORXXCdrType_copyStringEx(dst, *src, ORX_XCDR_AREA_STRING_UNBOUNDED, 1) != 0;
    }
    static void finalize(char **e, const TypeDeallocationParams *) noexcept
    {
        ORXXCdrString_free(*e);
        *e = nullptr;
    }
};

template <class T>
struct AreaValueOps {
    static bool initialize(T *e, VRAKInlineMemory *, const TypeAllocationParams *) noexcept
    {
        memset((void *)e, 0, sizeof(T));
        return true;
    }
    static bool copy(T *dst, VRAKInlineMemory *, const T *src) noexcept
    {
        memcpy((void *)dst, (const void *)src, sizeof(T));
        return true;
    }
    static void finalize(T *, const TypeDeallocationParams *) noexcept {}
};

struct AreaStringOps {
    static bool initialize(char **e, VRAKInlineMemory *area, const TypeAllocationParams *) noexcept
    {
        *e = ORXXCdrAreaString_new(area, 0);
        return *e != nullptr;
    }
    static bool copy(char **dst, VRAKInlineMemory *area, char *const *src) noexcept
    {
        return ORXXCdrAreaString_copy(dst, area, *src, ORX_XCDR_AREA_STRING_UNBOUNDED, 1) != 0;
    }
    static void finalize(char **e, const TypeDeallocationParams *) noexcept { ORXXCdrAreaBuffer_release((void **)e); }
};

template <class T, auto Initialize, auto Copy, auto Finalize>
struct AreaRecordOps {
    static bool initialize(T *e, VRAKInlineMemory *area, const TypeAllocationParams *p) noexcept
    {
        return Initialize(e, area, p) != 0;
    }
    static bool copy(T *dst, VRAKInlineMemory *area, const T *src) noexcept { return Copy(dst, area, src) != 0; }
    static void finalize(T *e, const TypeDeallocationParams *p) noexcept { Finalize(e, p); }
};

/* Tr: the sequence's traits; AreaTr: AreaOps and NAMES[AREA_OP_COUNT]. */
template <class Tr, class AreaTr>
struct AreaSequence {
    using Base = Sequence<Tr>;
    using Seq = typename Tr::Seq;
    using T = typename Tr::T;
    using Ops = typename AreaTr::AreaOps;

#define ORX_XCDR_AREA_SEQ_LOG(OP, TMPL, ...)                                                                           \
    do {                                                                                                               \
        if (Tr::logOn()) {                                                                                             \
            ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_ERROR, Tr::MODULE_WORD, __FILE__,       \
                                          __LINE__, AreaTr::NAMES[OP], (TMPL), ##__VA_ARGS__);                         \
        }                                                                                                              \
    } while (0)

    /* count elements reserved from the area, each set up there. */
    static T *newAreaBuffer(Seq *self, VRAKInlineMemory *area, uint32_t count) noexcept
    {
        size_t bytes = 0;
        VRAKInlineMemory *memory = area;
        T *buffer = nullptr;
        if (!__builtin_mul_overflow((size_t)count, sizeof(T), &bytes) && bytes <= (size_t)INT32_MAX) {
            buffer = (T *)(void *)VRAKInlineMemory_reserveBufferI(&memory, (int32_t)bytes, 0);
        }
        if (buffer == nullptr) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_MALLOC_FAILURE_d,
                                  (unsigned int)(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes));
            return nullptr;
        }
        const TypeAllocationParams params = self->element_allocation_params;
        for (uint32_t i = 0; i < count; ++i) {
            if (!Ops::initialize(&buffer[i], area, &params)) {
                ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ANY_FAILURE_s,
                                      "initialize_w_memory_manager");
                releaseAreaBuffer(buffer, i, &self->element_deallocation_params);
                return nullptr;
            }
        }
        return buffer;
    }

    /* The first `count` elements released, then the buffer itself. */
    static void releaseAreaBuffer(T *buffer, uint32_t count, const TypeDeallocationParams *params) noexcept
    {
        for (uint32_t i = 0; i < count; ++i) {
            Ops::finalize(&buffer[i], params);
        }
        VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)(void *)buffer);
    }

    static uint8_t new_buffer_and_loan(Seq *self, VRAKInlineMemory *area, int32_t count) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, Tr::badParameter(), "self");
            return 0;
        }
        Base::lazyInitialize(self);
        if (count < 0) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ASSERT_FAILURE_s, "max size must be positive");
            return 0;
        }
        if ((uint32_t)count > self->absolute_maximum) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ASSERT_FAILURE_s,
                                  "new max cannot be larger than absolute maximum");
            return 0;
        }
        if ((uint32_t)count == self->maximum) {
            return 1;
        }
        if (self->maximum != 0 && !Base::unloan(self)) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ANY_FAILURE_s, "unloan contiguous array");
            return 0;
        }
        T *buffer = nullptr;
        if (count > 0) {
            if (area == nullptr) {
                ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ANY_FAILURE_s,
                                      "initialize_w_memory_manager");
                return 0;
            }
            buffer = newAreaBuffer(self, area, (uint32_t)count);
            if (buffer == nullptr) {
                return 0;
            }
        }
        if (!Base::loan(OP_loan_contiguous, self, buffer, nullptr, 0, count)) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_new_buffer_and_loan, ORX_LOG_ANY_FAILURE_s, "loan contiguous buffer");
            if (buffer != nullptr) {
                releaseAreaBuffer(buffer, (uint32_t)count, &self->element_deallocation_params);
            }
            return 0;
        }
        return 1;
    }

    static Seq *copy(Seq *self, VRAKInlineMemory *area, const Seq *src) noexcept
    {
        if (self == nullptr || src == nullptr) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_copy, Tr::badParameter(), self == nullptr ? "self" : "src");
            return nullptr;
        }
        Base::lazyInitialize(self);
        const uint32_t length = Base::sourceLength(src);
        if (self->maximum < length && !new_buffer_and_loan(self, area, (int32_t)length)) {
            return nullptr;
        }
        if (!Base::set_length(self, (int32_t)length)) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_copy, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, (int32_t)self->absolute_maximum,
                                  (int32_t)length);
            return nullptr;
        }
        if (length > 0 && area == nullptr) {
            return nullptr;
        }
        for (uint32_t i = 0; i < length; ++i) {
            T *to = Base::elementAt(self, i);
            const T *from = Base::elementAt(const_cast<Seq *>(src), i);
            if (to == nullptr || from == nullptr || !Ops::copy(to, area, from)) {
                return nullptr;
            }
        }
        return self;
    }

    /* Every element released to the area, then the buffer; the sequence
     * ends empty and owned. */
    static uint8_t unloan_and_finalize(Seq *self) noexcept
    {
        if (self == nullptr) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_unloan_and_finalize, Tr::badParameter(), "self");
            return 0;
        }
        if (!Base::lazyInitialize(self) || self->contiguous_buffer == nullptr) {
            return 1;
        }
        T *buffer = self->contiguous_buffer;
        const uint32_t count = self->maximum;
        if (!Base::unloan(self)) {
            ORX_XCDR_AREA_SEQ_LOG(AREA_OP_unloan_and_finalize, ORX_LOG_ANY_FAILURE_s, "unloan contiguous array");
            return 0;
        }
        releaseAreaBuffer(buffer, count, &self->element_deallocation_params);
        return 1;
    }

#undef ORX_XCDR_AREA_SEQ_LOG
};

} // namespace zeph::xcdr::detail

#define ORX_XCDR_SEQUENCE_AREA_OPS_VALUE(T) ::zeph::xcdr::detail::AreaValueOps<T>
#define ORX_XCDR_SEQUENCE_AREA_OPS_STRING(T) ::zeph::xcdr::detail::AreaStringOps
#define ORX_XCDR_SEQUENCE_AREA_OPS_RECORD(T)                                                                           \
    ::zeph::xcdr::detail::AreaRecordOps<T, &T##_initialize_w_params_w_memory_manager, &T##_copy_w_memory_manager,      \
                                        &T##_finalize_w_params_w_memory_manager>
/* The heap element handling of string elements, for ORX_XCDR_SEQUENCE_DEFINE. */
#define ORX_XCDR_SEQUENCE_ELEMENT_OPS_STRING(T) ::zeph::xcdr::detail::StringOps

/* The three inline-memory operations of SEQ (declared by
 * ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS), after ORX_XCDR_SEQUENCE_DEFINE*. */
#define ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(SEQ, TYPE, KIND)                                                           \
    struct SEQ##_AreaTraits {                                                                                          \
        using AreaOps = ORX_XCDR_SEQUENCE_AREA_OPS_##KIND(TYPE);                                                       \
        static constexpr const char *NAMES[::zeph::xcdr::detail::AREA_OP_COUNT] = {                                    \
            #SEQ "_new_buffer_and_loan_w_memory_manager", #SEQ "_copy_w_memory_manager",                               \
            #SEQ "_unloan_and_finalize_w_memory_manager"};                                                             \
    };                                                                                                                 \
    using SEQ##_AreaImpl = ::zeph::xcdr::detail::AreaSequence<SEQ##_Traits, SEQ##_AreaTraits>;                         \
    extern "C" {                                                                                                       \
    uint8_t SEQ##_new_buffer_and_loan_w_memory_manager(SEQ *self, struct VRAKInlineMemory *area,                       \
                                                       int32_t count) noexcept                                         \
    {                                                                                                                  \
        return SEQ##_AreaImpl::new_buffer_and_loan(self, area, count);                                                 \
    }                                                                                                                  \
    SEQ *SEQ##_copy_w_memory_manager(SEQ *self, struct VRAKInlineMemory *area, const SEQ *src) noexcept                \
    {                                                                                                                  \
        return SEQ##_AreaImpl::copy(self, area, src);                                                                  \
    }                                                                                                                  \
    uint8_t SEQ##_unloan_and_finalize_w_memory_manager(SEQ *self) noexcept                                             \
    {                                                                                                                  \
        return SEQ##_AreaImpl::unloan_and_finalize(self);                                                              \
    }                                                                                                                  \
    }

#endif /* xcdr_typeObject_SequenceAreaTemplate_h */
