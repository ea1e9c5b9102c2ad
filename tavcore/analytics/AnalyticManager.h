#pragma once
// Collects usage events and hands them to the analytics recorder, on a loop of its own. The
// recorder comes with its own work; the manager already keeps its loop and its once-only rule.
#include "tavcore/runtime/EventLoop.h"

class AnalyticManager {
 public:
  AnalyticManager();
  ~AnalyticManager();
  AnalyticManager(const AnalyticManager&) = delete;
  AnalyticManager& operator=(const AnalyticManager&) = delete;

 private:
  tav::event_loop::EventLoop loop_;
};
