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

void PutCodePageBack() { SetConsoleOutputCP(code_page_at_start); }

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

void PrepareStandardStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  code_page_at_start = GetConsoleOutputCP();
  if (code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
    std::atexit(PutCodePageBack);
  }
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool StandardErrorIsTheScreen() {
  // A process has at most one console, so all three are the same one.
  return IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_OUTPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE);
}

}  // namespace powconv
