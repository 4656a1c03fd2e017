/* The lines the viewers print, one per sample (one per log message of a
 * Logging sample), shared by zephc_viewer and the Cyclone DDS subscriber
 * (cyclone_viewer.c) so that a script compares what the two received:
 *
 *     event create guid=G class=C owner=G name=N epoch=E
 *     event delete guid=G epoch=E
 *     event change guid=G epoch=E
 *     event registry resources=N snapshot=S
 *     event metric guid=G class=C snapshot=S
 *     periodic guid=G class=C [sample_count=N] [pushed_sample_count=N]
 *     logging sn=N facility=F severity=S text=T
 *     logmessage host=H app=A level=L id=N category=C text=T
 *
 * G is a GUID as 32 hexadecimal digits, C the resource class's path name
 * ("data_writers", ...; 0x%08X for an unknown class id), T the rest of the
 * line (line ends in it printed as blanks). A data writer's Periodic line
 * has the counts of its cache and protocol statuses that the sample holds
 * (VIEWER_SERIES_LAST). C, for programs of both DDS. */
#ifndef examples_ViewerFormat_h
#define examples_ViewerFormat_h

#include <stdint.h>
#include <stdio.h>

#define VIEWER_GUID_FORMAT "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x"
#define VIEWER_GUID_ARGS(G)                                                                                            \
    (G)[0], (G)[1], (G)[2], (G)[3], (G)[4], (G)[5], (G)[6], (G)[7], (G)[8], (G)[9], (G)[10], (G)[11], (G)[12],         \
        (G)[13], (G)[14], (G)[15]

#define VIEWER_EVENT_CREATE "event create guid=" VIEWER_GUID_FORMAT " class=%s owner=" VIEWER_GUID_FORMAT " name=%s epoch=%llu\n"
#define VIEWER_EVENT_DELETE "event delete guid=" VIEWER_GUID_FORMAT " epoch=%llu\n"
#define VIEWER_EVENT_CHANGE "event change guid=" VIEWER_GUID_FORMAT " epoch=%llu\n"
#define VIEWER_EVENT_REGISTRY "event registry resources=%u snapshot=%d\n"
#define VIEWER_EVENT_METRIC "event metric guid=" VIEWER_GUID_FORMAT " class=%s snapshot=%d\n"
/* Without the line end: the writer's counts may follow. */
#define VIEWER_PERIODIC "periodic guid=" VIEWER_GUID_FORMAT " class=%s"
#define VIEWER_PERIODIC_SAMPLE_COUNT " sample_count=%lld"
#define VIEWER_PERIODIC_PUSHED_SAMPLE_COUNT " pushed_sample_count=%lld"
/* The member of a Periodic series (BASE, BASE_1, BASE_2, optional) that
 * holds the values: the last present, or null. */
#define VIEWER_SERIES_LAST(S, BASE)                                                                                    \
    ((S).BASE##_2 != NULL ? (S).BASE##_2 : (S).BASE##_1 != NULL ? (S).BASE##_1 : (S).BASE)
#define VIEWER_LOGGING "logging sn=%llu facility=%u severity=%d text=%s\n"
#define VIEWER_LOGMESSAGE "logmessage host=%d app=%d level=%d id=%lld category=%s text=%s\n"

/* The resource-update kinds of an application Event. */
#define VIEWER_UPDATE_CREATION 0
#define VIEWER_UPDATE_DELETION 1
#define VIEWER_UPDATE_CHANGE 2
#define VIEWER_CLASS_APPLICATION 0x0FD57636u
#define VIEWER_CLASS_DATA_WRITER 0x087D172Cu

/* The path name of a resource class, or null for an unknown id. */
static inline const char *viewer_className(uint32_t classId)
{
    switch (classId) {
    case 0x0FD57636u: return "applications";
    case 0x05EA8ECBu: return "domain_participants";
    case 0x06EDAD52u: return "publishers";
    case 0x05A96793u: return "subscribers";
    case 0x0C689B9Du: return "topics";
    case 0x02CC9D59u: return "types";
    case 0x087D172Cu: return "data_writers";
    case 0x0AB57F51u: return "data_readers";
    default: return NULL;
    }
}

/* The class name into buffer (of 16 bytes at least) when the id is unknown. */
static inline const char *viewer_classText(uint32_t classId, char *buffer, size_t size)
{
    const char *name = viewer_className(classId);
    if (name != NULL) return name;
    snprintf(buffer, size, "0x%08X", classId);
    return buffer;
}

/* A text for a line: line ends and tabs as blanks, into buffer (cut at
 * its size). */
static inline const char *viewer_lineText(const char *text, char *buffer, size_t size)
{
    size_t i = 0;
    if (text == NULL) text = "";
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        const char c = text[i];
        buffer[i] = (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    while (i > 0 && buffer[i - 1] == ' ') --i;
    buffer[i] = '\0';
    return buffer;
}

#endif /* examples_ViewerFormat_h */
