/* The "distributed_logger" element of an XML configuration document.
 *
 *     <distributed_logger>
 *         <filter_level>WARNING</filter_level>    level word or number
 *         <enabled>true</enabled>
 *         <echo_to_stdout>false</echo_to_stdout>
 *         <log_infrastructure_messages>true</log_infrastructure_messages>
 *         <thread>
 *             <mask>FLOATING_POINT | STDIO</mask>
 *             <priority>THREAD_PRIORITY_HIGH</priority>
 *             <stack_size>0x10000</stack_size>
 *             <cpu_list><element>0</element><element>2</element></cpu_list>
 *             <cpu_rotation>THREAD_SETTINGS_CPU_RR_ROTATION</cpu_rotation>
 *         </thread>
 *         <queue_size>256</queue_size>
 *     </distributed_logger>
 *
 * ORX_DL_XMLConfig_createXMLExtensionClass makes the extension class of the
 * tag; the application registers it with the core's XML parser
 * (ORXXMLParser_registerExtensionClass), which then creates one
 * ORX_DL_XMLConfig per element and hands it the element's children. The
 * element's options (ORX_DL_XMLConfig_getDLOptions) start from the defaults
 * of Options.h with enabled 0, so that an element without an enabled child
 * does not start the logger. ORX_DL_XMLConfig_save writes an element back.
 *
 * Words: the level words are exact ("SILENT" 0, "FATAL" 100, "SEVERE" 200,
 * "ERROR" 300, "WARNING" 400, "NOTICE" 500, "INFO" 600, "DEBUG" 700,
 * "TRACE" 800); mask, priority, stack-size, rotation and boolean words are
 * compared without regard to case. Booleans are "true", "yes", "1",
 * "DDS_BOOLEAN_TRUE", "BOOLEAN_TRUE" and "false", "no", "0",
 * "DDS_BOOLEAN_FALSE", "BOOLEAN_FALSE". Numbers are 32-bit signed: the filter
 * level and the priority decimal (clamped to the 32-bit range), the stack
 * size, CPU-list elements and queue size decimal, hexadecimal ("0x") or
 * octal (leading 0); leading blanks are skipped and what follows the number
 * is ignored.
 *
 * Errors: every text that does not convert is reported through the
 * application's log function (message, function name, line) and fails the
 * parse (the parse context's stop flag); the option concerned keeps its
 * value, except the priority (the number read, 0 without digits). A
 * boolean that is no boolean word is such an error too ("boolean expected in
 * XML text"), rather than silently false.
 *
 * Threads: a class and its objects belong to the thread that parses or
 * saves with them.
 */
#ifndef dist_logger_options_XmlConfig_h
#define dist_logger_options_XmlConfig_h

#include <stdint.h>

#include "dist_logger/options/Options.h"
#include "log/Export.h"
#include "xml/Object.h"

#define ORX_DL_XMLCONFIG_TAG "distributed_logger"

/* Parse states: the child element whose end tag is awaited. Only the
 * children of "thread" are told apart from the top-level ones, by the
 * state THREAD. */
#define ORX_DL_XMLCONFIG_STATE_NONE 0
#define ORX_DL_XMLCONFIG_STATE_FILTER_LEVEL 1
#define ORX_DL_XMLCONFIG_STATE_ENABLED 2
#define ORX_DL_XMLCONFIG_STATE_THREAD 3
#define ORX_DL_XMLCONFIG_STATE_MASK 4
#define ORX_DL_XMLCONFIG_STATE_PRIORITY 5
#define ORX_DL_XMLCONFIG_STATE_STACK_SIZE 6
#define ORX_DL_XMLCONFIG_STATE_CPU_LIST 7
#define ORX_DL_XMLCONFIG_STATE_CPU_ROTATION 8
#define ORX_DL_XMLCONFIG_STATE_QUEUE_SIZE 9
#define ORX_DL_XMLCONFIG_STATE_ECHO_TO_STDOUT 10
#define ORX_DL_XMLCONFIG_STATE_LOG_INFRASTRUCTURE_MESSAGES 11

/* A mask text of this many characters or more is refused. */
#define ORX_DL_XMLCONFIG_MASK_TEXT_MAX 2048

ORX_EXTERN_C_BEGIN

struct ORXXMLContext;
struct ORXXMLExtensionClass;
struct ORXXMLSaveContext;

