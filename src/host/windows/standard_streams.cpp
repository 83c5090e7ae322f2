/*
 * Fits the standard streams for raw bytes and carries messages to them. At start, streams without
 * a handle are filled, binary mode is set and the console's code page is saved and changed; the
 * saved page is shared with the function that restores it. A message then goes through
 * HandleMessageStream, as UTF-16 to a console and as bytes elsewhere, and a failed write comes
 * back as a refusal instead of an exception.
 */
#include "host/windows/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string>

#include "host/windows/error_text.h"
#include "host/windows/wide_text.h"

namespace powconv {

namespace {

// The most UTF-16 units one WriteConsoleW takes: older consoles refuse a write of more than
// their 64 KiB buffer holds.
constexpr std::size_t kConsolePiece = 8192;

// 0 until PrepareStandardStreams finds a console, which makes PutConsoleCodePageBack do nothing
// before then.
UINT code_page_at_start = 0;

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

bool IsConsole(DWORD stream) { return IsConsoleHandle(GetStdHandle(stream)); }

bool WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so a longer text is cut; the loop also carries on after a
    // partial write.
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), piece, &written, nullptr) == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Writes `text` in pieces, none ending between the two halves of a surrogate pair.
bool WriteWide(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kConsolePiece);
    // If unit 8191 of a longer text is a high surrogate, the piece shrinks to 8191 units and the
    // pair opens the next one. The last piece is not checked, as nothing follows it.
    if (piece < text.size() && IS_HIGH_SURROGATE(text[piece - 1])) --piece;
    DWORD written = 0;
    if (WriteConsoleW(console, text.data(), static_cast<DWORD>(piece), &written, nullptr) == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The UTF-16 of `text`; nullopt when it is no WTF-8 or finds no memory.
std::optional<std::wstring> WideOrNothing(std::string_view text) noexcept {
  // Write is noexcept, so a bad_alloc that got out of here would end the program.
  try {
    return WideFromWtf8(text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

HandleMessageStream::HandleMessageStream(void* handle)
    : handle_(handle), console_(IsConsoleHandle(handle)) {}

std::optional<WriteRefusal> HandleMessageStream::Write(std::string_view text) noexcept {
  bool written = false;
  if (console_) {
    const std::optional<std::wstring> wide = WideOrNothing(text);
    written = wide ? WriteWide(handle_, *wide) : WriteBytes(handle_, text);
  } else {
    written = WriteBytes(handle_, text);
  }
  if (written) return std::nullopt;
  const DWORD error = GetLastError();
  return WriteRefusal{error, error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE};
}

std::string HandleMessageStream::RefusalWords(const WriteRefusal& refusal) const {
  return ErrorText(refusal.host_error);
}

void KeepStandardStreamsTaken() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int number = 0; number < 3; ++number) {
    const HANDLE handle = GetStdHandle(streams[number]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const int null = _wopen(L"NUL", (number == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    // When the open itself lands on the wanted number, closing it would undo the work.
    if (null >= 0 && null != number) {
      _dup2(null, number);
      _close(null);
    }
  }
}

void PrepareStandardStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  // Read before the change, or the page put back would be UTF-8 itself.
  code_page_at_start = GetConsoleOutputCP();
  if (code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
    // Runs only on a normal exit; ExitAsStopped terminates the process and so calls it directly.
    std::atexit(PutConsoleCodePageBack);
  }
}

void PutConsoleCodePageBack() {
  if (code_page_at_start != 0) SetConsoleOutputCP(code_page_at_start);
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

MessageStreams StandardMessageStreams() {
  // The handle is fixed at the first call, so a later SetStdHandle does not redirect messages.
  static HandleMessageStream output(GetStdHandle(STD_OUTPUT_HANDLE));
  static HandleMessageStream errors(GetStdHandle(STD_ERROR_HANDLE));
  return {output, errors};
}

}  // namespace powconv
