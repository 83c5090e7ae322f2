#include "host/windows/standard_streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "host/windows/console_child.h"

namespace powconv {
namespace {

// What is in `pipe` to read now.
std::string Drain(HANDLE pipe) {
  std::string bytes;
  DWORD ready = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) != 0 && ready > 0) {
    std::string block(ready, '\0');
    DWORD got = 0;
    if (ReadFile(pipe, block.data(), ready, &got, nullptr) == 0) break;
    bytes.append(block, 0, got);
  }
  return bytes;
}

// A pipe or a file takes the bytes as they are, even those that are no WTF-8; a pipe whose
// reader has gone is told as such, in Windows' words.
TEST(HandleMessageStreamTest, APipeGetsTheBytes) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 1 << 16), 0);
  HandleMessageStream stream(writer);
  EXPECT_FALSE(stream.IsConsole());
  const std::string text = "powconv: Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80 \xFF\xED\xA0\x80\r\n";
  EXPECT_EQ(stream.Write(text), std::nullopt);
  EXPECT_EQ(stream.Write(""), std::nullopt);
  EXPECT_EQ(Drain(reader), text);
  CloseHandle(reader);
  const std::optional<WriteRefusal> refusal = stream.Write("lost\n");
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->reader_gone);
  EXPECT_FALSE(stream.RefusalWords(*refusal).empty());
  CloseHandle(writer);

  HandleMessageStream nowhere(INVALID_HANDLE_VALUE);
  const std::optional<WriteRefusal> invalid = nowhere.Write("x");
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->host_error, static_cast<unsigned long>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(invalid->reader_gone);
}

// A console shows every character of a message, whatever its code page: the text goes as
// UTF-16, each unit in a cell.
TEST(HandleMessageStreamTest, AConsoleGetsUtf16) {
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  HandleMessageStream stream(console);
  if (!stream.IsConsole()) {
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    // Wine run without a terminal (as by ctest) gives a process no console.
    ASSERT_FALSE(IsConsoleChild()) << "the child started with CREATE_NO_WINDOW has no console either";
    std::string report;
    EXPECT_TRUE(PassesInAChildWithAConsole(report)) << report;
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_NE(GetConsoleScreenBufferInfo(console, &before), 0);
  if (before.dwCursorPosition.X != 0) stream.Write("\n");
  CONSOLE_SCREEN_BUFFER_INFO at_line{};
  GetConsoleScreenBufferInfo(console, &at_line);
  EXPECT_EQ(stream.Write("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\xA0\x80."),
            std::nullopt);
  const std::wstring expected = L"Gr\u00FC\u00DF \u20AC \xD83D\xDE00 \xD800.";
  std::wstring cells(expected.size(), L'\0');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()),
                              {0, at_line.dwCursorPosition.Y}, &got);
  cells.resize(got);
  EXPECT_EQ(cells, expected);
  stream.Write("\n");
  CloseHandle(console);
}

}  // namespace
}  // namespace powconv
