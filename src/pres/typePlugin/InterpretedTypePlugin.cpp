/* Encapsulation tokens and sample-assignability properties of interpreted
 * type plug-ins. Stateless. */
#include "pres/typePlugin/InterpretedTypePlugin.h"

#include <string.h>
#include <strings.h>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/ParameterList.h"

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "vrak/string/String.h"
#include "xcdr/interpreter/Interpreter.h"

namespace zeph::pres::detail {
namespace {

// One accepted spelling of an encapsulation id. PRESTypePlugin_tokenToEncapsulationId compares the
// spelling without regard to case and stops at the first match.
struct EncapsulationToken {
    const char *token;
    uint16_t id;
};

// No spelling appears twice, so the order of the rows does not affect the result. A new spelling
// needs just a row here, since the lookup walks the whole array.
const EncapsulationToken kEncapsulationTokens[] = {
    {"ENCAPSULATION_ID_CDR_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_NATIVE},
    {"DDS_ENCAPSULATION_ID_CDR_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE},
    {"ENCAPSULATION_ID_CDR_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE},
    {"DDS_ENCAPSULATION_ID_CDR_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE},
    {"ENCAPSULATION_ID_CDR_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE},
    {"DDS_ENCAPSULATION_ID_CDR2_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_NATIVE},
    {"ENCAPSULATION_ID_CDR2_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_NATIVE},
    {"DDS_ENCAPSULATION_ID_CDR2_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE},
    {"ENCAPSULATION_ID_CDR2_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE},
    {"DDS_ENCAPSULATION_ID_CDR2_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE},
    {"ENCAPSULATION_ID_CDR2_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE},
};

// Bit 0x10 of the compliance mask alone decides the enum setting: 0x30 gives 1, 0x20 gives 0.
uint8_t enumValueFromMask(uint32_t mask) { return (mask & 0x10u) != 0 ? 1 : 0; }

// Two bits give three outcomes. Bit 0x20 is the gate and bit 0x40 picks between 1 and 2: 0x20
// gives 2, 0x60 gives 1, and 0x40 without the gate gives 0.
uint8_t unionDiscriminatorFromMask(uint32_t mask)
{
    if ((mask & 0x20u) == 0) {
        return 0;
    }
    return (mask & 0x40u) != 0 ? 1 : 2;
}

/* -1 absent, 0 read, 1 malformed (logged). */
int32_t readEnumProperty(const PRESTypePluginAttributeList *list, uint8_t *value)
{
    int32_t flag = 0;
    const int32_t status = PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
        &flag, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE);
    // The value is written just when the property was read, so with an absent or malformed
    // property the caller's earlier setting survives. The caller relies on this to keep its
    // defaults.
    if (status == 0) {
        *value = (uint8_t)flag;
    } else if (status == 1) {
        // The message carries the name of the public initializer, not of this helper, so that the
        // log points to the call the user made.
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                    "PRESTypePluginSampleAssignabilityProperty_initialize", ORX_LOG_ANY_s,
                    "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE " property");
    }
    return status;
}

/* A boolean word, or else one of the integers 0, 1, 2. */
int32_t readUnionProperty(const PRESTypePluginAttributeList *list, uint8_t *value)
{
    int32_t number = 0;
    int32_t status = PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
        &number, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR);
    // Status 1 here means no more than that the text is not a boolean word, so the same property
    // is read again as an integer before it is judged malformed.
    if (status == 1) {
        status = PRESTypePluginAttributeListHelper_getPropertyValueAsInt(
            &number, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR);
        // The range must be checked before the cast to uint8_t below: an input of 258 would
        // otherwise be narrowed to 2 and pass for a valid setting.
        if (status == 0 && (number < 0 || number > 2)) {
            status = 1;
        }
        // After the second read anything but success counts as malformed, so the caller sees 1
        // here and not the status for an absent property.
        if (status != 0) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                        "PRESTypePluginSampleAssignabilityProperty_initialize", ORX_LOG_ANY_s,
                        "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR
                        " property");
            return 1;
        }
    }
    if (status == 0) {
        *value = (uint8_t)number;
    }
    return status;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Resolves the text first as a name from the table, then as a number. *id is written just before a
// successful return, so on failure (0) the caller's value is unchanged.
int32_t PRESTypePlugin_tokenToEncapsulationId(uint16_t *id, const char *token) noexcept
{
    if (token == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__, ORX_LOG_CREATION_FAILURE_s,
                    "invalid encapsulation id");
        return 0;
    }
    for (const EncapsulationToken &entry : kEncapsulationTokens) {
        if (strcasecmp(token, entry.token) == 0) {
            *id = entry.id;
            return 1;
        }
    }
    uint16_t number = 0;
    // The number is not compared with the known ids. An id outside the supported set can therefore
    // be returned from here, and is refused later, when lookUpProgram or selectSizeProgram finds
    // no program for it.
    if (!VRAKString_strToUnsignedShort(token, &number)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__, ORX_LOG_CREATION_FAILURE_s,
                    "invalid encapsulation id");
        return 0;
    }
    *id = number;
    return 1;
}

// Settles each of the two settings separately, the strongest source first: its own property, then
// the compliance mask property, then the given defaults, or the global compliance mask if defaults
// is null. Returns 0 if a property it reads is malformed.
int32_t PRESTypePluginSampleAssignabilityProperty_initialize(
    struct PRESTypePluginSampleAssignabilityProperty *property, const struct PRESTypePluginAttributeList *list,
    const struct PRESTypePluginSampleAssignabilityProperty *defaults) noexcept
{
    // The settings are gathered in a local copy and stored in one step at the end. A failure
    // halfway leaves *property untouched, and property and defaults may point to the same object.
    struct PRESTypePluginSampleAssignabilityProperty result;
    if (defaults != nullptr) {
        result = *defaults;
    } else {
        const uint32_t mask = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
        result.acceptUnknownEnumValue = enumValueFromMask(mask);
        result.acceptUnknownUnionDiscriminator = unionDiscriminatorFromMask(mask);
    }
    const int32_t enumStatus = readEnumProperty(list, &result.acceptUnknownEnumValue);
    if (enumStatus == 1) {
        return 0;
    }
    const int32_t unionStatus = readUnionProperty(list, &result.acceptUnknownUnionDiscriminator);
    if (unionStatus == 1) {
        return 0;
    }
    // The mask property is a fallback, read when at least one of the specific properties did not
    // supply a value. If both did, the mask is not looked at, so even a malformed one causes no
    // failure.
    if (enumStatus != 0 || unionStatus != 0) {
        int32_t mask = 0;
        const int32_t maskStatus = PRESTypePluginAttributeListHelper_getPropertyValueAsInt(
            &mask, list, PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK);
        if (maskStatus == 1) {
            PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__,
                             ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property",
                             PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK);
            return 0;
        }
        // The mask fills in just the setting that had no property of its own. With the enum
        // property set to 0, no union property and a mask of 0x30, the enum setting stays 0 and
        // the union setting becomes 2. If the mask is absent too, the defaults stand.
        if (maskStatus == 0) {
            if (enumStatus != 0) {
                result.acceptUnknownEnumValue = enumValueFromMask((uint32_t)mask);
            }
            if (unionStatus != 0) {
                result.acceptUnknownUnionDiscriminator = unionDiscriminatorFromMask((uint32_t)mask);
            }
        }
    }
    *property = result;
    return 1;
}

namespace zeph::pres::detail {
namespace {

// Must be asked before a table entry is used. The index calculations map every 16-bit id to some
// valid slot, so an unsupported id would otherwise silently get the program of another
// encapsulation.
bool isKnownEncapsulation(uint16_t id)
{
    return id <= ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE || ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id);
}

// Position in the eight-entry serialize, deserialize and skip tables: 4 for little endian, 2 for
// XCDR2, 1 for the key form. A little-endian XCDR2 sample is at 6 and its key at 7; a big-endian
// version 1 sample is at 0. Ids that agree in these three respects share a slot.
uint32_t programIndex(uint16_t id, int32_t key)
{
    return (ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) ? 4u : 0u) +
           (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2u : 0u) + (key ? 1u : 0u);
}

// Changes both fields together. needByteSwap is derived from endianness, and the choice between
// the fast and the full interpreter routines depends on it, so changing endianness alone would
// leave that choice stale.
void setByteOrder(ORXCdrStream *stream, uint16_t id)
{
    stream->endianness = ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->needByteSwap = ORXCdrStream_needByteSwapFor(stream->endianness, stream->nativeEndianness);
}

/* The program of a kind for an id from the set, or null (logged). */
ORXXCdrProgram *lookUpProgram(ORXXCdrProgram *const *table, uint16_t id, int32_t key, const char *method,
                              const char *text)
{
    ORXXCdrProgram *program = isKnownEncapsulation(id) ? table[programIndex(id, key)] : nullptr;
    if (program == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         text, PRESTypePlugin_getEncapsulationIdName(id));
    }
    return program;
}

/* Whether this call selected the context's program (and must clear it). */
struct Selection {
    ORXXCdrProgram *program;
    // False both when the lookup failed and when the program was borrowed from an enclosing
    // selection. In neither case may this call clear the context.
    bool selectedHere;
};

// Without a header, a program already in the context is taken over, and id and key are then
// ignored. With a header, the program is looked up afresh, because the header states the
// encapsulation anew. On a failed lookup the context is not changed.
Selection selectProgram(PRESTypePluginInterpreterEndpoint *endpoint, ORXXCdrProgram *const *table, bool header,
                        uint16_t id, int32_t key, const char *method, const char *text)
{
    ORXXCdrProgramContext *context = &endpoint->programContext;
    if (!header && context->program != nullptr) {
        return Selection{context->program, false};
    }
    ORXXCdrProgram *program = lookUpProgram(table, id, key, method, text);
    if (program != nullptr) {
        context->program = program;
        context->typeCode = program->typeCode;
    }
    return Selection{program, program != nullptr};
}

// Has to run on each path after a successful selection. A program left in the context would be
// picked up by the next headerless call, even if that call asks for another encapsulation or for
// the key form.
void releaseSelection(PRESTypePluginInterpreterEndpoint *endpoint, const Selection &selection)
{
    if (selection.selectedHere) {
        endpoint->programContext.program = nullptr;
        endpoint->programContext.typeCode = nullptr;
    }
}

// Writes the id high byte first, whatever the byte order of the stream, then two zero option
// bytes: id 7 becomes 00 07 00 00. There is no bounds check, so the caller must first make sure
// that 4 bytes fit.
void writeHeader(ORXCdrStream *stream, uint16_t id)
{
    stream->cursor[0] = (char)(id >> 8);
    stream->cursor[1] = (char)(id & 0xFFu);
    stream->cursor[2] = 0;
    stream->cursor[3] = 0;
    stream->cursor += 4;
}

// Takes the id and options from the header and sets the byte order for what follows. If fewer than
// 4 bytes are left it returns false with no field of the stream changed by it. An unsupported id
// is accepted at this point; the program lookup after it rejects the id.
bool readHeader(ORXCdrStream *stream)
{
    if (!ORXCdrStream_xcdrFits(stream, 4)) {
        return false;
    }
    // The bytes are read as unsigned, since a plain char may be signed and a byte such as 0xFF
    // would then spread its sign bits over the combined 16-bit value.
    const unsigned char *p = (const unsigned char *)stream->cursor;
    stream->encapsulationId = (uint16_t)((p[0] << 8) | p[1]);
    stream->encapsulationOptions = (uint16_t)((p[2] << 8) | p[3]);
    setByteOrder(stream, stream->encapsulationId);
    stream->cursor += 4;
    return true;
}

} // namespace
} // namespace zeph::pres::detail

// Selects a program, writes the header or brings the stream in line with the program, then runs
// the interpreter. With a header and a sample one interpreter call writes both; a header alone is
// written here. Returns 1 or 0. The cursor is not moved back on failure, so a caller that wants to
// retry has to reset it.
int32_t PRESTypePluginInterpreterEndpoint_serialize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                    const void *sample, struct ORXCdrStream *stream,
                                                    int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                    int32_t serializeSample, int32_t key) noexcept
{
    const bool header = serializeEncapsulation != 0;
    const Selection selection = selectProgram(endpoint, endpoint->programs->serialize, header, encapsulationId, key,
                                              "PRESTypePlugin_interpretedSerialize",
                                              "There is no serialize program for the sample encapsulation %s");
    if (selection.program == nullptr) {
        return 0;
    }
    ORXXCdrProgram *const program = selection.program;
    ORXXCdrProgramContext *const context = &endpoint->programContext;
    // For version 1 encapsulations the endpoint's maximum sample size decides on extended
    // parameter headers: a maximum of 65535 turns them off, 65536 turns them on. The limit is the
    // type's maximum, not the size of this sample.
    if (!ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(program->encapsulationId)) {
        context->extendedParameterHeaders = endpoint->serializedSampleMaxSize >= 0x10000u ? 1 : 0;
    }
    // The context belongs to the endpoint and outlives this call, so the key mode is saved and put
    // back at the end. An enclosing operation then continues in its own mode.
    const uint8_t savedKeyMode = context->keyMode;
    context->keyMode = key ? 1 : 0;
    char *const savedStart = stream->bufferStart;
    const uint32_t savedLength = stream->length;
    char *const savedOrigin = stream->alignmentOrigin;
    bool ok = true;
    if (header && serializeSample && ORXCdrStream_xcdrFits(stream, 4)) {
        /* The header and the sample as the interpreter's entry points write
         * them, alignment counted from after the header. */
        stream->alignmentOrigin = stream->cursor + 4;
        ok = ORXXCdrInterpreter_serializeProgramWithEncapsulation(program, sample, stream, encapsulationId, context) !=
             0;
        if (ok) context->roomFailureOnly = 1;
    } else if (header) {
        // Reached for a header without a sample, and also when the 4 bytes do not fit. In the
        // second case the check below fails and the sample step is skipped.
        setByteOrder(stream, encapsulationId);
        stream->encapsulationId = program->encapsulationId;
        ok = ORXCdrStream_xcdrFits(stream, 4);
        if (ok) {
            // The header names the program's own id, which can differ from the requested one
            // because several ids share a slot in the program table.
            writeHeader(stream, program->encapsulationId);
            stream->alignmentOrigin = stream->cursor;
        }
    } else if (program->encapsulationId != stream->encapsulationId) {
        // Without a header nothing in the data announces the format, so the stream takes over the
        // id and byte order of the selected program. If the ids already agree, the byte order is
        // left as the caller set it.
        stream->encapsulationId = program->encapsulationId;
        setByteOrder(stream, program->encapsulationId);
    }
    // With a header the sample was already written above, so this step is for headerless calls.
    // The fast routine is used if the program permits it and no bytes need swapping; otherwise the
    // full routine does the work.
    if (ok && serializeSample && !header) {
        ok = (program->fastPathOk && !stream->needByteSwap)
                 ? ORXXCdrInterpreter_fastSerializeSample(stream, sample, program->typeCode, program, context)
                 : ORXXCdrInterpreter_fullSerializeSample(stream, sample, program->typeCode, program, context);
    }
    // The origin is put back on success and on failure, so that whatever the caller writes next is
    // aligned by its own origin and not by this sample's.
    stream->alignmentOrigin = savedOrigin;
    // The buffer start and length are put back just for a failed call that made its own selection.
    // On success they stay as the interpreter left them.
    if (!ok && selection.selectedHere) {
        stream->bufferStart = savedStart;
        stream->length = savedLength;
    }
    context->keyMode = savedKeyMode;
    releaseSelection(endpoint, selection);
    return ok ? 1 : 0;
}

// With a header, the encapsulation comes from the received data. Without one,
// stream->encapsulationId and the byte order must already be set by the caller. A program must
// exist even if deserializeSample is 0, so a call that reads the header alone still fails for an
// unsupported encapsulation.
int32_t PRESTypePluginInterpreterEndpoint_deserialize(struct PRESTypePluginInterpreterEndpoint *endpoint, void *sample,
                                                      struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                      int32_t deserializeSample, int32_t key) noexcept
{
    char *const savedOrigin = stream->alignmentOrigin;
    const bool header = deserializeEncapsulation != 0;
    if (header) {
        if (!readHeader(stream)) {
            return 0;
        }
        // Alignment inside the sample counts from the first byte after the header, so the origin
        // moves there until the end of the call.
        stream->alignmentOrigin = stream->cursor;
    }
    const Selection selection =
        selectProgram(endpoint, endpoint->programs->deserialize, header, stream->encapsulationId, key,
                      "PRESTypePlugin_interpretedDeserialize",
                      "There is no deserialization program for the received sample encapsulation %s");
    bool ok = selection.program != nullptr;
    if (ok && deserializeSample) {
        ORXXCdrProgram *const program = selection.program;
        ORXXCdrProgramContext *const context = &endpoint->programContext;
        const uint8_t savedKeyMode = context->keyMode;
        context->keyMode = key ? 1 : 0;
        // These settings come from the endpoint, not from the program, so endpoints that share one
        // set of programs can still differ in how they treat unknown enum values and union
        // discriminators.
        const ORXXCdrDeserializeSettings settings = {endpoint->sampleAssignability.acceptUnknownEnumValue,
                                                     endpoint->sampleAssignability.acceptUnknownUnionDiscriminator};
        ok = (program->fastPathOk && !stream->needByteSwap)
                 ? ORXXCdrInterpreter_fastDeserializeSample(sample, stream, program->typeCode, program, &settings,
                                                            context)
                 : ORXXCdrInterpreter_fullDeserializeSample(sample, stream, program->typeCode, program, &settings,
                                                            context);
        context->keyMode = savedKeyMode;
    }
    stream->alignmentOrigin = savedOrigin;
    releaseSelection(endpoint, selection);
    return ok ? 1 : 0;
}

namespace zeph::pres::detail {
namespace {

// Which of the three size tables is used, and with it which interpreter routine. Exact is the one
// kind that looks at a sample.
enum class SizeKind { Max, Min, Exact };

/* The size program of a kind for the id's version (byte order ignored). */
Selection selectSizeProgram(PRESTypePluginInterpreterEndpoint *endpoint, SizeKind kind, bool header, uint16_t id,
                            int32_t key, const char *method)
{
    ORXXCdrProgramContext *context = &endpoint->programContext;
    if (!header && context->program != nullptr) {
        return Selection{context->program, false};
    }
    const ORXXCdrInterpreterPrograms *set = endpoint->programs;
    // The size tables have four entries, without the byte order term of programIndex: 2 for XCDR2
    // plus 1 for the key form. A little-endian and a big-endian XCDR2 key both use entry 3.
    const uint32_t index = (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2u : 0u) + (key ? 1u : 0u);
    ORXXCdrProgram *program = nullptr;
    const char *text = nullptr;
    switch (kind) {
    case SizeKind::Max:
        program = set->getMaxSerializedSize[index];
        text = "There is no max serialized size program for the sample encapsulation %s";
        break;
    case SizeKind::Min:
        program = set->getMinSerializedSize[index];
        text = "There is no min serialized size program for the sample encapsulation %s";
        break;
    case SizeKind::Exact:
        program = set->getSerializedSize[index];
        text = "There is no serialized size program for the sample encapsulation %s";
        break;
    }
    // The index is within 0 to 3 for any id, so the table could be read before this check; here
    // the result is dropped if the id is not a supported one.
    if (!isKnownEncapsulation(id)) {
        program = nullptr;
    }
    if (program == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         text, PRESTypePlugin_getEncapsulationIdName(id));
        return Selection{nullptr, false};
    }
    context->program = program;
    context->typeCode = program->typeCode;
    return Selection{program, true};
}

// The arguments of one size query, bundled so that the three public forms share computeSize. The
// sample is null for Max and Min, and method is the name put into the log if no program is found.
struct SizeRequest {
    SizeKind kind;
    int32_t includeEncapsulation;
    uint16_t encapsulationId;
    int32_t key;
    const void *sample;
    const char *method;
};

// Returns 0 on failure, so callers cannot tell a failure from a size that is really 0.
// *overflowOut is written just on success and keeps its old value otherwise.
uint32_t computeSize(PRESTypePluginInterpreterEndpoint *endpoint, const SizeRequest &r, int32_t *overflowOut)
{
    const Selection selection =
        selectSizeProgram(endpoint, r.kind, r.includeEncapsulation != 0, r.encapsulationId, r.key, r.method);
    if (selection.program == nullptr) {
        return 0;
    }
    ORXXCdrProgram *const program = selection.program;
    ORXXCdrProgramContext *const context = &endpoint->programContext;
    // A maximum is computed without consulting serializedSampleMaxSize, since it may be the very
    // source of that value: the discovery function below stores the result of a Max query there.
    if (r.kind != SizeKind::Max && !ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(r.encapsulationId)) {
        context->extendedParameterHeaders = endpoint->serializedSampleMaxSize >= 0x10000u ? 1 : 0;
    }
    const uint8_t savedKeyMode = context->keyMode;
    context->keyMode = r.key ? 1 : 0;
    // The flag stays in the endpoint's context between calls. Without this reset, an overflow from
    // an earlier query would be reported for this one.
    context->sizeOverflow = 0;
    if (r.kind == SizeKind::Exact) {
        context->encapsulationId = r.encapsulationId;
    }
    uint32_t size = 0;
    bool ok = false;
    switch (r.kind) {
    case SizeKind::Max: ok = ORXXCdrInterpreter_getSerSampleMaxSize(&size, program->typeCode, program, context); break;
    case SizeKind::Min: ok = ORXXCdrInterpreter_getSerSampleMinSize(&size, program->typeCode, program, context); break;
    case SizeKind::Exact:
        ok = ORXXCdrInterpreter_getSerSampleSize(&size, r.sample, program->typeCode, program, context);
        break;
    }
    const bool overflow = context->sizeOverflow != 0;
    context->keyMode = savedKeyMode;
    releaseSelection(endpoint, selection);
    if (!ok) {
        return 0;
    }
    // Adds the 4 header bytes, so a body of 100 gives 104. They are left out if the interpreter
    // reported an overflow. For Max and Min they are also left out above the limit, so that a size
    // of 0x7FFFFBFC is returned as it is.
    if (r.includeEncapsulation && !overflow && (r.kind == SizeKind::Exact || size <= 0x7FFFFBFBu)) {
        size += 4;
    }
    if (overflowOut != nullptr) {
        *overflowOut = overflow ? 1 : 0;
    }
    return size;
}

} // namespace
} // namespace zeph::pres::detail

// key selects the table entry and the key mode, and also the name under which a missing program is
// logged, so that the log tells the sample query from the key query.
uint32_t PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                int32_t *overflow, int32_t includeEncapsulation,
                                                                uint16_t encapsulationId, int32_t key) noexcept
{
    const SizeRequest request = {SizeKind::Max,
                                 includeEncapsulation,
                                 encapsulationId,
                                 key,
                                 nullptr,
                                 key ? "PRESTypePlugin_interpretedGetSerializedKeyMaxSize"
                                     : "PRESTypePlugin_interpretedGetSerializedSampleMaxSize"};
    return computeSize(endpoint, request, overflow);
}

uint32_t PRESTypePluginInterpreterEndpoint_getSerializedMinSize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                int32_t includeEncapsulation,
                                                                uint16_t encapsulationId) noexcept
{
    const SizeRequest request = {SizeKind::Min,   includeEncapsulation,
                                 encapsulationId, 0,
                                 nullptr,         "PRESTypePlugin_interpretedGetSerializedSampleMinSize"};
    return computeSize(endpoint, request, nullptr);
}

