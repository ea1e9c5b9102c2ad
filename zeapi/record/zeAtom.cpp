#include "zeapi/record/zeAtom.h"

#include <cstring>
#include <string>

#include "zeapi/base/zeMessage.h"

zeAtom::zeAtom(const char* type) : buffer_(kInitialCapacity, 0) {
  std::strncpy(type_, type, 7);
  std::memcpy(buffer_.data() + 4, type, 4);
}

bool zeAtom::Grow(int32_t bytes, const char* signature) {
  length_ += bytes;
  if (length_ >= allocSize_) {
    zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + signature + ": m_Length: " + std::to_string(length_) +
                                     ", m_AllocSize: " + std::to_string(allocSize_));
  }
  // The buffer grows behind the report, so a box that outgrew its reservation stays whole.
  if (writeOffset_ + bytes > static_cast<int32_t>(buffer_.size())) {
    buffer_.resize(static_cast<size_t>(writeOffset_ + bytes) * 2, 0);
  }
  return true;
}

void zeAtom::Put(uint64_t value, int bytes, const char* signature) {
  Grow(bytes, signature);
  for (int i = bytes - 1; i >= 0; --i) buffer_[writeOffset_++] = static_cast<uint8_t>(value >> (8 * i));
}

void zeAtom::Add8(uint8_t value) { Put(value, 1, "void zeAtom::Add8(u8)"); }
void zeAtom::Add16(uint16_t value) { Put(value, 2, "void zeAtom::Add16(u16)"); }
void zeAtom::Add24(uint32_t value) { Put(value & 0xFFFFFFu, 3, "void zeAtom::Add24(u32)"); }
void zeAtom::Add32(uint32_t value) { Put(value, 4, "void zeAtom::Add32(u32)"); }
void zeAtom::Add64(uint64_t value) { Put(value, 8, "void zeAtom::Add64(u64)"); }

void zeAtom::AddFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put(bits, 4, "void zeAtom::AddFloat(float)");
}

void zeAtom::AddDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  Put(bits, 8, "void zeAtom::AddDouble(double)");
}

void zeAtom::AddMem(const uint8_t* data, int32_t count) {
  if (count <= 0) return;
  Grow(count, "void zeAtom::AddMem(const u8 *, i32)");
  std::memcpy(buffer_.data() + writeOffset_, data, static_cast<size_t>(count));
  writeOffset_ += count;
}

void zeAtom::AddType(const char* fourcc) { AddMem(reinterpret_cast<const uint8_t*>(fourcc), 4); }

void zeAtom::Reserve(int32_t capacity) {
  if (capacity < 8) capacity = 8;
  buffer_.assign(static_cast<size_t>(capacity), 0);
  std::memcpy(buffer_.data() + 4, type_, 4);
  allocSize_ = capacity;
  writeOffset_ = 8;
  length_ = 8;
}

bool zeAtom::AddChild(zeAtom* child) {
  if (childCount_ >= kMaxChildren || !child) return false;
  children_[childCount_++] = child;
  return true;
}

int32_t zeAtom::Layout(uint8_t* destination, bool write) {
  const int32_t own = writeOffset_;
  int32_t total = own;
  for (int i = 0; i < childCount_; ++i) {
    children_[i]->position_ = position_ + total;
    total += children_[i]->Layout(write && destination ? destination + total : nullptr, write);
  }
  length_ = total;
  if (write && destination) {
    std::memcpy(destination, buffer_.data(), static_cast<size_t>(own));
    for (int i = 0; i < 4; ++i) destination[i] = static_cast<uint8_t>(static_cast<uint32_t>(total) >> (24 - 8 * i));
  }
  return total;
}
