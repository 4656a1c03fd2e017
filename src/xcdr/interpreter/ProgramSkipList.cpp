/* The skip list of programs: the infrastructure's skip list ordered by the
 * program comparison. Stateless beyond the list it returns. */
#include "xcdr/interpreter/ProgramSkipList.h"

#include "xcdr/infrastructure/SkipList_impl.h"
#include "xcdr/interpreter/Interpreter.h"

struct ORXXCdrSkipList *ORXXCdrSkipList_new(void * /*reserved*/, int32_t expectedElementCount) noexcept
{
    return zeph::xcdr::detail::newSkipList(expectedElementCount, ORXXCdrProgram_compare, __func__);
}