// The sample is measured in full, not just its key.
// PRESTypePluginInterpreterEndpoint_instanceToKeyHash uses this size for a larger buffer when its
// key does not fit.
uint32_t PRESTypePluginInterpreterEndpoint_getSerializedSize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                             int32_t includeEncapsulation, uint16_t encapsulationId,
                                                             const void *sample) noexcept
{
    const SizeRequest request = {SizeKind::Exact, includeEncapsulation,
                                 encapsulationId, 0,
                                 sample,          "PRESTypePlugin_interpretedGetSerializedSampleSize"};
    return computeSize(endpoint, request, nullptr);
}

namespace zeph::pres::detail {
namespace {

/* Serializes the key with the key-hash program at the start of the stream. */
bool serializeKeyForHash(PRESTypePluginInterpreterEndpoint *endpoint, ORXCdrStream *stream, const void *sample,
                         uint16_t id)
{
    // One program serves both encoding versions and is not looked up by id. The id sets the
    // stream's encapsulation and byte order, and for version 1 the parameter header form.
    ORXXCdrProgram *const program = endpoint->programs->keyHashSerialize;
    if (program == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                         "PRESTypePlugin_interpretedSerializeKeyForKeyhash", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "There is no serialize program for key hash for the sample encapsulation %s",
                         PRESTypePlugin_getEncapsulationIdName(id));
        return false;
    }
    ORXXCdrProgramContext *const context = &endpoint->programContext;
    // The previous program is saved and restored, not just cleared as in releaseSelection, so a
    // key hash can be computed while another operation has its program selected.
    ORXXCdrProgram *const savedProgram = context->program;
    const ORXCdrTypeCode *const savedTypeCode = context->typeCode;
    const uint8_t savedKeyMode = context->keyMode;
    context->program = program;
    context->typeCode = program->typeCode;
    context->keyMode = 1;
    if (!ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id)) {
        context->extendedParameterHeaders = endpoint->serializedSampleMaxSize >= 0x10000u ? 1 : 0;
    }
    // Writing starts at the beginning of the buffer and overwrites what was there. This also makes
    // a second attempt possible after the caller has put in a larger buffer. The cursor is left
    // behind the key, and digestKey derives the key length from it.
    stream->cursor = stream->bufferStart;
    stream->alignmentOrigin = stream->bufferStart;
    stream->encapsulationId = id;
    setByteOrder(stream, id);
    const bool ok = (program->fastPathOk && !stream->needByteSwap)
                        ? ORXXCdrInterpreter_fastSerializeSample(stream, sample, program->typeCode, program, context)
                        : ORXXCdrInterpreter_fullSerializeSample(stream, sample, program->typeCode, program, context);
    context->program = savedProgram;
    context->typeCode = savedTypeCode;
    context->keyMode = savedKeyMode;
    return ok;
}

