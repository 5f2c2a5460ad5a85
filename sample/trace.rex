/* trace.rex - tracing from a REXX procedure with the trace server.
 *
 * Run it with the regina interpreter, which must find libkvl_vrn.so (set
 * LD_LIBRARY_PATH or REGINA_ADDON_DIR to the folder of the library):
 *
 *   regina trace.rex [NAME [TRACEFILE]]
 *
 * The procedure starts the server when none runs, registers under NAME
 * (default "RexxSample"), writes a few trace lines into TRACEFILE (default
 * rexx_sample.trc; a relative name is relative to the server's home
 * directory) and stops.
 */
parse arg name traceFile .
if name = '' then name = 'RexxSample'
if traceFile = '' then traceFile = 'rexx_sample.trc'

/* Make the loader known, then let it register the other functions. */
call RxFuncAdd 'VrnRxLoadFuncs', 'KVL_VRN', 'VrnRxLoadFuncs'
call VrnRxLoadFuncs

/* Every function answers "0" when it has done its work and "1" when not. */
if VrnRxInit(name, 'E') <> 0 then do
  say 'The trace server could not be reached.'
  call VrnRxDropFuncs
  exit 1
end

call VrnRxOpenTrace traceFile
level = 1
call VrnRxTrace level, 'Procedure' name 'started'
do i = 1 to 3
  call VrnRxTrace level, 'Step' i 'of 3 done'
end
/* Level 0 leaves a trace call in place but sends nothing. */
call VrnRxTrace 0, 'This line is not sent'
call VrnRxTrace level, 'Procedure' name 'ends'
call VrnRxCloseTrace
call VrnRxStop
call VrnRxDropFuncs
exit 0
