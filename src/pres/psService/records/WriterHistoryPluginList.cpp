/* The writer-history plug-in list of the publication/subscription service.
 *
 * Records: the list (a node pool and an inline list of nodes in
 * registration order); each node owns its name. Nodes are added by
 * registerPlugin and freed only by finalize. The service's exclusive area
 * guards every call.
 */
#include "pres/psService/records/WriterHistoryPluginList.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/odbc/OdbcPlugin.h"

// Keeps the plug-ins in a linked list whose nodes come from a pool, and walks that list to refuse
// duplicates and to look up names. Every registration goes through registerPlugin, which links a
// node only after the plug-in's own initialize has succeeded. The builtin path creates a plug-in,
// registers it the same way and then marks the new node as builtin. That mark decides whether
// finalize destroys the plug-in along with its node. The list must be initialised first, because
// its pool supplies the nodes.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN_NAME[1] = {
    {0x20D1380u, "A writer history plugin with the same name has already been registered\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN[1] = {
    {0x20D1381u, "The writer history plugin object has already been registered\n"}};
ORX_EXTERN_C_END

#define PL_ERROR(METHOD, TMPL, ...)                                                                                    \
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, (METHOD), (TMPL), ##__VA_ARGS__)

namespace zeph::pres::detail {
namespace {

// Method names for the log. checkDuplicate reports under the first one, since it runs as a step of
// that call.
const char *const kRegisterPlugin = "PRESPsWriterHistoryPluginList_registerPlugin";
const char *const kRegisterBuiltins = "PRESPsWriterHistoryPluginList_registerBuiltinPlugins";

/* The ODBC prefixes a data-source property may begin with, and where its
 * "dsn" must start: the builtin name and a separator, or the plug-in's
 * parent name and a separator (the separator is not examined). */
const char *const kOdbcBuiltinPrefix = PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME;
const char *const kOdbcPrefix = "dds.data_writer.history.odbc_plugin";

// Compares prefix, total length and the last three letters, so exactly one character may stand
// between prefix and "dsn".
bool isDataSourceProperty(const char *name)
{
    const size_t builtinLength = strlen(kOdbcBuiltinPrefix);
    const size_t length = strlen(name);
    // The 4 is the separator plus the three letters of "dsn". Testing the length before strcmp
    // keeps the offset inside the string.
    if (strncmp(name, kOdbcBuiltinPrefix, builtinLength) == 0 && length == builtinLength + 4 &&
        strcmp(name + builtinLength + 1, "dsn") == 0) {
        return true;
    }
    // The builtin name also begins with this shorter prefix, but with ".builtin.dsn" after it the
    // name is 12 characters longer, not 4, so only the test above accepts that form.
    const size_t prefixLength = strlen(kOdbcPrefix);
    return strncmp(name, kOdbcPrefix, prefixLength) == 0 && length == prefixLength + 4 &&
           strcmp(name + prefixLength + 1, "dsn") == 0;
}

/* Whether the participant's properties ask for the ODBC plug-in. */
bool wantsOdbc(const PRESSequenceProperty *properties)
{
    if (properties == nullptr) {
        return false;
    }
    const char *pluginName = PRESSequenceProperty_getValue(properties, PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME);
    const bool askedByName = pluginName != nullptr && strcmp(pluginName, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) == 0;
    for (uint32_t i = 0; i < properties->length; ++i) {
        const PRESProperty &item = properties->items[i];
        if (item.name != nullptr && isDataSourceProperty(item.name)) {
            // The first data-source property ends the scan. A non-empty value is enough to ask for
            // the plug-in; with a null or empty one the answer rests on the plug-in name alone.
            return (item.value != nullptr && item.value[0] != '\0') || askedByName;
        }
    }
    return askedByName;
}

/* PRES_RETURN_OK when neither the name nor the plug-in is registered. */
PRESReturnCode_t checkDuplicate(const PRESPsWriterHistoryPluginList *list, const char *name,
                                const ZEPH_WriterHistory_Plugin *plugin)
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->nodes); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const PRESPsWriterHistoryPluginNode *node = (const PRESPsWriterHistoryPluginNode *)n;
        // The name is compared before the plug-in, so a node that matches both is reported as a
        // duplicate name. Both cases return the same code, and only the logged message tells them
        // apart.
        if (strcmp(node->name, name) == 0) {
            PL_ERROR(kRegisterPlugin, PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN_NAME);
            return PRES_RETURN_ALREADY_EXISTS;
        }
        if (node->plugin == plugin) {
            PL_ERROR(kRegisterPlugin, PRES_LOG_PS_SERVICE_DUPLICATE_WRITER_HISTORY_PLUGIN);
            return PRES_RETURN_ALREADY_EXISTS;
        }
    }
    return PRES_RETURN_OK;
}

