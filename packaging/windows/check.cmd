@echo off
rem The Start menu's "Check the database": the agent's read-only report on
rem whether the POS's database is ready, kept on screen until a key is pressed.
rem From a command prompt it takes the agent's options: check --settings FILE
rem A batch file waits for the windowing program, where a prompt would not.
"%~dp0mutfaknotgonder.exe" --check %*
set status=%errorlevel%
echo.
pause
exit /b %status%
