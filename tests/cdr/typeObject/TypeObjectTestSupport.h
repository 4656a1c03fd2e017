/* Helpers shared by the TypeObject tests: hand-built TypeCodes, hex, and a
 * factory-backed round trip. */
#ifndef tests_cdr_typeObject_TypeObjectTestSupport_h
#define tests_cdr_typeObject_TypeObjectTestSupport_h

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "xcdr/stream/Stream.h"

namespace totest {

inline ORXCdrTypeCode makeTc(uint32_t kind)
{
    ORXCdrTypeCode tc;
    memset(&tc, 0, sizeof(tc));
    tc.kind = kind;
    tc.defaultIndex = -1;
    return tc;
}

inline ORXCdrTypeCodeMember makeMember(const char *name, const ORXCdrTypeCode *type, uint32_t id,
                                       uint8_t flags = ORX_CDR_MEMBER_FLAG_REQUIRED)
{
    ORXCdrTypeCodeMember m;
    memset(&m, 0, sizeof(m));
    m.name = const_cast<char *>(name);
    m.type = const_cast<ORXCdrTypeCode *>(type);
    m.id = id;
    m.flags = flags;
    m.bits = -1;
    m.visibility = 1;
    return m;
}

inline std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (isxdigit((unsigned char)c)) {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back((uint8_t)std::stoul(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

inline std::string toHex(const uint8_t *p, size_t n)
{
    static const char *const D = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += D[p[i] >> 4];
        s += D[p[i] & 15];
    }
    return s;
}

/* A stream over bytes in the given byte order (big-endian data on this
 * little-endian host means swapping). */
inline void streamOver(ORXCdrStream *s, void *bytes, size_t n, bool bigEndian)
{
    ORXXCdrStream_initWithBuffer(s, static_cast<char *>(bytes), (uint32_t)n);
    s->endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s->needByteSwap = ORXCdrStream_needByteSwapFor(s->endianness, s->nativeEndianness);
}

/* Serializes a TypeObject body (no header); empty on failure. */
inline std::vector<uint8_t> serializeBody(const ORXCdrTypeObject *t, bool bigEndian, void *options = nullptr)
{
    std::vector<uint8_t> buffer(1 << 20, 0);
    ORXCdrStream s;
    streamOver(&s, buffer.data(), buffer.size(), bigEndian);
    if (!ORXCdrTypeObjectPlugin_serialize(nullptr, t, &s, 0, 0, 1, options)) {
        return {};
    }
    buffer.resize((size_t)(s.cursor - s.bufferStart));
    return buffer;
}

inline ORXCdrTypeObjectTypeLibraryElement *element(ORXCdrTypeObjectTypeLibrary *lib, uint32_t i)
{
    return &lib->element.contiguous_buffer[i];
}

} // namespace totest

/* ---- Hand-written wire fixtures ---------------------------------------------
 * Values are written as hex by hand, already padded inside; these helpers
 * only frame them (a parameter header with the value's length, padded to 4
 * bytes). Big-endian throughout. */
namespace totest {

inline std::string hex32(uint32_t v)
{
    char b[9];
    snprintf(b, sizeof(b), "%08x", v);
    return b;
}
inline std::string hex16(uint16_t v)
{
    char b[5];
    snprintf(b, sizeof(b), "%04x", v);
    return b;
}
inline std::string compact(const std::string &hex)
{
    std::string out;
    for (char c : hex) {
        if (isxdigit((unsigned char)c)) {
            out += (char)tolower(c);
        }
    }
    return out;
}
inline std::string padded(const std::string &value)
{
    std::string v = compact(value);
    while ((v.size() / 2) % 4 != 0) {
        v += "00";
    }
    return v;
}
/* Extended parameter header: 7f01 0008 id length. */
inline std::string ext(uint32_t id, const std::string &value)
{
    const std::string v = padded(value);
    return "7f010008" + hex32(id) + hex32((uint32_t)(v.size() / 2)) + v;
}
/* Short parameter header: id length. */
inline std::string shortp(uint16_t id, const std::string &value)
{
    const std::string v = padded(value);
    return hex16(id) + hex16((uint16_t)(v.size() / 2)) + v;
}
inline const std::string END = "7f020000";
/* Parameters 0 and 1 of a type description: property and annotations. */
inline std::string typeParams(const std::string &property, const std::string &annotations = "00000000")
{
    return ext(0, property) + ext(1, annotations);
}
/* A library element: discriminator (short header), branch parameter. */
inline std::string elementHex(uint16_t kind, uint32_t branchId, const std::string &branch)
{
    return shortp(0, hex16(kind)) + ext(branchId, branch) + END;
}
/* A TypeObject body whose library holds the given elements. */
inline std::string typeObjectHex(const std::vector<std::string> &elements, const std::string &root)
{
    std::string library = hex32((uint32_t)elements.size());
    for (const auto &e : elements) {
        library += e;
    }
    return ext(0, library) + ext(1, root) + END;
}

} // namespace totest

#endif /* tests_cdr_typeObject_TypeObjectTestSupport_h */
