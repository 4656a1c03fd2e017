/* The logger's State and remote administration (DistLogger.h).
 *
 * The State record is the logger's; every change of it is made under the
 * logger's lock, and what the State writer publishes is a copy taken under
 * that lock (DDSEntities.cpp), so a reader never sees a State half changed.
 * Commands run on a receive thread of the participant; each prints its
 * originator's ids. */
#include <atomic>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include <stdio.h>
#include "zephc/DdsConfigLogger.h"

namespace zeph::dist_logger::detail {
namespace {

// Keeps the published State in step with the logger and carries out remote commands. A setter
// changes the value in force, updates the State record under the lock and then asks for a State
// write. Until a State reader has matched and the first write has succeeded, such writes are
// skipped and the changes wait in the record. Commands taken from the reader go through the same
// setters as local calls, and the outcome goes back in a response that echoes the sender's ids.
constexpr const char *COMMAND_LISTENER = "ORX_DL_DistLogger_CommandRequestListener_on_data_available";
constexpr const char *COMMAND_PROCESS = "ORX_DL_DistLogger_processCommand";
constexpr const char *STATE_MATCHED = "ORX_DL_DDSEntities_stateWriterOnPublicationMatched";

struct VerbosityRow {
    int32_t middleware;
    ORX_DL_ADMIN_ORXLoggerVerbosity value;
};
// Searched in both directions, and the first matching row wins, so a value must not appear twice
// in either column.
const VerbosityRow VERBOSITY_ROWS[] = {
    {ZEPH_CONFIG_LOG_VERBOSITY_SILENT, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_SILENT},
    {ZEPH_CONFIG_LOG_VERBOSITY_ERROR, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_ERROR},
    {ZEPH_CONFIG_LOG_VERBOSITY_WARNING, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING},
    {ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL},
    {ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE},
    {ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL},
};

struct PrintFormatRow {
    int32_t middleware;
    ORX_DL_ADMIN_ORXLoggerPrintFormat value;
};
const PrintFormatRow PRINT_FORMAT_ROWS[] = {
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL},
    {ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL},
};

// True does not prove that a sample went out: writeState also reports success while the first
// State is still pending.
bool writeStateOr(ORX_DL_DistLogger *logger, const char *operation, const char *warning)
{
    if (ORX_DL_DistLogger_writeState(logger) != 0) return true;
    printLevel(ORX_DL_LEVEL_WARNING, operation, "%s", warning);
    return false;
}

/* ---- Commands ---- */

/* The response's message buffer (2048 characters, empty), or null. */
char *responseMessage()
{
    // DDS_String_alloc reserves one more character for the terminator, which is why the snprintf
    // into this buffer may use the bound plus 1.
    char *message = DDS_String_alloc(ORX_DL_ADMIN_COMMAND_RESPONSE_MESSAGE_BOUND);
    if (message != nullptr) message[0] = '\0';
    return message;
}

void setLogLevelCommand(ORX_DL_DistLogger *logger, const ORX_DL_ADMIN_Command &c, ORX_DL_ADMIN_CommandResponse *r)
{
    // With a valid logger, only a negative level gets past this line. A State that could not be
    // written still counts as success here, and the response keeps the OK set by processCommand.
    if (ORX_DL_DistLogger_setFilterLevel(logger, c._u.filterLevel) == 0) return;
    static const char *const TROUBLE = "DistLogger: Trouble setting new Filter Level.";
    r->commandResult = ORX_DL_COMMAND_RESULT_ERROR;
    (void)snprintf(r->message, ORX_DL_ADMIN_COMMAND_RESPONSE_MESSAGE_BOUND + 1, "%s", TROUBLE);
    printLevel(ORX_DL_LEVEL_WARNING, COMMAND_PROCESS, "%s", TROUBLE);
}

void setVerbosityCommand(ORX_DL_DistLogger *logger, const ORX_DL_ADMIN_Command &c)
{
    // The cast only satisfies the sequence accessors; the request is read, not changed.
    auto *pairs = const_cast<ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq *>(&c._u.categoryAndVerbosity);
    // Each pair is applied by itself and asks for its own State write, so a command with three
    // pairs asks for three.
    for (int32_t i = 0; i < ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(pairs); ++i) {
        const ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity *p =
            ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(pairs, i);
        (void)ORX_DL_DistLogger_setORXLoggerVerbosityByCategory(
            logger, ORX_DL_ORXLoggerCategory_toLoggerCategory(p->category),
            ORX_DL_ORXLoggerVerbosity_toLoggerVerbosity(p->verbosity));
    }
}

/* Runs the command into the response; false when no response is due. */
bool runCommand(ORX_DL_DistLogger *logger, const ORX_DL_ADMIN_CommandRequest &q, ORX_DL_ADMIN_CommandResponse *r)
{
    // The discriminator decides which union member may be read, so each case touches only its own
    // member.
    switch (q.command._d) {
    case ORX_DL_SET_LOG_LEVEL: setLogLevelCommand(logger, q.command, r); return true;
    case ORX_DL_SET_ORX_LOGGER_LEVEL: setVerbosityCommand(logger, q.command); return true;
    case ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT:
        // An unknown format in the request has already become DEFAULT here, so it sets the default
        // format rather than being refused. Zero covers a failed State write as well as a failed
        // set; in both cases the sender gets no response.
        if (ORX_DL_DistLogger_setORXLoggerPrintFormat(
                logger, ORX_DL_ORXLoggerPrintFormat_toLoggerPrintFormat(q.command._u.printFormat)) != 0) {
            return true;
        }
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_PROCESS, "Unable to set Logger print format");
        return false;
    // An unknown command is still answered, so its sender learns that it is not supported.
    default: r->commandResult = ORX_DL_COMMAND_RESULT_NOT_SUPPORTED; return true;
    }
}

} // namespace

