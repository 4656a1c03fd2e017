/* Building a heap-form TypeObject from a TypeCode.
 *
 * Every constructed type reachable from the TypeCode becomes one element of
 * a type library; scoped names ("M::N::Point") become nested modules; every
 * type's id is 8 bytes of the MD5 digest of its serialized description, taken
 * while the description carries an empty own id and its scoped name, so
 * equal descriptions on two participants get equal ids.
 *
 * The recursion keeps a path of the TypeCodes being converted: a member
 * whose type is already on the path (a recursive type) is left out, and the
 * path length is bounded. Library element arrays grow by one element at a
 * time and may move while a nested type is added, so elements are reached
 * by index, never by a kept address.
 *
 * Everything built here belongs to the calling thread; the translate-
 * unbounded switch is a process-wide flag read without a lock.
 */
#include <stdio.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/TypeCode.h"

using namespace zeph::cdr::detail;

namespace {

// Read by fillString and fillBounds while they store a bound. When it is nonzero, a length equal
// to ORX_XCDR_UNBOUNDED_SIZE_DEFAULT is stored as 0 and other lengths are kept. nameFromTypeCode
// does not look at it, so a type's composed name keeps the real length either way.
volatile uint8_t g_translateUnboundedToZero = 0;

// The longest name plus its terminator. appendText and heapCopy both stop at
// ORX_CDR_TYPE_OBJECT_NAME_MAX characters, so a name that fits this buffer can also be copied to
// the heap.
constexpr uint32_t FROM_TC_NAME_BUFFER = ORX_CDR_TYPE_OBJECT_NAME_MAX + 1;
// Shared by assertType and the fill helpers, so the failure lines of one conversion carry the same
// method name whichever helper logs them.
const char *const ASSERT_METHOD = "ORXCdrTypeObject_assertTypeFromTypeCode";

// One link of the chain of TypeCodes being converted, innermost first. Each node is a local of one
// assertType call and points outward to the caller's node, so nothing is allocated or freed, and a
// node must not be kept after that call returns. The outermost type has depth 0.
struct FromTcPathNode {
    const FromTcPathNode *previous;
    const ORXCdrTypeCode *typeCode;
    uint32_t depth;
};

// Compares TypeCode addresses, not names or contents: two separate TypeCodes that describe the
// same type count as different here. A null path, as for the outermost type, holds nothing.
bool onPath(const FromTcPathNode *path, const ORXCdrTypeCode *tc) noexcept
{
    for (; path != nullptr; path = path->previous) {
        if (path->typeCode == tc) {
            return true;
        }
    }
    return false;
}

/* TypeCode kind -> TypeObject kind of the primitive descriptions; -1: not primitive. */
int primitiveKind(uint32_t tcKind) noexcept
{
    // The results serve as index into g_primitive, as type id kind and as primitive id, so a new
    // value needs a slot in that array and a name in primitiveDescriptionName. The largest, 25, is
    // why g_primitive has 26 entries; 14 to 23 are not produced here.
    switch (tcKind) {
    case ORX_CDR_TK_NULL: return 0;
    case ORX_CDR_TK_BOOLEAN: return 1;
    case ORX_CDR_TK_OCTET: return 2;
    case ORX_CDR_TK_SHORT: return 3;
    case ORX_CDR_TK_USHORT: return 4;
    case ORX_CDR_TK_LONG: return 5;
    case ORX_CDR_TK_ULONG: return 6;
    case ORX_CDR_TK_LONGLONG: return 7;
    case ORX_CDR_TK_ULONGLONG: return 8;
    case ORX_CDR_TK_FLOAT: return 9;
    case ORX_CDR_TK_DOUBLE: return 10;
    case ORX_CDR_TK_LONGDOUBLE: return 11;
    case ORX_CDR_TK_CHAR: return 12;
    case ORX_CDR_TK_WCHAR: return 13;
    case ORX_CDR_TK_INT8: return 24;
    case ORX_CDR_TK_UINT8: return 25;
    default: return -1;
    }
}

/* Names of the shared primitive descriptions, by TypeObject kind. */
const char *primitiveDescriptionName(int kind) noexcept
{
    // The order must follow the numbers of primitiveKind: ORX_CDR_TK_LONG maps to 5, and NAMES[5]
    // is "Int32". This table names the shared descriptions, while primitiveTypeName supplies the
    // text for composed names; they differ for the 8-bit character, "Char" here and "Char8" there.
    static const char *const NAMES[] = {"Null",  "Boolean", "Byte",    "Int16",   "UInt16",   "Int32", "UInt32",
                                        "Int64", "UInt64",  "Float32", "Float64", "Float128", "Char",  "Char32"};
    if (kind >= 0 && kind <= 13) {
        return NAMES[kind];
    }
    // Everything outside the table except 24 ends up as "UInt8", so the argument has to be a value
    // primitiveKind returned, and not its -1.
    return kind == 24 ? "Int8" : "UInt8";
}

/* Type names of primitive TypeCode kinds (index: TypeCode kind). */
const char *primitiveTypeName(uint32_t tcKind) noexcept
{
    // Null tells nameFromTypeCode that the name must be composed or read from the TypeCode.
    // ORX_CDR_TK_NULL has no case, although primitiveKind counts it as primitive, so its name
    // comes out empty.
    switch (tcKind) {
    case ORX_CDR_TK_SHORT: return "Int16";
    case ORX_CDR_TK_LONG: return "Int32";
    case ORX_CDR_TK_USHORT: return "UInt16";
    case ORX_CDR_TK_ULONG: return "UInt32";
    case ORX_CDR_TK_FLOAT: return "Float32";
    case ORX_CDR_TK_DOUBLE: return "Float64";
    case ORX_CDR_TK_BOOLEAN: return "Boolean";
    case ORX_CDR_TK_CHAR: return "Char8";
    case ORX_CDR_TK_OCTET: return "Byte";
    case ORX_CDR_TK_LONGLONG: return "Int64";
    case ORX_CDR_TK_ULONGLONG: return "UInt64";
    case ORX_CDR_TK_LONGDOUBLE: return "Float128";
    case ORX_CDR_TK_WCHAR: return "Char32";
    case ORX_CDR_TK_INT8: return "Int8";
    case ORX_CDR_TK_UINT8: return "UInt8";
    default: return nullptr;
    }
}

// The kinds whose name is read from the TypeCode and may be scoped. libraryFor puts them into
// modules by that name; strings, sequences and arrays get a composed name and stay in the root
// library.
bool isNamedKind(uint32_t k) noexcept
{
    return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_UNION || k == ORX_CDR_TK_ENUM || k == ORX_CDR_TK_ALIAS ||
           k == ORX_CDR_TK_VALUE;
}

// Writes *kind on success alone, so callers must not read it after a false return. A null TypeCode
// gives false, which lets callers pass on the result of a getter unchecked.
bool kindOf(const ORXCdrTypeCode *tc, uint32_t *kind) noexcept
{
    ORXCdrTCKind k;
    if (tc == nullptr || !ORXCdrTypeCode_get_kindFunc(tc, &k)) {
        return false;
    }
    *kind = (uint32_t)k;
    return true;
}

// Appends the whole text or nothing: on false the buffer still holds what it held before. The
// buffer must be terminated and have FROM_TC_NAME_BUFFER bytes, because its size is not passed in.
bool appendText(char *buffer, const char *text) noexcept
{
    const size_t used = strlen(buffer);
    const size_t n = strlen(text);
    // The sum excludes the terminator, hence the >=: a result of exactly
    // ORX_CDR_TYPE_OBJECT_NAME_MAX characters still fits, one more does not.
    if (used + n >= FROM_TC_NAME_BUFFER) {
        return false;
    }
    memcpy(buffer + used, text, n + 1);
    return true;
}

// Writes the type's name into a buffer of FROM_TC_NAME_BUFFER bytes. Collections are composed from
// kind, bounds and content name: an array [3][4] of ORX_CDR_TK_LONG becomes "array_3_4_Int32", and
// a sequence of at most 10 strings of at most 255 characters becomes
// "sequence_10_string_255_character". withNamespaces matters just for a named type at the
// outermost level. After a false return the buffer may hold part of a name.
bool nameFromTypeCode(char *buffer, const ORXCdrTypeCode *tc, bool withNamespaces, uint32_t depth) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObject_getNameFromTypeCode";
    uint32_t kind;
    if (!kindOf(tc, &kind)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "TypeCode kind");
        return false;
    }
    // Only sequences and arrays recurse, one level for each nested collection. Every level keeps
    // its own part buffer on the stack, so this limit bounds stack use as well as time.
    if (depth > ORX_CDR_TYPECODE_MAX_DEPTH) {
        return false;
    }
    // appendText finds the end with strlen, so the buffer must be a valid empty string before the
    // first append. It is also the result for kinds that have no name.
    buffer[0] = '\0';
    if (const char *p = primitiveTypeName(kind)) {
        return appendText(buffer, p);
    }
    // Used twice for a collection: first for each "_<bound>" piece, then for the name of the
    // content type. The pieces are already in buffer when the content name overwrites it.
    char part[FROM_TC_NAME_BUFFER];
    switch (kind) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: {
        uint32_t length;
        if (!ORXCdrTypeCode_get_length(tc, &length)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode string maximum length");
            return false;
        }
        snprintf(buffer, FROM_TC_NAME_BUFFER,
                 kind == ORX_CDR_TK_STRING ? "string_%u_character" : "string_%u_widecharacter", length);
        return true;
    }
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY: {
        const ORXCdrTypeCode *content = ORXCdrTypeCode_get_content_type(tc);
        if (content == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode content");
            return false;
        }
        appendText(buffer, kind == ORX_CDR_TK_SEQUENCE ? "sequence" : "array");
        // A sequence is treated as having one dimension, its maximum length, so the loop below
        // serves both kinds.
        uint32_t count = 1;
        if (kind == ORX_CDR_TK_ARRAY && !ORXCdrTypeCode_get_array_dimension_count(tc, &count)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode array dimension count");
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v;
            const bool ok = kind == ORX_CDR_TK_ARRAY ? ORXCdrTypeCode_get_array_dimension(tc, i, &v)
                                                     : ORXCdrTypeCode_get_length(tc, &v);
            if (!ok) {
                ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                             kind == ORX_CDR_TK_ARRAY ? "TypeCode array dimension"
                                                                      : "TypeCode sequence maximum length");
                return false;
            }
            snprintf(part, sizeof(part), "_%u", v);
            if (!appendText(buffer, part)) {
                ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                             kind == ORX_CDR_TK_ARRAY
                                                 ? "TypeCode array dimension to type name string"
                                                 : "TypeCode sequence max length to type name string");
                return false;
            }
        }
        // The content name is scoped even when the caller asked for a short one. Collections all
        // go into the root library, where findTypeByName compares names: with short content names,
        // sequences of A::P and of B::P would both be "sequence_10_P" and the second would get the
        // id of the first.
        if (!nameFromTypeCode(part, content, true, depth + 1)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "Name from TypeCode");
            return false;
        }
        if (!appendText(buffer, "_") || !appendText(buffer, part)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                         "Content type name to type name string; type name is too long");
            return false;
        }
        return true;
    }
    default: break;
    }
    if (isNamedKind(kind)) {
        const char *name = ORXCdrTypeCode_get_name(tc);
        if (name == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode name");
            return false;
        }
        // The short name is what follows the last ':', so "M::N::Point" gives "Point"; a name
        // without a ':' is taken whole. With namespaces the search is skipped and the full name is
        // used.
        const char *shortName = withNamespaces ? nullptr : strrchr(name, ':');
        const char *text = shortName != nullptr ? shortName + 1 : name;
        if (!appendText(buffer, text)) {
            ORXCdrTypeObject_logTemplate(
                ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                withNamespaces ? "TypeCode name to type name string, type code name is too long (namespaces)"
                               : "TypeCode name to type name string, type code name is too long (no namespaces)");
            return false;
        }
        return true;
    }
    /* Any other kind: the empty name (buffer already cleared). */
    return true;
}