// Turns the serialized key into 16 bytes, either the key itself or its MD5. It must run directly
// after serializeKeyForHash, while bufferStart and cursor still enclose the key.
void digestKey(const PRESTypePluginInterpreterEndpoint *endpoint, const ORXCdrStream *stream, uint16_t id,
               uint8_t digest[16], bool *ok)
{
    // The type's maximum counts, not just this key's length, so that all instances of one type are
    // hashed the same way. If the maximum is 260, an 8-byte key goes through MD5 too; if it is 16,
    // a full 16-byte key is still copied.
    const uint32_t keyMax =
        ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? endpoint->serializedKeyMaxSizeV2 : endpoint->serializedKeyMaxSizeV1;
    const size_t used = (size_t)(stream->cursor - stream->bufferStart);
    /* A key longer than 16 bytes is always digested, whatever the type's
     * maximum said, so that no key bytes are dropped. */
    if (keyMax > 16u || endpoint->forceMd5KeyHash || used > 16u) {
        *ok = ORXCdrStream_computeMD5(stream, digest) != 0;
        return;
    }
    // The zeros come first because the copy may cover just a part. A 4-byte key 00 00 00 05 gives
    // those four bytes followed by twelve zeros, and equal keys get equal hashes.
    memset(digest, 0, 16);
    memcpy(digest, stream->bufferStart, used);
    *ok = true;
}

} // namespace
} // namespace zeph::pres::detail

