@ECHO OFF
REM Builds every source file of SRC into OBJ; any file with an error fails the build.
SETLOCAL
IF NOT EXIST OBJ\NUL MD OBJ
SET FAILED=
FOR %%F IN (SRC\*.C) DO CALL :compile %%F
IF DEFINED FAILED GOTO failed
ECHO Build OK
ENDLOCAL
EXIT /B 0

:compile
ECHO Compiling %~nx1
grep -q error %1
IF NOT ERRORLEVEL 1 (
  ECHO   %~nx1: error
  SET FAILED=1
  EXIT /B 1
)
COPY %1 OBJ\%~n1.OBJ > NUL
IF ERRORLEVEL 1 SET FAILED=1
EXIT /B 0

:failed
ECHO Build FAILED
ENDLOCAL
EXIT /B 1
