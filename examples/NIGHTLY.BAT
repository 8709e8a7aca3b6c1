@ECHO OFF
REM The nightly job of a BBS kept on Windows: run it from the nightly event, in the BBS
REM system directory, with both streams sent to the log. IF ERRORLEVEL is true for that
REM status or any higher one, so the highest is tested first.
CD /D C:\BBS
quillmeter.exe Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log >> QUILLM.OUT 2>&1
IF ERRORLEVEL 255 GOTO swapfailed
IF ERRORLEVEL 1 GOTO notdone
ECHO quillmeter: done, the rewritten user base is in place >> QUILLM.OUT
GOTO end
:swapfailed
ECHO quillmeter: the swap did not complete, or MAINT.TMP was found: see the manual >> QUILLM.OUT
GOTO end
:notdone
ECHO quillmeter: nothing was swapped >> QUILLM.OUT
:end
