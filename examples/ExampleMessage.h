/* The examples' keyed type, declared with the generated-type engine:
 *     struct Message { @key long id; unsigned long count; string<63> text; };
 * registered under "Message" (its TypeCode's name too), final: plain CDR
 * in XCDR1, the same bytes in XCDR2. A sample made by
 * examples_MessageTypeSupport_create_data holds a text buffer of 64 bytes. */
#ifndef examples_ExampleMessage_h
#define examples_ExampleMessage_h

#include <zephc/TopicType.h>

#define EXAMPLES_MESSAGE_TEXT_MAX 63

// clang-format off
#define examples_Message_MEMBERS(M)                                                                                    \
    M(PLAIN, id, int32_t, long, KEY)                                                                                   \
    M(PLAIN, count, uint32_t, ulong, 0)                                                                                \
    M(STRING, text, EXAMPLES_MESSAGE_TEXT_MAX, _, 0)
// clang-format on
ZEPHC_TOPIC_TYPE(examples_Message)

#endif /* examples_ExampleMessage_h */
