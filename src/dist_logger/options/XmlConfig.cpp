/* The extension class of "distributed_logger" and the parse of its
 * children into options (XmlConfig.h); the save is in XmlConfigSave.cpp.
 *
 * Records: the class's user data is the listener (one word, the
 * application's parse-error function), allocated with the class and freed
 * with it. Each element's ORX_DL_XMLConfig owns its options; the parser
 * owns the object and frees it through ORX_DL_XMLConfig_delete.
 *
 * Parse: the start tag of a child moves parseState to the child awaited;
 * its end tag converts the text and moves the state back (to THREAD for the
 * children of thread, to NONE otherwise). An end tag that is not the awaited
 * child's is ignored. A conversion that fails reports through the listener
 * and sets the context's stop flag; the option keeps its value.
 */
#include "dist_logger/options/XmlConfig.h"

#include <limits.h>
#include <string.h>

#include "dist_logger/options/Diagnostic.h"
#include "dist_logger/options/XmlConfig_impl.h"
#include "osapi/memory/Heap.h"
#include "xml/ExtensionClass.h"
#include "xml/Infrastructure.h"
#include "xml/Parser.h"

namespace {

using zeph::dist_logger::detail::BOOLEAN_WORDS;
using zeph::dist_logger::detail::LEVEL_WORDS;
using zeph::dist_logger::detail::lookUpWord;
using zeph::dist_logger::detail::MASK_WORDS;
using zeph::dist_logger::detail::NumberRead;
using zeph::dist_logger::detail::printDiagnostic;
using zeph::dist_logger::detail::PRIORITY_WORDS;
using zeph::dist_logger::detail::readNumber;
using zeph::dist_logger::detail::ROTATION_WORDS;
using zeph::dist_logger::detail::STACK_SIZE_WORDS;

// These texts are shared so that the same kind of failure reads alike whichever conversion finds
// it; the function name passed beside the message tells the conversions apart.
const char *const INTEGER_EXPECTED = "integer expected in XML text";
const char *const INTEGER_OUT_OF_BOUNDS = "integer out of bounds in XML text";
const char *const POSITIVE_INTEGER_EXPECTED = "positive integer expected";

/* What every conversion of one end tag is handed. */
struct EndTag {
    // An EndTag borrows its pointers for the length of one callback. ORX_DL_XMLConfig_onEndElement
    // builds it only after finding self, its options, its listener, the log function and the
    // context non-null, so the conversions use these without testing them again.
    ORX_DL_XMLConfig *self;
    // Passed on as the parser gave it, without a null test; convertFilterLevel and
    // convertThreadMask each deal with null themselves.
    const char *text;
    ORXXMLContext *context;
};

/* Reports a parse error through the application's function and fails the
 * parse. */
void reportParseError(const EndTag &tag, const char *functionName, const char *message) noexcept
{
    // The line number is read from the context at the time of the report, so it is the parser's
    // position at the end tag, not at the start of the text.
    tag.self->listener->logFunction(message, functionName, ORXXMLContext_getCurrentLineNumber(tag.context));
    // Setting the flag does not leave the conversion. The caller must still return or skip its
    // store itself, and may report a second time, as convertFilterLevel does.
    tag.context->stop = 1;
}

void onDeleteObject(ORXXMLObject *object) noexcept { ORX_DL_XMLConfig_delete(object); }

/* The object behind an XML object of this class, or null. */
ORX_DL_XMLConfig *configOf(ORXXMLObject *object) noexcept
{
    // The class is recognised by its creation callback, not by its tag name, so another class
    // registered for the same tag is refused. Every class made by
    // ORX_DL_XMLConfig_createXMLExtensionClass passes, whichever log function it carries.
    if (object == nullptr || object->extensionClass == nullptr ||
        object->extensionClass->createObject != ORX_DL_XMLConfig_new) {
        return nullptr;
    }
    // The cast holds only because base is the first member of ORX_DL_XMLConfig; moving it would
    // break this and the cast in ORX_DL_XMLConfig_delete.
    return reinterpret_cast<ORX_DL_XMLConfig *>(object);
}

/* Reads a non-negative 32-bit number of any base into *value; the message
 * of the failure, or null. */
const char *readNonNegativeNumber(const char *text, int32_t *value) noexcept
{
    // Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16.
    const NumberRead read = readNumber(text, 0, value);
    if (read == NumberRead::NO_DIGITS) return INTEGER_EXPECTED;
    // The range is tested before the sign, so a number far below the 32-bit range is reported as
    // out of bounds, while "-1" is reported as not positive.
    if (read == NumberRead::OUT_OF_RANGE) return INTEGER_OUT_OF_BOUNDS;
    // Zero passes here despite the wording of the message. It is a valid CPU number, and
    // convertQueueSize, which needs at least 1, adds its own test.
    if (*value < 0) return POSITIVE_INTEGER_EXPECTED;
    return nullptr;
}

/* ---- Conversions, one per child ------------------------------------------------ */

void convertFilterLevel(const EndTag &tag) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_getFilterLevelFromString";
    int32_t level = 0;
    const char *failure = nullptr;
    // The text is tried as a level word first and as a number only when no word matches: "WARNING"
    // gives 400, "450" gives 450, and "-5" is refused as negative.
    if (tag.text == nullptr) {
        failure = "null string found for filter level";
    } else if (!lookUpWord(LEVEL_WORDS, tag.text, &level)) {
        /* A decimal number; one beyond the 32-bit range is clamped. */
        const NumberRead read = readNumber(tag.text, 10, &level);
        // Only missing digits count as a failed read. "99999999999" is clamped to 2147483647 and
        // accepted, while a number below the range clamps to a negative value and falls to the
        // sign test.
        if (read == NumberRead::NO_DIGITS) {
            failure = INTEGER_EXPECTED;
        } else if (level < 0) {
            failure = "negative integer not allowed for filter level";
        }
    }
    if (failure != nullptr) {
        reportParseError(tag, FUNCTION, failure);
        // A bad level reaches the application's function twice: first with the precise cause, then
        // with the general message under the callback's name.
        reportParseError(tag, "ORX_DL_XMLConfig_onEndElement", "invalid filter level string in XML configuration");
    } else {
        ORX_DL_Options_setFilterLevel(tag.self->options, level);
    }
    // The state is reset after a failure too, so a later end tag is not matched against this
    // child.
    tag.self->parseState = ORX_DL_XMLCONFIG_STATE_NONE;
}

