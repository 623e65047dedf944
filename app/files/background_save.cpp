#include "app/files/background_save.h"

#include <utility>

namespace mrimbot {

TBackgroundSaves::~TBackgroundSaves() {
  Take();
}

void TBackgroundSaves::Start(std::vector<TSaveJob> Jobs, std::function<void()> Done) {
  FJobs = std::move(Jobs);
  // The jobs are the thread's alone until the join in Take().
  FThread = std::thread([this, Done = std::move(Done)] {
    for (TSaveJob& Job : FJobs) Job.Run();
    if (Done) Done();
  });
}

std::vector<TSaveJob> TBackgroundSaves::Take() {
  if (!FThread.joinable()) return {};
  FThread.join();
  return std::exchange(FJobs, {});
}

}  // namespace mrimbot
