/* The templates every module shares: word templates (0x02000000 + n), used with
 * ORXLogMessageParamString_printWithParams, and formatted messages (0x03000000 + n).
 * Each is a one-element array so that its name passes as a template pointer.
 * Included by Log.h.
 *
 * The two lists below are the one place each shared template is written:
 * X(NAME, ID, TEXT) a row. This header's declarations, the definitions
 * (LogTemplates.cpp), the tests' template tables and the export check are
 * all expanded from them. Word templates hold the word a caller's own format
 * is appended to, "FAILED TO CREATE | ..."; formatted messages carry their
 * printf format and line break, and are numbered without gaps. Ids are part
 * of the log output that tools filter on, so they never change once given;
 * a new template takes the next free id of its list. */
#ifndef log_common_LogTemplates_h
#define log_common_LogTemplates_h

#include "log/common/Log.h"

/* Gives all modules one set of message records by keeping each name, id and text in a row that a
   caller's macro X turns into code. Here X yields declarations; in LogTemplates.cpp it yields the
   records, so a row added to a list reaches both. A repeated name fails to compile there as a
   redefinition, but a repeated id passes these expansions unnoticed. In the word list 0x2000068
   and 0x200006B have no row, so an id's offset is not always its position: 0x200006C is row index
   106, not 108. Each row but the last must end in a backslash. */
