// A first-in first-out queue on one ring of power-of-two size that grows when
// full: pushing and popping never allocate once it has room, unlike a deque,
// which allocates and frees a block every so many elements.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace t2 {

template <typename T>
class ring {
 public:
  using value_type = T;

  template <typename R, typename V>
  class iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;
    iter(R* r, size_t i) : r_(r), i_(i) {}
    V& operator*() const { return (*r_)[i_]; }
    iter& operator++() {
      ++i_;
      return *this;
    }
    iter operator++(int) {
      iter k = *this;
      ++i_;
      return k;
    }
    bool operator==(const iter& o) const { return i_ == o.i_; }
    bool operator!=(const iter& o) const { return i_ != o.i_; }

   private:
    R* r_;
    size_t i_;
  };
  using iterator = iter<ring, T>;
  using const_iterator = iter<const ring, const T>;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) { return data_[(head_ + i) & mask_]; }
  const T& operator[](size_t i) const { return data_[(head_ + i) & mask_]; }
  T& front() { return data_[head_]; }
  const T& front() const { return data_[head_]; }
  T& back() { return (*this)[count_ - 1]; }
  const T& back() const { return (*this)[count_ - 1]; }
  void push_back(T v) {
    if (count_ == cap_) grow(count_ + 1);
    data_[(head_ + count_) & mask_] = v;
    ++count_;
  }
  void pop_front() {
    head_ = (head_ + 1) & mask_;
    --count_;
  }
  void clear() {
    head_ = 0;
    count_ = 0;
  }
  // New elements are value-initialised.
  void resize(size_t n) {
    if (n > cap_) grow(n);
    for (size_t i = count_; i < n; ++i) (*this)[i] = T{};
    count_ = n;
  }
  ring() = default;
  ring(const ring& o) { *this = o; }
  ring& operator=(const ring& o) {
    if (this == &o) return *this;
    clear();
    for (const T& v : o) push_back(v);
    return *this;
  }
  // Where its cells and counts live, for code that pops and pushes in place
  // (which must leave growing to push_back).
  struct fields {
    T* const* data;
    size_t* head;
    size_t* count;
    const size_t* cap;
    const size_t* mask;
  };
  fields raw() { return {&data_, &head_, &count_, &cap_, &mask_}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, count_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

 private:
  [[gnu::noinline]] void grow(size_t at_least) {
    size_t n = cells_.empty() ? 8 : cells_.size();
    while (n < at_least) n *= 2;
    std::vector<T> cells(n);
    for (size_t i = 0; i < count_; ++i) cells[i] = (*this)[i];
    cells_.swap(cells);
    data_ = cells_.data();
    head_ = 0;
    cap_ = n;
    mask_ = n - 1;
  }
  std::vector<T> cells_;
  T* data_ = nullptr;  // cells_.data()
  size_t head_ = 0, count_ = 0, cap_ = 0, mask_ = 0;
};

}  // namespace t2
