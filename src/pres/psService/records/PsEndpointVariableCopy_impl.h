/* The variable parts of an endpoint property (locators, user data,
 * property list, required endpoint groups, data representation, entity
 * name) as the record copies stage and take them. Private to the record
 * copies. Every check runs before anything is written, so a copy that
 * fails changes nothing. */
#ifndef pres_psService_PsEndpointVariableCopy_impl_h
#define pres_psService_PsEndpointVariableCopy_impl_h

#include "pres/common/EndpointParameter.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"

namespace zeph::pres::detail {

/* Where a record keeps its variable parts, or where a property has them. */
struct EndpointVariableParts {
    PRESSequenceOctet *userData;
    PRESPropertyQosPolicy *property;
    PRESSequenceEndpointGroup *endpointGroups;
    PRESDataRepresentationQosPolicy *dataRepresentation;
    PRESEntityNameQosPolicy *name; /* null: not taken */
};
struct EndpointVariableSource {
    const PRESSequenceOctet *userData;
    const PRESPropertyQosPolicy *property;
    const PRESSequenceEndpointGroup *endpointGroups;
    const PRESDataRepresentationQosPolicy *dataRepresentation;
    const PRESEntityNameQosPolicy *name; /* null: not taken */
};

/* 1 when every part of src fits the record's storage; else 0, logged with
 * the part's copy name (nameWhat for the entity name). */
bool variablePartsFit(const EndpointVariableParts &dst, const EndpointVariableSource &src, const char *method,
                      const char *nameWhat, VRAKWorker *worker) noexcept;
/* Copies what variablePartsFit accepted; cannot fail. */
void takeVariableParts(const EndpointVariableParts &dst, const EndpointVariableSource &src) noexcept;

/* 1 when PRESEntityNameQosPolicy_copyI(dst, src) would succeed. */
bool entityNameFits(const PRESEntityNameQosPolicy &dst, const PRESEntityNameQosPolicy &src) noexcept;
/* 1 when src's bytes fit dst's buffer. */
bool octetsFit(const PRESSequenceOctet &dst, const PRESSequenceOctet &src) noexcept;
/* 1 when the name strings are the same (both null or equal). */
bool sameEntityName(const PRESEntityNameQosPolicy &left, const PRESEntityNameQosPolicy &right) noexcept;

/* A copy of src with host names of its own; 0 (logged under method) for a
 * count outside 0..16 or a failed host-name copy, nothing then owned. */
bool stageLocatorList(DISCBuiltinEndpointLocatorList &out, const DISCBuiltinEndpointLocatorList &src,
                      const char *method, VRAKWorker *worker) noexcept;
void finalizeLocatorList(DISCBuiltinEndpointLocatorList &list) noexcept;

/* src's locators in a vector of exactly their count from current's
 * allocator; 0 (logged) on failure, nothing then owned. */
bool stageDynamicLocators(PRESDynamicLocatorDerivableQosPolicy &out,
                          const PRESDynamicLocatorDerivableQosPolicy &current,
                          const DISCBuiltinEndpointLocatorList &src, VRAKWorker *worker) noexcept;
/* Frees the locators' host names and the vector; keeps the allocator. */
void finalizeDynamicLocators(PRESDynamicLocatorDerivableQosPolicy &policy) noexcept;
/* The vector's locators into a parameter list; 0 (logged) when the count
 * exceeds the list or the vector lost its storage. deep: host names are
 * copied (the caller finalizes them), else shared. */
bool dynamicLocatorsToList(DISCBuiltinEndpointLocatorList &out, const PRESDynamicLocatorDerivableQosPolicy &policy,
                           bool deep, VRAKWorker *worker) noexcept;
/* A list's locators into another list (deep: own host names); 0 when a
 * host name cannot be copied. */
bool copyLocatorListOut(DISCBuiltinEndpointLocatorList &out, const DISCBuiltinEndpointLocatorList &src,
                        bool deep) noexcept;

/* Hands a changed unicast locator list to the monitoring hook (when set). */
void reportLocatorChange(const DISCBuiltinEndpointLocatorList &next, int32_t countBefore, const ORXNetioLocator *before,
                         const void *entity, uint32_t entityClass, int32_t metric) noexcept;

/* The parameter's security members from the record's security
 * attributes: the protection masks and this system's attribute bits for
 * the endpoint kind (PRES_SECURITY_ENDPOINT_KIND_*). The bit that asks
 * peers to propagate the attributes stays only when the participant's
 * property list (participantProperties, may be null) enables it with
 * "dds.participant.discovery_config.disable_orx_endpoint_security_attributes_propagation";
 * a value there that is not a boolean fails (logged), the parameter then
 * partly written. */
bool copySecurityOut(DISCBuiltinEndpointParameter &parameter, const PRESPsEndpointSecurityAttributes &attributes,
                     int32_t kind, const PRESSequenceProperty *participantProperties, const char *method,
                     VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsEndpointVariableCopy_impl_h */
