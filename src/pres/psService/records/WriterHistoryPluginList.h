/* The writer-history plug-ins a participant's writers may use, each
 * registered under a unique name: the builtin in-memory plug-in always, the
 * builtin ODBC plug-in when the participant's properties ask for it, and
 * whatever the application registers. A writer finds its plug-in by the
 * name in its property "dds.data_writer.history.plugin_name".
 *
 * The ODBC plug-in is found by its builtin name only: the list finds it
 * when registerBuiltinPlugins registered it (the participant names it as
 * its history plug-in, or gives a data source for it); otherwise a lookup
 * of that name answers null and the writer fails to find its history.
 *
 * No lock: the publication/subscription service calls these operations
 * with its own exclusive area held.
 */
#ifndef pres_psService_WriterHistoryPluginList_h
#define pres_psService_WriterHistoryPluginList_h

#include <stdint.h>

#include "log/Export.h"
#include "log/common/Log.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/ReturnCode.h"
#include "vrak/inlineList/InlineList.h"

#define PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME "dds.data_writer.history.memory_plugin.builtin"
#define PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME "dds.data_writer.history.odbc_plugin.builtin"
#define PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME "dds.data_writer.history.plugin_name"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;
struct VRAKFastBufferPool;
struct ZEPH_WriterHistory_EventParameters;
struct ZEPH_WriterHistory_Plugin;

struct PRESPsWriterHistoryPluginNode {
    struct VRAKInlineListNode node; /* first */
    char *name;                     /* heap copy, owned */
    struct ZEPH_WriterHistory_Plugin *plugin;
    int32_t builtin; /* made by registerBuiltinPlugins: destroyed by finalize */
};

struct PRESPsWriterHistoryPluginList {
    struct VRAKFastBufferPool *nodePool;
    struct VRAKInlineList nodes; /* registration order */
};

/* Clears the list and creates its node pool. 1 on success. */
ORXDllExport int32_t PRESPsWriterHistoryPluginList_initialize(struct PRESPsWriterHistoryPluginList *list) ORX_NOEXCEPT;
/* Frees the nodes, their names and the pool, and destroys the builtin
 * plug-ins; plug-ins the application registered stay the application's.
 * Accepts a zero-filled list. */
ORXDllExport void PRESPsWriterHistoryPluginList_finalize(struct PRESPsWriterHistoryPluginList *list) ORX_NOEXCEPT;
/* Registers plugin under name (exact, case-sensitive) after initialising
 * it with the participant's properties (named relative to name) and the
 * initialisation context. *returnCode (optional): PRES_RETURN_OK,
 * PRES_RETURN_ALREADY_EXISTS for a name or plug-in already registered,
 * otherwise PRES_RETURN_ERROR. The list is unchanged on failure, and the
 * plug-in is never destroyed here. 1 when registered. */
ORXDllExport int32_t PRESPsWriterHistoryPluginList_registerPlugin(
    struct PRESPsWriterHistoryPluginList *list, PRESReturnCode_t *returnCode, const char *name,
    struct ZEPH_WriterHistory_Plugin *plugin, const struct PRESSequenceProperty *participantProperties,
    const struct ZEPH_WriterHistory_EventParameters *initContext) ORX_NOEXCEPT;
/* Registers the in-memory plug-in and, when the properties ask for it, the
 * ODBC plug-in. unused is not read. 1 on success; when the ODBC step fails
 * the in-memory plug-in stays registered. */
ORXDllExport int32_t PRESPsWriterHistoryPluginList_registerBuiltinPlugins(
    struct PRESPsWriterHistoryPluginList *list, int32_t unused,
    const struct PRESSequenceProperty *participantProperties,
    const struct ZEPH_WriterHistory_EventParameters *initContext) ORX_NOEXCEPT;
/* The plug-in registered under exactly name, or null. */
ORXDllExport struct ZEPH_WriterHistory_Plugin *
PRESPsWriterHistoryPluginList_lookupPlugin(const struct PRESPsWriterHistoryPluginList *list,
                                           const char *name) ORX_NOEXCEPT;

/* "A writer history plugin with the same name has already been registered\n" */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN_NAME[1];
/* "The writer history plugin object has already been registered\n" */
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN[1];

ORX_EXTERN_C_END

#endif /* pres_psService_WriterHistoryPluginList_h */
