/* Fuzz target: database rows of the durable writer history through the
 * copies from the row buffers. The history's sample and instance statements
 * are prepared on a scripted driver table that records their column
 * bindings; the input then plays one fetch: for each bound column an
 * indicator (NULL, a length within the buffer, a length beyond it,
 * SQL_NO_TOTAL, any other negative value) and the bytes a driver would
 * write (never beyond the bound buffer), then the fetch result
 * (success, success with 01004 or another SQLSTATE, no data, error). A row
 * the checks accept must give a record within its buffers (owner buffers
 * of exactly the asked length, so a copy past them is caught), a key hash
 * of length 16 and a sample kind and state in range; a refused row must
 * leave the record as it was. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
};

struct Binding {
    int16_t cType;
    void *value;
    int64_t bufferLength;
    int64_t *indicator;
};

std::map<DLDRIVERSqlHandle, std::vector<Binding>> &bindings()
{
    static std::map<DLDRIVERSqlHandle, std::vector<Binding>> b;
    return b;
}

Input *&currentInput()
{
    static Input *input = nullptr;
    return input;
}

char &diagnosticState()
{
    static char which = 0;
    return which;
}

int handles = 0;

DLDRIVERSqlReturn allocStmt(DLDRIVERSqlHandle, DLDRIVERSqlHandle *stmt)
{
    *stmt = (DLDRIVERSqlHandle)(uintptr_t)(0x1000 + 16 * ++handles);
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn bindCol(DLDRIVERSqlHandle stmt, uint16_t column, int16_t cType, void *value, int64_t length,
                          int64_t *indicator)
{
    std::vector<Binding> &b = bindings()[stmt];
    if (b.size() < column) b.resize(column);
    b[column - 1] = {cType, value, length, indicator};
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn bindParameter(DLDRIVERSqlHandle, uint16_t, int16_t, int16_t, int16_t, uint64_t, int16_t, void *,
                                int64_t, int64_t *)
{
    return DLDRIVER_SQL_SUCCESS;
}
DLDRIVERSqlReturn prepare(DLDRIVERSqlHandle, unsigned char *, int32_t) { return DLDRIVER_SQL_SUCCESS; }
DLDRIVERSqlReturn transact(DLDRIVERSqlHandle, DLDRIVERSqlHandle, uint16_t) { return DLDRIVER_SQL_SUCCESS; }
DLDRIVERSqlReturn freeStmt(DLDRIVERSqlHandle, uint16_t) { return DLDRIVER_SQL_SUCCESS; }
DLDRIVERSqlReturn error(DLDRIVERSqlHandle, DLDRIVERSqlHandle, DLDRIVERSqlHandle, unsigned char *sqlState,
                        int32_t *native, unsigned char *message, int16_t size, int16_t *length)
{
    snprintf((char *)sqlState, 6, "%s", diagnosticState() == 0 ? "01004" : "01S07");
    *native = 0;
    *length = (int16_t)snprintf((char *)message, (size_t)size, "%s", "scripted");
    return DLDRIVER_SQL_SUCCESS;
}

int64_t fixedSize(int16_t cType)
{
    switch (cType) {
    case -25: return 8; /* SQL_C_SBIGINT */
    case -16:
    case -18: return 4; /* SQL_C_SLONG, SQL_C_ULONG */
    case -6:
    case -28: return 1; /* SQL_C_TINYINT, SQL_C_UTINYINT */
    default: return -1; /* binary: the bound length */
    }
}

/* One column as a driver fills it: bytes within the buffer, and the
 * indicator the input chooses. */
void fillColumn(Input *in, const Binding &b)
{
    const int64_t fixed = fixedSize(b.cType);
    const int64_t capacity = fixed > 0 ? fixed : b.bufferLength;
    const uint8_t choice = in->byte();
    int64_t indicator = 0;
    int64_t written = 0;
    switch (choice % 6) {
    case 0: indicator = WRITER_HISTORY_ODBC_SQL_NULL_DATA; break;
    case 1: indicator = written = capacity; break;
    case 2: indicator = written = capacity > 0 ? in->byte() % (capacity + 1) : 0; break;
    case 3:
        written = capacity;
        indicator = capacity + 1 + in->byte();
        break;
    case 4:
        indicator = WRITER_HISTORY_ODBC_SQL_NO_TOTAL;
        written = capacity;
        break;
    default:
        indicator = -(int64_t)(in->word() | 2u);
        written = capacity;
        break;
    }
    if (b.value != nullptr) {
        for (int64_t i = 0; i < written; ++i) static_cast<uint8_t *>(b.value)[i] = in->byte();
    }
    if (b.indicator != nullptr) *b.indicator = indicator;
}

DLDRIVERSqlReturn fetch(DLDRIVERSqlHandle stmt)
{
    Input *in = currentInput();
    for (const Binding &b : bindings()[stmt]) fillColumn(in, b);
    const uint8_t result = in->byte();
    diagnosticState() = (char)((result >> 4) & 1);
    switch (result % 5) {
    case 0:
    case 1: return DLDRIVER_SQL_SUCCESS;
    case 2: return DLDRIVER_SQL_SUCCESS_WITH_INFO;
    case 3: return DLDRIVER_SQL_NO_DATA;
    default: return DLDRIVER_SQL_ERROR;
    }
}

