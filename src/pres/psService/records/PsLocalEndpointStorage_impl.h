/* Private to the service: the pooled storage a local endpoint record
 * keeps its variable parts in (user data, property list, required endpoint
 * groups, entity name, data tags): taken from the service's pools for the
 * endpoint's kind before the record copies fill it, given back when the
 * record goes. */
#ifndef pres_psService_PsLocalEndpointStorage_impl_h
#define pres_psService_PsLocalEndpointStorage_impl_h

#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"

namespace zeph::pres::detail {

/* Where one record keeps its variable parts. */
struct LocalEndpointStorage {
    PRESSequenceOctet *userData;
    PRESSequenceProperty *property;
    PRESSequenceEndpointGroup *endpointGroups;
    PRESEntityNameQosPolicy *name;
};

LocalEndpointStorage writerStorageOf(PRESPsServiceWriterPropertyRW &settings) noexcept;
LocalEndpointStorage readerStorageOf(PRESPsServiceReaderPropertyRW &settings) noexcept;

/* Takes a pool buffer for each part the parameter (and endpointGroups)
 * carries (non-empty) and the record has none for yet. false (logged under method) when a pool is
 * missing or empty; what was taken stays in the record for
 * releaseLocalEndpointStorage. */
bool takeLocalEndpointStorage(PRESPsService *service, bool writer, const LocalEndpointStorage &storage,
                              const DISCBuiltinEndpointParameter &parameter,
                              const PRESSequenceEndpointGroup &endpointGroups, const char *method,
                              VRAKWorker *worker) noexcept;
/* Before a copy that cannot fail takes given as the record's name: each
 * of the record's name buffers whose new string is null goes back to its
 * pool (the copy then leaves the pointer null), so the buffer is not lost
 * until the pool is deleted. service null: nothing. */
void returnNameBuffersGivenUp(PRESPsService *service, bool writer, PRESEntityNameQosPolicy &name,
                              const PRESEntityNameQosPolicy &given) noexcept;
/* Gives every buffer back to its pool; the parts are left empty. */
void releaseLocalEndpointStorage(PRESPsService *service, bool writer, const LocalEndpointStorage &storage) noexcept;

/* The parameter of a writer's or reader's property. */
const DISCBuiltinEndpointParameter &localEndpointParameter(bool writer, const void *property) noexcept;

/* The read-only part of a new record from the property's parameter: the
 * data tags into a buffer of the kind's data-tag pool, the names with the
 * alias references registered beforehand (the record holds them once this
 * succeeds) and the participant's version. false (logged) with nothing
 * held; the aliases are then still the caller's. */
bool copyLocalEndpointRO(PRESPsService *service, bool writer, PRESPsServiceEndpointRO &ro, const void *property,
                         const VRAKWeakReference &topic, const PRESPsEndpointROAliases &aliases, const char *method,
                         VRAKWorker *worker) noexcept;
/* Gives back what copyLocalEndpointRO took (alias references, data-tag
 * buffer); a zero-filled record holds nothing. Runs under the service's
 * tables (a row's finalizer): the alias counts are only lowered, and a
 * string record left unused is removed by removeUnusedLocalEndpointAliases
 * once the tables are left (an add of the same text reuses it before). */
void releaseLocalEndpointRO(PRESPsService *service, bool writer, PRESPsServiceEndpointRO &ro,
                            VRAKWorker *worker) noexcept;
/* The alias references a record holds (invalid: none). */
PRESPsEndpointROAliases aliasesOfLocalEndpointRO(const PRESPsServiceEndpointRO &ro) noexcept;
/* Removes the string records of aliases whose counts went to 0; called
 * with none of the service's tables locked. */
void removeUnusedLocalEndpointAliases(PRESPsService *service, const PRESPsEndpointROAliases &aliases,
                                      VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsLocalEndpointStorage_impl_h */
