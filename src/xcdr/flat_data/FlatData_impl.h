/* How flat-data samples reach the serialization interpreter.
 *
 * Creating a final sample runs the type's initialize-sample program, and
 * creating a mutable one needs the type's largest XCDR2 serialized size. Both
 * live in the interpreter, which is built above this module; rather than
 * binding to its executors at link time, the flat-data operations call them
 * through this table, which the interpreter installs when it initialises its
 * first program set (so before any flat-data sample can be created: each
 * needs a set) and tests replace with doubles. Without a
 * table, every program set looks as if it had neither program, so creation
 * fails with the messages of a set that lacks them.
 */
#ifndef xcdr_flat_data_FlatData_impl_h
#define xcdr_flat_data_FlatData_impl_h

#include <stdint.h>

struct ORXXCdrInterpreterPrograms;
struct ORXXCdrProgram;

namespace zeph::xcdr::detail {

struct FlatDataInterpreterOps {
    /* The set's initialize-sample program, or null when it has none. */
    const ORXXCdrProgram *(*getInitializeSampleProgram)(const ORXXCdrInterpreterPrograms *programs) noexcept;
    /* Runs the initialize-sample program over the zero-filled data area of a
     * sample (all instructions, no zero fill, allocation to bound off,
     * allocation failures reported, a fresh interpreter state with binding
     * kind 0x10 unless the type has its own, whole sample pending). 1/0. */
    int32_t (*initializeSample)(const ORXXCdrProgram *program, char *data) noexcept;
    /* The largest XCDR2 serialized size of a full sample of the set's type,
     * from a zeroed size context. 1/0; *sizeOut is set on success only. */
    int32_t (*getMaxSerializedSizeXcdr2)(const ORXXCdrInterpreterPrograms *programs, uint32_t *sizeOut) noexcept;
    /* The name of the set's type, or null for an anonymous type. */
    const char *(*getTypeName)(const ORXXCdrInterpreterPrograms *programs) noexcept;
};

/* Installs ops (null: none). The table must outlive every later call of the
 * flat-data operations; installation is not meant to race with them, but the
 * pointer is published atomically so a late install is still well defined. */
void flatDataSetInterpreterOps(const FlatDataInterpreterOps *ops) noexcept;
/* Installs ops only when no table is installed: the interpreter installs
 * its own this way whenever it initialises a program set (a flat-data
 * sample needs one), and a table already there (a test double) stays. */
void flatDataInstallInterpreterOpsIfNone(const FlatDataInterpreterOps *ops) noexcept;
const FlatDataInterpreterOps *flatDataGetInterpreterOps() noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_flat_data_FlatData_impl_h */