/* Creates a builtin plug-in and registers it; destroys it on failure. */
int32_t registerBuiltin(PRESPsWriterHistoryPluginList *list, const char *name,
                        int32_t (*create)(ZEPH_WriterHistory_Plugin **), const char *what,
                        const PRESSequenceProperty *properties, const ZEPH_WriterHistory_EventParameters *initContext)
{
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    // A create that reports success but yields no object counts as a failure too, because the
    // pointer is used from here on.
    if (create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK || plugin == nullptr) {
        PL_ERROR(kRegisterBuiltins, ORX_LOG_CREATION_FAILURE_s, what);
        return 0;
    }
    // Success appends the node at the back of the list, which is why the last node can be marked
    // as builtin right afterwards. Without that mark finalize would leave the plug-in alive.
    if (!PRESPsWriterHistoryPluginList_registerPlugin(list, nullptr, name, plugin, properties, initContext)) {
        PL_ERROR(kRegisterBuiltins, ORX_LOG_ANY_FAILURE_s, "registerPlugin");
        // registerPlugin does not take over the plug-in when it fails, so the object created above
        // has to be destroyed here.
        plugin->destroy(plugin);
        return 0;
    }
    ((PRESPsWriterHistoryPluginNode *)VRAKInlineList_getLast(&list->nodes))->builtin = 1;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsWriterHistoryPluginList_initialize(struct PRESPsWriterHistoryPluginList *list) noexcept
{
    memset(list, 0, sizeof(*list));
    VRAKInlineList_init(&list->nodes);
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 4;
    property.growth.maximal = -1;
    list->nodePool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(PRESPsWriterHistoryPluginNode), 8, nullptr, nullptr, nullptr,
                                         nullptr, &property, "struct PRESPsWriterHistoryPluginNode", 0);
    // On failure the list is already empty and its pool pointer null, so finalize may still be
    // called on it.
    if (list->nodePool == nullptr) {
        PL_ERROR(__func__, ORX_LOG_CREATION_FAILURE_s, "nodePool");
        return 0;
    }
    return 1;
}

void PRESPsWriterHistoryPluginList_finalize(struct PRESPsWriterHistoryPluginList *list) noexcept
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->nodes);
    while (n != nullptr) {
        // The successor is read first, because the node is unlinked and its buffer given back
        // before the loop moves on.
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        PRESPsWriterHistoryPluginNode *node = (PRESPsWriterHistoryPluginNode *)n;
        VRAKInlineList_removeNodeEA(&list->nodes, n);
        if (node->builtin && node->plugin != nullptr) {
            node->plugin->destroy(node->plugin);
        }
        ORXOsapiHeap_freeString(node->name);
        VRAKFastBufferPool_returnBuffer(list->nodePool, node);
        n = next;
    }
    // The pool goes last, after the node buffers have been returned to it. Clearing the pointer
    // means that a second finalize finds neither nodes nor a pool.
    if (list->nodePool != nullptr) {
        VRAKFastBufferPool_delete(list->nodePool);
        list->nodePool = nullptr;
    }
}

