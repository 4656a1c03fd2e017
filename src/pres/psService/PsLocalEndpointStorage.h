/* The pooled storage a local endpoint record keeps its variable parts in
 * (user data, property list, required endpoint groups, entity name): taken
 * from the service's pools for the endpoint's kind before the record copy
 * fills it, given back when the record goes. */
#ifndef pres_psService_PsLocalEndpointStorage_h
#define pres_psService_PsLocalEndpointStorage_h

#include "pres/psService/PsEndpointPropertyCopy.h"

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
/* Gives every buffer back to its pool; the parts are left empty. */
void releaseLocalEndpointStorage(PRESPsService *service, bool writer, const LocalEndpointStorage &storage) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsLocalEndpointStorage_h */
