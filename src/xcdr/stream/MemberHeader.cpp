/* XCDR2 DHEADER/EMHEADER and XCDR1 parameter headers, the size-pass
 * fast-forward and the mutable-member search.
 *
 * Reads come from the network: every length taken from a header is compared
 * with the bytes that remain in the window (never by forming cursor + length)
 * before the stream is narrowed to it or moved past it. Lengths that the
 * length codes multiply are computed in 64 bits, so a NEXTINT that would
 * wrap a 32-bit length is refused instead of turning into a short member.
 * Writes check the whole header (with its alignment padding) before the
 * first byte is written. Stateless; one caller-owned stream per call.
 */
#include "xcdr/stream/MemberHeader.h"

#include "xcdr/stream/Stream_impl.h"

using namespace zeph::xcdr::detail;

namespace {

/* Member length of an EMHEADER's length code; NEXTINT is read for LC 4-7.
 * Returns false when the length does not fit in 32 bits. */
bool memberLengthOf(uint32_t lc, uint32_t nextInt, uint32_t *length)
{
    uint64_t n = 0;
    switch (lc) {
    case 0: n = 1; break;
    case 1: n = 2; break;
    case 2: n = 4; break;
    case 3: n = 8; break;
    case 4: n = nextInt; break;
    case 5: n = 4ull + nextInt; break;
    case 6: n = 4ull + 4ull * nextInt; break;
    default: n = 4ull + 8ull * nextInt; break;
    }
    if (n > 0xFFFFFFFFull) {
        return false;
    }
    *length = (uint32_t)n;
    return true;
}

/* After an XCDR1 header was written or sized: narrow to what follows it, or
 * only move the origin (keeping the old one in savedOrigin). */
void enterV1Parameter(ORXCdrStream *s, ORXCdrStreamWindow *window)
{
    if (window != nullptr) {
        const uint32_t used = cursorOffset(s);
        narrowToCursor(s, window, s->length - used);
    } else {
        s->savedOrigin = s->alignmentOrigin;
        s->alignmentOrigin = s->cursor;
    }
}

/* Reads an EMHEADER (and NEXTINT) at the cursor; no window. On success the
 * cursor is at the member's first byte (its NEXTINT for LC 5 to 7). */
bool readV2Header(ORXCdrStream *s, uint32_t *id, uint32_t *length, uint8_t *mustUnderstand)
{
    if (!alignAndReserve(s, 4, 4)) {
        return false;
    }
    const uint32_t word = getU32(s);
    const uint32_t lc = (word >> ORX_XCDR_EMHEADER_LC_SHIFT) & ORX_XCDR_EMHEADER_LC_MASK;
    uint32_t nextInt = 0;
    if (lc >= ORX_XCDR_LC_NEXTINT) {
        if (!ORXCdrStream_xcdrFits(s, 4)) {
            return false;
        }
        nextInt = getU32(s);
        if (lc != ORX_XCDR_LC_NEXTINT) {
            s->cursor -= 4; /* the NEXTINT is the member's own first word */
        }
    }
    if (!memberLengthOf(lc, nextInt, length)) {
        return false;
    }
    *id = word & ORX_XCDR_EMHEADER_MEMBER_ID_MASK;
    *mustUnderstand = (word & ORX_XCDR_EMHEADER_MUST_UNDERSTAND) ? 1 : 0;
    return true;
}

} // namespace

