/* A local writer's filter settings, fixed when the writer is enabled:
 *
 * - writer-side filtering: the writer evaluates its remote readers'
 *   content filters itself and sends each reader only what its filter
 *   passes. Off while max_remote_reader_filters is 0, for a writer with a
 *   finite liveliness lease, for a batching writer, and for a type whose
 *   plug-in serializes by its own rules (generated, Java, flat-data and
 *   dynamic plug-ins) unless the writer sends plain CDR;
 * - the key-only filter optimization (property
 *   "dds.data_writer.enable_key_only_filter_optimization", on by default):
 *   a filter that reads key members only is evaluated once per instance.
 *   Kept only for a writer with a user key and writer-side filtering;
 * - the filter optimization ("dds.data_writer.enable_filter_optimization",
 *   on by default): a filter class that evaluates for all readers of the
 *   writer at once is given the writer (PsFilteredTypeWriterRecords.h).
 *   Kept only for a writer with writer-side filtering whose key is not a
 *   GUID key.
 *
 * Both optimizations are also off for a writer sending virtual
 * heartbeats. */
#ifndef pres_psService_PsWriterFilterSettings_h
#define pres_psService_PsWriterFilterSettings_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;

struct PRESPsWriterFilterSettingsInput {
    int32_t maxRemoteReaderFilters; /* as configured; -1 unlimited */
    struct ORXNtpTime livelinessLeaseDuration;
    int32_t batchEnabled;
    int32_t typePluginKind; /* PRES_TYPEPLUGIN_KIND_* */
    int32_t plainCdr;       /* the writer sends plain CDR */
    int32_t keyKind;        /* PRES_TYPEPLUGIN_*_KEY, 0 no key */
    int32_t virtualHeartbeats;
    const struct PRESSequenceProperty *properties; /* the writer's own, or null */
};

struct PRESPsWriterFilterSettings {
    int32_t writerSideFiltering;
    int32_t keyOnlyFilterOptimization;
    int32_t filterOptimization;
};

/* The settings of a writer as described above. */
ORXDllExport void PRESPsWriterFilterSettings_compute(struct PRESPsWriterFilterSettings *out,
                                                     const struct PRESPsWriterFilterSettingsInput *in) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterFilterSettings_h */
