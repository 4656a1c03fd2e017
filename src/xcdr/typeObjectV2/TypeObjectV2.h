/* XTypes TypeObjects (second generation) next to TypeCodes: the holder of a
 * type's COMPLETE and MINIMAL TypeObjects, the type library in which the
 * TypeObjects of dependent types are filed, the equivalence hash, the three
 * process-wide interpreter program sets, equality, the conversions between
 * TypeCodes and TypeObjects, and the dependent-type visitor.
 *
 * Ownership: a library owns its elements and, through them, their
 * TypeObjects and names; a holder owns its two elements and two libraries.
 * A TypeCode made from TypeObjects is a tree the caller releases with
 * ORXXCdrTypeCode_destroyTypeCode (the shared primitive TypeCodes it points
 * to are left alone).
 *
 * Type graphs received from peers are outside input. Every walk here
 * (TypeCode to TypeObject, TypeObject to TypeCode, the visitor) carries the
 * chain of types it is inside of and refuses a type that reaches itself,
 * stops past ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH nested types, and stops once
 * it has spent ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET steps; each refusal is
 * logged and makes the call fail. Received pairs are filed only under the
 * hash that their TypeObject really has.
 *
 * No locks: the program sets are created before any thread converts,
 * hashes or (de)serializes TypeObjects; libraries and holders belong to one
 * thread at a time.
 */
#ifndef xcdr_typeObjectV2_TypeObjectV2_h
#define xcdr_typeObjectV2_TypeObjectV2_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeIdentifier.h"

/* Deepest nesting of types a conversion or the visitor follows. */
#define ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH 100u
/* Steps (types converted, identifiers resolved, callbacks made) one walk may
 * spend before it gives up. */
#define ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET 100000u
/* Initial room of a library. */
#define ORX_XCDR_TYPE_OBJECT_V2_LIBRARY_INITIAL_MAXIMUM 100

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
struct ORXXCdrAnnotationParameterValue;
struct DDS_XTypes_AnnotationParameterValue;
struct ORXXCdrInterpreterPrograms;
struct ORXXMLSaveContext;
struct ORXXCdrPluggableMemoryAllocator;
struct DDS_XTypes_TypeObject;
struct DDS_XTypes_CompleteTypeObject;
struct DDS_XTypes_MinimalTypeObject;
struct DDS_XTypes_TypeInformation;
struct DDS_XTypes_TypeIdentifierWithDependencies;
struct DDS_XTypes_TypeIdentifierTypeObjectPair;
struct DDS_XTypes_TypeIdentifierTypeObjectPairSeq;
struct DDS_XTypes_TypeIdentifierWithSizeSeq;

/* One filed TypeObject. */
typedef struct ORXXCdrLibraryElement {
    /* Owned heap TypeObject, or null. */
    struct DDS_XTypes_TypeObject *typeObject;
    /* EK_COMPLETE or EK_MINIMAL with the TypeObject's equivalence hash. */
    DDS_XTypes_TypeIdentifier typeIdentifier;
    /* Bytes of the TypeObject as the hash serializes it, without the 4-byte
     * header; 0 when unknown. */
    uint32_t serializedSize;
    /* Owned name of the TypeCode the TypeObject was made from, or null. */
    char *typeName;
} ORXXCdrLibraryElement;

/* Element operations of the library sequence: initialize leaves the
 * element empty, copy deep-copies TypeObject, identifier and name, finalize
 * releases them (as ORXXCdrTypeObjectV2_deleteLibraryElement). */
ORXDllExport int32_t ORXXCdrLibraryElement_initialize_w_params(ORXXCdrLibraryElement *element,
                                                               const struct TypeAllocationParams *params) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXCdrLibraryElement_copy(ORXXCdrLibraryElement *destination,
                                                const ORXXCdrLibraryElement *source) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrLibraryElement_finalize_w_params(ORXXCdrLibraryElement *element,
                                                          const struct TypeDeallocationParams *params) ORX_NOEXCEPT;

ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORXXCdrLibraryElementSeq, ORXXCdrLibraryElement)
ORX_EXTERN_C_BEGIN

/* Elements in the order they were filed; the library only grows. */
typedef ORXXCdrLibraryElementSeq ORXXCdrTypeObjectV2TypeLibrary;

typedef struct ORXXCdrTypeObjectV2 {
    ORXXCdrLibraryElement complete;
    ORXXCdrLibraryElement minimal;
    ORXXCdrTypeObjectV2TypeLibrary *completeLibrary;
    ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary;
} ORXXCdrTypeObjectV2;

/* TypeObject lookup: the TypeObject of an identifier met inside a
 * TypeObject, or null. */