// Serializes the key into the endpoint's own stream, falls back to a temporary heap buffer if that
// fails, and reduces the result to 16 bytes. *keyHash is written just on success. The shared
// stream means that two calls on one endpoint must not overlap.
int32_t PRESTypePluginInterpreterEndpoint_instanceToKeyHash(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                            struct MIGRtpsKeyHash *keyHash, const void *sample,
                                                            uint16_t encapsulationId) noexcept
{
    if (endpoint == nullptr) {
        return 0;
    }
    // Both byte orders of a version are reduced to the big-endian id, so writers of different byte
    // order get the same hash for the same key.
    const uint16_t id = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) ? ORX_CDR_ENCAPSULATION_ID_CDR2_BE
                                                                           : ORX_CDR_ENCAPSULATION_ID_CDR_BE;
    ORXCdrStream *const stream = &endpoint->keyHashStream;
    // A copy of the whole stream structure, needed because the retry replaces its buffer and
    // serialization changes its id, byte order and origin. Restoring it at the end also removes
    // the pointer to the freed buffer.
    const ORXCdrStream saved = *stream;
    char *temporary = nullptr;
    bool ok = serializeKeyForHash(endpoint, stream, sample, id);
    if (!ok) {
        const uint32_t size = PRESTypePluginInterpreterEndpoint_getSerializedSize(endpoint, 0, id, sample);
        // A retry makes sense just if more room can help. With a 64-byte stream and a 200-byte
        // sample, a 200-byte buffer is tried; if the sample size is no larger than the stream, the
        // failure is taken as final. A size of 0 means that the size query failed.
        if (size != 0 && size > saved.length) {
            temporary = (char *)ORXOsapiHeap_calloc(1, size);
            if (temporary != nullptr) {
                stream->bufferStart = temporary;
                stream->length = size;
                ok = serializeKeyForHash(endpoint, stream, sample, id);
            }
        }
    }
    uint8_t digest[16];
    // The digest has to be taken before the temporary buffer is freed, since the stream may still
    // point into it.
    if (ok) {
        digestKey(endpoint, stream, id, digest, &ok);
    }
    if (temporary != nullptr) {
        ORXOsapiHeap_free(temporary);
    }
    *stream = saved;
    stream->cursor = stream->bufferStart;
    if (!ok) {
        return 0;
    }
    memcpy(keyHash->value, digest, 16);
    keyHash->length = 16;
    return 1;
}

