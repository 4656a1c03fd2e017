/* Fuzz target: the readers of builtin parameter values on arbitrary bytes.
 * The first byte picks the reader (low 7 bits) and the byte order (high
 * bit); the rest is the parameter value. Whatever the reader answers, every
 * pool buffer it took is either held by the value or back in the pool, and
 * a value read successfully stays inside its buffer. Selectors 19 to 21:
 * the data holder, the content filter property and the TypeInformation. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/builtin/ContentFilterParameters.h"
#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/LocatorParameters.h"
#include "disc/builtin/PropertyParameters.h"
#include "disc/builtin/QosParameters.h"
#include "disc/builtin/SecurityParameters.h"
#include "disc/builtin/TypeParameters.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {


// These live across inputs and are created on the first one. Each input has to leave them with no
// buffer in use, or the count would carry over into the checks of later inputs.
VRAKFastBufferPool *g_small;
VRAKFastBufferPool *g_large;
VRAKFastBufferPool *g_typeInformation;
ORXCdrTypeObjectFactory *g_factory;

// The size is that of one buffer, in bytes. A reader that needs more than this for a value cannot
// be served from the pool.
VRAKFastBufferPool *makePool(int32_t size)
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = {2, 2, 0};
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, "fuzz", 0);
}

// Counts the buffers handed out and not yet returned; zero after a run means that nothing leaked.
int32_t inUse(VRAKFastBufferPool *pool)
{
    VRAKFastBufferPoolInfo info{};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

// Readers leave the pointer null when they hold no buffer, so callers can pass the member on
// without testing it.
void giveBack(VRAKFastBufferPool *pool, void *buffer)
{
    if (buffer != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
    }
}

// The three readers share one signature, so a table indexed by the remainder of which selects
// among them.
void readOctets(int which, ORXCdrStream *s)
{
    static int32_t (*const readers[])(VRAKFastBufferPool *, PRESSequenceOctet *, ORXCdrStream *) = {
        DISCBuiltin_deserializeUserDataQosPolicy, DISCBuiltin_deserializeGroupDataQosPolicy,
        DISCBuiltin_deserializeTopicDataQosPolicy};
    PRESSequenceOctet v{};
    if (readers[which % 3](g_small, &v, s)) {
        zephFuzzCheck(v.length <= v.maximum);
    }
    // Done after a failed read too, since a reader may leave its buffer in the value.
    giveBack(g_small, v.buffer);
}

// Runs one of two readers that fill the same type. Both have to end a non-empty value with a NUL,
// but only the null-delimited form may contain further NULs before it.
void readNames(bool nul, ORXCdrStream *s)
{
    PRESSequenceString v{};
    const int32_t rc = nul ? DISCBuiltin_deserializeNullDelimitedStringSequence(g_small, &v, s)
                           : DISCBuiltin_deserializePartitionQosPolicy(g_small, &v, s);
    if (rc) {
        zephFuzzCheck(v.length <= v.maximum && (v.length == 0 || v.buffer[v.length - 1] == '\0'));
        if (!nul) {
            // The first NUL has to be the last counted byte. For "A,B" strlen gives 3 and the
            // length is 4, while a value such as "ab", NUL, "c", NUL with length 5 would fail
            // here.
            zephFuzzCheck(v.length == 0 || strlen(v.buffer) + 1 == v.length);
        }
    } else {
        // After a failure the reader itself must have returned its buffer, so the call below has
        // nothing left to do.
        zephFuzzCheck(v.buffer == nullptr);
    }
    giveBack(g_small, v.buffer);
}

// Each expression has to lie inside the one buffer that the value holds. Its length counts the
// terminator, so the NUL is expected at expressionLength - 1.
void readFilter(ORXCdrStream *s)
{
    PRESSequenceLocatorFilterProperty v{};
    if (DISCBuiltin_deserializeLocatorFilterQosProperty(g_large, &v, s) && v.length > 0) {
        // One past the last byte; an expression may end exactly here.
        const char *end = v.buffer + v.bufferMaximum;
        for (uint32_t i = 0; i < v.length; ++i) {
            const PRESLocatorFilter &f = v.filters[i];
            zephFuzzCheck(f.locatorCount >= 0 && f.locatorCount <= DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX);
            zephFuzzCheck(f.filterExpression >= v.buffer && f.filterExpression + f.expressionLength <= end);
            zephFuzzCheck(f.filterExpression[f.expressionLength - 1] == '\0');
        }
    }
    // Outside the condition, so that a failed read or an empty filter list also gives up a buffer
    // it may hold.
    giveBack(g_large, v.buffer);
}

/* A data holder read whole stays inside its buffer; a pool buffer is held
 * only while the data holder is. */