void convertBoolean(const EndTag &tag, int32_t *option) noexcept
{
    // The word is looked up into a local, so the option is written only after a match.
    int32_t value = 0;
    if (lookUpWord(BOOLEAN_WORDS, tag.text, &value)) {
        *option = value;
    } else {
        reportParseError(tag, "ORX_DL_XMLConfig_onEndElement", "boolean expected in XML text");
    }
    tag.self->parseState = ORX_DL_XMLCONFIG_STATE_NONE;
}

/* The mask of a text of mask words separated by '|': the bits of the words
 * before the first that is no mask word stay set. */
void convertThreadMask(const EndTag &tag, DDS_ThreadSettingsKindMask *mask) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_getThreadSettingsKindMask";
    // A null text is treated like an empty one: the mask becomes 0 and nothing is reported.
    const char *text = tag.text != nullptr ? tag.text : "";
    // strnlen stops at the limit, so an overlong text is not scanned to its end. 2047 characters
    // is the longest text accepted, which leaves room in the buffer for the terminator copied
    // below.
    const size_t length = strnlen(text, ORX_DL_XMLCONFIG_MASK_TEXT_MAX);
    if (length >= ORX_DL_XMLCONFIG_MASK_TEXT_MAX) {
        reportParseError(tag, FUNCTION, "thread settings kind too long");
        // This return comes before the mask is cleared, so a text that is too long leaves the
        // earlier mask in place.
        return;
    }
    *mask = 0;
    // The text is copied because the loop cuts it at each bar and trims the pieces in place, while
    // the parser's text is const.
    char buffer[ORX_DL_XMLCONFIG_MASK_TEXT_MAX];
    memcpy(buffer, text, length + 1);
    ORXXMLHelper_strTrim(buffer);
    if (buffer[0] == '\0') return;
    char *piece = buffer;
    for (;;) {
        // For "FLOATING_POINT | STDIO" the first pass cuts at the bar, trims the piece to
        // "FLOATING_POINT" and sets its bit; the second finds no bar, adds the bit of "STDIO" and
        // returns.
        char *bar = strchr(piece, '|');
        if (bar != nullptr) *bar = '\0';
        ORXXMLHelper_strTrim(piece);
        int32_t bit = 0;
        // An empty piece, as between two bars or after a last one, is looked up like any other;
        // only a text that is blank as a whole is let through above.
        if (!lookUpWord(MASK_WORDS, piece, &bit)) {
            reportParseError(tag, FUNCTION, "illegal value on thread mask XML tag");
            return;
        }
        *mask |= (DDS_ThreadSettingsKindMask)bit;
        // bar still tells whether a separator followed this piece, although the character itself
        // has been overwritten with the terminator.
        if (bar == nullptr) return;
        piece = bar + 1;
    }
}

