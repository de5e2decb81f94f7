@ECHO OFF
REM Copies the files a pattern names into BACKUP, keeping the copy before as .BAK.
IF "%~1"=="" (
  ECHO Usage: BACKUP pattern
  EXIT /B 2
)
IF NOT EXIST BACKUP\ MD BACKUP
FOR %%F IN (%1) DO (
  IF EXIST BACKUP\%%F (
    COPY BACKUP\%%F BACKUP\%%~nF.BAK > NUL
  )
  COPY %%F BACKUP > NUL
  IF ERRORLEVEL 1 (ECHO %%F not saved) ELSE ECHO saved %%F
)
ECHO %1 >> BACKUP\LOG.TXT