// Gives *dst a heap copy that the caller owns. The old pointer is overwritten without being freed,
// so a name already there must be released first, as setName in fillType does. A source longer
// than ORX_CDR_TYPE_OBJECT_NAME_MAX is refused and leaves *dst null.
bool heapCopy(char **dst, const char *src) noexcept
{
    const size_t n = strlen(src);
    *dst = nullptr;
    if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX || !ORXOsapiHeap_allocateString(dst, n)) {
        return false;
    }
    memcpy(*dst, src, n + 1);
    return true;
}

/* Appends one zeroed element to an owned sequence; its index in *index. */
template <class Seq, class T>
bool appendZeroed(Seq *seq, uint32_t *index) noexcept
{
    // A zero-filled sequence, such as that of a module assertModule has just made, lacks the magic
    // number and is set up as an owned, empty sequence on its first append.
    if (seq->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        memset((void *)seq, 0, sizeof(*seq));
        seq->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
        seq->owned = 1;
        seq->element_allocation_params = {1, 0, 1};
        seq->element_deallocation_params = {1, 1};
        seq->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
    }
    // Two cases skip the reallocation. With spare room the next slot is taken: length 2 of maximum
    // 5 gives index 2 and length 3. A full sequence that does not own its buffer fails, since its
    // memory is not ours to resize.
    if (!seq->owned || seq->length != seq->maximum) {
        /* Room already there (a reserved array): use the next slot. */
        if (seq->length < seq->maximum) {
            *index = seq->length++;
            memset((void *)&seq->contiguous_buffer[*index], 0, sizeof(T));
            return true;
        }
        return false;
    }
    T *array = seq->contiguous_buffer;
    // Grows by exactly one: with length and maximum both 3, n is 4 and the new element has index
    // 3. The buffer may move here, which makes every element address taken earlier invalid.
    const uint32_t n = seq->length + 1;
    if (!ORXOsapiHeap_reallocateArray(&array, n, T)) {
        return false;
    }
    // Reallocation leaves the added element undefined. It has to be zero because later code relies
    // on it: a null name marks a type not yet finished, and a missing magic number marks an unused
    // sequence.
    memset((void *)&array[n - 1], 0, sizeof(T));
    seq->contiguous_buffer = array;
    seq->maximum = n;
    seq->length = n;
    *index = n - 1;
    return true;
}