// Works in the caller's stream and, like the hash itself, from its beginning, so earlier content
// is overwritten. The stream keeps the big-endian id and byte order afterwards; callers that go on
// using it must set their own again.
int32_t PRESTypePluginInterpreterEndpoint_serializeKeyForKeyhash(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                 const void *sample, struct ORXCdrStream *stream,
                                                                 uint16_t encapsulationId) noexcept
{
    /* Key hashes are big-endian whatever the sample's byte order. */
    const uint16_t id = ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(encapsulationId) ? ORX_CDR_ENCAPSULATION_ID_CDR2_BE
                                                                           : ORX_CDR_ENCAPSULATION_ID_CDR_BE;
    char *const savedOrigin = stream->alignmentOrigin;
    const bool ok = serializeKeyForHash(endpoint, stream, sample, id);
    // A caller's origin is put back. If there was none, the one set during serialization, the
    // start of the buffer, stays in place of a null pointer.
    if (savedOrigin != nullptr) {
        stream->alignmentOrigin = savedOrigin;
    }
    return ok ? 1 : 0;
}

// Runs the key-hash program's maximum query with the same saving and restoring of the context as
// serializeKeyForHash. The encapsulation id is used just in the log message, and no header bytes
// are added.
uint32_t PRESTypePluginInterpreterEndpoint_getSerializedKeyMaxSizeForKeyhash(
    struct PRESTypePluginInterpreterEndpoint *endpoint, int32_t *overflow, uint16_t encapsulationId) noexcept
{
    ORXXCdrProgram *const program = endpoint->programs->keyHashMaxSize;
    if (program == nullptr) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                         "PRESTypePlugin_interpretedGetSerializedKeyMaxSizeForKeyhash", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "There is no max serialized size program for key hash for the sample encapsulation %s",
                         PRESTypePlugin_getEncapsulationIdName(encapsulationId));
        return 0;
    }
    ORXXCdrProgramContext *const context = &endpoint->programContext;
    ORXXCdrProgram *const savedProgram = context->program;
    const ORXCdrTypeCode *const savedTypeCode = context->typeCode;
    const uint8_t savedKeyMode = context->keyMode;
    context->program = program;
    context->typeCode = program->typeCode;
    context->keyMode = 1;
    context->sizeOverflow = 0;
    uint32_t size = 0;
    const bool ok = ORXXCdrInterpreter_getSerSampleMaxSize(&size, program->typeCode, program, context);
    const bool overflowed = context->sizeOverflow != 0;
    context->program = savedProgram;
    context->typeCode = savedTypeCode;
    context->keyMode = savedKeyMode;
    if (!ok) {
        return 0;
    }
    if (overflow != nullptr) {
        *overflow = overflowed ? 1 : 0;
    }
    return size;
}

