/* The TypeCode factory's list of program sets, as the type plug-in bodies
 * use it: with each set, a participant data and a type plug-in record
 * that refer to it and to its TypeCode, made once with the set and never
 * changed, so that a call's scratch endpoint data points at them instead of
 * building its own. */
#ifndef zephc_DdsTypeCodeFactory_impl_h
#define zephc_DdsTypeCodeFactory_impl_h

#include <stdint.h>

#include <atomic>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"

struct ORXCdrTypeCode;
struct ORXXCdrInterpreterPrograms;
struct ORXXCdrInterpreterProgramsGenProperty;

namespace zeph::zephc::detail {

struct ProgramsEntry {
    struct ORXXCdrInterpreterPrograms *programs;
    /* Zero-filled but for the program set. */
    PRESTypePluginDefaultParticipantData participant;
    /* Zero-filled but for the TypeCode. */
    PRESTypePlugin plugin;
    /* The largest serialized sample with its header, by encapsulation id
     * (0 to 11), as the interpreter answers it for the set (capped at
     * 0x7FFFFBFF); 0 until first asked. */
    mutable std::atomic<uint32_t> maxSizes[12];
    /* Participants whose topic type plug-in holds the set (attach adds
     * one, DDS_TypeCodeFactory_remove_programs_from_global_list drops one);
     * the set outlives them all. */
    mutable std::atomic<int32_t> attached;
};

/* The entry of (tc, properties, kinds), made on first request
 * (DDS_TypeCodeFactory_assert_programs_in_global_list); null on a null
 * argument or when generation fails. */
const ProgramsEntry *assertProgramsEntry(const ORXCdrTypeCode *tc,
                                         const ORXXCdrInterpreterProgramsGenProperty *properties,
                                         uint32_t kinds) noexcept;

/* The entry holding programs, or null. */
const ProgramsEntry *programsEntryOf(const struct ORXXCdrInterpreterPrograms *programs) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_DdsTypeCodeFactory_impl_h */
