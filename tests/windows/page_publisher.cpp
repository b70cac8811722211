// Publishes a static and a graphics page the way the simulator does, for the
// tests to read from another process: page_publisher <static name> <graphics
// name> <status> <ready event> <done event>. Keeps the pages until the done
// event is set.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE publish(const wchar_t* name, DWORD size, void** view) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  if (mapping == nullptr) std::exit(2);
  *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (*view == nullptr) std::exit(3);
  return mapping;
}

void put_text(unsigned char* page, size_t offset, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    uint16_t unit = static_cast<unsigned char>(text[i]);
    std::memcpy(page + offset + 2 * i, &unit, 2);
  }
}

void put_int(unsigned char* page, size_t offset, int32_t value) {
  std::memcpy(page + offset, &value, 4);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 1;
  void* static_view = nullptr;
  void* graphics_view = nullptr;
  HANDLE static_page = publish(argv[1], 2048, &static_view);
  HANDLE graphics_page = publish(argv[2], 4096, &graphics_view);
  auto* s = static_cast<unsigned char*>(static_view);
  auto* g = static_cast<unsigned char*>(graphics_view);
  put_text(s, 68, "bmw_m4_gt3");
  put_text(s, 134, "monza");
  put_int(g, 0, 4711);
  put_int(g, 4, static_cast<int32_t>(std::wcstol(argv[3], nullptr, 10)));
  put_int(g, 148, 108123);
  put_int(g, 1396, 109456);
  put_int(g, 1408, 0x01010101);

  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, argv[4]);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, argv[5]);
  SetEvent(ready);
  WaitForSingleObject(done, 30000);
  UnmapViewOfFile(static_view);
  UnmapViewOfFile(graphics_view);
  CloseHandle(static_page);
  CloseHandle(graphics_page);
  CloseHandle(ready);
  CloseHandle(done);
  return 0;
}
