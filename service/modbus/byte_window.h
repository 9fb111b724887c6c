// Bytes received and not yet framed. Framed bytes are consumed from the
// front by moving an offset, and the storage is compacted only when the
// consumed part outgrows the rest, so a read holding many frames costs no
// copy per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::modbus {

class ByteWindow {
 public:
  void Append(std::span<const std::uint8_t> bytes) {
    if (start_ > 0 && start_ >= bytes_.size() - start_) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void Consume(std::size_t count) {
    start_ += count;
    if (start_ == bytes_.size()) Clear();
  }
  void Clear() {
    bytes_.clear();
    start_ = 0;
  }
  std::span<const std::uint8_t> View() const { return std::span(bytes_).subspan(start_); }
  std::size_t Size() const { return bytes_.size() - start_; }
  bool Empty() const { return Size() == 0; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[start_ + i]; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;
};

}  // namespace ostrel::modbus
