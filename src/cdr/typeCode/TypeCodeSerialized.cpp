/* Serialized TypeCodes: writing an in-memory TypeCode in the serialized
 * format (or copying one already serialized), its length, whether a type
 * can be written at all, taking a received TypeCode into a pool buffer, and
 * the buffer helpers.
 *
 * Writing and sizing share one emitter: in size mode it only advances an
 * offset with the same alignment rules, so the length fields written up
 * front always match the bytes that follow.
 */
#include <string.h>

#include "cdr/stream/Stream_impl.h"
#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::cdr::detail;
using namespace zeph::cdr::detail;

namespace {

/* Size mode when stream is null: offset counts from the alignment origin. */
struct Emitter {
    ORXCdrStream *stream;
    uint64_t offset;
    uint32_t maxSize;
    const ORXXCdrTypeCodeVisitedNode *visited;
};

bool eAlign(Emitter *e, uint32_t a)
{
    if (e->stream != nullptr) {
        return ORXCdrStream_align(e->stream, (int32_t)a) != 0;
    }
    e->offset = (e->offset + a - 1u) & ~(uint64_t)(a - 1u);
    return true;
}

bool eBytes(Emitter *e, uint32_t align, const void *value, uint32_t n)
{
    if (!eAlign(e, align)) {
        return false;
    }
    if (e->stream == nullptr) {
        e->offset += n;
        return true;
    }
    if (!fits(e->stream, n)) {
        return false;
    }
    storeValue(e->stream, e->stream->cursor, value, n);
    e->stream->cursor += n;
    return true;
}

bool eU8(Emitter *e, uint8_t v) { return eBytes(e, 1, &v, 1); }
bool eU16(Emitter *e, uint16_t v) { return eBytes(e, 2, &v, 2); }
bool eU32(Emitter *e, uint32_t v) { return eBytes(e, 4, &v, 4); }

bool eName(Emitter *e, const char *name)
{
    const char *text = name != nullptr ? name : "";
    const size_t n = strlen(text) + 1u;
    if (n > 0xFFFFu || !eU32(e, (uint32_t)n)) {
        return false;
    }
    if (e->stream == nullptr) {
        e->offset += n;
        return true;
    }
    if (!fits(e->stream, n)) {
        return false;
    }
    memcpy(e->stream->cursor, text, n);
    e->stream->cursor += n;
    return true;
}

uint64_t position(const Emitter *e)
{
    return e->stream != nullptr ? (uint64_t)(e->stream->cursor - e->stream->alignmentOrigin) : e->offset;
}

bool emitTypeCode(Emitter *e, const ORXCdrTypeCode *tc);

/* Body size of tc (or of member i when member is non-null) from offset. */
bool bodySize(const Emitter *outer, uint64_t offset, const ORXCdrTypeCode *tc, const ORXCdrTypeCodeMember *member,
              uint32_t *size);

bool emitMember(Emitter *e, const ORXCdrTypeCode *owner, const ORXCdrTypeCodeMember *m)
{
    const ORXCdrTCKind kind = owner->kind & ORX_CDR_TYPECODE_KIND_MASK;
    if (!eName(e, m->name)) {
        return false;
    }
    if (kind == ORX_CDR_TK_ENUM) {
        return eU32(e, (uint32_t)m->ordinal);
    }
    if (!eU8(e, m->isPointer)) {
        return false;
    }
    if (kind == ORX_CDR_TK_UNION) {
        if (!eU32(e, m->labelCount)) {
            return false;
        }
        for (uint32_t j = 0; j < m->labelCount; ++j) {
            int32_t label;
            if (m->labelCount == 1u) {
                label = m->label;
            } else if (m->labels == nullptr) {
                return false;
            } else {
                label = m->labels[j];
            }
            if (!eU32(e, (uint32_t)label)) {
                return false;
            }
        }
    } else {
        if (!eU16(e, (uint16_t)(m->bits < 0 ? -1 : m->bits)) ||
            !eU8(e, (m->flags & ORX_CDR_MEMBER_FLAG_KEY) ? 1u : 0u)) {
            return false;
        }
        if (kind == ORX_CDR_TK_VALUE && !eU16(e, (uint16_t)m->visibility)) {
            return false;
        }
    }
    return m->type != nullptr && emitTypeCode(e, m->type);
}

bool emitBody(Emitter *e, const ORXCdrTypeCode *tc)
{
    const ORXCdrTCKind kind = tc->kind & ORX_CDR_TYPECODE_KIND_MASK;
    switch (kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_VALUE: {
        if (!eName(e, tc->name)) {
            return false;
        }
        if (kind == ORX_CDR_TK_UNION &&
            (!eU32(e, (uint32_t)tc->defaultIndex) || tc->contentType == nullptr || !emitTypeCode(e, tc->contentType))) {
            return false;
        }
        if (kind == ORX_CDR_TK_VALUE &&
            (!eU16(e, (uint16_t)tc->typeModifier) ||
             !emitTypeCode(e, tc->contentType != nullptr ? tc->contentType : &ORXCdr_g_tc_null))) {
            return false;
        }
        if (!eU32(e, tc->memberCount) || (tc->memberCount > 0u && tc->members == nullptr)) {
            return false;
        }
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            uint32_t m;
            if (!eAlign(e, 2) || !bodySize(e, position(e) + 2u, tc, &tc->members[i], &m) || m > 0xFFFFu ||
                !eU16(e, (uint16_t)m) || !emitMember(e, tc, &tc->members[i])) {
                return false;
            }
        }
        return true;
    }
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: return eU32(e, tc->length);
    case ORX_CDR_TK_SEQUENCE:
        return eU32(e, tc->length) && tc->contentType != nullptr && emitTypeCode(e, tc->contentType);
    case ORX_CDR_TK_ARRAY: {
        if (tc->dimensionCount >= 0x40000000u || !eU32(e, tc->dimensionCount)) {
            return false;
        }
        for (uint32_t i = 0; i < tc->dimensionCount; ++i) {
            uint32_t d;
            if (tc->dimensionCount == 1u) {
                d = tc->length;
            } else if (tc->dimensions == nullptr) {
                return false;
            } else {
                d = tc->dimensions[i];
            }
            if (!eU32(e, d)) {
                return false;
            }
        }
        return tc->contentType != nullptr && emitTypeCode(e, tc->contentType);
    }
    case ORX_CDR_TK_ALIAS:
        return eName(e, tc->name) && eU8(e, tc->isPointer) && tc->contentType != nullptr &&
               emitTypeCode(e, tc->contentType);
    default: return true;
    }
}

