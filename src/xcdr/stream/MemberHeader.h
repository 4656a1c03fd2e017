/* Member framing of the extended CDR representations on the stream record:
 * the XCDR2 delimiter header (DHEADER) and member header (EMHEADER with its
 * NEXTINT), the XCDR1 parameter header (short and extended form, list end),
 * the size-pass fast-forward over runs of like elements, and the search for
 * one member inside a serialized mutable XCDR2 sample.
 *
 * Window-taking operations save bufferStart, alignmentOrigin and length into
 * an ORXCdrStreamWindow and narrow the stream to the member (bufferStart and
 * alignmentOrigin at its first byte, length its size); the restores put back
 * bufferStart and length and leave alignmentOrigin at the start of the value
 * just left. Every length read from the data is checked against what remains
 * of the window before the stream is narrowed to it.
 */
#ifndef xcdr_stream_MemberHeader_h
#define xcdr_stream_MemberHeader_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/stream/Stream.h"

/* EMHEADER fields. */
#define ORX_XCDR_EMHEADER_MUST_UNDERSTAND 0x80000000u
#define ORX_XCDR_EMHEADER_LC_SHIFT 28
#define ORX_XCDR_EMHEADER_LC_MASK 0x7u
#define ORX_XCDR_EMHEADER_MEMBER_ID_MASK 0x0FFFFFFFu

/* Length codes. */
#define ORX_XCDR_LC_1_BYTE 0u
#define ORX_XCDR_LC_2_BYTES 1u
#define ORX_XCDR_LC_4_BYTES 2u
#define ORX_XCDR_LC_8_BYTES 3u
#define ORX_XCDR_LC_NEXTINT 4u
#define ORX_XCDR_LC_NEXTINT_BYTES 5u
#define ORX_XCDR_LC_NEXTINT_4_BYTE_ELEMENTS 6u
#define ORX_XCDR_LC_NEXTINT_8_BYTE_ELEMENTS 7u

/* XCDR1 parameter header. */
#define ORX_XCDR1_PID_MUST_UNDERSTAND 0x4000u
#define ORX_XCDR1_PID_MASK 0x3FFFu
#define ORX_XCDR1_PID_EXTENDED 0x3F01u
#define ORX_XCDR1_PID_LIST_END 0x3F02u
#define ORX_XCDR1_PID_EXTENDED_AS_WRITTEN 0x7F01u
#define ORX_XCDR1_EXTENDED_MUST_UNDERSTAND 0x40000000u
#define ORX_XCDR1_EXTENDED_ID_MASK 0x0FFFFFFFu
#define ORX_XCDR1_SHORT_HEADER_SIZE 4u
#define ORX_XCDR1_EXTENDED_HEADER_SIZE 12u

ORX_EXTERN_C_BEGIN

/* State of the size-pass fast-forward, one per run of like elements, owned
 * by the caller; start it with ORXXCdrFastForwardState_initialize. */
struct ORXXCdrFastForwardState {
    /* Per alignment phase: the element counter when the phase was first
     * met (-1: not yet) and the cursor offset from bufferStart then. */
    int32_t elementIndex[8];
    uint32_t offset[8];
    uint8_t forwarded;
    uint8_t started;
    uint32_t counter;
};

/* XCDR2 member headers. */
ORXDllExport char *ORXXCdrStream_serializeV2ParameterHeader(struct ORXCdrStream *stream, uint8_t *failed,
                                                            uint32_t memberId, uint8_t mustUnderstand,
                                                            uint32_t lengthCode) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializeV2ParameterHeader(struct ORXCdrStream *stream,
                                                                struct ORXCdrStreamWindow *window, uint32_t *memberId,
                                                                uint32_t *memberLength,
                                                                uint8_t *mustUnderstand) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_incrementV2ParameterHeaderSize(struct ORXCdrStream *stream,
                                                                  uint32_t lengthCode) ORX_NOEXCEPT;

/* XCDR2 delimiter headers. */
ORXDllExport char *ORXXCdrStream_serializeDHeader(struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_serializeDHeaderLength(struct ORXCdrStream *stream, char *position) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializeDHeader(struct ORXCdrStream *stream, uint8_t *invalidLength,
                                                      uint32_t *length, char **positionAfter,
                                                      struct ORXCdrStreamWindow *window) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipDHeader(struct ORXCdrStream *stream, uint8_t *invalidLength) ORX_NOEXCEPT;

/* XCDR1 parameter headers. */
ORXDllExport char *ORXXCdrStream_serializeV1ParameterHeader(struct ORXCdrStream *stream,
                                                            struct ORXCdrStreamWindow *window, uint8_t extended,
                                                            uint32_t memberId, uint8_t mustUnderstand) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_serializeV1ParameterLength(struct ORXCdrStream *stream,
                                                              struct ORXCdrStreamWindow *window, uint8_t extended,
                                                              uint8_t alignFirst, char *lengthPosition) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_deserializeV1ParameterHeader(struct ORXCdrStream *stream,
                                                                struct ORXCdrStreamWindow *window, uint32_t *memberId,
                                                                uint32_t *length, uint8_t *extended,
                                                                uint8_t *mustUnderstand) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_skipV1ParameterHeader(struct ORXCdrStream *stream, uint8_t *isSentinel) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrStream_incrementV1ParameterHeaderSize(struct ORXCdrStream *stream,
                                                                  struct ORXCdrStreamWindow *window,
                                                                  uint8_t extended) ORX_NOEXCEPT;

/* Size-pass fast-forward over elementCount like elements. */
ORXDllExport uint8_t ORXXCdrStream_fastForwardRepeatedElements(struct ORXXCdrFastForwardState *state,
                                                               struct ORXCdrStream *stream, uint8_t *done,
                                                               uint32_t elementCount) ORX_NOEXCEPT;

/* Member search in a serialized mutable XCDR2 object (cursor at its DHEADER). */
ORXDllExport uint8_t ORXXCdrStream_findV2MutableSampleMember(struct ORXCdrStream *stream, uint32_t memberId,
                                                             uint32_t *memberLength) ORX_NOEXCEPT;

ORX_EXTERN_C_END

static inline void ORXXCdrFastForwardState_initialize(struct ORXXCdrFastForwardState *state)
{
    for (int i = 0; i < 8; ++i) {
        state->elementIndex[i] = -1;
        state->offset[i] = 0;
    }
    state->forwarded = 0;
    state->started = 0;
    state->counter = 0;
}

#endif /* xcdr_stream_MemberHeader_h */
