/* The skip list of programs: an ORXXCdrSkipList ordered by the program
 * comparison (TypeCode address, then kind, then key-only). */
#ifndef xcdr_interpreter_ProgramSkipList_h
#define xcdr_interpreter_ProgramSkipList_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/infrastructure/SkipList.h"

ORX_EXTERN_C_BEGIN

/* reserved: unused (null). NULL (logged) for a negative expected count or
 * when the heap refuses. */
ORXDllExport struct ORXXCdrSkipList *ORXXCdrSkipList_new(void *reserved, int32_t expectedElementCount) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_interpreter_ProgramSkipList_h */