bool bodySize(const Emitter *outer, uint64_t offset, const ORXCdrTypeCode *tc, const ORXCdrTypeCodeMember *member,
              uint32_t *size)
{
    Emitter e = {nullptr, offset, outer->maxSize, outer->visited};
    const bool ok = member != nullptr ? emitMember(&e, tc, member) : emitBody(&e, tc);
    if (!ok || e.offset - offset > 0xFFFFFFFFull) {
        return false;
    }
    *size = (uint32_t)(e.offset - offset);
    return true;
}

bool emitSerialized(Emitter *e, const ORXCdrTypeCode *tc)
{
    const uint32_t total = ORXCdrTypeCode_get_stream_length(tc);
    uint32_t word;
    memcpy(&word, tc, 4);
    if (word == 0xFFFFFFFFu && total == 6u) {
        return false;
    }
    const uint64_t start = position(e);
    if (!eAlign(e, 4) || position(e) - start + total > e->maxSize) {
        return false;
    }
    if (e->stream == nullptr) {
        e->offset += total;
        return true;
    }
    if (!fits(e->stream, total)) {
        return false;
    }
    memcpy(e->stream->cursor, tc, total);
    e->stream->cursor += total;
    return true;
}

bool emitTypeCode(Emitter *e, const ORXCdrTypeCode *tc)
{
    if (ORXCdrTypeCode_isSerializedForm(tc)) {
        return emitSerialized(e, tc);
    }
    /* A TypeCode met again inside itself counts nothing (such a type is not
     * serializable and is refused before writing). */
    if (isVisited(tc, e->visited, nullptr)) {
        return e->stream == nullptr;
    }
    if (visitedDepth(e->visited) >= ORX_CDR_TYPECODE_MAX_DEPTH) {
        return false;
    }
    const ORXXCdrTypeCodeVisitedNode node = {e->visited, tc, nullptr};
    const ORXXCdrTypeCodeVisitedNode *saved = e->visited;
    e->visited = &node;
    const ORXCdrTCKind kind = tc->kind & ORX_CDR_TYPECODE_KIND_MASK;
    uint32_t word = kind | ORX_CDR_TYPECODE_SERIALIZED_MARK;
    if (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION || kind == ORX_CDR_TK_ENUM || kind == ORX_CDR_TK_VALUE) {
        word |= tc->kind & (ORX_CDR_TYPE_FLAG_FINAL | ORX_CDR_TYPE_FLAG_MUTABLE);
    }
    bool ok = false;
    const uint64_t start = position(e);
    uint32_t length;
    if (eU32(e, word) && eAlign(e, 2)) {
        const uint64_t padding = position(e) - 4u - start;
        ok = bodySize(e, position(e) + 2u, tc, nullptr, &length) && length <= 0xFFFFu &&
             padding + 6u + length <= e->maxSize && eU16(e, (uint16_t)length) && emitBody(e, tc);
    }
    e->visited = saved;
    return ok;
}

} // namespace

