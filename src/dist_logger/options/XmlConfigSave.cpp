/* Writing a "distributed_logger" element back (ORX_DL_XMLConfig_save).
 *
 * Every line goes through the core's save context at its indentation
 * level; the level is raised for the children and lowered again on every
 * way out, so a caller saving several elements with one context finds it as
 * it left it. Only words and numbers are written, never text taken from the
 * document, so nothing needs escaping. The element parses back into equal
 * options, except for mask bits that have no word (they are not written)
 * and, while a logger runs, the filter level: the running logger's level
 * is written, read through the source the logger sets (RunningLevel.h).
 */
#include <string.h>

#include <atomic>

#include "dist_logger/options/Diagnostic.h"
#include "dist_logger/options/RunningLevel.h"
#include "dist_logger/options/XmlConfig.h"
#include "dist_logger/options/XmlConfig_impl.h"
#include "xml/Infrastructure.h"

namespace {

using zeph::dist_logger::detail::LEVEL_WORDS;
using zeph::dist_logger::detail::PRIORITY_WORDS;
using zeph::dist_logger::detail::ROTATION_WORDS;
using zeph::dist_logger::detail::wordOfValue;

void raiseLevel(ORXXMLSaveContext *context) noexcept
{
    if (context->indent < INT32_MAX) ++context->indent;
}

void lowerLevel(ORXXMLSaveContext *context) noexcept
{
    if (context->indent > 0) --context->indent;
}

/* An element on a line of its own: indentation, <tag>value</tag>. */
void saveLong(ORXXMLSaveContext *context, const char *tag, int32_t value) noexcept
{
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "<%s>%d</%s>\n", tag, value, tag);
}

void saveWord(ORXXMLSaveContext *context, const char *tag, const char *word) noexcept
{
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "<%s>%s</%s>\n", tag, word, tag);
}

void saveBoolean(ORXXMLSaveContext *context, const char *tag, int32_t value) noexcept
{
    saveWord(context, tag, value != 0 ? "true" : "false");
}

/* The opening and closing lines of a container; the children sit one level
 * deeper. */
void openTag(ORXXMLSaveContext *context, const char *tag) noexcept
{
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "<%s>\n", tag);
    raiseLevel(context);
}

void closeTag(ORXXMLSaveContext *context, const char *tag) noexcept
{
    lowerLevel(context);
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "</%s>\n", tag);
}

void saveMask(ORXXMLSaveContext *context, DDS_ThreadSettingsKindMask mask) noexcept
{
    static const struct {
        DDS_ThreadSettingsKindMask bit;
        const char *word;
    } BITS[] = {
        {DDS_THREAD_SETTINGS_FLOATING_POINT, "THREAD_SETTINGS_FLOATING_POINT"},
        {DDS_THREAD_SETTINGS_STDIO, "THREAD_SETTINGS_STDIO"},
        {DDS_THREAD_SETTINGS_REALTIME_PRIORITY, "THREAD_SETTINGS_REALTIME_PRIORITY"},
        {DDS_THREAD_SETTINGS_PRIORITY_ENFORCE, "THREAD_SETTINGS_PRIORITY_ENFORCE"},
    };
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "<mask>");
    const char *separator = "";
    for (const auto &b : BITS) {
        if ((mask & b.bit) == 0) continue;
        ORXXMLSaveContext_freeform(context, "%s%s", separator, b.word);
        separator = " | ";
    }
    ORXXMLSaveContext_freeform(context, "</mask>\n");
}

void saveCpuList(ORXXMLSaveContext *context, const DDS_LongSeq *list) noexcept
{
    auto *l = const_cast<DDS_LongSeq *>(list); /* read only */
    const int32_t length = DDS_LongSeq_get_length(l);
    openTag(context, "cpu_list");
    for (int32_t i = 0; i < length; ++i) saveLong(context, "element", *DDS_LongSeq_get_reference(l, i));
    closeTag(context, "cpu_list");
}

/* The thread element, or nothing for default settings. Sets the context's
 * error flag for a rotation that is no rotation kind, with the thread
 * element closed; returns false then. */
bool saveThreadSettings(ORXXMLSaveContext *context, const DDS_ThreadSettings_t *settings) noexcept
{
    DDS_ThreadSettings_t defaults;
    memset(&defaults, 0, sizeof defaults);
    DDS_ThreadSettings_t_initialize(&defaults);
    const bool isDefault = DDS_ThreadSettings_is_equal(settings, &defaults) != 0;
    DDS_ThreadSettings_t_finalize(&defaults);
    if (isDefault) return true;

    openTag(context, "thread");
    saveMask(context, settings->mask);
    const char *priority = wordOfValue(PRIORITY_WORDS, settings->priority);
    if (priority != nullptr) {
        saveWord(context, "priority", priority);
    } else {
        saveLong(context, "priority", settings->priority);
    }
    if (settings->stack_size != DDS_THREAD_STACK_SIZE_DEFAULT) saveLong(context, "stack_size", settings->stack_size);
    saveCpuList(context, &settings->cpu_list);
    const char *rotation = wordOfValue(ROTATION_WORDS, settings->cpu_rotation);
    const bool rotationKnown = rotation != nullptr;
    if (rotationKnown) {
        saveWord(context, "cpu_rotation", rotation);
    } else {
        zeph::dist_logger::detail::printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_saveThreadSettings",
                                                   "unknown cpu_rotation %d", settings->cpu_rotation);
        context->error = 1;
    }
    closeTag(context, "thread");
    return rotationKnown;
}

} // namespace

namespace zeph::dist_logger::detail {
namespace {

std::atomic<RunningFilterLevelSource> g_runningLevelSource{nullptr};

} // namespace

void setRunningFilterLevelSource(RunningFilterLevelSource source) noexcept
{
    g_runningLevelSource.store(source, std::memory_order_release);
}

int32_t filterLevelToSave(int32_t fallback) noexcept
{
    const RunningFilterLevelSource source = g_runningLevelSource.load(std::memory_order_acquire);
    int32_t level = fallback;
    if (source != nullptr && source(&level)) return level;
    return fallback;
}

} // namespace zeph::dist_logger::detail

extern "C" {

void ORX_DL_XMLConfig_save(ORXXMLObject *object, ORXXMLSaveContext *context) noexcept
{
    if (context == nullptr) return;
    /* Options are checked before anything is written. */
    ORX_DL_Options *options = ORX_DL_XMLConfig_getDLOptions(object);
    if (options == nullptr) {
        context->error = 1;
        return;
    }
    openTag(context, ORX_DL_XMLCONFIG_TAG);
    /* While a logger runs, the level in force (a command may have changed
     * it), so that the saved file starts the logger as it runs now. */
    const int32_t filterLevel = zeph::dist_logger::detail::filterLevelToSave(options->filterLevel);
    const char *level = wordOfValue(LEVEL_WORDS, filterLevel);
    ORXXMLSaveContext_indent(context);
    if (level != nullptr) {
        ORXXMLSaveContext_freeform(context, "<filter_level>%s</filter_level>\n", level);
    } else {
        ORXXMLSaveContext_freeform(context, "<filter_level>%u</filter_level>\n", (unsigned)filterLevel);
    }
    saveBoolean(context, "enabled", options->enabled);
    saveBoolean(context, "echo_to_stdout", options->echoToStdout);
    saveBoolean(context, "log_infrastructure_messages", options->logInfrastructureMessages);
    if (saveThreadSettings(context, &options->threadSettings)) {
        saveLong(context, "queue_size", options->queueSize);
    }
    closeTag(context, ORX_DL_XMLCONFIG_TAG);
}

} /* extern "C" */
