/* The examples' Message type (ExampleMessage.h), expanded by the engine. */
#include "ExampleMessage.h"

ZEPHC_DEFINE_KEYED_TOPIC_TYPE(examples_Message, "Message", ZEPHC_EXTENSIBILITY_FINAL)