void convertThreadPriority(const EndTag &tag, int32_t *priority) noexcept
{
    // The lookup and the number both write straight into the option, unlike the stack size, which
    // goes through a local. Negative numbers are kept, and a number out of range is clamped
    // without a report.
    if (lookUpWord(PRIORITY_WORDS, tag.text, priority)) return;
    /* The number read is kept even when it is clamped; no digits give 0. */
    if (readNumber(tag.text, 10, priority) == NumberRead::NO_DIGITS) {
        reportParseError(tag, "ORX_DL_XMLConfig_getThreadPriority", INTEGER_EXPECTED);
    }
}

void convertThreadStackSize(const EndTag &tag, int32_t *stackSize) noexcept
{
    if (lookUpWord(STACK_SIZE_WORDS, tag.text, stackSize)) return;
    int32_t value = 0;
    // Reading into a local keeps the earlier stack size when the number is refused.
    const char *failure = readNonNegativeNumber(tag.text, &value);
    if (failure != nullptr) {
        reportParseError(tag, "ORX_DL_XMLConfig_getThreadStackSize", failure);
        return;
    }
    *stackSize = value;
}

/* Appends an "element" of cpu_list. The list grows by doubling its room, so
 * a long list costs amortised constant time an element. */
void appendCpuListElement(const EndTag &tag, DDS_LongSeq *list) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_addElementToCpuList";
    int32_t value = 0;
    const char *failure = readNonNegativeNumber(tag.text, &value);
    if (failure != nullptr) {
        reportParseError(tag, FUNCTION, failure);
        return;
    }
    // The new element goes to the index that is the present length. Nothing here empties the list,
    // so the elements of a second cpu_list in the same thread follow those of the first.
    const int32_t length = DDS_LongSeq_get_length(list);
    const int32_t maximum = DDS_LongSeq_get_maximum(list);
    // A list of this length has no valid length + 1, which is computed below as a signed 32-bit
    // value.
    if (length == INT32_MAX) {
        reportParseError(tag, FUNCTION, "failed to ensure sequence length");
        return;
    }
    // While there is spare room the present maximum is passed, so the request asks for no more
    // than the list has. From an empty list without room, the requested room goes 2, 6, 14 as each
    // is filled.
    const int32_t room = length < maximum ? maximum : (length > INT32_MAX / 2 ? INT32_MAX : (length + 1) * 2);
    if (!DDS_LongSeq_ensure_length(list, length + 1, room)) {
        reportParseError(tag, FUNCTION, "failed to ensure sequence length");
        return;
    }
    *DDS_LongSeq_get_reference(list, length) = value;
}

void convertCpuRotation(const EndTag &tag, int32_t *rotation) noexcept
{
    // Rotation accepts words only; there is no fallback to a number as for the priority and the
    // stack size.
    if (!lookUpWord(ROTATION_WORDS, tag.text, rotation)) {
        reportParseError(tag, "ORX_DL_XMLConfig_getCpuRotation", "error getting cpu_rotation");
    }
}