int32_t
PRESPsWriterHistoryPluginList_registerPlugin(struct PRESPsWriterHistoryPluginList *list, PRESReturnCode_t *returnCode,
                                             const char *name, struct ZEPH_WriterHistory_Plugin *plugin,
                                             const struct PRESSequenceProperty *participantProperties,
                                             const struct ZEPH_WriterHistory_EventParameters *initContext) noexcept
{
    // Starts as an error, so a null name or plug-in reports one without setting it again.
    PRESReturnCode_t code = PRES_RETURN_ERROR;
    // Empty from the start because the cleanup finalizes it on every path, even those that leave
    // before it is filled. The locals are declared ahead of the first goto, since C++ forbids
    // jumping over an initialisation.
    ZEPH_WriterHistory_AttributeSeq attributes = {};
    PRESPsWriterHistoryPluginNode *node = nullptr;
    int32_t ok = 0;
    if (name == nullptr || plugin == nullptr) {
        PL_ERROR(kRegisterPlugin, ORX_LOG_ANY_FAILURE_s, "name and plugin");
        goto done;
    }
    code = checkDuplicate(list, name, plugin);
    if (code != PRES_RETURN_OK) {
        goto done;
    }
    // The duplicate check left the success code here; the error is restored for the steps that can
    // still fail.
    code = PRES_RETURN_ERROR;
    node = (PRESPsWriterHistoryPluginNode *)VRAKFastBufferPool_getBuffer(list->nodePool);
    if (node == nullptr) {
        PL_ERROR(kRegisterPlugin, PRES_LOG_GET_BUFFER_FAILURE_s, "writer history plugin node");
        goto done;
    }
    // The cleanup relies on a null name to know that there is no string to free, and builtin has
    // to start at 0 so that finalize does not destroy an application's plug-in.
    memset(node, 0, sizeof(*node));
    if (!ORXOsapiHeap_allocateString(&node->name, strlen(name))) {
        PL_ERROR(kRegisterPlugin, ORX_LOG_CREATION_FAILURE_s, "pluginName");
        goto done;
    }
    strcpy(node->name, name);
    if (!PRESSequenceProperty_to_writerHistoryAttributeSeq(&attributes, participantProperties, nullptr, name)) {
        PL_ERROR(kRegisterPlugin, ORX_LOG_ANY_FAILURE_s, "to_writerHistoryAttributeSeq");
        goto done;
    }
    // Runs before the node is linked, so lookupPlugin cannot return a plug-in whose initialisation
    // failed.
    if (plugin->initialize(plugin, &attributes, initContext) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        PL_ERROR(kRegisterPlugin, ORX_LOG_INIT_FAILURE_s, "writer history plugin");
        goto done;
    }
    node->plugin = plugin;
    VRAKInlineList_addNodeToBackEA(&list->nodes, &node->node);
    code = PRES_RETURN_OK;
    ok = 1;
// Success and failure both end here. The attributes are temporary either way, while the name and
// node are given back only on failure. No failing path has linked the node, so it need not be
// removed from the list.
done:
    ZEPH_WriterHistory_AttributeSeq_finalize(&attributes);
    if (!ok && node != nullptr) {
        if (node->name != nullptr) {
            ORXOsapiHeap_freeString(node->name);
        }
        VRAKFastBufferPool_returnBuffer(list->nodePool, node);
    }
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return ok;
}

int32_t PRESPsWriterHistoryPluginList_registerBuiltinPlugins(
    struct PRESPsWriterHistoryPluginList *list, int32_t, const struct PRESSequenceProperty *participantProperties,
    const struct ZEPH_WriterHistory_EventParameters *initContext) noexcept
{
    // The in-memory plug-in does not depend on wantsOdbc, and if it fails the ODBC step is not
    // attempted.
    if (!registerBuiltin(list, PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME, ZEPH_WriterHistory_MemoryPlugin_create,
                         "builtin memory writer history plugin", participantProperties, initContext)) {
        return 0;
    }
    // Not asking for ODBC is a success, as with null properties, and leaves just the in-memory
    // plug-in added by this call.
    if (!wantsOdbc(participantProperties)) {
        return 1;
    }
    return registerBuiltin(list, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME, ZEPH_WriterHistory_OdbcPlugin_create,
                           "builtin odbc writer history plugin", participantProperties, initContext);
}

struct ZEPH_WriterHistory_Plugin *
PRESPsWriterHistoryPluginList_lookupPlugin(const struct PRESPsWriterHistoryPluginList *list, const char *name) noexcept
{
    if (name == nullptr) {
        return nullptr;
    }
    // Registration refuses a name already in the list, so at most one node can match and the first
    // hit is final.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->nodes); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const PRESPsWriterHistoryPluginNode *node = (const PRESPsWriterHistoryPluginNode *)n;
        if (strcmp(node->name, name) == 0) {
            return node->plugin;
        }
    }
    return nullptr;
}
