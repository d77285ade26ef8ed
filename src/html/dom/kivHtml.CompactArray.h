#pragma once
// A growable array held by one pointer: size and capacity live in front of the items in the
// same allocation, and an empty array allocates nothing. Every node of an HTML tree has a list
// of children and one of attributes, most of them empty or short, so three words of a
// std::vector each would be a large share of the node.
//
// Items move when the array grows or an item is inserted or erased; pointers into the array
// are valid until the next change, as with std::vector.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace kivHtml {

template <typename T> class TCompactArray {
public:
  TCompactArray() = default;
  TCompactArray(const TCompactArray &AOther)
  {
    if (AOther.empty())
      return;
    Allocate(AOther.size());
    for (const T &item : AOther)
      new (Items() + FData->Size++) T(item);
  }
  TCompactArray(TCompactArray &&AOther) noexcept : FData(std::exchange(AOther.FData, nullptr)) {}
  TCompactArray &operator=(const TCompactArray &AOther)
  {
    if (this != &AOther) {
      TCompactArray copy(AOther);
      swap(copy);
    }
    return *this;
  }
  TCompactArray &operator=(TCompactArray &&AOther) noexcept
  {
    if (this != &AOther) {
      Release();
      FData = std::exchange(AOther.FData, nullptr);
    }
    return *this;
  }
  ~TCompactArray() { Release(); }

  void swap(TCompactArray &AOther) noexcept { std::swap(FData, AOther.FData); }

  size_t size() const { return FData ? FData->Size : 0; }
  size_t capacity() const { return FData ? FData->Capacity : 0; }
  bool empty() const { return size() == 0; }
  T &operator[](size_t AIndex) { return Items()[AIndex]; }
  const T &operator[](size_t AIndex) const { return Items()[AIndex]; }
  T &front() { return Items()[0]; }
  const T &front() const { return Items()[0]; }
  T &back() { return Items()[size() - 1]; }
  const T &back() const { return Items()[size() - 1]; }
  T *begin() { return Items(); }
  T *end() { return Items() + size(); }
  const T *begin() const { return Items(); }
  const T *end() const { return Items() + size(); }

  void reserve(size_t ACount)
  {
    if (ACount > capacity())
      Reallocate(ACount);
  }
  void shrink_to_fit()
  {
    if (empty())
      Release();
    else if (size() < capacity())
      Reallocate(size());
  }
  void clear()
  {
    if (!FData)
      return;
    for (size_t i = FData->Size; i > 0; --i)
      Items()[i - 1].~T();
    FData->Size = 0;
  }
  template <typename U> void push_back(U &&AItem) { insert(size(), std::forward<U>(AItem)); }
  template <typename... A> T &emplace_back(A &&...AArgs)
  {
    GrowForOne();
    T *at = new (Items() + FData->Size) T(std::forward<A>(AArgs)...);
    ++FData->Size;
    return *at;
  }
  template <typename U> void insert(size_t AIndex, U &&AItem)
  {
    // The item is made first: it may be a reference into this array, which growing moves.
    T item(std::forward<U>(AItem));
    GrowForOne();
    T *items = Items();
    const size_t n = FData->Size;
    if (AIndex == n) {
      new (items + n) T(std::move(item));
    } else {
      new (items + n) T(std::move(items[n - 1]));
      for (size_t i = n - 1; i > AIndex; --i)
        items[i] = std::move(items[i - 1]);
      items[AIndex] = std::move(item);
    }
    ++FData->Size;
  }
  void erase(size_t AIndex)
  {
    T *items = Items();
    const size_t n = FData->Size;
    for (size_t i = AIndex; i + 1 < n; ++i)
      items[i] = std::move(items[i + 1]);
    items[n - 1].~T();
    --FData->Size;
  }

private:
  struct alignas(alignof(T) > alignof(uint64_t) ? alignof(T) : alignof(uint64_t)) THeader {
    uint32_t Size;
    uint32_t Capacity;
  };
  static_assert(std::is_nothrow_move_constructible_v<T>, "items move when the array grows");

  T *Items() const { return FData ? reinterpret_cast<T *>(FData + 1) : nullptr; }

  void Allocate(size_t ACapacity)
  {
    if (ACapacity > (std::numeric_limits<uint32_t>::max)() || ACapacity > (SIZE_MAX - sizeof(THeader)) / sizeof(T))
      throw std::bad_alloc();
    FData = static_cast<THeader *>(::operator new(sizeof(THeader) + ACapacity * sizeof(T)));
    FData->Size = 0;
    FData->Capacity = uint32_t(ACapacity);
  }
  void Reallocate(size_t ACapacity)
  {
    THeader *old = FData;
    Allocate(ACapacity);
    if (!old)
      return;
    T *from = reinterpret_cast<T *>(old + 1);
    T *to = Items();
    for (uint32_t i = 0; i < old->Size; ++i) {
      new (to + i) T(std::move(from[i]));
      from[i].~T();
    }
    FData->Size = old->Size;
    ::operator delete(old);
  }
  void GrowForOne()
  {
    const size_t n = size();
    if (n == capacity())
      Reallocate(n < 2 ? n + 1 : n * 2);
  }
  void Release()
  {
    if (!FData)
      return;
    clear();
    ::operator delete(FData);
    FData = nullptr;
  }

  THeader *FData = nullptr;
};

} // namespace kivHtml
