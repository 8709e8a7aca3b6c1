@ECHO OFF
REM The nightly job of a BBS kept on Windows: run it from the nightly event, in the BBS
REM system directory, with both streams sent to the log under a line with the date and
REM time. IF ERRORLEVEL is true for that status or any higher one, so the highest is tested
REM first. The board, the log and the policy are set here, once.
SET QUILL_BBS=C:\BBS
SET QUILL_LOG=QUILLM.OUT
SET QUILL_POLICY=Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log
CD /D %QUILL_BBS%
FOR /F "tokens=*" %%D IN ('DATE /T') DO SET QUILL_DATE=%%D
FOR /F "tokens=*" %%T IN ('TIME /T') DO SET QUILL_TIME=%%T
ECHO === %QUILL_DATE% %QUILL_TIME% quillmeter %QUILL_POLICY% in %QUILL_BBS% >> %QUILL_LOG%
quillmeter.exe %QUILL_POLICY% >> %QUILL_LOG% 2>&1
IF ERRORLEVEL 255 GOTO swapfailed
IF ERRORLEVEL 1 GOTO notdone
ECHO quillmeter: done, the rewritten user base is in place >> %QUILL_LOG%
GOTO end
:swapfailed
ECHO quillmeter: the swap did not complete, or MAINT.TMP was found: see the manual >> %QUILL_LOG%
GOTO end
:notdone
ECHO quillmeter: nothing was swapped >> %QUILL_LOG%
:end