/* Called for every parse error: the message, the name of the function that
 * found it, the document line. */
typedef void (*ORX_DL_XMLConfig_ParseErrorLogFunction)(const char *message, const char *functionName,
                                                       int32_t lineNumber);

/* The user data of the extension class. */
typedef struct ORX_DL_XMLConfig_ExtensionClassListener {
    ORX_DL_XMLConfig_ParseErrorLogFunction logFunction;
} ORX_DL_XMLConfig_ExtensionClassListener;

/* The object of one "distributed_logger" element. */
typedef struct ORX_DL_XMLConfig {
    struct ORXXMLObject base;                          /* first: the parser's view of the object */
    ORX_DL_Options *options;                           /* owned */
    int32_t parseState;                                /* ORX_DL_XMLCONFIG_STATE_* */
    ORX_DL_XMLConfig_ExtensionClassListener *listener; /* the class's */
} ORX_DL_XMLConfig;

/* ---- Exports ------------------------------------------------------------------ */

/* The extension class of "distributed_logger" (root allowed, no merging of
 * same-named elements); null (printed) for a null function or without
 * memory. */
ORXDllExport struct ORXXMLExtensionClass *
ORX_DL_XMLConfig_createXMLExtensionClass(ORX_DL_XMLConfig_ParseErrorLogFunction logFunction) ORX_NOEXCEPT;
/* Frees a class of ORX_DL_XMLConfig_createXMLExtensionClass and its
 * listener; the caller has unregistered it and freed the objects it made.
 * 1 when deleted; 0 (printed) for null or a class made elsewhere. */
ORXDllExport int32_t ORX_DL_XMLConfig_destroyXMLExtensionClass(struct ORXXMLExtensionClass *extensionClass)
    ORX_NOEXCEPT;
/* The first "distributed_logger" object of this class at or below object
 * (depth first, in document order), or null. */
ORXDllExport struct ORXXMLObject *ORX_DL_XMLConfig_getDLXMLObjectFromRoot(struct ORXXMLObject *object) ORX_NOEXCEPT;
/* The same search under its other exported name. */
ORXDllExport struct ORXXMLObject *ORX_DL_XMLConfig_getXMLConfigFromXMLRoot(struct ORXXMLObject *object) ORX_NOEXCEPT;
/* The object's options (owned by the object), or null (printed) for null or
 * an object of another class. */
ORXDllExport ORX_DL_Options *ORX_DL_XMLConfig_getDLOptions(struct ORXXMLObject *object) ORX_NOEXCEPT;

/* ---- Callbacks of the class (also callable directly) ---------------------------- */

/* Creates the object of an element below parent ("name" attribute as the
 * object's name); null when it cannot. */
ORXDllExport struct ORXXMLObject *ORX_DL_XMLConfig_new(struct ORXXMLExtensionClass *extensionClass,
                                                       struct ORXXMLObject *parent, const char **attributes,
                                                       struct ORXXMLContext *context) ORX_NOEXCEPT;
/* Finalizes the object (options, XML object) and frees it; null ignored. */
ORXDllExport void ORX_DL_XMLConfig_delete(struct ORXXMLObject *object) ORX_NOEXCEPT;
/* A child's start tag: moves the parse state. */
ORXDllExport void ORX_DL_XMLConfig_onStartElement(struct ORXXMLObject *object, const char *tagName,
                                                  const char **attributes, struct ORXXMLContext *context) ORX_NOEXCEPT;
/* An end tag with the element's trimmed text: converts it into the options. */
ORXDllExport void ORX_DL_XMLConfig_onEndElement(struct ORXXMLObject *object, const char *tagName, const char *text,
                                                struct ORXXMLContext *context) ORX_NOEXCEPT;
/* Writes the element with the object's options at the context's indentation
 * (four blanks a level), which it leaves as it found it. While a logger
 * runs, its filter level in force is written instead of the options'. Sets the context's
 * error flag, writing nothing, for a null or foreign object. Thread
 * settings equal to the defaults are left out; a CPU rotation that is no
 * rotation kind sets the error flag and ends the output with the open
 * elements closed, so that what was written stays well-formed. */
ORXDllExport void ORX_DL_XMLConfig_save(struct ORXXMLObject *object, struct ORXXMLSaveContext *context) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_options_XmlConfig_h */