extern "C" {

char *ORXXCdrStream_serializeV2ParameterHeader(struct ORXCdrStream *stream, uint8_t *failed, uint32_t memberId,
                                               uint8_t mustUnderstand, uint32_t lengthCode) noexcept
{
    if (failed != nullptr) *failed = 1;
    const bool withNextInt = lengthCode == ORX_XCDR_LC_NEXTINT;
    if (!alignAndReserve(stream, 4, withNextInt ? 8 : 4)) {
        return nullptr;
    }
    uint32_t word = memberId | (lengthCode << ORX_XCDR_EMHEADER_LC_SHIFT);
    if (mustUnderstand) word |= ORX_XCDR_EMHEADER_MUST_UNDERSTAND;
    putU32(stream, word);
    char *nextIntPosition = nullptr;
    if (withNextInt) {
        nextIntPosition = stream->cursor;
        putU32(stream, 0);
    }
    if (failed != nullptr) *failed = 0;
    return nextIntPosition;
}

uint8_t ORXXCdrStream_deserializeV2ParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                   uint32_t *memberId, uint32_t *memberLength,
                                                   uint8_t *mustUnderstand) noexcept
{
    uint32_t id = 0, length = 0;
    uint8_t mu = 0;
    if (!readV2Header(stream, &id, &length, &mu)) {
        return 0;
    }
    if (memberId != nullptr) *memberId = id;
    if (memberLength != nullptr) *memberLength = length;
    if (mustUnderstand != nullptr) *mustUnderstand = mu;
    if (window != nullptr) {
        if (!ORXCdrStream_xcdrFits(stream, length)) {
            return 0;
        }
        narrowToCursor(stream, window, length);
    }
    return 1;
}

uint8_t ORXXCdrStream_incrementV2ParameterHeaderSize(struct ORXCdrStream *stream, uint32_t lengthCode) noexcept
{
    /* A size pass may run over no buffer at all: padding is never written. */
    const uint32_t n = lengthCode == ORX_XCDR_LC_NEXTINT ? 8 : 4;
    const uint32_t padding = paddingFor(stream, 4);
    if (!fits64(stream, (uint64_t)padding + n)) {
        return 0;
    }
    stream->cursor += padding + n;
    return 1;
}

char *ORXXCdrStream_serializeDHeader(struct ORXCdrStream *stream) noexcept
{
    if (!alignAndReserve(stream, 4, 4)) {
        return nullptr;
    }
    char *position = stream->cursor;
    putU32(stream, 0);
    return position;
}

uint8_t ORXXCdrStream_serializeDHeaderLength(struct ORXCdrStream *stream, char *position) noexcept
{
    if (position == nullptr) {
        return 0;
    }
    /* The DHEADER must lie inside the window and before the cursor: the
     * position comes from the caller, who may have lost track of it. */
    const uint64_t positionOffset = (uint64_t)(uintptr_t)(position - stream->bufferStart);
    const int64_t objectEnd = stream->cursor - position;
    if (stream->length < 4 || positionOffset > stream->length - 4u || objectEnd < 4) {
        return 0;
    }
    const uint64_t length = (uint64_t)objectEnd - 4;
    if (length > 0xFFFFFFFFull) {
        return 0;
    }
    storeU32At(stream, position, (uint32_t)length);
    return 1;
}