// Reads a complete serialized sample with a program that extracts the key fields. It has its own
// lookup, since selectProgram expects the eight-entry layout. The context's key mode is not
// changed, as the input is a sample and not a serialized key.
int32_t PRESTypePluginInterpreterEndpoint_serializedSampleToKey(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                void *sample, struct ORXCdrStream *stream,
                                                                int32_t deserializeEncapsulation,
                                                                int32_t deserializeKey) noexcept
{
    char *const savedOrigin = stream->alignmentOrigin;
    const bool header = deserializeEncapsulation != 0;
    if (header) {
        if (!readHeader(stream)) {
            return 0;
        }
        stream->alignmentOrigin = stream->cursor;
    }
    /* The serialize-to-key programs are indexed by byte order and version
     * only: 2 x littleEndian + xcdr2. */
    const uint16_t id = stream->encapsulationId;
    ORXXCdrProgramContext *const context = &endpoint->programContext;
    Selection selection{context->program, false};
    if (header || context->program == nullptr) {
        ORXXCdrProgram *program =
            isKnownEncapsulation(id)
                ? endpoint->programs->sampleToKey[(ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) ? 2u : 0u) +
                                                  (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1u : 0u)]
                : nullptr;
        if (program == nullptr) {
            PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                             "PRESTypePlugin_interpretedSerializedSampleToKey", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "There is no serialize to key program for the sample encapsulation %s",
                             PRESTypePlugin_getEncapsulationIdName(id));
            // Nothing has been selected yet at this point, so just the origin needs undoing before
            // the early return.
            stream->alignmentOrigin = savedOrigin;
            return 0;
        }
        context->program = program;
        context->typeCode = program->typeCode;
        selection = Selection{program, true};
    }
    bool ok = true;
    // With deserializeKey 0 the call does no more than consume the header, if asked to, and
    // confirm that a program exists.
    if (deserializeKey) {
        ORXXCdrProgram *const program = selection.program;
        const ORXXCdrDeserializeSettings settings = {endpoint->sampleAssignability.acceptUnknownEnumValue,
                                                     endpoint->sampleAssignability.acceptUnknownUnionDiscriminator};
        ok = (program->fastPathOk && !stream->needByteSwap)
                 ? ORXXCdrInterpreter_fastDeserializeSample(sample, stream, program->typeCode, program, &settings,
                                                            context)
                 : ORXXCdrInterpreter_fullDeserializeSample(sample, stream, program->typeCode, program, &settings,
                                                            context);
    }
    stream->alignmentOrigin = savedOrigin;
    releaseSelection(endpoint, selection);
    return ok ? 1 : 0;
}