void readDataHolder(ORXCdrStream *s)
{
    DISCBuiltinDataHolder v;
    // Gives the members a defined state, because the variable is declared without an initializer
    // and is examined even when the read fails.
    DISCBuiltinDataHolder_initialize(&v);
    if (DISCBuiltin_deserializeDataHolder(&v, g_small, s)) {
        zephFuzzCheck(v.classId != nullptr && v.properties.length <= v.properties.maximum);
        for (uint32_t i = 0; i < v.properties.length; ++i) {
            // A string copied from the stream brought its NUL along, so its strlen has to stay
            // below the size of the whole value. Running past the buffer inside strlen would show
            // up here as well.
            zephFuzzCheck(strlen(v.properties.contiguous_buffer[i].name) < s->length);
            zephFuzzCheck(strlen(v.properties.contiguous_buffer[i].value) < s->length);
        }
        for (uint32_t i = 0; i < v.binaryProperties.length; ++i) {
            const DISCBuiltinBinaryProperty &b = v.binaryProperties.contiguous_buffer[i];
            zephFuzzCheck(strlen(b.name) < s->length && b.value.length <= s->length);
            /* The value's bytes lie behind the class id, in the buffer. */
            zephFuzzCheck(b.value.length == 0 || (const char *)b.value.contiguous_buffer > v.classId);
        }
        // The holder goes back through its own delete function, which has to report success with
        // 1, not through giveBack.
        zephFuzzCheck(DISCBuiltin_deleteDataHolder(g_small, &v) == 1);
    } else {
        zephFuzzCheck(v.classId == nullptr);
    }
}

// On success there is always a buffer, with at least the final NUL in it, and it is returned in
// that branch. On failure the pointer has to be null, so nothing remains to be returned.
void readContentFilter(ORXCdrStream *s)
{
    PRESContentFilterProperty v{};
    if (DISCBuiltin_deserializeContentFilterProperty(g_large, &v, s)) {
        zephFuzzCheck(v.length <= (uint32_t)v.maximum && v.parameterCount >= 0);
        zephFuzzCheck(v.buffer[v.length - 1] == '\0');
        giveBack(g_large, v.buffer);
    } else {
        zephFuzzCheck(v.buffer == nullptr);
    }
}