uint8_t ORXXCdrStream_deserializeDHeader(struct ORXCdrStream *stream, uint8_t *invalidLength, uint32_t *length,
                                         char **positionAfter, struct ORXCdrStreamWindow *window) noexcept
{
    if (invalidLength != nullptr) *invalidLength = 0;
    if (!alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint32_t delimited = getU32(stream);
    if (length != nullptr) *length = delimited;
    if (positionAfter != nullptr) *positionAfter = stream->cursor;
    if (window != nullptr) {
        if (!ORXCdrStream_xcdrFits(stream, delimited)) {
            if (invalidLength != nullptr) *invalidLength = 1;
            if (positionAfter != nullptr) *positionAfter = nullptr;
            return 0;
        }
        narrowToCursor(stream, window, delimited);
    }
    return 1;
}

uint8_t ORXXCdrStream_skipDHeader(struct ORXCdrStream *stream, uint8_t *invalidLength) noexcept
{
    if (invalidLength != nullptr) *invalidLength = 0;
    if (!alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint32_t delimited = getU32(stream);
    if (!ORXCdrStream_xcdrFits(stream, delimited)) {
        if (invalidLength != nullptr) *invalidLength = 1;
        return 0;
    }
    stream->cursor += delimited;
    return 1;
}

char *ORXXCdrStream_serializeV1ParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                               uint8_t extended, uint32_t memberId, uint8_t mustUnderstand) noexcept
{
    const uint32_t size = extended ? ORX_XCDR1_EXTENDED_HEADER_SIZE : ORX_XCDR1_SHORT_HEADER_SIZE;
    if (!alignAndReserve(stream, 4, size)) {
        return nullptr;
    }
    char *lengthPosition;
    if (extended) {
        putU16(stream, ORX_XCDR1_PID_EXTENDED_AS_WRITTEN);
        putU16(stream, 8);
        putU32(stream, memberId | (mustUnderstand ? ORX_XCDR1_EXTENDED_MUST_UNDERSTAND : 0u));
        lengthPosition = stream->cursor;
        putU32(stream, 0);
    } else {
        /* The caller picks this form only for ids up to 0x3FFF. */
        putU16(stream, (uint16_t)(memberId | (mustUnderstand ? ORX_XCDR1_PID_MUST_UNDERSTAND : 0u)));
        lengthPosition = stream->cursor;
        putU16(stream, 0);
    }
    enterV1Parameter(stream, window);
    return lengthPosition;
}

uint8_t ORXXCdrStream_serializeV1ParameterLength(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                 uint8_t extended, uint8_t alignFirst, char *lengthPosition) noexcept
{
    uint8_t ok = 1;
    if (alignFirst) {
        /* Only a parameter whose length is patched is padded with zeros. */
        ok = alignWithZeroFill(stream, 4, lengthPosition != nullptr);
    }
    /* The length field lies in the outer window, before the value. */
    char *const outerStart = window != nullptr ? window->bufferStart : stream->bufferStart;
    const uint32_t outerLength = window != nullptr ? window->length : stream->length;
    if (ok && lengthPosition != nullptr) {
        const uint32_t width = extended ? 4u : 2u;
        const uint64_t positionOffset = (uint64_t)(uintptr_t)(lengthPosition - outerStart);
        const int64_t distance = stream->cursor - lengthPosition;
        if (outerLength < width || positionOffset > outerLength - width || distance < (int64_t)width) {
            ok = 0;
        } else {
            const uint64_t valueLength = (uint64_t)distance - width;
            if (extended) {
                if (valueLength > 0xFFFFFFFFull) {
                    ok = 0;
                } else {
                    storeU32At(stream, lengthPosition, (uint32_t)valueLength);
                }
            } else if (valueLength > 0xFFFFu) {
                /* A short header cannot carry it: writing the low 16 bits
                 * would produce a corrupt parameter list. */
                ok = 0;
            } else {
                storeU16At(stream, lengthPosition, (uint16_t)valueLength);
            }
        }
    }
    if (window != nullptr) {
        stream->bufferStart = window->bufferStart;
        stream->length = window->length;
    }
    return ok;
}

uint8_t ORXXCdrStream_deserializeV1ParameterHeader(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                   uint32_t *memberId, uint32_t *length, uint8_t *extended,
                                                   uint8_t *mustUnderstand) noexcept
{
    if (window == nullptr || !alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint16_t idWord = getU16(stream);
    const uint16_t shortLength = getU16(stream);
    uint32_t id = idWord & ORX_XCDR1_PID_MASK;
    uint8_t mu = (idWord & ORX_XCDR1_PID_MUST_UNDERSTAND) ? 1 : 0;
    uint32_t valueLength = shortLength;
    uint8_t isExtended = 0;
    if (id == ORX_XCDR1_PID_EXTENDED) {
        isExtended = 1;
        if (!ORXCdrStream_xcdrFits(stream, 8)) {
            return 0;
        }
        const uint32_t extendedId = getU32(stream);
        valueLength = getU32(stream);
        id = extendedId & ORX_XCDR1_EXTENDED_ID_MASK;
        mu = (extendedId & ORX_XCDR1_EXTENDED_MUST_UNDERSTAND) ? 1 : 0;
        if (shortLength > 8) {
            /* A longer extended header: what follows its 8 bytes is skipped. */
            const uint32_t extra = shortLength - 8u;
            if (!ORXCdrStream_xcdrFits(stream, extra)) {
                return 0;
            }
            stream->cursor += extra;
        }
    }
    if (memberId != nullptr) *memberId = id;
    if (length != nullptr) *length = valueLength;
    if (extended != nullptr) *extended = isExtended;
    if (mustUnderstand != nullptr) *mustUnderstand = mu;
    if (valueLength > 0x7FFFFFFFu || !ORXCdrStream_xcdrFits(stream, valueLength)) {
        return 0;
    }
    narrowToCursor(stream, window, valueLength);
    return 1;
}

uint8_t ORXXCdrStream_skipV1ParameterHeader(struct ORXCdrStream *stream, uint8_t *isSentinel) noexcept
{
    if (isSentinel != nullptr) *isSentinel = 0;
    ORXCdrStreamWindow window;
    uint32_t id = 0, length = 0;
    uint8_t extended = 0;
    if (!ORXXCdrStream_deserializeV1ParameterHeader(stream, &window, &id, &length, &extended, nullptr)) {
        return 0;
    }
    if (isSentinel != nullptr) *isSentinel = id == ORX_XCDR1_PID_LIST_END ? 1 : 0;
    stream->cursor = stream->bufferStart + length;
    stream->bufferStart = window.bufferStart;
    stream->length = window.length;
    return 1;
}

uint8_t ORXXCdrStream_incrementV1ParameterHeaderSize(struct ORXCdrStream *stream, struct ORXCdrStreamWindow *window,
                                                     uint8_t extended) noexcept
{
    const uint32_t size = extended ? ORX_XCDR1_EXTENDED_HEADER_SIZE : ORX_XCDR1_SHORT_HEADER_SIZE;
    const uint32_t padding = paddingFor(stream, 4);
    if (!fits64(stream, (uint64_t)padding + size)) {
        return 0;
    }
    stream->cursor += padding + size;
    enterV1Parameter(stream, window);
    return 1;
}

uint8_t ORXXCdrStream_fastForwardRepeatedElements(struct ORXXCdrFastForwardState *state, struct ORXCdrStream *stream,
                                                  uint8_t *done, uint32_t elementCount) noexcept
{
    *done = 0;
    if (state->forwarded) {
        ++state->counter;
    } else {
        /* Elements whose alignment phase repeats take the same bytes each
         * period: once a phase is met again, the rest of the run is k whole
         * periods plus fewer than one, and the k periods are skipped at once. */
        const uint32_t modulus = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(stream->encapsulationId) ? 4u : 8u;
        const uint32_t phase = (uint32_t)(uintptr_t)(stream->cursor - stream->alignmentOrigin) & (modulus - 1u);
        if (state->started) {
            ++state->counter;
        }
        const uint32_t offset = cursorOffset(stream);
        if (state->elementIndex[phase] == -1) {
            state->elementIndex[phase] = (int32_t)state->counter;
            state->offset[phase] = offset;
        } else {
            const uint32_t period = state->counter - (uint32_t)state->elementIndex[phase];
            const uint32_t step = offset - state->offset[phase];
            if (period != 0 && state->counter < elementCount) {
                const uint32_t k = (elementCount - state->counter) / period;
                const uint64_t jump = (uint64_t)k * step;
                if (jump > 0xFFFFFFFFull || !fits64(stream, jump)) {
                    return 0;
                }
                stream->cursor += jump;
                state->forwarded = 1;
                state->counter += k * period;
            }
        }
    }
    state->started = 1;
    if (state->counter >= elementCount) {
        *done = 1;
    }
    return 1;
}

uint8_t ORXXCdrStream_findV2MutableSampleMember(struct ORXCdrStream *stream, uint32_t memberId,
                                                uint32_t *memberLength) noexcept
{
    *memberLength = 0;
    if (!alignAndReserve(stream, 4, 4)) {
        return 0;
    }
    const uint32_t objectLength = getU32(stream);
    if (!ORXCdrStream_xcdrFits(stream, objectLength)) {
        return 0;
    }
    ORXCdrStreamWindow outer;
    narrowToCursor(stream, &outer, objectLength);
    uint8_t found = 0;
    uint32_t id = 0, length = 0;
    uint8_t mu = 0;
    while (cursorOffset(stream) < stream->length && readV2Header(stream, &id, &length, &mu)) {
        if (!ORXCdrStream_xcdrFits(stream, length)) {
            break;
        }
        if (id == memberId) {
            *memberLength = length;
            found = 1;
            break;
        }
        stream->cursor += length;
    }
    stream->bufferStart = outer.bufferStart;
    stream->alignmentOrigin = outer.alignmentOrigin;
    stream->length = outer.length;
    return found;
}

} // extern "C"