int32_t ORXCdrTypeCode_serialize(void *, const ORXCdrTypeCode *self, ORXCdrStream *stream, int32_t, uint16_t, int32_t,
                                 void *maxSize) ORX_NOEXCEPT
{
    if (self == nullptr || stream == nullptr || maxSize == nullptr) {
        return 0;
    }
    Emitter e = {stream, 0, *(const uint32_t *)maxSize, nullptr};
    return emitTypeCode(&e, self) ? 1 : 0;
}

uint32_t ORXCdrTypeCode_get_serialized_size(uint32_t offset, const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    if (self == nullptr || ORXCdrTypeCode_isSerializedForm(self)) {
        return 0;
    }
    const ORXXCdrTypeCodeVisitedNode node = {nullptr, self, nullptr};
    Emitter outer = {nullptr, 0, 0xFFFFFFFFu, &node};
    uint32_t size = 0;
    return bodySize(&outer, offset, self, nullptr, &size) ? size : 0u;
}

uint32_t ORXCdrTypeCode_get_stream_length(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    if (!ORXCdrTypeCode_isSerializedForm(self)) {
        return 0xFFFFFFFFu;
    }
    uint32_t word;
    uint16_t length;
    memcpy(&word, self, 4);
    memcpy(&length, (const char *)self + 4, 2);
    if ((word & ORX_CDR_TYPECODE_SERIALIZED_MARK) == 0u) {
        length = (uint16_t)((length >> 8) | (length << 8));
    }
    return (uint32_t)length + 6u;
}

int32_t ORXCdrTypeCode_initialize_stream(void *buffer, uint32_t size) ORX_NOEXCEPT
{
    const uint32_t word = ORX_CDR_TYPECODE_SERIALIZED_MARK;
    const uint16_t length = (uint16_t)(size - 6u);
    memcpy(buffer, &word, 4);
    memcpy((char *)buffer + 4, &length, 2);
    return 1;
}

ORXCdrTypeCode *ORXCdrTypeCode_create_stream(uint32_t size) ORX_NOEXCEPT
{
    /* The header needs 6 bytes and its length field 16 bits. */
    if (size < 6u || size > ORX_CDR_TYPECODE_MAX_STREAM_SIZE) {
        return nullptr;
    }
    char *buffer = nullptr;
    ORXOsapiHeap_allocateArray(&buffer, size, char);
    if (buffer == nullptr) {
        return nullptr;
    }
    ORXCdrTypeCode_initialize_stream(buffer, size);
    return (ORXCdrTypeCode *)buffer;
}

