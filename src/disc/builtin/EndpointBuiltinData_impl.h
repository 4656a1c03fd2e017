/* What the publication and subscription data share: the defaults of the
 * common parameter members, the identity taken from a message context, the
 * application-side name buffers and the rounding of the size bounds. */
#ifndef disc_builtin_EndpointBuiltinData_impl_h
#define disc_builtin_EndpointBuiltinData_impl_h

#include <stdint.h>

#include <string.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"

/* An ERROR of the builtin submodule that is also made when the discovery
 * masks are off but WORKER (a VRAKWorker, or NULL) carries activity
 * categories the ERROR level's category mask asks for. */
#define DISCBuiltin_workerParamError(WORKER, METHOD, TMPL, FORMAT, ...)                                                \
    ORXLog_paramMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_BUILTIN, (WORKER), (METHOD),  \
                    (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::disc::detail {

/* Participant GUID, protocol version and vendor id from context (zero
 * without one); the endpoint GUID zero. */
void setIdentityDefaults(struct MIGRtpsGuid *participantGuid, struct MIGRtpsGuid *guid,
                         struct DISCBuiltinEndpointParameter *common, const struct MIGInterpreterContext *context);
/* Every common member that the defaults touch, except the identity and the
 * names; reliabilityKind and tolerance differ between the two kinds. Of the
 * unicast locator slots the first locatorSlots are cleared to the invalid
 * locator (all of them, DISC_BUILTIN_ENDPOINT_LOCATOR_MAX, for the public
 * defaults). */
void setCommonDefaults(struct DISCBuiltinEndpointParameter *common, int32_t reliabilityKind,
                       const struct ORXNtpTime *tolerance, int32_t locatorSlots);
/* The unicast locator slots a sample uses: its count, or every slot when the
 * count is out of range. */
int32_t usedLocatorSlots(const struct DISCBuiltinEndpointParameter *common);
/* The defaults set before a list is read into a sample: the public defaults,
 * except that of the unicast locator slots only those below the sample's
 * count are cleared. A read fills slots from the first and everything that
 * reads the list goes by its count, so the slots beyond it keep what the
 * full defaults left there without being cleared on every read. */
int32_t setPublicationListDefaults(struct DISCBuiltinTopicPublicationData *sample,
                                   const struct MIGInterpreterContext *context);
int32_t setSubscriptionListDefaults(struct DISCBuiltinTopicSubscriptionData *sample,
                                    const struct MIGInterpreterContext *context);
/* "DefaultTopic" into the topic buffer and an empty type name; 0 (logged
 * with method) when a buffer is missing. */
bool setNameDefaults(struct DISCBuiltinEndpointParameter *common, const char *method);
/* The two heap name buffers; false with neither left allocated. */
bool allocateNames(struct DISCBuiltinEndpointParameter *common);
/* Frees the name buffers and the durability file names. */
void freeNames(struct DISCBuiltinEndpointParameter *common);

/* The values a sample taken from an endpoint's pools starts with: both
 * GUIDs zero, parameter (the sample's from now on) at the defaults except
 * reliability kind 1, protocol version DISC_BUILTIN_SAMPLE_PROTOCOL_VERSION
 * with vendor id 0, no name buffers yet, and 0 in every member the defaults
 * leave alone. */
void initializePoolPublication(struct DISCBuiltinTopicPublicationData *sample,
                               struct PRESPsPublicationParameter *parameter);
void initializePoolSubscription(struct DISCBuiltinTopicSubscriptionData *sample,
                                struct PRESPsSubscriptionParameter *parameter);
/* Reliability kind and versions of a pool sample, names none. */
void setPoolCommonValues(struct DISCBuiltinEndpointParameter *common);

static inline uint32_t roundUp4(uint32_t x) { return (x + 3u) & ~3u; }
static inline uint32_t roundUp2(uint32_t x) { return (x + 1u) & ~1u; }
static inline uint32_t roundDown8(uint32_t x) { return x & ~7u; }

/* The start s and the encapsulation bytes E of the size bounds. */
void sizeStart(int32_t includeEncapsulation, uint32_t alignment, uint32_t *start, uint32_t *encapsulation);
/* Partition, TypeCode, TypeObject, type information, properties and data
 * tags, from x (the terms both kinds add after their QoS octets); the
 * result is before the final rounding. */
uint32_t addSharedSizeTerms(uint32_t x, const struct DISCBuiltinEndpointSizeLimits *limits,
                            bool typeInformationWhenNonZero);

/* The sample operations both kinds share; Defaults sets the kind's own
 * parameter defaults. */
template <typename Sample, typename Parameter, void (*Defaults)(Parameter *, int32_t)>
struct EndpointSampleOps {
    /* A sample taken from the pools: identity zeroed, the parameter record
     * set to its defaults and the pool's common values. */
    static void initializePool(Sample *sample, Parameter *parameter)
    {
        memset(&sample->participantGuid, 0, sizeof(sample->participantGuid));
        memset(&sample->guid, 0, sizeof(sample->guid));
        memset(parameter, 0, sizeof(*parameter));
        Defaults(parameter, DISC_BUILTIN_ENDPOINT_LOCATOR_MAX);
        setPoolCommonValues(&parameter->common);
        sample->parameter = parameter;
    }

    /* With listRead, only the unicast locator slots in use are cleared. */
    static int32_t setDefaults(Sample *sample, const struct MIGInterpreterContext *context, const char *method,
                               bool listRead = false)
    {
        Parameter *p = sample->parameter;
        setIdentityDefaults(&sample->participantGuid, &sample->guid, p != NULL ? &p->common : NULL, context);
        if (p == NULL) {
            return 1;
        }
        Defaults(p, listRead ? usedLocatorSlots(&p->common) : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX);
        return setNameDefaults(&p->common, method) ? 1 : 0;
    }

    static void finalize(Sample *sample, int32_t free)
    {
        if (!free || sample->parameter == NULL) {
            return;
        }
        freeNames(&sample->parameter->common);
        ORXOsapiHeap_freeStructure(sample->parameter);
        sample->parameter = NULL;
    }

    /* An application sample: with allocate, a parameter record on the heap
     * with its name buffers, set to the defaults. */
    static int32_t initialize(Sample *sample, int32_t allocate, const char *method, const char *defaultsMethod,
                              const char *what)
    {
        sample->parameter = NULL;
        if (!allocate) {
            return 1;
        }
        Parameter *p = NULL;
        if (!ORXOsapiHeap_allocateStructure(&p, Parameter)) {
            return 0;
        }
        memset(p, 0, sizeof(*p));
        if (!allocateNames(&p->common)) {
            ORXOsapiHeap_freeStructure(p);
            return 0;
        }
        sample->parameter = p;
        if (!setDefaults(sample, NULL, defaultsMethod)) {
            DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", what);
            finalize(sample, 1);
            return 0;
        }
        return 1;
    }
};

} // namespace zeph::disc::detail

#endif /* disc_builtin_EndpointBuiltinData_impl_h */
