#include "host/windows/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace powconv {

namespace {

UINT code_page_at_start = 0;

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

void KeepStandardStreamsTaken() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int number = 0; number < 3; ++number) {
    const HANDLE handle = GetStdHandle(streams[number]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const int null = _wopen(L"NUL", (number == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (null >= 0 && null != number) {
      _dup2(null, number);
      _close(null);
    }
  }
}

void PrepareStandardStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  code_page_at_start = GetConsoleOutputCP();
  if (code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
    std::atexit(PutConsoleCodePageBack);
  }
}

void PutConsoleCodePageBack() {
  if (code_page_at_start != 0) SetConsoleOutputCP(code_page_at_start);
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

}  // namespace powconv
