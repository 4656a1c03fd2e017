#!/usr/bin/env bash
# Checks that libzephcore exports the log module's names under their plain C
# names: the log calls and helpers, the exported variables, the four mask
# operations and two masks of every module row, and every shared template.
#   $1  the built shared library   $2  the source root
set -euo pipefail
lib=$1
src=$2/src/log/common
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)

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

# The module rows, as the table in Log.h lists them.
prefixes=$(sed -n 's/^[[:space:]]*X(\([A-Za-z_]*\))[[:space:]]*\\\{0,1\}$/\1/p' "$src/Log.h")
[ "$(echo "$prefixes" | wc -l)" -eq 22 ] || { echo "expected 22 module rows in Log.h"; exit 1; }
for p in $prefixes; do
  names+=("${p}_g_instrumentationMask" "${p}_g_submoduleMask" "${p}_getBitmaps"
          "${p}_setBitmaps" "${p}_setVerbosity" "${p}_setDependencyInstrumentationMask")
done

templates=$(sed -n 's/^extern ORXDllVariable const struct ORXLogMessage \([A-Za-z0-9_]*\)\[1\];.*/\1/p' \
  "$src/LogTemplates.h")
[ "$(echo "$templates" | wc -l)" -eq 187 ] || { echo "expected 187 templates in LogTemplates.h"; exit 1; }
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
