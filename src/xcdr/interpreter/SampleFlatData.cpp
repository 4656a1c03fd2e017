/* The interpreter's side of flat-data samples (xcdr/flat_data): final
 * samples are initialised by the program set's initialize-sample program,
 * mutable samples are sized by its XCDR2 maximum-size program. The table
 * below is installed into the flat-data module when a program set is
 * initialised (ProgramSet.cpp).
 */
#include <string.h>

#include "xcdr/flat_data/FlatData_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace zeph::xcdr::detail {

namespace {

const ORXXCdrProgram *flatInitializeProgram(const ORXXCdrInterpreterPrograms *programs) noexcept
{
    return programs != nullptr ? programs->initializeSample : nullptr;
}

int32_t flatInitialize(const ORXXCdrProgram *program, char *data) noexcept
{
    const ORXXCdrSampleInitializeParams params = {0, 0, 1};
    ORXXCdrSampleInterpreterState state;
    memset(&state, 0, sizeof(state));
    state.bindingKind = ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE;
    state.wholeSamplePending = 1;
    return ORXXCdrSampleInterpreter_initializeSampleWInstruction(data, program->typeCode, program, &params, -1, -1,
                                                                 &state) != 0
               ? 1
               : 0;
}

int32_t flatMaxSize(const ORXXCdrInterpreterPrograms *programs, uint32_t *sizeOut) noexcept
{
    /* XCDR2, full sample. */
    ORXXCdrProgram *program = programs != nullptr ? programs->getMaxSerializedSize[2] : nullptr;
    if (program == nullptr) return 0;
    ORXXCdrProgramContext context;
    memset(&context, 0, sizeof(context));
    context.logFailures = 1;
    context.program = program;
    context.typeCode = program->typeCode;
    context.encapsulationId = ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
    uint32_t size = 0;
    if (!ORXXCdrInterpreter_getSerSampleMaxSize(&size, program->typeCode, program, &context)) return 0;
    *sizeOut = context.sizeOverflow ? ORX_XCDR_MAX_SERIALIZED_SIZE : size;
    return 1;
}

const char *flatTypeName(const ORXXCdrInterpreterPrograms *programs) noexcept
{
    return programs != nullptr && programs->typeCode != nullptr ? programs->typeCode->name : nullptr;
}

const zeph::xcdr::detail::FlatDataInterpreterOps FLAT_DATA_OPERATIONS = {
    flatInitializeProgram,
    flatInitialize,
    flatMaxSize,
    flatTypeName,
};

} // namespace

void installFlatDataOperations() noexcept
{
    zeph::xcdr::detail::flatDataInstallInterpreterOpsIfNone(&FLAT_DATA_OPERATIONS);
}

} // namespace zeph::xcdr::detail