// The selector wraps at 22, so several first bytes reach the same reader: 0, 22 and 44 all read a
// policy kind. Cases without a check of their own rely on the stream and pool checks made after
// the call.
void readOne(unsigned selector, ORXCdrStream *s, uint32_t length)
{
    switch (selector % 22) {
    case 0: {
        int32_t v;
        DISCBuiltin_deserializeQosPolicyKind(&v, s);
        break;
    }
    case 1: {
        PRESServiceQosPolicy v{};
        if (DISCBuiltin_deserializeServiceQosPolicy(&v, s)) zephFuzzCheck(v.kind >= 0 && v.kind <= 9);
        break;
    }
    case 2: {
        PRESDataRepresentationQosPolicy v{};
        // The record stores at most four values, so a larger length would lead later users past
        // the array.
        if (DISCBuiltin_deserializeDataRepresentationQosPolicy(&v, s)) zephFuzzCheck(v.length <= 4);
        break;
    }
    case 3: {
        PRESLivelinessQosPolicy v{};
        DISCBuiltin_deserializeLivelinessQosPolicy(&v, s);
        break;
    }
    case 4: {
        PRESDurabilityServiceQosPolicy v{};
        DISCBuiltin_deserializeDurabilityServiceQosPolicy(&v, s);
        break;
    }
    case 5: {
        PRESPresentationQosPolicy v{};
        DISCBuiltin_deserializePresentationQosPolicy(&v, s);
        break;
    }
    case 6: {
        PRESTypeConsistencyEnforcementQosPolicy v{};
        DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(&v, s, length);
        break;
    }
    case 7: readOctets((int)(selector / 14), s); break;
    case 8: readNames(false, s); break;
    case 9: readNames(true, s); break;
    case 10: {
        PRESEntityNameQosPolicy v{};
        if (DISCBuiltin_deserializeEntityNameQosPolicyName(g_small, &v, s)) zephFuzzCheck(strlen(v.name) < 256);
        giveBack(g_small, v.name);
        break;
    }
    case 11: {
        PRESProductVersion v{};
        DISCBuiltin_deserializeProductVersion(&v, s);
        break;
    }
    case 12: readFilter(s); break;
    // Both readers work on the same stream, so the second starts wherever the first left the
    // cursor.
    case 14: {
        DISCSecurityProtectionInfo v{};
        DISCBuiltin_deserializeEndpointSecurityProtectionInfo(&v, s);
        PRESParticipantSecurityVendorProtectionInfo w{};
        DISCBuiltin_deserializeParticipantVendorSecurityProtectionInfo(&w, s);
        break;
    }
    case 15: {
        PRESParticipantSecurityAlgorithmInfo v{};
        // The second reader runs only if the first succeeded; both fill parts of the same record.
        if (DISCBuiltin_deserializeSignatureAlgorithms(&v, s, length)) {
            DISCBuiltin_deserializeKeyEstablishmentAlgorithms(&v, s, length);
        }
        break;
    }
    case 16: {
        PRESParticipantSecurityAlgorithmInfo v{};
        DISCBuiltin_deserializeParticipantCipherAlgorithms(&v, s, length);
        break;
    }
    case 17: {
        // The factory creates the type object and has to delete it. Otherwise its deserialization
        // pool would still count a buffer in use after the run.
        ORXCdrTypeObject *t = DISCBuiltin_deserializeTypeObjectLb(nullptr, s, g_factory, nullptr);
        if (t != nullptr) {
            ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, t);
        }
        break;
    }
    case 13: {
        PRESTransportInfoSeq v{};
        if (DISCBuiltin_deserializeTransportInfoSeq(g_small, &v, s)) zephFuzzCheck(v.length <= v.maximum);
        giveBack(g_small, v.items);
        break;
    }
    case 18: {
        // An empty list is left out of the checks, as it need not have items or a string area. For
        // the others each name and value has to start inside the string area.
        PRESSequenceProperty v{};
        if (DISCBuiltin_deserializePropertyQosPolicyI(s, &v, g_large, 8, 512, (int32_t)(selector & 1), "fuzz") &&
            v.length > 0) {
            zephFuzzCheck(v.length <= v.maximum && v.stringUsed <= v.stringCapacity);
            for (uint32_t i = 0; i < v.length; ++i) {
                zephFuzzCheck(v.items[i].name >= v.stringArea && v.items[i].value < v.stringArea + v.stringCapacity);
            }
        }
        giveBack(g_large, v.items);
        break;
    }
    case 19: readDataHolder(s); break;
    case 20: readContentFilter(s); break;
    case 21: {
        // Read and deleted with the same pool, so its count is back at zero for the check after
        // the run.
        DDS_XTypes_TypeInformation *info = DISCBuiltin_deserializeTypeInformation(
            s, g_typeInformation, ORXXCdrTypeObjectV2_getTypeInformationPrograms());
        DISCBuiltin_deleteTypeInformation(g_typeInformation, info);
        break;
    }
    default: break;
    }
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // At least the selector byte is needed; a size of 1 is valid and gives an empty value.
    if (size < 1 || size > 65536) {
        return 0;
    }
    // g_small doubles as the mark that the setup has been done.
    if (g_small == nullptr) {
        g_small = makePool(64);
        g_large = makePool(8192);
        g_factory = ORXCdrTypeObjectFactory_new(-1, 65536, 256, 256, nullptr);
        g_typeInformation = makePool((int32_t)sizeof(DDS_XTypes_TypeInformation));
        // The type information reader is handed these programs, so they have to exist before the
        // first input is read. Without them the run ends at once instead of passing inputs that
        // test nothing.
        if (!ORXXCdrTypeObjectV2_createTypeObjectV2Programs()) {
            __builtin_trap();
        }
    }
    /* An exact-size copy, so reading past the value is caught. */
    std::vector<char> bytes(data + 1, data + size);
    ORXCdrStream s;
    memset(&s, 0, sizeof(s));
    s.bufferStart = bytes.data();
    // CDR alignment is counted from the start of the value, not from its address in memory.
    s.alignmentOrigin = s.bufferStart;
    s.cursor = s.bufferStart;
    s.length = (uint32_t)bytes.size();
    // As an example, a first byte of 0x93 has the high bit set, so the value is read as
    // big-endian; the low bits give 0x13 = 19, the data holder.
    const bool bigEndian = (data[0] & 0x80) != 0;
    s.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s.needByteSwap = bigEndian ? 1 : 0;
    readOne(data[0] & 0x7Fu, &s, s.length);
    // The cursor may stand at the end of the value but not beyond it, whether the read succeeded
    // or not.
    zephFuzzCheck(s.cursor >= s.bufferStart && s.cursor <= s.bufferStart + s.length);
    zephFuzzCheck(inUse(g_small) == 0 && inUse(g_large) == 0 && inUse(g_typeInformation) == 0);
    // The factory may have no deserialization pool, and then there is nothing to count.
    zephFuzzCheck(g_factory->deserializationPool == nullptr || inUse(g_factory->deserializationPool) == 0);
    return 0;
}
