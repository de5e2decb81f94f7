@ECHO OFF
:: A menu driven by its arguments: MENU LIST COUNT ... runs each choice in turn.
IF "%1"=="" GOTO usage
:menu
IF /I "%1"=="LIST" GOTO list
IF /I "%1"=="COUNT" GOTO count
IF /I "%1"=="QUIT" GOTO :EOF
ECHO Unknown choice: %1
GOTO next
:list
FOR %%F IN (*.TXT) DO ECHO %%F
GOTO next
:count
IF EXIST LIST.TMP DEL LIST.TMP > NUL
FOR %%F IN (*.TXT) DO ECHO %%F>> LIST.TMP
wc -l < LIST.TMP
DEL LIST.TMP > NUL
GOTO next
:next
SHIFT
IF NOT "%1"=="" GOTO menu
ECHO Bye
GOTO :EOF
:usage
ECHO Usage: MENU LIST^|COUNT^|QUIT ...
EXIT /B 2
