#pragma once
// One MP4 box assembled in memory: a big-endian payload with up to 32 child boxes, laid out and
// serialised as a tree with correct sizes. Children are not owned.
#include <cstdint>
#include <vector>

class zeAtom {
 public:
  static constexpr int kMaxChildren = 32;
  static constexpr int kInitialCapacity = 256;

  explicit zeAtom(const char* type);
  virtual ~zeAtom() = default;
  zeAtom(const zeAtom&) = delete;
  zeAtom& operator=(const zeAtom&) = delete;

  void Add8(uint8_t value);
  void Add16(uint16_t value);
  void Add24(uint32_t value);
  void Add32(uint32_t value);
  void Add64(uint64_t value);
  void AddFloat(float value);
  void AddDouble(double value);
  void AddMem(const uint8_t* data, int32_t count);
  void AddType(const char* fourcc);

  // Capacity in bytes, header included; the payload restarts behind the header.
  void Reserve(int32_t capacity);
  bool AddChild(zeAtom* child);

  // Total size of the box with its children; writes the tree to `destination` when `write` is set.
  int32_t Layout(uint8_t* destination, bool write);

  int32_t Length() const { return length_; }
  int32_t AllocSize() const { return allocSize_; }
  int32_t Position() const { return position_; }
  int32_t ChildCount() const { return childCount_; }
  const char* Type() const { return type_; }

 private:
  // Raises the length and reports a box reaching its capacity; false when the value would not fit.
  bool Grow(int32_t bytes, const char* signature);
  void Put(uint64_t value, int bytes, const char* signature);

  int32_t childCount_ = 0;
  int32_t length_ = 8;
  int32_t allocSize_ = kInitialCapacity;
  int32_t position_ = 0;
  zeAtom* children_[kMaxChildren] = {};
  std::vector<uint8_t> buffer_;
  int32_t writeOffset_ = 8;
  char type_[8] = {};
};