// Moves the stream past a sample without needing an object to fill. The program is the one for the
// sample form (key 0), and as in deserialization the id comes from the header or, without one,
// from the stream.
int32_t PRESTypePluginInterpreterEndpoint_skip(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                               struct ORXCdrStream *stream, int32_t skipEncapsulation,
                                               int32_t skipSample) noexcept
{
    char *const savedOrigin = stream->alignmentOrigin;
    const bool header = skipEncapsulation != 0;
    if (header) {
        if (!readHeader(stream)) {
            return 0;
        }
        stream->alignmentOrigin = stream->cursor;
    }
    const Selection selection =
        selectProgram(endpoint, endpoint->programs->skip, header, stream->encapsulationId, 0,
                      "PRESTypePlugin_interpretedSkip", "There is no skip program for the sample encapsulation %s");
    bool ok = selection.program != nullptr;
    if (ok && skipSample) {
        ok = ORXXCdrInterpreter_skipSample(stream, selection.program->typeCode, selection.program,
                                           &endpoint->programContext);
    }
    stream->alignmentOrigin = savedOrigin;
    releaseSelection(endpoint, selection);
    return ok ? 1 : 0;
}

namespace zeph::pres::detail {
namespace {

void logSerializeFailure(const char *what)
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                     "PRESTypePlugin_interpretedSerializeDiscoveryParameter", ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                     "%s", what);
}

void logSizeFailure(const char *what)
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                     "PRESTypePlugin_interpretedSerializeDiscoveryParameter", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                     what);
}

