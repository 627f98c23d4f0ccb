// A fault mode of the virtual G2: one of its faults armed at random every few transfers, so that
// a long run meets each of them in every state. Faults that end the session (a disconnect, a
// silent device) are left out: the rest of the run would test nothing. The same seed arms the
// same faults at the same transfers.
#pragma once

#include <random>

struct TG2Faults;

class TRandomFaults {
 public:
  explicit TRandomFaults(unsigned seed) : Random(seed) {}
  // Called before each transfer; now and then arms one fault for it or the ones after it.
  void BeforeTransfer(TG2Faults& faults);

 private:
  std::mt19937 Random;
  int UntilNext = 1;
};