#define ORX_LOG_WORD_TEMPLATE_LIST(X)                                                                                  \
    X(ORX_LOG_ADDED_TEMPLATE, 0x2000000u, "ADDED")                                                                     \
    X(ORX_LOG_ATTACH_TEMPLATE, 0x2000001u, "ATTACH")                                                                   \
    X(ORX_LOG_AUTHENTICATION_TEMPLATE, 0x2000002u, "AUTHENTICATION")                                                   \
    X(ORX_LOG_BIND_TEMPLATE, 0x2000003u, "BIND")                                                                       \
    X(ORX_LOG_CREATE_TEMPLATE, 0x2000004u, "CREATE")                                                                   \
    X(ORX_LOG_DELETE_TEMPLATE, 0x2000005u, "DELETE")                                                                   \
    X(ORX_LOG_DEPRECATED_TEMPLATE, 0x2000006u, "DEPRECATED")                                                           \
    X(ORX_LOG_DISCOVERY_TEMPLATE, 0x2000007u, "DISCOVERY")                                                             \
    X(ORX_LOG_EMPTY_TEMPLATE, 0x2000008u, "")                                                                          \
    X(ORX_LOG_ENABLE_TEMPLATE, 0x2000009u, "ENABLE")                                                                   \
    X(ORX_LOG_FILTER_INCOMPATIBLE_TEMPLATE, 0x200000Au, "FILTER INCOMPATIBLE")                                         \
    X(ORX_LOG_GET_TEMPLATE, 0x200000Bu, "GET")                                                                         \
    X(ORX_LOG_IGNORE_TEMPLATE, 0x200000Cu, "IGNORE")                                                                   \
    X(ORX_LOG_INITIALIZE_TEMPLATE, 0x200000Du, "INITIALIZE")                                                           \
    X(ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE, 0x200000Eu, "INCOMPATIBLE QOS")                                               \
    X(ORX_LOG_INCONSISTENT_QOS_TEMPLATE, 0x200000Fu, "INCONSISTENT QOS")                                               \
    X(ORX_LOG_LIBRARY_MISMATCH_TEMPLATE, 0x2000010u, "LIBRARY MISMATCH")                                               \
    X(ORX_LOG_LIVELINESS_TEMPLATE, 0x2000011u, "LIVELINESS")                                                           \
    X(ORX_LOG_MATCH_TEMPLATE, 0x2000012u, "MATCH")                                                                     \
    X(ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, 0x2000013u, "MESSAGE RECEIVED")                                               \
    X(ORX_LOG_MODIFY_TEMPLATE, 0x2000014u, "MODIFY")                                                                   \
    X(ORX_LOG_NOT_SUPPORTED_TEMPLATE, 0x2000015u, "NOT SUPPORTED")                                                     \
    X(ORX_LOG_OUT_OF_ORDER_TEMPLATE, 0x2000016u, "OUT OF ORDER")                                                       \
    X(ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, 0x2000017u, "OUT OF RESOURCES")                                               \
    X(ORX_LOG_POST_TEMPLATE, 0x2000018u, "POST")                                                                       \
    X(ORX_LOG_PRECONDITION_TEMPLATE, 0x2000019u, "PRECONDITION")                                                       \
    X(ORX_LOG_PROCESSING_TEMPLATE, 0x200001Au, "PROCESSING")                                                           \
    X(ORX_LOG_REGISTER_TEMPLATE, 0x200001Bu, "REGISTER")                                                               \
    X(ORX_LOG_REMOVE_TEMPLATE, 0x200001Cu, "REMOVE")                                                                   \
    X(ORX_LOG_SAMPLE_LOST_TEMPLATE, 0x200001Du, "SAMPLE LOST")                                                         \
    X(ORX_LOG_SAMPLE_REJECTED_TEMPLATE, 0x200001Eu, "SAMPLE REJECTED")                                                 \
    X(ORX_LOG_SENDING_TEMPLATE, 0x200001Fu, "SENDING")                                                                 \
    X(ORX_LOG_SETTING_TEMPLATE, 0x2000020u, "SETTING")                                                                 \
    X(ORX_LOG_SUCCESS_TEMPLATE, 0x2000021u, "SUCCESS")                                                                 \
    X(ORX_LOG_TEST_TEMPLATE, 0x2000022u, "TESTING")                                                                    \
    X(ORX_LOG_UNDEFINED_TEMPLATE, 0x2000023u, "UNDEFINED")                                                             \
    X(ORX_LOG_UNMATCH_TEMPLATE, 0x2000024u, "UNMATCH")                                                                 \
    X(ORX_LOG_UNREGISTER_TEMPLATE, 0x2000025u, "UNREGISTER")                                                           \
    X(ORX_LOG_UPDATE_TEMPLATE, 0x2000026u, "UPDATE")                                                                   \
    X(ORX_LOG_USE_OF_TEMPLATE, 0x2000027u, "USE OF")                                                                   \
    X(ORX_LOG_USER_TEMPLATE, 0x2000028u, "")                                                                           \
    X(ORX_LOG_VALIDATE_TEMPLATE, 0x2000029u, "VALIDATE")                                                               \
    X(ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, 0x200002Au, "BAD PARAMETER FAILURE")                                     \
    X(ORX_LOG_CONFIG_FAILURE_TEMPLATE, 0x200002Bu, "INVALID CONFIGURATION")                                            \
    X(ORX_LOG_EQUALS_FAILURE_TEMPLATE, 0x200002Cu, "EQUALS FAILURE")                                                   \
    X(ORX_LOG_FAILED_TO_ADD_TEMPLATE, 0x200002Du, "FAILED TO ADD")                                                     \
    X(ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, 0x200002Eu, "FAILED TO ALLOCATE")                                           \
    X(ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, 0x200002Fu, "FAILED TO ASSERT")                                               \
    X(ORX_LOG_FAILED_TO_ATTACH_TEMPLATE, 0x2000030u, "FAILED TO ATTACH")                                               \
    X(ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE, 0x2000031u, "FAILED TO AUTHENTICATE")                                   \
    X(ORX_LOG_FAILED_TO_BIND_TEMPLATE, 0x2000032u, "FAILED TO BIND")                                                   \
    X(ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, 0x2000033u, "FAILED TO CLOSE FILE")                                       \
    X(ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, 0x2000034u, "FAILED TO CONVERT")                                             \
    X(ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, 0x2000035u, "FAILED TO CONVERT TYPE")                                   \
    X(ORX_LOG_FAILED_TO_COPY_TEMPLATE, 0x2000036u, "FAILED TO COPY")                                                   \
    X(ORX_LOG_FAILED_TO_CREATE_TEMPLATE, 0x2000037u, "FAILED TO CREATE")                                               \
    X(ORX_LOG_FAILED_TO_DECODE_TEMPLATE, 0x2000038u, "FAILED TO DECODE")                                               \
    X(ORX_LOG_FAILED_TO_DELETE_TEMPLATE, 0x2000039u, "FAILED TO DELETE")                                               \
    X(ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, 0x200003Au, "FAILED TO DESERIALIZE")                                     \
    X(ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, 0x200003Bu, "FAILED TO DESTROY")                                             \
    X(ORX_LOG_FAILED_TO_DETACH_TEMPLATE, 0x200003Cu, "FAILED TO DETACH")                                               \
    X(ORX_LOG_FAILED_TO_DISABLE_TEMPLATE, 0x200003Du, "FAILED TO DISABLE")                                             \
    X(ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, 0x200003Eu, "FAILED TO ENABLE")                                               \
    X(ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, 0x200003Fu, "FAILED TO ENCODE")                                               \
    X(ORX_LOG_FAILED_TO_EXECUTE_TEMPLATE, 0x2000040u, "FAILED TO EXECUTE")                                             \
    X(ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, 0x2000041u, "FAILED TO FINALIZE")                                           \
    X(ORX_LOG_FAILED_TO_FIND_TEMPLATE, 0x2000042u, "FAILED TO FIND")                                                   \
    X(ORX_LOG_FAILED_TO_GET_TEMPLATE, 0x2000043u, "FAILED TO GET")                                                     \
    X(ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, 0x2000044u, "FAILED TO INITIALIZE")                                       \
    X(ORX_LOG_FAILED_TO_LINK_TEMPLATE, 0x2000045u, "FAILED TO LINK")                                                   \
    X(ORX_LOG_FAILED_TO_LOAD_TEMPLATE, 0x2000046u, "FAILED TO LOAD")                                                   \
    X(ORX_LOG_FAILED_TO_LOAN_TEMPLATE, 0x2000047u, "FAILED TO LOAN")                                                   \
    X(ORX_LOG_FAILED_TO_LOCK_TEMPLATE, 0x2000048u, "FAILED TO LOCK")                                                   \
    X(ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, 0x2000049u, "FAILED TO MODIFY")                                               \
    X(ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, 0x200004Au, "FAILED TO MODIFY READ WRITE AREA")               \
    X(ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, 0x200004Bu, "FAILED TO OPEN FILE")                                         \
    X(ORX_LOG_FAILED_TO_PARSE_TEMPLATE, 0x200004Cu, "FAILED TO PARSE")                                                 \
    X(ORX_LOG_FAILED_TO_POPULATE_TEMPLATE, 0x200004Du, "FAILED TO POPULATE")                                           \
    X(ORX_LOG_FAILED_TO_POST_TEMPLATE, 0x200004Eu, "FAILED TO POST")                                                   \
    X(ORX_LOG_FAILED_TO_PREPARE_TEMPLATE, 0x200004Fu, "FAILED TO PREPARE")                                             \
    X(ORX_LOG_FAILED_TO_PREPROCESS_TEMPLATE, 0x2000050u, "FAILED TO PREPROCESS")                                       \
    X(ORX_LOG_FAILED_TO_PRINT_TEMPLATE, 0x2000051u, "FAILED TO PRINT")                                                 \
    X(ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, 0x2000052u, "FAILED TO PROCESS")                                             \
    X(ORX_LOG_FAILED_TO_PUSH_TEMPLATE, 0x2000053u, "FAILED TO PUSH")                                                   \
    X(ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, 0x2000054u, "FAILED TO REGISTER")                                           \
    X(ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, 0x2000055u, "FAILED TO REMOVE")                                               \
    X(ORX_LOG_FAILED_TO_RETURN_TEMPLATE, 0x2000056u, "FAILED TO RETURN")                                               \
    X(ORX_LOG_FAILED_TO_SEND_TEMPLATE, 0x2000057u, "FAILED TO SEND")                                                   \
    X(ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, 0x2000058u, "FAILED TO SERIALIZE")                                         \
    X(ORX_LOG_FAILED_TO_SET_TEMPLATE, 0x2000059u, "FAILED TO SET")                                                     \
    X(ORX_LOG_FAILED_TO_SHUTDOWN_TEMPLATE, 0x200005Au, "FAILED TO SHUT DOWN")                                          \
    X(ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, 0x200005Bu, "FAILED TO TRANSFORM")                                         \
    X(ORX_LOG_FAILED_TO_UNLOAN_TEMPLATE, 0x200005Cu, "FAILED TO UNLOAN")                                               \
    X(ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, 0x200005Du, "FAILED TO UNLOCK")                                               \
    X(ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE, 0x200005Eu, "FAILED TO UNREGISTER")                                       \
    X(ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, 0x200005Fu, "FAILED TO UPDATE")                                               \
    X(ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, 0x2000060u, "FAILED TO VALIDATE")                                           \
    X(ORX_LOG_FAILURE_TEMPLATE, 0x2000061u, "FAILURE")                                                                 \
    X(ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, 0x2000062u, "INCONSISTENT FAILURE")                                       \
    X(ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, 0x2000063u, "INSUFFICIENT SPACE FAILURE")                           \
    X(ORX_LOG_OS_FAILURE_TEMPLATE, 0x2000064u, "OS FAILURE")                                                           \
    X(ORX_LOG_OUT_OF_RESOURCES_FAILURE_TEMPLATE, 0x2000065u, "OUT OF RESOURCES FAILURE")                               \
    X(ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, 0x2000066u, "OVERFLOW FAILURE")                                               \
    X(ORX_LOG_ASSERTED_TEMPLATE, 0x2000067u, "ASSERTED")                                                               \
    X(ORX_LOG_TYPE_MISMATCH_TEMPLATE, 0x2000069u, "TYPE MISMATCH")                                                     \
    X(ORX_LOG_FAILED_TO_DISPATCH_TEMPLATE, 0x200006Au, "FAILED TO DISPATCH")                                           \
    X(ORX_LOG_RETURN_TEMPLATE, 0x200006Cu, "RETURN")

