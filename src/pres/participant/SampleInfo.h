/* Copying and finalizing the sample information readers hand out
 * (PRESSampleInfo, UnkeyedReaderQueue.h) outside a reader's loan: a sample
 * info that came out of these functions owns its coherent-set information,
 * a heap structure, and gives it back in PRESSampleInfo_finalize. An info
 * still on loan from a reader (whose coherent-set information belongs to
 * the reader's pool) is never a destination nor finalized here. */
#ifndef pres_participant_SampleInfo_h
#define pres_participant_SampleInfo_h

#include "log/Export.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

/* Copies source into destination, which keeps its own coherent-set
 * buffer: the information is copied into the buffer the destination
 * already had, or into a new one; a source without it frees the
 * destination's. Returns destination, or null when a new buffer cannot be
 * allocated (destination then has the source's fixed part and no
 * coherent-set information). Copying an info onto itself changes
 * nothing. */
ORXDllExport struct PRESSampleInfo *PRESSampleInfo_copy(struct PRESSampleInfo *destination,
                                                        const struct PRESSampleInfo *source) ORX_NOEXCEPT;
/* Frees the coherent-set information, if any, and clears the pointer. */
ORXDllExport void PRESSampleInfo_finalize(struct PRESSampleInfo *info) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_SampleInfo_h */