/* Gives a zero-filled owned sequence room for n zeroed elements, length 0. */
template <class Seq, class T>
bool reserveZeroed(Seq *seq, uint32_t n) noexcept
{
    // Whatever the sequence held is forgotten, not freed, so it must not be used on one that
    // already has elements. The length stays 0 and callers raise it as they complete elements, so
    // after an early failure it tells how many were really built.
    memset((void *)seq, 0, sizeof(*seq));
    seq->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    seq->owned = 1;
    seq->element_allocation_params = {1, 0, 1};
    seq->element_deallocation_params = {1, 1};
    seq->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
    // Zero elements give a valid empty sequence with a null buffer and no allocation, so this case
    // cannot fail. A structure without members and a new root library use it.
    if (n == 0) {
        return true;
    }
    T *array = nullptr;
    if (!ORXOsapiHeap_allocateArray(&array, n, T)) {
        return false;
    }
    memset((void *)array, 0, (size_t)n * sizeof(T));
    seq->contiguous_buffer = array;
    seq->maximum = n;
    return true;
}

// The address holds until the next append to the same library. Call it again after anything that
// may reach assertType. The index is not checked against the length.
ORXCdrTypeObjectTypeLibraryElement *elementAt(ORXCdrTypeObjectTypeLibrary *lib, uint32_t i) noexcept
{
    return &lib->element.contiguous_buffer[i];
}

/* Shared primitive descriptions (never freed). */
ORXCdrTypeObjectType g_primitive[26];

const ORXCdrTypeObjectType *primitiveDescription(int kind) noexcept
{
    // kind indexes the array directly, so it must be a non-negative result of primitiveKind.
    ORXCdrTypeObjectType *t = &g_primitive[kind];
    /* Filled on every use with the same constant values, so concurrent
     * callers write identical bytes. */
    t->property.flag = ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL;
    t->property.type_id.kind = (uint16_t)kind;
    t->property.type_id.value.primitive_type_id = (uint16_t)kind;
    // The name is a string literal behind a const_cast. These records are shared by all
    // conversions, so the name must not be passed to freeName or changed in place.
    t->property.name = const_cast<char *>(primitiveDescriptionName(kind));
    return t;
}

// Returns the library of the module called name directly inside lib, making both when missing. The
// child library is a heap structure of its own, so its address stays good when the element array
// of lib moves; this is why libraryFor can walk down by pointer while elements have to be reached
// by index.
ORXCdrTypeObjectTypeLibrary *assertModule(ORXCdrTypeObjectTypeLibrary *lib, const char *name) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObject_assertModule";
    const uint32_t n = lib->element.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? lib->element.length : 0;
    for (uint32_t i = 0; i < n; ++i) {
        ORXCdrTypeObjectTypeLibraryElement *e = elementAt(lib, i);
        // The kind is tested before the module branch of the element is read, as other kinds hold
        // a type there. A type that has the same name as the module therefore does not match.
        if (e->kind == ORX_CDR_TYPE_OBJECT_MODULE && e->_u.module.name != nullptr &&
            strcmp(e->_u.module.name, name) == 0) {
            return e->_u.module.library;
        }
    }
    uint32_t index;
    if (!appendZeroed<ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement>(&lib->element,
                                                                                                 &index)) {
        ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)(n + 1),
                                  (int)sizeof(ORXCdrTypeObjectTypeLibraryElement));
        return nullptr;
    }
    // Fetched after the append, because the array may have moved. If a later step fails, the
    // half-made module stays in lib; the failure ends the whole conversion and
    // ORXCdrTypeObject_createFromTypeCode finalizes everything below the root.
    ORXCdrTypeObjectTypeLibraryElement *e = elementAt(lib, index);
    e->kind = ORX_CDR_TYPE_OBJECT_MODULE;
    if (!heapCopy(&e->_u.module.name, name)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Module name (%zu bytes)", strlen(name) + 1);
        return nullptr;
    }
    ORXCdrTypeObjectTypeLibrary *child = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&child, ORXCdrTypeObjectTypeLibrary)) {
        ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                  (int)sizeof(ORXCdrTypeObjectTypeLibrary));
        return nullptr;
    }
    // Zero bytes are enough here: readers test the magic number and see an empty library, and the
    // first append sets up the sequence.
    memset(child, 0, sizeof(*child));
    e->_u.module.library = child;
    return child;
}

/* The type id of element i: MD5 over its description serialized big-endian. */
bool computeTypeId(ORXCdrTypeObjectTypeLibraryElement *e) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectTypeLibraryElement_getTypeId";
    // Modules and other elements that are not types have no description to hash. The test relies
    // on the type kinds forming one range from enumeration to annotation.
    if (e->kind < ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE || e->kind > ORX_CDR_TYPE_OBJECT_ANNOTATION_TYPE) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_PRECONDITION_FAILURE_s, "unexpected TypeObject element kind");
        return false;
    }
    // The size is worked out first so that the description fits one buffer. A size of 0 is handled
    // as a failure, in the same branch as a failed allocation.
    const uint32_t size = ORXCdrTypeObjectTypeLibraryElement_getBranchSerializedSize(e);
    char *buffer = nullptr;
    if (size == 0 || !ORXOsapiHeap_allocateBufferAligned(&buffer, size, 8)) {
        ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, (int)size, 8);
        return false;
    }
    // Serialization may skip over alignment gaps without writing them. Zeroed gaps keep the digest
    // the same from run to run; leftover heap bytes there would change the id of an unchanged
    // type.
    memset(buffer, 0, size);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, size);
    // A fixed byte order makes the digest independent of the host. needByteSwap is derived from it
    // and must be set afterwards, or a little-endian host would hash its own order.
    stream.endianness = ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    stream.encapsulationId = ORX_CDR_ENCAPSULATION_ID_CDR_BE;
    if (!ORXCdrTypeObjectTypeLibraryElement_serializeBranch(e, &stream)) {
        ORXCdrTypeObject_logError(METHOD, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "Type");
        ORXOsapiHeap_freeBufferAligned(buffer);
        return false;
    }
    uint8_t digest[16];
    // Hashes the bytes up to the cursor, not the size of the buffer, so spare room at the end has
    // no influence on the id.
    ORXOsapiMD5_computeMD5(digest, buffer, (uint32_t)(stream.cursor - stream.bufferStart));
    ORXOsapiHeap_freeBufferAligned(buffer);
    // Folds digest bytes 8 to 15 into one number, byte 8 ending up most significant: 01 02 03 04
    // 05 06 07 08 gives 0x0102030405060708. Shifting instead of copying memory gives the same
    // value on every host.
    uint64_t value = 0;
    for (int i = 8; i < 16; ++i) {
        value = (value << 8) | digest[i];
    }
    // The id is written after hashing. A second call on the same element would hash the id as part
    // of the description and give another value, so the id must be cleared first, as fillType
    // does.
    ORXCdrTypeObjectType *head = ORXCdrTypeObjectTypeLibraryElement_getType(e);
    head->property.type_id.kind = e->kind;
    head->property.type_id.value.constructed_type_id = value;
    return true;
}

