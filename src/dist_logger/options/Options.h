/* The distributed logger's options: the record with which an application
 * (or a "distributed_logger" element of an XML configuration, XmlConfig.h)
 * says, before the logger is created, where to publish (a participant it
 * gives, or a domain id and QoS profile for a participant of the logger's
 * own), what to publish (filter level, middleware messages, remote
 * administration), how to run (queue size, write-thread settings) and how
 * the application names itself (application kind).
 *
 * A plain value: it lives on the heap (ORX_DL_Options_createDefault) or in
 * the caller's memory (ORX_DL_Options_initialize). It owns its three strings
 * and the thread settings' CPU list; the participant is only referred to.
 * The operations take no lock: a record belongs to one thread at a time.
 *
 * Results: setters give DDS return codes (0 OK, 1 ERROR, 3 BAD_PARAMETER,
 * 11 for a null record); each failure prints one diagnostic line
 * (Diagnostic.h) and leaves the field as it was, except that the string
 * setters release the old string before they copy the new one (a failed
 * copy leaves the field null). Getters on a null record print
 * "ORX_DL_Options is null" and give the value named beside them.
 *
 * Defaults differ from older releases in one place: remote administration
 * is off (remoteAdministrationEnabled 0). With it on, any participant of the
 * domain may change the logger's level, the middleware's verbosity and the
 * print format, so an application turns it on explicitly.
 */
#ifndef dist_logger_options_Options_h
#define dist_logger_options_Options_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsThreadSettings.h"

/* Defaults of ORX_DL_Options_initialize. */
#define ORX_DL_OPTIONS_FILTER_LEVEL_DEFAULT 600
#define ORX_DL_OPTIONS_QUEUE_SIZE_DEFAULT 128
#define ORX_DL_OPTIONS_DOMAIN_ID_DEFAULT 0
/* Longest application kind (characters, without the terminator). */
#define ORX_DL_OPTIONS_APPLICATION_KIND_MAX 256

ORX_EXTERN_C_BEGIN

typedef struct ORX_DL_Options {
    /* Participant to publish with; null: the logger creates its own. */
    DDS_DomainParticipant *domainParticipant;
    /* No accessor: copied and compared with the rest, read by nothing else. */
    uint64_t reserved;
    /* Whether a start from the XML configuration creates the logger. */
    int32_t enabled;
    /* Create the command topics, reader and writer and execute commands. */
    int32_t remoteAdministrationEnabled;
    /* Highest log level published (0 silent ... 800 trace). */
    int32_t filterLevel;
    /* Domain of the participant the logger creates. */
    int32_t domainId;
    char *qosLibrary; /* owned; null: none */
    char *qosProfile; /* owned; null: none */
    /* Capacity of the message queue (messages). */
    int32_t queueSize;
    /* Settings of the write thread: its mask, priority and stack size are
     * applied; the CPU list and rotation are kept but not applied. */
    DDS_ThreadSettings_t threadSettings;
    /* Free text naming the application, at most
     * ORX_DL_OPTIONS_APPLICATION_KIND_MAX characters; owned; null: none. */
    char *applicationKind;
    /* Print every log message on standard output (only the value 1 does). */
    int32_t echoToStdout;
    /* Install the logger as the middleware logger's output device. */
    int32_t logInfrastructureMessages;
} ORX_DL_Options;

/* ---- Life ---------------------------------------------------------------- */

/* Sets every field to its default (strings already held are not released:
 * for fresh memory). Returns 0 (also for null, which it ignores). */
ORXDllExport int32_t ORX_DL_Options_initialize(ORX_DL_Options *self) ORX_NOEXCEPT;
/* A heap record with the defaults, or null (printed) without memory. */
ORXDllExport ORX_DL_Options *ORX_DL_Options_createDefault(void) ORX_NOEXCEPT;
/* Copies origin into an initialised destination: the numbers, each string
 * set in origin (a string null there leaves the destination's), the thread
 * settings, the participant and the reserved member. 0 (printed) for a null
 * argument, a string or a CPU list that cannot be copied (the copy stops
 * there; older releases reported a CPU list that could not be copied as
 * success). A string of the destination that a copy replaces is
 * released. */