typedef struct DDS_XTypes_TypeObject *(*ORXXCdrTypeObjectV2LookupFnc)(const DDS_XTypes_TypeIdentifier *identifier,
                                                                      void *context);
/* Visit callback: true continues the walk, false stops it as a failure. */
typedef uint8_t (*ORXXCdrTypeObjectV2VisitFnc)(const DDS_XTypes_TypeIdentifier *identifier,
                                               const struct DDS_XTypes_TypeObject *typeObject, void *userData);

/* ---- Libraries and holder --------------------------------------------------- */

ORXDllExport ORXXCdrTypeObjectV2TypeLibrary *ORXXCdrTypeObjectV2TypeLibrary_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeObjectV2TypeLibrary_delete(ORXXCdrTypeObjectV2TypeLibrary *library) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeObjectV2_deleteLibraryElement(ORXXCdrLibraryElement *element) ORX_NOEXCEPT;
/* The most recently filed element of that name, or null. */
ORXDllExport ORXXCdrLibraryElement *
ORXXCdrTypeObjectV2TypeLibrary_findElementByName(ORXXCdrTypeObjectV2TypeLibrary *library,
                                                 const char *name) ORX_NOEXCEPT;
/* The TypeObject of the first element with the identifier's hash, or null. */
ORXDllExport struct DDS_XTypes_TypeObject *
ORXXCdrTypeObjectV2TypeLibrary_findTypeObject(ORXXCdrTypeObjectV2TypeLibrary *library,
                                              const DDS_XTypes_TypeIdentifier *identifier) ORX_NOEXCEPT;
/* The lookup over a library (context: the library); null for identifiers
 * that are not EK_COMPLETE or EK_MINIMAL. */
ORXDllExport struct DDS_XTypes_TypeObject *
ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject(const DDS_XTypes_TypeIdentifier *identifier,
                                                void *library) ORX_NOEXCEPT;
/* Files typeObject under identifier. The library takes typeObject in every
 * case: a TypeObject already filed under the hash is kept and the offered
 * one deleted (success). typeName (may be null) is duplicated. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(ORXXCdrTypeObjectV2TypeLibrary *library,
                                                                   struct DDS_XTypes_TypeObject *typeObject,
                                                                   const DDS_XTypes_TypeIdentifier *identifier,
                                                                   uint32_t serializedSize,
                                                                   const char *typeName) ORX_NOEXCEPT;
ORXDllExport ORXXCdrTypeObjectV2 *ORXXCdrTypeObjectV2_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeObjectV2_delete(ORXXCdrTypeObjectV2 *holder) ORX_NOEXCEPT;

/* ---- Hash and identifiers ---------------------------------------------------- */

/* MD5 of the TypeObject serialized as D_CDR2_LE (header not hashed), first
 * 14 bytes. The TypeObject program set must exist. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_computeEquivalenceHash(
    uint8_t hash[14], uint32_t *serializedSize, const struct DDS_XTypes_TypeObject *typeObject,
    struct ORXXCdrPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(
    const struct DDS_XTypes_TypeObject *typeObject, struct ORXXCdrPluggableMemoryAllocator *allocator,
    uint32_t *serializedSize, DDS_XTypes_TypeIdentifier *identifier) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrPluggableMemoryAllocator *
ORXXCdrTypeObjectV2_createSerializationBufferAllocator(void) ORX_NOEXCEPT;

/* ---- Program sets ------------------------------------------------------------- */

ORXDllExport uint8_t ORXXCdrTypeObjectV2_createTypeObjectV2Programs(void) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrInterpreterPrograms *ORXXCdrTypeObjectV2_getTypeObjectV2Programs(void) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrInterpreterPrograms *ORXXCdrTypeObjectV2_getTypeInformationPrograms(void) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrInterpreterPrograms *
ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms(void) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(void) ORX_NOEXCEPT;

/* ---- Heap TypeObjects ----------------------------------------------------------- */

ORXDllExport struct DDS_XTypes_TypeObject *DDS_XTypes_TypeObject_new(void) ORX_NOEXCEPT;
ORXDllExport void DDS_XTypes_TypeObject_delete(struct DDS_XTypes_TypeObject *typeObject) ORX_NOEXCEPT;
ORXDllExport struct DDS_XTypes_TypeObject *
DDS_XTypes_TypeObject_dup(const struct DDS_XTypes_TypeObject *typeObject) ORX_NOEXCEPT;
ORXDllExport DDS_XTypes_TypeIdentifier *DDS_XTypes_TypeIdentifier_new(void) ORX_NOEXCEPT;

/* ---- Equality and order ----------------------------------------------------------- */

ORXDllExport uint8_t DDS_XTypes_TypeIdentifier_equals(const DDS_XTypes_TypeIdentifier *a,
                                                      const DDS_XTypes_TypeIdentifier *b) ORX_NOEXCEPT;