// The state of one conversion. assertType is the entry and calls itself indirectly: it adds an
// element, fillByKind passes it to the filler for its kind, and fillStructure, fillUnion and
// fillCollection call assertType again for the types they refer to. fillType closes each element
// with flags, id and name. A false return ends the conversion at every level.
struct Builder {
    // Turns false, and stays so, when a bitfield member or a kind without an element kind is met.
    // It separates a type that cannot be described from a real error.
    bool supported = true;
    /* The TypeObject's own library: every type, nested ones included, is
     * placed from here, so a scoped name gives the same modules wherever the
     * type is first met. */
    ORXCdrTypeObjectTypeLibrary *root = nullptr;

    // The log level for callers that merely report a nested failure. After an unsupported type the
    // outer lines are warnings like the first one, so an expected refusal does not show up as a
    // chain of errors.
    uint16_t nestedLevel() const noexcept { return supported ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING; }
    bool assertType(ORXCdrTypeObjectTypeLibrary *lib, const ORXCdrTypeCode *tc, const FromTcPathNode *path,
                    ORXCdrTypeObjectTypeId *id) noexcept;
    bool fillType(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc) noexcept;
    bool fillStructure(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                       const FromTcPathNode *path) noexcept;
    bool fillUnion(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc,
                   const FromTcPathNode *path) noexcept;
    bool memberType(ORXCdrTypeObjectTypeLibrary *lib, const ORXCdrTypeCode *tc, uint32_t j, const FromTcPathNode *path,
                    ORXCdrTypeObjectMember *m, bool *leftOut) noexcept;
    ORXCdrTypeObjectTypeLibrary *libraryFor(const ORXCdrTypeCode *tc, uint32_t kind) noexcept;
    bool fillCollection(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                        const FromTcPathNode *node) noexcept;
    bool fillByKind(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                    const FromTcPathNode *node, const char **what) noexcept;
};

// The last step for an element. Bounds, members and referenced ids must be in place before it,
// since the id is a digest of the whole description. It adds no elements, so the addresses e and
// head stay good throughout.
bool Builder::fillType(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObject_fillType";
    ORXCdrTypeObjectTypeLibraryElement *e = elementAt(lib, index);
    ORXCdrTypeObjectType *head = ORXCdrTypeObjectTypeLibraryElement_getType(e);
    ORXCdrExtensibilityKind ext;
    if (!ORXCdrTypeCode_get_extensibility_kind_with_node(tc, &ext, nullptr)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "TypeCode extensibility kind");
        return false;
    }
    uint16_t flag = 0;
    // Any other extensibility sets neither bit, so a type with both flags clear is neither final
    // nor mutable.
    if (ext == ORX_CDR_EXTENSIBILITY_FINAL) {
        flag |= ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL;
    } else if (ext == ORX_CDR_EXTENSIBILITY_MUTABLE) {
        flag |= ORX_CDR_TYPE_OBJECT_TYPE_FLAG_MUTABLE;
    }
    if (ORXCdrTypeCode_is_shmem_ref_transfer_mode(tc)) {
        flag |= ORX_CDR_TYPE_OBJECT_TYPE_FLAG_SHMEM_REF;
    }
    if (ORXCdrTypeCode_is_flat_data_language_binding(tc)) {
        flag |= ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FLAT_DATA;
    }
    head->property.flag = flag;
    // Takes the type's own id out of the description before it is hashed, since the id cannot
    // depend on itself.
    head->property.type_id.kind = 0;
    head->property.type_id.value.constructed_type_id = 0;
    /* The id is hashed over the scoped name; the short name is kept. */
    auto setName = [&](bool withNamespaces) noexcept {
        char name[FROM_TC_NAME_BUFFER];
        if (!nameFromTypeCode(name, tc, withNamespaces, 0)) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "TypeObject name");
            return false;
        }
        // heapCopy overwrites the pointer, so the previous name is released first. On the first
        // call the name is still null from the zeroed element; on the second it is the scoped
        // name.
        freeName(&head->property.name);
        if (!heapCopy(&head->property.name, name)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                         "TypeObject name (%zu bytes)", strlen(name) + 1);
            return false;
        }
        return true;
    };
    // The scoped name has to be in place while computeTypeId runs, so that A::P and B::P with
    // equal members get different ids.
    if (!setName(true)) {
        return false;
    }
    if (!computeTypeId(e)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "TypeId");
        return false;
    }
    // Only now does the short name go in, the one findTypeByName looks for: "M::N::Point" has been
    // hashed, and "Point" is kept inside module N. For strings, sequences and arrays both names
    // are the same.
    return setName(false);
}

/* Name, type and id of TypeCode member j into m; *leftOut when its type is
 * on the path. */
bool Builder::memberType(ORXCdrTypeObjectTypeLibrary *lib, const ORXCdrTypeCode *tc, uint32_t j,
                         const FromTcPathNode *path, ORXCdrTypeObjectMember *m, bool *leftOut) noexcept
{
    // m has to be the caller's local, not a slot in the library: assertType may move the element
    // arrays while it adds the member's type. The caller fills in name and flags.
    const ORXCdrTypeCode *type = ORXCdrTypeCode_get_member_typeFunc(tc, j);
    if (type == nullptr) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode member type");
        return false;
    }
    *leftOut = onPath(path, type);
    // Leaving a member out is a success: the result is true and m is untouched. Callers must test
    // leftOut before they use m.
    if (*leftOut) {
        return true;
    }
    ORXCdrTypeObjectTypeId id;
    if (!assertType(lib, type, path, &id)) {
        ORXCdrTypeObject_logTemplate(nestedLevel(), ASSERT_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     "Member Type");
        return false;
    }
    uint32_t memberId;
    // The id comes from the TypeCode and not from the position j, so it stays right for the
    // members that follow one left out.
    if (!ORXCdrTypeCode_get_representation_id(tc, j, &memberId)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode member ID");
        return false;
    }
    m->property.type_id = id;
    m->property.member_id = memberId;
    return true;
}

