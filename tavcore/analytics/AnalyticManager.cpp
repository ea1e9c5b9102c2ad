#include "tavcore/analytics/AnalyticManager.h"

#include <atomic>

#include "tavcore/runtime/Log.h"

namespace {
std::atomic<int> g_managers{0};
}

AnalyticManager::AnalyticManager() {
  if (g_managers.fetch_add(1) > 0) tav::ReportHandledException("AnalyticManager object should only get created once!");
  loop_.Start(0);
}

AnalyticManager::~AnalyticManager() {
  loop_.Stop();
  g_managers.fetch_sub(1);
}
