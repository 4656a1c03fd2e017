/* Printers of the QoS policies and values the builtin endpoint data hold,
 * written to the log's plain text output with the CDR value printers. */
#include <stdint.h>

#include "cdr/print/CdrPrint.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "log/common/Log.h"

namespace {

void printSignedMember(int32_t value, const char *name, uint32_t level)
{
    ORXCdrType_printLongExt(&value, name, level);
}

void printUnsignedMember(uint32_t value, const char *name, uint32_t level)
{
    ORXCdrType_printUnsignedLong(&value, name, level);
}

void printFlagMember(int32_t value, const char *name, uint32_t level)
{
    const uint8_t flag = value != 0 ? 1 : 0;
    ORXCdrType_printBoolean(&flag, name, level);
}

} // namespace

void DISCBuiltin_printReliabilityQosPolicy(const struct PRESReliabilityQosPolicy *value, uint32_t level) ORX_NOEXCEPT
{
    printSignedMember(value->kind, "kind", level + 1);
    ORXCdrType_printNtpTime(&value->maxBlockingTime, "maxBlockingTime", level + 1);
    printSignedMember(value->acknowledgmentKind, "acknowledgment_kind", level + 1);
    printSignedMember(value->instanceStateConsistencyKind, "instance_state_consistency_kind", level + 1);
}

void DISCBuiltin_printLivelinessQosPolicy(const struct PRESLivelinessQosPolicy *value, uint32_t level) ORX_NOEXCEPT
{
    printUnsignedMember((uint32_t)value->kind, "kind", level + 1);
    ORXCdrType_printNtpTime(&value->leaseDuration, "leaseDuration", level + 1);
    printUnsignedMember((uint32_t)value->assertionsPerLeaseDuration, "assertionsPerLeaseDuration", level + 1);
}

void DISCBuiltin_printDurabilityQosPolicy(const struct PRESDurabilityQosPolicy *value, const char *unused,
                                          uint32_t level) ORX_NOEXCEPT
{
    (void)unused;
    ORXCdrType_printPreamble(value, "durabilityQosPolicy", level);
    printUnsignedMember((uint32_t)value->kind, "kind", level + 1);
    ORXCdrType_printPreamble(value, "durabilityQosPolicy", level);
    printFlagMember(value->directCommunication, "direct_communication", level + 1);
}

void DISCBuiltin_printOwnershipQosPolicy(const int32_t *kind, const char *name, uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printPreamble(kind, name, level);
    printUnsignedMember((uint32_t)*kind, "kind", level + 1);
}

void DISCBuiltin_printDeadlineQosPolicy(const struct ORXNtpTime *period, uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printNtpTime(period, "deadlinePeriod", level + 1);
}

void DISCBuiltin_printLatencyBudgetQosPolicy(const struct ORXNtpTime *duration, uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printNtpTime(duration, "duration", level + 1);
}

void DISCBuiltin_printUserDataQosPolicy(const struct PRESSequenceOctet *value, uint32_t level) ORX_NOEXCEPT
{
    printUnsignedMember(value->length, "length", level + 1);
    printUnsignedMember(value->maximum, "maximum", level + 1);
    ORXCdrType_printArray(value->buffer, value->buffer != nullptr ? value->length : 0, 1,
                          ORX_CDR_PRINT_FUNCTION(ORXCdrType_printOctet), "buffer", level + 1);
}

void DISCBuiltin_printDataRepresentationQosPolicy(const struct PRESDataRepresentationQosPolicy *value,
                                                  uint32_t level) ORX_NOEXCEPT
{
    const uint32_t length =
        value->length <= PRES_DATA_REPRESENTATION_MAX ? value->length : PRES_DATA_REPRESENTATION_MAX;
    printUnsignedMember(value->length, "value_length", level + 1);
    printUnsignedMember(value->maximum, "value_maximum", level + 1);
    ORXCdrType_printArray(value->value, length, sizeof(int16_t), ORX_CDR_PRINT_FUNCTION(ORXCdrType_printShort),
                          "value_buffer", level + 1);
    printUnsignedMember(value->compressionIds, "compression_mask_ids", level + 1);
}