// Fills the base type and the members of a structure element. index stays valid throughout because
// elements are appended and not removed, while the element's address may change with each nested
// type.
bool Builder::fillStructure(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                            const FromTcPathNode *path) noexcept
{
    ORXCdrTypeObjectTypeId base = {};
    base.kind = 0;
    // Just value types are asked for a base. A null base or one of kind ORX_CDR_TK_NULL means
    // there is none, and base then stays at kind 0.
    const ORXCdrTypeCode *baseTc = kind == ORX_CDR_TK_VALUE ? ORXCdrTypeCode_get_concrete_base_type(tc) : nullptr;
    uint32_t baseKind;
    if (baseTc != nullptr && kindOf(baseTc, &baseKind) && baseKind != ORX_CDR_TK_NULL) {
        if (!assertType(lib, baseTc, path, &base)) {
            ORXCdrTypeObject_logTemplate(nestedLevel(), ASSERT_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                         "TypeObject Type");
            return false;
        }
    }
    // Stored after assertType returns, through a fresh elementAt, as adding the base type may have
    // moved this very element.
    elementAt(lib, index)->_u.structure_type.base_type = base;
    uint32_t count;
    if (!ORXCdrTypeCode_get_member_countFunc(tc, &count)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode member count");
        return false;
    }
    // Room for all members is taken at once, so the member buffer itself does not move later.
    // Members left out keep their slots unused: a list node with a value and a member of its own
    // type has maximum 2 and ends with length 1.
    if (!reserveZeroed<ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember>(
            &elementAt(lib, index)->_u.structure_type.member, count)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "TypeObject structure member sequence (%u elements of %zu bytes)", count,
                                     sizeof(ORXCdrTypeObjectMember));
        return false;
    }
    // The must-understand property is asked for, and its flag set, only when the TypeCode has no
    // CDR representation. In the other case mustUnderstand keeps its 0.
    const bool inMemory = !ORXCdrTypeCode_hasCdrRepresentation(tc);
    for (uint32_t j = 0; j < count; ++j) {
        uint8_t isBitfield = 0;
        if (!ORXCdrTypeCode_is_member_bitfield(tc, j, &isBitfield)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode member bitfield info");
            return false;
        }
        // One bitfield refuses the entire type rather than being skipped like a recursive member:
        // supported turns false and the conversion ends without a TypeObject.
        if (isBitfield) {
            supported = false;
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_WARNING, ASSERT_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                         "TypeCode bitfield members not supported in TypeObject");
            return false;
        }
        ORXCdrTypeObjectMemberSeq *seq = &elementAt(lib, index)->_u.structure_type.member;
        ORXCdrTypeObjectMember *m = &seq->contiguous_buffer[seq->length];
        const char *name = ORXCdrTypeCode_get_member_nameFunc(tc, j);
        if (name == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode member name");
            return false;
        }
        uint8_t flags = 0;
        uint8_t isPointer = 0;
        uint8_t mustUnderstand = 0;
        if (!ORXCdrTypeCode_get_member_flags(tc, j, &flags) || !ORXCdrTypeCode_is_member_pointer(tc, j, &isPointer) ||
            (inMemory && !ORXCdrTypeCode_is_member_must_understand(tc, j, &mustUnderstand))) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode member flags");
            return false;
        }
        // A key is marked neither optional nor must-understand. A member with neither the key nor
        // the required flag becomes optional; one with just the required flag gets none of these
        // three bits unless it must be understood. The pointer bit is independent of them.
        const bool key = (flags & ORX_CDR_MEMBER_FLAG_KEY) != 0;
        uint16_t flag = 0;
        flag |= key ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY : 0;
        flag |= isPointer ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_POINTER : 0;
        flag |= !key && !(flags & ORX_CDR_MEMBER_FLAG_REQUIRED) ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL : 0;
        flag |= inMemory && mustUnderstand && !key ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND : 0;
        bool leftOut = false;
        // Built in a local and copied into the sequence when complete, because no address inside
        // the library survives the call to memberType.
        ORXCdrTypeObjectMember built = {};
        if (!memberType(lib, tc, j, path, &built, &leftOut)) {
            return false;
        }
        if (leftOut) {
            continue;
        }
        /* The library may have moved while the member's type was built. */
        seq = &elementAt(lib, index)->_u.structure_type.member;
        m = &seq->contiguous_buffer[seq->length];
        // The name is copied after the test for a left-out member, so skipping one has nothing to
        // release.
        if (!heapCopy(&built.property.name, name)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                         "Member name (%zu bytes)", strlen(name) + 1);
            return false;
        }
        built.property.flag = flag;
        *m = built;
        // The plain copy hands the heap name over to the library, so built is not freed. The
        // length is raised last, which keeps it equal to the number of finished members.
        seq->length++;
    }
    return true;
}

