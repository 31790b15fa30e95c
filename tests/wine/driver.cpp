/*
 * Drives the program under test from outside, much as a user would. It starts the process and
 * waits for a visible window of the main class owned by that process, which it keeps in window_.
 * It then posts or sends key, character, click and command messages to controls, which it finds by
 * control id under that window. Dialogs are found among the process's top-level windows by the
 * standard dialog class, and counters are read through a test message with a one-second timeout.
 * Start must succeed before any call that uses window_, and the destructor ends a process that is
 * still running.
 */
#include "tests/wine/driver.h"

#include <wincodec.h>

#include <cstdio>

#include "platform/win32/com_ptr.h"
#include "tests/wine/site.h"

namespace pravonell::testing {

namespace {

// Carries the wanted control id into FindById and brings the match back; found stays nullptr when
// no child matches.
struct Search {
  int id;
  HWND found;
};

// Returning FALSE stops the enumeration at the first match. EnumChildWindows visits every
// descendant, so controls nested inside group boxes or panels are found too.
BOOL CALLBACK FindById(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (GetDlgCtrlID(window) == search->id) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

struct DialogSearch {
  DWORD process;
  HWND found;
};

// Picks the first visible top-level window of the given process whose class is "#32770", the class
// that standard dialogs and message boxes share.
BOOL CALLBACK FindDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (process == search->process && IsWindowVisible(window) && std::wstring(className) == L"#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Keeps the longest Static text seen. The comparison is strict, so on a tie the earlier control
// stays. Texts longer than 1023 characters are cut, and it returns TRUE so every child is visited.
BOOL CALLBACK LongestStatic(HWND window, LPARAM data) {
  auto* best = reinterpret_cast<std::wstring*>(data);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (std::wstring(className) == L"Static") {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    if (wcslen(text) > best->size()) *best = text;
  }
  return TRUE;
}

// Copies the bitmap out as 32-bit pixels and encodes them to a PNG through WIC. The && chain stops
// at the first failing step and returns false.
bool SavePng(HBITMAP bitmap, int width, int height, const std::wstring& path) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so the buffer's first row is the image's top, the
  // order WritePixels expects.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  // The product is taken in size_t so a large window cannot overflow int arithmetic.
  std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Every fourth byte is alpha, and GetDIBits leaves it unset. Forcing 255 keeps the BGRA PNG from
  // coming out transparent.
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;

  win32::ComPtr<IWICImagingFactory> factory;
  win32::ComPtr<IWICStream> stream;
  win32::ComPtr<IWICBitmapEncoder> encoder;
  win32::ComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, factory.OutVoid())) &&
            SUCCEEDED(factory->CreateStream(stream.Out())) &&
            SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) &&
            SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(frame.Out(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
            SUCCEEDED(frame->SetPixelFormat(&format)) &&
            SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                                         static_cast<UINT>(pixels.size()), pixels.data())) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

Driver::~Driver() {
  if (process_.hProcess != nullptr) {
    // Ended and gone before the next program starts: a second copy would
    // otherwise find this one still there and give way to it.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      // 99 is the exit code of a forced end. The bounded wait lets the process go before its
      // handles are closed.
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
}

bool Driver::Start(const std::wstring& exe) {
  if (!Launch(exe)) return false;
  bool ended = false;
  // Polls for up to 60000 ms until a visible main-class window owned by this process appears.
  const bool shown = WaitFor([&] {
    // The assignment sets ended and also ends the wait with true; ended is checked first below, so
    // an early exit still reports failure.
    if (!Running()) return ended = true;  // it will show no window now
    HWND candidate = nullptr;
    // Passing the previous candidate walks every top-level window of the class, since another
    // process may own the first one.
    while ((candidate = FindWindowExW(nullptr, candidate, ui::kMainWindowClass, nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(candidate, &owner);
      if (owner == process_.dwProcessId && IsWindowVisible(candidate)) {
        window_ = candidate;
        return true;
      }
    }
    return false;
  }, 60000);
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    std::fprintf(stderr, "the program ended before it showed its window, with code 0x%08lX\n",
                 static_cast<unsigned long>(code));
    return false;
  }
  return shown;
}

// The path is quoted so a folder with spaces does not split the command line.
bool Driver::Launch(const std::wstring& exe) { return StartProcess(L"\"" + exe + L"\"", process_); }

// Unlike Start, this also counts a hidden window, as long as this process owns it.
bool Driver::HasMainWindow() const {
  HWND candidate = nullptr;
  while ((candidate = FindWindowExW(nullptr, candidate, ui::kMainWindowClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(candidate, &owner);
    if (owner == process_.dwProcessId) return true;
  }
  return false;
}

long Driver::WaitForExit(DWORD timeoutMs) {
  // The timeout is multiplied by WaitFactor(). Any result other than signalled, timeout included,
  // gives -1; otherwise the exit code is returned.
  if (WaitForSingleObject(process_.hProcess, timeoutMs * WaitFactor()) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<long>(code);
}

bool Driver::Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

// The counter goes in wParam and its value comes back as the result. The 1000 ms timeout turns a
// hung window into -1 instead of a blocked test.
long Driver::Counter(ui::TestCounter counter) const {
  DWORD_PTR value = 0;
  if (!SendMessageTimeoutW(window_, ui::kTestCounterMessage, counter, 0, SMTO_NORMAL, 1000, &value)) return -1;
  return static_cast<long>(value);
}

HWND Driver::Control(ui::ControlId id) const {
  Search search{id, nullptr};
  EnumChildWindows(window_, FindById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Driver::PostKey(WPARAM key) const {
  const HWND focus = Focus();
  // lParam 1 is a repeat count of one. On key-up, bit 30 marks the key as down before and bit 31
  // marks the release.
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

void Driver::PostAltKey(wchar_t letter) const {
  const HWND focus = Focus();
  const LPARAM alt = 1 | (1 << 29);  // the context code: Alt is down
  PostMessageW(focus, WM_SYSKEYDOWN, static_cast<WPARAM>(letter), alt);
  PostMessageW(focus, WM_SYSKEYUP, static_cast<WPARAM>(letter), alt | (1u << 30) | (1u << 31));
}

void Driver::PostChars(const std::wstring& text) const {
  const HWND focus = Focus();
  // Each UTF-16 unit is posted as its own WM_CHAR, so this returns before any of them is handled.
  for (wchar_t c : text) PostMessageW(focus, WM_CHAR, c, 1);
}

// Reads kMarksSeen, posts the counter message with lParam 1, and waits for the value to rise.
// Messages posted to one thread are taken in order, so the rise shows that messages posted earlier
// to that thread have been taken.
bool Driver::Settle() const {
  const long before = Counter(ui::kMarksSeen);
  PostMessageW(window_, ui::kTestCounterMessage, ui::kMarksSeen, 1);
  return WaitFor([&] { return Counter(ui::kMarksSeen) > before; });
}

HWND Driver::Focus() const {
  GUITHREADINFO info{sizeof info};
  // Gives the focus of the window's thread, not this process's. It is nullptr when nothing has
  // focus.
  GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
  return info.hwndFocus;
}

std::wstring Driver::Text(HWND control) const {
  const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  // One more unit makes room for WM_GETTEXT's terminator. The resize then keeps only the count the
  // control reports copying.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::wstring Driver::WindowText(HWND window) {
  wchar_t text[512] = {};
  // InternalGetWindowText reads the text without sending a message, so it also works on a hung
  // window; at most 511 characters come back.
  InternalGetWindowText(window, text, 512);
  return text;
}

void Driver::SetText(HWND control, const std::wstring& text) const {
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Driver::ClickInto(HWND control) const {
  // The press and release land at client point (4, 4). The wait that follows gives up after 5 s
  // without reporting whether focus arrived.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  WaitFor([&] { return Focus() == control; }, 5000);
}

void Driver::Type(HWND edit, const std::wstring& text) const {
  ClickInto(edit);
  const LRESULT end = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
  // Setting an empty selection at the text's end makes the sent characters append rather than
  // replace.
  SendMessageW(edit, EM_SETSEL, end, end);
  for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// The click is posted, so this returns even when the button's handler opens a modal dialog, where
// SendMessage would block until it closed.
void Driver::Press(HWND button) const { PostMessageW(button, BM_CLICK, 0, 0); }

HWND Driver::OpenDialog() const {
  DialogSearch search{process_.dwProcessId, nullptr};
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Returns nullptr when no dialog appears within the timeout.
HWND Driver::WaitForDialog(DWORD timeoutMs) const {
  HWND dialog = nullptr;
  WaitFor([&] { return (dialog = OpenDialog()) != nullptr; }, timeoutMs);
  return dialog;
}

std::wstring Driver::DialogText(HWND dialog) const {
  std::wstring best;
  EnumChildWindows(dialog, LongestStatic, reinterpret_cast<LPARAM>(&best));
  return best;
}

bool Driver::DialogShowsIcon(HWND dialog) const {
  // A message box's icon is a Static without text that holds an icon.
  const HWND icon = FindWindowExW(dialog, nullptr, L"Static", L"");
  // Both are needed: a text-less Static that holds no icon does not count.
  return icon != nullptr && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
}

void Driver::Answer(HWND dialog, int command) const {
  PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(command), 0);
  // Waits up to 10 s for the dialog to close or hide, without reporting which happened.
  WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000);
}

bool Driver::Screenshot(const std::wstring& name) const {
  const std::string folder = Env("PRAVONELL_SCREENSHOTS");
  // With no folder named, screenshots are skipped and count as a success.
  if (folder.empty()) return true;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // After the forced redraw, the pause gives the window time to finish painting. The copy is taken
  // from the screen at the window's rectangle, so anything lying on top of it is captured too.
  Sleep(300);
  RECT rect;
  GetWindowRect(window_, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // WIC is created through COM in SavePng, so COM is started on this thread first.
  CoInitialize(nullptr);
  const std::string prefix = Env("PRAVONELL_SCREENSHOT_PREFIX");
  const std::wstring file = std::wstring(prefix.begin(), prefix.end()) + name + L".png";
  // An empty rectangle is never encoded and counts as a failure.
  const bool saved = width > 0 && height > 0 && SavePng(bitmap, width, height, WindowsPathOf(folder) + L"\\" + file);
  DeleteObject(bitmap);
  if (!saved) {
    std::fprintf(stderr, "screenshot %ls could not be saved in %s\n", file.c_str(), folder.c_str());
  }
  return saved;
}

}  // namespace pravonell::testing
