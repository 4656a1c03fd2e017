/* A stand-in ODBC library for the loader tests: every entry point the
 * loader resolves, each returning 0. Built in three forms: complete (with
 * SQLSetAllocator, which keeps a copy of the allocator it is given), without
 * SQLSetAllocator (FAKE_ODBC_NO_ALLOCATOR) and without SQLTransact
 * (FAKE_ODBC_NO_TRANSACT). */
#include <string.h>

#define FAKE_ENTRY(NAME)                                                                                               \
    __attribute__((visibility("default"))) short NAME(void);                                                           \
    short NAME(void) { return 0; }

FAKE_ENTRY(SQLAllocConnect)
FAKE_ENTRY(SQLAllocEnv)
FAKE_ENTRY(SQLAllocStmt)
FAKE_ENTRY(SQLBindCol)
FAKE_ENTRY(SQLBindParameter)
FAKE_ENTRY(SQLConnect)
FAKE_ENTRY(SQLDisconnect)
FAKE_ENTRY(SQLError)
FAKE_ENTRY(SQLExecDirect)
FAKE_ENTRY(SQLExecute)
FAKE_ENTRY(SQLFetch)
FAKE_ENTRY(SQLFreeConnect)
FAKE_ENTRY(SQLFreeEnv)
FAKE_ENTRY(SQLFreeStmt)
FAKE_ENTRY(SQLGetInfo)
FAKE_ENTRY(SQLPrepare)
FAKE_ENTRY(SQLRowCount)
FAKE_ENTRY(SQLSetConnectAttr)
#ifndef FAKE_ODBC_NO_TRANSACT
FAKE_ENTRY(SQLTransact)
#endif

#ifndef FAKE_ODBC_NO_ALLOCATOR
static void *g_allocator[7];
static int g_allocatorCalls;

__attribute__((visibility("default"))) int SQLSetAllocator(const void *allocator);
__attribute__((visibility("default"))) int fakeOdbc_getAllocator(void **out);

int SQLSetAllocator(const void *allocator)
{
    memcpy(g_allocator, allocator, sizeof(g_allocator));
    ++g_allocatorCalls;
    return 0;
}

/* What the last SQLSetAllocator call handed over, and how many calls. */
int fakeOdbc_getAllocator(void **out)
{
    memcpy(out, g_allocator, sizeof(g_allocator));
    return g_allocatorCalls;
}
#endif