/* Serializes the sample into the stream narrowed to the value's start. */
bool serializeValue(PRESTypePluginInterpreterEndpoint *endpoint, const void *sample, ORXCdrStream *stream,
                    int32_t serializeEncapsulation, uint16_t encapsulationId)
{
    char *const savedStart = stream->bufferStart;
    char *const savedOrigin = stream->alignmentOrigin;
    const uint32_t savedLength = stream->length;
    // The length must shrink by the bytes already used, as the buffer start moves forward by the
    // same amount. With a length of 100 and the cursor at 24, the value sees a buffer of 76 bytes
    // that ends where the real one ends.
    const uint32_t used = (uint32_t)(stream->cursor - stream->bufferStart);
    stream->bufferStart = stream->cursor;
    // Alignment restarts at the value, so its layout does not depend on where in the parameter
    // list it happens to stand.
    stream->alignmentOrigin = stream->cursor;
    stream->length = savedLength - used;
    const bool ok = PRESTypePluginInterpreterEndpoint_serialize(endpoint, sample, stream, serializeEncapsulation,
                                                                encapsulationId, 1, 0) != 0;
    // The full view of the buffer returns on success and on failure. The cursor is kept, as it
    // marks the end of the value for the caller.
    stream->bufferStart = savedStart;
    stream->alignmentOrigin = savedOrigin;
    stream->length = savedLength;
    return ok;
}

} // namespace
} // namespace zeph::pres::detail

// Writes one parameter in the order header, value, padding, length. The length is filled in last
// through headerPosition, because the space used is known just after serialization and alignment.
int32_t PRESTypePlugin_interpretedSerializeDiscoveryParameter(const void *sample, struct ORXCdrStream *stream,
                                                              struct ORXXCdrInterpreterPrograms *programs,
                                                              uint32_t parameterId, int32_t serializeEncapsulation,
                                                              uint16_t encapsulationId) noexcept
{
    if (programs == nullptr) {
        logSizeFailure("interpreter programs");
        return 0;
    }
    // A temporary endpoint, zeroed so that its context has no program selected and its lookups
    // start afresh. No heap memory is taken for it here.
    PRESTypePluginInterpreterEndpoint endpoint{};
    endpoint.programs = programs;
    const uint32_t maxSize =
        PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(&endpoint, nullptr, 1, encapsulationId, 0);
    if (maxSize == 0) {
        logSizeFailure("serialized sample max size");
        return 0;
    }
    // The size includes the 4 encapsulation bytes even if serializeEncapsulation is 0, so the
    // decision about the long form errs on the large side. A size of 65532 can pad to 65535 at
    // most and stays short; 65533 reaches 65536 and becomes extended.
    const uint32_t size = PRESTypePluginInterpreterEndpoint_getSerializedSize(&endpoint, 1, encapsulationId, sample);
    if (size == 0) {
        logSizeFailure("serialized sample size");
        return 0;
    }
    /* The length field holds the value padded to 4. */
    const int32_t extended = ((uint64_t)size + 3u) > 0xFFFFu ? 1 : 0;
    uint32_t headerPosition = 0;
    // The form of the header is fixed here, before the value exists. The later length calls must
    // therefore get the same extended flag, or they would not match the header already written.
    if (!PRESTypePlugin_serializeParameterHeader(stream, &headerPosition, parameterId, extended)) {
        logSerializeFailure("header");
        return 0;
    }
    char *const valueStart = stream->cursor;
    // Set before serialization, because PRESTypePluginInterpreterEndpoint_serialize reads this
    // maximum to choose the parameter header form for version 1 encapsulations.
    endpoint.serializedSampleMaxSize = maxSize;
    if (!serializeValue(&endpoint, sample, stream, serializeEncapsulation, encapsulationId)) {
        logSerializeFailure("interpreted sample");
        // Both failure exits after the header pass a length of 0 and a final argument of 0, where
        // the success path passes the real length and 1.
        PRESTypePlugin_serializeParameterLength(stream, headerPosition, 0, extended, 0);
        return 0;
    }
    if (!ORXCdrStream_align_ex(stream, 4, 1)) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__,
                         ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "align to %d", 4);
        PRESTypePlugin_serializeParameterLength(stream, headerPosition, 0, extended, 0);
        return 0;
    }
    // Measured after the alignment, so the padding counts: with valueStart on a 4-byte boundary, a
    // value of 10 bytes gives a length of 12. The parameter header is not included, since
    // valueStart lies behind it.
    const uint32_t length = (uint32_t)(stream->cursor - valueStart);
    if (!PRESTypePlugin_serializeParameterLength(stream, headerPosition, length, extended, 1)) {
        logSerializeFailure(extended ? "extended parameter length" : "parameter length");
        return 0;
    }
    return 1;
}

// Reads a parameter value that has no encapsulation header of its own. The byte order is not
// derived from encapsulationId here, so the stream's endianness and needByteSwap must already fit
// the data. programs must not be null, as it is used without a check.
int32_t PRESTypePlugin_interpretedDeserializeDiscoveryParameter(void *sample, struct ORXCdrStream *stream,
                                                                struct ORXXCdrInterpreterPrograms *programs,
                                                                uint16_t encapsulationId,
                                                                int32_t deserializeSample) noexcept
{
    // The zeroed endpoint also means that both assignability settings passed to the interpreter
    // are 0.
    PRESTypePluginInterpreterEndpoint endpoint{};
    endpoint.programs = programs;
    const uint16_t savedId = stream->encapsulationId;
    // A headerless read takes its id from the stream, so the wanted id is placed there for the
    // call and the caller's id is restored afterwards, whatever the result.
    stream->encapsulationId = encapsulationId;
    const int32_t ok =
        PRESTypePluginInterpreterEndpoint_deserialize(&endpoint, sample, stream, 0, deserializeSample, 0);
    stream->encapsulationId = savedId;
    return ok;
}
