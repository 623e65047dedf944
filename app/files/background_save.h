#pragma once

// Runs the save jobs of one round on a thread of its own, so that copying
// and flushing a long log never holds the main thread. One round at a time;
// the jobs are the caller's again once Take() has returned them.

#include <functional>
#include <thread>
#include <vector>

#include "app/files/operator_file_keeper.h"

namespace mrimbot {

class TBackgroundSaves {
 public:
  TBackgroundSaves() = default;
  ~TBackgroundSaves();
  TBackgroundSaves(const TBackgroundSaves&) = delete;
  TBackgroundSaves& operator=(const TBackgroundSaves&) = delete;

  // A round was started and not yet taken back.
  bool Started() const { return FThread.joinable(); }
  // Runs Jobs in order; Done runs on the saving thread once all are
  // written (post from it to the main thread). Only when !Started().
  void Start(std::vector<TSaveJob> Jobs, std::function<void()> Done);
  // Waits for the round and hands its jobs, with their results, back;
  // empty when none was started.
  std::vector<TSaveJob> Take();

 private:
  std::thread FThread;
  std::vector<TSaveJob> FJobs;
};

}  // namespace mrimbot
