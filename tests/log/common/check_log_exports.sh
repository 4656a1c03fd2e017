#!/usr/bin/env bash
# Checks that libzephcore exports the log module's names under their plain C
# names: the log calls and helpers, the exported variables, the four mask
# operations and two masks of every module row, and every shared template.
# The module rows and the templates come from their lists in Log.h and
# LogTemplates.h, expanded by the C preprocessor.
#   $1  the built shared library   $2  the source root   $3  a C compiler
set -euo pipefail
lib=$1
root=$2
cc=$3
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)

# Each row of a list becomes one line "KIND NAME".
listed=$(printf '%s\n' '#include "log/common/Log.h"' \
  '#define LOGCHECK_TEMPLATE(NAME, ID, TEXT) LOGCHECK_LINE template NAME' \
  '#define LOGCHECK_MODULE(P) LOGCHECK_LINE module P' \
  'ORX_LOG_WORD_TEMPLATE_LIST(LOGCHECK_TEMPLATE)' \
  'ORX_LOG_FORMATTED_TEMPLATE_LIST(LOGCHECK_TEMPLATE)' \
  'ORX_LOG_MODULE_TABLE(LOGCHECK_MODULE)' |
  "$cc" -E -P -I "$root/src" -x c - | grep -o 'LOGCHECK_LINE [a-z]* [A-Za-z0-9_]*' |
  awk '{print $2, $3}')
prefixes=$(awk '$1 == "module" {print $2}' <<<"$listed")
templates=$(awk '$1 == "template" {print $2}' <<<"$listed")
[ -n "$prefixes" ] && [ -n "$templates" ] || { echo "the lists expanded to nothing"; exit 1; }

names=(
  ORXLogMessage_printWithParams ORXLogMessage_vprintWithParams
  ORXLogMessageParamString_printWithParams ORXLogParamString_printWithParams
  ORXLogString_printWithParams
  ORXLog_registerOnMessageMethod ORXLog_getDefaultOnMessageMethod
  ORXLog_getPrintMaskByLogLevel ORXLog_getPrintMask ORXLog_setPrintMask
  ORXLog_appendPrintMask ORXLog_setPrintMaskByLogLevel ORXLog_setOnFatalErrorListener
  ORXSyslog_getInstrumentBitFromSyslogLevel ORXLog_getEnabledBitCount ORXLog_snprintf
  ORXLog_strnlen ORXLog_flush ORXLog_onAssertBreakpoint
  ORXLog_setServiceBitmap ORXLog_getServiceBitmap
  ORXLogCategory_setCategoryBitmaps ORXLogCategory_setCategoryVerbosity
  ORXLogCategory_getCategoryInstrumentation
  ORXLog_onMessage ORXLog_printMask ORXLog_onFatalErrorListenerMethod
  ORXLog_onFatalErrorListenerParam ORXLog_abortOnFatalError ORXLog_logBacktrace
  ORXLog_logFunctionHistory ORXLog_addToFunctionHistory ORXLog_g_categoryMask
  ORXLogCategory_g_label ORXLog_g_securityEventInstrumentationMask
  ORXLog_g_enable_backtrace_upon_sigsegv ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL
  ORX_LOG_INSTRUMENT_BIT_FROM_LOG_LEVEL ORXLog_g_workerCategoriesMethod
)

for p in $prefixes; do
  names+=("${p}_g_instrumentationMask" "${p}_g_submoduleMask" "${p}_getBitmaps"
          "${p}_setBitmaps" "${p}_setVerbosity" "${p}_setDependencyInstrumentationMask")
done

names+=($templates)

missing=0
for n in "${names[@]}"; do
  if ! grep -qx -- "$n" <<<"$symbols"; then
    echo "not exported: $n"
    missing=$((missing + 1))
  fi
done
# Internal names must stay internal.
for n in ORXLog_getLevelIndex ORXLog_g_serviceRows ORXLog_g_otherRows; do
  if grep -q -- "$n" <<<"$symbols"; then
    echo "exported but internal: $n"
    missing=$((missing + 1))
  fi
done
echo "${#names[@]} names checked, $missing problems"
[ "$missing" -eq 0 ]
