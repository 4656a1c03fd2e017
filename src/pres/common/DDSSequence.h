/* Two accessors of the generic typed sequence (the record every typed
 * sequence of the type model shares, whatever its element type). */
#ifndef pres_common_DDSSequence_h
#define pres_common_DDSSequence_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"

/* The record layout of every typed sequence, with untyped buffers. */
ORX_EXTERN_C_BEGIN
ORX_XCDR_SEQUENCE_RECORD(PRESDDSSequence, void)

/* Element index: the pointer stored in the discontiguous buffer when there
 * is one, else contiguous buffer + index * elementSize. An index not below
 * the length (an empty sequence has no element 0) gives null and is logged,
 * rather than element 0. */
ORXDllExport void *PRESDDSSequence_get(PRESDDSSequence *sequence, uint32_t index, uint32_t elementSize) ORX_NOEXCEPT;
/* The contiguous buffer becomes buffer (loaned, not owned); maximum and
 * length become count. */
ORXDllExport void PRESDDSSequence_loanContiguous(PRESDDSSequence *sequence, void *buffer, uint32_t count) ORX_NOEXCEPT;
ORX_EXTERN_C_END

#endif /* pres_common_DDSSequence_h */