// Reads the verbosities back from the middleware instead of trusting the requested ones, so the
// State shows what is in force. The values are collected first and stored afterwards, which keeps
// the middleware calls outside the logger's lock and lets a State copy see the whole set change at
// once. The logger and its State record must exist.
void refreshVerbosityState(ORX_DL_DistLogger *logger) noexcept
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    if (l == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_DistLogger_updateORXLoggerCategoryAndVerbosityState",
                   "Unable to get ORX Logger");
        return;
    }
    ORX_DL_ADMIN_ORXLoggerVerbosity values[ORX_DL_ADMIN_CATEGORY_COUNT];
    for (int32_t i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
        values[i] = ORX_DL_ORXLoggerVerbosity_fromLoggerVerbosity(ZEPH_Config_Logger_get_verbosity_by_category(l, i));
    }
    LoggerLockScope hold;
    for (int32_t i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
        // The loop index serves as category and as position, so entry i describes category i.
        logger->state->orxLoggerVerbosities[i].category = (ORX_DL_ADMIN_ORXLoggerCategory)i;
        logger->state->orxLoggerVerbosities[i].verbosity = values[i];
    }
}

// Call it after the middleware's format was changed: it reads the format back, before taking the
// lock, and stores it in the State record without publishing it.
void refreshPrintFormatState(ORX_DL_DistLogger *logger) noexcept
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    if (l == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_DistLogger_updateORXLoggerPrintFormatState", "Unable to get ORX Logger");
        return;
    }
    const ORX_DL_ADMIN_ORXLoggerPrintFormat format =
        ORX_DL_ORXLoggerPrintFormat_fromLoggerPrintFormat(ZEPH_Config_Logger_get_print_format(l));
    LoggerLockScope hold;
    logger->state->orxLoggerPrintFormat = format;
}

// Changes the record only; the caller has to write the State for readers to learn of it.
void setStateKind(ORX_DL_DistLogger *logger, ORX_DL_ADMIN_StateKind kind) noexcept
{
    LoggerLockScope hold;
    logger->state->state = kind;
}

ORX_DL_ADMIN_StateKind stateKindOf(ORX_DL_DistLogger *logger) noexcept
{
    LoggerLockScope hold;
    return logger->state->state;
}

// Meant to be called repeatedly with the logger as context. While the first State is pending, it
// looks for a matched reader and then runs the same handler as a match notification; once the
// State is out, it returns at the first test.
void pollStateMatch(void *context) noexcept
{
    auto *logger = static_cast<ORX_DL_DistLogger *>(context);
    if (initialStateWritten() || logger == nullptr || logger->entities == nullptr) return;
    DDS_PublicationMatchedStatus status = {0, 0};
    // A count of 0 means that no State reader is matched at present, so the first write is left to
    // a later call.
    if (DDS_DataWriter_get_publication_matched_status(logger->entities->stateWriter, &status) != DDS_RETCODE_OK ||
        status.current_count == 0) {
        return;
    }
    ORX_DL_DDSEntities_stateWriterOnPublicationMatched(logger, logger->entities->stateWriter);
}

} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

// A value outside the table becomes WARNING, so mapping it to the State and back does not restore
// it.
ORX_DL_ADMIN_ORXLoggerVerbosity ORX_DL_ORXLoggerVerbosity_fromLoggerVerbosity(int32_t value) noexcept
{
    for (const VerbosityRow &row : VERBOSITY_ROWS) {
        if (row.middleware == value) return row.value;
    }
    return ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING;
}

int32_t ORX_DL_ORXLoggerVerbosity_toLoggerVerbosity(ORX_DL_ADMIN_ORXLoggerVerbosity value) noexcept
{
    for (const VerbosityRow &row : VERBOSITY_ROWS) {
        if (row.value == value) return row.middleware;
    }
    return ZEPH_CONFIG_LOG_VERBOSITY_WARNING;
}