// Member 0 of a union element is the discriminator, and the TypeCode's members follow from index
// 1. With nothing left out, TypeCode member j ends up at index j + 1.
bool Builder::fillUnion(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc,
                        const FromTcPathNode *path) noexcept
{
    uint32_t count;
    if (!ORXCdrTypeCode_get_member_countFunc(tc, &count)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode member count");
        return false;
    }
    // One more than the TypeCode's members, for the discriminator. The loop can then store every
    // member without growing the sequence.
    if (!reserveZeroed<ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember>(
            &elementAt(lib, index)->_u.union_type.member, count + 1)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "TypeObject union member sequence (%u elements of %zu bytes)", count + 1,
                                     sizeof(ORXCdrTypeObjectUnionMember));
        return false;
    }
    const ORXCdrTypeCode *disc = ORXCdrTypeCode_get_discriminator_type(tc);
    if (disc == nullptr) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode discriminator type");
        return false;
    }
    ORXCdrTypeObjectUnionMember first = {};
    if (!heapCopy(&first.parent.property.name, "discriminator")) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Generic discriminator name (%zu bytes)", (size_t)13);
        return false;
    }
    {
        // The discriminator is stored before its type is asserted. From here on the library owns
        // its heap name, so a failure below needs no cleanup of its own.
        ORXCdrTypeObjectUnionMemberSeq *seq = &elementAt(lib, index)->_u.union_type.member;
        seq->contiguous_buffer[0] = first;
        seq->length = 1;
    }
    ORXCdrTypeObjectTypeId discId;
    if (!assertType(lib, disc, path, &discId)) {
        ORXCdrTypeObject_logTemplate(nestedLevel(), ASSERT_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     "Discriminator Type");
        return false;
    }
    // Its type id was still zero when it was stored. The entry is reached again from the library,
    // since assertType may have moved the union element.
    elementAt(lib, index)->_u.union_type.member.contiguous_buffer[0].parent.property.type_id = discId;
    // No member index equals -1, so a union without a default member marks none.
    int32_t defaultIndex = -1;
    if (!ORXCdrTypeCode_get_default_index(tc, &defaultIndex)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode default member index");
        return false;
    }
    for (uint32_t j = 0; j < count; ++j) {
        ORXCdrTypeObjectUnionMember built = {};
        const char *name = ORXCdrTypeCode_get_member_nameFunc(tc, j);
        uint32_t labelCount = 0;
        uint8_t isPointer = 0;
        if (name == nullptr || !ORXCdrTypeCode_get_member_label_count(tc, j, &labelCount) ||
            !ORXCdrTypeCode_is_member_pointer(tc, j, &isPointer)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode member label count");
            return false;
        }
        // The default member is recognised by its index and gets the default flag instead of
        // labels: its label sequence stays zero-filled, whatever its label count.
        const bool isDefault = (int32_t)j == defaultIndex;
        bool leftOut = false;
        if (!memberType(lib, tc, j, path, &built.parent, &leftOut)) {
            return false;
        }
        if (leftOut) {
            continue;
        }
        // Each label of a member is kept, so one reached by both "case 1" and "case 2" gets two
        // entries in the order of the TypeCode. They are allocated after the left-out test, so a
        // skipped member owns nothing.
        if (!isDefault && labelCount > 0) {
            if (!reserveZeroed<ORXCdrTypeObjectLongSeq, int32_t>(&built.label, labelCount)) {
                ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                             "TypeObject union member label sequence (%u elements of %zu bytes)",
                                             labelCount, sizeof(int32_t));
                return false;
            }
            for (uint32_t l = 0; l < labelCount; ++l) {
                if (!ORXCdrTypeCode_get_member_label(tc, j, l, &built.label.contiguous_buffer[l])) {
                    // built is still a local and the library does not know its labels yet, so they
                    // have to be released here. The failure path for the name below does the same.
                    ORXCdrTypeObjectLongSeq_finalize(&built.label);
                    ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                                 "TypeCode member label");
                    return false;
                }
            }
            // The entries were written directly into the buffer, which does not change the length,
            // so it is set once all labels have been read.
            built.label.length = labelCount;
        }
        built.parent.property.flag = (uint16_t)((isDefault ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_UNION_DEFAULT : 0) |
                                                (isPointer ? ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_POINTER : 0));
        if (!heapCopy(&built.parent.property.name, name)) {
            ORXCdrTypeObjectLongSeq_finalize(&built.label);
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                         "Member name (%zu bytes)", strlen(name) + 1);
            return false;
        }
        // Looked up after memberType for the same reason as in fillStructure. The copy passes the
        // name and the label buffer to the library, and built must not be finalized afterwards.
        ORXCdrTypeObjectUnionMemberSeq *seq = &elementAt(lib, index)->_u.union_type.member;
        seq->contiguous_buffer[seq->length++] = built;
    }
    return true;
}

/* The library a type of this kind goes into: the root, or for a scoped
 * name the module of every ':'-separated token still followed by a ':'
 * (made when missing). Null (logged) on failure. */
ORXCdrTypeObjectTypeLibrary *Builder::libraryFor(const ORXCdrTypeCode *tc, uint32_t kind) noexcept
{
    // Starts at the root and not at the library of the referring type: a type M::P first met
    // inside N::Q goes into module M of the root and not into one below N.
    ORXCdrTypeObjectTypeLibrary *lib = root;
    if (!isNamedKind(kind)) {
        return lib;
    }
    const char *full = ORXCdrTypeCode_get_name(tc);
    if (full == nullptr) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode name");
        return nullptr;
    }
    // Needs a double colon: a name without any, even one with a single ':', makes no modules and
    // stays in the root.
    if (strstr(full, "::") == nullptr) {
        return lib;
    }
    char scoped[FROM_TC_NAME_BUFFER];
    // Checked before the copy because scoped has a fixed size. The copy is needed because the loop
    // cuts the name apart in place, which must not touch the TypeCode's own string.
    if (strlen(full) > ORX_CDR_TYPE_OBJECT_NAME_MAX) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                     "TypeCode name to object name string");
        return nullptr;
    }
    memcpy(scoped, full, strlen(full) + 1);
    char *p = scoped;
    // For "M::N::Point" the first token is "M"; the ':' after it becomes a terminator and the
    // second ':' is skipped on the next round. "N" is handled the same way, and "Point" ends the
    // loop, so the result is module N inside M.
    while (*p != '\0') {
        while (*p == ':') {
            ++p;
        }
        char *token = p;
        while (*p != '\0' && *p != ':') {
            ++p;
        }
        // A token that reaches the end of the string is the type's own name, not a module. Leading
        // colons are skipped above, so "::Point" gives the root.
        if (*p != ':' || p == token) {
            break;
        }
        *p++ = '\0';
        lib = assertModule(lib, token);
        if (lib == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                         "TypeObject module");
            return nullptr;
        }
    }
    return lib;
}

/* The id of the type the library already holds under shortName. */
bool findTypeByName(ORXCdrTypeObjectTypeLibrary *lib, const char *shortName, ORXCdrTypeObjectTypeId *id) noexcept
{
    // Looks at the direct elements of lib and not into its modules, so lib must already be the
    // library chosen by libraryFor. The name alone decides, and the first match wins; the contents
    // are not compared.
    const uint32_t count = lib->element.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? lib->element.length : 0;
    for (uint32_t i = 0; i < count; ++i) {
        ORXCdrTypeObjectTypeLibraryElement *e = elementAt(lib, i);
        if (e->kind == ORX_CDR_TYPE_OBJECT_MODULE) {
            continue;
        }
        ORXCdrTypeObjectType *head = ORXCdrTypeObjectTypeLibraryElement_getType(e);
        // A type that is still being filled has a null name until fillType runs, so it is not
        // found here and its unfinished id cannot be handed out.
        if (head != nullptr && head->property.name != nullptr && strcmp(head->property.name, shortName) == 0) {
            *id = head->property.type_id;
            return true;
        }
    }
    return false;
}

/* The library element kind of a TypeCode kind; false for a kind a
 * TypeObject cannot describe. */
bool elementKindOf(uint32_t kind, uint16_t *elementKind) noexcept
{
    // Structures and value types share one element kind; a value type's base goes into base_type.
    // Primitives have no case because assertType answers them before it asks.
    switch (kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: *elementKind = ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE; return true;
    case ORX_CDR_TK_UNION: *elementKind = ORX_CDR_TYPE_OBJECT_UNION_TYPE; return true;
    case ORX_CDR_TK_ENUM: *elementKind = ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE; return true;
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: *elementKind = ORX_CDR_TYPE_OBJECT_STRING_TYPE; return true;
    case ORX_CDR_TK_SEQUENCE: *elementKind = ORX_CDR_TYPE_OBJECT_SEQUENCE_TYPE; return true;
    case ORX_CDR_TK_ARRAY: *elementKind = ORX_CDR_TYPE_OBJECT_ARRAY_TYPE; return true;
    case ORX_CDR_TK_ALIAS: *elementKind = ORX_CDR_TYPE_OBJECT_ALIAS_TYPE; return true;
    default: return false;
    }
}