void convertQueueSize(const EndTag &tag) noexcept
{
    int32_t size = 0;
    const char *failure = readNonNegativeNumber(tag.text, &size);
    // An earlier failure keeps its own message; this test only adds the refusal of 0, which
    // readNonNegativeNumber lets through.
    if (failure == nullptr && size < 1) failure = POSITIVE_INTEGER_EXPECTED;
    if (failure != nullptr) {
        reportParseError(tag, "ORX_DL_XMLConfig_getQueueSize", failure);
        // The setter below is called after a failed read as well, then with 0 and not with
        // whatever the read left in size.
        size = 0;
    }
    // The size goes through the setter, which can refuse it. A refusal is only printed: it does
    // not reach the application's log function and does not set the stop flag.
    if (ORX_DL_Options_setQueueSize(tag.self->options, size) != DDS_RETCODE_OK) {
        printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_onEndElement", "%s", "Unable to set queue size");
    }
    tag.self->parseState = ORX_DL_XMLCONFIG_STATE_NONE;
}

/* The end tag of a child of thread (states MASK to CPU_ROTATION). */
void convertThreadChild(const EndTag &tag, const char *tagName) noexcept
{
    ORX_DL_XMLConfig *self = tag.self;
    DDS_ThreadSettings_t *settings = &self->options->threadSettings;
    switch (self->parseState) {
    case ORX_DL_XMLCONFIG_STATE_MASK:
        // On another tag the function returns before the state change at its end, so an unknown
        // element nested in this child does not end the wait for it. The other cases do the same.
        if (strcmp(tagName, "mask") != 0) return;
        convertThreadMask(tag, &settings->mask);
        break;
    case ORX_DL_XMLCONFIG_STATE_PRIORITY:
        if (strcmp(tagName, "priority") != 0) return;
        convertThreadPriority(tag, &settings->priority);
        break;
    case ORX_DL_XMLCONFIG_STATE_STACK_SIZE:
        if (strcmp(tagName, "stack_size") != 0) return;
        convertThreadStackSize(tag, &settings->stack_size);
        break;
    case ORX_DL_XMLCONFIG_STATE_CPU_LIST:
        // "element" has no state of its own: its start tag leaves the state at CPU_LIST, and each
        // of its end tags appends one number.
        if (strcmp(tagName, "element") == 0) {
            appendCpuListElement(tag, &settings->cpu_list);
            return; /* the list goes on until its own end tag */
        }
        if (strcmp(tagName, "cpu_list") != 0) return;
        // The end of cpu_list converts nothing, since its elements are stored already; it only
        // leads back to THREAD.
        break;
    case ORX_DL_XMLCONFIG_STATE_CPU_ROTATION:
        if (strcmp(tagName, "cpu_rotation") != 0) return;
        convertCpuRotation(tag, &settings->cpu_rotation);
        break;
    default: return;
    }
    // Reached after a failed conversion too. Going back to THREAD rather than NONE is what lets
    // the next child of thread be recognised by the start callback.
    self->parseState = ORX_DL_XMLCONFIG_STATE_THREAD;
}

/* The tag awaited in a top-level state, or null. */
const char *awaitedTopLevelTag(int32_t state) noexcept
{
    switch (state) {
    case ORX_DL_XMLCONFIG_STATE_FILTER_LEVEL: return "filter_level";
    case ORX_DL_XMLCONFIG_STATE_ENABLED: return "enabled";
    case ORX_DL_XMLCONFIG_STATE_THREAD: return "thread";
    case ORX_DL_XMLCONFIG_STATE_QUEUE_SIZE: return "queue_size";
    case ORX_DL_XMLCONFIG_STATE_ECHO_TO_STDOUT: return "echo_to_stdout";
    case ORX_DL_XMLCONFIG_STATE_LOG_INFRASTRUCTURE_MESSAGES: return "log_infrastructure_messages";
    // NONE and the states of thread's children await no top-level tag, so convertTopLevelChild
    // ignores the end tag.
    default: return nullptr;
    }
}