/* The suffix of a name hints at its arguments in order, but the text decides what must be passed:
   ORX_LOG_MALLOC_FAILURE_d prints with %u, and ORX_LOG_TIMESTAMP_xX needs an unsigned long long
   followed by an unsigned int. ORX_LOG_INDEX_ARRAY_OUT_OF_BOUNDS_sddd with "i", 12, 0 and 9 prints
   "i=12 is out of bounds: [0, 9]." Changing a conversion therefore means changing each caller of
   that template. Ids run from 0x3000000 to 0x300004F, 80 rows, so the next is 0x3000050. Long
   texts are split into adjacent literals, which the compiler joins without adding a space. */
#define ORX_LOG_FORMATTED_TEMPLATE_LIST(X)                                                                             \
    X(ORX_LOG_ADD_FAILURE_s, 0x3000000u, "!add %s\n")                                                                  \
    X(ORX_LOG_ALREADY_CREATED_s, 0x3000001u, "%s already created\n")                                                   \
    X(ORX_LOG_ALREADY_DESTROYED_s, 0x3000002u, "%s already destroyed\n")                                               \
    X(ORX_LOG_ALREADY_INITIALIZED_s, 0x3000003u, "%s already initialized\n")                                           \
    X(ORX_LOG_ANY_s, 0x3000004u, "%s\n")                                                                               \
    X(ORX_LOG_ANY_ss, 0x3000005u, "%s%s\n")                                                                            \
    X(ORX_LOG_ANY_sssd, 0x3000006u, "%s%s%s %d\n")                                                                     \
    X(ORX_LOG_ANY_FAILURE_s, 0x3000007u, "!%s\n")                                                                      \
    X(ORX_LOG_ANY_FAILURE_ss, 0x3000008u, "!%s%s\n")                                                                   \
    X(ORX_LOG_ASSERT_FAILURE_s, 0x3000009u, "failed to assert %s\n")                                                   \
    X(ORX_LOG_ASSERT_FAILURE_ss, 0x300000Au, "failed to assert %s %s\n")                                               \
    X(ORX_LOG_ASSOCIATE_WORKER_FAILURE, 0x300000Bu,                                                                    \
      "!associate worker to the current thread. Log messages will not support logging the thread name.\n")             \
    X(ORX_LOG_ASSOCIATE_WORKER_FAILURE_s, 0x300000Cu,                                                                  \
      "!associate worker to the current thread (%s). Log messages will not support logging the thread name.\n")        \
    X(ORX_LOG_BAD_PARAMETER_s, 0x300000Du, "ERROR: Bad parameter: %s\n")                                               \
    X(ORX_LOG_BAD_STRING_FORMAT_ss, 0x300000Eu, "%s format is unrecognized, string value = \"%s\"\n")                  \
    X(ORX_LOG_CREATE_s, 0x300000Fu, "created %s\n")                                                                    \
    X(ORX_LOG_CREATION_FAILURE_s, 0x3000010u, "!create %s\n")                                                          \
    X(ORX_LOG_CREATION_FAILURE_ss, 0x3000011u, "!create %s '%s'\n")                                                    \
    X(ORX_LOG_DELETE_s, 0x3000012u, "deleted %s\n")                                                                    \
    X(ORX_LOG_DESTRUCTION_FAILURE_s, 0x3000013u, "!delete %s\n")                                                       \
    X(ORX_LOG_DISABLE_FAILURE_s, 0x3000014u, "!disable %s\n")                                                          \
    X(ORX_LOG_ENABLE_FAILURE_s, 0x3000015u, "!enable %s\n")                                                            \
    X(ORX_LOG_EXCEED_HEAP_FAILURE_uu, 0x3000016u, "!malloc size exceeds heap (%u > %u)\n")                             \
    X(ORX_LOG_FATAL_EXCEPTION, 0x3000017u, "fatal exception\n")                                                        \
    X(ORX_LOG_FINALIZE_s, 0x3000018u, "finalized %s\n")                                                                \
    X(ORX_LOG_GET_FAILURE_s, 0x3000019u, "!get %s\n")                                                                  \
    X(ORX_LOG_GET_FAILURE_ss, 0x300001Au, "!get %s%s\n")                                                               \
    X(ORX_LOG_GETRLIMIT_FAILURE, 0x300001Bu, "!getrlimit\n")                                                           \
    X(ORX_LOG_INCONSISTENT_PROPERTY_s, 0x300001Cu, "Inconsistent QoS property: %s\n")                                  \
    X(ORX_LOG_INDEX_ARRAY_OUT_OF_BOUNDS_sddd, 0x300001Du, "%s=%d is out of bounds: [%d, %d].\n")                       \
    X(ORX_LOG_INIT_FAILURE_s, 0x300001Eu, "!init %s\n")                                                                \
    X(ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, 0x300001Fu, "available space %d < %d\n")                                  \
    X(ORX_LOG_INSUFFICIENT_SPACE_FAILURE_uu, 0x3000020u, "available space %u < %u\n")                                  \
    X(ORX_LOG_INVALID_s, 0x3000021u, "invalid %s\n")                                                                   \
    X(ORX_LOG_INVARIANCE_VIOLATION, 0x3000022u, "invariance violation\n")                                              \
    X(ORX_LOG_LISTENER_MASK_NONE_WARN, 0x3000023u,                                                                     \
      "Warning: setting a listener with STATUS_MASK_NONE will disable all callbacks\n")                                \
    X(ORX_LOG_MALLOC_FAILURE_d, 0x3000024u, "!malloc %u bytes\n")                                                      \
    X(ORX_LOG_MUTEX_GIVE_FAILURE, 0x3000025u, "!give mutex\n")                                                         \
    X(ORX_LOG_MUTEX_TAKE_FAILURE, 0x3000026u, "!take mutex\n")                                                         \
    X(ORX_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s, 0x3000027u,                                                             \
      "%s is not supported. Please contact the project's maintainers.\n")                                              \
    X(ORX_LOG_NULL_OBJECT, 0x3000028u, "NULL object\n")                                                                \
    X(ORX_LOG_OPEN_FILE_FAILURE_ss, 0x3000029u, "Failed to open file '%s' with error code %s\n")                       \
    X(ORX_LOG_OS_FAILURE_sXs, 0x300002Au, "OS %s() failure, error %#X: %s\n")                                          \
    X(ORX_LOG_OUT_OF_RANGE_slludd, 0x300002Bu, "%s = %llu is out of range. Range: [%d, %d].\n")                        \
    X(ORX_LOG_OVER_SIZE_WARNING, 0x300002Cu, "warning: string too long, truncated to 1024.\n")                         \
    X(ORX_LOG_PARSER_FAILURE_s, 0x300002Du, "Failure parsing '%s'\n")                                                  \
    X(ORX_LOG_PARSER_FAILURE_ss, 0x300002Eu, "Failure parsing '%s': %s\n")                                             \
    X(ORX_LOG_PARSER_ARGUMENT_MISSING_s, 0x300002Fu, "!parse '%s': argument missing\n")                                \
    X(ORX_LOG_PARSER_VALUE_OUT_OF_RANGE_s, 0x3000030u, "value for '%s' out of range\n")                                \
    X(ORX_LOG_PARSER_VALUE_OUT_OF_RANGE_ss, 0x3000031u, "value for '%s' out of range: %s\n")                           \
    X(ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s, 0x3000032u, "!parse '%s': failed numeric conversion\n")             \
    X(ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, 0x3000033u, "!parse '%s': failed numeric conversion from '%s'\n")  \
    X(ORX_LOG_PRECONDITION_FAILURE, 0x3000034u, "!precondition\n")                                                     \
    X(ORX_LOG_PRECONDITION_FAILURE_s, 0x3000035u, "!precondition: %s\n")                                               \
    X(ORX_LOG_PROPERTY_NOT_FOUND_s, 0x3000036u, "Property '%s' not found\n")                                           \
    X(ORX_LOG_REACHED_MAX_sd, 0x3000037u, "Reached max %s (%d).\n")                                                    \
    X(ORX_LOG_REFERENCE_COUNT_sd, 0x3000038u, "%s ref count %d\n")                                                     \
    X(ORX_LOG_REMOVE_FAILURE_s, 0x3000039u, "!remove %s\n")                                                            \
    X(ORX_LOG_SECURITY_EVENT_s, 0x300003Au, "%s\n")                                                                    \
    X(ORX_LOG_SEMAPHORE_GIVE_FAILURE, 0x300003Bu, "!give semaphore\n")                                                 \
    X(ORX_LOG_SEMAPHORE_TAKE_FAILURE, 0x300003Cu, "!take semaphore\n")                                                 \
    X(ORX_LOG_SEMAPHORE_GIVE_FAILURE_x, 0x300003Du, "give semaphore failed with code %x\n")                            \
    X(ORX_LOG_SEMAPHORE_TAKE_FAILURE_x, 0x300003Eu, "take semaphore failed with code %x\n")                            \
    X(ORX_LOG_SEQUENCE_NOT_OWNER, 0x300003Fu, "ERROR: Sequence does not own element buffer\n")                         \
    X(ORX_LOG_SET_FAILURE_s, 0x3000040u, "!set %s\n")                                                                  \
    X(ORX_LOG_SET_FAILURE_ss, 0x3000041u, "!set %s%s\n")                                                               \
    X(ORX_LOG_SKIP_s, 0x3000042u, "skipped %s\n")                                                                      \
    X(ORX_LOG_SLEEP_FAILURE_s, 0x3000043u, "!sleep %s sec\n")                                                          \
    X(ORX_LOG_STOP_s, 0x3000044u, "stopped %s\n")                                                                      \
    X(ORX_LOG_SYSTEM_FAILURE_d, 0x3000045u, "errno = %d\n")                                                            \
    X(ORX_LOG_TIMEOUT_EXPIRED_s, 0x3000046u, "%s timeout expired.\n")                                                  \
    X(ORX_LOG_TIMESTAMP_xX, 0x3000047u, "at {%08llx,%08X}\n")                                                          \
    X(ORX_LOG_TRUNCATED_STRING_sds, 0x3000048u,                                                                        \
      "length of %s exceeds the maximum supported length (%d). Truncating it to: %s\n")                                \
    X(ORX_LOG_UNEXPECTED_EXCEPTION, 0x3000049u, "unexpected exception\n")                                              \
    X(ORX_LOG_UNEXPECTED_VALUE_sd, 0x300004Au, "unexpected %s %d\n")                                                   \
    X(ORX_LOG_UNEXPECTED_VALUE_su, 0x300004Bu, "unexpected %s %u\n")                                                   \
    X(ORX_LOG_UNSUPPORTED_s, 0x300004Cu, "%s is not supported\n")                                                      \
    X(ORX_LOG_UNEQUAL_INT_sdd, 0x300004Du, "%s: expected %d, got %d\n")                                                \
    X(ORX_LOG_UNEXPECTED_PROPERTY_sssss, 0x300004Eu,                                                                   \
      "Unexpected property: %s%s. Closest valid property: %s%s. If you wish to proceed with this property name "       \
      "anyway, change '%sproperty_validation_action' to 'VALIDATION_ACTION_SKIP' or 'VALIDATION_ACTION_WARNING'.\n")   \
    X(ORX_LOG_UNEXPECTED_PROPERTY_ssss, 0x300004Fu, "Unexpected property: %s%s. Closest valid property: %s%s. \n")

/* These extern declarations must be visible where LogTemplates.cpp defines the records, which it
   gets by including Log.h. In C++ a const object at namespace scope has internal linkage unless it
   was declared extern before, and an extern "C" block does not change that; without them the
   definitions would stay private to that source file and users elsewhere would fail to link. Type
   and array length have to match the definitions. The declaring macro is undefined again after
   use, while the two list macros stay defined so that other sources can expand them. */
ORX_EXTERN_C_BEGIN

#define ORX_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
ORX_LOG_WORD_TEMPLATE_LIST(ORX_LOG_DECLARE_TEMPLATE)
ORX_LOG_FORMATTED_TEMPLATE_LIST(ORX_LOG_DECLARE_TEMPLATE)
#undef ORX_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* log_common_LogTemplates_h */
