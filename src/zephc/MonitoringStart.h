/* How zephc starts and stops the monitoring library for the participants
 * created with ParticipantOptions::monitoring (see zephc/Zephc.h). Private
 * to zephc, but for ORX_Monitoring_setEntryPointI.
 *
 *     acquireMonitoring(property);   first use: globals enabled, the log
 *                                    routed through the advanced logger
 *                                    (unless the process routes it already),
 *                                    library loaded, initialize, create hook
 *     releaseMonitoring();           last use: prefinalize, delete, globals
 *                                    disabled, routing down, library closed
 *
 * The monitoring calls are made with the monitoring library lock held
 * (ORX_MONITORING_LOCK_KIND_LIBRARY) and never while an entity lock of
 * zephc or an event lock is held: the library creates and deletes its own
 * participant through zephc under that lock, and the event locks come
 * after the library lock and the entity locks in the lock order. */
#ifndef zephc_MonitoringStart_h
#define zephc_MonitoringStart_h

#include "log/Export.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringProperty.h"

ORX_EXTERN_C_BEGIN

/* The monitoring library's initialize entry point. */
typedef struct ORX_MonitoringGlobals *(*ORX_MonitoringInitializeFunction)(void);
/* For a program that links the monitoring library's objects itself (its
 * tests): zephc calls fn instead of loading "orxmonitoring2". Null goes
 * back to loading. Set before the first monitored participant. */
ORXDllExport void ORX_Monitoring_setEntryPointI(ORX_MonitoringInitializeFunction fn) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
namespace zeph::zephc::detail {

/* One use more; the first starts monitoring with property. false (logged,
 * nothing left started) when it cannot start. */
bool acquireMonitoring(const ORX_MonitoringProperty_t *property) noexcept;
/* One use less; the last stops monitoring. */
void releaseMonitoring() noexcept;

/* The resource classes of zephc's entities. */
constexpr uint32_t RESOURCE_CLASS_PARTICIPANT = 0x05EA8ECBu;
constexpr uint32_t RESOURCE_CLASS_TOPIC = 0x0C689B9Du;
constexpr uint32_t RESOURCE_CLASS_PUBLISHER = 0x06EDAD52u;
constexpr uint32_t RESOURCE_CLASS_SUBSCRIBER = 0x05A96793u;
constexpr uint32_t RESOURCE_CLASS_TYPE = 0x02CC9D59u;
constexpr uint32_t RESOURCE_CLASS_WRITER = 0x087D172Cu;
constexpr uint32_t RESOURCE_CLASS_READER = 0x0AB57F51u;

/* Slot 4 for a created entity, under the resource of parent (an entity
 * asserted before; null: the application root); guid may be null when
 * name is not. Nothing while monitoring is off. Called with no entity lock
 * of zephc held (the library lock is taken inside). */
void assertMonitoredEntity(const void *entity, const void *parent, uint32_t classId, const uint8_t guid[16],
                           const char *name) noexcept;
/* The same for a topic, whose core record (a PRESTopic) the monitoring
 * hook names in its inconsistent-topic updates. */
void assertMonitoredTopic(const void *topic, const void *participant, const char *name, const void *core) noexcept;
/* Slot 5 for an entity before it goes: its resource and the subtree
 * under it. Nothing for an entity not asserted. The same locking. */
void deleteMonitoredEntity(const void *entity) noexcept;

/* A GUID's four words as the sixteen octets of a resource's user GUID,
 * each word most significant octet first. */
void monitoredGuidOctets(const uint32_t words[4], uint8_t out[16]) noexcept;
/* zephc makes a publisher (subscriber) of its own for each writer
 * (reader): slot 4 for that group under the participant's resource, then
 * for the endpoint under the group's, so that the tree reads
 * .../domain_participants/P/publishers/B/data_writers/W. The group has no
 * GUID of its own in zephc: its resource's user GUID is the endpoint's
 * with the entity kind of a writer (reader) group, 0x08 (0x09). words: the
 * endpoint's GUID. Then the endpoint's matched and incompatible QoS statuses so far are reported
 * (zephc/MonitoringUpdates.h). The same locking as assertMonitoredEntity. */
void assertMonitoredEndpoint(const void *endpoint, const void *group, const void *participant, bool writer,
                             const uint32_t words[4]) noexcept;
/* Slot 5 for the endpoint (its removal Event), then for its group. */
void deleteMonitoredEndpoint(const void *endpoint, const void *group) noexcept;

} // namespace zeph::zephc::detail
#endif

#endif /* zephc_MonitoringStart_h */