void convertTopLevelChild(const EndTag &tag, const char *tagName) noexcept
{
    ORX_DL_XMLConfig *self = tag.self;
    const char *awaited = awaitedTopLevelTag(self->parseState);
    // With this test passed, the state alone decides the conversion, and the switch below need not
    // compare names again. A new top-level child needs an entry in awaitedTopLevelTag, in the
    // switch and in the start callback's table.
    if (awaited == nullptr || strcmp(tagName, awaited) != 0) return;
    ORX_DL_Options *options = self->options;
    switch (self->parseState) {
    case ORX_DL_XMLCONFIG_STATE_FILTER_LEVEL: convertFilterLevel(tag); break;
    case ORX_DL_XMLCONFIG_STATE_ENABLED: convertBoolean(tag, &options->enabled); break;
    case ORX_DL_XMLCONFIG_STATE_ECHO_TO_STDOUT: convertBoolean(tag, &options->echoToStdout); break;
    case ORX_DL_XMLCONFIG_STATE_LOG_INFRASTRUCTURE_MESSAGES:
        convertBoolean(tag, &options->logInfrastructureMessages);
        break;
    case ORX_DL_XMLCONFIG_STATE_QUEUE_SIZE: convertQueueSize(tag); break;
    // Only THREAD gets here, because awaitedTopLevelTag has ruled out the other states. Its
    // children have stored their values already, so closing it just resets the state.
    default: self->parseState = ORX_DL_XMLCONFIG_STATE_NONE; break; /* thread */
    }
}

/* The parts of a new object after its allocation: listener, default options, XML
 * object. On failure the caller releases the object. */
bool buildObject(ORX_DL_XMLConfig *self, ORXXMLExtensionClass *extensionClass, ORXXMLObject *parent,
                 const char **attributes, ORXXMLContext *context) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_new";
    auto *listener = static_cast<ORX_DL_XMLConfig_ExtensionClassListener *>(
        extensionClass != nullptr ? ORXXMLExtensionClass_getUserData(extensionClass) : nullptr);
    // Until a listener with a log function is found there is no application function to report to,
    // so these two failures are printed; the later ones go through the listener.
    if (listener == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "could not get extension listener");
        return false;
    }
    if (listener->logFunction == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "invalid parsing error log function");
        return false;
    }
    // The listener is borrowed from the class, so ORX_DL_XMLConfig_delete leaves it alone and the
    // class has to outlive its objects.
    self->listener = listener;
    const int32_t line = context != nullptr ? ORXXMLContext_getCurrentLineNumber(context) : 0;
    // Stored in the object at once, so that a later failure here lets ORX_DL_XMLConfig_delete free
    // the options.
    self->options = ORX_DL_Options_createDefault();
    if (self->options == nullptr) {
        listener->logFunction("default options creation failed", FUNCTION, line);
        return false;
    }
    // The defaults are overridden so that only an explicit enabled child can turn the logger on.
    self->options->enabled = 0;
    // Without a name attribute the object takes the tag's name.
    const char *name = ORXXMLHelper_getAttribute(attributes, "name");
    if (!ORXXMLObject_initialize(&self->base, extensionClass, parent, name != nullptr ? name : ORX_DL_XMLCONFIG_TAG,
                                 nullptr)) {
        listener->logFunction("XML object initialization failed", FUNCTION, line);
        return false;
    }
    self->parseState = ORX_DL_XMLCONFIG_STATE_NONE;
    return true;
}

} // namespace

extern "C" {

/* ---- The class ------------------------------------------------------------------ */

ORXXMLExtensionClass *
ORX_DL_XMLConfig_createXMLExtensionClass(ORX_DL_XMLConfig_ParseErrorLogFunction logFunction) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_createXMLExtensionClass";
    if (logFunction == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "invalid log function");
        return nullptr;
    }
    ORX_DL_XMLConfig_ExtensionClassListener *listener = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&listener, struct ORX_DL_XMLConfig_ExtensionClassListener) ||
        listener == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "could not allocate extension class listener");
        return nullptr;
    }
    // The class carries the listener as its user data, and buildObject fetches it from there for
    // each new object.
    listener->logFunction = logFunction;
    ORXXMLExtensionClass *extensionClass =
        ORXXMLExtensionClass_new(ORX_DL_XMLCONFIG_TAG, listener, 0, 1, nullptr, ORX_DL_XMLConfig_onStartElement,
                                 ORX_DL_XMLConfig_onEndElement, ORX_DL_XMLConfig_new, onDeleteObject, nullptr);
    if (extensionClass == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "creation of XML extension class failed");
        // No class exists to hold the listener, so it has to be freed here or it would leak.
        ORXOsapiHeap_freeStructure(listener);
        return nullptr;
    }
    return extensionClass;
}

