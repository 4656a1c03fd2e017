/* The service property the tests on a real participant start from. */
#ifndef tests_pres_psService_PsServiceTestProperty_h
#define tests_pres_psService_PsServiceTestProperty_h

#include "pres/psService/records/PsServiceCore.h"

/* The limits a participant uses, with the tables of local endpoints and
 * the data lengths made small and distinct enough to be told apart when
 * read back. */
inline PRESPsServiceProperty psServiceTestProperty()
{
    PRESPsServiceProperty p;
    PRESPsServiceProperty_initializeLimits(&p);
    p.localWriter = {4, 64, 4, 8};
    p.localReader = {4, 64, 4, 8};
    p.subscriberGroupDataMax = 31;
    p.publisherGroupDataMax = 33;
    p.readerUserDataMax = 35;
    p.writerUserDataMax = 37;
    p.topicDataMax = 39;
    /* Two data tags per endpoint, so that three do not fit. */
    p.writerDataTagCountMax = 2;
    p.readerDataTagCountMax = 2;
    return p;
}

#endif /* tests_pres_psService_PsServiceTestProperty_h */
