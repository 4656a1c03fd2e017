/* Binding local endpoints to their type plug-in. A reader gets the
 * plug-in's onEndpointAttached when it is enabled, onEndpointDetached when
 * its queue is gone (destruction, or a failed enabling giving back what it
 * made).
 *
 *     PRESPsService_attachReaderToTypePlugin(service, rw, typeName, worker);   // enabling, before the sizes
 *     ... queue, protocol readers ...
 *     PRESPsService_detachReaderFromTypePlugin(rw);                            // after the queue is deleted
 *
 * The caller holds the reader's row open for writing. The participant data
 * lookup serves writer enabling too.
 */
#ifndef pres_psService_PsEndpointTypePlugin_h
#define pres_psService_PsEndpointTypePlugin_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceReaderRW;
struct VRAKWorker;

/* The participant data the type plug-in of the registered type typeName
 * returned when the type was registered; null when the type is not
 * registered or the plug-in returned none. Types with built-in names count
 * too (the monitoring library's topic types carry such names, and their
 * endpoints need the participant data of their registration); before, their
 * endpoints were attached with a null participant data. */
ORXDllExport void *PRESPsService_lookupTypePluginParticipantData(struct PRESPsService *service, const char *typeName,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Calls the reader's type plug-in's onEndpointAttached with the reader's
 * endpoint information (kind reader, the resource limits' samples and
 * instances, keyed unless the reader's kind has no key, force-MD5 key
 * hash, the reader's property list, the reader's user object) and keeps
 * the endpoint data in rw. A plug-in without the operation leaves the
 * endpoint data as it was. Returns 0 (logged) when the
 * "dds.type_plugin.force_md5_keyhash" property is not a boolean, or when
 * the plug-in returns no endpoint data although its type code says it
 * needs some; rw's attached flag and endpoint data are then unchanged. */
ORXDllExport int32_t PRESPsService_attachReaderToTypePlugin(struct PRESPsService *service,
                                                            struct PRESPsServiceReaderRW *rw, const char *typeName,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the endpoint data back to the plug-in (onEndpointDetached) when
 * the attach made it, and clears the endpoint data and the attached flag;
 * nothing for a reader that is not attached. Call it after the reader's
 * queue is deleted (the queue uses the endpoint data). */
ORXDllExport void PRESPsService_detachReaderFromTypePlugin(struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointTypePlugin_h */
