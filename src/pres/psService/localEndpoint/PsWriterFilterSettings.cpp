/* A local writer's filter settings (PsWriterFilterSettings.h). */
#include "pres/psService/localEndpoint/PsWriterFilterSettings.h"

#include "pres/common/PropertyList.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

/* Plug-ins that serialize by their own rules: the writer cannot evaluate
 * a filter on what they produce unless it sends plain CDR. */
bool wfsOwnSerialization(int32_t kind) noexcept
{
    return kind == PRES_TYPEPLUGIN_KIND_GENERATED || kind == PRES_TYPEPLUGIN_KIND_JAVA ||
           kind == PRES_TYPEPLUGIN_KIND_FLAT_DATA || kind == PRES_TYPEPLUGIN_KIND_DYNAMIC;
}

} // namespace

void PRESPsWriterFilterSettings_compute(struct PRESPsWriterFilterSettings *out,
                                        const struct PRESPsWriterFilterSettingsInput *in) noexcept
{
    const bool filtering = in->maxRemoteReaderFilters != 0 && ORXNtpTime_isInfinite(&in->livelinessLeaseDuration) &&
                           !in->batchEnabled && (!wfsOwnSerialization(in->typePluginKind) || in->plainCdr);
    out->writerSideFiltering = filtering ? 1 : 0;
    int32_t keyOnly = 1, optimization = 1;
    if (in->properties != nullptr) {
        /* A value that is no boolean leaves the default. */
        (void)PRESSequenceProperty_getBoolean(in->properties, &keyOnly, nullptr,
                                              "dds.data_writer.enable_key_only_filter_optimization", 1);
        (void)PRESSequenceProperty_getBoolean(in->properties, &optimization, nullptr,
                                              "dds.data_writer.enable_filter_optimization", 1);
    }
    const bool usable = filtering && !in->virtualHeartbeats;
    out->keyOnlyFilterOptimization = keyOnly && usable && in->keyKind == PRES_TYPEPLUGIN_USER_KEY ? 1 : 0;
    out->filterOptimization = optimization && usable && in->keyKind != PRES_TYPEPLUGIN_GUID_KEY ? 1 : 0;
}