/* An enumeration's constants (name and ordinal), 32 bits wide. */
bool fillEnumeration(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc) noexcept
{
    uint32_t n;
    // The && keeps n from being read when the count could not be fetched; the loop below is then
    // skipped too, because it tests ok first.
    bool ok = ORXCdrTypeCode_get_member_countFunc(tc, &n) &&
              reserveZeroed<ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant>(
                  &elementAt(lib, index)->_u.enumeration_type.constant, n);
    elementAt(lib, index)->_u.enumeration_type.bit_bound = 32;
    for (uint32_t j = 0; ok && j < n; ++j) {
        auto *c = &elementAt(lib, index)->_u.enumeration_type.constant.contiguous_buffer[j];
        const char *name = ORXCdrTypeCode_get_member_nameFunc(tc, j);
        // The name is copied last, so a constant whose ordinal cannot be read owns no heap memory.
        // The length grows only after all three steps, so a broken constant is not counted.
        ok = name != nullptr && ORXCdrTypeCode_get_member_ordinal(tc, j, &c->value) && heapCopy(&c->name, name);
        if (ok) {
            elementAt(lib, index)->_u.enumeration_type.constant.length++;
        } else {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode member ordinal");
        }
    }
    return ok;
}

/* A string's bound and character type. */
bool fillString(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind) noexcept
{
    uint32_t length;
    if (!ORXCdrTypeCode_get_length(tc, &length)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode string maximum length");
        return false;
    }
    auto &s = elementAt(lib, index)->_u.string_type;
    // With the switch set an unbounded string gets bound 0, while one of 255 keeps 255. It happens
    // before fillType computes the id.
    s.bound = g_translateUnboundedToZero && length == ORX_XCDR_UNBOUNDED_SIZE_DEFAULT ? 0 : length;
    // The character type goes straight into the element as a primitive id, without a call to
    // assertType, so the library does not move here and the reference s stays good.
    const uint16_t ek = kind == ORX_CDR_TK_STRING ? ORX_CDR_TYPE_OBJECT_CHAR_8_TYPE : ORX_CDR_TYPE_OBJECT_CHAR_32_TYPE;
    s.parent.element_type.kind = ek;
    s.parent.element_type.value.constructed_type_id = 0;
    s.parent.element_type.value.primitive_type_id = ek;
    s.parent.element_shared = 0;
    return true;
}

/* An array's dimensions or a sequence's bound; nothing for an alias. */
bool fillBounds(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind) noexcept
{
    // Dimensions keep the order of the TypeCode: [3][4] is stored as 3, 4. They are copied as they
    // are; the translation of unbounded lengths to 0 applies to sequences and strings.
    if (kind == ORX_CDR_TK_ARRAY) {
        uint32_t dims = 0;
        bool ok = ORXCdrTypeCode_get_array_dimension_count(tc, &dims) &&
                  reserveZeroed<ORXCdrTypeObjectBoundSeq, uint32_t>(&elementAt(lib, index)->_u.array_type.bound, dims);
        for (uint32_t d = 0; ok && d < dims; ++d) {
            auto &b = elementAt(lib, index)->_u.array_type.bound;
            ok = ORXCdrTypeCode_get_array_dimension(tc, d, &b.contiguous_buffer[d]);
            // Counts a dimension only if it could be read, so after a failure the length covers
            // the valid entries.
            b.length += ok ? 1 : 0;
        }
        if (!ok) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode array dimension");
        }
        return ok;
    }
    if (kind == ORX_CDR_TK_SEQUENCE) {
        uint32_t length;
        if (!ORXCdrTypeCode_get_length(tc, &length)) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                         "TypeCode sequence maximum length");
            return false;
        }
        elementAt(lib, index)->_u.sequence_type.bound =
            g_translateUnboundedToZero && length == ORX_XCDR_UNBOUNDED_SIZE_DEFAULT ? 0 : length;
    }
    return true;
}

/* Sequences, arrays and aliases: the bounds, then the element or aliased
 * type, asserted first. */
bool Builder::fillCollection(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                             const FromTcPathNode *node) noexcept
{
    // Fetched first, so that a collection or alias without content fails before any bound is
    // allocated.
    const ORXCdrTypeCode *content = ORXCdrTypeCode_get_content_type(tc);
    if (content == nullptr) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     kind == ORX_CDR_TK_ALIAS ? "Alias base TypeCode" : "Element TypeCode");
        return false;
    }
    if (!fillBounds(lib, index, tc, kind)) {
        return false;
    }
    ORXCdrTypeObjectTypeId contentId;
    // Passes node, which includes this collection, so nested types see it on their path. The
    // element is reached through elementAt afterwards, as its address may have changed.
    if (!assertType(lib, content, node, &contentId)) {
        ORXCdrTypeObject_logTemplate(nestedLevel(), ASSERT_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     kind == ORX_CDR_TK_ALIAS ? "Base Type" : "Sequence Type");
        return false;
    }
    if (kind == ORX_CDR_TK_ALIAS) {
        elementAt(lib, index)->_u.alias_type.base_type = contentId;
    } else {
        // Arrays are written through sequence_type as well. This depends on both element layouts
        // starting with the same parent, so a field put before parent in one of them would break
        // it.
        elementAt(lib, index)->_u.sequence_type.parent.element_type = contentId; /* one collection head */
    }
    return true;
}

/* Fills the new element by its kind; *what names it for the failure line. */
bool Builder::fillByKind(ORXCdrTypeObjectTypeLibrary *lib, uint32_t index, const ORXCdrTypeCode *tc, uint32_t kind,
                         const FromTcPathNode *node, const char **what) noexcept
{
    // *what is set before the filler runs, so assertType can name the type in its log line even
    // when the filler fails. It points to a literal and needs no freeing.
    switch (kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: *what = "Structure type"; return fillStructure(lib, index, tc, kind, node);
    case ORX_CDR_TK_UNION: *what = "Union type"; return fillUnion(lib, index, tc, node);
    case ORX_CDR_TK_ENUM: *what = "Enumeration type"; return fillEnumeration(lib, index, tc);
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: *what = "String type"; return fillString(lib, index, tc, kind);
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS:
        *what = kind == ORX_CDR_TK_ALIAS ? "Alias type" : "Collection type";
        return fillCollection(lib, index, tc, kind, node);
    // assertType has already turned away the kinds elementKindOf does not know, so it does not
    // come here with a null *what.
    default: *what = nullptr; return true;
    }
}

/* The id of the type a TypeCode describes: a primitive's own, the one of
 * a type of the same short name already in its library, or that of a new
 * element filled from the TypeCode (its nested types asserted first, those
 * on the path left out). */
