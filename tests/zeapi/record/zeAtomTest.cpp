#include "zeapi/record/zeAtom.h"

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace {

TEST(zeAtom, LaysOutChildrenWithSizesAndPositions) {
  zeAtom parent("moov");
  zeAtom first("mvhd");
  zeAtom second("trak");
  parent.Add32(7);
  first.Add16(1);
  second.AddMem(reinterpret_cast<const uint8_t*>("abcde"), 5);
  parent.AddChild(&first);
  parent.AddChild(&second);
  ASSERT_EQ(parent.Layout(nullptr, false), 12 + 10 + 13);
  std::vector<uint8_t> out(35, 0xEE);
  parent.Layout(out.data(), true);
  EXPECT_EQ(first.Position(), 12);
  EXPECT_EQ(second.Position(), 22);
  const std::vector<uint8_t> expected = {0, 0, 0, 35, 'm', 'o', 'o', 'v', 0, 0, 0, 7, 0, 0, 0, 10, 'm', 'v',
                                         'h', 'd', 0, 1, 0, 0, 0, 13, 't', 'r', 'a', 'k', 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(out, expected);
}

// The capacity edge: one byte short of it logs nothing, reaching it logs the assertion; the box
// goes on growing past its reservation without writing outside its buffer (ASan watches).
TEST(zeAtom, CapacityEdges) {
  struct Case {
    int payload;
    size_t logs;
  };
  for (const Case& c : {Case{zeAtom::kInitialCapacity - 8 - 2, 0}, Case{zeAtom::kInitialCapacity - 8 - 1, 0},
                        Case{zeAtom::kInitialCapacity - 8, 1}, Case{zeAtom::kInitialCapacity - 8 + 40, 41}}) {
    LogCapture log;
    zeAtom atom("free");
    for (int i = 0; i < c.payload; ++i) atom.Add8(static_cast<uint8_t>(i));
    EXPECT_EQ(log.Count(kMessageTypeError, "ZE_ASSERT void zeAtom::Add8(u8): m_Length: "), c.logs) << c.payload;
    std::vector<uint8_t> out(static_cast<size_t>(atom.Layout(nullptr, false)));
    ASSERT_EQ(out.size(), static_cast<size_t>(8 + c.payload));
    atom.Layout(out.data(), true);
    EXPECT_EQ(out.back(), static_cast<uint8_t>(c.payload - 1));
  }
  LogCapture log;
  zeAtom reserved("trun");
  reserved.Reserve(16);
  reserved.Add32(1);
  reserved.Add32(2);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"ZE_ASSERT void zeAtom::Add32(u32): m_Length: 16, m_AllocSize: 16"});
}

}  // namespace