ORXDllExport int32_t ORX_DL_Options_copy(ORX_DL_Options *destination, const ORX_DL_Options *origin) ORX_NOEXCEPT;
/* 1 when every field is equal (strings by content, two nulls equal; thread
 * settings member by member); 0 otherwise and when either is null. */
ORXDllExport int32_t ORX_DL_Options_equals(const ORX_DL_Options *left, const ORX_DL_Options *right) ORX_NOEXCEPT;
/* Releases the strings (leaving them null) and the thread settings' CPU
 * list; a null record is reported (DL Info) and ignored. */
ORXDllExport void ORX_DL_Options_finalize(ORX_DL_Options *self) ORX_NOEXCEPT;
/* Finalizes and frees a record of ORX_DL_Options_createDefault. Returns 0. */
ORXDllExport int32_t ORX_DL_Options_delete(ORX_DL_Options *self) ORX_NOEXCEPT;

/* ---- Accessors (getter result for a null record in brackets) ------------- */

/* [null] */
ORXDllExport DDS_DomainParticipant *ORX_DL_Options_getDomainParticipant(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 for a null participant. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setDomainParticipant(ORX_DL_Options *self,
                                                                  DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* [0] */
ORXDllExport int32_t ORX_DL_Options_isRemoteAdministrationEnabled(const ORX_DL_Options *self) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setRemoteAdministrationEnabled(ORX_DL_Options *self,
                                                                            int32_t enabled) ORX_NOEXCEPT;
/* [-1] */
ORXDllExport int32_t ORX_DL_Options_getFilterLevel(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 for a negative level. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setFilterLevel(ORX_DL_Options *self, int32_t level) ORX_NOEXCEPT;
/* [-1] */
ORXDllExport int32_t ORX_DL_Options_getDomainId(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 for a negative id. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setDomainId(ORX_DL_Options *self, int32_t domainId) ORX_NOEXCEPT;
/* [null] The stored string, not a copy. */
ORXDllExport const char *ORX_DL_Options_getQosLibrary(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 for a null name, 1 when it cannot be copied. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setQosLibrary(ORX_DL_Options *self, const char *library) ORX_NOEXCEPT;
/* [null] */
ORXDllExport const char *ORX_DL_Options_getQosProfile(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 for a null name, 1 when it cannot be copied. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setQosProfile(ORX_DL_Options *self, const char *profile) ORX_NOEXCEPT;
/* [-1] */
ORXDllExport int32_t ORX_DL_Options_getQueueSize(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 3 below 1. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setQueueSize(ORX_DL_Options *self, int32_t size) ORX_NOEXCEPT;
/* [null] The record's own settings. */
ORXDllExport DDS_ThreadSettings_t *ORX_DL_Options_getThreadSettings(ORX_DL_Options *self) ORX_NOEXCEPT;
/* A deep copy; 1 when it fails (or settings is null). */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setThreadSettings(ORX_DL_Options *self,
                                                               const DDS_ThreadSettings_t *settings) ORX_NOEXCEPT;
/* [null] */
ORXDllExport const char *ORX_DL_Options_getApplicationKind(const ORX_DL_Options *self) ORX_NOEXCEPT;
/* 1 for a text over ORX_DL_OPTIONS_APPLICATION_KIND_MAX characters (checked
 * before the record), 3 for a null text, 1 when it cannot be copied. */
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setApplicationKind(ORX_DL_Options *self, const char *kind) ORX_NOEXCEPT;
/* [0] */
ORXDllExport int32_t ORX_DL_Options_getEchoToStdout(const ORX_DL_Options *self) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setEchoToStdout(ORX_DL_Options *self, int32_t echo) ORX_NOEXCEPT;
/* [0] */
ORXDllExport int32_t ORX_DL_Options_getLogInfrastructureMessages(const ORX_DL_Options *self) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t ORX_DL_Options_setLogInfrastructureMessages(ORX_DL_Options *self,
                                                                          int32_t log) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_options_Options_h */