ORX_DL_ADMIN_ORXLoggerPrintFormat ORX_DL_ORXLoggerPrintFormat_fromLoggerPrintFormat(int32_t value) noexcept
{
    for (const PrintFormatRow &row : PRINT_FORMAT_ROWS) {
        if (row.middleware == value) return row.value;
    }
    return ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT;
}

int32_t ORX_DL_ORXLoggerPrintFormat_toLoggerPrintFormat(ORX_DL_ADMIN_ORXLoggerPrintFormat value) noexcept
{
    for (const PrintFormatRow &row : PRINT_FORMAT_ROWS) {
        if (row.value == value) return row.middleware;
    }
    return ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT;
}

int32_t ORX_DL_ORXLoggerCategory_toLoggerCategory(ORX_DL_ADMIN_ORXLoggerCategory value) noexcept
{
    // 0 to 3 pass unchanged; anything else, negative values included, becomes the API category.
    // For example, 2 stays 2, while 9 and -1 both become API.
    return (int32_t)value >= 0 && (int32_t)value <= 3 ? (int32_t)value : ZEPH_CONFIG_LOG_CATEGORY_API;
}

// Returns 1 for success and 0 for failure, the reverse of setFilterLevel.
int32_t ORX_DL_DistLogger_writeState(ORX_DL_DistLogger *self) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_DistLogger_writeState";
    if (self == nullptr || self->entities == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "could not get DL entities");
        return 0;
    }
    // Nothing is lost by skipping: the record already holds the change, and the first State write
    // will carry it.
    if (!initialStateWritten()) return 1;
    if (self->entities->stateWriter == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "could not get DL state data writer");
        return 0;
    }
    // The write passes no sample, only a cookie made from the address of the State record, so that
    // record must stay in place while the writer may still ask for its data.
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    (void)DDS_Cookie_from_pointer(&params.cookie, self->state);
    params.handle = self->stateInstanceHandle;
    if (DDS_DataWriter_write_w_params_untyped_generalI(self->entities->stateWriter, nullptr, nullptr, &params) !=
        DDS_RETCODE_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to write State in DataWriter");
        return 0;
    }
    return 1;
}

// Marks the State as written only after the write succeeded. On a failure nothing is marked, so
// the next match or poll tries again.
void ORX_DL_DDSEntities_stateWriterOnPublicationMatched(void *listenerData, DDS_DataWriter *writer) noexcept
{
    auto *logger = static_cast<ORX_DL_DistLogger *>(listenerData);
    if (initialStateWritten() || logger == nullptr) return;
    if (writer == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, STATE_MATCHED, "Could not get DL state data writer");
        return;
    }
    // The handle is marked before the flag, so a call arriving between the two stops here instead
    // of writing a second first State.
    if (logger->stateInstanceHandle.isValid != 0) return;
    if (DDS_Cookie_from_pointer(&logger->stateCookie, logger->state) == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, STATE_MATCHED, "Unable to get cookie from pointer");
        return;
    }
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.cookie = logger->stateCookie;
    if (DDS_DataWriter_write_w_params_untyped_generalI(writer, nullptr, nullptr, &params) != DDS_RETCODE_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, STATE_MATCHED, "Unable to write initial distributed logger state information");
        return;
    }
    /* zephc takes the instance from the sample: the handle only marks the
     * State as registered. */
    logger->stateInstanceHandle.isValid = 1;
    // Must come last: from here on writeState stops skipping and uses the handle marked above.
    setInitialStateWritten(true);
}

// The level lives in two places, the atomic field that is read without the lock and the State
// record that is published, and both are updated here. Going from 600 to 700 changes both and
// writes the State; asking for 700 again returns 0 at once.
int32_t ORX_DL_DistLogger_setFilterLevel(ORX_DL_DistLogger *self, int32_t level) noexcept
{
    if (self == nullptr || level < 0) return 1;
    if (level == filterLevelOf(self)) return 0;
    storeFilterLevel(self, level);
    {
        // The scope ends before the State is written, so this function does not hold the lock
        // during the write. If that write fails, a warning is printed and the new level stays in
        // force.
        LoggerLockScope hold;
        self->state->filterLevel = level;
    }
    (void)writeStateOr(self, "ORX_DL_DistLogger_setFilterLevel", "Unable to write State");
    return 0;
}

int32_t ORX_DL_DistLogger_setORXLoggerVerbosityByCategory(ORX_DL_DistLogger *self, int32_t category,
                                                          int32_t verbosity) noexcept
{
    if (self == nullptr) return 0;
    (void)ZEPH_Config_Logger_set_verbosity_by_category(ZEPH_Config_Logger_get_instance(), category, verbosity);
    // The refresh has to follow the change, since it reads the middleware's verbosities back; done
    // earlier, it would publish the old ones.
    refreshVerbosityState(self);
    return writeStateOr(self, "ORX_DL_DistLogger_setORXLoggerVerbosityByCategory", "Unable to write Verbosity State")
               ? 1
               : 0;
}