void DISCBuiltin_printPartitionQosPolicy(const struct PRESSequenceString *value, uint32_t level) ORX_NOEXCEPT
{
    printUnsignedMember(value->length, "length", level + 1);
    printUnsignedMember(value->maximum, "maximum", level + 1);
    const char *name = PRESSequenceString_getNextString(value, nullptr);
    if (name == nullptr) {
        ORXCdrType_printString(nullptr, "string", level + 1);
        return;
    }
    ORXCdrType_printIndent(level + 1);
    ORXLog_plainText("string: \"%s", name);
    while ((name = PRESSequenceString_getNextString(value, name)) != nullptr) {
        ORXLog_plainText(",%s", name);
    }
    ORXLog_plainText("\"\n");
}

void DISCBuiltin_printEndpointSecurityAlgorithms(const struct DISCAlgorithmRequirements *value,
                                                 uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printPreamble(value, "symmetricCipher", level + 1);
    printUnsignedMember(value->required, "requiredMask", level + 2);
}

void DISCBuiltin_printPropertyQosPolicy(const struct PRESPropertyQosPolicy *value, uint32_t level) ORX_NOEXCEPT
{
    const struct PRESSequenceProperty *list = &value->value;
    printUnsignedMember(list->length, "length", level + 1);
    printUnsignedMember(list->maximum, "maximum", level + 1);
    const uint32_t count = list->items != nullptr ? (list->length <= list->maximum ? list->length : list->maximum) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const struct PRESProperty *item = &list->items[i];
        if (item->name != nullptr) {
            ORXCdrType_printString(item->name, "name", level + 1);
        }
        if (item->value != nullptr && item->propagate) {
            ORXCdrType_printString(item->value, "value", level + 1);
        }
        printFlagMember(item->propagate, "propagate", level + 1);
    }
}

void DISCBuiltin_printProductVersion(const struct PRESProductVersion *value, uint32_t level) ORX_NOEXCEPT
{
    const char parts[] = {(char)value->major, (char)value->minor, (char)value->release, (char)value->revision};
    const char *const names[] = {"major", "minor", "release", "revision"};
    for (size_t i = 0; i < 4; ++i) {
        ORXCdrType_printChar(&parts[i], names[i], level + 1);
    }
}

void DISCBuiltin_printEntityNameQosPolicy(const struct PRESEntityNameQosPolicy *value, uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printString(value->name, "name", level + 1);
    ORXCdrType_printString(value->roleName, "roleName", level + 1);
}

void DISCBuiltin_printLocatorFilterQosProperty(const struct PRESSequenceLocatorFilterProperty *value,
                                               const char *unused, uint32_t level) ORX_NOEXCEPT
{
    (void)unused;
    ORXCdrType_printPreamble(value, "locatorFilterQosProperty", level);
    const uint32_t count = value->filters != nullptr ? value->length : 0;
    printUnsignedMember(value->length, "length", level + 1);
    for (uint32_t i = 0; i < count; ++i) {
        const struct PRESLocatorFilter *filter = &value->filters[i];
        printSignedMember(filter->locatorCount, "locatorCount", level + 2);
        const int32_t locators = filter->locatorCount < 0 ? 0
                                 : filter->locatorCount > DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX
                                     ? DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX
                                     : filter->locatorCount;
        for (int32_t j = 0; j < locators; ++j) {
            const struct ORXNetioLocator *locator = &filter->locators[j];
            printSignedMember(locator->kind, "transport", level + 3);
            ORXCdrType_printArray(locator->address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH, 1,
                                  ORX_CDR_PRINT_FUNCTION(ORXCdrType_printOctet), "address", level + 3);
            printUnsignedMember(locator->port, "port", level + 3);
        }
        ORXCdrType_printString(filter->filterExpression, "filterExpression", level + 2);
    }
}

void DISCBuiltin_printObjectId(const uint32_t *value, const char *name, uint32_t level) ORX_NOEXCEPT
{
    ORXCdrType_printIndent(level);
    ORXLog_plainText("%s: %x\n", name != nullptr ? name : "", (unsigned)*value);
}