int32_t ORX_DL_XMLConfig_destroyXMLExtensionClass(ORXXMLExtensionClass *extensionClass) noexcept
{
    // The creation callback is the proof that the user data is a listener allocated here; freeing
    // the user data of another class would release memory of an unknown kind.
    if (extensionClass == nullptr || extensionClass->createObject != ORX_DL_XMLConfig_new) {
        printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_destroyXMLExtensionClass", "%s",
                        "invalid extension class");
        return 0;
    }
    // The listener can be reached only through the class, so it is fetched before the class is
    // deleted. Objects still alive would be left with a dangling listener pointer.
    void *listener = ORXXMLExtensionClass_getUserData(extensionClass);
    if (listener != nullptr) ORXOsapiHeap_freeStructure(listener);
    ORXXMLExtensionClass_delete(extensionClass);
    return 1;
}

/* ---- Objects -------------------------------------------------------------------- */

ORXXMLObject *ORX_DL_XMLConfig_new(ORXXMLExtensionClass *extensionClass, ORXXMLObject *parent, const char **attributes,
                                   ORXXMLContext *context) noexcept
{
    ORX_DL_XMLConfig *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORX_DL_XMLConfig) || self == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_create", "%s", "could not allocate XML options object");
        printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_new", "%s", "XML object creation failed");
        return nullptr;
    }
    // The zeroes matter to the failure path: ORX_DL_XMLConfig_delete tests options for null and
    // finalizes the base whichever step of buildObject failed.
    memset(self, 0, sizeof *self);
    if (!buildObject(self, extensionClass, parent, attributes, context)) {
        ORX_DL_XMLConfig_delete(&self->base);
        return nullptr;
    }
    return &self->base;
}

void ORX_DL_XMLConfig_delete(ORXXMLObject *object) noexcept
{
    // There is no configOf test here, since an object whose build failed early has no class in its
    // base yet. The caller must therefore pass only objects of this type.
    if (object == nullptr) return;
    auto *self = reinterpret_cast<ORX_DL_XMLConfig *>(object);
    // The options go with the object, so a pointer obtained from ORX_DL_XMLConfig_getDLOptions is
    // invalid after this.
    if (self->options != nullptr) ORX_DL_Options_delete(self->options);
    self->options = nullptr;
    ORXXMLObject_finalize(&self->base);
    ORXOsapiHeap_freeStructure(self);
}

/* ---- Parse callbacks ------------------------------------------------------------ */

void ORX_DL_XMLConfig_onStartElement(ORXXMLObject *object, const char *tagName, const char **, ORXXMLContext *) noexcept
{
    ORX_DL_XMLConfig *self = configOf(object);
    if (self == nullptr || tagName == nullptr) return;
    struct Transition {
        const char *tag;
        int32_t state;
    };
    /* Top-level children, whatever the current state. */
    static const Transition TOP_LEVEL[] = {
        {"filter_level", ORX_DL_XMLCONFIG_STATE_FILTER_LEVEL},
        {"enabled", ORX_DL_XMLCONFIG_STATE_ENABLED},
        {"thread", ORX_DL_XMLCONFIG_STATE_THREAD},
        {"queue_size", ORX_DL_XMLCONFIG_STATE_QUEUE_SIZE},
        {"echo_to_stdout", ORX_DL_XMLCONFIG_STATE_ECHO_TO_STDOUT},
        {"log_infrastructure_messages", ORX_DL_XMLCONFIG_STATE_LOG_INFRASTRUCTURE_MESSAGES},
    };
    /* Children of thread, only in the state THREAD. */
    static const Transition THREAD_CHILDREN[] = {
        {"mask", ORX_DL_XMLCONFIG_STATE_MASK},
        {"priority", ORX_DL_XMLCONFIG_STATE_PRIORITY},
        {"stack_size", ORX_DL_XMLCONFIG_STATE_STACK_SIZE},
        {"cpu_list", ORX_DL_XMLCONFIG_STATE_CPU_LIST},
        {"cpu_rotation", ORX_DL_XMLCONFIG_STATE_CPU_ROTATION},
    };
    // These tags win in every state. An "enabled" inside thread moves the state to ENABLED and its
    // end tag to NONE, after which the remaining children of that thread are passed over.
    for (const Transition &t : TOP_LEVEL) {
        if (strcmp(tagName, t.tag) == 0) {
            self->parseState = t.state;
            return;
        }
    }
    // For a mask in a thread the states run THREAD (3), MASK (4), back to THREAD at the end of
    // mask, and NONE (0) at the end of thread. A mask outside thread stops here and changes
    // nothing.
    if (self->parseState != ORX_DL_XMLCONFIG_STATE_THREAD) return;
    for (const Transition &t : THREAD_CHILDREN) {
        if (strcmp(tagName, t.tag) == 0) {
            self->parseState = t.state;
            return;
        }
    }
}

