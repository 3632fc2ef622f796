@echo off
rem The Windows zip's keep-copy.cmd and put-back.cmd, this one script under
rem two names, each started in the game's folder, where it lies beside
rem HOCKEY.EXE, as ReadMe.txt tells:
rem   keep-copy.cmd  keeps a copy of HOCKEY.EXE, unless one of this version
rem                  of it is kept already
rem   put-back.cmd   puts the copy of this version back in place of
rem                  HOCKEY.EXE; where HOCKEY.EXE is gone, the copy kept last
rem The copies are "HOCKEY copy 1.EXE", "HOCKEY copy 2.EXE" and on, one for
rem each version of the game's file: a file that differs from a copy in
rem the period length alone is of that copy's version, as periodpatch
rem changed it. A copy is written under another name, and renamed only once
rem it is whole; HOCKEY.EXE is replaced by a whole copy in one step, and
rem never deleted. Each says what it did, waits for a key, and ends with
rem 0, or with 1 when it did nothing.
setlocal EnableExtensions
cd /d "%~dp0"
setlocal EnableDelayedExpansion
set name=%~n0
set part=HOCKEY part.tmp
set status=1
if /i not "%name%"=="keep-copy" if /i not "%name%"=="put-back" (
  echo Start me as keep-copy.cmd or put-back.cmd.
  goto end
)

rem The copy of this version, if one is kept, and the number of the copy
rem kept last.
set kept=
set last=0
rem (A pattern in quotes matches no file in Wine's cmd.)
for %%c in (HOCKEY?copy?*.EXE) do call :consider "%%~c"

if not exist HOCKEY.EXE (
  if /i "%name%"=="keep-copy" goto missing
  if !last!==0 goto missing
  set kept=HOCKEY copy !last!.EXE
  call :write "!kept!"
  if not defined whole goto cannot_put_back
  ren "%part%" HOCKEY.EXE
  if exist "%part%" goto cannot_put_back
  echo Put !kept! back as HOCKEY.EXE.
  goto done
)

if /i "%name%"=="put-back" goto put_back
if defined kept (
  echo This HOCKEY.EXE is kept already: !kept!
  goto done
)
set /a last=last+1
call :write HOCKEY.EXE
if not defined whole goto cannot_keep
ren "%part%" "HOCKEY copy !last!.EXE"
if exist "%part%" goto cannot_keep
echo Kept a copy of HOCKEY.EXE: HOCKEY copy !last!.EXE
goto done

:put_back
if not defined kept (
  echo No copy of this HOCKEY.EXE is kept beside it: nothing was changed.
  goto end
)
fc /b HOCKEY.EXE "!kept!" >nul 2>&1
if not errorlevel 1 (
  echo HOCKEY.EXE is as its copy !kept! already.
  goto done
)
for %%f in (HOCKEY.EXE) do set attributes=%%~af
if "!attributes:~1,1!"=="r" (
  echo HOCKEY.EXE is read-only: right-click it, choose Properties, clear Read-only and click OK, then start put-back.cmd again.
  goto end
)
call :write "!kept!"
if not defined whole goto cannot_put_back
move /y "%part%" HOCKEY.EXE >nul
if exist "%part%" goto cannot_put_back
echo Put !kept! back as HOCKEY.EXE.
goto done

:missing
echo There is no HOCKEY.EXE in this folder: copy %name%.cmd into the game's folder, beside HOCKEY.EXE.
goto end
:cannot_keep
echo Could not write the copy, for the reason above, so none is kept.
goto denied
:cannot_put_back
echo Could not put !kept! back, for the reason above: HOCKEY.EXE is as it was.
:denied
echo Where Windows denied access, start %name%.cmd as administrator: right-click it and choose Run as administrator.
goto end
:done
set status=0
:end
pause
exit /b %status%

rem Copies file %1 to "%part%", and sets "whole" once the copy is whole.
rem What each step did is read off the files, and results are kept in
rem variables: not all of cmd's commands tell whether they failed, and in
rem Wine's cmd, a subroutine's end sets errorlevel 0.
:write
set whole=
del /f /q "%part%" 2>nul
copy /b %1 "%part%" >nul
fc /b %1 "%part%" >nul 2>&1
if not errorlevel 1 set whole=yes
exit /b

rem For the copy %1: its number, if it is the highest yet, goes into "last",
rem and its name into "kept" where it is of this version of HOCKEY.EXE.
:consider
set copy=%~n1
if /i not "%copy:~0,12%"=="HOCKEY copy " exit /b
set number=%copy:~12%
set digits=
for /f "delims=0123456789" %%x in ("%number%x") do if "%%x"=="x" set digits=yes
if defined number if defined digits if %number% gtr %last% set last=%number%
if not exist HOCKEY.EXE exit /b
call :alike HOCKEY.EXE %1
if defined same set kept=%~1
exit /b

rem Sets "same" when files %1 and %2 are of one size and hold the same
rem bytes but for the period field, where fc /b names the bytes it finds
rem different "00112E9E:" and "00112E9F:", each at the start of its line.
rem Its other lines that begin with an offset name other bytes that differ.
rem (Wine's cmd leaves a loop only once it is done, not at its goto.)
:alike
set same=
if not "%~z1"=="%~z2" exit /b
fc /b %1 %2 >nul 2>&1
if errorlevel 2 exit /b
if not errorlevel 1 (
  set same=yes
  exit /b
)
set field=
set other=
for /f "tokens=1" %%d in ('fc /b %1 %2') do (
  if /i "%%d"=="00112E9E:" (
    set field=yes
  ) else if /i "%%d"=="00112E9F:" (
    set field=yes
  ) else (
    set offset=%%d
    if "!offset:~8!"==":" (
      set other=yes
      goto alike_end
    )
  )
)
:alike_end
if not defined other set same=%field%
exit /b
