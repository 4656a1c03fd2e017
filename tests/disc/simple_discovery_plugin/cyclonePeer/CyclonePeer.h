/* What the Cyclone DDS test peer's parts share (CyclonePeer.c). */
#ifndef cyclonePeer_CyclonePeer_h
#define cyclonePeer_CyclonePeer_h

#include <stdint.h>

#include "dds/dds.h"

double secondsNow(void);
void pause5ms(void);
uint32_t word(const uint8_t *v);
/* "participant HOST APP INSTANCE" on standard output. */
void printGuidPrefix(dds_entity_t participant);
/* The "states" run (CyclonePeerStates.c); its exit status. */
int runStates(dds_domainid_t domain, double limit, const char *tag);

#endif