bool Builder::assertType(ORXCdrTypeObjectTypeLibrary *lib, const ORXCdrTypeCode *tc, const FromTcPathNode *path,
                         ORXCdrTypeObjectTypeId *id) noexcept
{
    uint32_t kind;
    if (!kindOf(tc, &kind)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeCode kind");
        return false;
    }
    // Primitives get no library element. Their id is a constant, so a TypeCode that is itself
    // primitive leaves the library empty.
    const int primitive = primitiveKind(kind);
    if (primitive >= 0) {
        *id = primitiveDescription(primitive)->property.type_id;
        return true;
    }
    // The outermost type has depth 0 and each nested type one more than the type that refers to
    // it. The limit stops the recursion, and with it the stack, on deeply nested TypeCodes.
    const uint32_t depth = path != nullptr ? path->depth + 1 : 0;
    if (depth > ORX_CDR_TYPECODE_MAX_DEPTH) {
        ORXCdrTypeObject_logError(ASSERT_METHOD, ORX_LOG_PRECONDITION_FAILURE_s, "TypeCode nesting too deep");
        return false;
    }
    // Replaces the library passed in: where a type goes depends on its own name, not on where it
    // is referred to. From here on, index belongs to this library.
    lib = libraryFor(tc, kind);
    if (lib == nullptr) {
        return false;
    }
    char shortName[FROM_TC_NAME_BUFFER];
    if (!nameFromTypeCode(shortName, tc, false, 0)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "TypeObject name");
        return false;
    }
    // Comes before anything is added, so a type used by several members gets one element and each
    // of them refers to the same id.
    if (findTypeByName(lib, shortName, id)) {
        return true;
    }
    uint16_t elementKind;
    // Checked before the append, so an unsupported kind does not leave an empty element behind.
    if (!elementKindOf(kind, &elementKind)) {
        supported = false;
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_WARNING, ASSERT_METHOD, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                                     "TypeCode kind %d in TypeObject", (int)kind);
        return false;
    }
    const uint32_t count = lib->element.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? lib->element.length : 0;
    uint32_t index;
    if (!appendZeroed<ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement>(&lib->element,
                                                                                                 &index)) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "TypeObject library element sequence (%u elements of %zu bytes)", count + 1,
                                     sizeof(ORXCdrTypeObjectTypeLibraryElement));
        return false;
    }
    // Set before filling, because fillType and computeTypeId depend on the kind: computeTypeId
    // refuses an element whose kind is not a type.
    elementAt(lib, index)->kind = elementKind;
    // Puts this TypeCode on the path for as long as its contents are built. The node lives on this
    // stack frame, which outlasts the nested calls that read it.
    const FromTcPathNode node = {path, tc, depth};
    const char *what = nullptr;
    // The order matters: fillType hashes what fillByKind has stored, and the || skips it when
    // filling failed. After a failure the partial element stays in the library until the top-level
    // function finalizes it.
    if (!fillByKind(lib, index, tc, kind, &node, &what) || !fillType(lib, index, tc)) {
        ORXCdrTypeObject_logTemplate(nestedLevel(), ASSERT_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", what);
        return false;
    }
    *id = ORXCdrTypeObjectTypeLibraryElement_getType(elementAt(lib, index))->property.type_id;
    return true;
}

} // namespace

// buffer must have room for ORX_CDR_TYPE_OBJECT_NAME_MAX + 1 bytes, as no size is passed. A null
// buffer or a null typeCode gives 0. The contents are meaningful only after a nonzero return.
extern "C" uint8_t ORXCdrTypeObject_getNameFromTypeCode(char *buffer, const ORXCdrTypeCode *typeCode,
                                                        uint8_t withNamespaces) noexcept
{
    return buffer != nullptr && nameFromTypeCode(buffer, typeCode, withNamespaces != 0, 0);
}

// Any nonzero value counts as on. Bounds are translated while a type is built, so the switch
// affects later conversions and leaves finished TypeObjects as they are.
extern "C" void ORXCdrTypeObject_setTranslateUnboundedToZero(uint8_t value) noexcept
{
    g_translateUnboundedToZero = value ? 1 : 0;
}

// With a null self the record is allocated here and belongs to the caller, who releases it with
// ORXCdrTypeObject_delete. A given self is filled in place and returned; it is not freed on
// failure. Null is returned on failure in both cases.
extern "C" ORXCdrTypeObject *ORXCdrTypeObject_createFromTypeCode(ORXCdrTypeObject *self,
                                                                 const ORXCdrTypeCode *typeCode) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObject_createFromTypeCode";
    ORXCdrTypeObject *record = self;
    if (record == nullptr) {
        if (!ORXOsapiHeap_allocateStructure(&record, struct ORXCdrTypeObject)) {
            ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(ORXCdrTypeObject));
            return nullptr;
        }
    }
    // Overwritten without being released, so a given self must not still own a library. It also
    // means that after a failure the caller's record has a null library and an initialized type
    // id.
    record->library = nullptr;
    ORXCdrTypeObjectTypeId_initialize(&record->the_type, 0, 0);
    ORXCdrTypeObjectTypeLibrary *lib = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&lib, ORXCdrTypeObjectTypeLibrary)) {
        if (self == nullptr) {
            ORXOsapiHeap_freeStructure(record);
        }
        ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                  (int)sizeof(ORXCdrTypeObjectTypeLibrary));
        return nullptr;
    }
    memset(lib, 0, sizeof(*lib));
    // The result needs no check, because reserving zero elements allocates nothing.
    reserveZeroed<ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement>(&lib->element, 0);
    Builder builder;
    builder.root = lib;
    ORXCdrTypeObjectTypeId root;
    // The null path marks the outermost type. The library is filled as a side effect, and root
    // receives the id by which the main type is found in it.
    if (!builder.assertType(lib, typeCode, nullptr, &root)) {
        ORXCdrTypeObject_log(builder.supported ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING, METHOD,
                             ORX_LOG_CREATION_FAILURE_s, "TypeObject");
        // Releases what was built before the failure, modules and half-filled elements included;
        // the library structure is then freed separately. Messages are warnings when the type was
        // merely unsupported.
        ORXCdrTypeObjectTypeLibrary_finalize(lib);
        ORXOsapiHeap_freeStructure(lib);
        if (self == nullptr) {
            ORXOsapiHeap_freeStructure(record);
        }
        return nullptr;
    }
    // The record takes over the library only after complete success, so callers do not see a
    // partly built one.
    record->library = lib;
    record->the_type = root;
    return record;
}

// For a record that is a heap structure of its own, such as one made by
// ORXCdrTypeObject_createFromTypeCode with a null self. TypeObjects from the factory lie behind a
// header and go back through ORXCdrTypeObjectFactory_deleteTypeObject. Null is accepted and
// ignored.
extern "C" void ORXCdrTypeObject_delete(ORXCdrTypeObject *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    // The contents go first, because finalizing reads the library pointer from the record that the
    // next line frees.
    ORXCdrTypeObject_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}