int32_t ORXCdrTypeCode_copy_stream(ORXCdrTypeCode *destination, const ORXCdrTypeCode *source) ORX_NOEXCEPT
{
    const uint32_t dstLength = ORXCdrTypeCode_get_stream_length(destination);
    const uint32_t srcLength = ORXCdrTypeCode_get_stream_length(source);
    if (dstLength == 0xFFFFFFFFu || srcLength == 0xFFFFFFFFu || dstLength < srcLength) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_ANY_s, "dst type code size < src type code size");
        return 0;
    }
    memmove(destination, source, srcLength);
    return 1;
}

void ORXCdrTypeCode_destroyTypeCode(ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    /* A serialized TypeCode lives in a caller's or a pool's buffer. */
    if (self != nullptr && !ORXCdrTypeCode_isSerializedForm(self)) {
        ORXXCdrTypeCode_destroyTypeCode(self);
    }
}

int32_t ORXCdrTypeCode_deserialize(ORXCdrTypeCode **typeCode, ORXCdrStream *stream,
                                   VRAKFastBufferPool *pool) ORX_NOEXCEPT
{
    const int32_t savedSwap = stream->needByteSwap;
    int32_t ok = 0;
    char *start = nullptr;
    uint16_t length = 0;
    if (ORXCdrStream_align(stream, 4) && fits(stream, 6)) {
        start = stream->cursor;
        uint32_t word;
        memcpy(&word, start, 4);
        stream->needByteSwap = (word & ORX_CDR_TYPECODE_SERIALIZED_MARK) ? 0 : 1;
        stream->cursor += 4;
        length = getU16(stream);
        ok = 1;
    }
    if (ok) {
        ok = 0;
        /* The whole TypeCode must be in the stream before it is copied. */
        const int32_t bufferSize = pool != nullptr ? VRAKFastBufferPool_getBufferSize(pool) : 0;
        if (!fits(stream, length)) {
            ORXCdrTypeCode_logWarning(__func__, ORX_LOG_ANY_s, "truncated type code");
        } else if (pool == nullptr || bufferSize < (int32_t)length + 6) {
            ORXCdrTypeCode_logWarning(__func__, ORX_LOG_ANY_s, "unmatched type code");
        } else {
            char *buffer = (char *)VRAKFastBufferPool_getBufferWithSize(pool, -1);
            if (buffer == nullptr) {
                ORXCdrTypeCode_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "running out of resources");
            } else {
                ORXCdrTypeCode_initialize_stream(buffer, bufferSize >= 65536 ? 0xFFFFu : (uint32_t)bufferSize);
                ok = ORXCdrTypeCode_copy_stream((ORXCdrTypeCode *)buffer, (const ORXCdrTypeCode *)start);
                if (ok) {
                    *typeCode = (ORXCdrTypeCode *)buffer;
                } else {
                    VRAKFastBufferPool_returnBuffer(pool, buffer);
                }
            }
        }
    }
    stream->needByteSwap = savedSwap;
    return ok;
}