void ORX_DL_XMLConfig_onEndElement(ORXXMLObject *object, const char *tagName, const char *text,
                                   ORXXMLContext *context) noexcept
{
    static const char *const FUNCTION = "ORX_DL_XMLConfig_onEndElement";
    ORX_DL_XMLConfig *self = configOf(object);
    // Silent exits: without an object of this class or a context there is nothing to convert into
    // or to report through.
    if (self == nullptr || tagName == nullptr || context == nullptr || self->options == nullptr) return;
    if (self->listener == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "invalid extension listener");
        return;
    }
    if (self->listener->logFunction == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, FUNCTION, "%s", "invalid log parse error function pointer");
        return;
    }
    const EndTag tag{self, text, context};
    // The range test relies on the states of thread's children being consecutive, MASK (4) to
    // CPU_ROTATION (8). A new child of thread needs a number within that run, or its end tag would
    // go to the top-level conversion.
    if (self->parseState >= ORX_DL_XMLCONFIG_STATE_MASK && self->parseState <= ORX_DL_XMLCONFIG_STATE_CPU_ROTATION) {
        convertThreadChild(tag, tagName);
    } else {
        convertTopLevelChild(tag, tagName);
    }
}

/* ---- Finding elements ------------------------------------------------------------ */

ORXXMLObject *ORX_DL_XMLConfig_getDLXMLObjectFromRoot(ORXXMLObject *object) noexcept
{
    /* Depth first in document order, without recursion: down to the first
     * child, else along to the next sibling, else up to the nearest
     * ancestor below object that has one. */
    ORXXMLObject *node = object;
    while (node != nullptr) {
        // The starting object itself is tested first, so a configuration object passed in is
        // returned as it is.
        if (configOf(node) != nullptr) return node;
        ORXXMLObject *next = ORXXMLObject_getFirstChild(node);
        while (next == nullptr && node != nullptr) {
            // Tested before the sibling is asked for, which keeps the search inside the subtree:
            // siblings of the starting object are not visited.
            if (node == object) return nullptr;
            next = ORXXMLObject_getNextSibling(node);
            // With a root holding A, whose only child is a leaf, and then B, the leaf has no
            // sibling, so the climb goes to A and on to B. After B it reaches the root and ends
            // with null. A missing parent ends both loops as well.
            if (next == nullptr) node = ORXXMLObject_getParent(node);
        }
        node = next;
    }
    return nullptr;
}

ORXXMLObject *ORX_DL_XMLConfig_getXMLConfigFromXMLRoot(ORXXMLObject *object) noexcept
{
    return ORX_DL_XMLConfig_getDLXMLObjectFromRoot(object);
}

ORX_DL_Options *ORX_DL_XMLConfig_getDLOptions(ORXXMLObject *object) noexcept
{
    ORX_DL_XMLConfig *self = configOf(object);
    if (self == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, "ORX_DL_XMLConfig_getDLOptions", "%s", "invalid XML configuration object");
        return nullptr;
    }
    // The object keeps ownership, and changes made through this pointer are changes to the
    // object's own options.
    return self->options;
}

} /* extern "C" */