ORXDllExport uint8_t DDS_XTypes_TypeIdentifierWithSizeSeq_equals(const struct DDS_XTypes_TypeIdentifierWithSizeSeq *a,
                                                                 const struct DDS_XTypes_TypeIdentifierWithSizeSeq *b)
    ORX_NOEXCEPT;
ORXDllExport uint8_t
DDS_XTypes_TypeIdentifierTypeObjectPair_equals(const struct DDS_XTypes_TypeIdentifierTypeObjectPair *a,
                                               const struct DDS_XTypes_TypeIdentifierTypeObjectPair *b) ORX_NOEXCEPT;
ORXDllExport int
DDS_XTypes_TypeIdentifierTypeObjectPair_compare(const struct DDS_XTypes_TypeIdentifierTypeObjectPair *a,
                                                const struct DDS_XTypes_TypeIdentifierTypeObjectPair *b) ORX_NOEXCEPT;
ORXDllExport uint8_t DDS_XTypes_TypeInformation_equals(const struct DDS_XTypes_TypeInformation *a,
                                                       const struct DDS_XTypes_TypeInformation *b) ORX_NOEXCEPT;
/* Equal serialized sizes and hashes; logs an error line also when the two
 * merely differ. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeObjectEquals(const struct DDS_XTypes_TypeObject *a,
                                                          const struct DDS_XTypes_TypeObject *b) ORX_NOEXCEPT;

/* ---- Accessors ------------------------------------------------------------------------ */

ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeObjectToTypeInformation(
    const ORXXCdrTypeObjectV2 *holder, struct DDS_XTypes_TypeInformation *typeInformation) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_libraryElementToTypeIdentifierWithDependencies(
    const ORXXCdrLibraryElement *element, const ORXXCdrTypeObjectV2TypeLibrary *library,
    struct DDS_XTypes_TypeIdentifierWithDependencies *withDependencies) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXXCdrTypeObjectV2_getTypeFlags(const struct DDS_XTypes_TypeObject *typeObject) ORX_NOEXCEPT;
ORXDllExport const char *ORXXCdrTypeObjectV2_getTypeName(const struct DDS_XTypes_TypeObject *typeObject) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_hasDependentTypes(void) ORX_NOEXCEPT;

/* ---- TypeObjects from TypeCodes ------------------------------------------------------- */

/* Builds the COMPLETE and/or MINIMAL TypeObject of a constructed TypeCode
 * (struct, value type, union, enumeration, alias); the types it refers to
 * are filed in the libraries. A type that reaches itself through its
 * members (a recursive type) is refused. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeCodeToTypeObject(
    const struct ORXCdrTypeCode *typeCode, struct ORXXCdrPluggableMemoryAllocator *allocator,
    struct DDS_XTypes_TypeObject **completeTypeObject, struct DDS_XTypes_TypeObject **minimalTypeObject,
    ORXXCdrTypeObjectV2TypeLibrary *completeLibrary, ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(
    DDS_XTypes_TypeIdentifier *minimalIdentifier, DDS_XTypes_TypeIdentifier *completeIdentifier,
    const struct ORXCdrTypeCode *typeCode, struct ORXXCdrPluggableMemoryAllocator *allocator,
    ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary, ORXXCdrTypeObjectV2TypeLibrary *completeLibrary) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_getTypeIdentifierKind(const struct ORXCdrTypeCode *typeCode,
                                                               uint8_t complete) ORX_NOEXCEPT;
ORXDllExport uint16_t ORXXCdrTypeObjectV2_getTypeFlagsFromTypeCode(const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_nameHashFromHexString(uint8_t hash[4], const char *name) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeObjectV2_computeNameHash(uint8_t hash[4], const char *name) ORX_NOEXCEPT;
/* The XTypes annotation value of a TypeCode annotation value; long double
 * and kinds without a value are refused (discriminator 0). */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue(
    struct DDS_XTypes_AnnotationParameterValue *value,
    const struct ORXXCdrAnnotationParameterValue *typeCodeValue) ORX_NOEXCEPT;
/* The reverse: TK_FLOAT128 and unknown discriminators are refused. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue(
    struct ORXXCdrAnnotationParameterValue *typeCodeValue,
    const struct DDS_XTypes_AnnotationParameterValue *value) ORX_NOEXCEPT;
ORXDllExport ORXXCdrTypeObjectV2 *
ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(const struct ORXCdrTypeCode *typeCode,
                                                 struct ORXXCdrPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies(
    const struct ORXCdrTypeCode *typeCode, struct ORXXCdrPluggableMemoryAllocator *allocator,
    struct DDS_XTypes_TypeObject **typeObject, DDS_XTypes_TypeIdentifier *identifier, uint32_t *serializedSize,
    ORXXCdrTypeObjectV2TypeLibrary *library, uint8_t complete) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCode(
    const struct ORXCdrTypeCode *typeCode, struct ORXXCdrPluggableMemoryAllocator *allocator,
    struct DDS_XTypes_TypeObject **typeObject, DDS_XTypes_TypeIdentifier *identifier, uint32_t *serializedSize,
    uint8_t complete) ORX_NOEXCEPT;

/* ---- TypeCodes from TypeObjects ---------------------------------------------------------- */