int32_t ORXCdrTypeCode_is_serializable_with_node(const ORXCdrTypeCode *self, uint8_t *isSerializable,
                                                 ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT
{
    *isSerializable = 0;
    if (isVisited(self, visited, nullptr)) {
        return 1;
    }
    if (visitedDepth(visited) >= ORX_CDR_TYPECODE_MAX_DEPTH) {
        return 0;
    }
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    ORXXCdrTypeCodeVisitedNode node = {visited, self, nullptr};
    switch (v.kind) {
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS:
        if (v.content == nullptr) {
            return 0;
        }
        return ORXCdrTypeCode_is_serializable_with_node(v.content, isSerializable, &node);
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_VALUE: {
        ORXCdrExtensibilityKind ext = 0;
        if (!ORXCdrTypeCode_get_extensibility_kind(self, &ext)) {
            return 0;
        }
        if (ext == ORX_CDR_EXTENSIBILITY_MUTABLE) {
            return 1;
        }
        int64_t previous = v.kind == ORX_CDR_TK_UNION ? 0 : -1;
        if (v.kind == ORX_CDR_TK_VALUE) {
            const ORXCdrTypeCode *base = v.content;
            for (uint32_t d = 0; base != nullptr && d < ORX_CDR_TYPECODE_MAX_DEPTH; ++d) {
                TcView b;
                if (!readView(base, &b)) {
                    return 0;
                }
                if (b.kind != ORX_CDR_TK_ALIAS) {
                    break;
                }
                base = b.content;
            }
            TcView b;
            if (base == nullptr || !readView(base, &b)) {
                return 0;
            }
            if (b.kind != ORX_CDR_TK_NULL) {
                uint8_t baseOk = 0;
                if (!ORXCdrTypeCode_is_serializable_with_node(base, &baseOk, &node)) {
                    return 0;
                }
                if (!baseOk) {
                    return 1;
                }
                if (b.hasMembers && b.memberCount > 0u) {
                    uint32_t id;
                    if (!ORXCdrTypeCode_get_representation_id(base, b.memberCount - 1u, &id)) {
                        return 0;
                    }
                    previous = id;
                }
            }
        }
        MemberCursor cursor = {0, 0};
        uint64_t baseCount = kBaseCountUnknown;
        for (uint32_t i = 0; i < v.memberCount; ++i) {
            MemberView m;
            uint32_t id;
            if (!readNextMember(self, v, &cursor, &m) || !memberRepresentationId(v, m, i, &baseCount, &id)) {
                return 0;
            }
            if ((int64_t)id > previous + 1) {
                return 1;
            }
            previous = id;
            if (v.kind != ORX_CDR_TK_UNION && (m.flags & 3u) == 0u) {
                return 1;
            }
            uint8_t memberOk = 0;
            if (m.type == nullptr || !ORXCdrTypeCode_is_serializable_with_node(m.type, &memberOk, &node)) {
                return 0;
            }
            if (!memberOk) {
                return 1;
            }
        }
        *isSerializable = 1;
        return 1;
    }
    default: *isSerializable = 1; return 1;
    }
}

int32_t ORXCdrTypeCode_is_serializable(const ORXCdrTypeCode *self, uint8_t *isSerializable) ORX_NOEXCEPT
{
    return ORXCdrTypeCode_is_serializable_with_node(self, isSerializable, nullptr);
}

namespace {

/* depth counts every alias and base step since the outermost call, so an
 * in-memory base chain that reaches itself ends instead of recursing. */
int32_t isKeyedAt(const ORXCdrTypeCode *self, uint8_t *isKeyed, uint32_t depth)
{
    *isKeyed = 0;
    const ORXCdrTypeCode *tc = self;
    for (;; ++depth) {
        if (tc == nullptr || depth >= ORX_CDR_TYPECODE_MAX_DEPTH) {
            return 0;
        }
        TcView v;
        if (!readView(tc, &v)) {
            return 0;
        }
        if (v.kind == ORX_CDR_TK_ALIAS) {
            tc = v.content;
            continue;
        }
        /* Bases first, walking up the chain. */
        if (v.kind == ORX_CDR_TK_VALUE && v.content != nullptr) {
            TcView b;
            if (!readView(v.content, &b)) {
                return 0;
            }
            if (b.kind != ORX_CDR_TK_NULL) {
                uint8_t baseKeyed = 0;
                if (!isKeyedAt(v.content, &baseKeyed, depth + 1u)) {
                    return 0;
                }
                if (baseKeyed) {
                    *isKeyed = 1;
                    return 1;
                }
            }
        }
        if (!v.hasMembers) {
            return 1;
        }
        MemberCursor cursor = {0, 0};
        for (uint32_t i = 0; i < v.memberCount; ++i) {
            MemberView m;
            if (!readNextMember(tc, v, &cursor, &m)) {
                return 0;
            }
            /* A union member carries no flags. */
            const uint8_t flags = v.kind == ORX_CDR_TK_UNION ? 0u : m.flags;
            if (flags & ORX_CDR_MEMBER_FLAG_KEY) {
                *isKeyed = 1;
                return 1;
            }
        }
        return 1;
    }
}

} // namespace

int32_t ORXCdrTypeCode_is_keyed(const ORXCdrTypeCode *self, uint8_t *isKeyed) ORX_NOEXCEPT
{
    return isKeyedAt(self, isKeyed, 0);
}