/* The owner's buffers: exactly the asked length. */
std::vector<void *> ownerBuffers;
int32_t getBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    buffer->pointer = (char *)malloc(buffer->length > 0 ? (size_t)buffer->length : 1);
    ownerBuffers.push_back(buffer->pointer);
    return 1;
}

struct Setup {
    struct WriterHistoryOdbcDatabaseConnection connection = {};
    struct WriterHistoryOdbc history = {};
    bool ready = false;
};

Setup &setup()
{
    static Setup s;
    if (s.ready) return s;
    struct DLDRIVEROdbc &d = s.connection.driver;
    d.SQLAllocStmt = allocStmt;
    d.SQLBindCol = bindCol;
    d.SQLBindParameter = bindParameter;
    d.SQLPrepare = prepare;
    d.SQLTransact = transact;
    d.SQLFreeStmt = freeStmt;
    d.SQLError = error;
    d.SQLFetch = fetch;
    s.connection.dbmsKind = WRITER_HISTORY_ODBC_DBMS_SQLITE;
    s.connection.transactionalHandle = s.connection.autocommitHandle = s.connection.iterationHandle = &s;
    struct WriterHistoryOdbc *h = &s.history;
    h->connection = &s.connection;
    struct WriterHistoryOdbcSettings *st = &h->settings;
    st->keyed = 1;
    st->encapsulationCount = 2;
    st->encapsulationIds[0] = 0;
    st->encapsulationIds[1] = 7;
    st->keyDataSize[0] = 12;
    st->keyDataSize[1] = 0;
    st->sampleDataSize[0] = 40;
    st->sampleDataSize[1] = 9;
    st->inlineQosSize = 16;
    st->instanceSnTracked = 1;
    st->readBatch = 4;
    const struct MIGRtpsGuid guid = {1, 2, 3, 4};
    WriterHistoryOdbcPlugin_setWriterId(h, &guid);
    h->writerGuid = guid;
    h->listener.getBuffer = getBuffer;
    zephFuzzCheck(WriterHistoryOdbcRowBuffers_initialize(h) == 1);
    zephFuzzCheck(WriterHistoryOdbcPlugin_createFindSampleStatement(h, &h->statements.findSampleStmt, 1) == 1);
    zephFuzzCheck(WriterHistoryOdbcPlugin_createSelectInstanceIterationStatement(h, 1) == 1);
    s.ready = true;
    return s;
}

void checkSample(struct WriterHistoryOdbc *h)
{
    struct ZEPH_WriterHistory_SerializedData data[2] = {};
    char protocolParameters[16];
    struct WriterHistoryOdbcSample sample = {};
    sample.serializedData = data;
    sample.protocolParameters = protocolParameters;
    sample.priority = 77;
    WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(h);
    if (WriterHistoryOdbcPlugin_copyFromODBCSample(h, &sample, nullptr)) {
        zephFuzzCheck(sample.keyHash.length == MIG_RTPS_KEY_HASH_MAX_LENGTH);
        zephFuzzCheck(sample.kind >= 0 && sample.kind <= 4);
        zephFuzzCheck(sample.sampleState >= 1 && sample.sampleState <= 4);
        zephFuzzCheck(sample.protocolParametersLength >= 0 && sample.protocolParametersLength <= 16);
        for (int i = 0; i < 2; ++i) {
            zephFuzzCheck(data[i].buffer.length >= 0 && data[i].buffer.length <= h->settings.sampleDataSize[i]);
        }
    } else if (ownerBuffers.empty()) {
        zephFuzzCheck(sample.priority == 77);
    }
}

void checkInstance(struct WriterHistoryOdbc *h)
{
    char key[2][12];
    struct VRAKBuffer keyData[2] = {{12, key[0]}, {0, nullptr}};
    struct WriterHistoryOdbcInstance instance = {};
    instance.keyData = keyData;
    instance.registered = 9;
    WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(h);
    if (WriterHistoryOdbcPlugin_copyFromODBCInstance(h, &instance)) {
        zephFuzzCheck(instance.keyHash.length == MIG_RTPS_KEY_HASH_MAX_LENGTH);
        zephFuzzCheck(instance.registered == 0 || instance.registered == 1);
        zephFuzzCheck(keyData[0].length >= 0 && keyData[0].length <= 12);
    } else {
        zephFuzzCheck(instance.registered == 9);
    }
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup &s = setup();
    struct WriterHistoryOdbc *h = &s.history;
    Input in = {data, size};
    currentInput() = &in;
    const bool instance = (in.byte() & 1) != 0;
    DLDRIVERSqlHandle stmt = instance ? h->statements.selectInstanceIterationBySnStmt : h->statements.findSampleStmt;
    const int32_t fetched = WriterHistoryOdbc_checkFetch(h->connection->driver.SQLFetch(stmt), stmt,
                                                         &h->connection->driver, "fuzz", "fetch");
    if (fetched == WRITER_HISTORY_ODBC_ROW) {
        if (instance) {
            checkInstance(h);
        } else {
            checkSample(h);
        }
    }
    for (void *b : ownerBuffers) free(b);
    ownerBuffers.clear();
    currentInput() = nullptr;
    return 0;
}
