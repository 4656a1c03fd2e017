/* The viewer's lines of the monitoring and logger samples (see
 * ViewerPrint.h). */
#include "ViewerPrint.h"

#include "ViewerFormat.h"

namespace examples {

namespace {


// Expects the application value: printEvent checks the discriminator before it calls this. Prints
// exactly one line, for the first part that is present: the resource update, then the registry,
// and without either a metric line.
void printApplicationEvent(FILE *out, const DDS_Monitoring_Event &e)
{
    const DDS_Monitoring_ApplicationEvent &app = e.value._u.application;
    // Room for the hexadecimal text of an unknown class id: 0x12345678 takes 10 characters and the
    // null, 11 of the 16 bytes.
    char classBuffer[16];
    if (app.resource_update != nullptr) {
        const DDS_Monitoring_ResourceUpdate &u = *app.resource_update;
        const unsigned long long epoch = (unsigned long long)e.info.epoch_resource;
        switch ((int32_t)u._d) {
        case VIEWER_UPDATE_CREATION: {
            const DDS_Monitoring_NewResourceUpdate &n = u._u.new_resource;
            // The class text may point into classBuffer, so the buffer has to outlive this call. A
            // null name is printed as an empty one, since a null pointer for %s is undefined.
            fprintf(out, VIEWER_EVENT_CREATE, VIEWER_GUID_ARGS(n.guid),
                   viewer_classText(n.class_id, classBuffer, sizeof(classBuffer)), VIEWER_GUID_ARGS(n.owner_guid),
                   n.name != nullptr ? n.name : "", epoch);
            return;
        }
        case VIEWER_UPDATE_DELETION: fprintf(out, VIEWER_EVENT_DELETE, VIEWER_GUID_ARGS(u._u.delete_resource.guid), epoch); return;
        case VIEWER_UPDATE_CHANGE: fprintf(out, VIEWER_EVENT_CHANGE, VIEWER_GUID_ARGS(u._u.change_resource.guid), epoch); return;
        // A kind other than the three goes on to the registry check, so the event still gets a
        // line.
        default: break;
        }
    }
    if (app.resource_registry != nullptr) {
        fprintf(out, VIEWER_EVENT_REGISTRY,
               (unsigned)DDS_Monitoring_ResourceReferenceSeq_get_length(&app.resource_registry->resources),
               e.info.is_snapshot ? 1 : 0);
        return;
    }
    fprintf(out, VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e.resource_guid), "applications", e.info.is_snapshot ? 1 : 0);
}

void printLoggingMessage(FILE *out, const DDS_Monitoring_LoggingMessage &m)
{
    // Cuts a message after 1023 characters, which leaves room for the null.
    char text[1024];
    fprintf(out, VIEWER_LOGGING, (unsigned long long)m.sn, (unsigned)m.facility, (int)m.severity,
           viewer_lineText(m.message, text, sizeof(text)));
}

} // namespace

void printEvent(FILE *out, const DDS_Monitoring_Event &e)
{
    // The discriminator tells which union member may be read; for the other classes the value is
    // not touched at all.
    if ((uint32_t)e.value._d == VIEWER_CLASS_APPLICATION) {
        printApplicationEvent(out, e);
        return;
    }
    char classBuffer[16];
    fprintf(out, VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e.resource_guid),
           viewer_classText((uint32_t)e.value._d, classBuffer, sizeof(classBuffer)), e.info.is_snapshot ? 1 : 0);
}

void printPeriodic(FILE *out, const DDS_Monitoring_Periodic &p)
{
    char classBuffer[16];
    // Starts the line without its end, so that a data writer's counts can follow; the fputc below
    // ends it for every class.
    fprintf(out, VIEWER_PERIODIC, VIEWER_GUID_ARGS(p.resource_guid),
           viewer_classText((uint32_t)p.value._d, classBuffer, sizeof(classBuffer)));
    if ((uint32_t)p.value._d == VIEWER_CLASS_DATA_WRITER) {
        const DDS_Monitoring_DataWriterPeriodic &w = p.value._u.data_writer;
        // Takes the _2 member if present, else _1, else the plain one, and gives null when all
        // three are absent.
        const DDS_Monitoring_DataWriterCacheStatus *cache = VIEWER_SERIES_LAST(w, status_cache);
        const DDS_Monitoring_DataWriterProtocolStatus *protocol = VIEWER_SERIES_LAST(w, status_protocol);
        if (cache != nullptr) fprintf(out, VIEWER_PERIODIC_SAMPLE_COUNT, (long long)cache->sample_count);
        if (protocol != nullptr) fprintf(out, VIEWER_PERIODIC_PUSHED_SAMPLE_COUNT, (long long)protocol->pushed_sample_count);
    }
    fputc('\n', out);
}

void printLogging(FILE *out, const DDS_Monitoring_Logging &l)
{
    if (l.update != nullptr) {
        for (int32_t i = 0; i < DDS_Monitoring_LogReferenceSeq_get_length(l.update); ++i) {
            // The update's elements are pointers to messages, hence the second dereference and the
            // null check; the snapshot below holds the messages themselves.
            const DDS_Monitoring_LoggingMessage *m = *DDS_Monitoring_LogReferenceSeq_get_reference(l.update, i);
            if (m != nullptr) printLoggingMessage(out, *m);
        }
    }
    if (l.snapshot != nullptr) {
        for (int32_t i = 0; i < DDS_Monitoring_LoggingMessageSeq_get_length(l.snapshot); ++i) {
            printLoggingMessage(out, *DDS_Monitoring_LoggingMessageSeq_get_reference(l.snapshot, i));
        }
    }
}

void printLogMessage(FILE *out, const ORX_DL_LogMessage &m)
{
    // Two buffers, because both texts must stand until fprintf formats them: in a shared one, both
    // fields would show the text written last.
    char category[600];
    char text[4200];
    fprintf(out, VIEWER_LOGMESSAGE, m.hostAndAppId.rtps_host_id, m.hostAndAppId.rtps_app_id, m.level,
           (long long)m.messageId, viewer_lineText(m.category, category, sizeof(category)),
           viewer_lineText(m.message, text, sizeof(text)));
}

} // namespace examples
