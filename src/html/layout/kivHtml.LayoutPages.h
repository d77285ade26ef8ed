#pragma once
// Large per-layout arrays and the system's huge pages. A fresh page costs a fault when it is first
// written, and on a virtual machine a fault costs tens of microseconds: the first layout of a
// large mail in a process spent most of its time there. Arrays of a few megabytes and more (the
// block list, the per-node tables and answers of a mail of megabytes) ask for huge pages before
// they are written, which takes their faults from thousands to a few where the system grants
// huge pages on request (Linux with transparent huge pages in "madvise" mode or on); elsewhere
// nothing changes.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kivHtml {

// Arrays from this size on are advised (two huge pages: a smaller one seldom holds a whole one).
constexpr size_t cLayoutHugePagesFrom = size_t(4) << 20;

// Asks for huge pages for the whole 2 MB pages inside an array of cLayoutHugePagesFrom and more.
void AdviseLayoutHugePages(const void *AData, size_t ABytes);

// AVector.resize(ACount, AFill...), where a large array that has to grow is allocated and advised
// before it is written. Grows by at least doubling, as resize does.
template <typename T, typename... TFill> void ResizeLayoutArray(std::vector<T> &AVector, size_t ACount, const TFill &...AFill)
{
  if (ACount > AVector.capacity() && ACount * sizeof(T) >= cLayoutHugePagesFrom) {
    AVector.reserve(std::max(ACount, AVector.capacity() * 2));
    AdviseLayoutHugePages(AVector.data(), AVector.capacity() * sizeof(T));
  }
  AVector.resize(ACount, AFill...);
}

} // namespace kivHtml