int32_t ORX_DL_DistLogger_setORXLoggerPrintFormat(ORX_DL_DistLogger *self, int32_t printFormat) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_DistLogger_setORXLoggerPrintFormat";
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    if (self == nullptr || l == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to get ORX Logger");
        return 0;
    }
    // A refused format leaves the State record untouched. After this call succeeds, a failed State
    // write still returns 0, although the new format is already in force.
    if (ZEPH_Config_Logger_set_print_format(l, printFormat) == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to set PrintFormat");
        return 0;
    }
    refreshPrintFormatState(self);
    return writeStateOr(self, METHOD_NAME, "Unable to write PrintFormat State") ? 1 : 0;
}

// Builds the response, runs the command into it and writes it. The result starts as OK and the
// command changes it only for an error or an unsupported kind.
void ORX_DL_DistLogger_processCommand(ORX_DL_DistLogger *self, const ORX_DL_ADMIN_CommandRequest *request) noexcept
{
    if (self == nullptr || request == nullptr) return;
    /* Any participant of the domain may send commands: each is printed
     * with who sent it. */
    printLevel(ORX_DL_LEVEL_INFO, COMMAND_PROCESS, "command %d (invocation %d) from host %d app %d",
               (int)request->command._d, (int)request->invocation, (int)request->originatorHostAndAppId.rtps_host_id,
               (int)request->originatorHostAndAppId.rtps_app_id);
    ORX_DL_ADMIN_CommandResponse response{};
    // Obtained before the command runs, so when there is no memory for a response the command is
    // not carried out either.
    response.message = responseMessage();
    if (response.message == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_PROCESS, "Unable to initialize Command Response");
        return;
    }
    {
        LoggerLockScope hold;
        response.hostAndAppId = self->state->hostAndAppId;
    }
    // The sender's ids and invocation number are echoed so that it can match the response to its
    // request; hostAndAppId names the logger that answered.
    response.originatorHostAndAppId = request->originatorHostAndAppId;
    response.invocation = request->invocation;
    response.commandResult = ORX_DL_COMMAND_RESULT_OK;
    // When runCommand returns false, the && skips the write.
    if (runCommand(self, *request, &response) &&
        DDS_DataWriter_write_untyped_generalI(self->entities->commandResponseWriter, nullptr, nullptr, &response,
                                              &DDS_HANDLE_NIL) != DDS_RETCODE_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_PROCESS, "Unable to write Command Response");
    }
    // Reached whether or not a response was written, so the buffer is freed on both paths.
    DDS_String_free(response.message);
}

void ORX_DL_DistLogger_CommandRequestListener_on_data_available(void *listenerData, DDS_DataReader *reader) noexcept
{
    auto *logger = static_cast<ORX_DL_DistLogger *>(listenerData);
    // Unless the logger is operational, nothing is taken and the requests stay in the reader.
    if (logger == nullptr || stateKindOf(logger) != ORX_DL_STATE_OPERATIONAL) return;
    ORX_DL_ADMIN_CommandRequestDataReader *typed = ORX_DL_ADMIN_CommandRequestDataReader_narrow(reader);
    if (typed == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_LISTENER, "Unable to narrow DataReader");
        return;
    }
    // Empty sequences make take lend the reader's own memory instead of copying, which is why the
    // loan has to be returned below.
    ORX_DL_ADMIN_CommandRequestSeq requests{};
    DDS_SampleInfoSeq infos{};
    const DDS_ReturnCode_t taken =
        ORX_DL_ADMIN_CommandRequestDataReader_take(typed, &requests, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                   DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    if (taken == DDS_RETCODE_NO_DATA) return;
    if (taken != DDS_RETCODE_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_LISTENER, "Unable to take ComandRequest from DataReader");
        return;
    }
    for (int32_t i = 0; i < ORX_DL_ADMIN_CommandRequestSeq_get_length(&requests); ++i) {
        // Samples without valid data, such as a dispose notice, only report an instance change and
        // hold no command. Entry i of infos describes entry i of requests.
        if (DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data == 0) continue;
        ORX_DL_DistLogger_processCommand(logger, ORX_DL_ADMIN_CommandRequestSeq_get_reference(&requests, i));
    }
    // Comes after the loop because the requests handed to processCommand lie in the lent memory.
    if (ORX_DL_ADMIN_CommandRequestDataReader_return_loan(typed, &requests, &infos) != DDS_RETCODE_OK) {
        printLevel(ORX_DL_LEVEL_ERROR, COMMAND_LISTENER, "Unable to return loan in CommandRequest's DataReader");
    }
}

} // extern "C"
