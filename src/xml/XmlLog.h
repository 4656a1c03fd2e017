/* Submodule bits of the XML module ORXXMLLog (module word
 * ORX_LOG_MODULE_XML, 0x1B0000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ORXXMLLog_g_submoduleMask filters on them. */
#ifndef xml_XmlLog_h
#define xml_XmlLog_h

#include "log/common/Log.h"

#define ORX_XML_SUBMODULE_MASK_PARSER 0x1000u

#endif /* xml_XmlLog_h */
