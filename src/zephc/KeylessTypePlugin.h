/* The slots that the library's own keyless builtin sample types share in
 * their type plug-in records: default participant and endpoint data with
 * pools of the type's samples, one instance whose hash is zero, and keys
 * that are the encapsulation header alone (plain CDR only).
 *
 * Threads: none kept; the pools are used under the endpoint's callers'
 * locks. */
#ifndef zephc_KeylessTypePlugin_h
#define zephc_KeylessTypePlugin_h

#ifndef __cplusplus
#error "zephc/KeylessTypePlugin.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include "pres/typePlugin/DefaultEndpointData.h"

struct PRESTypePlugin;

namespace zephc {

/* A new plug-in record, zeroed, with the shared keyless slots filled and
 * the type name set; the caller fills the type's own slots
 * (onEndpointAttached, copySample, serialize, deserialize and the sizes).
 * Null when out of memory; freed with deleteKeylessTypePlugin. */
PRESTypePlugin *newKeylessTypePlugin(const char *typeName) noexcept;
void deleteKeylessTypePlugin(PRESTypePlugin *plugin) noexcept;

/* Endpoint data with pools of samples made by newSample and freed by
 * deleteSample; a writer's serialization buffers are of writerMaxSize
 * bytes. Null when out of memory. */
void *attachKeylessEndpoint(void *participantData, void *endpointInfo, PRESTypePluginDefaultCreateFunction newSample,
                            PRESTypePluginDefaultDeleteFunction deleteSample, uint32_t writerMaxSize) noexcept;

} // namespace zephc

#endif /* zephc_KeylessTypePlugin_h */
