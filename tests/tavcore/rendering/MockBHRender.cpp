#include "MockBHRender.h"

MockBHRender::MockBHRender() = default;
MockBHRender::~MockBHRender() = default;

template class testing::NiceMock<MockBHRender>;
template class testing::StrictMock<MockBHRender>;
