/* Loading an XML configuration file: the document is parsed by the core's
 * XML parser with a "dds" root and the extension classes a caller hands in
 * (the distributed logger's "distributed_logger" class, for one), each with
 * the function that writes one of its elements back. The configuration
 * keeps the parser and the parsed tree until it is deleted; saving writes
 * the root and, in document order, every element whose class was handed in
 * with a save function.
 *
 *     DDS_XMLExtension ext = {ORX_DL_XMLConfig_createXMLExtensionClass(logFn), ORX_DL_XMLConfig_save};
 *     DDS_XMLConfiguration *c = DDS_XMLConfiguration_load_file("app.xml", &ext, 1);
 *     ORX_DL_Options *o = ORX_DL_XMLConfig_getDLOptions(
 *         ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(c)));
 *     ...
 *     DDS_XMLConfiguration_delete(c);               // before the classes go
 *
 * The classes stay the caller's: the configuration unregisters them when it
 * is deleted and never frees them. A configuration belongs to one thread at
 * a time.
 */
#ifndef zephc_DdsXmlConfiguration_h
#define zephc_DdsXmlConfiguration_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

#define DDS_XML_CONFIGURATION_ROOT_TAG "dds"

ORX_EXTERN_C_BEGIN

struct ORXXMLExtensionClass;
struct ORXXMLObject;
struct ORXXMLSaveContext;

/* Writes one element of the class at the context's level. */
typedef void (*DDS_XMLSaveElementFunction)(struct ORXXMLObject *object, struct ORXXMLSaveContext *context);

/* An extension class to register for a load, with its save function (null:
 * its elements are not saved). */
typedef struct DDS_XMLExtension {
    struct ORXXMLExtensionClass *extensionClass;
    DDS_XMLSaveElementFunction save;
} DDS_XMLExtension;

typedef struct DDS_XMLConfiguration DDS_XMLConfiguration;

/* Parses the file with the root class and the given classes; null when an
 * argument is missing, a tag comes twice (or is "dds"), a class cannot be
 * registered or the document does not parse (the parser logs why). */
ORXDllExport DDS_XMLConfiguration *DDS_XMLConfiguration_load_file(const char *fileName,
                                                                  const DDS_XMLExtension *extensions,
                                                                  int32_t extensionCount) ORX_NOEXCEPT;
/* The parsed "dds" root, or null for null. */
ORXDllExport struct ORXXMLObject *DDS_XMLConfiguration_get_root(const DDS_XMLConfiguration *self) ORX_NOEXCEPT;
/* Writes "<dds>", every savable element one level deeper, "</dds>".
 * BAD_PARAMETER for a null argument, ERROR when the context reports an
 * error afterwards. */
ORXDllExport DDS_ReturnCode_t DDS_XMLConfiguration_save(const DDS_XMLConfiguration *self,
                                                        struct ORXXMLSaveContext *context) ORX_NOEXCEPT;
/* Frees the tree (through the classes), unregisters the classes and frees
 * the parser; null ignored. */
ORXDllExport void DDS_XMLConfiguration_delete(DDS_XMLConfiguration *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsXmlConfiguration_h */