/* The TypeCode kind of a TypeObject, 0 when it has none. */
ORXDllExport uint32_t ORXXCdrTypeObjectV2_getTypeCodeKindFromTypeObject(const struct DDS_XTypes_TypeObject *typeObject)
    ORX_NOEXCEPT;
/* A new TypeCode tree (caller destroys it), null on failure. A TypeObject
 * that the lookup reaches again from inside itself is refused, as is a graph
 * deeper than ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH or one whose expansion into
 * a tree would pass ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET TypeCodes.
 * An enumeration that marks no literal as its default defaults to 0 when
 * 0 is one of its literals, else to its first literal (never to a value
 * that is no literal). */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeObjectToTypeCode(struct ORXCdrTypeCode **typeCode,
                                                              const struct DDS_XTypes_TypeObject *typeObject,
                                                              const uint8_t *equivalenceHash,
                                                              ORXXCdrTypeObjectV2LookupFnc lookup,
                                                              void *context) ORX_NOEXCEPT;
/* The same for an identifier; a primitive gives the shared primitive
 * TypeCode, which the caller must not destroy. */
ORXDllExport uint8_t
ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(struct ORXCdrTypeCode **typeCode, ORXXCdrTypeObjectV2LookupFnc lookup,
                                             void *context, const DDS_XTypes_TypeIdentifier *identifier) ORX_NOEXCEPT;
ORXDllExport char *ORXXCdrTypeObjectV2_nameHashToHexString(const uint8_t nameHash[4]) ORX_NOEXCEPT;
ORXDllExport char *ORXXCdrTypeObjectV2_duplicateEquivalenceHashAsHexString(const uint8_t hash[14]) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeObjectV2_convertToTypeCode(struct ORXCdrTypeCode **typeCode,
                                                           const ORXXCdrTypeObjectV2 *holder) ORX_NOEXCEPT;
/* The TypeCode of the first pair; the COMPLETE pairs supply its
 * dependencies. Every COMPLETE pair's hash is recomputed first: a pair whose
 * TypeObject does not hash to the identifier it claims fails the call. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq(
    struct ORXCdrTypeCode **typeCode, const struct DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs) ORX_NOEXCEPT;

/* ---- Dependent-type visitor ---------------------------------------------------------------- */

/* Depth first: a type is reported before the types it depends on, a plain
 * collection after its element. A type reached along several paths is
 * reported each time it is reached, but its own dependencies are walked the
 * first time only. A type that reaches itself fails the walk. */
ORXDllExport uint8_t ORXXCdrTypeIdentifier_dependentTypeVisitor(const DDS_XTypes_TypeIdentifier *identifier,
                                                                ORXXCdrTypeObjectV2LookupFnc lookup, void *context,
                                                                ORXXCdrTypeObjectV2VisitFnc visit,
                                                                void *userData) ORX_NOEXCEPT;
/* The types typeObject depends on (not typeObject itself). */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_dependentTypeVisitor(const DDS_XTypes_TypeIdentifier *identifier,
                                                              const struct DDS_XTypes_TypeObject *typeObject,
                                                              ORXXCdrTypeObjectV2LookupFnc lookup, void *context,
                                                              ORXXCdrTypeObjectV2VisitFnc visit,
                                                              void *userData) ORX_NOEXCEPT;

/* ---- Printer ------------------------------------------------------------------------------ */

/* The dump of a TypeObject on standard output, written in one piece. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_print(const struct DDS_XTypes_TypeObject *typeObject) ORX_NOEXCEPT;
/* str null: *size receives the length needed (text and terminator). With a
 * buffer of *size bytes that is too small: *size receives the length
 * needed and the call fails without a log line. */
ORXDllExport uint8_t ORXXCdrTypeObjectV2_typeObjectToString(const struct DDS_XTypes_TypeObject *typeObject, char *str,
                                                            uint32_t *size) ORX_NOEXCEPT;
/* The blanks of a level (4 x (context level + level)); logs when the
 * context's error flag is set. */
ORXDllExport void ORXXCdrTypeObjectV2Print_saveIndent(struct ORXXMLSaveContext *context, int32_t level) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_typeObjectV2_TypeObjectV2_h */
